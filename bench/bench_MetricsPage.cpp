// GET /metrics of a model read from a file (bench/gen_scale_model.py makes one of N nodes with a
// Ping interface each), without monitoring it: the counters and turnarounds of every service are
// set as after a day at 60 s. Each request is made by curl in a process of its own, one after the
// other: plain and with "Accept-Encoding: gzip", runs of each (default 3).
//   bench_MetricsPage MODEL.mdl [runs] [plain body file] [gzip body file]
// Prints per kind the median, fastest and slowest time curl took, the bytes, how long the copy
// of the model held the GUI thread (in all per request, and its longest slice) and how far
// resident memory rose; the bodies are written to the files named, for a static server to serve
// the same bytes beside it and for promtool. bench/metrics_scale.sh runs it beside nginx.
// With NYVORA_PEER_NETNS (a network namespace's file), NYVORA_PEER_URL and NYVORA_PEER_FILE set,
// a first plain answer goes to NYVORA_PEER_FILE for a peer serving that file as static in that
// namespace, and each request of ours is followed by the same request to the peer by the same
// curl, so both are measured at the same load; the ratios of the medians are printed.
#include "../tests/persistence/ModelEnv.h"

#include "gui/views/U_ViewControls.h"
#include "model/U_ServiceToMonitor.h"
#include "gui/common/U_WidgetProc.h"
#include "web/U_TCP_Server.h"
#include "web/U_WebModel.h"

#include "MetricsFetch.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStackedWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

namespace {
using MetricsFetch::Median;
using MetricsFetch::StatusKb;
QString LoadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2);
}

qint64 ThreadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The model source with a clock on each slice of the copy: how long it held the GUI thread.
class TTimedSource : public TWebModelSource {
public:
    bool FillMetrics(TMetricsData& data, int64_t budgetNs) override {
        QElapsedTimer t;
        t.start();
        const qint64 cpu = ThreadCpuNs();
        const bool done = TWebModelSource::FillMetrics(data, budgetNs);
        const qint64 ns = t.nsecsElapsed();
        ++Calls;
        TotalNs += ns;
        const qint64 cpuNs = ThreadCpuNs() - cpu;
        TotalCpuNs += cpuNs;
        LongestNs = std::max(LongestNs, ns);
        LongestCpuNs = std::max(LongestCpuNs, cpuNs);
        return done;
    }
    void Reset() { Calls = 0, TotalNs = 0, TotalCpuNs = 0, LongestNs = 0, LongestCpuNs = 0; }
    int Calls = 0;
    qint64 TotalNs = 0, TotalCpuNs = 0, LongestNs = 0, LongestCpuNs = 0;
};
} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_MetricsPage MODEL.mdl [runs] [plain body file] [gzip body file]\n");
        return 2;
    }
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    const QString bodyFiles[2] = {argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString(),
                                  argc > 4 ? QString::fromLocal8Bit(argv[4]) : QString()};
    ModelEnv env;
    ModelFile->CollectGlobals = nullptr;
    ModelFile->ApplyGlobals = nullptr;
    QStackedWidget area; // the views' page area, as in the main window; none is shown
    area.resize(1000, 800);
    Views::SetArea(&area);
    App->Painting = WidgetPaintHolder(); // as the program holds painting while it reads
    QElapsedTimer load;
    load.start();
    if (!env.Load(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "not a model file: %s\n", argv[1]);
        return 1;
    }
    const int count = TServiceToMonitor::ClassVar().List.Count();
    // As after a day at 60 s on a network with some loss and turnarounds of up to 300 ms.
    int i = 0;
    for (TServiceToMonitor* s : TServiceToMonitor::ClassVar().List) {
        s->LastResult = s->Status = i % 97 == 0 ? 0 : 2;
        s->SentTotal = 1440;
        s->TimeoutsTotal = uint64_t(i % 7);
        s->RepliesTotal = s->SentTotal - s->TimeoutsTotal;
        s->LastTurnaround = i % 300;
        s->ReplyCount = 1000;
        s->MinTurnaround = i % 5;
        s->MaxTurnaround = 200 + i % 100;
        s->SumTurnaround = 1000.0 * (i % 300) + i % 1000;
        ++i;
    }
    std::printf("model %s: %d monitored services, read in %.1f s\n", argv[1], count, load.elapsed() / 1000.0);

    // In this process alone, without a socket: the copy in one go, then the text written to a
    // sink that drops it, plain (counted first, then made) and compressed.
    {
        const int repeat = qEnvironmentVariableIntValue("NYVORA_BENCH_REPEAT") > 0 ? qEnvironmentVariableIntValue("NYVORA_BENCH_REPEAT") : 3;
        std::vector<double> copy, plain, zipped, header;
        uint64_t bytes[2] = {0, 0};
        for (int r = 0; r < repeat; ++r) {
            TMetricsPage page;
            QElapsedTimer t;
            t.start();
            while (!WebModelSource()->FillMetrics(page.Data, int64_t(1) << 60)) {
            }
            copy.push_back(t.nsecsElapsed() / 1e6);
            // A HEAD request: everything before the first byte of the text can be sent.
            t.restart();
            page.Send([](std::string_view) { return true; }, true, false);
            header.push_back(t.nsecsElapsed() / 1e6);
            for (const bool gzip : {false, true}) {
                t.restart();
                bytes[gzip] = page.Send([](std::string_view) { return true; }, false, gzip);
                (gzip ? zipped : plain).push_back(t.nsecsElapsed() / 1e6);
            }
        }
        std::printf("in this process: the copy %.1f ms, the plain header (the text's length worked out) %.1f ms, the plain "
                    "text %.1f ms (%llu bytes), the gzip text %.1f ms (%llu bytes), medians of %d\n",
                    Median(copy), Median(header), Median(plain), static_cast<unsigned long long>(bytes[0]), Median(zipped),
                    static_cast<unsigned long long>(bytes[1]), repeat);
        std::fflush(stdout);
    }

    TTcpServer server;
    TTimedSource source;
    server.Source = &source;
    server.Init(true, 0);
    const QString url = QStringLiteral("http://127.0.0.1:%1/metrics").arg(server.LocalPort());
    const QString peerNs = qEnvironmentVariable("NYVORA_PEER_NETNS");
    const QString peerUrl = qEnvironmentVariable("NYVORA_PEER_URL");
    const QStringList launcher{QStringLiteral("nsenter"), QStringLiteral("--net=") + peerNs};
    const bool peer = !peerNs.isEmpty() && !peerUrl.isEmpty();
    if (peer) MetricsFetch::Fetch(url, false, 1, qEnvironmentVariable("NYVORA_PEER_FILE"), [&] { server.WaitForWorkers(); });
    // Compressed first: memory the plain answers freed would hide what the compressed one takes.
    for (const bool gzip : {true, false}) {
        source.Reset();
        MetricsFetch::TFigures got, theirs;
        QStringList loads;
        for (int r = 0; r < runs; ++r) {
            const MetricsFetch::TFigures one =
                MetricsFetch::Fetch(url, gzip, 1, r == 0 ? bodyFiles[gzip ? 1 : 0] : QString(), [&] { server.WaitForWorkers(); });
            got.Times.push_back(one.Times.front());
            got.FirstByte.push_back(one.FirstByte.front());
            got.Bytes = one.Bytes;
            got.RiseKb = std::max(got.RiseKb, one.RiseKb);
            if (peer) {
                const MetricsFetch::TFigures other = MetricsFetch::Fetch(peerUrl, gzip, 1, QString(), [] {}, launcher);
                theirs.Times.push_back(other.Times.front());
                theirs.FirstByte.push_back(other.FirstByte.front());
                theirs.Bytes = other.Bytes;
            }
            loads << LoadAverage();
        }
        const std::vector<double>& times = got.Times;
        const long long bytes = got.Bytes;
        const double rise = got.RiseKb;
        std::printf("GET /metrics %s: median %.3f s of %d (fastest %.3f s, slowest %.3f s; first byte after %.3f s), %lld bytes (%.0f a service); "
                    "GUI thread held by the copy %.1f ms a request (CPU %.1f ms) in %.0f slices, the longest %.3f ms (the most "
                    "CPU time of one %.3f ms); "
                    "resident memory rose by at most %.1f MiB; load average %s\n",
                    gzip ? "gzip" : "plain", Median(times), runs, *std::min_element(times.begin(), times.end()),
                    *std::max_element(times.begin(), times.end()), Median(got.FirstByte), bytes, double(bytes) / count,
                    source.TotalNs / 1e6 / runs, source.TotalCpuNs / 1e6 / runs, double(source.Calls) / runs,
                    source.LongestNs / 1e6, source.LongestCpuNs / 1e6, rise / 1024, qPrintable(loads.join(QStringLiteral(" / "))));
        if (peer)
            std::printf("peer %s, each request right after ours: median %.3f s of %d (fastest %.3f s, slowest %.3f s; first byte "
                        "after %.3f s), %lld bytes; ours / peer %.2fx\n",
                        gzip ? "gzip" : "plain", Median(theirs.Times), runs,
                        *std::min_element(theirs.Times.begin(), theirs.Times.end()),
                        *std::max_element(theirs.Times.begin(), theirs.Times.end()), Median(theirs.FirstByte), theirs.Bytes,
                        Median(times) / Median(theirs.Times));
        std::fflush(stdout);
    }
    std::_Exit(0); // tearing down the model is not what is measured
}
