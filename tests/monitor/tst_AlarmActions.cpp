// The alarm actions of a status change: the numbered Alarms line, trimming the panel, the
// switches taken from the settings source, and the alarm mail through a real aiosmtpd server;
// a failed router in a network of namespaces, with and without the alarms behind it held back.
#include "monitor/U_AlarmActions.h"
#include "MonitorFixture.h"
#include "NetNs.h"
#include "RoutedNet.h"
#include "SmtpPeer.h"
#include "core/U_Alarms.h"
#include "core/U_GenProc.h"
#include "monitor/U_SMTP_Client.h"
#include "model/U_ModelEvents.h"
#include "model/U_Reachability.h"
#include "model/U_Services.h"
#include "monitor/U_Icmp.h"

#include <QFile>
#include <QTimer>
#include <QWidget>

#include <QTest>

// Drives AlarmStatusChanged and checks what it leaves behind: lines in the Alarms panel, mails
// recorded by a TPeer child process, and records in the log file. The simpler tests set a
// service's Status (old state) and LastResult (new state) by hand and call the function directly;
// BehindFailedNode lets a real Sequence probe a routed network and raise the alarms itself.
// Settings, the release list, the SMTP port and the reachability switch are shared globals, so
// each test sets the ones it depends on before raising an alarm. Mail leaves asynchronously, so
// its results are waited for with the event loop running.
class tst_AlarmActions : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs a slot ending in _data with the slot of the same name and runs the latter once
    // for each row added.
    void Switches_data();
    void Switches();
    void Mail();
    void MailNotAscii();
    void BehindFailedNode_data();
    void BehindFailedNode();
    void HeldWhileUndecided_data();
    void HeldWhileUndecided();
};

// Where the two switches differ, the one that is not in use holds the opposite of the expected
// result. In "default off" the interface's own switch is on, yet no line may appear because
// useDefault is true; reading the wrong source fails the row.
void tst_AlarmActions::Switches_data() {
    QTest::addColumn<bool>("useDefault");
    QTest::addColumn<bool>("defaultLine");
    QTest::addColumn<bool>("ownLine");
    QTest::addColumn<bool>("expectLine");
    QTest::newRow("default on") << true << true << false << true;
    QTest::newRow("default off") << true << false << true << false;
    QTest::newRow("own on") << false << false << true << true;
    QTest::newRow("own off") << false << true << false << false;
}

// Raises one alarm on a panel holding more than 200 lines and tells from the line counts both that
// the panel was trimmed and whether a line was added.
void tst_AlarmActions::Switches() {
    QFETCH(bool, useDefault);
    QFETCH(bool, defaultLine);
    QFETCH(bool, ownLine);
    QFETCH(bool, expectLine);
    TMonitorFixture f;
    // With useDefault set, the interface's alarm settings come from DefaultInterface; otherwise
    // from its own Settings, which are filled in below.
    f.Int->SetUseDefault(useDefault);
    App->DefaultInterface->Settings.Edit()->Alarm = TAlarmSettings{};
    App->DefaultInterface->Settings.Edit()->Alarm.AddToWindow = defaultLine;
    if (!useDefault) {
        f.Int->Settings.Edit()->Alarm = TAlarmSettings{};
        f.Int->Settings.Edit()->Alarm.AddToWindow = ownLine;
        f.Int->Settings.Edit()->SelectedServices.Add(ServicesList->Icmp());
        f.Int->UpDateServicesICMP();
        // The service is fetched again after UpDateServicesICMP, so that the alarm is raised for
        // the one now in the interface's list.
        f.Ping = f.Int->ServicesToMonitor.at(0);
    }
    // A full panel is trimmed by every alarm, whatever the switches say.
    for (int i = 0; i < 201; ++i)
        Alarms->Info(QStringLiteral("filler"));
    QVERIFY(Alarms->LineCount() > 200);
    // LineCounter is the running number of the lines, not the number on show: trimming takes
    // LineCount down to 101 but leaves LineCounter as it was.
    const int before = Alarms->LineCounter;
    // Status still holds the old state and LastResult the new one when the alarm is raised; the
    // text "from UP to DOWN" is built from this pair.
    f.Ping->Status = UP;
    f.Ping->LastResult = DOWN;
    AlarmStatusChanged(f.Ping);
    // Trimming leaves 101 lines, and the alarm's own line comes on top: 102 when the switch is on,
    // 101 when it is off.
    QCOMPARE(Alarms->LineCount(), 101 + (expectLine ? 1 : 0));
    QCOMPARE(Alarms->LineCounter, before + (expectLine ? 1 : 0));
    // With the switch off, the last line is still a filler, so endsWith gives false and equals
    // expectLine.
    const QString last = f.AlarmLines().last();
    QCOMPARE(
        last.endsWith(QLatin1String("node1 (127.0.0.1 Ping) on network Net\tStatus changed from UP to DOWN")),
        expectLine);
    QCOMPARE(f.BugLines(), QStringList());
}

// Sends one alarm mail through the real server and compares the whole message, after
// WithoutAddedHeaders has checked and removed the five generated headers. If those are wrong it
// returns a null text and the comparison fails.
void tst_AlarmActions::Mail() {
    TMonitorFixture f;
    TPeer peer(QStringLiteral("aiosmtpd"));
    QVERIFY2(peer.Port > 0, "the aiosmtpd peer did not start");
    // The port is a static of the client class and the peer listens on a free port, so it has to
    // be set before the alarm creates its client.
    TSmtpClient::ServerPort = peer.Port;
    TSettings& d = *App->DefaultInterface->Settings.Edit();
    d.Alarm = TAlarmSettings{};
    d.Alarm.SendMail = true;
    d.Mail.ToAddresses = {QStringLiteral("ops@x.test")};
    d.Mail.FromAddress = QStringLiteral("nyvora@x.test");
    // This subject must not reach the mail: the expected message carries one built from the node,
    // the network and the new status.
    d.Mail.Subject = QStringLiteral("replaced");
    d.Mail.Contents = {QStringLiteral("configured line")};
    d.Mail.SmtpClientAddress = QStringLiteral("monitor.test");
    d.Mail.SmtpServerAddress = QStringLiteral("127.0.0.1");
    f.Ping->Status = DOWN;
    f.Ping->LastResult = UP;
    AlarmStatusChanged(f.Ping);
    // qWaitFor keeps the event loop turning, which the client needs to talk to the server; the
    // peer's log is read again on every poll.
    QVERIFY(QTest::qWaitFor([&] { return !peer.Record().Data.isEmpty(); }, 10000));
    QCOMPARE(peer.Record().Data.size(), 1);
    QCOMPARE(
        QStringList{WithoutAddedHeaders(peer.Record().Data.first())},
        QStringList{"SUBJECT:Nyvora 1.5 : node1 Net UP\r\nTo: <ops@x.test>\r\nFROM: <nyvora@x.test>\r\n\r\n"
                    "configured line\r\nTime: 22 Dec 2026 10:00:00"
                    "\r\nService: Ping\r\nInterface: 127.0.0.1\r\n"
                    "Node: node1\r\nNetwork: Net\r\nStatus changed from DOWN to UP\r\n\r\n"});
    QCOMPARE(d.Mail.Contents, QStringList{"configured line"}); // the settings keep their own lines
    QCOMPARE(f.AlarmLines(), QStringList());                   // no Alarms line when that switch is off
    // The client hands itself to the release list once the server has closed.
    QVERIFY(QTest::qWaitFor([] { return GarbageList->Count() == 1; }, 10000));
    // The finished client stays in the list until Release, which must leave it empty.
    GarbageList->Release();
    QCOMPARE(GarbageList->Count(), 0);
    QCOMPARE(f.BugLines(), QStringList());
}

void tst_AlarmActions::MailNotAscii() {
    // The node's own name, whatever its letters, reads back in the subject and the text.
    TMonitorFixture f;
    TPeer peer(QStringLiteral("aiosmtpd"));
    QVERIFY(peer.Port > 0);
    TSmtpClient::ServerPort = peer.Port;
    // The u with diaeresis lies outside ASCII, so both the subject and the body need an encoding
    // that the plain mail test does not.
    f.Node->SetName(QStringLiteral("loopback zwei \u00fc"));
    TSettings& d = *App->DefaultInterface->Settings.Edit();
    d.Alarm = TAlarmSettings{};
    d.Alarm.SendMail = true;
    d.Mail.ToAddresses = {QStringLiteral("ops@x.test")};
    d.Mail.FromAddress = QStringLiteral("nyvora@x.test");
    d.Mail.SmtpClientAddress = QStringLiteral("monitor.test");
    d.Mail.SmtpServerAddress = QStringLiteral("127.0.0.1");
    f.Ping->Status = UP;
    f.Ping->LastResult = DOWN;
    AlarmStatusChanged(f.Ping);
    QVERIFY(QTest::qWaitFor([&] { return !peer.Record().Data.isEmpty(); }, 10000));
    // ReadBack yields an empty object when the script fails. The defects check would then pass on
    // an empty list, but the subject check below would not.
    const QJsonObject m = ReadBack(peer.Record().Data.first());
    QCOMPARE(Strings(m["defects"]), QStringList());
    QCOMPARE(m["subject"].toString(), QStringLiteral("Nyvora 1.5 : loopback zwei \u00fc Net DOWN"));
    QCOMPARE(Strings(m["to"]), QStringList{"ops@x.test"});
    QCOMPARE(Strings(m["from"]), QStringList{"nyvora@x.test"});
    // The mail's date is the alarm's moment, the one its "Time:" line gives.
    QCOMPARE(QDateTime::fromString(m["date"].toString(), Qt::ISODate), f.Now);
    QVERIFY(m["message_id"].toString().endsWith(QLatin1String("@monitor.test>")));
    // In contrast, the pure ASCII mail in Mail() is declared as 7bit.
    QCOMPARE(m["cte"].toString(), QStringLiteral("quoted-printable"));
    QCOMPARE(m["body"].toString().replace("\r\n", "\n"),
             QStringLiteral("Time: 22 Dec 2026 10:00:00\nService: Ping\nInterface: 127.0.0.1\nNode: loopback zwei \u00fc\n"
                            "Network: Net\nStatus changed from UP to DOWN\n\n"));
    QVERIFY(QTest::qWaitFor([] { return GarbageList->Count() == 1; }, 10000));
    GarbageList->Release();
    QCOMPARE(f.BugLines(), QStringList());
}

// The second column is the number of "Status changed" lines the host has once the router is
// decided: one if the router answers, because the host itself is then at fault, none if the router
// is DOWN too.
void tst_AlarmActions::HeldWhileUndecided_data() {
    QTest::addColumn<int>("routerOutcome");
    QTest::addColumn<int>("hostLines");
    QTest::newRow("router answers again") << int(UP) << 1;
    QTest::newRow("router goes DOWN") << int(DOWN) << 0;
}

// Walks a held alarm through its states by hand: the host fails while the router is undecided,
// then the router settles, then it comes back.
void tst_AlarmActions::HeldWhileUndecided() {
    QFETCH(int, routerOutcome);
    QFETCH(int, hostLines);
    TMonitorFixture f; // node1 on 127.0.0.1 is the home
    // The only way from node1 to the host is f.Segment, router, far: the router has an interface
    // on both segments, the host only on this one.
    auto* far = new TSegment(60, 600, 600, 4, f.View, QStringLiteral("far"), false);
    TNode* router = f.AddNode(QStringLiteral("router"), 300, 400);
    TNode* host = f.AddNode(QStringLiteral("host"), 300, 700);
    QVERIFY(Wire(router, f.Segment, 300, QStringLiteral("10.9.0.2")));
    QVERIFY(Wire(router, far, 300, QStringLiteral("10.9.1.1")));
    QVERIFY(Wire(host, far, 100, QStringLiteral("10.9.1.2")));
    Reachability()->SetSuppress(true);
    std::vector<TServiceToMonitor*> routerPings;
    // Both router interfaces are monitored here, so the router has two pings, and both must change
    // together for its state to be clear.
    for (TRootInt* ri : router->Interfaces) routerPings.push_back(dynamic_cast<TNodeInt*>(ri)->ServicesToMonitor.at(0));
    TServiceToMonitor* hostPing = dynamic_cast<TNodeInt*>(host->Interfaces.at(0))->ServicesToMonitor.at(0);
    // The router has failed its latest probes but has not reached its retries; the host has.
    for (TServiceToMonitor* s : routerPings) {
        s->Status = UP;
        s->LastResult = DOWN;
    }
    hostPing->Status = UP;
    hostPing->LastResult = DOWN;
    // The order matters: the alarm is raised while Status is still UP, and only then does the
    // service become DOWN and ServiceShown announce it.
    AlarmStatusChanged(hostPing);
    hostPing->Status = DOWN;
    Q_EMIT ModelEvents()->ServiceShown(hostPing);
    auto lines = [&](const QString& text) {
        const QStringList all = f.AlarmLines();
        return int(std::count_if(all.begin(), all.end(), [&](const QString& l) { return l.contains(text); }));
    };
    // While the router is undecided, the host gets the "Unreachable behind" line in place of its
    // status line.
    QCOMPARE(lines(QStringLiteral("host (10.9.1.2 Ping) on network Net\tUnreachable behind router")), 1);
    QCOMPARE(lines(QStringLiteral("host (10.9.1.2 Ping) on network Net\tStatus changed from UP to DOWN")), 0);

    for (TServiceToMonitor* s : routerPings) s->Status = s->LastResult = routerOutcome;
    // The signal for one router ping is enough to settle the held alarm, as both pings already
    // carry the outcome.
    Q_EMIT ModelEvents()->ServiceShown(routerPings[0]);
    QCOMPARE(lines(QStringLiteral("host (10.9.1.2 Ping) on network Net\tStatus changed from UP to DOWN")), hostLines);
    // Decided once: the router coming back later raises nothing more for the host.
    for (TServiceToMonitor* s : routerPings) s->Status = s->LastResult = UP;
    Q_EMIT ModelEvents()->ServiceShown(routerPings[0]);
    QCOMPARE(lines(QStringLiteral("host (10.9.1.2 Ping) on network Net\tStatus changed from UP to DOWN")), hostLines);
    // The switch belongs to the shared Reachability object and would otherwise stay on for the
    // tests that follow.
    Reachability()->SetSuppress(false);
    QCOMPARE(f.BugLines(), QStringList());
}

void tst_AlarmActions::BehindFailedNode_data() {
    QTest::addColumn<bool>("suppress");
    QTest::newRow("held back") << true;
    QTest::newRow("every node") << false;
}

// Runs twice per row: the first process builds the namespaces and starts this same program inside
// the home one, where IsChild is true and the actual test runs.
void tst_AlarmActions::BehindFailedNode() {
    QFETCH(bool, suppress);
    if (!NetNs::IsChild()) {
        // The routed network needs namespaces of its own: made here as root, the test itself runs
        // in a child process inside the home namespace.
        QVERIFY2(NetNs::IsRoot(), "the routed test network needs root (the test command runs as root)");
        // The process id in the name keeps the namespaces of two simultaneous runs apart.
        TRoutedNet net(QStringLiteral("nyv_a") + QString::number(QCoreApplication::applicationPid()));
        QVERIFY2(net.Ok, "cannot set up the routed test network");
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("NYVORA_NETNS_CHILD"), QStringLiteral("1"));
        env.insert(QStringLiteral("NYVORA_ICMP_KIND"), QStringLiteral("raw"));
        env.insert(QStringLiteral("NYVORA_ROUTER_NS"), net.Router);
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        // The argument "BehindFailedNode:" plus the row's tag makes the child run this row alone,
        // for example "BehindFailedNode:held back".
        p.start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("exec"), net.Home,
                                      QCoreApplication::applicationFilePath(),
                                      QStringLiteral("BehindFailedNode:") + QString::fromLatin1(QTest::currentDataTag())});
        // The limit must exceed the waits inside the child, which add up to 115 seconds after its
        // peer has started.
        QVERIFY(p.waitForFinished(300000));
        const QByteArray out = p.readAll();
        // A skipped test still exits with code 0, so the output is searched for "SKIP " as well;
        // otherwise a child that tested nothing would count as passed.
        if (p.exitCode() != 0 || out.contains("SKIP ")) qInfo().noquote() << out;
        QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 && !out.contains("SKIP "),
                 "child test failed (output above)");
        return;
    }
    ModelTestEnv env;
    TPeer peer(QStringLiteral("aiosmtpd"));
    QVERIFY2(peer.Port > 0, "the aiosmtpd peer did not start");
    TSmtpClient::ServerPort = peer.Port;
    QWidget mainWindow; // the mail clients' owner, so the test sees when they are done
    App->MainWindow = &mainWindow;
    LogFile = new TLogFile;
    LogFile->FileName = env.HomeDir() + QStringLiteral("routed.log");
    TSettings& d = *App->DefaultInterface->Settings.Edit();
    d.Alarm = TAlarmSettings{};
    d.Alarm.AddToWindow = true;
    d.Alarm.SendMail = true;
    d.Alarm.Retries = 2;
    d.Ping.Timeout = 400;
    d.Mail.ToAddresses = {QStringLiteral("ops@x.test")};
    d.Mail.FromAddress = QStringLiteral("nyvora@x.test");
    d.Mail.SmtpClientAddress = QStringLiteral("monitor.test");
    d.Mail.SmtpServerAddress = QStringLiteral("127.0.0.1");

    FormIcmp = new TFormIcmp;
    FormIcmp->InitWinsock();
    WireMonitoredServices(FormIcmp);
    TFormView* view = ModelTestEnv::NewView(QStringLiteral("Net"));
    auto* home = new TSegment(40, 200, 500, 4, view, QStringLiteral("home"), false);
    auto* far = new TSegment(40, 500, 500, 4, view, QStringLiteral("far"), false);
    auto node = [&](const QString& name, int left, int top) {
        return new TNode(ModelTestEnv::Picture(), QStringLiteral("Computer.bmp"), left, top, 32, 32, name, view, false);
    };
    // The router's services come first in the probe order, so each pass sees it fail first.
    TNode* router = node(QStringLiteral("router"), 240, 320);
    TNode* monitor = node(QStringLiteral("monitor"), 80, 80);
    TNode* host1 = node(QStringLiteral("host1"), 120, 620);
    TNode* host2 = node(QStringLiteral("host2"), 360, 620);
    QVERIFY(Wire(router, home, 200, QStringLiteral("10.212.0.2")));
    TNodeInt* routerFar = Wire(router, far, 200, QStringLiteral("10.212.1.1"));
    QVERIFY(routerFar);
    routerFar->Monitor = false; // one monitored interface: the router is one alarm of its own
    QVERIFY(Wire(monitor, home, 40, QStringLiteral("10.212.0.1")));
    QVERIFY(Wire(host1, far, 80, QStringLiteral("10.212.1.2")));
    QVERIFY(Wire(host2, far, 320, QStringLiteral("10.212.1.3")));
    Reachability()->SetSuppress(suppress);

    // The probes are in place before the Session and Sequence that work with them are created, and
    // are cleared only after both are deleted.
    TSequence::Probes = MonitoredServicesProbes();
    Session = new TSession;
    Sequence = new TSequence;
    Sequence->MasterTimer->setInterval(1000);
    Session->Start();
    // The monitor node is left out on purpose: it sits on the home segment and has to stay UP
    // throughout.
    const std::vector<TNode*> watched{router, host1, host2};
    auto all = [&](int status) {
        for (TNode* n : watched)
            if (n->Status != status) return false;
        return true;
    };
    QVERIFY2(QTest::qWaitFor([&] { return all(UP) && monitor->Status == UP; }, 20000), "the network never came up");
    // Lines written while the network came up are cut off later by this count.
    const int alarmsBefore = int(env.AlarmLines().size());
    // Taking down this one link in the router's namespace cuts off the router's home address and,
    // with it, both hosts on the far segment, though the hosts themselves keep running.
    QVERIFY(NetNs::Run({QStringLiteral("ip"), QStringLiteral("-n"), qEnvironmentVariable("NYVORA_ROUTER_NS"),
                        QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("r_h"), QStringLiteral("down")}));
    QVERIFY2(QTest::qWaitFor([&] { return all(DOWN); }, 30000), "the router and its hosts never went DOWN");
    // Every alarm ran when its node went DOWN; the mails are in flight until their clients finish.
    QVERIFY(QTest::qWaitFor([&] {
        for (TSmtpClient* c : mainWindow.findChildren<TSmtpClient*>())
            if (!c->Finished) return false;
        return true;
    }, 15000));
    const QStringList mails = peer.Record().Data;
    QCOMPARE(monitor->Status, UP);

    // The log holds the DOWN records of all three whatever the switch says.
    LogFile->Sync();
    QFile logFile(LogFile->FileName);
    QVERIFY(logFile.open(QIODevice::ReadOnly));
    QStringList downs;
    for (const QString& line : QString::fromUtf8(logFile.readAll()).split(QLatin1Char('\n'))) {
        const QStringList f = line.split(QLatin1Char('\t'));
        if (f.value(8) == QLatin1String("DOWN"))
            downs << f.value(5) + QLatin1Char(' ') + f.value(3) + QLatin1Char(' ') + f.value(7) + QLatin1Char('>') + f.value(8);
    }
    // The three nodes may go DOWN in varying order, so the records are sorted before comparing.
    downs.sort();
    QCOMPARE(downs, (QStringList{"host1 10.212.1.2 UP>DOWN", "host2 10.212.1.3 UP>DOWN", "router 10.212.0.2 UP>DOWN"}));

    const QStringList lines = env.AlarmLines().mid(alarmsBefore);
    auto countLines = [&](const QString& text) {
        return int(std::count_if(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(text); }));
    };
    if (suppress) {
        // One mail stands for the whole failure: the router's, which lists the hosts it cuts off.
        QCOMPARE(mails.size(), 1);
        QVERIFY2(mails[0].startsWith(QLatin1String("SUBJECT:Nyvora 1.5 : router Net DOWN")), qPrintable(mails[0]));
        QVERIFY2(mails[0].contains(QLatin1String("Unreachable behind this node:\r\n  host1\r\n  host2\r\n")), qPrintable(mails[0]));
        QCOMPARE(countLines(QStringLiteral("host1 (10.212.1.2 Ping) on network Net\tUnreachable behind router")), 1);
        QCOMPARE(countLines(QStringLiteral("host2 (10.212.1.3 Ping) on network Net\tUnreachable behind router")), 1);
        QCOMPARE(countLines(QStringLiteral("host1 (10.212.1.2 Ping) on network Net\tStatus changed")), 0);
        QCOMPARE(countLines(QStringLiteral("router (10.212.0.2 Ping) on network Net\tStatus changed from UP to DOWN")), 1);
        QCOMPARE(host1->BehindNode, QStringLiteral("router"));
        QCOMPARE(host2->BehindNode, QStringLiteral("router"));
        QCOMPARE(router->BehindNode, QString());
    } else {
        QStringList subjects;
        // Section 0 is the first line of the mail, its subject.
        for (const QString& m : mails) subjects << m.section(QStringLiteral("\r\n"), 0, 0);
        subjects.sort();
        QCOMPARE(subjects, (QStringList{"SUBJECT:Nyvora 1.5 : host1 Net DOWN", "SUBJECT:Nyvora 1.5 : host2 Net DOWN",
                                        "SUBJECT:Nyvora 1.5 : router Net DOWN"}));
        for (const QString& m : mails) QVERIFY(!m.contains(QLatin1String("Unreachable behind")));
        QCOMPARE(countLines(QStringLiteral("Unreachable behind")), 0);
        QCOMPARE(host1->BehindNode, QString());
    }

    // The router back: its hosts alarm as before.
    QVERIFY(NetNs::Run({QStringLiteral("ip"), QStringLiteral("-n"), qEnvironmentVariable("NYVORA_ROUTER_NS"),
                        QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("r_h"), QStringLiteral("up")}));
    QVERIFY2(QTest::qWaitFor([&] { return all(UP); }, 30000), "the network never came back");
    // Waits for the recovery mails as well as for the clients, since a client that does not exist
    // yet cannot be seen as unfinished.
    QVERIFY(QTest::qWaitFor([&] {
        for (TSmtpClient* c : mainWindow.findChildren<TSmtpClient*>())
            if (!c->Finished) return false;
        return peer.Record().Data.size() >= mails.size() + 3;
    }, 15000));
    // The recovery always brings three mails, so the total is 4 with suppression (1 + 3) and 6
    // without (3 + 3); an extra one fails here.
    QCOMPARE(peer.Record().Data.size(), mails.size() + 3); // router, host1, host2: all UP
    QVERIFY(QTest::qWaitFor([&] { return host1->BehindNode.isEmpty(); }, 5000));

    // Probing stops first, then the view closes, and only then do the ICMP engine and the log file
    // go, which the probes and alarms use.
    delete Sequence;
    Sequence = nullptr;
    delete Session;
    Session = nullptr;
    TSequence::Probes = nullptr;
    TFormView::Close();
    delete FormIcmp;
    FormIcmp = nullptr;
    delete LogFile;
    LogFile = nullptr;
    // Lets pending events run before the release list is emptied.
    QTest::qWait(0);
    GarbageList->Release();
    // mainWindow is a local of this function, so the global pointer must not outlive it.
    App->MainWindow = nullptr;
    QCOMPARE(env.BugLines(), QStringList());
}

// The generated main also reads the test name and row from the command line, which the child run
// of BehindFailedNode relies on.
QTEST_MAIN(tst_AlarmActions)
#include "tst_AlarmActions.moc"
