// The SNMP manager against a real agent: net-snmp's snmpd, started here on 127.0.0.1 and a
// port of its own with a community of its own; snmpget gives a second opinion on its answers.
#include "gui/common/U_WidgetProc.h"
#include "core/U_Alarms.h"
#include "core/U_GenProc.h"
#include "core/U_Guard.h"
#include "model/ModelTestEnv.h"
#include "model/U_Connection.h"
#include "model/U_Node.h"
#include "model/U_NodeInt.h"
#include "gui/tools/U_FormSnmpMan.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>
#include <memory>

namespace {

QByteArray Hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text));
}

// An empty box gives an empty list and not a list with one empty line.
QStringList Lines(const QPlainTextEdit* memo) {
    const QString text = memo->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// The Alarms panel's lines without their date-time prefix.
QStringList AlarmTexts(const TestEnv& env) {
    QStringList out;
    // Cuts at the first colon followed by a space, so a later one inside the text, as in "value:
    // 2", is kept.
    for (const QString& l : env.AlarmLines())
        out << l.mid(l.indexOf(QStringLiteral(": ")) + 2);
    return out;
}

QString Program(const QString& name) {
    // Searches PATH first and then the sbin folders, which an ordinary user's PATH often leaves
    // out. The result is empty when the program is found in neither.
    QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    return path;
}

// The socket closes on return, which leaves the port free for snmpd to bind, or closed for the
// test that wants no answer.
quint16 FreeUdpPort() {
    QUdpSocket s;
    s.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0);
    return s.localPort();
}

// The lengths of these two texts enter the byte counts expected below: the community has 9
// characters and the description 17. Changing either one changes those numbers.
const QByteArray Community = "nyv-agent";
const QString Descr = QStringLiteral("Nyvora test agent");

// snmpd in the foreground with a configuration, state folder and home of its own.
class TAgent {
public:
    // Returns true once the agent runs and has logged its version line. On failure it returns
    // false with the reason in why; the comma expressions set the reason and yield false in one
    // statement.
    bool Start(QString& why) {
        const QString snmpd = Program(QStringLiteral("snmpd"));
        if (snmpd.isEmpty()) return why = QStringLiteral("snmpd not found (package snmpd)"), false;
        Port = FreeUdpPort();
        QFile conf(Dir.filePath(QStringLiteral("snmpd.conf")));
        if (!conf.open(QIODevice::WriteOnly)) return why = QStringLiteral("cannot write snmpd.conf"), false;
        conf.write("agentaddress udp:127.0.0.1:" + QByteArray::number(Port) + "\nrocommunity " + Community +
                   " 127.0.0.1\nsysDescr " + Descr.toUtf8() + "\n");
        // Closing writes the buffered text to disk before snmpd reads the file.
        conf.close();
        Process.setProcessEnvironment(Environment());
        // With both channels merged the version line is found whichever of them snmpd writes it
        // to.
        Process.setProcessChannelMode(QProcess::MergedChannels);
        // With -f the agent stays in the foreground, so Process is the agent itself and can be
        // stopped. -C together with -c makes it read this configuration and not the system's.
        Process.start(snmpd, {"-f", "-Lo", "-C", "-c", conf.fileName(), "-p", Dir.filePath("snmpd.pid")});
        if (!Process.waitForStarted(10000)) return why = QStringLiteral("snmpd did not start"), false;
        QByteArray out;
        const bool ready = QTest::qWaitFor(
            [&] {
                // Collected over all rounds, because the version line may arrive in pieces.
                out += Process.readAll();
                // An agent that exits early ends the wait at once instead of using up the 20
                // seconds.
                return out.contains("NET-SNMP version") || Process.state() == QProcess::NotRunning;
            },
            20000);
        // Checks the state again, since the agent may have logged its version and then stopped,
        // for instance because it could not bind the port.
        if (!ready || Process.state() != QProcess::Running)
            return why = QStringLiteral("snmpd is not ready: ") + QString::fromLocal8Bit(out.right(500)),
                   false;
        return true;
    }
    // Asks the agent to stop and kills it only if it is still there after ten seconds. Waiting
    // here means it is gone before Dir removes the folder it works in.
    ~TAgent() {
        if (Process.state() == QProcess::NotRunning) return;
        Process.terminate();
        if (!Process.waitForFinished(10000)) {
            Process.kill();
            Process.waitForFinished(10000);
        }
    }
    // Used for the agent and for snmpget alike, so that both look for their files in the test's
    // own folder and not in the user's home.
    QProcessEnvironment Environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), Dir.path());
        env.insert(QStringLiteral("SNMP_PERSISTENT_DIR"), Dir.filePath(QStringLiteral("state")));
        env.insert(QStringLiteral("SNMPCONFPATH"), Dir.path());
        env.insert(QStringLiteral("MIBS"), QString());
        return env;
    }
    // snmpget's answer for one object, numeric and value only.
    QString Get(const QString& object, const QByteArray& community) const {
        QProcess p;
        p.setProcessEnvironment(Environment());
        // One try (-r0) of at most five seconds (-t5), well inside the 20 seconds waited below.
        p.start(Program(QStringLiteral("snmpget")),
                {"-v1", "-c", QString::fromUtf8(community), "-On", "-Oqv", "-r0", "-t5",
                 "127.0.0.1:" + QString::number(Port), object});
        if (!p.waitForFinished(20000)) return QStringLiteral("snmpget hangs");
        // Only standard output is returned, so a request that fails with a message on the error
        // channel gives an empty text.
        return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    }
    // Declared before Process and so destroyed after it.
    QTemporaryDir Dir;
    QProcess Process;
    quint16 Port = 0;
};

// A UDP port on loopback that reads every datagram and never answers.
class TSilentPeer {
public:
    TSilentPeer() { Socket.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0); }
    // Takes whatever is waiting and returns at once. Datagrams handed out are gone from the
    // socket, so callers that need several add up the results of repeated calls.
    QList<QByteArray> Read() {
        QList<QByteArray> out;
        while (Socket.hasPendingDatagrams()) {
            QByteArray d(int(Socket.pendingDatagramSize()), '\0');
            Socket.readDatagram(d.data(), d.size());
            out << d;
        }
        return out;
    }
    QUdpSocket Socket;
};

// The 39 bytes of a GetNextRequest for sysUpTime with the community "public".
const char* const PublicRequest = "3025020100040670"
                                  "75626c6963a118020101020100020100300d300b06072b060102010103"
                                  "0500";

// The window is large enough for its fields; with NYVORA_GRAB_DIR set its picture is saved there.
void Grab(QWidget* w, const char* name) {
    // A window smaller than its layout's minimum would cut off fields.
    const QSize needed = w->minimumSizeHint();
    QVERIFY2(w->width() >= needed.width() && w->height() >= needed.height(), name);
    const QString dir = qEnvironmentVariable("NYVORA_GRAB_DIR");
    if (!dir.isEmpty())
        QVERIFY(w->grab().save(dir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png")));
}

} // namespace

// Each test gets a fresh environment from init() and aims its window at a port of its own choice:
// a silent peer, a real agent or a closed port.
class TestFormSnmpMan : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void windowAndPresets();
    void requestOnTheWire_data();
    void requestOnTheWire();
    void badObjectGoesOutEmpty();
    void versionNotANumber();
    void agentListsSysDescr();
    void agentListsSysUpTime();
    void wrongCommunity();
    void closedPort();

private:
    TFormSnmpMan* Open(quint16 port);
    std::unique_ptr<ModelTestEnv> Env;
};

void TestFormSnmpMan::init() {
    Env = std::make_unique<ModelTestEnv>();
    TFormView* v = ModelTestEnv::NewView();
    auto* node = new TNode(ModelTestEnv::Picture(), QStringLiteral("Computer.bmp"), 100, 100, 32, 32,
                           QStringLiteral("agent"), v, true);
    auto* first = new TNodeInt(node, new TConnection(v), 0, 0, v, true, false);
    // The window takes this address from the selected node; the agent and the silent peer listen
    // on the same one.
    first->SetIpAddress(QStringLiteral("127.0.0.1"));
    TNode::SetSelected(node);
}

void TestFormSnmpMan::cleanup() {
    Env.reset();
}

// The address comes from the selected node and the port from the caller, so no test has to use the
// standard SNMP port.
TFormSnmpMan* TestFormSnmpMan::Open(quint16 port) {
    auto* f = new TFormSnmpMan(Env->Owner);
    f->TargetPort = port;
    f->show();
    return f;
}

void TestFormSnmpMan::windowAndPresets() {
    TFormSnmpMan* f = Open(FreeUdpPort());
    QCOMPARE(f->windowTitle(), QStringLiteral("Nyvora | Snmp Manager"));
    QCOMPARE(f->GB_ConnectTo->title(), QStringLiteral("Connect To :"));
    QCOMPARE(f->GB_Results->title(), QStringLiteral("Results :"));
    QCOMPARE(f->L_IpAddress->text(), QStringLiteral("Ip Address : "));
    QCOMPARE(f->Label1->text(), QStringLiteral("Snmp version :"));
    QCOMPARE(f->Label2->text(), QStringLiteral("Community string :"));
    QCOMPARE(f->Label3->text(), QStringLiteral("Object Identifier"));
    QCOMPARE(f->Label4->text(), QStringLiteral("612113"));
    QCOMPARE(f->B_Send->text(), QStringLiteral("&Send"));
    QCOMPARE(f->E_SnmpVersion->text(), QStringLiteral("1"));
    QCOMPARE(f->E_CommunityString->text(), QStringLiteral("public"));
    // The identifier is written one digit per number and without its leading 1.3: 612113 goes out
    // as the byte 2b, which stands for 1.3, followed by 06 01 02 01 01 03.
    QCOMPARE(f->E_ObjectIdentifier->text(), QStringLiteral("612113"));
    QCOMPARE(f->E_IpAddress->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(f->TargetAddressText, QStringLiteral("127.0.0.1"));
    QCOMPARE(f->E_IpAddress->toolTip(), QStringLiteral("Ip Address of the node to be tested."));
    QCOMPARE(
        f->toolTip(),
        QStringLiteral(
            "The purpose of this window is to test the response\nof a node at a specified service and to "
            "watch the respons."));
    // Editing the address only colours it; the socket stays aimed where it was.
    QTest::keyClicks(f->E_IpAddress, QStringLiteral("x"));
    QCOMPARE(FieldColor(f->E_IpAddress), clYellow);
    // The target text is kept apart from the edit field, which now holds an invalid address.
    QCOMPARE(f->TargetAddressText, QStringLiteral("127.0.0.1"));
    f->close();
}

void TestFormSnmpMan::requestOnTheWire_data() {
    QTest::addColumn<QString>("version");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("version 1") << "1" << Hex(PublicRequest);
    // Differs from the first row in one byte: the version goes out as the typed number minus one,
    // so 2 becomes 01.
    QTest::newRow("version 2")
        << "2"
        << Hex("302502010104067075626c6963a118020101020100020100300d300b06072b060102010103"
               "0500");
}

void TestFormSnmpMan::requestOnTheWire() {
    QFETCH(QString, version);
    QFETCH(QByteArray, bytes);
    TSilentPeer peer;
    TFormSnmpMan* f = Open(peer.Socket.localPort());
    f->E_SnmpVersion->setText(version);
    QTest::mouseClick(f->B_Send, Qt::LeftButton);
    QTest::mouseClick(f->B_Send, Qt::LeftButton);
    QList<QByteArray> got;
    // Read() returns only what is new, so the datagrams are added up until both presses have
    // arrived.
    QVERIFY(QTest::qWaitFor([&] { return (got += peer.Read()).size() >= 2; }, 10000));
    // Two presses, two identical datagrams.
    QCOMPARE(got, (QList<QByteArray>{bytes, bytes}));
    QVERIFY(QTest::qWaitFor([&] { return Lines(f->M_Results).contains("Ready to send data"); }, 10000));
    QCoreApplication::processEvents();
    // Both sends are reported before the ready line, which comes only when the event loop runs
    // again.
    QCOMPARE(Lines(f->M_Results), (QStringList{"39 bytes sent", "39 bytes sent", "Ready to send data"}));
    // Each request is listed too: the dump and its eleven elements, twice.
    const QStringList alarms = AlarmTexts(*Env);
    // A request of 39 bytes lists 39 dump lines and then 11 elements, which makes 100 lines for
    // two requests.
    QCOMPARE(alarms.size(), 2 * (39 + 11));
    // The first request's elements start at index 39: sequence, version, community and then the
    // request at offset 3. Its 24 bytes are the 18 hex in the datagram.
    QCOMPARE(alarms.at(39 + 3), QStringLiteral("GetNextRequest, number of bytes: 24, value: 2"));
    QCOMPARE(alarms.at(39 + 1),
             QStringLiteral("Integer, number of bytes: 1, value: ") + QString::number(version.toInt() - 1));
    QVERIFY(Env->BugLines().isEmpty());
    f->close();
}

void TestFormSnmpMan::badObjectGoesOutEmpty() {
    TSilentPeer peer;
    TFormSnmpMan* f = Open(peer.Socket.localPort());
    f->E_ObjectIdentifier->setText(QStringLiteral("61x"));
    QTest::mouseClick(f->B_Send, Qt::LeftButton);
    QList<QByteArray> got;
    QVERIFY(QTest::qWaitFor([&] { return !(got += peer.Read()).isEmpty(); }, 10000));
    // The object identifier is missing altogether, with its type and length bytes. That is 9 bytes
    // less than the usual 39, and each enclosing length shrinks by 9 as well: 25 hex becomes 1c,
    // 18 becomes 0f, 0d becomes 04 and 0b becomes 02.
    QCOMPARE(got.first().toHex(), QByteArray("301c02010004067075626c6963a10f020101020100020100300430020500"));
    // Only the offending character is reported, not the whole text, as the identifier is converted
    // digit by digit. The request is still sent.
    QCOMPARE(Env->BugLines(), QStringList{TBugs::BugLine("TAsnBerCode", "AsnObjectIdentifier",
                                                         "'x' is not a valid integer value")});
    f->close();
}

void TestFormSnmpMan::versionNotANumber() {
    TSilentPeer peer;
    TFormSnmpMan* f = Open(peer.Socket.localPort());
    f->E_SnmpVersion->setText(QStringLiteral("one"));
    QTest::mouseClick(f->B_Send, Qt::LeftButton);
    // Unlike a bad object identifier, a bad version stops the request: no send is reported and no
    // listing is made.
    QCOMPARE(Env->BugLines(), QStringList{TBugs::BugLine("TFormSnmpMan", "B_SendClick",
                                                         "'one' is not a valid integer value")});
    QVERIFY(!Lines(f->M_Results).contains(QStringLiteral("39 bytes sent")));
    QVERIFY(AlarmTexts(*Env).isEmpty());
    f->close();
}

void TestFormSnmpMan::agentListsSysDescr() {
    TAgent agent;
    QString why;
    QVERIFY2(agent.Start(why), qPrintable(why));
    // Asks the agent with snmpget first, so that a wrongly configured agent fails here and is not
    // mistaken for a fault of the window.
    QCOMPARE(agent.Get(QStringLiteral("1.3.6.1.2.1.1.1.0"), Community),
             QStringLiteral("\"") + Descr + QLatin1Char('"'));
    TFormSnmpMan* f = Open(agent.Port);
    f->E_CommunityString->setText(QString::fromUtf8(Community));
    // This names sysDescr without its final .0. The request asks for the next object, so the agent
    // answers with 1.3.6.1.2.1.1.1.0 and its value.
    f->E_ObjectIdentifier->setText(QStringLiteral("612111"));
    QTest::mouseClick(f->B_Send, Qt::LeftButton);
    const QString descrLine = QStringLiteral("String, number of bytes: 17, value: ") + Descr;
    QVERIFY(QTest::qWaitFor([&] { return AlarmTexts(*Env).contains(descrLine); }, 15000));
    const QByteArray& m = f->ReceivedMessage;
    // The request has 42 bytes, 3 more than with the shorter community public. The answer adds one
    // byte for the final 0 of the identifier and 17 for the description, which makes 60.
    QCOMPARE(m.size(), 60);
    QCOMPARE(f->ReceivedCount, 60);
    // After the request's listing (42 bytes, 11 elements), the answer's: its dump, then its elements.
    const QStringList alarms = AlarmTexts(*Env);
    QCOMPARE(alarms.size(), 42 + 11 + 60 + 11);
    // The first dump line of the answer: byte number 1 has the value 48, which is 30 hex, the type
    // byte of a sequence.
    QCOMPARE(alarms.at(42 + 11), QStringLiteral("1 48"));
    // The lengths nest: a value of 17 bytes and an identifier of 8, each with two bytes of type
    // and length, give the inner sequence its 29, and two more give the outer one its 31.
    QCOMPARE(alarms.mid(42 + 11 + 60), (QStringList{
                                           "Sequence, number of bytes: 1, value: 58",
                                           "Integer, number of bytes: 1, value: 0",
                                           "String, number of bytes: 9, value: nyv-agent",
                                           "GetResponse, number of bytes: 42, value: 2",
                                           "Integer, number of bytes: 1, value: 1",
                                           "Integer, number of bytes: 1, value: 0",
                                           "Integer, number of bytes: 1, value: 0",
                                           "Sequence, number of bytes: 1, value: 31",
                                           "Sequence, number of bytes: 1, value: 29",
                                           "ObjectIdentifier, number of bytes: 8, value: 43 6.1.2.1.1.1.0.",
                                           "String, number of bytes: 17, value: Nyvora test agent",
                                       }));
    QVERIFY(Env->BugLines().isEmpty());
    QCOMPARE(Lines(f->M_Results).first(), QStringLiteral("42 bytes sent"));
    Grab(f, "SnmpManager");
    f->close();
}

void TestFormSnmpMan::agentListsSysUpTime() {
    TAgent agent;
    QString why;
    QVERIFY2(agent.Start(why), qPrintable(why));
    // snmpget prints a running time with colons between its parts, and the value changes all the
    // time, so only the form is checked.
    QVERIFY(agent.Get(QStringLiteral("1.3.6.1.2.1.1.3.0"), Community).contains(QStringLiteral(":")));
    TFormSnmpMan* f = Open(agent.Port);
    f->E_CommunityString->setText(QString::fromUtf8(Community));
    // The preset identifier already asks for sysUpTime, so only the community had to be changed.
    QTest::mouseClick(f->B_Send, Qt::LeftButton);
    const QString objectLine =
        QStringLiteral("ObjectIdentifier, number of bytes: 8, value: 43 6.1.2.1.1.3.0.");
    QVERIFY(QTest::qWaitFor([&] { return AlarmTexts(*Env).contains(objectLine); }, 15000));
    // The value is TimeTicks: reported as a type the decoder does not list, and stepped over.
    QVERIFY(f->ReceivedMessage.contains(Hex("06082b0601020101030043")));
    // The identifier stays the last line, because the value behind it is not listed.
    QCOMPARE(AlarmTexts(*Env).last(), objectLine);
    // One value leads to two entries, first from reading the message and then from stepping over
    // the value. 67 is 43 hex, the type byte of TimeTicks.
    QCOMPARE(Env->BugLines(), (QStringList{TBugs::BugLine("TAsnBerDecode", "AsnMessage", "Invalid type"),
                                           TBugs::BugLine("TAsnBerDecode", "Skip", "Invalid Type 67")}));
    f->close();
}

// An agent does not reply to an unknown community, and silence cannot be waited for. A second,
// valid request therefore marks the point by which the first would have been answered, and the
// agent's own counter confirms that the first one did arrive.
void TestFormSnmpMan::wrongCommunity() {
    TAgent agent;
    QString why;
    QVERIFY2(agent.Start(why), qPrintable(why));
    TFormSnmpMan* f = Open(agent.Port);
    f->E_CommunityString->setText(QStringLiteral("not-") + QString::fromUtf8(Community));
    QTest::mouseClick(f->B_Send, Qt::LeftButton);
    // The agent takes requests in order: once the second one is answered, the first was not.
    f->E_CommunityString->setText(QString::fromUtf8(Community));
    QTest::mouseClick(f->B_Send, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return !f->ReceivedMessage.isEmpty(); }, 15000));
    // Lets an answer that is already queued be listed before the answers are counted.
    QCoreApplication::processEvents();
    QStringList responses;
    for (const QString& l : AlarmTexts(*Env))
        if (l.startsWith(QStringLiteral("GetResponse"))) responses << l;
    QCOMPARE(responses.size(), 1);
    // 04 is the type byte of a string and 09 its length. A hex escape in C++ runs on over all hex
    // digits that follow; here the n ends it, while a community starting with a letter from a to f
    // would be swallowed.
    QVERIFY(f->ReceivedMessage.contains(QByteArray("\x04\x09nyv-agent")));
    QVERIFY(!f->ReceivedMessage.contains("not-"));
    // The agent's own count of requests with an unknown community.
    QCOMPARE(agent.Get(QStringLiteral("1.3.6.1.2.1.11.4.0"), Community), QStringLiteral("1"));
    f->close();
}

// No agent is started, so the send succeeds and the refusal shows up at the read that follows.
void TestFormSnmpMan::closedPort() {
    TFormSnmpMan* f = Open(FreeUdpPort());
    QTest::mouseClick(f->B_Send, Qt::LeftButton);
    QVERIFY(
        QTest::qWaitFor([&] { return Lines(f->M_Results).contains("TFormSnmpManError in Read "); }, 10000));
    QVERIFY(Lines(f->M_Results).contains(QStringLiteral("39 bytes sent")));
    f->close();
}

QTEST_MAIN(TestFormSnmpMan)
#include "tst_FormSnmpMan.moc"
