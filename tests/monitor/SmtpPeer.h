#pragma once
// The SMTP peer of the mail tests (tests/data/smtp/smtp_peer.py) in a child process: a real
// aiosmtpd server or a plain recording server on a free loopback port, and what it recorded.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

namespace {

struct TRecord {
    QStringList Commands; // aiosmtpd: "HELO x", ...; plain server: every line with its CR LF
    QStringList Data;
};

class TPeer {
public:
    explicit TPeer(const QString& mode, const QStringList& arguments = {}) {
        LogPath = Dir.filePath(QStringLiteral("smtp.log"));
        const QString python = QFile::exists(QStringLiteral("/usr/bin/python3"))
                                   ? QStringLiteral("/usr/bin/python3")
                                   : QStringLiteral("python3");
        Process.start(python, QStringList{QStringLiteral(NYVORA_TEST_DATA "/smtp/smtp_peer.py"), mode, LogPath} + arguments);
        if (Process.waitForReadyRead(10000)) Port = Process.readLine().trimmed().toInt();
    }
    ~TPeer() {
        Process.kill();
        Process.waitForFinished();
    }
    TRecord Record() const {
        TRecord r;
        QFile f(LogPath);
        if (!f.open(QIODevice::ReadOnly)) return r;
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (line.isEmpty()) continue;
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            (o[QStringLiteral("kind")].toString() == QLatin1String("data") ? r.Data : r.Commands)
                << o[QStringLiteral("text")].toString();
        }
        return r;
    }
    QTemporaryDir Dir;
    QString LogPath;
    QProcess Process;
    int Port = 0;
};

// The message without the five header lines that follow "FROM:", checked to be there in their
// order with the ASCII forms; a null text when they are not.
inline QString WithoutAddedHeaders(const QString& message) {
    const qsizetype end = message.indexOf(QStringLiteral("\r\n\r\n"));
    if (end < 0) return QString();
    QStringList header = message.left(end).split(QStringLiteral("\r\n"));
    qsizetype from = -1;
    for (qsizetype i = 0; i < header.size(); ++i)
        if (header[i].startsWith(QLatin1String("FROM: <"))) from = i;
    if (from < 0 || header.size() != from + 6) return QString();
    static const QRegularExpression date(QStringLiteral(
        "^Date: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d\\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \\d{4} "
        "\\d\\d:\\d\\d:\\d\\d [+-]\\d{4}$"));
    static const QRegularExpression id(QStringLiteral("^Message-ID: <[0-9a-z]+\\.[0-9a-z]+\\.[0-9a-z]+@monitor\\.test>$"));
    if (!date.match(header[from + 1]).hasMatch() || !id.match(header[from + 2]).hasMatch() ||
        header[from + 3] != QLatin1String("MIME-Version: 1.0") ||
        header[from + 4] != QLatin1String("Content-Type: text/plain; charset=UTF-8") ||
        header[from + 5] != QLatin1String("Content-Transfer-Encoding: 7bit"))
        return QString();
    header.remove(from + 1, 5);
    return header.join(QStringLiteral("\r\n")) + message.mid(end);
}

// What Python's email package (policy.default) reads from a received message.
inline QJsonObject ReadBack(const QString& message) {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(NYVORA_TEST_DATA "/smtp/read_mail.py")});
    if (!p.waitForStarted(10000)) return {};
    p.write(message.toUtf8());
    p.closeWriteChannel();
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        qWarning("read_mail.py: %s", p.readAllStandardError().constData());
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

inline QStringList Strings(const QJsonValue& v) {
    QStringList l;
    for (const QJsonValue& e : v.toArray()) l << e.toString();
    return l;
}

} // namespace
