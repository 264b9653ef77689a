/*
 * Keeps the per-server SMTP settings, and finds or stores the login passwords apart from them.
 * Settings pass through TRegis as one map per trimmed server address. A password lookup asks its
 * sources in order: the credentials directory when the environment names one, which ends the
 * search either way, then the owner file, then the keychain. Storing tries the keychain first and
 * falls back to the file. Both report through a callback, which can run before the call returns or
 * later, when a keychain job finishes.
 */
#include "monitor/U_SmtpServer.h"

#include "core/U_Regis.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QSettings>

#include <qt6keychain/keychain.h>

namespace {
const QString ServersArray() { return QStringLiteral("SmtpServers"); }
const QString KeychainService() { return QStringLiteral("Nyvora"); }
// Server and user together make the key, so one server can have a password for each of several
// users: relay and bob give smtp:relay:bob. Reading and writing must build it alike, or stored
// passwords are no longer found.
QString KeychainKey(const QString& server, const QString& user) {
    return QStringLiteral("smtp:") + server + QLatin1Char(':') + user;
}
} // namespace

TSmtpServerSettings TSmtpServerSettings::Get(const QString& serverAddress) {
    TSmtpServerSettings s;
    const QVariantMap v = TRegis::GetEntry(ServersArray(), serverAddress.trimmed());
    // A missing or non-numeric value converts to 0, which the range check rejects as it does
    // 70000; Port then keeps its default.
    const int port = v.value(QStringLiteral("Port")).toInt();
    if (port > 0 && port < 65536) s.Port = port;
    const int tls = v.value(QStringLiteral("StartTls")).toInt();
    if (tls == StartTlsWhenOffered || tls == StartTlsRequired) s.StartTls = TStartTls(tls);
    s.AuthUser = v.value(QStringLiteral("AuthUser")).toString();
    s.CaFile = v.value(QStringLiteral("CaFile")).toString();
    s.TlsName = v.value(QStringLiteral("TlsName")).toString();
    return s;
}

// Only values that differ from the defaults enter the map; Get fills in the rest from the member
// initialisers.
void TSmtpServerSettings::Put(const QString& serverAddress, const TSmtpServerSettings& settings) {
    QVariantMap v;
    if (settings.Port > 0) v.insert(QStringLiteral("Port"), settings.Port);
    if (settings.StartTls != StartTlsOff) v.insert(QStringLiteral("StartTls"), int(settings.StartTls));
    if (!settings.AuthUser.isEmpty()) v.insert(QStringLiteral("AuthUser"), settings.AuthUser);
    if (!settings.CaFile.isEmpty()) v.insert(QStringLiteral("CaFile"), settings.CaFile);
    if (!settings.TlsName.isEmpty()) v.insert(QStringLiteral("TlsName"), settings.TlsName);
    TRegis::PutEntry(ServersArray(), serverAddress.trimmed(), v);
}

namespace MailSecrets {

QString OwnerFile;
bool UseSecretService = true;

QString OwnerFileName() {
    if (!OwnerFile.isEmpty()) return OwnerFile;
    // The QSettings object is made only to learn where the settings file lies; nothing is read
    // from it.
    const QString settings = TRegis::SettingsFile.isEmpty()
                                 ? QSettings(QStringLiteral("Keltra"), QStringLiteral("Nyvora")).fileName()
                                 : TRegis::SettingsFile;
    return QFileInfo(settings).absolutePath() + QStringLiteral("/Nyvora-smtp-passwords");
}

namespace {
struct TLine {
    QString Server, User, Password;
};

// "address user password": the first two blank-separated words, then the rest of the line.
bool SplitLine(const QString& line, TLine& out) {
    // Both calls of word share i, so the second goes on where the first stopped. In "relay bob my
    // pass" the words end at 5 and 9, and the password starts at 10: "my pass".
    qsizetype i = 0;
    const auto word = [&](QString& w) {
        while (i < line.size() && (line[i] == QLatin1Char(' ') || line[i] == QLatin1Char('\t'))) ++i;
        const qsizetype start = i;
        while (i < line.size() && line[i] != QLatin1Char(' ') && line[i] != QLatin1Char('\t')) ++i;
        w = line.mid(start, i - start);
        return !w.isEmpty();
    };
    // The server must be read before the user, which the order of the tests ensures. A line that
    // ends right after the user has no password field and is rejected.
    if (!word(out.Server) || !word(out.User) || i >= line.size()) return false;
    // Just one separator is skipped; further blanks belong to the password.
    out.Password = line.mid(i + 1);
    return true;
}

QStringList Lines(const QByteArray& text) {
    // Text ending in a newline gives an empty last line, which SplitLine rejects and
    // WriteOwnerFile drops.
    QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    for (QString& l : lines)
        if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
    return lines;
}

// Write access for group or others counts too, not only read access.
bool OthersMayRead(const QFile& f) {
    return f.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                              QFileDevice::WriteOther);
}

// Writes the owner-only file with the entry of server and user replaced (or removed when
// password is null); the file never holds a secret while others may read it.
bool WriteOwnerFile(const QString& server, const QString& user, const QString* password, QString& error) {
    const QString name = OwnerFileName();
    QStringList kept;
    QFile old(name);
    if (old.exists()) {
        if (!old.open(QIODevice::ReadOnly)) {
            error = old.errorString();
            return false;
        }
        // Every line for this server and user is dropped, so duplicates shrink to the one entry
        // added below. Lines that do not parse are kept as they are.
        for (const QString& l : Lines(old.readAll())) {
            TLine e;
            if (l.isEmpty() || (SplitLine(l, e) && e.Server == server && e.User == user)) continue;
            kept << l;
        }
    } else if (!password) {
        // Nothing to remove from a file that does not exist, and none is created.
        return true;
    }
    if (password) kept << server + QLatin1Char(' ') + user + QLatin1Char(' ') + *password;
    QDir().mkpath(QFileInfo(name).absolutePath());
    // QSaveFile writes to a temporary file and replaces the old one only in commit, so a failure
    // before that leaves the stored passwords as they were. The permissions are narrowed before
    // the first line is written.
    QSaveFile f(name);
    if (!f.open(QIODevice::WriteOnly) || !f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        error = f.errorString();
        return false;
    }
    for (const QString& l : kept) f.write((l + QLatin1Char('\n')).toUtf8());
    // An earlier failed write also shows up here, because QSaveFile remembers it and refuses to
    // commit.
    if (!f.commit()) {
        error = f.errorString();
        return false;
    }
    return true;
}
} // namespace

// The first matching line wins, and the comparison is exact, including case. found tells an entry
// with an empty password from no entry at all.
QString FindInText(const QByteArray& text, const QString& server, const QString& user, bool* found) {
    *found = false;
    for (const QString& l : Lines(text)) {
        TLine e;
        if (SplitLine(l, e) && e.Server == server && e.User == user) {
            *found = true;
            return e.Password;
        }
    }
    return QString();
}

void FindPassword(const QString& server, const QString& user, QObject* context, TFound done) {
    const QString credentials = qEnvironmentVariable("CREDENTIALS_DIRECTORY");
    if (!credentials.isEmpty()) {
        // Run as a service: the credentials file is the one place, handed over by the service
        // manager and readable only by this service.
        QFile f(credentials + QLatin1Char('/') + QLatin1String(CredentialName));
        bool found = false;
        QString password;
        if (f.open(QIODevice::ReadOnly)) password = FindInText(f.readAll(), server, user, &found);
        done(found, password, found ? QString() : QStringLiteral("no password in the credentials file ") + f.fileName());
        return;
    }
    QFile f(OwnerFileName());
    if (f.exists()) {
        // This ends the search without asking the keychain, so the caller gets to hear of the
        // problem.
        if (OthersMayRead(f)) {
            done(false, QString(), QStringLiteral("the passwords file ") + f.fileName() +
                                       QStringLiteral(" may be read by others, it is not used"));
            return;
        }
        bool found = false;
        QString password;
        if (f.open(QIODevice::ReadOnly)) password = FindInText(f.readAll(), server, user, &found);
        // A file that has no matching entry, or cannot be opened, lets the search go on to the
        // keychain.
        if (found) {
            done(true, password, QString());
            return;
        }
    }
    if (!UseSecretService) {
        done(false, QString(), QString());
        return;
    }
    auto* job = new QKeychain::ReadPasswordJob(KeychainService());
    // The job deletes itself after finished, so the handler may still read its result but must not
    // keep the pointer.
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(KeychainKey(server, user));
    // With context as the receiver, the handler is dropped if context is destroyed first, and done
    // is then not called.
    QObject::connect(job, &QKeychain::Job::finished, context, [job, done](QKeychain::Job*) {
        // A missing entry and an unavailable keychain look the same to the caller: not found, with
        // no problem text.
        if (job->error() == QKeychain::NoError) done(true, job->textData(), QString());
        else done(false, QString(), QString());
    });
    job->start();
}

void StorePassword(const QString& server, const QString& user, const QString& password, QObject* context,
                   TStored done) {
    // Captures by value, since it may run from the job's handler after StorePassword has returned.
    const auto toFile = [server, user, password, done] {
        QString error;
        if (WriteOwnerFile(server, user, &password, error)) done(true, OwnerFileName(), QString());
        else done(false, OwnerFileName(), error);
    };
    if (!UseSecretService) return toFile();
    auto* job = new QKeychain::WritePasswordJob(KeychainService());
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(KeychainKey(server, user));
    job->setTextData(password);
    QObject::connect(job, &QKeychain::Job::finished, context, [job, server, user, done, toFile](QKeychain::Job*) {
        // Whatever the keychain error, the password goes to the owner file instead, and done
        // reports that file's name.
        if (job->error() != QKeychain::NoError) return toFile();
        // The Secret Service holds it now: no copy stays in the file.
        QString error;
        WriteOwnerFile(server, user, nullptr, error);
        done(true, QStringLiteral("Secret Service"), QString());
    });
    job->start();
}

} // namespace MailSecrets
