// Scale of the monitoring engine: 100,000 Ping services (1,000 interfaces on 127.0.x.y with
// 100 services each) in a 60 s interval, one pass on the real clock with the real ICMP engine.
//   bench_MonitorScale [services] [intervalMs] [interfaces]
// Prints the resident memory per service (the service object, its turnaround columns, its tree
// item and registry entries; status strips belong to the history pictures and are not made
// here), the pass's step arithmetic, probes sent, replies matched, timeout checks, and CPU time.
#include "core/U_GenProc.h"
#include "gui/views/U_Controls.h"
#include "gui/views/U_ViewControls.h"
#include "history/U_LogFile.h"
#include "model/ModelTestEnv.h"
#include "model/U_Node.h"
#include "model/U_NodeSettings.h"
#include "model/U_Segment.h"
#include "monitor/U_Icmp.h"
#include "model/U_ServiceToMonitor.h"
#include "monitor/U_MonitorProbes.h"
#include "model/U_Services.h"
#include "monitor/U_Session.h"
#include "gui/views/P_Drag.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <cstdio>
#include <ctime>

namespace {
double RssKb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toDouble();
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int services = argc > 1 ? atoi(argv[1]) : 100000;
    const int interval = argc > 2 ? atoi(argv[2]) : 60000;
    const int interfaces = argc > 3 ? atoi(argv[3]) : 1000;
    ModelTestEnv env;
    auto* LogFile = new TLogFile;
    LogFile->FileName = env.HomeDir() + QStringLiteral("bench.log");
    TFormView* view = ModelTestEnv::NewView(QStringLiteral("Net"));
    auto* segment = new TSegment(10, 400, 22000, 4, view, QStringLiteral("segment"), false);
    std::vector<TNodeInt*> ints;
    for (int i = 0; i < interfaces; ++i) {
        auto* node = new TNode(ModelTestEnv::Picture(), QStringLiteral("Computer.bmp"), 20 + (i % 300) * 70,
                               20 + (i / 300) * 80, 32, 32, QStringLiteral("n%1").arg(i), view, true);
        static_cast<TFrameImage*>(Views::Control(node))->MouseDown(Qt::LeftButton, {}, 10, 31);
        Drag::Over(Views::Control(segment), QPoint(50 + i * 20, 1));
        Drag::Drop(Views::Control(segment), QPoint(50 + i * 20, 1));
        auto* ni = dynamic_cast<TNodeInt*>(node->Interfaces.at(0));
        ni->SetIpAddress(QStringLiteral("127.0.%1.%2").arg(i / 250).arg(1 + i % 250));
        ints.push_back(ni);
    }
    App->DefaultInterface->Settings.Edit()->Alarm.AddToWindow = false;
    const int before = TServiceToMonitor::ClassVar().List.Count();
    const double rss0 = RssKb();
    for (int k = before; k < services; ++k)
        new TServiceToMonitorICMP(ints[size_t(k % interfaces)], ServicesList->Icmp());
    const double rss1 = RssKb();
    const int count = TServiceToMonitor::ClassVar().List.Count();
    std::printf(
        "services %d, resident memory %.0f KB more: %.2f KB per service (turnarounds %zu x %zu bytes)\n",
        count, rss1 - rss0, (rss1 - rss0) / (count - before),
        size_t(TServiceToMonitor::ClassVar().List[0]->Turnarounds.StoredColumns()),
        size_t(TServiceToMonitor::ClassVar().List[0]->Turnarounds.CellBytes()));

    FormIcmp = new TFormIcmp;
    FormIcmp->InitWinsock();
    WireMonitoredServices(FormIcmp);
    TSequence::Probes = MonitoredServicesProbes();
    Session = new TSession;
    Sequence = new TSequence;
    Sequence->MasterTimer->setInterval(interval);
    Session->Start();              // first pass at once
    Sequence->MasterTimer->stop(); // one pass: the next master tick is called by hand below
    std::printf("interval %d ms: step %lld ms, batched %s, lag %d, socket kind %s\n", interval,
                static_cast<long long>(Sequence->StepMs()), Sequence->Batched() ? "yes" : "no", Sequence->Lag,
                qPrintable(TIcmpSocket::KindName(FormIcmp->Kind())));
    QElapsedTimer wall;
    wall.start();
    const std::clock_t c0 = std::clock();
    QTimer::singleShot(interval, &app, [&] { app.quit(); });
    app.exec();
    const double cpuPass = double(std::clock() - c0) / CLOCKS_PER_SEC;
    const int probedBefore = int(FormIcmp->Sent);
    Sequence->Finalize(); // what the next master tick does first: the rest of the pass
    QElapsedTimer drain;
    drain.start();
    while (drain.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    int up = 0, down = 0, unknown = 0;
    for (TServiceToMonitor* s : TServiceToMonitor::ClassVar().List) {
        if (s->Status == UP)
            ++up;
        else if (s->Status == DOWN)
            ++down;
        else if (s->Status == UNKNOWN)
            ++unknown;
    }
    std::printf(
        "pass: %.1f s wall, CPU %.2f s (%.1f us per service), sent %d in the pass, %llu in all, matched %llu,"
        " finished by the pass itself %s\n",
        wall.elapsed() / 1000.0, cpuPass, cpuPass * 1e6 / count, probedBefore,
        static_cast<unsigned long long>(FormIcmp->Sent), static_cast<unsigned long long>(FormIcmp->Matched),
        probedBefore == count ? "yes" : "no");
    std::printf("statuses after the pass: UP %d, DOWN %d, UNKNOWN %d; log records buffered %lld\n", up, down,
                unknown, static_cast<long long>(LogFile->Buffer.size()));
    // A second pass: every status stays UP, so it costs what monitoring costs from then on.
    if (qEnvironmentVariableIntValue("BENCH_SECOND_PASS")) {
        const std::clock_t c1 = std::clock();
        Sequence->Start();
        Sequence->MasterTimer->stop();
        QTimer::singleShot(interval, &app, [&] { app.quit(); });
        app.exec();
        std::printf("second pass: CPU %.2f s (%.1f us per service)\n", double(std::clock() - c1) / CLOCKS_PER_SEC,
                    double(std::clock() - c1) / CLOCKS_PER_SEC * 1e6 / count);
    }
    const int64_t latest = FormIcmp->Socket().LatestSendNs;
    std::printf("requests sent at their moment: latest %.3f ms after it, %llu more than 10 ms after\n",
                latest == INT64_MIN ? 0.0 : double(latest) / 1e6,
                static_cast<unsigned long long>(FormIcmp->Socket().SentLate));
    std::fflush(stdout);
    std::_Exit(0); // tearing down 100,000 tree items is not what is measured
}
