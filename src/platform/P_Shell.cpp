/*
 * Turns a text into a program path and starts it detached; Open relies on FindExecutable for the
 * program and then decides whether the file itself becomes the first argument.
 */
#include "platform/P_Shell.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace Shell {
QString FindExecutable(const QString& text) {
    if (text.trimmed().isEmpty()) return QString();
    const QFileInfo fi(text);
    if (text.contains(QLatin1Char('/'))) {
        if (!fi.exists() || fi.isDir()) return QString();
        if (fi.isExecutable()) return fi.absoluteFilePath();
        return QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    }
    QString found = QStandardPaths::findExecutable(text);
    // "Tool.EXE" is looked up as it stands first and only then as "Tool".
    if (found.isEmpty() && text.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        found = QStandardPaths::findExecutable(text.chopped(4));
    return found;
}

bool Open(const QString& text, const QStringList& arguments) {
    const QString program = FindExecutable(text);
    if (program.isEmpty()) return false;
    const QFileInfo fi(text);
    // FindExecutable has already shown that the file exists, so here program is the opener.
    if (text.contains(QLatin1Char('/')) && !fi.isExecutable())
        return QProcess::startDetached(program, QStringList{fi.absoluteFilePath()} + arguments);
    return QProcess::startDetached(program, arguments);
}
} // namespace Shell
