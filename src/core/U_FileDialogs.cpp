#include "core/U_FileDialogs.h"

#include "core/U_Dialogs.h"

#include <QDir>
#include <QFileInfo>

std::function<QString(const TFileDialog& dialog)> FileDlgAnswer;

QString TFileDialog::QtFilter() const {
    const QStringList parts = Filter.split(QLatin1Char('|'));
    QStringList out;
    // Steps by pairs, so a last description without a pattern is dropped. "Logs|*.log;*.txt"
    // becomes "Logs (*.log *.txt)"; a description that already has a parenthesis is kept, since Qt
    // reads the patterns from there.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        // "*.*" means every file on the system the filters were written for.
        description.replace(QLatin1String("(*.*)"), QLatin1String("(*)"));
        QString pattern = parts[i + 1];
        pattern.replace(QLatin1String("*.*"), QLatin1String("*"));
        pattern.replace(QLatin1Char(';'), QLatin1Char(' '));
        out << (description.contains(QLatin1Char('(')) ? description : description + QStringLiteral(" (") + pattern + QLatin1Char(')'));
    }
    return out.join(QStringLiteral(";;"));
}

bool TFileDialog::Execute(QObject* parent) {
    if (!parent) parent = Owner;
    QString chosen;
    if (FileDlgAnswer)
        chosen = FileDlgAnswer(*this);
    else if (TUserInterface* ui = UserInterface())
        chosen = ui->ChooseFile(*this, parent);
    else
        return false;
    if (chosen.isEmpty()) return false;
    if (Kind == SaveAs && !DefaultExt.isEmpty() && QFileInfo(chosen).suffix().isEmpty())
        chosen += QLatin1Char('.') + DefaultExt;
    FileName = QFileInfo(chosen).isRelative() && !InitialDir.isEmpty() ? QDir(InitialDir).filePath(chosen) : chosen;
    return true;
}
