// Alarms held until the path to their node is probed: the decisions for a host behind a router
// by what the router's scheduled probes and the probes out of the schedule say (a prober of
// the test's own records them), how many of those probes go out, and a chain of two routers.
#include "MonitorFixture.h"
#include "NetNs.h"
#include "core/U_Alarms.h"
#include "gui/views/U_Controls.h"
#include "gui/views/U_ViewControls.h"
#include "model/U_ModelEvents.h"
#include "model/U_Reachability.h"
#include "monitor/U_AlarmActions.h"
#include "monitor/U_Icmp.h"
#include "monitor/U_PathCheck.h"
#include "model/U_Services.h"
#include "platform/P_Socket.h"

#include <QTest>

namespace {
struct TSent {
    QString Address;
    int Sequence;
};

class TFakeProber : public TPathProber {
public:
    bool SendPathEcho(const QString& address, int, int sequence) override {
        Sent.push_back({address, sequence});
        return true;
    }
    std::vector<TSent> Sent;
};

TNodeInt* Wire(TNode* node, TSegment* segment, int x, const QString& address) {
    const size_t before = node->Interfaces.size();
    static_cast<TFrameImage*>(Views::Control(node))->MouseDown(Qt::LeftButton, {}, 10, 31);
    Drag::Over(Views::Control(segment), QPoint(x, 1));
    Drag::Drop(Views::Control(segment), QPoint(x, 1));
    if (node->Interfaces.size() != before + 1) return nullptr;
    auto* i = dynamic_cast<TNodeInt*>(node->Interfaces.back());
    if (i) i->SetIpAddress(address);
    return i;
}

// node1 (127.0.0.1, the home) on the first segment, the router between it and a far segment
// (its far interface unwatched), the hosts on the far one; Retries 1.
struct TRouted : TMonitorFixture {
    TRouted() {
        App->DefaultInterface->Settings.Edit()->Alarm.Retries = 1;
        Clock::SetTickSource([this] { return Tick; });
        Far = new TSegment(60, 600, 600, 4, View, QStringLiteral("far"), false);
        Router = AddNode(QStringLiteral("router"), 300, 400);
        Wire(Router, Segment, 300, QStringLiteral("10.9.0.2"));
        TNodeInt* far = Wire(Router, Far, 300, QStringLiteral("10.9.1.1"));
        far->Monitor = false;
        RouterPing = dynamic_cast<TNodeInt*>(Router->Interfaces.at(0))->ServicesToMonitor.at(0);
        for (int i = 0; i < 3; ++i) {
            TNode* host = AddNode(QStringLiteral("host%1").arg(i + 1), 100 + 150 * i, 700);
            Wire(host, Far, 100 + 150 * i, QStringLiteral("10.9.1.%1").arg(i + 2));
            Hosts.push_back(dynamic_cast<TNodeInt*>(host->Interfaces.at(0))->ServicesToMonitor.at(0));
        }
        PathCheck()->Prober = &Prober;
        Reachability()->SetSuppress(true);
        Sent0 = PathCheck()->ProbesSent;
    }
    ~TRouted() {
        Reachability()->SetSuppress(false);
        PathCheck()->Prober = nullptr;
        Clock::SetTickSource({});
    }
    // The router's interface with settings of its own: DOWN after that many timeouts.
    void RouterRetries(int retries) {
        auto* ri = dynamic_cast<TNodeInt*>(Router->Interfaces.at(0));
        ri->SetUseDefault(false);
        ri->Settings.Edit()->Alarm = App->DefaultInterface->Settings.Edit()->Alarm;
        ri->Settings.Edit()->Alarm.Retries = retries;
        ri->Settings.Edit()->SelectedServices.Add(ServicesList->Icmp());
        ri->UpDateServicesICMP();
        RouterPing = ri->ServicesToMonitor.at(0);
    }
    // One scheduled probe of the service at the current moment, answered or timed out.
    void Probe(TServiceToMonitor* s, bool answered) {
        s->SendTime = Clock::Now();
        s->RequestSent = true;
        s->ReplyReceived = false;
        if (answered)
            s->ReceivedIcmpReply(3);
        else
            s->TimeOut();
    }
    void Step(int ms) {
        Wait(ms);
        Tick += uint32_t(ms);
    }
    // The path probes' answers (answered) or timeouts, as the scheduler's next wake-up hands them over.
    void Settle(bool answered) {
        if (answered)
            for (const TSent& s : Prober.Sent) PathCheck()->Answer(s.Sequence, s.Address);
        Step(PathCheck()->TimeoutMs() + 1);
        PathCheck()->AnswersIn(Tick);
    }
    int Lines(const QString& text) const {
        const QStringList all = AlarmLines();
        return int(std::count_if(all.begin(), all.end(), [&](const QString& l) { return l.contains(text); }));
    }
    int Changes(int host, const char* change) const {
        return Lines(QStringLiteral("host%1 (10.9.1.%2 Ping) on network Net\tStatus changed from ").arg(host + 1).arg(host + 2) +
                     QLatin1String(change));
    }
    uint64_t ProbesSent() const { return PathCheck()->ProbesSent - Sent0; }
    uint32_t Tick = 1000;
    TFakeProber Prober;
    TSegment* Far = nullptr;
    TNode* Router = nullptr;
    TServiceToMonitor* RouterPing = nullptr;
    std::vector<TServiceToMonitor*> Hosts;
    uint64_t Sent0 = 0;
};
} // namespace

class tst_PathCheck : public QObject {
    Q_OBJECT
private slots:
    void HostGoesDown_data();
    void HostGoesDown();
    void HostComesBack_data();
    void HostComesBack();
    void OneProbePerFailure();
    void ChainOfRouters();
    void OptionOff();
    void PathEchoOnTheWire_data();
    void PathEchoOnTheWire();
};

void tst_PathCheck::HostGoesDown_data() {
    QTest::addColumn<bool>("routerProbedSince"); // a scheduled router probe went out after the host's failed one
    QTest::addColumn<bool>("routerFailedBefore"); // the router's latest scheduled probe failed already
    QTest::addColumn<int>("pathProbe");           // -1 none sent, 0 times out, 1 answered
    QTest::addColumn<int>("routerNext");          // the router's next scheduled probe: -1 none, 0 fails, 1 answered
    QTest::addColumn<int>("raised");              // host DOWN alarm lines in the end
    QTest::addColumn<int>("heldBack");            // "Unreachable behind router" lines
    QTest::newRow("router answered before: path probe answers") << false << false << 1 << -1 << 1 << 0;
    QTest::newRow("router answered before: path probe times out, router goes DOWN") << false << false << 0 << 0 << 0 << 1;
    QTest::newRow("router answered before: path probe times out, router answers next") << false << false << 0 << 1 << 1 << 1;
    QTest::newRow("router answered since: raised at once") << true << false << -1 << -1 << 1 << 0;
    QTest::newRow("router failed its latest probe: held until it is DOWN") << false << true << -1 << 0 << 0 << 1;
    QTest::newRow("router failed its latest probe: answers next") << false << true << -1 << 1 << 1 << 1;
}

void tst_PathCheck::HostGoesDown() {
    QFETCH(bool, routerProbedSince);
    QFETCH(bool, routerFailedBefore);
    QFETCH(int, pathProbe);
    QFETCH(int, routerNext);
    QFETCH(int, raised);
    QFETCH(int, heldBack);
    TRouted f;
    TServiceToMonitor* host = f.Hosts[0];
    if (routerFailedBefore) f.RouterRetries(2); // one failed probe leaves it UP
    // A pass with everything up, the router probed first.
    f.Probe(f.RouterPing, true);
    f.Step(100);
    f.Probe(host, true);
    f.Step(10000);
    f.Probe(f.RouterPing, !routerFailedBefore); // the next pass
    QCOMPARE(f.RouterPing->Status, int(UP));
    f.Step(100);
    // The host's probe fails: sent now, timed out five seconds later.
    host->SendTime = Clock::Now();
    host->RequestSent = true;
    host->ReplyReceived = false;
    if (routerProbedSince) {
        f.Step(50);
        f.Probe(f.RouterPing, true);
    }
    f.Step(5000);
    host->TimeOut();
    QCOMPARE(host->Status, int(DOWN));
    QCOMPARE(host->FailingSince, host->SendTime);
    QCOMPARE(f.LogChanges().count(QStringLiteral("UP>DOWN")), 1); // logged whatever the alarm does
    QCOMPARE(int(f.ProbesSent()), pathProbe >= 0 ? 1 : 0);
    if (pathProbe >= 0) {
        QCOMPARE(f.Prober.Sent.at(0).Address, QStringLiteral("10.9.0.2"));
        QVERIFY(host->AlarmHeld);
        QCOMPARE(f.Changes(0, "UP to DOWN"), 0);
        f.Settle(pathProbe == 1);
    }
    if (routerNext >= 0) {
        QVERIFY(host->AlarmHeld);
        QCOMPARE(f.Changes(0, "UP to DOWN"), 0);
        f.Step(3000);
        f.Probe(f.RouterPing, routerNext == 1);
        QCOMPARE(f.RouterPing->Status, routerNext == 1 ? int(UP) : int(DOWN));
    }
    QCOMPARE(f.Changes(0, "UP to DOWN"), raised);
    QCOMPARE(f.Lines(QStringLiteral("host1 (10.9.1.2 Ping) on network Net\tUnreachable behind router")), heldBack);
    QVERIFY(!host->AlarmHeld);
    QCOMPARE(host->AlarmDropped, raised == 0);
    QCOMPARE(PathCheck()->HeldCount(), 0);
    QCOMPARE(int(f.ProbesSent()), pathProbe >= 0 ? 1 : 0); // never a second one
    QCOMPARE(f.BugLines(), QStringList());
}

void tst_PathCheck::HostComesBack_data() {
    QTest::addColumn<bool>("late");
    QTest::addColumn<bool>("pathAnswers");
    QTest::addColumn<int>("raised");
    QTest::newRow("UP, router still DOWN") << false << false << 0;
    QTest::newRow("UP, router answers again") << false << true << 1;
    QTest::newRow("LATE, router still DOWN") << true << false << 0;
    QTest::newRow("LATE, router answers again") << true << true << 1;
}

void tst_PathCheck::HostComesBack() {
    QFETCH(bool, late);
    QFETCH(bool, pathAnswers);
    QFETCH(int, raised);
    TRouted f;
    TServiceToMonitor* host = f.Hosts[0];
    f.Probe(f.RouterPing, true);
    f.Probe(host, true);
    f.Step(10000);
    f.Probe(f.RouterPing, false); // the router is DOWN first, its host after it
    QCOMPARE(f.RouterPing->Status, int(DOWN));
    f.Step(100);
    f.Probe(host, false);
    QCOMPARE(host->Status, int(DOWN));
    QCOMPARE(int(f.ProbesSent()), 0); // a DOWN router needs no probe to hold a host going DOWN
    QCOMPARE(f.Changes(0, "UP to DOWN"), 0);
    // The next pass: the host answers before the router is probed again.
    f.Step(10000);
    if (late) App->DefaultInterface->Settings.Edit()->Ping.Timeout = 1;
    f.Probe(host, true);
    const char* change = late ? "DOWN to LATE" : "DOWN to UP";
    QCOMPARE(host->Status, late ? int(LATE) : int(UP));
    QCOMPARE(int(f.ProbesSent()), 1);
    QCOMPARE(f.Changes(0, change), 0);
    f.Settle(pathAnswers);
    QCOMPARE(f.Changes(0, change), raised);
    QCOMPARE(PathCheck()->HeldCount(), 0);
    QCOMPARE(f.BugLines(), QStringList());
}

void tst_PathCheck::OneProbePerFailure() {
    TRouted f;
    for (TServiceToMonitor* s : f.Hosts) f.Probe(s, true);
    f.Probe(f.RouterPing, true);
    f.Step(10000);
    // The router fails after its probe of this pass: the hosts' failed probes come before its next.
    for (TServiceToMonitor* s : f.Hosts) {
        s->SendTime = Clock::Now();
        s->RequestSent = true;
        s->ReplyReceived = false;
        f.Step(1000);
    }
    f.Step(3000);
    f.Hosts[0]->TimeOut();
    f.Step(1000);
    f.Hosts[1]->TimeOut(); // sent before the path probe went out: it waits on the same probe
    QCOMPARE(int(f.ProbesSent()), 1);
    f.Settle(false);
    f.Hosts[2]->TimeOut(); // sent after it, but the router has not answered since
    QCOMPARE(int(f.ProbesSent()), 1);
    QCOMPARE(PathCheck()->HeldCount(), 3);
    for (int i = 0; i < 3; ++i) QCOMPARE(f.Changes(i, "UP to DOWN"), 0);
    f.Probe(f.RouterPing, false);
    QCOMPARE(f.RouterPing->Status, int(DOWN));
    for (int i = 0; i < 3; ++i) QCOMPARE(f.Changes(i, "UP to DOWN"), 0);
    QCOMPARE(f.Lines(QStringLiteral("router (10.9.0.2 Ping) on network Net\tStatus changed from UP to DOWN")), 1);
    QCOMPARE(PathCheck()->HeldCount(), 0);
    QCOMPARE(int(f.ProbesSent()), 1);
    QCOMPARE(f.BugLines(), QStringList());
}

void tst_PathCheck::ChainOfRouters() {
    // node1 | router | gate | host: the host's path is gate then router, each probed once.
    TRouted f;
    auto* last = new TSegment(60, 900, 600, 4, f.View, QStringLiteral("last"), false);
    TNode* gate = f.AddNode(QStringLiteral("gate"), 500, 800);
    QVERIFY(Wire(gate, f.Far, 500, QStringLiteral("10.9.1.9")));
    QVERIFY(Wire(gate, last, 500, QStringLiteral("10.9.2.1")));
    dynamic_cast<TNodeInt*>(gate->Interfaces.at(1))->Monitor = false;
    TNode* hostNode = f.AddNode(QStringLiteral("far host"), 100, 1000);
    QVERIFY(Wire(hostNode, last, 100, QStringLiteral("10.9.2.2")));
    TServiceToMonitor* gatePing = dynamic_cast<TNodeInt*>(gate->Interfaces.at(0))->ServicesToMonitor.at(0);
    TServiceToMonitor* host = dynamic_cast<TNodeInt*>(hostNode->Interfaces.at(0))->ServicesToMonitor.at(0);
    QCOMPARE(Reachability()->PathTo(hostNode), (std::vector<TNode*>{gate, f.Router}));
    for (TServiceToMonitor* s : {f.RouterPing, gatePing, host}) f.Probe(s, true);
    f.Step(10000);
    host->SendTime = Clock::Now();
    host->RequestSent = true;
    host->ReplyReceived = false;
    f.Step(5000);
    host->TimeOut();
    QStringList probed;
    for (const TSent& s : f.Prober.Sent) probed << s.Address;
    probed.sort();
    QCOMPARE(probed, (QStringList{"10.9.0.2", "10.9.1.9"}));
    // The router answers, the gate does not and then goes DOWN: the gate's alarm names it.
    for (const TSent& s : f.Prober.Sent)
        if (s.Address == QLatin1String("10.9.0.2")) PathCheck()->Answer(s.Sequence, s.Address);
    f.Step(PathCheck()->TimeoutMs() + 1);
    PathCheck()->AnswersIn(f.Tick);
    QCOMPARE(PathCheck()->HeldCount(), 1);
    f.Step(3000);
    f.Probe(gatePing, false);
    QCOMPARE(gatePing->Status, int(DOWN));
    QCOMPARE(f.Lines(QStringLiteral("far host (10.9.2.2 Ping) on network Net\tUnreachable behind gate")), 1);
    QCOMPARE(f.Lines(QStringLiteral("far host (10.9.2.2 Ping) on network Net\tStatus changed")), 0);
    // The gate's own alarm waits for the router, last heard of before the gate's failure began.
    QCOMPARE(int(f.ProbesSent()), 3);
    QCOMPARE(f.Prober.Sent.back().Address, QStringLiteral("10.9.0.2"));
    QCOMPARE(f.Lines(QStringLiteral("gate (10.9.1.9 Ping) on network Net\tStatus changed from UP to DOWN")), 0);
    f.Settle(true);
    QCOMPARE(f.Lines(QStringLiteral("gate (10.9.1.9 Ping) on network Net\tStatus changed from UP to DOWN")), 1);
    QCOMPARE(PathCheck()->HeldCount(), 0);
    QCOMPARE(f.BugLines(), QStringList());
}

void tst_PathCheck::OptionOff() {
    TRouted f;
    // Switched off while an alarm waits for its path probe: it goes out with the next status shown.
    f.Probe(f.RouterPing, true);
    f.Probe(f.Hosts[1], true);
    f.Step(10000);
    f.Probe(f.Hosts[1], false);
    QVERIFY(f.Hosts[1]->AlarmHeld);
    Reachability()->SetSuppress(false);
    f.Probe(f.Hosts[2], true);
    QCOMPARE(f.Changes(1, "UP to DOWN"), 1);
    QVERIFY(!f.Hosts[1]->AlarmHeld);
    // Off from the start: every alarm at once.
    Reachability()->SetSuppress(false);
    const uint64_t sent = f.ProbesSent();
    f.Probe(f.RouterPing, true);
    f.Probe(f.Hosts[0], true);
    f.Step(10000);
    f.Probe(f.Hosts[0], false);
    QCOMPARE(f.Changes(0, "UP to DOWN"), 1);
    QCOMPARE(f.ProbesSent(), sent);
    QCOMPARE(PathCheck()->HeldCount(), 0);
}

void tst_PathCheck::PathEchoOnTheWire_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("raw") << QStringLiteral("raw");
    QTest::newRow("datagram") << QStringLiteral("datagram");
}

void tst_PathCheck::PathEchoOnTheWire() {
    // The path probes' identifier through both socket kinds: answers reach the path check by
    // sequence and source, never a monitored service, and a silent host gives none.
    NETNS_LIVE_TEST("PathEchoOnTheWire");
    TestEnv env;
    TFormIcmp icmp;
    icmp.InitWinsock();
    QCOMPARE(env.BugLines(), QStringList());
    int monitored = 0;
    icmp.MonitoredCount = [] { return 70000; };
    icmp.MonitoredAddress = [](int) { return QStringLiteral("127.0.0.5"); };
    icmp.MonitoredReply = [&](int, double) { ++monitored; };
    QList<QPair<int, QString>> answers;
    icmp.PathReply = [&](int seq, const QString& source, double) { answers.append({seq, source}); };
    icmp.SendRequest(QStringLiteral("127.0.0.5"), PathIdentifier, 56, 7);
    icmp.SendRequest(QStringLiteral("127.0.0.6"), PathIdentifier, 0, 65535);
    if (NetNs::HasSilentHost()) icmp.SendRequest(NetNs::SilentHost(), PathIdentifier, 56, 3);
    QVERIFY(QTest::qWaitFor([&] {
        icmp.DeliverUntil(INT64_MAX);
        return answers.size() >= 2;
    }));
    QTest::qWait(300);
    icmp.DeliverUntil(INT64_MAX);
    std::sort(answers.begin(), answers.end());
    QCOMPARE(answers, (QList<QPair<int, QString>>{{7, QStringLiteral("127.0.0.5")}, {65535, QStringLiteral("127.0.0.6")}}));
    QCOMPARE(monitored, 0);
    QCOMPARE(env.BugLines(), QStringList());
}

QTEST_MAIN(tst_PathCheck)
#include "tst_PathCheck.moc"
