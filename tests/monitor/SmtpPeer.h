#pragma once
// The SMTP peer of the mail tests (tests/data/smtp/smtp_peer.py) in a child process: a real
// aiosmtpd server or a plain recording server on a free loopback port, and what it recorded.
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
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

} // namespace
