// The SMTP client against real peers on loopback: aiosmtpd for the dialogue and the message,
// a plain recording server for a greeting in two parts, and servers that close at once or
// never answer.
#include "SmtpPeer.h"
#include "core/U_App.h"
#include "core/U_Regis.h"
#include "monitor/U_MailFormat.h"
#include "monitor/U_SMTP_Client.h"
#include "monitor/U_SmtpServer.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

namespace {

// Checks what the SMTP client sends, and which Alarms lines it writes, by running it against a
// peer that records what it receives. A test builds its mail from BaseMail, starts a peer in the
// mode it needs, stores server settings if the case calls for them, and hands the mail to
// SendAndRelease, except the bulk test, which drives its clients itself. Afterwards it compares
// the peer's record and the panel lines with the expected ones. Timeouts, the default port and the
// queue limit are static members of the client, shared by all tests in the process, so settings
// must be in place before a mail is sent and shortened limits put back afterwards.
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
    // The port is static and stays set after the call. It is only the default: a port stored in
    // the settings of the server takes precedence, which SecureDialogue shows by passing 1 here.
    TSmtpClient::ServerPort = port;
    // A QPointer turns null when its object is destroyed. The wait can therefore test it before
    // reading Finished, and the last check can prove that Release really deleted the client.
    QPointer<TSmtpClient> client = new TSmtpClient;
    client->Mail = mail;
    client->SendMail();
    // The client works through the event loop, which qWaitFor keeps running. Tests that wait for a
    // timeout must set it well below these 10 seconds, as the 300 ms and 1000 ms limits further
    // down do. A failed check leaves only this helper, and the calling test goes on to its own
    // comparisons.
    QVERIFY(QTest::qWaitFor([&] { return client && client->Finished; }, 10000));
    QVERIFY(GarbageList->Contains(client.data()));
    GarbageList->Release();
    QVERIFY(client.isNull());
}

// A CA, a server certificate it signed for 127.0.0.1 and "mail.test", and a second CA that
// signed nothing, made with the openssl command.
struct TCertificates {
    QTemporaryDir Dir;
    // Stays false unless the extension file could be opened and all four openssl runs succeeded,
    // so users must check it before using any path.
    bool Ok = false;
    QString Path(const char* name) const { return Dir.filePath(QLatin1String(name)); }
    bool Run(const QStringList& args) {
        QProcess p;
        // The commands name their files without a directory, so they have to run inside the
        // temporary directory for Path to find the results.
        p.setWorkingDirectory(Dir.path());
        p.start(QStringLiteral("openssl"), args);
        // A timeout, a crash and a non-zero exit code all count as failure. The exit code alone
        // would not do, because it means nothing for a process that crashed or is still running.
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            qWarning("openssl %s: %s", qPrintable(args.join(' ')), p.readAllStandardError().constData());
            return false;
        }
        return true;
    }
    // The order matters: the extension file must be complete before the signing step reads it, and
    // ca.pem, ca.key and server.csr must exist before the x509 command combines them. The && chain
    // stops at the first command that fails.
    TCertificates() {
        QFile ext(Path("server.ext"));
        if (!ext.open(QIODevice::WriteOnly)) return;
        ext.write("subjectAltName=IP:127.0.0.1,DNS:mail.test\nbasicConstraints=CA:FALSE\n"
                  "extendedKeyUsage=serverAuth\n");
        ext.close();
        // With -nodes the private keys are written without a passphrase, so neither openssl nor
        // the peer that loads server.key stops to ask for one.
        const QStringList ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
        Ok = Run(QStringList{"req", "-x509"} + ec + QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-subj", "/CN=Nyvora Test CA", "-days", "2"}) &&
             Run(QStringList{"req", "-x509"} + ec + QStringList{"-keyout", "other.key", "-out", "other.pem", "-subj", "/CN=Another CA", "-days", "2"}) &&
             Run(QStringList{"req"} + ec + QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=mail.test"}) &&
             Run({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
                  "server.pem", "-days", "2", "-extfile", "server.ext"});
    }
};

// SecureDialogue sends this mail and later calls the function again for the expected subject and
// body, so it must return the same texts each time. The umlaut in subject and body makes both go
// through the encoding.
TSmtpMail NonAsciiMail() {
    TSmtpMail m = BaseMail();
    m.ToAddresses = {QStringLiteral("a@x.test"), QStringLiteral("b@x.test")};
    m.Subject = QStringLiteral("Nyvora 1.5 : loopback zwei \u00fc net1 DOWN");
    m.Contents = {QStringLiteral("Node: loopback zwei \u00fc"), QStringLiteral("Network: net1")};
    return m;
}

} // namespace

// Qt Test calls these slots in the order declared and runs a slot ending in _data first to fill
// the table for the slot of the same name, which is then called once per row.
class tst_SMTP_Client : public QObject {
    Q_OBJECT
private slots:
    void Dialogue_data();
    void Dialogue();
    void GreetingInTwoReads();
    void DialogueOverIp6();
    void ServerClosesEarly();
    void ServerClosesEarlyEsmtp();
    void ServerNeverAnswers();
    void NoServer_data();
    void NoServer();
    void StreamingServer_data();
    void StreamingServer();
    void ManyMailsToASilentServer();
    void MessageReadsBack_data();
    void MessageReadsBack();
    void SecureDialogue_data();
    void SecureDialogue();
    void OldServer_data();
    void OldServer();
    void NoPassword_data();
    void NoPassword();
};

// The commands column lists what the server took as commands; data is the message after the server
// removed the dot stuffing, without the headers that WithoutAddedHeaders strips. Each content line
// ends in CRLF and one more CRLF follows the last, so the body \"body\" arrives as body, CRLF,
// CRLF.
void tst_SMTP_Client::Dialogue_data() {
    QTest::addColumn<QStringList>("to");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QStringList>("contents");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QString>("data");

    const QString helo = QStringLiteral("HELO monitor.test"),
                  from = QStringLiteral("MAIL FROM:<nyvora@x.test>");
    // The blank and the empty recipient produce neither a RCPT command nor a To entry, so five
    // entries give three RCPT lines. The refused one does not stop the rest: the next RCPT and
    // DATA still follow. The QUIT inside the body must stay text, hence the single QUIT in the
    // command list.
    QTest::newRow("several recipients, one refused, dot rule")
        << QStringList{"a@x.test", " ", "", "refuse@x.test", "c@x.test"} << "Nyvora 1.5 : node1 net1 DOWN"
        << QStringList{"first line", ".", ".hidden", "..two", "QUIT", "Time: now"}
        << QStringList{helo,   from,  "RCPT TO:<a@x.test>", "RCPT TO:<refuse@x.test>", "RCPT TO:<c@x.test>",
                       "DATA", "QUIT"}
        << QStringLiteral(
               "SUBJECT:Nyvora 1.5 : node1 net1 DOWN\r\nTo: <a@x.test>, <refuse@x.test>, <c@x.test>\r\n"
               "FROM: <nyvora@x.test>\r\n\r\nfirst line\r\n.\r\n.hidden\r\n..two\r\nQUIT\r\nTime: "
               "now\r\n\r\n");
    // aiosmtpd refuses DATA without a recipient, takes the message's lines as commands and
    // hangs up after five it does not know: the QUIT behind them is never read.
    QTest::newRow("no recipients: no RCPT, no To line")
        << QStringList{} << "testing the Nyvora mail function" << QStringList{"body"}
        << QStringList{helo, from, "DATA"}
        << QStringLiteral(
               "SUBJECT:testing the Nyvora mail function\r\nFROM: <nyvora@x.test>\r\n\r\nbody\r\n\r\n");
    // A blank entry is left out of the To line in later places but not in the first, where it
    // gives \"< >\"; it gets no RCPT in either place. With no contents the body is just the one
    // closing CRLF after the blank line that ends the headers.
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
        // Without recipients the queue has no RCPT entries and runs HELO, MAIL FROM, DATA,
        // message, which puts the message at index 3. Taken straight from the queue it still has
        // the dot that ends DATA, which a receiving server would have removed, so the dot is added
        // to the expected text.
        QCOMPARE(WithoutAddedHeaders(TSmtpClient::BuildQueue(mail).at(3)), data + QLatin1Char('.'));
    } else {
        // One message is transferred however many recipients were accepted; the recipients differ
        // only in their RCPT commands.
        QCOMPARE(r.Data.size(), 1);
        QCOMPARE(WithoutAddedHeaders(r.Data.first()), data);
    }
    QCOMPARE(env.AlarmLines(), QStringList());
    QCOMPARE(env.BugLines(), QStringList());
}

void tst_SMTP_Client::DialogueOverIp6() {
    // A server given by its IPv6 address gets the mail over IPv6.
    TestEnv env;
    // The variable is set only while the peer is being constructed and removed before the first
    // check that could leave the function, so peers of later tests start without it.
    qputenv("SMTP_PEER_HOST", "::1");
    TPeer peer(QStringLiteral("aiosmtpd"));
    qunsetenv("SMTP_PEER_HOST");
    QVERIFY2(peer.Port > 0, "the aiosmtpd peer did not start on ::1");
    TSmtpMail mail = BaseMail();
    mail.SmtpServerAddress = QStringLiteral("::1");
    mail.ToAddresses = {QStringLiteral("ops@x.test")};
    mail.Contents = {QStringLiteral("Interface: fd00:211::2")};
    SendAndRelease(mail, peer.Port);
    const TRecord r = peer.Record();
    QVERIFY2(r.Commands.contains(QStringLiteral("RCPT TO:<ops@x.test>")), qPrintable(r.Commands.join(QLatin1Char('|'))));
    QCOMPARE(r.Data.size(), 1);
    QVERIFY(r.Data.first().contains(QStringLiteral("Interface: fd00:211::2")));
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
    mail.Contents = {QStringLiteral(".")};
    SendAndRelease(mail, peer.Port);
    QStringList lines = peer.Record().Commands;
    // Guards the fixed indexes below. The full record has 17 lines: four commands, three headers
    // built from the mail, five added headers, the blank line, the stuffed dot, the closing blank
    // line, the final dot and QUIT.
    QVERIFY(lines.size() > 12);
    QCOMPARE(WithoutAddedHeaders(lines.mid(4, 9).join(QString())).isNull(), false);
    // Indexes 0 to 3 are the commands and 4 to 6 are SUBJECT, To and FROM. The five lines from
    // index 7 are Date, Message-ID, MIME-Version, Content-Type and Content-Transfer-Encoding; they
    // go because the date and the id differ from run to run. This leaves 12 lines to compare.
    lines.remove(7, 5);
    // This peer records the raw lines, so the stuffing is visible here: the content line \".\"
    // went out as \"..\", and only the bare dot after the closing blank line ends the message.
    QCOMPARE(lines,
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

// The same peer as in ServerClosesEarly, but the stored settings switch the client to the dialogue
// that waits for replies. The settings must be stored before SendMail runs. Exactly one Alarms
// line has to name the server and say that the mail was not sent.
void tst_SMTP_Client::ServerClosesEarlyEsmtp() {
    // With STARTTLS set the client follows the dialogue, so it knows the mail did not go.
    TestEnv env;
    TPeer peer(QStringLiteral("close"));
    QVERIFY(peer.Port > 0);
    TSmtpServerSettings settings;
    settings.StartTls = TSmtpServerSettings::StartTlsWhenOffered;
    TSmtpServerSettings::Put(QStringLiteral("127.0.0.1"), settings);
    TSmtpMail mail = BaseMail();
    mail.ToAddresses = {QStringLiteral("a@x.test")};
    SendAndRelease(mail, peer.Port);
    QCOMPARE(env.AlarmLines().size(), 1);
    QVERIFY2(env.AlarmLines().first().endsWith(
                 QLatin1String("SMTPClient: SMTP Server 127.0.0.1 closed the connection, mail not sent")),
             qPrintable(env.AlarmLines().first()));
    QCOMPARE(env.BugLines(), QStringList());
}

void tst_SMTP_Client::ServerNeverAnswers() {
    TestEnv env;
    TPeer peer(QStringLiteral("silent"));
    QVERIFY(peer.Port > 0);
    TSmtpClient::IdleTimeout = 300;
    SendAndRelease(BaseMail(), peer.Port);
    // Put back before the first comparison, because a failing QCOMPARE returns from the function
    // at once and would leave 300 ms in force for the tests that follow.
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

void tst_SMTP_Client::NoServer() {
    QFETCH(QString, server);
    TestEnv env;
    int port = 0;
    {
        // The peer is started only to learn a port number and is gone at the end of the block. The
        // connection attempt below then finds no listener there and is refused.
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

// Each row names a way of sending without end and the limit that must stop it. The first two
// limits have to be reached within the one-second dialogue timeout set in the test; otherwise the
// alarm would give the reason of the third row.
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
    // The duration is only logged. The test's real bound is the 10 second wait in SendAndRelease.
    qInfo("ended after %lld ms", qint64(t.elapsed()));
    QCOMPARE(env.AlarmLines().size(), 1);
    QVERIFY2(env.AlarmLines().first().endsWith("SMTPClient: " + why + " with SMTP Server 127.0.0.1, connection ended"),
             qPrintable(env.AlarmLines().first()));
    QCOMPARE(env.BugLines(), QStringList());
}

namespace {
int OpenDescriptors() {
    // On Linux this directory has one link per open descriptor. QDir::System is needed because the
    // links of sockets point to no real file and would be left out as broken. The descriptor
    // opened for the listing itself is counted in each call, so it cancels out when two counts are
    // compared.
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
    const int baseline = OpenDescriptors();
    rlimit old{};
    QVERIFY(::getrlimit(RLIMIT_NOFILE, &old) == 0);
    rlimit low = old;
    // Only the soft limit is lowered, which lets the process raise it again later without
    // privileges. With 40 descriptors to spare, 150 mails holding a socket each would fail.
    low.rlim_cur = rlim_t(baseline + 40);
    QVERIFY(::setrlimit(RLIMIT_NOFILE, &low) == 0);
    TSmtpClient::IdleTimeout = 100;
    TSmtpClient::MaxWaiting = 40; // every Alarms line stays in the panel
    TSmtpClient::ServerPort = peer.Port;
    const int mails = 150;
    QList<QPointer<TSmtpClient>> clients;
    // No events are processed inside this loop, so no idle timeout can free a connection
    // meanwhile. The first mails take the allowed connections, the next 40 wait, and from then on
    // each new mail pushes out the oldest waiting one.
    for (int i = 0; i < mails; ++i) {
        auto* c = new TSmtpClient;
        c->Mail = BaseMail();
        c->Mail.Subject = QStringLiteral("mail %1").arg(i);
        c->SendMail();
        clients << c;
    }
    const QString server = QStringLiteral("127.0.0.1:%1").arg(peer.Port);
    int peakDescriptors = 0, peakConnections = 0, peakWaiting = 0;
    const bool done = QTest::qWaitFor(
        [&] {
            // The peaks are sampled inside the wait condition. qWaitFor evaluates it once before
            // it waits, so the queue is already seen at its fullest, before the first connection
            // times out.
            peakDescriptors = qMax(peakDescriptors, OpenDescriptors());
            peakConnections = qMax(peakConnections, TSmtpClient::Connections(server));
            peakWaiting = qMax(peakWaiting, TSmtpClient::Waiting(server));
            for (const auto& c : clients)
                if (c && !c->Finished) return false;
            return true;
        },
        60000);
    TSmtpClient::IdleTimeout = 120000;
    // Kept for the comparisons below, which need the limit that applied during the run and not the
    // default restored on the next line. Limits and the descriptor count are put back before the
    // first check, so a failure here does not spread to other tests.
    const int maxWaiting = TSmtpClient::MaxWaiting;
    TSmtpClient::MaxWaiting = 100;
    QVERIFY(::setrlimit(RLIMIT_NOFILE, &old) == 0);
    QVERIFY(done);
    qInfo("%d mails: descriptors at peak %d (baseline %d), connections at peak %d, waiting at peak %d", mails,
          peakDescriptors, baseline, peakConnections, peakWaiting);
    QCOMPARE(peakConnections, TSmtpClient::MaxConnectionsPerServer);
    QCOMPARE(peakWaiting, maxWaiting);
    // The margin of 4 covers descriptors opened for other purposes. It is far below the 40 left
    // free above, so the check shows that waiting mails hold no socket, and not merely that the
    // limit was not hit.
    QVERIFY(peakDescriptors <= baseline + TSmtpClient::MaxConnectionsPerServer + 4);
    const QStringList alarms = env.AlarmLines();
    const int dropped = int(alarms.filter("too many mails wait for SMTP Server 127.0.0.1, the oldest one (mail ").size());
    const int unanswered = int(alarms.filter("SMTPClient: no answer from SMTP Server 127.0.0.1").size());
    // With two connections and 40 waiting places, 150 - 2 - 40 = 108 mails are dropped, which are
    // mails 2 to 109. The remaining 42 all reach the silent server, two at a time, and each ends
    // with its own unanswered line.
    QCOMPARE(dropped, mails - TSmtpClient::MaxConnectionsPerServer - maxWaiting);
    QCOMPARE(unanswered, TSmtpClient::MaxConnectionsPerServer + maxWaiting);
    // The oldest are dropped: the first two went out at once, then mails 2 to 109 were dropped.
    QCOMPARE(alarms.filter("the oldest one (mail 2)").size(), 1);
    QCOMPARE(alarms.filter("the oldest one (mail 109)").size(), 1);
    QVERIFY(alarms.filter("the oldest one (mail 110)").isEmpty());
    // An empty filter matches each entry, so this counts the whole record: 42 entries, none from
    // the dropped mails. It is polled because the peer's record may lag behind the clients.
    QTRY_COMPARE(int(peer.Record().Commands.filter("").size()), TSmtpClient::MaxConnectionsPerServer + maxWaiting);
    QCOMPARE(TSmtpClient::Connections(server), 0);
    QCOMPARE(TSmtpClient::Waiting(server), 0);
    GarbageList->Release();
    QCOMPARE(env.BugLines(), QStringList());
}

void tst_SMTP_Client::MessageReadsBack_data() {
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QStringList>("contents");
    QTest::addColumn<QString>("encoding");

    QTest::newRow("ASCII") << "Nyvora 1.5 : node1 net1 DOWN" << QStringList{"Node: node1", ".", "a = b"}
                           << "7bit";
    QTest::newRow("node name not ASCII") << "Nyvora 1.5 : loopback zwei \u00fc net1 DOWN"
                                         << QStringList{"Node: loopback zwei \u00fc", "Network: net1"}
                                         << "quoted-printable";
    // Longer than one encoded word (45 bytes), characters outside the BMP that must not be cut,
    // a line longer than a quoted-printable line, one ending in a blank, dots and "=" signs.
    QTest::newRow("long texts, dots, equal signs, blanks at the end")
        << QString("Nyvora 1.5 : \u00e4\u00f6\u00fc \U0001F600 Stra\u00dfe ") + QString(40, QChar(0x00e9)) + " net DOWN"
        << QStringList{QString(".\u00fc leading dot"), QString(200, QChar(0x00fc)), QString("x").repeated(150) + "=",
                       QString("blank at the end \u00fc "), QString("."), QString("tab\tinside \u00e9\t"),
                       QString(74, QChar('.')) + QString("\u00fc")}
        << "quoted-printable";
    // This row and the next show that the transfer encoding depends on the body alone. An umlaut
    // only in the subject leaves the body at 7bit, since the subject is encoded by itself in the
    // header.
    QTest::newRow("ASCII subject, body not ASCII")
        << "plain subject" << QStringList{"Gr\u00fc\u00dfe", ""} << "quoted-printable";
    QTest::newRow("subject not ASCII, body ASCII")
        << "Nyvora 1.5 : k\u00f6ln DOWN" << QStringList{"ascii"} << "7bit";
}

// The same mail goes out twice, so that everything but the Message-ID can be checked against one
// set of values, and the two ids against each other.
void tst_SMTP_Client::MessageReadsBack() {
    QFETCH(QString, subject);
    QFETCH(QStringList, contents);
    QFETCH(QString, encoding);
    TestEnv env;
    TPeer peer(QStringLiteral("aiosmtpd"));
    QVERIFY(peer.Port > 0);
    TSmtpMail mail = BaseMail();
    mail.ToAddresses = {QStringLiteral("a@x.test"), QStringLiteral("b@x.test")};
    mail.Subject = subject;
    mail.Contents = contents;
    // The date is read back in whole seconds, so the window is widened by one second on either
    // side. A mail sent at 10:00:00.700 carries 10:00:00, which would lie before an exact start
    // time.
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1000);
    SendAndRelease(mail, peer.Port);
    SendAndRelease(mail, peer.Port);
    const QDateTime after = QDateTime::currentDateTime().addMSecs(1000);
    const TRecord r = peer.Record();
    QCOMPARE(r.Data.size(), 2);
    QStringList ids;
    for (const QString& data : r.Data) {
        // Every line within what SMTP allows; nothing but ASCII on the wire.
        for (const QString& line : data.split(QStringLiteral("\r\n"))) {
            // The limit of 78 applies to rows with a quoted-printable body, header lines included.
            // A 7bit body goes out with its lines as they are, so those rows are exempt.
            QVERIFY2(line.size() <= 78 || encoding == QLatin1String("7bit"), qPrintable(line));
            QVERIFY2(MailFormat::IsAscii(line), qPrintable(line));
        }
        const QJsonObject m = ReadBack(data);
        QVERIFY2(!m.isEmpty(), "the message could not be read back");
        QCOMPARE(Strings(m["defects"]), QStringList());
        // Compares order as well as presence. GreetingInTwoReads cuts out the five added headers
        // by position and relies on this same order.
        QCOMPARE(Strings(m["headers"]), (QStringList{"SUBJECT", "To", "FROM", "Date", "Message-ID", "MIME-Version",
                                                     "Content-Type", "Content-Transfer-Encoding"}));
        QCOMPARE(m["subject"].toString(), subject);
        QCOMPARE(Strings(m["to"]), (QStringList{"a@x.test", "b@x.test"}));
        QCOMPARE(Strings(m["from"]), QStringList{"nyvora@x.test"});
        QVERIFY(m["date_has_zone"].toBool());
        const QDateTime date = QDateTime::fromString(m["date"].toString(), Qt::ISODate);
        QVERIFY2(date.isValid() && date >= before && date <= after, qPrintable(m["date"].toString()));
        QCOMPARE(date.offsetFromUtc(), QDateTime::currentDateTime().offsetFromUtc());
        ids << m["message_id"].toString();
        QVERIFY2(ids.last().endsWith(QLatin1String("@monitor.test>")), qPrintable(ids.last()));
        QCOMPARE(m["mime_version"].toString(), QStringLiteral("1.0"));
        QCOMPARE(m["content_type"].toString(), QStringLiteral("text/plain"));
        QCOMPARE(m["charset"].toString(), QStringLiteral("utf-8"));
        QCOMPARE(m["cte"].toString(), encoding);
        QString body = m["body"].toString();
        body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        // The joined text lacks the end of its last line, and the message adds an empty line,
        // hence two line feeds: {\"ascii\"} reads back as ascii and two line feeds. Empty contents
        // have no line to end, so only one remains.
        QCOMPARE(body, contents.join(QLatin1Char('\n')) + (contents.isEmpty() ? "\n" : "\n\n"));
    }
    QVERIFY(ids[0] != ids[1]);
    QCOMPARE(env.AlarmLines(), QStringList());
    QCOMPARE(env.BugLines(), QStringList());
}

void tst_SMTP_Client::SecureDialogue_data() {
    QTest::addColumn<QString>("mechanisms"); // offered by the server
    QTest::addColumn<int>("startTls");
    QTest::addColumn<QString>("password");   // stored for the client
    QTest::addColumn<QString>("ca");         // "ca" or "other"
    QTest::addColumn<QString>("tlsName");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QString>("alarm");      // the end of the one Alarms line; empty: none, mail delivered

    const QString ehlo = "EHLO monitor.test";
    const QStringList mail = {"MAIL FROM:<nyvora@x.test>", "RCPT TO:<a@x.test>", "RCPT TO:<b@x.test>", "DATA", "QUIT"};
    // The table column is a plain int, so the enum values are held as int here and cast back when
    // the settings are filled.
    const int required = TSmtpServerSettings::StartTlsRequired, offered = TSmtpServerSettings::StartTlsWhenOffered;
    // EHLO appears twice because what the server offered before STARTTLS no longer counts once TLS
    // is up; the client has to ask again before it can choose a login method. With both mechanisms
    // on offer it takes PLAIN.
    QTest::newRow("STARTTLS required, AUTH PLAIN")
        << "PLAIN,LOGIN" << required << "s3cret pass" << "ca" << ""
        << QStringList{ehlo, "STARTTLS", ehlo, "AUTH PLAIN nyvora ok"} + mail << "";
    QTest::newRow("STARTTLS when offered, AUTH LOGIN only, certificate checked by name")
        << "LOGIN" << offered << "s3cret pass" << "ca" << "mail.test"
        << QStringList{ehlo, "STARTTLS", ehlo, "AUTH LOGIN nyvora ok"} + mail << "";
    // After a refused login the client ends the session with QUIT and sends no MAIL FROM. The
    // alarm quotes the server's reply, code included.
    QTest::newRow("wrong password")
        << "PLAIN,LOGIN" << required << "wrong" << "ca" << ""
        << QStringList{ehlo, "STARTTLS", ehlo, "AUTH PLAIN nyvora refused", "QUIT"}
        << "SMTPClient: SMTP Server 127.0.0.1 refused the login of user nyvora (535 5.7.8 Authentication "
           "credentials invalid), mail not sent";
    QTest::newRow("wrong password, AUTH LOGIN")
        << "LOGIN" << required << "wrong" << "ca" << ""
        << QStringList{ehlo, "STARTTLS", ehlo, "AUTH LOGIN nyvora refused", "QUIT"}
        << "SMTPClient: SMTP Server 127.0.0.1 refused the login of user nyvora (535 5.7.8 Authentication "
           "credentials invalid), mail not sent";
    // The handshake fails, so the record ends at STARTTLS: there is neither a second EHLO nor a
    // QUIT, and no login was attempted.
    QTest::newRow("certificate of an unknown CA")
        << "PLAIN,LOGIN" << required << "s3cret pass" << "other" << "" << QStringList{ehlo, "STARTTLS"}
        << "SMTPClient: TLS with SMTP Server 127.0.0.1 failed: TLS handshake failed (unable to get local "
           "issuer certificate), mail not sent";
    QTest::newRow("certificate for another name")
        << "PLAIN,LOGIN" << required << "s3cret pass" << "ca" << "other.test" << QStringList{ehlo, "STARTTLS"}
        << "SMTPClient: TLS with SMTP Server 127.0.0.1 failed: TLS handshake failed (hostname mismatch), "
           "mail not sent";
    // A password never goes out unencrypted: without STARTTLS the client says nothing of it.
    QTest::newRow("login without STARTTLS")
        << "PLAIN,LOGIN" << int(TSmtpServerSettings::StartTlsOff) << "s3cret pass" << "ca" << ""
        << QStringList{ehlo, "QUIT"}
        << "SMTPClient: login to SMTP Server 127.0.0.1 only over TLS (STARTTLS), mail not sent";
}

void tst_SMTP_Client::SecureDialogue() {
    QFETCH(QString, mechanisms);
    QFETCH(int, startTls);
    QFETCH(QString, password);
    QFETCH(QString, ca);
    QFETCH(QString, tlsName);
    QFETCH(QStringList, commands);
    QFETCH(QString, alarm);
    // Static, so openssl runs once for the first row and the later rows share the files. The
    // temporary directory lasts until the process ends.
    static TCertificates certs;
    QVERIFY(certs.Ok);
    TestEnv env;
    MailSecrets::UseSecretService = false;
    // The password given to the peer is the same in each row. The rows with a wrong password
    // differ only in what is stored for the client.
    TPeer peer(QStringLiteral("secure"), {certs.Path("server.pem"), certs.Path("server.key"), QStringLiteral("nyvora"),
                                           QStringLiteral("s3cret pass"), mechanisms});
    QVERIFY(peer.Port > 0);
    TSmtpServerSettings settings;
    settings.Port = peer.Port;
    settings.StartTls = TSmtpServerSettings::TStartTls(startTls);
    settings.AuthUser = QStringLiteral("nyvora");
    settings.CaFile = certs.Path(ca == QLatin1String("ca") ? "ca.pem" : "other.pem");
    settings.TlsName = tlsName;
    TSmtpServerSettings::Put(QStringLiteral("127.0.0.1"), settings);
    QCOMPARE(TSmtpServerSettings::Get(QStringLiteral("127.0.0.1")), settings);
    bool stored = false;
    MailSecrets::StorePassword(QStringLiteral("127.0.0.1"), QStringLiteral("nyvora"), password, nullptr,
                               [&](bool ok, const QString&, const QString&) { stored = ok; });
    // The result arrives through the callback, but no events are processed in between, so this
    // also requires that the callback has run before StorePassword returns.
    QVERIFY(stored);

    SendAndRelease(NonAsciiMail(), 1); // the server's own port wins over the default
    const TRecord r = peer.Record();
    QCOMPARE(r.Commands, commands);
    if (alarm.isEmpty()) {
        QCOMPARE(env.AlarmLines(), QStringList());
        QCOMPARE(r.Data.size(), 1);
        const QJsonObject m = ReadBack(r.Data.first());
        QCOMPARE(Strings(m["defects"]), QStringList());
        QCOMPARE(m["subject"].toString(), NonAsciiMail().Subject);
        QCOMPARE(Strings(m["to"]), (QStringList{"a@x.test", "b@x.test"}));
        QVERIFY(m["message_id"].toString().endsWith(QLatin1String("@monitor.test>")));
        QCOMPARE(m["body"].toString().replace("\r\n", "\n"), NonAsciiMail().Contents.join('\n') + "\n\n");
    } else {
        QCOMPARE(r.Data, QStringList());
        QCOMPARE(env.AlarmLines().size(), 1);
        QVERIFY2(env.AlarmLines().first().endsWith(alarm), qPrintable(env.AlarmLines().first()));
    }
    // The password shows nowhere: not in a panel, not in the settings file.
    for (const QString& line : env.AlarmLines() + env.BugLines()) QVERIFY(!line.contains(password));
    QFile settingsFile(TRegis::SettingsFile);
    QVERIFY(settingsFile.open(QIODevice::ReadOnly));
    QVERIFY(!settingsFile.readAll().contains(password.toUtf8()));
    QCOMPARE(env.BugLines(), QStringList());
    MailSecrets::UseSecretService = true;
}

void tst_SMTP_Client::OldServer_data() {
    QTest::addColumn<int>("startTls");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QString>("alarm");
    // The plain server answers EHLO with 502; the client falls back to HELO.
    QTest::newRow("STARTTLS when offered: the mail goes unencrypted")
        << int(TSmtpServerSettings::StartTlsWhenOffered)
        << QStringList{"EHLO monitor.test\r\n", "HELO monitor.test\r\n", "MAIL FROM:<nyvora@x.test>\r\n",
                       "RCPT TO:<a@x.test>\r\n", "DATA\r\n"}
        << "";
    QTest::newRow("STARTTLS required: no mail")
        << int(TSmtpServerSettings::StartTlsRequired)
        << QStringList{"EHLO monitor.test\r\n", "HELO monitor.test\r\n", "QUIT\r\n"}
        << "SMTPClient: SMTP Server 127.0.0.1 offers no STARTTLS, mail not sent";
}

void tst_SMTP_Client::OldServer() {
    QFETCH(int, startTls);
    QFETCH(QStringList, commands);
    QFETCH(QString, alarm);
    TestEnv env;
    TPeer peer(QStringLiteral("noehlo"));
    QVERIFY(peer.Port > 0);
    TSmtpServerSettings settings;
    settings.StartTls = TSmtpServerSettings::TStartTls(startTls);
    TSmtpServerSettings::Put(QStringLiteral("127.0.0.1"), settings);
    TSmtpMail mail = BaseMail();
    mail.ToAddresses = {QStringLiteral("a@x.test")};
    SendAndRelease(mail, peer.Port);
    const QStringList lines = peer.Record().Commands;
    // Only the beginning is compared, because in the delivered case the message lines follow, and
    // they include a date and an id that change.
    QCOMPARE(lines.mid(0, commands.size()), commands);
    if (alarm.isEmpty()) {
        QCOMPARE(lines.last(), QStringLiteral("QUIT\r\n"));
        QCOMPARE(lines.filter(QStringLiteral("SUBJECT:")).size(), 1);
        QCOMPARE(env.AlarmLines(), QStringList());
    } else {
        // With STARTTLS required the record must hold these three lines and nothing more, so the
        // dialogue ends at QUIT without MAIL FROM.
        QCOMPARE(lines.size(), commands.size());
        QCOMPARE(env.AlarmLines().size(), 1);
        QVERIFY2(env.AlarmLines().first().endsWith(alarm), qPrintable(env.AlarmLines().first()));
    }
    QCOMPARE(env.BugLines(), QStringList());
}

void tst_SMTP_Client::NoPassword_data() {
    QTest::addColumn<QString>("fileText"); // of the owner-only passwords file; null: no file
    QTest::addColumn<bool>("othersRead");
    QTest::addColumn<QString>("alarm");
    const QString none = "SMTPClient: no password for user nyvora of SMTP Server 127.0.0.1, mail not sent";
    QTest::newRow("no passwords file") << QString() << false << none;
    // Each line of the file holds server, user and password. The first line has the right server
    // with the wrong user, the second the right user with the wrong server, so a match on one
    // field alone must not be enough.
    QTest::newRow("another user's and another server's") << "127.0.0.1 other pw\n127.0.0.2 nyvora pw\n" << false << none;
    QTest::newRow("a file others may read")
        << "127.0.0.1 nyvora pw\n" << true
        << "may be read by others, it is not used), mail not sent";
}

void tst_SMTP_Client::NoPassword() {
    QFETCH(QString, fileText);
    QFETCH(bool, othersRead);
    QFETCH(QString, alarm);
    TestEnv env;
    MailSecrets::UseSecretService = false;
    // This peer sends a greeting and records raw lines, so an empty record means that the client
    // sent nothing at all, and not that the peer failed to take note of it.
    TPeer peer(QStringLiteral("split"));
    QVERIFY(peer.Port > 0);
    TSmtpServerSettings settings;
    settings.StartTls = TSmtpServerSettings::StartTlsRequired;
    settings.AuthUser = QStringLiteral("nyvora");
    TSmtpServerSettings::Put(QStringLiteral("127.0.0.1"), settings);
    // A null text means that no file is created, which is a different case from an empty file.
    if (!fileText.isNull()) {
        QFile f(MailSecrets::OwnerFileName());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(fileText.toUtf8());
        f.close();
        // The permissions are set explicitly because those of a newly created file depend on the
        // umask of whoever runs the tests.
        QVERIFY(f.setPermissions(othersRead ? QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther
                                            : QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    }
    SendAndRelease(BaseMail(), peer.Port);
    MailSecrets::UseSecretService = true;
    QCOMPARE(env.AlarmLines().size(), 1);
    QVERIFY2(env.AlarmLines().first().endsWith(alarm), qPrintable(env.AlarmLines().first()));
    QCOMPARE(peer.Record().Commands, QStringList()); // not even a connection's greeting answered
    QCOMPARE(env.BugLines(), QStringList());
}

QTEST_MAIN(tst_SMTP_Client)
#include "tst_SMTP_Client.moc"
