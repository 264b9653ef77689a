// Loading and saving generated models: bench_ModelFile [--own-windows] [--no-tree | --hidden-tree]
// [nodes ...]
// (default 5000 50000). The views are the pages of one view area in sight, one page shown at a
// time, as in the program's main window, with the network tree in sight beside them; with
// --own-windows each view is a window of its own instead, all of them in sight at once, so every
// view's controls are made during the load (the program never shows its views that way: it is the
// worst case of the controls' cost); with --no-tree no network tree exists (a run without windows),
// with --hidden-tree it exists out of sight.
// Each model has one network of 100 nodes per 100 nodes, every node joined to its network's
// segment by one connection, with Ping and one TCP service selected, a memo line and a comment
// line per node. For each size: the median of three loads, three saves and three closes (what
// opening another model or quitting waits for), and as the peer
// in the same run the time to read the same file's lines with QFile alone; the CPU time of the
// loads (the GUI thread's, which a busy machine disturbs less than the elapsed time); the peak
// resident memory of the process after the size's runs.
#include "../tests/persistence/ModelEnv.h"

#include "gui/views/U_ViewControls.h"
#include "gui/tree/U_TreeView.h"
#include "gui/common/U_WidgetProc.h"
#include "model/U_FormView.h"
#include "model/U_Node.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStackedWidget>
#include <cstring>
#include <memory>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {
QByteArray Generate(int nodes) {
    const int perView = 100;
    const int views = (nodes + perView - 1) / perView;
    QByteArray s;
    s.reserve(qsizetype(nodes) * 400);
    const auto line = [&](const QByteArray& l) { s += l + "\r\n"; };
    line("[Properties]");
    line("Application=Nyvora");
    line("Version=1.5");
    line("FileType=Model");
    line("Interval=60000");
    line("IcmpSelected=1");
    line("[TcpServices]");
    line("ssh\t22\t");
    line("http\t80\t");
    line("[TcpServiceCommandList]");
    line("[UdpServices]");
    line("[UdpServiceCommandList]");
    line("[DefaultSelectedServices]");
    line("80");
    line("[MailToAddresses]");
    line("ops@example.org");
    line("[MailContents]");
    line("[Forms]");
    for (int v = 0; v < views; ++v) line("Network " + QByteArray::number(v) + "\t0\t1\t0\t0");
    line("[Nodes]");
    for (int n = 0; n < nodes; ++n) {
        const int k = n % perView;
        line("0\t36\tnode " + QByteArray::number(n) + "\t" + QByteArray::number(80 + (k % 20) * 48) + "\t" +
             QByteArray::number(80 + (k / 20) * 120) + "\t32\t32\t" + QByteArray::number(n / perView) + "\tPc.bmp");
    }
    line("[Segments]");
    for (int v = 0; v < views; ++v) line("0\t8\tlan\t10.0.0.0\t255.255.0.0\t80\t720\t960\t6\t" + QByteArray::number(v));
    line("[Connections]");
    for (int n = 0; n < nodes; ++n) line(QByteArray::number(n / perView) + "\t15\t-15\t");
    line("[NodeInterfaces]");
    for (int n = 0; n < nodes; ++n)
        line(QByteArray::number(n) + "\t" + QByteArray::number(n) + "\t14\t32\t" + QByteArray::number(n / perView) +
             "\t5\t-15\tethernet\teth0\t\t10.0." + QByteArray::number(n / 250) + "." + QByteArray::number(n % 250 + 1) +
             "\t\t0\t1\t1\t1000\t32\t3\t0\t0\t0\t1\t\t\t\t1");
    line("[SegmentInterfaces]");
    for (int n = 0; n < nodes; ++n)
        line(QByteArray::number(n / perView) + "\t" + QByteArray::number(n) + "\t" + QByteArray::number((n % 20) * 48 + 14) +
             "\t0\t" + QByteArray::number(n / perView));
    line("[SelectedServices]");
    for (int n = 0; n < nodes; ++n) line(QByteArray::number(n) + "\t22");
    line("[Comments]");
    for (int v = 0; v < views; ++v) line("700\t80\t200\t60\t" + QByteArray::number(v));
    line("[CommentContents]");
    for (int v = 0; v < views; ++v) line(QByteArray::number(v) + "\tnetwork\t" + QByteArray::number(v));
    line("[NodeMemo]");
    for (int n = 0; n < nodes; ++n) line(QByteArray::number(n) + "\tcomment of node " + QByteArray::number(n));
    line("[NodeMailToAddresses]");
    line("[NodeMailContents]");
    return s;
}

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The process's peak resident memory in MiB, from the kernel's process status.
double PeakMiB() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& l : f.readAll().split('\n'))
        if (l.startsWith("VmHWM:")) return l.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}
} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::vector<int> sizes;
    bool viewArea = true;
    bool withTree = true;
    bool treeShown = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--own-windows") == 0)
            viewArea = false;
        else if (std::strcmp(argv[i], "--no-tree") == 0)
            withTree = false;
        else if (std::strcmp(argv[i], "--hidden-tree") == 0)
            treeShown = false;
        else
            sizes.push_back(std::atoi(argv[i]));
    }
    if (sizes.empty()) sizes = {5000, 50000};
    ModelEnv env;
    ModelFile->CollectGlobals = nullptr;
    ModelFile->ApplyGlobals = nullptr;
    QStackedWidget area;
    if (viewArea) {
        area.resize(1000, 800);
        area.show();
        Views::SetArea(&area);
        App->Painting = WidgetPaintHolder(); // as the program holds painting while it reads
    }
    std::unique_ptr<ClTreeView> tree;
    if (withTree) {
        tree = std::make_unique<ClTreeView>(nullptr);
        tree->resize(250, 800);
        if (treeShown) tree->show();
        SetNetworkTree(tree.get());
    }
    std::printf("views: %s, %s\n", viewArea ? "pages of one view area" : "windows of their own",
                !withTree ? "no network tree" : treeShown ? "network tree in sight" : "network tree hidden");
    std::printf("%8s %10s %10s %10s %10s %12s %10s %11s %9s\n", "nodes", "file MiB", "load s", "save s", "close s",
                "peer read s", "load/peer", "load CPU s", "peak MiB");
    for (int nodes : sizes) {
        const QString path = env.Models() + QStringLiteral("bench.mdl");
        const QString saved = env.Models() + QStringLiteral("bench-saved.mdl");
        const QByteArray bytes = Generate(nodes);
        ModelEnv::Write(path, bytes);
        std::vector<double> load, save, peer, loadCpu, close;
        for (int run = 0; run < 3; ++run) {
            QElapsedTimer t;
            t.start();
            QFile f(path);
            qsizetype lines = 0;
            if (f.open(QIODevice::ReadOnly))
                while (!f.atEnd()) lines += f.readLine().size() > 0;
            peer.push_back(t.nsecsElapsed() / 1e9);

            t.restart();
            App->Model->Close();
            if (run > 0) close.push_back(t.nsecsElapsed() / 1e9);
            t.restart();
            const double cpu = ThreadCpuSeconds();
            ModelFile->FileName = path;
            ModelFile->ReadFile();
            load.push_back(t.nsecsElapsed() / 1e9);
            loadCpu.push_back(ThreadCpuSeconds() - cpu);
            if (TNode::ClassVar().List.Count() != nodes) {
                std::fprintf(stderr, "read %d nodes of %d\n", TNode::ClassVar().List.Count(), nodes);
                return 1;
            }
            t.restart();
            if (!env.SaveAs(saved)) return 1;
            save.push_back(t.nsecsElapsed() / 1e9);
        }
        QElapsedTimer t;
        t.start();
        App->Model->Close();
        close.push_back(t.nsecsElapsed() / 1e9);
        std::printf("%8d %10.1f %10.3f %10.3f %10.3f %12.4f %10.0f %11.3f %9.0f\n", nodes, bytes.size() / 1048576.0,
                    Median(load), Median(save), Median(close), Median(peer), Median(load) / Median(peer), Median(loadCpu),
                    PeakMiB());
        std::fflush(stdout);
    }
    Views::SetArea(nullptr);
    App->Painting = nullptr;
    SetNetworkTree(nullptr);
    return 0;
}
