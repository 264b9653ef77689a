// Monitored services: the status table, status sequences on a stepped clock (log records,
// alarm lines, turnarounds), and live probes on loopback: Ping through the scheduler with both
// socket kinds against an answering and a silent host, and TCP connect probes.
#include "MonitorFixture.h"
#include "NetNs.h"
#include <QScopeGuard>
#include <QSet>
#include "core/U_Alarms.h"
#include "core/U_GenProc.h"
#include "history/U_LogFile.h"
#include "history/U_LogModel.h"
#include "history/U_ReportText.h"
#include "model/ModelTestEnv.h"
#include "model/U_Node.h"
#include "model/U_NodeSettings.h"
#include "model/U_Segment.h"
#include "monitor/U_Icmp.h"
#include "model/U_Probes.h"
#include "model/U_ServiceToMonitor.h"
#include "monitor/U_MonitorProbes.h"
#include "model/U_Services.h"
#include "monitor/U_Session.h"
#include "monitor/U_TcpClientMon.h"
#include "gui/views/P_Drag.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

namespace {
// A probe engine that only records what the services ask of it, registered while it lives.
struct TFakeEngine : TProbeEngine {
    TFakeEngine() : Saved(ProbeEngine) { ProbeEngine = this; }
    ~TFakeEngine() { ProbeEngine = Saved; }
    void SendEcho(const QString& address, int identifier, int dataSize, int sequence) override {
        Calls << QStringLiteral("echo %1 id%2 size%3 seq%4").arg(address).arg(identifier).arg(dataSize).arg(sequence);
    }
    void StartTcpProbe(TServiceToMonitorTCP* s) override { Calls << QStringLiteral("connect ") + s->Description(); }
    void CloseTcpProbe(TServiceToMonitorTCP* s) override { Calls << QStringLiteral("close ") + s->Description(); }
    int HistoryColumn() const override { return Column; }
    TProbeEngine* Saved;
    QStringList Calls;
    int Column = 5;
};

// The TCP probe window, counting the connect outcomes it hears (answered or refused), so a
// test knows when a probe has had its answer or its refusal.
class TCountingClientMon : public TTcpClientMon {
public:
    void SocketEvent(TSocket socket, int event, int error) override {
        if (event == FD_CONNECT) ++Connects;
        TTcpClientMon::SocketEvent(socket, event, error);
    }
    int Connects = 0;
};

} // namespace

class tst_ServiceToMonitor : public QObject {
    Q_OBJECT
private slots:
    void StatusTable_data();
    void StatusTable();
    void Sequences_data();
    void Sequences();
    void AlarmLineAndTurnarounds();
    void NoValidAddress();
    void DestroyWritesRecord();
    void AddressChangeStartsOver();
    void ProbesGoThroughTheEngine();
    void RunningTotals();
    void HistoryShiftWithoutWindows_data();
    void HistoryShiftWithoutWindows();
    void LivePing_data();
    void LivePing();
    void LiveTcp_data();
    void LiveTcp();
    void LiveSendErrors_data();
    void LiveSendErrors();
    void LiveDualStack_data();
    void LiveDualStack();
    void LiveAheadPass_data();
    void LiveAheadPass();
    void RealClockSession();
};

void tst_ServiceToMonitor::StatusTable_data() {
    QTest::addColumn<int>("shown");
    QTest::addColumn<int>("latest");
    QTest::addColumn<bool>("retriesReached");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("log");
    QTest::addColumn<bool>("alarm");
    struct Row {
        int s, r;
        bool t;
        int n;
        bool l, a;
    };
    const Row rows[] = {
        {DOWN, DOWN, true, DOWN, false, false},
        {DOWN, LATE, false, LATE, true, true},
        {DOWN, UP, false, UP, true, true},
        {DOWN, UNKNOWN, false, UNKNOWN, true, false},
        {LATE, DOWN, true, DOWN, true, true},
        {LATE, DOWN, false, LATE, false, false},
        {LATE, LATE, false, LATE, false, false},
        {LATE, UP, false, UP, true, false},
        {LATE, UNKNOWN, false, UNKNOWN, true, false},
        {UP, DOWN, true, DOWN, true, true},
        {UP, DOWN, false, UP, false, false},
        {UP, LATE, false, LATE, true, false},
        {UP, UP, false, UP, false, false},
        {UP, UNKNOWN, false, UNKNOWN, true, false},
        {UNKNOWN, DOWN, true, DOWN, true, false},
        {UNKNOWN, DOWN, false, UNKNOWN, false, false},
        {UNKNOWN, LATE, false, LATE, true, false},
        {UNKNOWN, UP, false, UP, true, false},
        {UNKNOWN, UNKNOWN, false, UNKNOWN, false, false},
    };
    for (const Row& r : rows)
        QTest::addRow("%s-%s%s", qPrintable(StatusName(r.s)), qPrintable(StatusName(r.r)), r.t ? "-T" : "")
            << r.s << r.r << r.t << r.n << r.l << r.a;
}

void tst_ServiceToMonitor::StatusTable() {
    QFETCH(int, shown);
    QFETCH(int, latest);
    QFETCH(bool, retriesReached);
    QFETCH(int, status);
    QFETCH(bool, log);
    QFETCH(bool, alarm);
    const TStatusDecision d = DecideStatus(shown, latest, retriesReached);
    QCOMPARE(d.NewStatus, status);
    QCOMPARE(d.Log, log);
    QCOMPARE(d.Alarm, alarm);
}

void tst_ServiceToMonitor::Sequences_data() {
    // Each token is one interval: r answered at once, l answered after 1500 ms (timeout 1000),
    // t no answer by the timeout check, t+r an answer that comes after the check.
    QTest::addColumn<int>("retries");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("statuses");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<int>("alarms");
    QTest::newRow("first answer") << 3 << "r"
                                  << "UP" << QStringList{"UNKNOWN>UP"} << 0;
    QTest::newRow("down after exactly retries timeouts")
        << 3 << "r t t t t t"
        << "UP UP UP DOWN DOWN DOWN" << QStringList{"UNKNOWN>UP", "UP>DOWN"} << 1;
    QTest::newRow("late answer after down alarms at once")
        << 2 << "r t t+r"
        << "UP UP LATE" << QStringList{"UNKNOWN>UP", "UP>DOWN", "DOWN>LATE"} << 2;
    QTest::newRow("late then up: logged, no alarm")
        << 3 << "r l r"
        << "UP LATE UP" << QStringList{"UNKNOWN>UP", "UP>LATE", "LATE>UP"} << 0;
    QTest::newRow("down then late") << 1 << "r t l"
                                    << "UP DOWN LATE" << QStringList{"UNKNOWN>UP", "UP>DOWN", "DOWN>LATE"}
                                    << 2;
    QTest::newRow("timeouts from the start: down without alarm")
        << 2 << "t t t"
        << "UNKNOWN DOWN DOWN" << QStringList{"UNKNOWN>DOWN"} << 0;
    QTest::newRow("a reply resets the count") << 2 << "r t r t r"
                                              << "UP UP UP UP UP" << QStringList{"UNKNOWN>UP"} << 0;
    // A threshold lowered below the count already reached turns DOWN at the next timeout, with
    // its record and alarm; compared for equality it never would until a reply reset the count.
    QTest::newRow("retries lowered below the count: down at the next timeout")
        << 3 << "r t t retries=1 t t"
        << "UP UP UP DOWN DOWN" << QStringList{"UNKNOWN>UP", "UP>DOWN"} << 1;
    QTest::newRow("retries lowered to the count: down at the next timeout")
        << 3 << "r t t retries=2 t r"
        << "UP UP UP DOWN UP" << QStringList{"UNKNOWN>UP", "UP>DOWN", "DOWN>UP"} << 2;
}

void tst_ServiceToMonitor::Sequences() {
    QFETCH(int, retries);
    QFETCH(QString, script);
    QFETCH(QString, statuses);
    QFETCH(QStringList, log);
    QFETCH(int, alarms);
    TMonitorFixture f;
    App->DefaultInterface->Settings.Edit()->Alarm.Retries = retries;
    QStringList seen;
    for (const QString& token : script.split(QLatin1Char(' '))) {
        if (token.startsWith(QLatin1String("retries="))) {
            App->DefaultInterface->Settings.Edit()->Alarm.Retries = token.mid(8).toInt();
            continue;
        }
        f.Ping->SendIcmpRequest();
        QVERIFY(f.Ping->RequestSent);
        if (token == QLatin1String("r")) {
            f.Wait(3);
            f.Ping->ReceivedIcmpReply();
        } else if (token == QLatin1String("l")) {
            f.Wait(1500);
            f.Ping->ReceivedIcmpReply();
        }
        f.Wait(100);
        f.Ping->TimeOut();
        if (token == QLatin1String("t+r")) {
            QCOMPARE(f.Ping->LastResult, int(DOWN));
            f.Wait(5000);
            f.Ping->ReceivedIcmpReply(); // after its check: the outcome turns at once
            QCOMPARE(f.Ping->TimeoutCount, 0);
        }
        seen << StatusName(f.Ping->Status);
        Session->Column += 1;
    }
    QCOMPARE(seen.join(QLatin1Char(' ')), statuses);
    QCOMPARE(f.LogChanges(), log);
    QCOMPARE(Alarms->LineCounter, alarms);
    QCOMPARE(f.AlarmLines().size(), alarms);
    QCOMPARE(f.BugLines(), QStringList());
}

void tst_ServiceToMonitor::AlarmLineAndTurnarounds() {
    TMonitorFixture f;
    App->DefaultInterface->Settings.Edit()->Alarm.Retries = 1;
    // Column 0: answered at once (recorded as 10 ms); column 1: timeout; column 2: 1500 ms.
    f.Ping->SendIcmpRequest();
    f.Ping->ReceivedIcmpReply();
    f.Ping->TimeOut();
    QCOMPARE(int(f.Ping->Turnarounds[0]), 10);
    QCOMPARE(f.Ping->Status, int(UP));
    QCOMPARE(f.Int->Status, int(UP)); // rolled up to the interface
    Session->Column = 1;
    f.Ping->SendIcmpRequest();
    QCOMPARE(int(f.Ping->Turnarounds[1]), 0);
    f.Wait(5000);
    f.Ping->TimeOut();
    QCOMPARE(int(f.Ping->Turnarounds[1]), -1);
    QCOMPARE(f.Ping->Status, int(DOWN));
    QCOMPARE(f.Int->Status, int(DOWN));
    QCOMPARE(
        f.AlarmLines(),
        QStringList{"0 22 Dec 2026 10:00:05\tnode1 (127.0.0.1 Ping) on network Net\tStatus changed from UP to DOWN"});
    Session->Column = 2;
    f.Ping->SendIcmpRequest();
    f.Wait(1500);
    f.Ping->ReceivedIcmpReply();
    QCOMPARE(int(f.Ping->Turnarounds[2]), 1510);
    QCOMPARE(f.Ping->Status, int(LATE));
    QVERIFY(f.AlarmLines().last().startsWith("1 "));
    QCOMPARE(f.Ping->ReplyCount, 2);
    QCOMPARE(f.Ping->MinTurnaround, 10);
    QCOMPARE(f.Ping->MaxTurnaround, 1510);
    QCOMPARE(f.Ping->SumTurnaround, 1520.0);
    // A column past the array is never written; a turnaround beyond two bytes is kept whole.
    Session->Column = int(f.Ping->Turnarounds.size());
    f.Ping->SendIcmpRequest();
    f.Wait(40000);
    f.Ping->ReceivedIcmpReply();
    Session->Column = 3;
    f.Ping->SendIcmpRequest();
    f.Wait(40000);
    f.Ping->ReceivedIcmpReply();
    QCOMPARE(int(f.Ping->Turnarounds[3]), 40010);
    QCOMPARE(f.Ping->MaxTurnaround, 40010);
    QCOMPARE(f.BugLines(), QStringList());
}

void tst_ServiceToMonitor::NoValidAddress() {
    TMonitorFixture f;
    for (const QString& address : {QStringLiteral("no ip address"), QStringLiteral("300.1.1.1")}) {
        f.Int->SetIpAddress(address);
        f.Ping->SendIcmpRequest();
        QVERIFY(!f.Ping->RequestSent);
        f.Ping->TimeOut();
        QCOMPARE(f.Ping->TimeoutCount, 0);
        QCOMPARE(f.Ping->Status, int(UNKNOWN));
    }
    QCOMPARE(f.LogChanges(), QStringList());
}

void tst_ServiceToMonitor::DestroyWritesRecord() {
    TMonitorFixture f;
    f.Ping->Destroy(); // UNKNOWN already: the record is still written
    QCOMPARE(f.LogChanges(), QStringList{"UNKNOWN>UNKNOWN"});
    QVERIFY(LogFile->Buffer.first().contains("\tPing\t127.0.0.1\t\tnode1\tNet\t"));
}

// 127.0.0.1 answers for an hour, then the interface is given an address that never answers:
// the old address's services are closed in the log, the new one's start UNKNOWN, and the up-time
// report credits the new address with none of the old one's up time.
void tst_ServiceToMonitor::AddressChangeStartsOver() {
    TMonitorFixture f;
    TFakeEngine engine;
    LogFile->FileName = f.HomeDir() + QStringLiteral("Models/change.log");
    f.Int->SetUseDefault(false);
    f.Int->Settings.Edit()->Report.IncludeInReport = true;
    f.Int->Settings.Edit()->SelectedServices.Add(ServicesList->FindTcp(QStringLiteral("http")));
    f.Int->UpDateServicesTCP();
    QCOMPARE(f.Int->ServicesToMonitor.size(), size_t(2));
    TServiceToMonitor* ping = f.Int->ServicesToMonitor[0];
    TServiceToMonitor* http = f.Int->ServicesToMonitor[1];
    for (TServiceToMonitor* s : {ping, http}) {
        s->SendIcmpRequest();
        s->ReceivedIcmpReply();
        QCOMPARE(s->Status, int(UP));
    }
    f.Wait(3600 * 1000);
    // Both probes of this interval are out when the address changes.
    ping->SendIcmpRequest();
    http->SendIcmpRequest();
    engine.Calls.clear();
    f.Int->SetIpAddress(QStringLiteral("10.77.0.1"));
    QCOMPARE(f.LogChanges(), (QStringList{"UNKNOWN>UP", "UNKNOWN>UP", "UP>UNKNOWN", "UP>UNKNOWN"}));
    for (int k : {2, 3}) {
        QVERIFY2(LogFile->Buffer[k].contains(QStringLiteral("\t127.0.0.1\t\tnode1\tNet\t")), qPrintable(LogFile->Buffer[k]));
        QVERIFY(LogFile->Buffer[k].contains(QStringLiteral("22 Dec 2026 11:00:00")));
    }
    // The connection still under way to the old address is given up.
    QCOMPARE(engine.Calls, QStringList{"close http (80)"});
    for (TServiceToMonitor* s : {ping, http}) {
        QCOMPARE(s->Status, int(UNKNOWN));
        QCOMPARE(s->LastResult, int(UNKNOWN));
        QCOMPARE(s->StatusSince, ToDateTime(f.Now));
    }
    QCOMPARE(f.Int->Status, int(UNKNOWN));
    QCOMPARE(f.Node->Status, int(UNKNOWN));
    QCOMPARE(f.View->Status, int(UNKNOWN));
    // The old probes' timeout checks count nothing against the new address.
    ping->TimeOut();
    http->TimeOut();
    QCOMPARE(ping->TimeoutCount, 0);
    QCOMPARE(f.LogChanges().size(), 4);
    // The new address never answers: DOWN after three timeouts, from UNKNOWN.
    for (int pass = 0; pass < 3; ++pass) {
        f.Wait(55000);
        ping->SendIcmpRequest();
        http->SendIcmpRequest();
        f.Wait(5000);
        ping->TimeOut();
        http->TimeOut();
    }
    QCOMPARE(engine.Calls.filter(QStringLiteral("echo")).first(), QStringLiteral("echo 10.77.0.1 id1 size32 seq0"));
    QCOMPARE(f.LogChanges().mid(4), (QStringList{"UNKNOWN>DOWN", "UNKNOWN>DOWN"}));
    QVERIFY(LogFile->Buffer[4].contains(QStringLiteral("\t10.77.0.1\t")));
    f.Wait(180000);
    LogFile->Sync();
    QVERIFY(LogFile->Buffer.isEmpty());
    // From midnight to now (11:06:00): 663 minutes unknown, then 3 minutes down, and no up time.
    QStringList lines;
    QString error;
    QVERIFY2(MakeUpTimesReport(ModelReportModel(LogFile), QStringLiteral("22 Dec 2026"), QStringLiteral("Now"), false, lines, error),
             qPrintable(error));
    QCOMPARE(lines, (QStringList{"node1 10.77.0.1", "  Ping     \t0.00\t0.45\t0.00\t99.55",
                                 "  http (80)\t0.00\t0.45\t0.00\t99.55"}));
    QCOMPARE(f.BugLines(), QStringList());
}

void tst_ServiceToMonitor::ProbesGoThroughTheEngine() {
    // No socket: the services reach the engine only through the probe interface.
    TMonitorFixture f;
    TFakeEngine engine;
    f.Int->SetUseDefault(false);
    f.Int->Settings.Edit()->Ping.IcmpDataSize = 33;
    f.Int->Settings.Edit()->SelectedServices.Add(ServicesList->FindTcp(QStringLiteral("http")));
    f.Int->UpDateServicesTCP();
    QCOMPARE(f.Int->ServicesToMonitor.size(), size_t(2));
    TServiceToMonitor* ping = f.Int->ServicesToMonitor[0];
    TServiceToMonitor* http = f.Int->ServicesToMonitor[1];
    ping->SendIcmpRequest();
    http->SendIcmpRequest();
    QCOMPARE(engine.Calls, (QStringList{"echo 127.0.0.1 id1 size33 seq0", "connect http (80)"}));
    // The outcome lands in the engine's column.
    f.Wait(4);
    ping->ReceivedIcmpReply();
    QCOMPARE(int(ping->Turnarounds[5]), 14);
    QCOMPARE(int(ping->Turnarounds[0]), 0);
    // An interface without a valid address sends nothing and shows UNKNOWN.
    f.Int->SetIpAddress(QStringLiteral("10.0.0"));
    engine.Calls.clear();
    ping->SendIcmpRequest();
    QCOMPARE(ping->LastResult, int(UNKNOWN));
    // The timeout check ends a TCP probe still connecting: the engine closes its socket.
    f.Int->SetIpAddress(QStringLiteral("127.0.0.1"));
    engine.Calls.clear();
    http->SendIcmpRequest();
    MonitoredServicesProbes()->CheckTimeout(TServiceToMonitor::ClassVar().List.IndexOf(http));
    QCOMPARE(engine.Calls, (QStringList{"connect http (80)", "close http (80)"}));
    QCOMPARE(http->LastResult, int(DOWN));
    engine.Calls.clear();
    http->Destroy();
    QCOMPARE(engine.Calls, QStringList{"close http (80)"});
}

void tst_ServiceToMonitor::RunningTotals() {
    TMonitorFixture f;
    TServiceToMonitor* p = f.Ping;
    // Answered after 3 ms (recorded as 13), and the same answer once more.
    p->SendIcmpRequest();
    f.Wait(3);
    p->ReceivedIcmpReply();
    p->ReceivedIcmpReply();
    p->TimeOut();
    QCOMPARE(p->SentTotal, uint64_t(1));
    QCOMPARE(p->RepliesTotal, uint64_t(1));
    QCOMPARE(p->TimeoutsTotal, uint64_t(0));
    QCOMPARE(p->LastTurnaround, 13);
    // The duplicate does not count again in the mean's sum and count.
    QCOMPARE(p->ReplyCount, 1);
    QCOMPARE(p->SumTurnaround, 13.0);
    // Timed out, then answered after the check: both count.
    Session->Column = 1;
    p->SendIcmpRequest();
    f.Wait(5000);
    p->TimeOut();
    f.Wait(100);
    p->ReceivedIcmpReply();
    QCOMPARE(p->SentTotal, uint64_t(2));
    QCOMPARE(p->RepliesTotal, uint64_t(2));
    QCOMPARE(p->TimeoutsTotal, uint64_t(1));
    QCOMPARE(p->LastTurnaround, 5110);
    QCOMPARE(p->ReplyCount, 2);
    QCOMPARE(p->SumTurnaround, 5123.0);
    // A turnaround past 16 bits is kept whole in its column.
    Session->Column = 2;
    p->SendIcmpRequest();
    f.Wait(40000);
    p->TimeOut();
    p->ReceivedIcmpReply();
    p->ReceivedIcmpReply();
    QCOMPARE(p->TurnaroundAt(2), 40010);
    QCOMPARE(p->MaxTurnaround, 40010);
    QCOMPARE(p->ReplyCount, 3);
    QCOMPARE(p->SumTurnaround, 45133.0);
    QCOMPARE(p->RepliesTotal, uint64_t(3));
    // Nothing goes out without a valid address, so nothing can time out.
    f.Int->SetIpAddress(QStringLiteral("no ip address"));
    p = f.Int->ServicesToMonitor.at(0);
    const uint64_t sent = p->SentTotal, timeouts = p->TimeoutsTotal;
    p->SendIcmpRequest();
    p->TimeOut();
    QCOMPARE(p->SentTotal, sent);
    QCOMPARE(p->TimeoutsTotal, timeouts);
    // A new session clears the statistics of the graph, not the totals.
    TServiceToMonitor::StatInit();
    QCOMPARE(p->ReplyCount, 0);
    QCOMPARE(p->RepliesTotal, uint64_t(3));
    QCOMPARE(f.BugLines(), QStringList());
}

namespace {
// A pass with one probe that goes nowhere: only the column bookkeeping of the sequence runs.
struct TIdleProbes : TProbeList {
    int Count() override { return 1; }
    void SendProbe(int) override {}
    void CheckTimeout(int) override {}
};
} // namespace

void tst_ServiceToMonitor::HistoryShiftWithoutWindows_data() {
    // passes: sequence starts from a new session (column -1); each pass writes its number into
    // the current column. column: where the session is after them.
    QTest::addColumn<int>("passes");
    QTest::addColumn<int>("column");
    QTest::newRow("edge not reached") << 1380 << 1379;
    QTest::newRow("first shift") << 1381 << 1320;
    QTest::newRow("second shift") << 1441 << 1320;
    QTest::newRow("a day and a half") << 2160 << 1379;
    QTest::newRow("41 shifts") << 3781 << 1320;
}

void tst_ServiceToMonitor::HistoryShiftWithoutWindows() {
    // No status area and no graph exist: the pass itself must move the turnaround history, or
    // the session's column cycles over values of an hour ago.
    QFETCH(int, passes);
    QFETCH(int, column);
    TMonitorFixture f;
    TIdleProbes probes;
    TSequence::Probes = &probes;
    Session->Column = -1;
    Sequence = new TSequence;
    const auto cleanup = qScopeGuard([] {
        delete Sequence;
        Sequence = nullptr;
        TSequence::Probes = nullptr;
    });
    const int width = TServiceToMonitor::HistoryColumns;
    int shifts = 0;
    QStringList statistics; // one line per shift whose statistics are not those of the kept columns
    for (int p = 1; p <= passes; ++p) {
        const int before = Session->Column;
        Sequence->Start();
        if (Session->Column < before) {
            // Right after a shift the statistics cover the kept columns only: passes p - c to
            // p - 1 in columns 0 to c - 1, the rest reading 0.
            ++shifts;
            const int c = Session->Column;
            const double sum = double(c) * (2.0 * p - c - 1) / 2;
            const TServiceToMonitor* s = f.Ping;
            if (s->MaxTurnaround != p - 1 || s->MinTurnaround != p - c || s->ReplyCount != c || s->SumTurnaround != sum)
                statistics << QStringLiteral("pass %1: max %2 min %3 count %4 sum %5")
                                  .arg(p).arg(s->MaxTurnaround).arg(s->MinTurnaround).arg(s->ReplyCount).arg(s->SumTurnaround);
        }
        f.Ping->SetTurnaround(Session->Column, p);
    }
    QCOMPARE(Session->Column, column);
    QCOMPARE(shifts, passes <= width - HistoryShiftColumns ? 0 : (passes - (width - HistoryShiftColumns) + 59) / 60);
    QCOMPARE(statistics, QStringList());
    // Every column up to the current one holds the pass that ran there, oldest on the left; the
    // columns after it read 0 (nothing stale from before a shift).
    QList<int> wrong;
    for (int x = 0; x <= width; ++x)
        if (f.Ping->TurnaroundAt(x) != (x <= column ? passes - (column - x) : 0)) wrong << x;
    QCOMPARE(wrong, QList<int>());
}

namespace {
// The real ICMP engine, wired to the monitored services and driving the scheduler.
void StartLiveEngine() {
    FormIcmp = new TFormIcmp;
    FormIcmp->InitWinsock();
    WireMonitoredServices(FormIcmp);
    TSequence::Probes = MonitoredServicesProbes();
}
void StopLiveEngine() {
    delete Sequence;
    Sequence = nullptr;
    TSequence::Probes = nullptr;
    delete FormIcmp;
    FormIcmp = nullptr;
}
} // namespace

void tst_ServiceToMonitor::LivePing_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("raw") << QStringLiteral("raw");
    QTest::newRow("datagram") << QStringLiteral("datagram");
}

void tst_ServiceToMonitor::LivePing() {
    // The real engine and scheduler on a stepped tick counter: node1 on 127.0.0.1 answers,
    // node2 on the silent host never does (only where the test made one). Retries 2.
    NETNS_LIVE_TEST("LivePing");
    TMonitorFixture f;
    f.UseRealClock();
    App->DefaultInterface->Settings.Edit()->Alarm.Retries = 2;
    StartLiveEngine();
    uint32_t tick = 1000;
    Clock::SetTickSource([&] { return tick; });
    TServiceToMonitor* silent = nullptr;
    if (NetNs::HasSilentHost()) {
        TNode* n2 = f.AddNode(QStringLiteral("node2"), 300, 100);
        TMonitorFixture::Connect(n2, f.Segment);
        auto* i2 = dynamic_cast<TNodeInt*>(n2->Interfaces.at(0));
        i2->SetIpAddress(NetNs::SilentHost());
        silent = i2->ServicesToMonitor.at(0);
    }
    delete Session;
    Session = new TSession;
    Sequence = new TSequence;
    Sequence->MasterTimer->setInterval(12000); // 2 services: step 3500, lag 1
    LogFile->Buffer.clear();
    // After a step, the answer of a probe just sent to an answering address is in before the
    // next step checks it; the silent host's probes wait for nothing.
    auto answersIn = [&] {
        for (const TServiceToMonitor* s : {static_cast<const TServiceToMonitor*>(f.Ping), static_cast<const TServiceToMonitor*>(silent)}) {
            if (!s || s->NodeInt->IpAddress == NetNs::SilentHost()) continue;
            if (!QTest::qWaitFor([s] { return !s->RequestSent || s->ReplyReceived; })) return false;
        }
        return true;
    };
    QStringList pingStates, silentStates;
    for (int pass = 0; pass < 3; ++pass) {
        Sequence->Start();
        for (int s = 0; s < 4; ++s) {
            tick += Sequence->Batched() ? 5 : uint32_t(Sequence->StepMs());
            Sequence->Step();
            QVERIFY(answersIn());
        }
        QVERIFY(Sequence->Finished || !silent);
        pingStates << StatusName(f.Ping->Status);
        if (silent) silentStates << StatusName(silent->Status);
    }
    QCOMPARE(pingStates, (QStringList{"UP", "UP", "UP"}));
    QVERIFY(f.Ping->Turnarounds[0] >= 10 && f.Ping->Turnarounds[2] >= 10);
    if (silent) {
        QCOMPARE(silentStates, (QStringList{"UNKNOWN", "DOWN", "DOWN"}));
        QCOMPARE(silent->TimeoutCount, 3);
        QCOMPARE(int(silent->Turnarounds[1]), -1);
    }
    // Another address is another host: the service starts over, UNKNOWN, reaches DOWN at the
    // silent host and UP at an answering address, with no alarm either way.
    if (silent) {
        f.Int->SetIpAddress(NetNs::SilentHost());
        QCOMPARE(f.Ping->Status, int(UNKNOWN));
        for (int pass = 0; pass < 2; ++pass) {
            Sequence->Start();
            for (int s = 0; s < 4; ++s) {
                tick += uint32_t(Sequence->StepMs());
                Sequence->Step();
                QVERIFY(answersIn());
            }
        }
        QCOMPARE(f.Ping->Status, int(DOWN));
        f.Int->SetIpAddress(QStringLiteral("127.0.0.2"));
        QCOMPARE(f.Ping->Status, int(UNKNOWN));
        Sequence->Start();
        tick += uint32_t(Sequence->StepMs());
        Sequence->Step();
        QVERIFY(QTest::qWaitFor([&] { return f.Ping->Status == UP; }));
        QCOMPARE(Alarms->LineCounter, 0);
    }
    QCOMPARE(f.BugLines(), QStringList());
    StopLiveEngine();
    Clock::SetTickSource({});
}

void tst_ServiceToMonitor::LiveSendErrors_data() {
    LivePing_data();
}

void tst_ServiceToMonitor::LiveSendErrors() {
    // Echo requests the system refuses to send: 10.77.0.1 has no route in the test's namespace,
    // and the segment's broadcast address is not open to an echo socket. Each service is simply DOWN, the
    // reason is one Alarms line at the change with the system's words, and no Bugs line comes,
    // neither for the requests sent at once nor for those the engine's worker sends. Retries 2.
    NETNS_LIVE_TEST("LiveSendErrors");
    TMonitorFixture f;
    Clock::SetNowSource({});
    App->DefaultInterface->Settings.Edit()->Alarm.Retries = 2;
    StartLiveEngine();
    uint32_t tick = 1000;
    Clock::SetTickSource([&] { return tick; });
    f.Int->SetIpAddress(QStringLiteral("10.77.0.1"));
    TNode* n2 = f.AddNode(QStringLiteral("node2"), 300, 100);
    TMonitorFixture::Connect(n2, f.Segment);
    auto* i2 = dynamic_cast<TNodeInt*>(n2->Interfaces.at(0));
    i2->SetIpAddress(QStringLiteral("10.211.0.255"));
    TServiceToMonitor* broadcast = i2->ServicesToMonitor.at(0);
    delete Session;
    Session = new TSession;
    Sequence = new TSequence;
    Sequence->MasterTimer->setInterval(12000);
    const QStringList before = f.AlarmLines();
    for (int pass = 0; pass < 4; ++pass) {
        Sequence->Start();
        for (int s = 0; s < 4; ++s) {
            tick += uint32_t(Sequence->StepMs());
            Sequence->Step();
        }
    }
    QCOMPARE(f.Ping->Status, int(DOWN));
    QCOMPARE(broadcast->Status, int(DOWN));
    QCOMPARE(f.BugLines(), QStringList());
    const QStringList said = f.AlarmLines().mid(before.size());
    const QStringList expected{
        QStringLiteral(": node1 (10.77.0.1 Ping) on network Net: cannot send the echo request: 10051 (Network is unreachable)"),
        QStringLiteral(": node2 (10.211.0.255 Ping) on network Net: cannot send the echo request: 10013 (Permission denied)")};
    for (const QString& line : expected)
        QVERIFY2(said.filter(line).size() == 1, qPrintable(said.join(QLatin1Char('\n'))));
    // A request the worker sends at its moment fails the same way, told to its service.
    QVERIFY(FormIcmp->Queues());
    f.Ping->PendingReason.clear();
    FormIcmp->SendRequest(f.Int->IpAddress, 1, 32, f.Ping->RegistryIndex(), TIcmpSocket::SteadyNs());
    QVERIFY(QTest::qWaitFor([&] {
        FormIcmp->DeliverUntil(INT64_MAX);
        return !f.Ping->PendingReason.isEmpty();
    }));
    QCOMPARE(f.Ping->PendingReason, QStringLiteral("cannot send the echo request: 10051 (Network is unreachable)"));
    QCOMPARE(f.BugLines(), QStringList());
    StopLiveEngine();
    Clock::SetTickSource({});
}

void tst_ServiceToMonitor::LiveAheadPass_data() {
    LivePing_data();
}

void tst_ServiceToMonitor::LiveAheadPass() {
    // The real engine and scheduler on the real clock: 10 Ping services at a 6 s interval
    // (step 100 ms, lag 50). The engine sends each request at its moment, so the GUI thread
    // wakes about once a second instead of once a step, and every answer still counts before
    // its timeout check, with the turnaround measured when it arrived.
    NETNS_LIVE_TEST("LiveAheadPass");
    TMonitorFixture f;
    f.UseRealClock();
    StartLiveEngine();
    std::vector<TServiceToMonitor*> pings{f.Ping};
    f.Int->SetIpAddress(QStringLiteral("127.0.0.1"));
    for (int i = 2; i <= 10; ++i) {
        TNode* n = f.AddNode(QStringLiteral("node%1").arg(i), 100 + 40 * i, 100);
        TMonitorFixture::Connect(n, f.Segment);
        auto* in = dynamic_cast<TNodeInt*>(n->Interfaces.at(0));
        in->SetIpAddress(QStringLiteral("127.0.0.%1").arg(i));
        pings.push_back(in->ServicesToMonitor.at(0));
    }
    delete Session;
    Session = new TSession;
    Sequence = new TSequence;
    Sequence->MasterTimer->setInterval(6000);
    int wakes = 0;
    QObject::connect(Sequence->StepTimer, &QTimer::timeout, Sequence, [&] { ++wakes; });
    Sequence->Start();
    QCOMPARE(Sequence->StepMs(), int64_t(100));
    QVERIFY(QTest::qWaitFor([] { return Sequence->Finished; }, 15000));
    for (TServiceToMonitor* p : pings) {
        QCOMPARE(StatusName(p->Status), QStringLiteral("UP"));
        QCOMPARE(p->SentTotal, uint64_t(1));
        QCOMPARE(p->TimeoutCount, 0);
        QVERIFY2(p->Turnarounds[0] >= 10 && p->Turnarounds[0] < 110, qPrintable(QString::number(p->Turnarounds[0])));
    }
    // 60 steps; a wake-up about every second.
    QVERIFY2(wakes <= 12, qPrintable(QString::number(wakes)));
    QCOMPARE(f.BugLines(), QStringList());
    StopLiveEngine();
}

void tst_ServiceToMonitor::LiveTcp_data() {
    QTest::addColumn<QString>("address");
    QTest::newRow("ipv4") << QStringLiteral("127.0.0.1");
    QTest::newRow("ipv6") << QStringLiteral("::1");
}

void tst_ServiceToMonitor::LiveTcp() {
    // An http service on a loopback port: listening gives UP; a closed (refusing) port gives
    // timeouts and DOWN with one alarm only after Retries of them.
    QFETCH(QString, address);
    TMonitorFixture f;
    f.UseRealClock();
    f.Int->SetIpAddress(address);
    App->DefaultInterface->Settings.Edit()->Alarm.Retries = 2;
    auto* mon = new TCountingClientMon;
    WireTcpProbes(mon);
    TInetAddr local;
    QVERIFY(Sock::ParseAddress(address, local));
    const TSocket listener = Sock::Open(Sock::Tcp, local.V6);
    QCOMPARE(Sock::Bind(listener, local), 0);
    QCOMPARE(Sock::Listen(listener, 5), 0);
    TInetAddr where;
    Sock::LocalAddress(listener, &where);
    ServicesList->FindTcp(QStringLiteral("http"))->Port = where.Port;
    f.Int->SetUseDefault(false);
    f.Int->Settings.Edit()->SelectedServices.Clear();
    f.Int->Settings.Edit()->SelectedServices.Add(ServicesList->FindTcp(QStringLiteral("http")));
    f.Int->Settings.Edit()->Alarm.Retries = 2;
    f.Int->Settings.Edit()->Alarm.AddToWindow = true;
    f.Int->Settings.Edit()->Alarm.SendMail = false; // its own settings start from the factory ones
    f.Int->Settings.Edit()->Ping.Timeout = 1000;
    f.Int->UpDateServicesTCP();
    f.Int->UpDateServicesICMP();
    QCOMPARE(f.Int->ServicesToMonitor.size(), size_t(1));
    auto* tcp = dynamic_cast<TServiceToMonitorTCP*>(f.Int->ServicesToMonitor[0]);
    QVERIFY(tcp);
    LogFile->Buffer.clear();

    tcp->SendIcmpRequest();
    QVERIFY(QTest::qWaitFor([&] { return tcp->ReplyReceived; }));
    // The answered probe's connection is closed at once: nothing stays open until the next.
    QCOMPARE(tcp->Socket, INVALID_SOCKET);
    const TSocket accepted = Sock::Accept(listener, nullptr);
    QVERIFY(accepted != INVALID_SOCKET);
    char byte = 0;
    QVERIFY(QTest::qWaitFor([&] { return Sock::Recv(accepted, &byte, 1) == 0; })); // the client's FIN
    Sock::Close(accepted);
    tcp->TimeOut();
    QCOMPARE(tcp->Status, int(UP));
    Sock::Close(listener);
    QStringList states;
    for (int i = 0; i < 3; ++i) {
        const int connects = mon->Connects;
        tcp->SendIcmpRequest(); // closes the previous connection first
        QVERIFY(QTest::qWaitFor([&] { return mon->Connects > connects; })); // refused
        QVERIFY(!tcp->ReplyReceived);
        QCOMPARE(tcp->Socket, INVALID_SOCKET);
        tcp->TimeOut();
        states << StatusName(tcp->Status);
    }
    QCOMPARE(states, (QStringList{"UP", "DOWN", "DOWN"}));
    QCOMPARE(f.LogChanges(), (QStringList{"UNKNOWN>UP", "UP>DOWN"}));
    for (const QString& record : LogFile->Buffer) QCOMPARE(record.split(QLatin1Char('\t')).value(3), address);
    QCOMPARE(Alarms->LineCounter, 1);
    // The change, then its reason once, though each of the three probes was refused.
    const QStringList lines = f.AlarmLines();
    QVERIFY2(lines.size() == 2, qPrintable(lines.join(QLatin1Char('\n'))));
    QVERIFY2(lines[0].startsWith(QLatin1String("0 ")) &&
                 lines[0].endsWith("\tnode1 (" + address + " http (" + QString::number(where.Port) +
                                   ")) on network Net\tStatus changed from UP to DOWN"),
             qPrintable(lines[0]));
    QVERIFY2(lines[1].endsWith(": node1 (" + address + " http (" + QString::number(where.Port) +
                               ")) on network Net: cannot connect: 10061 (Connection refused)"),
             qPrintable(lines[1]));
    QCOMPARE(f.BugLines(), QStringList());
    ServicesList->FindTcp(QStringLiteral("http"))->Port = 80;
    f.Int->Settings.Edit()->SelectedServices.Clear();
    f.Int->UpDateServicesTCP();
    delete mon;
}

void tst_ServiceToMonitor::RealClockSession() {
    // The whole road of a probe on the real clock and real timers: a session start, the step
    // timer's probe, the echo reply, the status and its log record.
    if (TIcmpSocket::Available() == TIcmpSocket::None) QSKIP("no ICMP socket kind can be opened here");
    TMonitorFixture f;
    f.UseRealClock();
    StartLiveEngine();
    delete Session;
    Session = new TSession;
    Sequence = new TSequence;
    Sequence->MasterTimer->setInterval(6000); // one service: step 1000 ms, lag 5
    Session->Start();
    QCOMPARE(Sequence->StepMs(), qint64(1000));
    QVERIFY(QTest::qWaitFor([&] { return f.Ping->Status == UP; }, 5000));
    QCOMPARE(f.LogChanges(), QStringList{"UNKNOWN>UP"});
    QVERIFY(f.Ping->Turnarounds[0] >= 10);
    QCOMPARE(f.BugLines(), QStringList());
    StopLiveEngine();
}

void tst_ServiceToMonitor::LiveDualStack_data() {
    LivePing_data();
}

void tst_ServiceToMonitor::LiveDualStack() {
    // IPv4 and IPv6 interfaces in one model, on the real engine and scheduler: this host and a
    // host routed through the peer answer over both families, the silent peer does not, a host
    // behind a link that delays each way by 150 ms answers LATE (timeout 200 ms); when the
    // routed host's link goes, its two interfaces go DOWN and the others stay as they were. The
    // log records carry each address as it stands.
    NETNS_LIVE_TEST("LiveDualStack");
    TMonitorFixture f;
    f.UseRealClock();
    App->DefaultInterface->Settings.Edit()->Alarm.Retries = 1;
    App->DefaultInterface->Settings.Edit()->Ping.Timeout = 2 * NetNs::DelayMs - 100;
    StartLiveEngine();
    QVERIFY(FormIcmp->Ip6());
    uint32_t tick = 1000;
    Clock::SetTickSource([&] { return tick; });
    const QStringList addresses{QStringLiteral("127.0.0.1"), QStringLiteral("::1"), NetNs::RoutedHost(),
                                NetNs::RoutedHost6(), NetNs::SilentHost6(), NetNs::DelayedHost6()};
    std::vector<TServiceToMonitor*> pings{f.Ping};
    f.Int->SetIpAddress(addresses[0]);
    for (int i = 1; i < int(addresses.size()); ++i) {
        TNode* n = f.AddNode(QStringLiteral("node%1").arg(i + 1), 100 + 40 * i, 100);
        TMonitorFixture::Connect(n, f.Segment);
        auto* in = dynamic_cast<TNodeInt*>(n->Interfaces.at(0));
        in->SetIpAddress(addresses[i]);
        QVERIFY(in->IpAddressValid());
        pings.push_back(in->ServicesToMonitor.at(0));
    }
    delete Session;
    Session = new TSession;
    Sequence = new TSequence;
    Sequence->MasterTimer->setInterval(30000);
    LogFile->Buffer.clear();
    // After a step, the answer of a probe just sent to an answering address is in before the
    // next step checks it.
    QSet<QString> logged; // the address field of every record written (the buffer is synced away)
    const auto pass = [&](const QStringList& silent) -> QStringList {
        Sequence->Start();
        for (int step = 0; step < 20 && !Sequence->Finished; ++step) {
            tick += Sequence->Batched() ? 5 : uint32_t(Sequence->StepMs());
            Sequence->Step();
            for (const TServiceToMonitor* s : pings) {
                if (silent.contains(s->NodeInt->IpAddress)) continue;
                if (!QTest::qWaitFor([s] { return !s->RequestSent || s->ReplyReceived; })) return {"no answer"};
            }
            for (const QString& record : LogFile->Buffer) logged.insert(record.split(QLatin1Char('\t')).value(3));
        }
        QStringList states;
        for (const TServiceToMonitor* s : pings) states << StatusName(s->Status);
        return states;
    };
    QCOMPARE(pass({NetNs::SilentHost6()}), (QStringList{"UP", "UP", "UP", "UP", "DOWN", "LATE"}));
    const int late = pings.back()->Turnarounds[0];
    QVERIFY2(late >= 2 * NetNs::DelayMs, qPrintable(QString::number(late)));
    if (kind == QLatin1String("raw")) {
        QVERIFY(NetNs::SetRoutedLink(false));
        const auto restore = qScopeGuard([] { NetNs::SetRoutedLink(true); });
        QCOMPARE(pass(addresses.mid(2, 3)), (QStringList{"UP", "UP", "DOWN", "DOWN", "DOWN", "LATE"}));
        QVERIFY(NetNs::SetRoutedLink(true));
    }
    QCOMPARE(logged, QSet<QString>(addresses.begin(), addresses.end()));
    QCOMPARE(f.BugLines(), QStringList());
    StopLiveEngine();
    Clock::SetTickSource({});
}

QTEST_MAIN(tst_ServiceToMonitor)
#include "tst_ServiceToMonitor.moc"
