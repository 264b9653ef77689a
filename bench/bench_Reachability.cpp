// Cost of reading the drawing as a dependency graph, on a model of 10,000 nodes: the monitor on a
// home segment with R routers, each router with its own far segment of hosts.
//   bench_Reachability [nodes] [routers]
// Prints the time to build the graph and its dominators (after an edit of the drawing), one alarm decision with the graph
// already built (what each status change that raises the alarms pays), the page marks after a
// router fails, and the listing of the nodes behind a router for its mail. Compare with the
// probes of bench_MonitorScale for the same number of services.
#include "gui/views/U_ViewControls.h"
#include "model/ModelTestEnv.h"
#include "core/U_GenProc.h"
#include "model/U_Connection.h"
#include "model/U_Node.h"
#include "model/U_Reachability.h"
#include "model/U_Segment.h"
#include "model/U_SegmentInt.h"
#include "model/U_ServiceToMonitor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <vector>

namespace {
// The file reader's way of joining a node to a segment (the drag of the editor reparents its
// rubber band among all the page's widgets, which is not what is measured here).
void Wire(TNode* node, TSegment* segment, int x, const QString& address) {
    auto* connection = new TConnection(node->View);
    auto* i = new TNodeInt(node, connection, 0, 0, node->View, true, true);
    new TSegmentInt(segment, connection, x, 0, node->View);
    i->SetIpAddress(address);
}

void SetStatus(TNode* node, int status) {
    for (TRootInt* ri : node->Interfaces)
        for (TServiceToMonitor* s : dynamic_cast<TNodeInt*>(ri)->ServicesToMonitor) s->Status = s->LastResult = status;
}

double Us(const QElapsedTimer& t, int runs) { return double(t.nsecsElapsed()) / 1000.0 / runs; }
} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int nodes = argc > 1 ? atoi(argv[1]) : 10000;
    const int routers = argc > 2 ? atoi(argv[2]) : 100;
    ModelTestEnv env;
    TFormView* view = ModelTestEnv::NewView(QStringLiteral("Net"));
    Views::Widget(view)->hide(); // painting the page between every node would be what is measured
    auto* home = new TSegment(10, 100, 30000, 4, view, QStringLiteral("home"), true);
    auto* monitor = new TNode(ModelTestEnv::Picture(), QStringLiteral("Computer.bmp"), 20, 20, 32, 32,
                              QStringLiteral("monitor"), view, true);
    Wire(monitor, home, 10, QStringLiteral("127.0.0.1"));
    const int hostsPerRouter = (nodes - 1 - routers + routers - 1) / routers;
    std::vector<TNode*> routerNodes, hosts;
    for (int r = 0; r < routers; ++r) {
        auto* router = new TNode(ModelTestEnv::Picture(), QStringLiteral("Computer.bmp"), 60 + r * 200, 200, 32, 32,
                                 QStringLiteral("r%1").arg(r), view, true);
        auto* far = new TSegment(60 + r * 200, 400 + (r % 2) * 40, 190, 4, view, QStringLiteral("s%1").arg(r), true);
        Wire(router, home, 60 + r * 200, QStringLiteral("10.%1.0.1").arg(r));
        Wire(router, far, 5, QStringLiteral("10.%1.1.1").arg(r));
        routerNodes.push_back(router);
        for (int h = 0; h < hostsPerRouter; ++h) {
            auto* host = new TNode(ModelTestEnv::Picture(), QStringLiteral("Computer.bmp"), 60 + r * 200 + (h % 5) * 36,
                                   500 + (h / 5) * 40, 32, 32, QStringLiteral("h%1_%2").arg(r).arg(h), view, true);
            Wire(host, far, 10 + (h % 90) * 2, QStringLiteral("10.%1.1.%2").arg(r).arg(2 + h));
            hosts.push_back(host);
        }
    }
    for (TNode* n : TNode::ClassVar().List) SetStatus(n, UP);
    TReachability* reach = Reachability();
    reach->SetSuppress(true);
    std::printf("nodes %d (%d routers, %d hosts each), segments %d, connections %d, monitored services %d\n",
                TNode::ClassVar().List.Count(), routers, hostsPerRouter, TSegment::ClassVar().List.Count(),
                TConnection::ClassVar().List.Count(), TServiceToMonitor::ClassVar().List.Count());

    TNode* probe = hosts[size_t(hostsPerRouter / 2)];
    QElapsedTimer t;
    t.start();
    const int builds = 20;
    for (int i = 0; i < builds; ++i) {
        ++TopologyRevision; // as after any edit of the drawing: the next question builds anew
        reach->FailedAbove(probe, true);
    }
    const double buildUs = Us(t, builds);
    SetStatus(routerNodes[0], DOWN);
    const int decisions = 20000;
    int behind = 0;
    t.restart();
    for (int i = 0; i < decisions; ++i) behind += reach->FailedAbove(probe, true) == routerNodes[0];
    const double decisionUs = Us(t, decisions);
    const int refreshes = 50;
    t.restart();
    for (int i = 0; i < refreshes; ++i) {
        SetStatus(routerNodes[size_t(i % routers)], i % 2 ? UP : DOWN);
        reach->RefreshMarks();
    }
    const double refreshUs = Us(t, refreshes);
    SetStatus(routerNodes[0], DOWN);
    t.restart();
    size_t listed = 0;
    const int listings = 200;
    for (int i = 0; i < listings; ++i) listed += reach->NodesBehind(routerNodes[0]).size();
    const double listUs = Us(t, listings);
    std::printf("build graph and dominators: %.0f us\n", buildUs);
    std::printf("alarm decision (graph built): %.1f us (%d of %d behind)\n", decisionUs, behind, decisions);
    std::printf("page marks after a status change: %.0f us\n", refreshUs);
    std::printf("nodes behind a router for its mail: %.0f us (%zu nodes)\n", listUs, listed / listings);
    std::printf("a storm: every host behind one router decided: %.1f ms\n", decisionUs * hostsPerRouter / 1000.0);
    std::fflush(stdout);
    std::_Exit(0); // tearing down 10,000 node widgets is not what is measured
}
