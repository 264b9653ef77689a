// The SMTP server settings in the settings store and the places a mail password is kept: the
// owner-only file, the service's credentials file, and the fall-back when no Secret Service runs.
#include "core/U_Regis.h"
#include "monitor/U_SmtpServer.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Stores mail server settings and passwords, then checks what comes back and what is left on disk.
// Find and Store turn the callback functions of MailSecrets into plain calls: each waits up to 20
// s for the answer and returns it as a value. The tests share process-wide state, the
// UseSecretService flag and environment variables, so these are set and put back around the tests.
// TFound keeps Called apart from Found, so that an answer of "not found" can be told from no
// answer at all.
struct TFound {
    bool Called = false, Found = false;
    QString Password, Problem;
};

TFound Find(const QString& server, const QString& user) {
    TFound r;
    QObject context;
    // The lambda writes to r by reference, so it may only run while this function does. An answer
    // given during the call itself ends the wait below at once; after a timeout r keeps its
    // defaults, with Called false.
    MailSecrets::FindPassword(server, user, &context, [&](bool found, const QString& password, const QString& problem) {
        r.Called = true;
        r.Found = found;
        r.Password = password;
        r.Problem = problem;
    });
    (void)QTest::qWaitFor([&] { return r.Called; }, 20000);
    return r;
}

// False means either a refusal or no answer within the wait. On a timeout *where is left as the
// caller had it.
bool Store(const QString& server, const QString& user, const QString& password, QString* where = nullptr) {
    bool called = false, ok = false;
    QObject context;
    MailSecrets::StorePassword(server, user, password, &context, [&](bool stored, const QString& w, const QString&) {
        called = true;
        ok = stored;
        if (where) *where = w;
    });
    (void)QTest::qWaitFor([&] { return called; }, 20000);
    return ok;
}

// Masking a file's permissions with this gives zero exactly when neither group nor others have any
// access; the owner's bits are left out of the mask.
constexpr QFileDevice::Permissions OthersBits = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                               QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
} // namespace

class tst_SmtpServer : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test and each data row, so passwords go to the files unless a test turns
    // the flag on again.
    void init() { MailSecrets::UseSecretService = false; }
    // Runs after a failed check too, so a credentials directory set by one row can't leak into the
    // next.
    void cleanup() {
        MailSecrets::UseSecretService = true;
        qunsetenv("CREDENTIALS_DIRECTORY");
    }
    void SettingsPerServer();
    void OwnerFile_data();
    void OwnerFile();
    void CredentialsFile_data();
    void CredentialsFile();
    void NoSecretServiceRunning();
};

void tst_SmtpServer::SettingsPerServer() {
    TestEnv env;
    TSmtpServerSettings a;
    a.Port = 587;
    a.StartTls = TSmtpServerSettings::StartTlsRequired;
    a.AuthUser = QStringLiteral("ops user");
    a.CaFile = QStringLiteral("/etc/ssl/mine.pem");
    a.TlsName = QStringLiteral("mail.example.com");
    TSmtpServerSettings b;
    b.StartTls = TSmtpServerSettings::StartTlsWhenOffered;
    TSmtpServerSettings::Put(QStringLiteral("192.0.2.1"), a);
    TSmtpServerSettings::Put(QStringLiteral("192.0.2.2"), b);
    QCOMPARE(TSmtpServerSettings::Get(QStringLiteral("192.0.2.1")), a);
    // The blanks around the name are deliberate: the lookup has to find the entry stored without
    // them.
    QCOMPARE(TSmtpServerSettings::Get(QStringLiteral(" 192.0.2.2 ")), b);
    QVERIFY(!TSmtpServerSettings::Get(QStringLiteral("192.0.2.1")).AuthUser.isEmpty());
    QVERIFY(TSmtpServerSettings::Get(QStringLiteral("192.0.2.1")).Extended());
    // A server nobody set up: port 25 (0 here, the client's default), no STARTTLS, no login,
    // so the plain dialogue.
    const TSmtpServerSettings none = TSmtpServerSettings::Get(QStringLiteral("192.0.2.3"));
    QCOMPARE(none, TSmtpServerSettings());
    QVERIFY(!none.Extended());
    // Back to the defaults: the entry goes, the other stays.
    TSmtpServerSettings::Put(QStringLiteral("192.0.2.1"), TSmtpServerSettings());
    QCOMPARE(TSmtpServerSettings::Get(QStringLiteral("192.0.2.1")), TSmtpServerSettings());
    QCOMPARE(TSmtpServerSettings::Get(QStringLiteral("192.0.2.2")), b);
    // Values out of range read as the defaults.
    TRegis::PutEntry(QStringLiteral("SmtpServers"), QStringLiteral("192.0.2.4"),
                     {{QStringLiteral("Port"), 70000}, {QStringLiteral("StartTls"), 7}});
    // 70000 is above 65535, the highest TCP port. Both stored values have to be dropped for the
    // result to equal a default object.
    QCOMPARE(TSmtpServerSettings::Get(QStringLiteral("192.0.2.4")), TSmtpServerSettings());
    QCOMPARE(env.BugLines(), QStringList());
}

void tst_SmtpServer::OwnerFile_data() {
    QTest::addColumn<QString>("password");
    QTest::newRow("plain") << "s3cret";
    QTest::newRow("blanks inside and at the ends") << " two words ";
    QTest::newRow("not ASCII") << "gr\u00fc\u00dfe \u20ac";
}

// Three stores for two users leave two entries: the second one for ops must replace the first and
// leave that of other alone.
void tst_SmtpServer::OwnerFile() {
    QFETCH(QString, password);
    TestEnv env;
    QVERIFY(Store(QStringLiteral("192.0.2.1"), QStringLiteral("other"), QStringLiteral("kept")));
    QVERIFY(Store(QStringLiteral("192.0.2.1"), QStringLiteral("ops"), QStringLiteral("old one")));
    QString where;
    QVERIFY(Store(QStringLiteral("192.0.2.1"), QStringLiteral("ops"), password, &where));
    QCOMPARE(where, MailSecrets::OwnerFileName());
    QFile f(where);
    QVERIFY(f.exists());
    QCOMPARE(f.permissions() & OthersBits, QFileDevice::Permissions());
    QVERIFY(f.permissions() & QFileDevice::ReadOwner);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    // One line each for other and ops. A store that only appended would give 3.
    QCOMPARE(text.count('\n'), 2); // the old password of ops is gone
    QVERIFY(!text.contains("old one"));
    TFound r = Find(QStringLiteral("192.0.2.1"), QStringLiteral("ops"));
    QVERIFY(r.Found);
    QCOMPARE(r.Password, password);
    r = Find(QStringLiteral("192.0.2.1"), QStringLiteral("other"));
    QCOMPARE(r.Password, QStringLiteral("kept"));
    QVERIFY(!Find(QStringLiteral("192.0.2.2"), QStringLiteral("ops")).Found);
    // "op" is the beginning of "ops", so this fails if users are matched by prefix instead of as a
    // whole.
    QVERIFY(!Find(QStringLiteral("192.0.2.1"), QStringLiteral("op")).Found);
    // Nothing of it in the settings file.
    QFile settings(TRegis::SettingsFile);
    // A settings file that can't be opened, for instance because none was written, skips this
    // check.
    if (settings.open(QIODevice::ReadOnly)) QVERIFY(!settings.readAll().contains(password.toUtf8()));
    // A file others may read is not trusted with a password.
    QVERIFY(f.setPermissions(f.permissions() | QFileDevice::ReadOther));
    r = Find(QStringLiteral("192.0.2.1"), QStringLiteral("ops"));
    QVERIFY(!r.Found);
    QVERIFY2(r.Problem.contains(QLatin1String("may be read by others")), qPrintable(r.Problem));
    // Writing it again gives it back its owner-only mode.
    QVERIFY(Store(QStringLiteral("192.0.2.1"), QStringLiteral("ops"), password));
    // A new QFile asks about what the path names now; f was opened before the rewrite.
    QCOMPARE(QFile(where).permissions() & OthersBits, QFileDevice::Permissions());
    QCOMPARE(Find(QStringLiteral("192.0.2.1"), QStringLiteral("ops")).Password, password);
}

void tst_SmtpServer::CredentialsFile_data() {
    QTest::addColumn<QString>("text"); // of the credentials file; null: none handed over
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("password");
    QTest::newRow("the entry") << "192.0.2.9 ops x\n192.0.2.1 ops from the service \r\n" << true << "from the service ";
    // The last line has no line break and still counts.
    QTest::newRow("tabs between the fields") << "192.0.2.1\tops\tpw" << true << "pw";
    QTest::newRow("no entry for the user") << "192.0.2.1 other pw\n" << false << "";
    QTest::newRow("a line without a password") << "192.0.2.1 ops\n" << false << "";
    QTest::newRow("no file") << QString() << false << "";
}

void tst_SmtpServer::CredentialsFile() {
    QFETCH(QString, text);
    QFETCH(bool, found);
    QFETCH(QString, password);
    TestEnv env;
    // The user's own file holds another password: a service never reads it.
    QVERIFY(Store(QStringLiteral("192.0.2.1"), QStringLiteral("ops"), QStringLiteral("desktop")));
    QTemporaryDir credentials;
    // Null, not empty, marks the row without a file; the directory exists and is handed over all
    // the same.
    if (!text.isNull()) {
        QFile f(credentials.filePath(QLatin1String(MailSecrets::CredentialName)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }
    qputenv("CREDENTIALS_DIRECTORY", QFile::encodeName(credentials.path()));
    const TFound r = Find(QStringLiteral("192.0.2.1"), QStringLiteral("ops"));
    QVERIFY(r.Called);
    QCOMPARE(r.Found, found);
    // In the rows without a match the expected password is empty, so falling back to "desktop"
    // from the user's own file would fail here.
    QCOMPARE(r.Password, password);
    if (!found) QVERIFY2(r.Problem.contains(QLatin1String("credentials file")), qPrintable(r.Problem));
}

void tst_SmtpServer::NoSecretServiceRunning() {
    // No session bus, so no Secret Service: the password goes to the owner-only file.
    TestEnv env;
    QTemporaryDir nobus;
    // Kept for putting back later. A null value means the variable was not set, which differs from
    // set but empty.
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // The socket path lies in a new, empty directory, so nothing can be listening there and
    // connecting fails.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(nobus.filePath(QStringLiteral("none"))));
    MailSecrets::UseSecretService = true;
    QString where;
    // The results are only collected here and checked after the bus address is back: a failing
    // QVERIFY returns at once and would leave the wrong address for the rest of the process.
    const bool ok = Store(QStringLiteral("192.0.2.1"), QStringLiteral("ops"), QStringLiteral("pw 1"), &where);
    const TFound r = Find(QStringLiteral("192.0.2.1"), QStringLiteral("ops"));
    const TFound none = Find(QStringLiteral("192.0.2.1"), QStringLiteral("nobody"));
    if (bus.isNull()) qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
    QVERIFY(ok);
    QCOMPARE(where, MailSecrets::OwnerFileName());
    QCOMPARE(QFile(where).permissions() & OthersBits, QFileDevice::Permissions());
    QVERIFY(r.Found);
    QCOMPARE(r.Password, QStringLiteral("pw 1"));
    // Without this check, a lookup that never answered would pass as "not found" on the next line.
    QVERIFY(none.Called);
    QVERIFY(!none.Found);
}

QTEST_MAIN(tst_SmtpServer)
#include "tst_SmtpServer.moc"
