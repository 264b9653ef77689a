// The SMTP client against real peers on loopback: aiosmtpd for the dialogue and the message,
// a plain recording server for a greeting in two parts, and servers that close at once or
// never answer.
#include "SmtpPeer.h"
#include "core/U_App.h"
#include "monitor/U_SMTP_Client.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

namespace {

// The mail has neither recipients nor contents, so a test that sends it unchanged gets a dialogue
// without RCPT; the others fill in what they need. SmtpClientAddress is the name that HELO gives.
TSmtpMail BaseMail() {
    TSmtpMail m;
    m.FromAddress = QStringLiteral("nyvora@x.test");
    m.Subject = QStringLiteral("Nyvora 1.5 : node1 net1 DOWN");
    m.SmtpClientAddress = QStringLiteral("monitor.test");
    m.SmtpServerAddress = QStringLiteral("127.0.0.1");
    return m;
}

// Sends mail and waits until the client has put itself on the release list; then releases it.
void SendAndRelease(const TSmtpMail& mail, int port) {
    // The port is a static member, so it has to be set before SendMail and keeps its value for the
    // next test.
    TSmtpClient::ServerPort = port;
    // A QPointer turns null when its object is deleted. That keeps the wait below from reading a
    // dead client and lets the last check prove the deletion.
    QPointer<TSmtpClient> client = new TSmtpClient;
    client->Mail = mail;
    client->SendMail();
    // A check that fails here returns from this helper only: the test is marked as failed, but the
    // calling test still runs its next line.
    QVERIFY(QTest::qWaitFor([&] { return client && client->Finished; }, 10000));
    // This has to come before Release, which deletes the client and leaves nothing to look up.
    QVERIFY(GarbageList->Contains(client.data()));
    GarbageList->Release();
    QVERIFY(client.isNull());
}

} // namespace

// The port and the limits are static members of TSmtpClient and outlive a single test. A test that
// changes IdleTimeout, DialogueTimeout or MaxWaiting therefore sets it again before its main
// checks, since a failing check returns at once and would pass the short limit on to later tests.
class tst_SMTP_Client : public QObject {
    Q_OBJECT
private slots:
    void Dialogue_data();
    void Dialogue();
    void GreetingInTwoReads();
    void ServerClosesEarly();
    void ServerNeverAnswers();
    void NoServer_data();
    void NoServer();
    void StreamingServer_data();
    void StreamingServer();
    void ManyMailsToASilentServer();
};

void tst_SMTP_Client::Dialogue_data() {
    QTest::addColumn<QStringList>("to");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QStringList>("contents");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QString>("data");

    const QString helo = QStringLiteral("HELO monitor.test"),
                  from = QStringLiteral("MAIL FROM:<nyvora@x.test>");
    // Blank recipients after the first get neither a RCPT nor a place in the To line. A refused
    // one keeps its place there, and the dialogue goes on to DATA.
    QTest::newRow("several recipients, one refused, dot rule")
        << QStringList{"a@x.test", " ", "", "refuse@x.test", "c@x.test"} << "Nyvora 1.5 : node1 net1 DOWN"
        << QStringList{"first line", ".", ".hidden", "..two", "QUIT", "Time: now"}
        << QStringList{helo,   from,  "RCPT TO:<a@x.test>", "RCPT TO:<refuse@x.test>", "RCPT TO:<c@x.test>",
                       "DATA", "QUIT"}
        << QStringLiteral(
               "SUBJECT:Nyvora 1.5 : node1 net1 DOWN\r\nTo: <a@x.test>, <refuse@x.test>, <c@x.test>\r\n"
               "FROM: <nyvora@x.test>\r\n\r\nfirst line\r\n.\r\n.hidden\r\n..two\r\nQUIT\r\nTime: "
               "now\r\n\r\n");
    // DATA follows MAIL FROM directly, which puts the message at index 3 of the queue: HELO, MAIL
    // FROM, DATA, message.
    QTest::newRow("no recipients: no RCPT, no To line")
        << QStringList{} << "testing the Nyvora mail function" << QStringList{"body"}
        << QStringList{helo, from, "DATA", "QUIT"}
        << QStringLiteral(
               "SUBJECT:testing the Nyvora mail function\r\nFROM: <nyvora@x.test>\r\n\r\nbody\r\n\r\n");
    // With no contents the message still has the empty line that ends the headers and the empty
    // line that closes the text, so three CRLF stand in a row after FROM.
    QTest::newRow("blank first recipient still opens the To list")
        << QStringList{" ", "b@x.test"} << "s" << QStringList{}
        << QStringList{helo, from, "RCPT TO:<b@x.test>", "DATA", "QUIT"}
        << QStringLiteral("SUBJECT:s\r\nTo: < >, <b@x.test>\r\nFROM: <nyvora@x.test>\r\n\r\n\r\n");
    // Line breaks in header texts cannot add headers or commands; a message line holding a
    // line break cannot end the message early.
    QTest::newRow("line breaks from data")
        << QStringList{"a@x.test", "b@x.test>\r\nDATA"} << "alarm\r\nBcc: evil@x.test"
        << QStringList{"one\r\n.\r\nMAIL FROM:<evil@x.test>", "two\nthree"}
        << QStringList{helo, from, "RCPT TO:<a@x.test>", "RCPT TO:<b@x.test>  DATA>", "DATA", "QUIT"}
        << QStringLiteral(
               "SUBJECT:alarm  Bcc: evil@x.test\r\nTo: <a@x.test>, <b@x.test>  DATA>\r\n"
               "FROM: <nyvora@x.test>\r\n\r\none\r\n.\r\nMAIL FROM:<evil@x.test>\r\ntwo\r\nthree\r\n\r\n");
}

void tst_SMTP_Client::Dialogue() {
    QFETCH(QStringList, to);
    QFETCH(QString, subject);
    QFETCH(QStringList, contents);
    QFETCH(QStringList, commands);
    QFETCH(QString, data);
    TestEnv env;
    TPeer peer(QStringLiteral("aiosmtpd"));
    QVERIFY2(peer.Port > 0, "the aiosmtpd peer did not start (python3-aiosmtpd installed?)");
    TSmtpMail mail = BaseMail();
    mail.ToAddresses = to;
    mail.Subject = subject;
    mail.Contents = contents;
    SendAndRelease(mail, peer.Port);
    const TRecord r = peer.Record();
    QCOMPARE(r.Commands, commands);
    if (to.isEmpty()) {
        // The server refuses DATA without a recipient; the message is still the one built.
        QVERIFY(r.Data.isEmpty());
        // The queue entry carries the final dot itself but no line end after it, so one dot is
        // added to the expected text.
        QCOMPARE(TSmtpClient::BuildQueue(mail).at(3), data + QLatin1Char('.'));
    } else {
        // Comparing with a list of one also proves that the lines "." and "QUIT" did not split the
        // message or end it early.
        QCOMPARE(r.Data, QStringList{data});
    }
    // The recipient refused in the first row, and the refused DATA without recipients, must not
    // raise an alarm.
    QCOMPARE(env.AlarmLines(), QStringList());
    QCOMPARE(env.BugLines(), QStringList());
}

void tst_SMTP_Client::GreetingInTwoReads() {
    // One entry per read: the second part of the greeting already brings MAIL FROM, and the
    // whole queue still goes out in order, each entry once.
    TestEnv env;
    TPeer peer(QStringLiteral("split"));
    QVERIFY(peer.Port > 0);
    TSmtpMail mail = BaseMail();
    mail.ToAddresses = {QStringLiteral("a@x.test")};
    // This peer records raw lines, so the doubled dot is visible as ".." on the wire; aiosmtpd
    // removes it before Dialogue can see it.
    mail.Contents = {QStringLiteral(".")};
    SendAndRelease(mail, peer.Port);
    QCOMPARE(peer.Record().Commands,
             (QStringList{"HELO monitor.test\r\n", "MAIL FROM:<nyvora@x.test>\r\n", "RCPT TO:<a@x.test>\r\n",
                          "DATA\r\n", "SUBJECT:Nyvora 1.5 : node1 net1 DOWN\r\n", "To: <a@x.test>\r\n",
                          "FROM: <nyvora@x.test>\r\n", "\r\n", "..\r\n", "\r\n", ".\r\n", "QUIT\r\n"}));
    QCOMPARE(env.BugLines(), QStringList());
}

void tst_SMTP_Client::ServerClosesEarly() {
    TestEnv env;
    TPeer peer(QStringLiteral("close"));
    QVERIFY(peer.Port > 0);
    TSmtpMail mail = BaseMail();
    mail.ToAddresses = {QStringLiteral("a@x.test")};
    SendAndRelease(mail, peer.Port); // released after the close; nothing more is sent
    QCOMPARE(env.BugLines(), QStringList());
}

// No greeting ever comes, so the idle limit has to end the dialogue. Its 300 ms must stay well
// below the 10 s that SendAndRelease waits.
void tst_SMTP_Client::ServerNeverAnswers() {
    TestEnv env;
    TPeer peer(QStringLiteral("silent"));
    QVERIFY(peer.Port > 0);
    TSmtpClient::IdleTimeout = 300;
    SendAndRelease(BaseMail(), peer.Port);
    TSmtpClient::IdleTimeout = 120000;
    QCOMPARE(env.AlarmLines().size(), 1);
    QVERIFY(
        env.AlarmLines().first().endsWith(QLatin1String("SMTPClient: no answer from SMTP Server 127.0.0.1")));
}

void tst_SMTP_Client::NoServer_data() {
    QTest::addColumn<QString>("server");
    QTest::newRow("refused") << QStringLiteral("127.0.0.1");
    QTest::newRow("invalid address") << QStringLiteral("not an address");
}

// A refused connection and an address that cannot be parsed must end alike: one alarm with the
// same text, and a client that can be released.
void tst_SMTP_Client::NoServer() {
    QFETCH(QString, server);
    TestEnv env;
    int port = 0;
    {
        // The inner block destroys the peer before the mail is sent, so only its port number is
        // left.
        TPeer peer(QStringLiteral("silent")); // a port that was free a moment ago
        port = peer.Port;
    }
    TSmtpMail mail = BaseMail();
    mail.SmtpServerAddress = server;
    SendAndRelease(mail, port);
    QCOMPARE(env.AlarmLines().size(), 1);
    QVERIFY2(env.AlarmLines().first().endsWith(
                 QLatin1String("SMTPClient: cannot establish connection with SMTP Server")),
             qPrintable(env.AlarmLines().first()));
    QCOMPARE(env.BugLines(), QStringList());
}

// The column mode selects the peer's behaviour, and why is the reason expected in the alarm line.
void tst_SMTP_Client::StreamingServer_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("why");
    QTest::newRow("reply lines without end") << "lines" << "too many replies";
    QTest::newRow("one line without end") << "endless" << "a reply line too long";
    QTest::newRow("a line now and then, for ever") << "drip" << "the dialogue took too long";
}

void tst_SMTP_Client::StreamingServer() {
    QFETCH(QString, mode);
    QFETCH(QString, why);
    TestEnv env;
    TPeer peer(mode);
    QVERIFY(peer.Port > 0);
    // Every byte resets the idle limit, so only the dialogue's own limits can end it.
    TSmtpClient::DialogueTimeout = 1000;
    TSmtpMail mail = BaseMail();
    mail.ToAddresses = {QStringLiteral("a@x.test")};
    QElapsedTimer t;
    t.start();
    SendAndRelease(mail, peer.Port);
    TSmtpClient::DialogueTimeout = 600000;
    // The duration is only logged; no check depends on it.
    qInfo("ended after %lld ms", qint64(t.elapsed()));
    QCOMPARE(env.AlarmLines().size(), 1);
    QVERIFY2(env.AlarmLines().first().endsWith("SMTPClient: " + why + " with SMTP Server 127.0.0.1, connection ended"),
             qPrintable(env.AlarmLines().first()));
    QCOMPARE(env.BugLines(), QStringList());
}

namespace {
int OpenDescriptors() {
    // Entries for sockets and pipes are links to targets that do not exist as paths, and QDir
    // lists such links only with the System filter. A descriptor held by the listing itself is
    // counted in the baseline and the peak alike.
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
}
} // namespace

void tst_SMTP_Client::ManyMailsToASilentServer() {
    TestEnv env;
    TPeer peer(QStringLiteral("silent"));
    QVERIFY(peer.Port > 0);
    // Far fewer descriptors than mails: one socket per mail would run out at once. (The socket
    // layer raises the soft limit when it starts, so it starts first.)
    Sock::Close(Sock::Open(Sock::Tcp));
    // Taken after the peer and the socket layer have started, so that what they hold open is not
    // counted against the mails.
    const int baseline = OpenDescriptors();
    rlimit old{};
    QVERIFY(::getrlimit(RLIMIT_NOFILE, &old) == 0);
    rlimit low = old;
    // Only the soft limit is lowered, so it can be raised again without privileges. With a
    // baseline of 30, for example, the limit is 70 for 150 mails.
    low.rlim_cur = rlim_t(baseline + 40);
    QVERIFY(::setrlimit(RLIMIT_NOFILE, &low) == 0);
    TSmtpClient::IdleTimeout = 100;
    TSmtpClient::MaxWaiting = 40; // every Alarms line stays in the panel
    TSmtpClient::ServerPort = peer.Port;
    const int mails = 150;
    QList<QPointer<TSmtpClient>> clients;
    // The loop does not return to the event loop between mails, so the queue fills before idle
    // timeouts can free a connection. The exact counts below rest on that.
    for (int i = 0; i < mails; ++i) {
        auto* c = new TSmtpClient;
        c->Mail = BaseMail();
        c->Mail.Subject = QStringLiteral("mail %1").arg(i);
        c->SendMail();
        clients << c;
    }
    // Connections and Waiting are asked per server, under the key address:port.
    const QString server = QStringLiteral("127.0.0.1:%1").arg(peer.Port);
    int peakDescriptors = 0, peakConnections = 0, peakWaiting = 0;
    const bool done = QTest::qWaitFor(
        [&] {
            peakDescriptors = qMax(peakDescriptors, OpenDescriptors());
            peakConnections = qMax(peakConnections, TSmtpClient::Connections(server));
            peakWaiting = qMax(peakWaiting, TSmtpClient::Waiting(server));
            // A client that is already deleted counts as done; the dropped mails must reach
            // Finished too.
            for (const auto& c : clients)
                if (c && !c->Finished) return false;
            return true;
        },
        60000);
    TSmtpClient::IdleTimeout = 120000;
    // The limit used in this run is kept for the sums below, because the static member is changed
    // on the next line.
    const int maxWaiting = TSmtpClient::MaxWaiting;
    TSmtpClient::MaxWaiting = 100;
    QVERIFY(::setrlimit(RLIMIT_NOFILE, &old) == 0);
    QVERIFY(done);
    qInfo("%d mails: descriptors at peak %d (baseline %d), connections at peak %d, waiting at peak %d", mails,
          peakDescriptors, baseline, peakConnections, peakWaiting);
    QCOMPARE(peakConnections, TSmtpClient::MaxConnectionsPerServer);
    QCOMPARE(peakWaiting, maxWaiting);
    // The 4 leaves a little room for descriptors that do not belong to mail connections.
    QVERIFY(peakDescriptors <= baseline + TSmtpClient::MaxConnectionsPerServer + 4);
    const QStringList alarms = env.AlarmLines();
    const int dropped = int(alarms.filter("too many mails wait for SMTP Server 127.0.0.1, the oldest one (mail ").size());
    const int unanswered = int(alarms.filter("SMTPClient: no answer from SMTP Server 127.0.0.1").size());
    // With two connections and 40 places this is 150 - 2 - 40 = 108 dropped mails, and the next
    // line expects the other 42 to go unanswered.
    QCOMPARE(dropped, mails - TSmtpClient::MaxConnectionsPerServer - maxWaiting);
    QCOMPARE(unanswered, TSmtpClient::MaxConnectionsPerServer + maxWaiting);
    // The oldest are dropped: the first two went out at once, then mails 2 to 109 were dropped.
    QCOMPARE(alarms.filter("the oldest one (mail 2)").size(), 1);
    QCOMPARE(alarms.filter("the oldest one (mail 109)").size(), 1);
    // Mail 110 is the oldest one kept: 110 to 149 are the 40 that waited.
    QVERIFY(alarms.filter("the oldest one (mail 110)").isEmpty());
    // An empty filter matches every entry, so this counts them all. It is retried because the peer
    // is still writing its record on its own time.
    QTRY_COMPARE(int(peer.Record().Commands.filter("").size()), TSmtpClient::MaxConnectionsPerServer + maxWaiting);
    QCOMPARE(TSmtpClient::Connections(server), 0);
    QCOMPARE(TSmtpClient::Waiting(server), 0);
    // The finished clients are deleted before the last check, so a bug line written during their
    // deletion is caught as well.
    GarbageList->Release();
    QCOMPARE(env.BugLines(), QStringList());
}

QTEST_MAIN(tst_SMTP_Client)
#include "tst_SMTP_Client.moc"
