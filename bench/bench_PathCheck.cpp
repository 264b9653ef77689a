// Cost of holding alarms until their path is probed, on 10,000 nodes behind 100 routers: the
// monitor on a home segment, each router with its own far segment of hosts, Ping on every
// node, Retries 1, "Suppress alarms behind a failed node" on or off. Passes on a stepped clock:
// every service probed once per 10 s pass, in registry order, its outcome at once; the
// scheduler's one-second wake-ups hand the path probes' answers (routers still up answer) and
// timeouts over. Pass 1 all up; then every router fails (pass 2, where all alarms come) and
// stays down (pass 3); then they come back (pass 4, the UP alarms).
//   bench_PathCheck [nodes] [routers] [failing routers]
// Prints per pass and setting: CPU ms of the pass, path probes sent, alarms raised, held at
// most and dropped. Median of 3 runs each.
#include "gui/views/U_ViewControls.h"
#include "core/U_Alarms.h"
#include "core/U_GenProc.h"
#include "model/ModelTestEnv.h"
#include "model/U_Connection.h"
#include "model/U_Node.h"
#include "model/U_NodeSettings.h"
#include "model/U_Reachability.h"
#include "model/U_Segment.h"
#include "model/U_SegmentInt.h"
#include "model/U_ServiceToMonitor.h"
#include "model/U_ModelEvents.h"
#include "monitor/U_MonitorProbes.h"
#include "monitor/U_PathCheck.h"
#include "monitor/U_Session.h"
#include "platform/P_Socket.h"

#include <QApplication>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <unordered_set>
#include <vector>

namespace {
void Wire(TNode* node, TSegment* segment, int x, const QString& address) {
    auto* connection = new TConnection(node->View);
    auto* i = new TNodeInt(node, connection, 0, 0, node->View, true, true);
    new TSegmentInt(segment, connection, x, 0, node->View);
    i->SetIpAddress(address);
}

double CpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct TSentProbe {
    QString Address;
    int Sequence;
};

class TBenchProber : public TPathProber {
public:
    bool SendPathEcho(const QString& address, int, int sequence) override {
        Queue.push_back({address, sequence});
        ++Sent;
        return true;
    }
    std::vector<TSentProbe> Queue;
    uint64_t Sent = 0;
};

QDateTime Now(QDate(2026, 12, 22), QTime(10, 0, 0));
int Alarming = 0; // status changes that alarm
uint32_t Tick = 1000;
} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int nodes = argc > 1 ? atoi(argv[1]) : 10000;
    const int routers = argc > 2 ? atoi(argv[2]) : 100;
    const int failing = argc > 3 ? atoi(argv[3]) : routers;
    ModelTestEnv env;
    Clock::SetNowSource([] { return Now; });
    Clock::SetTickSource([] { return Tick; });
    TSettings& d = *App->DefaultInterface->Settings.Edit();
    d.Alarm = TAlarmSettings{};
    d.Alarm.Retries = 1;
    d.Alarm.AddToWindow = false; // the alarm's own actions are not what is measured
    Session = new TSession;
    Session->Column = 0;
    WireMonitoredServices(nullptr);
    QObject::connect(ModelEvents(), &TModelEvents::ServiceAlarm, ModelEvents(), [](TServiceToMonitor*) { ++Alarming; });
    TFormView* view = ModelTestEnv::NewView(QStringLiteral("Net"));
    Views::Widget(view)->hide();
    auto* home = new TSegment(10, 100, 30000, 4, view, QStringLiteral("home"), true);
    auto* monitor = new TNode(ModelTestEnv::Picture(), QStringLiteral("Computer.bmp"), 20, 20, 32, 32, QStringLiteral("monitor"), view, true);
    Wire(monitor, home, 10, QStringLiteral("127.0.0.1"));
    const int hostsPerRouter = (nodes - 1 - 1) / routers;
    std::vector<TNode*> routerNodes;
    std::unordered_set<const TNode*> failed;
    std::vector<const TNode*> routerOf; // per service: its node's router (or itself)
    for (int r = 0; r < routers; ++r) {
        auto* router = new TNode(ModelTestEnv::Picture(), QStringLiteral("Computer.bmp"), 60 + r * 200, 200, 32, 32,
                                 QStringLiteral("r%1").arg(r), view, true);
        auto* far = new TSegment(60 + r * 200, 400, 190, 4, view, QStringLiteral("s%1").arg(r), true);
        Wire(router, home, 60 + r * 200, QStringLiteral("10.%1.0.1").arg(r));
        Wire(router, far, 5, QStringLiteral("10.%1.1.1").arg(r));
        dynamic_cast<TNodeInt*>(router->Interfaces.at(1))->Monitor = false;
        routerNodes.push_back(router);
        for (int h = 0; h < hostsPerRouter; ++h) {
            auto* host = new TNode(ModelTestEnv::Picture(), QStringLiteral("Computer.bmp"), 60 + r * 200 + (h % 5) * 36,
                                   500 + (h / 5) * 40, 32, 32, QStringLiteral("h%1_%2").arg(r).arg(h), view, true);
            Wire(host, far, 10 + (h % 90) * 2, QStringLiteral("10.%1.1.%2").arg(r).arg(2 + h));
        }
    }
    const auto& services = TServiceToMonitor::ClassVar().List;
    std::unordered_map<const TNode*, const TNode*> upstream;
    for (TNode* r : routerNodes)
        for (TNode* n : Reachability()->NodesBehind(r)) upstream[n] = r;
    std::printf("nodes %d (%d routers, %d hosts each, %d routers fail), monitored services %d; load ",
                TNode::ClassVar().List.Count(), routers, hostsPerRouter, failing, services.Count());
    {
        QFile f(QStringLiteral("/proc/loadavg"));
        if (f.open(QIODevice::ReadOnly)) std::printf("%s", f.readAll().constData());
    }
    TBenchProber prober;
    PathCheck()->Prober = &prober;

    auto answerable = [&](const QString& address) {
        for (int r = 0; r < routers; ++r)
            if (address == QStringLiteral("10.%1.0.1").arg(r)) return !failed.count(routerNodes[size_t(r)]);
        return true;
    };
    // The scheduler's wake-up: the answers of the routers still up, then the timeouts.
    auto wake = [&] {
        std::vector<TSentProbe> q = std::exchange(prober.Queue, {});
        for (const TSentProbe& p : q)
            if (answerable(p.Address)) PathCheck()->Answer(p.Sequence, p.Address);
        PathCheck()->AnswersIn(Tick);
    };
    struct TResult {
        double Ms;
        uint64_t Probes;
        int Through, MaxHeld;
        uint64_t Dropped;
    };
    auto pass = [&](bool routersAnswer) {
        const int count = services.Count();
        const double stepMs = 10000.0 / count;
        double clockMs = 0;
        int maxHeld = 0;
        const uint64_t probes = prober.Sent, dropped = PathCheck()->AlarmsSuppressed;
        const int alarming = Alarming, heldBefore = PathCheck()->HeldCount();
        const double t0 = CpuMs();
        for (int i = 0; i < count; ++i) {
            TServiceToMonitor* s = services[i];
            if (!s->NodeInt->Active()) continue; // the scheduler's probe would find nothing to send to
            const TNode* node = s->NodeInt->Node();
            const auto up = upstream.find(node);
            // A router that fails just after its own probe still answers that one.
            const bool answers = up == upstream.end() ? !failed.count(node) || routersAnswer : !failed.count(up->second);
            s->SendTime = Clock::Now();
            s->RequestSent = true;
            s->ReplyReceived = false;
            if (answers)
                s->ReceivedIcmpReply(2);
            else
                s->TimeOut();
            clockMs += stepMs;
            const int whole = int(clockMs);
            if (whole > 0) {
                clockMs -= whole;
                Now = Now.addMSecs(whole);
                const uint32_t second = Tick / 1000;
                Tick += uint32_t(whole);
                if (Tick / 1000 != second) wake();
            }
            maxHeld = std::max(maxHeld, PathCheck()->HeldCount());
        }
        for (int k = 0; k < 6; ++k) { // the rest of the interval: the last timeouts come in
            Now = Now.addMSecs(1000);
            Tick += 1000;
            wake();
        }
        const double ms = CpuMs() - t0;
        const uint64_t gone = PathCheck()->AlarmsSuppressed - dropped;
        return TResult{ms, prober.Sent - probes, Alarming - alarming - int(gone) - PathCheck()->HeldCount() + heldBefore, maxHeld, gone};
    };

    for (bool afterOwnProbe : {false, true})
    for (bool suppress : {true, false}) {
        std::vector<std::vector<TResult>> runs(4);
        for (int run = 0; run < 3; ++run) {
            Reachability()->SetSuppress(suppress);
            failed.clear();
            runs[0].push_back(pass(false));
            for (int r = 0; r < failing; ++r) failed.insert(routerNodes[size_t(r)]);
            runs[1].push_back(pass(afterOwnProbe));
            runs[2].push_back(pass(false));
            failed.clear();
            runs[3].push_back(pass(false));
            pass(false); // every host back UP before the next run
        }
        std::printf("routers fail %s, suppress %s\n", afterOwnProbe ? "just after their own probe" : "before their probe",
                    suppress ? "on" : "off");
        static const char* const names[4] = {"all up", "routers fail", "routers still down", "routers back"};
        for (int p = 0; p < 4; ++p) {
            std::vector<TResult> r = runs[size_t(p)];
            std::sort(r.begin(), r.end(), [](const TResult& a, const TResult& b) { return a.Ms < b.Ms; });
            const TResult& m = r[1];
            std::printf("  %-18s: %7.1f ms CPU (median of 3), path probes %llu, alarms through %d, held at most %d, dropped %llu\n",
                        names[p], m.Ms, (unsigned long long)m.Probes, m.Through, m.MaxHeld,
                        (unsigned long long)m.Dropped);
        }
    }
    std::fflush(stdout);
    std::_Exit(0); // tearing down 10,000 node widgets is not what is measured
}
