// The map at a past moment over a large log: how long the worker takes to index the log, how
// long a jump to a random moment takes until the page is drawn (statuses of every service,
// roll-ups, the page picture), and how long one play step of the time bar holds the GUI thread,
// with the longest gap of a 1 ms timer on that thread while the bar plays at 3600x and records
// are appended to the log (and how much of that gap the thread spent on the CPU, and the most CPU
// time it spent between two ticks: on a loaded machine a gap also holds the waits for a
// processor). Medians of the runs, with the load average.
//
//   bench_LogIndex [--records 5000000] [--nodes 200] [--foreign 800] [--runs 3]
//                  [--log /tmp/nyvora_logindex_bench.log] [--reuse] [--no-play]
#include "gui/views/U_Controls.h"
#include "gui/views/U_ViewControls.h"
#include "model/ModelTestEnv.h"

#include "core/U_GenProc.h"
#include "gui/editor/U_TimeBar.h"
#include "history/U_CalcUpTimes.h"
#include "history/U_LogIndex.h"
#include "history/U_LogModel.h"
#include "history/U_Moment.h"
#include "model/U_Node.h"
#include "model/U_NodeInt.h"
#include "model/U_NodeSettings.h"
#include "model/U_Segment.h"
#include "model/U_ServiceToMonitor.h"
#include "model/U_Services.h"
#include "gui/views/P_Drag.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <random>
#include <vector>

namespace {
struct Args {
    qint64 Records = 5000000;
    int Nodes = 200;
    int Foreign = 800;
    int Runs = 3;
    QString Log = QStringLiteral("/tmp/nyvora_logindex_bench.log");
    bool Reuse = false;
    bool Play = true; // --no-play: the same wait without playing, for the baseline gap
};
const char* const Names[4] = {"DOWN", "LATE", "UP", "UNKNOWN"};

QString LoadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("?");
    return QString::fromLatin1(f.readLine()).trimmed();
}

// The CPU time the calling thread has used: a gap on the GUI thread is this thread's own work
// only as far as this grows with it; the rest is waiting for a processor on a loaded machine.
qint64 ThreadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Changes spread over a year between the model's services and others the model no longer has,
// with the midnight stamps of every service.
bool Generate(const Args& a, const std::vector<QByteArray>& keys, TDateTime first) {
    QFile f(a.Log);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    QByteArray out = "[Properties]\r\nApplication=Nyvora\r\nVersion=1.5\r\nFileType=Log\r\n[Data]\r\n";
    std::mt19937 rng(11);
    std::vector<int> status(keys.size(), 3);
    const int days = 365;
    const qint64 changes = std::max<qint64>(a.Records - qint64(days) * qint64(keys.size()), 1);
    const double step = double(days) / double(changes);
    int day = 0;
    for (qint64 r = 0; r < changes; ++r) {
        const TDateTime t = first + step * double(r) + step * 0.5;
        while (t >= first + day + 1) {
            ++day;
            const QByteArray date = DateTimeToStr(first + day).toUtf8();
            for (size_t i = 0; i < keys.size(); ++i) {
                const char* s = Names[status[i]];
                out += "2\t" + date + '\t' + keys[i] + '\t' + s + '\t' + s + "\t\r\n";
            }
        }
        const size_t i = rng() % keys.size();
        const int next = int(rng() % 3);
        out += "1\t" + DateTimeToStr(t).toUtf8() + '\t' + keys[i] + '\t' + Names[status[i]] + '\t' + Names[next] + "\t\r\n";
        status[i] = next;
        if (out.size() > (1 << 22)) {
            f.write(out);
            out.clear();
        }
    }
    f.write(out);
    return true;
}

TNode* NodeOn(TFormView* view, TSegment* segment, int i) {
    const int x = 60 + (i % 20) * 40, y = 100 + (i / 20) * 60;
    auto* node = new TNode(ModelTestEnv::Picture(), QStringLiteral("Computer.bmp"), x, y, 32, 32,
                           QStringLiteral("n%1").arg(i), view, false);
    static_cast<TFrameImage*>(Views::Control(node))->MouseDown(Qt::LeftButton, {}, 10, 31);
    Drag::Over(Views::Control(segment), QPoint(x - 50, 1));
    Drag::Drop(Views::Control(segment), QPoint(x - 50, 1));
    if (node->Interfaces.size() == 1)
        dynamic_cast<TNodeInt*>(node->Interfaces[0])->SetIpAddress(QStringLiteral("127.0.%1.%2").arg(i / 200).arg(i % 200 + 1));
    return node;
}
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Args a;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& k = args[i];
        auto next = [&] { return i + 1 < args.size() ? args[++i] : QString(); };
        if (k == QLatin1String("--records")) a.Records = next().toLongLong();
        else if (k == QLatin1String("--nodes")) a.Nodes = next().toInt();
        else if (k == QLatin1String("--foreign")) a.Foreign = next().toInt();
        else if (k == QLatin1String("--runs")) a.Runs = next().toInt();
        else if (k == QLatin1String("--log")) a.Log = next();
        else if (k == QLatin1String("--reuse")) a.Reuse = true;
        else if (k == QLatin1String("--no-play")) a.Play = false;
    }
    QLocale::setDefault(QLocale::c());
    ResetDateTimeFormat();
    ModelTestEnv env;
    App->DefaultInterface->Settings.Edit()->SelectedServices.Clear();
    App->DefaultInterface->Settings.Edit()->SelectedServices.Add(ServicesList->Icmp());
    QSplitter splitter;
    auto* area = new QStackedWidget(&splitter);
    splitter.addWidget(area);
    TFormView* view = ModelTestEnv::NewView(QStringLiteral("Office"));
    area->addWidget(Views::Widget(view));
    area->setCurrentWidget(Views::Widget(view));
    auto* segment = new TSegment(10, 60, 900, 4, view, QStringLiteral("segment"), false);
    for (int i = 0; i < a.Nodes; ++i) NodeOn(view, segment, i);
    std::vector<QByteArray> keys;
    for (const TServiceToMonitor* s : TServiceToMonitor::ClassVar().List) keys.push_back(LogIndexKey(LogServiceOf(s)));
    for (int i = 0; i < a.Foreign; ++i)
        keys.push_back(LogIndexKey({QStringLiteral("Ping"), QStringLiteral("10.9.%1.%2").arg(i / 200).arg(i % 200 + 1),
                                    QString(), QStringLiteral("gone %1").arg(i), QStringLiteral("Old"), 3}));
    const TDateTime first = ToDateTime(QDateTime(QDate(2026, 1, 1), QTime(0, 0)));
    if (!a.Reuse || !QFileInfo::exists(a.Log)) {
        QElapsedTimer g;
        g.start();
        if (!Generate(a, keys, first)) return 1;
        std::printf("generated %lld records (%zu services, %d in the model) in %.1f s, %.0f MB\n", (long long)a.Records,
                    keys.size(), TServiceToMonitor::ClassVar().List.Count(), g.elapsed() / 1000.0,
                    QFileInfo(a.Log).size() / 1e6);
    }
    std::printf("load average before: %s\n", qPrintable(LoadAverage()));

    QMenu menu;
    TTimeBar* bar = InstallTimeBar(nullptr, &splitter, area, &menu);
    splitter.resize(1100, 800);
    splitter.show();
    std::vector<double> builds, jumpMedians, jumpMax, stepMax, stalls, stallCpus, busiest;
    for (int run = 0; run < a.Runs; ++run) {
        TLogIndex index;
        QElapsedTimer t;
        t.start();
        index.Start(a.Log);
        if (!index.CatchUp(600000)) return 2;
        builds.push_back(t.elapsed() / 1000.0);
        bar->SetIndex(&index);
        TDateTime from = 0, to = 0;
        index.Span(from, to);

        // Jumps: the moment's statuses, the roll-ups and the page picture at it.
        std::mt19937 rng(unsigned(run) + 1);
        std::vector<double> jumps;
        for (int j = 0; j < 50; ++j) {
            const TDateTime at = from + (to - from) * double(rng() % 1000000) / 1e6;
            QElapsedTimer jt;
            jt.start();
            const TMomentPaint paint = MomentPaintOf(MomentAt(&index, at));
            const QImage page = view->PageImage(&paint);
            jumps.push_back(jt.nsecsElapsed() / 1e6);
            if (page.isNull()) return 3;
        }
        jumpMedians.push_back(Median(jumps));
        jumpMax.push_back(*std::max_element(jumps.begin(), jumps.end()));

        // Play at 3600x for 3 s of wall time with the bar shown, while the log grows.
        bar->LongestStepNs = 0;
        bar->show();
        bar->ShowMoment(from + (to - from) / 2);
        bar->SetSpeed(3600);
        // The first layout and painting of the window are not part of playing.
        for (QElapsedTimer w0; !w0.isValid() || w0.elapsed() < 500;) {
            if (!w0.isValid()) w0.start();
            app.processEvents(QEventLoop::AllEvents, 5);
        }
        if (a.Play) bar->SetPlaying(true);
        qint64 longest = 0, longestCpu = 0, mostCpu = 0, lastCpu = ThreadCpuNs();
        QElapsedTimer gap, wall;
        gap.start();
        wall.start();
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 g = gap.nsecsElapsed(), cpu = ThreadCpuNs();
            if (g > longest) {
                longest = g;
                longestCpu = cpu - lastCpu;
            }
            mostCpu = std::max(mostCpu, cpu - lastCpu);
            lastCpu = cpu;
            gap.restart();
        });
        QTimer writer;
        writer.setInterval(200);
        int appended = 0;
        QObject::connect(&writer, &QTimer::timeout, [&] {
            QFile f(a.Log);
            if (!f.open(QIODevice::Append)) return;
            const QByteArray when = DateTimeToStr(to + appended / 86400.0).toUtf8();
            for (int i = 0; i < 200; ++i)
                f.write("1\t" + when + '\t' + keys[size_t(i) % keys.size()] + "\tUP\tDOWN\t\r\n");
            ++appended;
        });
        tick.start();
        writer.start();
        gap.restart();
        lastCpu = ThreadCpuNs();
        while (wall.elapsed() < 3000) app.processEvents(QEventLoop::AllEvents, 5);
        tick.stop();
        writer.stop();
        bar->SetPlaying(false);
        stepMax.push_back(bar->LongestStepNs / 1e6);
        stalls.push_back(longest / 1e6);
        stallCpus.push_back(longestCpu / 1e6);
        busiest.push_back(mostCpu / 1e6);
        bar->GoNow();
        bar->SetIndex(nullptr);
        std::printf("run %d: index %.2f s (%lld records, %lld services), jump median %.2f ms max %.2f ms, "
                    "play step max %.2f ms, GUI longest gap %.2f ms (on the CPU %.2f ms), most CPU between ticks %.2f ms\n",
                    run + 1, builds.back(), (long long)index.Records(), (long long)index.ServiceCount(), jumpMedians.back(),
                    jumpMax.back(), stepMax.back(), stalls.back(), stallCpus.back(), busiest.back());
    }
    std::printf("median of %d: index %.2f s, jump median %.2f ms (max %.2f ms), play step max %.2f ms, GUI longest gap %.2f ms "
                "(on the CPU %.2f ms), most CPU between ticks %.2f ms\n",
                a.Runs, Median(builds), Median(jumpMedians), Median(jumpMax), Median(stepMax), Median(stalls),
                Median(stallCpus), Median(busiest));
    std::printf("load average after: %s\n", qPrintable(LoadAverage()));
    return 0;
}
