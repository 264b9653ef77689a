// The SMTP server settings dialog, used with the keyboard only: it shows what is stored for the
// server, stores settings and password on "&Ok" (the password never back into a field),
// refuses invalid fields, and opens from the Mail tab for the address typed there.
#include "model/ModelTestEnv.h"

#include "gui/dialogs/U_FormDefaultIntProperties.h"
#include "gui/dialogs/U_FormSmtpServer.h"
#include "monitor/U_SmtpServer.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

// Drives the dialog through its widgets, then reads the outcome back from two places: the settings
// kept per server address, and the owner file that takes the password. Each test function builds
// its own ModelTestEnv and works on an address the others don't use. The switch set before and put
// back after each run decides where the password goes, so the file checks depend on it.
class tst_FormSmtpServer : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs this before each test function and each data row. KeyboardOnly reads the
    // password from the owner file and InvalidFields expects no such file, so both need the switch
    // off.
    void init() { MailSecrets::UseSecretService = false; }
    // Runs after a failed check too, so the static switch doesn't stay off.
    void cleanup() { MailSecrets::UseSecretService = true; }
    void KeyboardOnly();
    void InvalidFields_data();
    void InvalidFields();
    void FromTheMailTab();
};

void tst_FormSmtpServer::KeyboardOnly() {
    ModelTestEnv env;
    {
        // The block ends this dialog's life before the stores are read, so the second dialog below
        // can't take anything from its fields.
        TFormSmtpServer w(QStringLiteral("192.0.2.5"));
        w.show();
        // Focus and the Alt mnemonics work only in an active window.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QCOMPARE(w.L_Server->text(), QStringLiteral("192.0.2.5"));
        QCOMPARE(QApplication::focusWidget(), w.E_Port);
        QTest::keyClicks(w.E_Port, QStringLiteral("587"));
        // Each field by its label's mnemonic.
        QTest::keyClick(&w, Qt::Key_S, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), w.CB_StartTls);
        // Each press moves one entry on. The index reached must equal the enum value, so the
        // entries have to stay in enum order.
        QTest::keyClick(w.CB_StartTls, Qt::Key_Down);
        QTest::keyClick(w.CB_StartTls, Qt::Key_Down);
        QCOMPARE(w.CB_StartTls->currentIndex(), int(TSmtpServerSettings::StartTlsRequired));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), w.E_AuthUser);
        QTest::keyClicks(w.E_AuthUser, QStringLiteral("ops"));
        QTest::keyClick(&w, Qt::Key_W, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), w.E_Password);
        QTest::keyClicks(w.E_Password, QStringLiteral("pa ss"));
        QCOMPARE(w.E_Password->echoMode(), QLineEdit::Password);
        QTest::keyClick(&w, Qt::Key_A, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), w.E_CaFile);
        QTest::keyClicks(w.E_CaFile, QStringLiteral("/etc/mine.pem"));
        QTest::keyClick(&w, Qt::Key_N, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), w.E_TlsName);
        QTest::keyClicks(w.E_TlsName, QStringLiteral("mail.example.com"));
        QTest::keyClick(w.E_TlsName, Qt::Key_Return); // the default button
        QCOMPARE(w.result(), int(QDialog::Accepted));
    }
    TSmtpServerSettings expected;
    expected.Port = 587;
    expected.StartTls = TSmtpServerSettings::StartTlsRequired;
    expected.AuthUser = QStringLiteral("ops");
    expected.CaFile = QStringLiteral("/etc/mine.pem");
    expected.TlsName = QStringLiteral("mail.example.com");
    QCOMPARE(TSmtpServerSettings::Get(QStringLiteral("192.0.2.5")), expected);
    QFile f(MailSecrets::OwnerFileName());
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Address, user and password are parted by blanks, and the password's own blank is kept: it is
    // all that follows the second blank.
    QCOMPARE(f.readAll(), QByteArray("192.0.2.5 ops pa ss\n"));

    // Shown again: the settings, never the password; Escape keeps everything.
    TFormSmtpServer w(QStringLiteral("192.0.2.5"));
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QCOMPARE(w.E_Port->text(), QStringLiteral("587"));
    QCOMPARE(w.CB_StartTls->currentText(), QStringLiteral("Required"));
    QCOMPARE(w.E_AuthUser->text(), QStringLiteral("ops"));
    // Looks through every line edit, not just the password field.
    for (QLineEdit* e : w.findChildren<QLineEdit*>()) QVERIFY(!e->text().contains(QLatin1String("pa ss")));
    QCOMPARE(w.E_Password->text(), QString());
    // Gives Escape a pending edit to drop; the stored port must still be 587.
    QTest::keyClicks(w.E_Port, QStringLiteral("0"));
    QTest::keyClick(&w, Qt::Key_Escape);
    QCOMPARE(w.result(), int(QDialog::Rejected));
    QCOMPARE(TSmtpServerSettings::Get(QStringLiteral("192.0.2.5")), expected);
    QCOMPARE(env.BugLines(), QStringList());
}

void tst_FormSmtpServer::InvalidFields_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("status");
    // 0 and 65536 lie just outside the valid range on either side.
    QTest::newRow("port 0") << "0" << "" << "The port is a number from 1 to 65535.";
    QTest::newRow("port too large") << "65536" << "" << "The port is a number from 1 to 65535.";
    // The empty port raises no complaint here, so a port may be left out.
    QTest::newRow("user with a blank") << "" << "two words" << "The user name holds no blanks.";
}

void tst_FormSmtpServer::InvalidFields() {
    QFETCH(QString, port);
    QFETCH(QString, user);
    QFETCH(QString, status);
    ModelTestEnv env;
    TFormSmtpServer w(QStringLiteral("192.0.2.6"));
    w.show();
    w.E_Port->setText(port);
    w.E_AuthUser->setText(user);
    // With a password filled in, the missing owner file below shows that a refused field stops the
    // password from being written as well.
    w.E_Password->setText(QStringLiteral("pw"));
    QVERIFY(!w.B_OkClick());
    QVERIFY(w.isVisible());
    QCOMPARE(w.L_Status->text(), status);
    QCOMPARE(TSmtpServerSettings::Get(QStringLiteral("192.0.2.6")), TSmtpServerSettings());
    QVERIFY(!QFile::exists(MailSecrets::OwnerFileName()));
}

void tst_FormSmtpServer::FromTheMailTab() {
    ModelTestEnv env;
    auto* w = new TFormDefaultIntProperties(env.Owner);
    w->ShowForm();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    w->E_SmtpServer->setText(QString());
    QVERIFY(!w->B_SmtpServer->isEnabled());
    // The leading blank must be gone by the time the dialog shows the address.
    w->E_SmtpServer->setText(QStringLiteral(" 192.0.2.8"));
    QVERIFY(w->B_SmtpServer->isEnabled());
    QString shown;
    // Queued before the click, because the click returns only once the modal dialog has closed;
    // the timer fires inside that dialog's event loop. If another widget is modal, shown stays
    // empty and the comparison below fails.
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<TFormSmtpServer*>(QApplication::activeModalWidget());
        if (!d) return;
        shown = d->L_Server->text();
        d->CB_StartTls->setCurrentIndex(1);
        d->B_Ok->click();
    });
    w->B_SmtpServer->click();
    QCOMPARE(shown, QStringLiteral("192.0.2.8"));
    QCOMPARE(TSmtpServerSettings::Get(QStringLiteral("192.0.2.8")).StartTls, TSmtpServerSettings::StartTlsWhenOffered);
    // Deleted before the last check, so that bug lines written during destruction count too.
    delete w;
    QCOMPARE(env.BugLines(), QStringList());
}

QTEST_MAIN(tst_FormSmtpServer)
#include "tst_FormSmtpServer.moc"
