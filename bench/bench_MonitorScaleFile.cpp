// Scale of monitoring a model read from a file: loads a model file (bench/gen_scale_model.py makes
// one of N nodes with a Ping interface each), monitors it for three passes on the real clock with
// the real ICMP engine, then asks for its metrics page.
//   bench_MonitorScaleFile MODEL.mdl [metrics body file]
// Prints: the time from the start of the load until the first echo request left (seen in the
// network namespace's own ICMP counters, /proc/net/snmp), resident memory while monitoring, per
// pass the CPU time of the process, requests sent, replies matched, requests sent more than 10 ms
// after their moment and the latest; then GET /metrics plain and gzip-compressed (median of 3 by
// curl, bytes, and how far resident memory rose while it was made). The plain body is written to
// the file named, for a static server to serve beside it.
#include "../tests/persistence/ModelEnv.h"

#include "gui/views/U_ViewControls.h"
#include "history/U_LogFile.h"
#include "model/U_ServiceToMonitor.h"
#include "monitor/U_Icmp.h"
#include "monitor/U_MonitorProbes.h"
#include "monitor/U_Session.h"
#include "gui/common/U_WidgetProc.h"
#include "web/U_TCP_Server.h"
#include "web/U_WebModel.h"

#include "MetricsFetch.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStackedWidget>
#include <QTimer>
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
// Echo requests this network namespace has sent.
long long OutEchos() {
    FILE* f = std::fopen("/proc/net/snmp", "r");
    if (!f) return -1;
    char head[4096], values[4096];
    long long result = -1;
    while (std::fgets(head, sizeof head, f) && std::fgets(values, sizeof values, f)) {
        if (std::strncmp(head, "Icmp:", 5) != 0) continue;
        const QList<QByteArray> names = QByteArray(head).simplified().split(' ');
        const QList<QByteArray> numbers = QByteArray(values).simplified().split(' ');
        const qsizetype i = names.indexOf("OutEchos");
        if (i >= 0 && i < numbers.size()) result = numbers[i].toLongLong();
        break;
    }
    std::fclose(f);
    return result;
}

double CpuSeconds() { return double(std::clock()) / CLOCKS_PER_SEC; }

void RunFor(QApplication& app, int ms) {
    QTimer::singleShot(ms, &app, [&] { app.quit(); });
    app.exec();
}
} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_MonitorScaleFile MODEL.mdl [metrics body file]\n");
        return 2;
    }
    const QString model = QString::fromLocal8Bit(argv[1]);
    const QString bodyFile = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    ModelEnv env;
    ModelFile->CollectGlobals = nullptr;
    ModelFile->ApplyGlobals = nullptr;
    // The views are the pages of one view area, as in the program's main window: a view's
    // controls are made when it is first shown, and none is shown here.
    QStackedWidget area;
    area.resize(1000, 800);
    Views::SetArea(&area);
    App->Painting = WidgetPaintHolder(); // as the program holds painting while it reads
    auto* LogFile = new TLogFile;
    LogFile->FileName = env.Env->HomeDir() + QStringLiteral("bench.log");

    // An observer of the namespace's counters: the moment the first request leaves.
    const long long echos0 = OutEchos();
    std::atomic<bool> watching{true};
    std::atomic<int64_t> firstNs{0};
    const auto t0 = std::chrono::steady_clock::now();
    std::thread watcher([&] {
        while (watching.load()) {
            if (OutEchos() > echos0) {
                firstNs = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count();
                return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    const double loadCpu0 = CpuSeconds();
    if (!env.Load(model)) {
        std::fprintf(stderr, "not a model file: %s\n", argv[1]);
        return 1;
    }
    const double loaded = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const int count = TServiceToMonitor::ClassVar().List.Count();
    FormIcmp = new TFormIcmp;
    FormIcmp->InitWinsock();
    WireMonitoredServices(FormIcmp);
    TSequence::Probes = MonitoredServicesProbes();
    Session = new TSession;
    Sequence = new TSequence;
    Sequence->MasterTimer->setInterval(60000);
    const int interval = Sequence->MasterTimer->interval();
    Session->Start();
    Sequence->MasterTimer->stop(); // the passes are started by hand below
    while (firstNs.load() == 0 && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(120))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    watching = false;
    watcher.join();
    std::printf("model %s: %d monitored services; read in %.2f s (CPU %.2f s); first echo request %.2f s after the "
                "start of the load; step %lld ms, batched %s, socket %s\n",
                argv[1], count, loaded, CpuSeconds() - loadCpu0, firstNs.load() / 1e9,
                static_cast<long long>(Sequence->StepMs()), Sequence->Batched() ? "yes" : "no",
                qPrintable(TIcmpSocket::KindName(FormIcmp->Kind())));
    std::fflush(stdout);

    double rssMonitoring = 0;
    uint64_t sent0 = 0; // the first pass began before the wait for the first request
    for (int pass = 1; pass <= 3; ++pass) {
        if (pass > 1) sent0 = FormIcmp->Sent;
        if (pass > 1) {
            // Pass 1 turned every service from UNKNOWN to UP: its records reach the file as
            // pass 2 starts, while its probes go out.
            const uint64_t written0 = LogFile->RecordsWritten;
            const qint64 bytes0 = QFileInfo(LogFile->FileName).size();
            QElapsedTimer sync;
            sync.start();
            Sequence->Start();
            Sequence->MasterTimer->stop();
            if (pass == 2)
                std::printf("log: %llu records of pass 1 (%.1f MiB) written as pass 2 started, %.2f s on the GUI thread\n",
                            static_cast<unsigned long long>(LogFile->RecordsWritten - written0),
                            double(QFileInfo(LogFile->FileName).size() - bytes0) / 1048576.0, sync.nsecsElapsed() / 1e9);
        }
        // The engine's socket is no const object: the benchmark starts each pass's latest anew.
        TIcmpSocket& socket = const_cast<TIcmpSocket&>(FormIcmp->Socket());
        if (pass > 1) socket.LatestSendNs.store(INT64_MIN);
        const uint64_t late0 = pass > 1 ? socket.SentLate.load() : 0, matched0 = pass > 1 ? FormIcmp->Matched : 0;
        const double cpu0 = CpuSeconds();
        QElapsedTimer wall;
        wall.start();
        RunFor(app, interval);
        if (pass == 2) rssMonitoring = StatusKb("VmRSS:");
        Sequence->Finalize();
        // The last answers come in while the event loop waits (a loop of processEvents calls
        // would spin, and its half second of CPU would count as the pass's).
        RunFor(app, 500);
        const int64_t latest = socket.LatestSendNs.load();
        std::printf("pass %d: %.1f s wall, CPU %.2f s, sent %llu, matched %llu, sent more than 10 ms late %llu, the "
                    "latest %.3f ms after its moment; load average %s",
                    pass, wall.elapsed() / 1000.0, CpuSeconds() - cpu0,
                    static_cast<unsigned long long>(FormIcmp->Sent - sent0),
                    static_cast<unsigned long long>(FormIcmp->Matched - matched0),
                    static_cast<unsigned long long>(socket.SentLate.load() - late0),
                    latest == INT64_MIN ? 0.0 : double(latest) / 1e6,
                    [] {
                        QFile f(QStringLiteral("/proc/loadavg"));
                        static QByteArray text;
                        text = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("?\n");
                        return text.constData();
                    }());
        std::fflush(stdout);
    }
    std::printf("resident memory while monitoring (pass 2): %.0f MiB, %.2f KB per service; peak %.0f MiB\n",
                rssMonitoring / 1024, rssMonitoring / count, StatusKb("VmHWM:") / 1024);

    TTcpServer server;
    server.Source = WebModelSource();
    server.Init(true, 0);
    const QString url = QStringLiteral("http://127.0.0.1:%1/metrics").arg(server.LocalPort());
    // Compressed first: memory the plain answers freed would hide what the compressed one takes.
    for (const bool gzip : {true, false}) {
        const MetricsFetch::TFigures got =
            MetricsFetch::Fetch(url, gzip, 3, gzip ? QString() : bodyFile, [&] { server.WaitForWorkers(); });
        const std::vector<double>& times = got.Times;
        const long long bytes = got.Bytes;
        const double rise = got.RiseKb;
        std::printf("GET /metrics %s: median %.3f s of 3, %lld bytes (%.0f a service), resident memory rose by at "
                    "most %.1f MiB while it was made\n",
                    gzip ? "gzip" : "plain", Median(times), bytes, double(bytes) / count, rise / 1024);
    }
    std::fflush(stdout);
    std::_Exit(0); // tearing down the model is not what is measured
}
