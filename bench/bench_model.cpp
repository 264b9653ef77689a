// How long building a large network takes and how much memory it holds: 5,000 nodes dropped on
// one view, each auto-connected to the nearest of 50 segments (a node interface with its Ping
// service, a segment interface and a connection) the way the model reader builds them (page
// hidden while it works), then the model closed; and 1,000 nodes dropped one by one on a visible page. The
// same run also builds 5,000 bare nodes as the peer the figures are compared with. Medians of several runs.
#include "core/U_Alarms.h"
#include "core/U_App.h"
#include "model/U_FormView.h"
#include "model/U_Grid.h"
#include "model/U_Model.h"
#include "model/U_Node.h"
#include "model/U_NodeInt.h"
#include "model/U_Segment.h"
#include "model/U_ServiceToMonitor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPixmap>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
long RssKb(const char* field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLong();
    return -1;
}

struct TRun {
    double BuildMs, CloseMs;
    long RssDeltaKb;
};

TRun Build(int nodes, bool connected, bool bulk) {
    const QPixmap picture(32, 32);
    auto* view = new TFormView(QStringLiteral("Bench"), 4, 0, true);
    view->Select(true);
    const int segments = 50;
    for (int s = 0; s < segments; ++s)
        new TSegment(60, 300 + s * 400, 20000, 4, view, QStringLiteral("s"), true);
    const long before = RssKb("VmRSS:");
    QElapsedTimer t;
    t.start();
    if (bulk) view->BeginBulk();
    for (int i = 0; i < nodes; ++i) {
        const int row = i / 100, col = i % 100;
        auto* n = new TNode(picture, QStringLiteral("Computer.bmp"), 60 + col * 150, 200 + row * 400, 32, 32,
                            QStringLiteral("node %1").arg(i), view, true);
        if (connected) n->AutoConnect();
    }
    if (bulk) view->EndBulk();
    const double build = t.nsecsElapsed() / 1e6;
    const long after = RssKb("VmRSS:");
    t.restart();
    App->Model->Close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const double close = t.nsecsElapsed() / 1e6;
    return {build, close, after - before};
}

template <class F> double Median(std::vector<TRun>& runs, F field) {
    std::vector<double> v;
    for (const TRun& r : runs)
        v.push_back(double(field(r)));
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    App = new TApp(dir.path() + QStringLiteral("/bin"));
    App->Model = new TModel;
    App->DefaultInterface = new TDefaultNodeInt(true);
    App->State = App->Running;
    GarbageList = new TGarbageList;
    const int nodes = argc > 1 ? atoi(argv[1]) : 5000;
    const int repeats = 3;
    std::vector<TRun> full, bare, shown;
    for (int r = 0; r < repeats; ++r) {
        full.push_back(Build(nodes, true, true));
        bare.push_back(Build(nodes, false, true));
    }
    // One node at a time on a visible page, as the user drops them (fewer nodes: it grows with
    // the number of controls already on the page).
    const int interactive = std::min(nodes, 1000);
    for (int r = 0; r < repeats; ++r)
        shown.push_back(Build(interactive, true, false));
    const double fb = Median(full, [](const TRun& r) { return r.BuildMs; });
    const double bb = Median(bare, [](const TRun& r) { return r.BuildMs; });
    std::printf("nodes: %d (each with interface, Ping service, segment interface, connection)\n", nodes);
    std::printf("build connected network: median %.0f ms (%.1f us per node)\n", fb, fb * 1000 / nodes);
    std::printf("build bare nodes (peer):  median %.0f ms; ratio %.2f\n", bb, fb / bb);
    std::printf("close connected network:  median %.0f ms\n",
                Median(full, [](const TRun& r) { return r.CloseMs; }));
    std::printf("%d nodes dropped one by one on a visible page: median %.0f ms (%.1f us per node)\n",
                interactive, Median(shown, [](const TRun& r) { return r.BuildMs; }),
                Median(shown, [](const TRun& r) { return r.BuildMs; }) * 1000 / interactive);
    // Only the first run starts from a fresh heap; later runs reuse what the earlier ones freed.
    std::printf("memory held by the connected network (first run): %.1f MB (%.1f KB per node)\n",
                full[0].RssDeltaKb / 1024.0, full[0].RssDeltaKb / double(nodes));
    std::printf("peak RSS of the run: %.1f MB\n", RssKb("VmHWM:") / 1024.0);
    std::printf("monitored services left after close: %d\n", TServiceToMonitor::ClassVar().List.Count());
    return 0;
}
