// The mail password in a real Secret Service: a session bus and gnome-keyring of the test's own
// (never the user's), through which the password is stored, found again and kept out of the
// owner-only file.
#include "monitor/U_SmtpServer.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class tst_SmtpServerSecretService : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void StoredAndFound();

private:
    QTemporaryDir FHome;
    QProcess FBus, FKeyring;
};

void tst_SmtpServerSecretService::initTestCase() {
    // Before anything in this process asks for the session bus: the bus of the test, so no
    // user's keyring is ever touched.
    FBus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                               QStringLiteral("--print-address=1")});
    QVERIFY2(FBus.waitForReadyRead(10000), "dbus-daemon did not start (package dbus-daemon)");
    const QByteArray address = FBus.readLine().trimmed();
    QVERIFY(!address.isEmpty());
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    qputenv("HOME", QFile::encodeName(FHome.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(FHome.filePath(QStringLiteral("data"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(FHome.filePath(QStringLiteral("config"))));
    // An unlocked keyring: gnome-keyring takes the login password on standard input.
    FKeyring.start(QStringLiteral("gnome-keyring-daemon"),
                   {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    QVERIFY2(FKeyring.waitForStarted(10000), "gnome-keyring-daemon did not start (package gnome-keyring)");
    FKeyring.write("test login");
    FKeyring.closeWriteChannel();
    // The daemon is ready once it owns its name on the bus.
    const bool ready = QTest::qWaitFor([&] {
        QProcess q;
        q.start(QStringLiteral("dbus-send"), {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                                              QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                              QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                                              QStringLiteral("string:org.freedesktop.secrets")});
        q.waitForFinished(5000);
        return q.readAllStandardOutput().contains("boolean true");
    }, 20000);
    QVERIFY2(ready, "the keyring never took the Secret Service name");
}

void tst_SmtpServerSecretService::cleanupTestCase() {
    FKeyring.kill();
    FKeyring.waitForFinished();
    FBus.kill();
    FBus.waitForFinished();
}

void tst_SmtpServerSecretService::StoredAndFound() {
    TestEnv env;
    // A copy in the file from before a Secret Service ran goes once the service holds it.
    MailSecrets::UseSecretService = false;
    bool called = false, ok = false;
    QString where;
    const auto stored = [&](bool s, const QString& w, const QString&) {
        called = true;
        ok = s;
        where = w;
    };
    MailSecrets::StorePassword(QStringLiteral("192.0.2.1"), QStringLiteral("ops"), QStringLiteral("old"), nullptr, stored);
    QVERIFY(called && ok);
    QCOMPARE(where, MailSecrets::OwnerFileName());
    MailSecrets::UseSecretService = true;
    called = ok = false;
    QObject context;
    MailSecrets::StorePassword(QStringLiteral("192.0.2.1"), QStringLiteral("ops"), QStringLiteral("in the keyring"), &context,
                               stored);
    QVERIFY(QTest::qWaitFor([&] { return called; }, 30000));
    QVERIFY(ok);
    QCOMPARE(where, QStringLiteral("Secret Service"));
    QFile f(MailSecrets::OwnerFileName());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray()); // nothing left in the file
    f.close();

    bool foundCalled = false, found = false;
    QString password;
    MailSecrets::FindPassword(QStringLiteral("192.0.2.1"), QStringLiteral("ops"), &context,
                              [&](bool fd, const QString& p, const QString&) {
                                  foundCalled = true;
                                  found = fd;
                                  password = p;
                              });
    QVERIFY(QTest::qWaitFor([&] { return foundCalled; }, 30000));
    QVERIFY(found);
    QCOMPARE(password, QStringLiteral("in the keyring"));
    foundCalled = false;
    MailSecrets::FindPassword(QStringLiteral("192.0.2.1"), QStringLiteral("nobody"), &context,
                              [&](bool fd, const QString&, const QString&) {
                                  foundCalled = true;
                                  found = fd;
                              });
    QVERIFY(QTest::qWaitFor([&] { return foundCalled; }, 30000));
    QVERIFY(!found);
}

QTEST_MAIN(tst_SmtpServerSecretService)
#include "tst_SmtpServerSecretService.moc"
