// Requests per second of the web status service next to nginx serving the same bytes as static
// files, both with "Connection: close", measured by wrk in the same run; and the longest stall
// of the GUI thread while the service is under that load. The same again over TLS, both servers
// with one certificate of the benchmark's own (RSA 2048) and nginx with one worker; the service
// also with a login (its remembered logins spare the bcrypt). Then a real model of many monitored
// services (100,000 by default): the left page and the metrics page requested one after the
// other, with the time, the bytes and the longest GUI stall of each, and the load average.
//
//   bench_WebServer [seconds per run, default 5; 0: only the large model] [runs, default 3]
//                   [wrk connections, default 64] [services of the large model, default 100000]
//
// Needs wrk and nginx on PATH (or /usr/sbin/nginx).
#include "../tests/web/FakeSource.h"
#include "core/U_Alarms.h"
#include "gui/views/U_Controls.h"
#include "gui/views/U_ViewControls.h"
#include "model/ModelTestEnv.h"
#include "model/U_Node.h"
#include "model/U_NodeSettings.h"
#include "model/U_Segment.h"
#include "model/U_ServiceToMonitor.h"
#include "model/U_Services.h"
#include "gui/views/P_Drag.h"
#include "web/U_TCP_Server.h"
#include "web/U_WebModel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>

namespace {
int Connections = 64;

QByteArray RunProgram(const QString& program, const QStringList& args) {
    // The service lives on this thread: its event loop must run freely while the client works.
    QProcess p;
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&p, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    p.start(program, args);
    if (p.state() != QProcess::NotRunning) loop.exec();
    p.waitForFinished(1000);
    return p.readAllStandardOutput() + p.readAllStandardError();
}

struct TWrkResult {
    double Rps = 0;
    QString Errors;
};

// login: the URL's user and password go in an Authorization header (wrk ignores them).
TWrkResult Wrk(const QString& url, int seconds, bool login = false) {
    QStringList args{QStringLiteral("-t2"), QStringLiteral("-c%1").arg(Connections), QStringLiteral("-d%1s").arg(seconds),
                     QStringLiteral("-H"), QStringLiteral("Connection: close")};
    const QUrl u(url);
    if (login)
        args << QStringLiteral("-H")
             << QStringLiteral("Authorization: Basic ") +
                    QString::fromLatin1((u.userName() + QLatin1Char(':') + u.password()).toUtf8().toBase64());
    QUrl plain(u);
    plain.setUserInfo(QString());
    args << plain.toString();
    const QByteArray out = RunProgram(QStringLiteral("wrk"), args);
    TWrkResult r;
    const auto m = QRegularExpression(QStringLiteral("Requests/sec:\\s+([0-9.]+)")).match(QString::fromLatin1(out));
    if (m.hasMatch()) r.Rps = m.captured(1).toDouble();
    const auto e = QRegularExpression(QStringLiteral("(Socket errors:[^\\n]*|Non-2xx[^\\n]*)")).match(QString::fromLatin1(out));
    if (e.hasMatch()) r.Errors = e.captured(1);
    if (!m.hasMatch()) std::fprintf(stderr, "%s\n", out.constData());
    return r;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

uint16_t FreePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The GUI thread's longest gap between ticks of a 1 ms timer.
struct TStallMeter {
    TStallMeter() {
        QObject::connect(&Timer, &QTimer::timeout, [this] {
            const qint64 t = Clock.nsecsElapsed();
            const qint64 cpu = ThreadCpuNs();
            if (Last >= 0 && t - Last > MaxGapNs) {
                MaxGapNs = t - Last;
                MaxGapCpuNs = cpu - LastCpu;
            }
            if (Last >= 0) MaxCpuNs = std::max(MaxCpuNs, cpu - LastCpu);
            Last = t;
            LastCpu = cpu;
        });
    }
    // CPU time of the GUI thread: tells the thread's own work from time it was not scheduled
    // (this machine may be shared).
    static qint64 ThreadCpuNs() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }
    void Start() {
        Last = -1;
        MaxGapNs = 0;
        MaxGapCpuNs = 0;
        MaxCpuNs = 0;
        Clock.start();
        Timer.start(1);
    }
    void Stop() { Timer.stop(); }
    QTimer Timer;
    QElapsedTimer Clock;
    qint64 Last = -1;
    qint64 MaxGapNs = 0;
    qint64 MaxGapCpuNs = 0;
    qint64 LastCpu = 0;
    // The most CPU time the GUI thread spent between two ticks: its own longest piece of work,
    // whatever else the machine runs.
    qint64 MaxCpuNs = 0;
};

QString LoadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2);
}

// 1,000 nodes on one segment, each interface with Ping and services - 1 TCP services of their
// own catalogue entries, so every service has labels of its own.
void BuildLargeModel(int services) {
    const int nodes = 1000;
    const int perNode = std::max(1, services / nodes);
    App->DefaultInterface->Settings.Edit()->SelectedServices.Clear();
    App->DefaultInterface->Settings.Edit()->SelectedServices.Add(ServicesList->Icmp());
    App->DefaultInterface->Settings.Edit()->Alarm.AddToWindow = false;
    std::vector<TServiceTcpUdp*> tcp;
    for (int k = 1; k < perNode; ++k)
        tcp.push_back(AddService(TServiceClass::Tcp, QStringLiteral("svc%1").arg(k), {}, QString(), 10000 + k));
    TFormView* view = ModelTestEnv::NewView(QStringLiteral("Data centre"));
    auto* segment = new TSegment(10, 400, 22000, 4, view, QStringLiteral("segment"), false);
    for (int i = 0; i < nodes; ++i) {
        auto* node = new TNode(ModelTestEnv::Picture(), QStringLiteral("Computer.bmp"), 20 + (i % 300) * 70,
                               20 + (i / 300) * 80, 32, 32, QStringLiteral("host-%1").arg(i), view, true);
        static_cast<TFrameImage*>(Views::Control(node))->MouseDown(Qt::LeftButton, {}, 10, 31);
        Drag::Over(Views::Control(segment), QPoint(50 + i * 20, 1));
        Drag::Drop(Views::Control(segment), QPoint(50 + i * 20, 1));
        auto* ni = dynamic_cast<TNodeInt*>(node->Interfaces.at(0));
        ni->SetIpAddress(QStringLiteral("127.0.%1.%2").arg(i / 250).arg(1 + i % 250));
        ni->DnsName = QStringLiteral("host-%1.example").arg(i);
        for (TServiceTcpUdp* entry : tcp) new TServiceToMonitorTCP(ni, entry);
    }
    // Statuses and counters as after some hours of monitoring.
    int i = 0;
    for (TServiceToMonitor* s : TServiceToMonitor::ClassVar().List) {
        s->LastResult = i % 17 == 0 ? 0 : 2;
        s->SentTotal = 1000 + uint64_t(i % 100);
        s->RepliesTotal = 990;
        s->TimeoutsTotal = 10;
        s->LastTurnaround = 10 + i % 200;
        s->ReplyCount = 900;
        s->MinTurnaround = 10;
        s->MaxTurnaround = 900;
        s->SumTurnaround = 900.0 * (10 + i % 90);
        ++i;
    }
}

// The model source with a clock on each call: how long one copy for the pages, and each slice of
// the copy for the metrics, held the GUI thread.
class TTimedSource : public TWebModelSource {
public:
    void FillNetworks(std::vector<TWebNetwork>& networks, int detail) override {
        QElapsedTimer t;
        t.start();
        const qint64 cpu = TStallMeter::ThreadCpuNs();
        TWebModelSource::FillNetworks(networks, detail);
        Note(t.nsecsElapsed(), TStallMeter::ThreadCpuNs() - cpu);
    }
    bool FillMetrics(TMetricsData& data, int64_t budgetNs) override {
        QElapsedTimer t;
        t.start();
        const qint64 cpu = TStallMeter::ThreadCpuNs();
        const bool done = TWebModelSource::FillMetrics(data, budgetNs);
        Note(t.nsecsElapsed(), TStallMeter::ThreadCpuNs() - cpu);
        return done;
    }
    void Reset() { Calls = 0, LongestNs = 0, TotalNs = 0, LongestCpuNs = 0; }
    int Calls = 0;
    qint64 LongestNs = 0, TotalNs = 0, LongestCpuNs = 0;

private:
    void Note(qint64 ns, qint64 cpuNs) {
        ++Calls;
        LongestNs = std::max(LongestNs, ns);
        LongestCpuNs = std::max(LongestCpuNs, cpuNs);
        TotalNs += ns;
    }
};

void MeasureLargeModel(int services, TStallMeter& stall) {
    QElapsedTimer build;
    build.start();
    BuildLargeModel(services);
    std::printf("large model: %d monitored services on %d nodes, built in %.1f s\n",
                TServiceToMonitor::ClassVar().List.Count(), TNode::ClassVar().List.Count(), build.elapsed() / 1000.0);
    TTcpServer server;
    TTimedSource source;
    server.Source = &source;
    server.Init(true, 0);
    const uint16_t port = server.LocalPort();
    const int runs = 5;
    for (const QByteArray& path : {QByteArray("/WindowLeftTextMode0.html"), QByteArray("/metrics")}) {
        std::vector<double> times;
        qint64 bytes = 0, worstStall = 0, worstStallCpu = 0, worstBusy = 0;
        source.Reset();
        for (int r = 0; r < runs; ++r) {
            stall.Start();
            QElapsedTimer t;
            t.start();
            // A client in a process of its own, as Prometheus is: its memory is not this one's.
            const QByteArray out = RunProgram(QStringLiteral("curl"),
                                              {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                               QStringLiteral("-w"), QStringLiteral("%{size_download}"),
                                               QStringLiteral("http://127.0.0.1:%1").arg(port) + QString::fromLatin1(path)});
            times.push_back(t.nsecsElapsed() / 1e6);
            server.WaitForWorkers();
            // A few more turns so that a stall at the end is seen as well.
            QElapsedTimer settle;
            settle.start();
            while (settle.elapsed() < 50) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            stall.Stop();
            bytes = out.trimmed().toLongLong();
            worstBusy = std::max(worstBusy, stall.MaxCpuNs);
            if (stall.MaxGapNs > worstStall) {
                worstStall = stall.MaxGapNs;
                worstStallCpu = stall.MaxGapCpuNs;
            }
        }
        std::printf("  %-26s median %8.1f ms (fastest %.1f ms), %lld bytes, longest GUI stall %.1f ms "
                    "(GUI thread busy %.1f ms of it), longest GUI busy between two ticks %.2f ms, %d requests one "
                    "after the other\n",
                    path.constData() + 1, Median(times), *std::min_element(times.begin(), times.end()),
                    static_cast<long long>(bytes), worstStall / 1e6, worstStallCpu / 1e6, worstBusy / 1e6, runs);
        std::printf("  %-26s copy of the model on the GUI thread: %.1f ms a request in %.1f calls, the longest call "
                    "%.3f ms (the most CPU time of one call %.3f ms)\n",
                    "", source.TotalNs / 1e6 / runs, double(source.Calls) / runs, source.LongestNs / 1e6,
                    source.LongestCpuNs / 1e6);
    }
    std::printf("  load average %s (%d cores)\n", qPrintable(LoadAverage()), QThread::idealThreadCount());
    std::fflush(stdout);
}
} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(0, atoi(argv[1])) : 5;
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    if (argc > 3) Connections = std::max(1, atoi(argv[3]));
    const int services = argc > 4 ? std::max(1, atoi(argv[4])) : 100000;
    if (seconds == 0) {
        ModelTestEnv env;
        TStallMeter stall;
        MeasureLargeModel(services, stall);
        std::_Exit(0); // tearing down the large model is not what is measured
    }
    QString nginx = QStandardPaths::findExecutable(QStringLiteral("nginx"));
    if (nginx.isEmpty() && QFile::exists(QStringLiteral("/usr/sbin/nginx"))) nginx = QStringLiteral("/usr/sbin/nginx");
    if (nginx.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("wrk")).isEmpty()) {
        std::fprintf(stderr, "wrk and nginx are needed\n");
        return 1;
    }

    ModelTestEnv env;
    std::unique_ptr<TFakeSource> model(TFakeSource::TwoNetworks());
    TTcpServer server;
    server.Source = model.get();
    server.Init(true, 0);
    const QString ours = QStringLiteral("http://127.0.0.1:%1/").arg(server.LocalPort());

    // The same bytes as static files for nginx: fetch them once from the service itself.
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("www"));
    QDir(dir.path()).mkpath(QStringLiteral("tmp"));
    const QStringList pages{QStringLiteral("WindowLeftPictMode0.html"), QStringLiteral("GetPictPictMode0.jpeg")};
    for (const QString& page : pages) {
        QByteArray body = RunProgram(QStringLiteral("curl"), {QStringLiteral("-s"), ours + page});
        QFile f(dir.filePath(QStringLiteral("www/") + page));
        f.open(QIODevice::WriteOnly);
        f.write(body);
        std::printf("%-26s %lld bytes\n", qPrintable(page), static_cast<long long>(body.size()));
    }
    const uint16_t nginxPort = FreePort();
    const uint16_t nginxTlsPort = FreePort();
    // The certificate both servers show over TLS.
    const QString cert = dir.filePath(QStringLiteral("cert.pem")), key = dir.filePath(QStringLiteral("key.pem"));
    RunProgram(QStringLiteral("openssl"), {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                                           QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"), key,
                                           QStringLiteral("-out"), cert, QStringLiteral("-days"), QStringLiteral("2"),
                                           QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")});
    const QString conf = QStringLiteral(
                             "daemon off; master_process off; worker_processes 1; pid %1/nginx.pid; error_log %1/error.log;\n"
                             "events { worker_connections 1024; }\n"
                             "http { access_log off; sendfile on; keepalive_timeout 0;\n"
                             "  client_body_temp_path %1/tmp; proxy_temp_path %1/tmp; fastcgi_temp_path %1/tmp;\n"
                             "  uwsgi_temp_path %1/tmp; scgi_temp_path %1/tmp;\n"
                             "  types { text/html html; image/jpeg jpeg; }\n"
                             "  server { listen 127.0.0.1:%2; root %1/www; }\n"
                             "  server { listen 127.0.0.1:%3 ssl; root %1/www; ssl_certificate %1/cert.pem;\n"
                             "           ssl_certificate_key %1/key.pem; ssl_protocols TLSv1.2 TLSv1.3; } }\n")
                             .arg(dir.path())
                             .arg(nginxPort)
                             .arg(nginxTlsPort);
    QFile cf(dir.filePath(QStringLiteral("nginx.conf")));
    cf.open(QIODevice::WriteOnly);
    cf.write(conf.toUtf8());
    cf.close();
    QProcess nginxProcess;
    nginxProcess.start(nginx, {QStringLiteral("-c"), cf.fileName(), QStringLiteral("-p"), dir.path()});
    nginxProcess.waitForStarted();
    QThread::msleep(300);
    const QString theirs = QStringLiteral("http://127.0.0.1:%1/").arg(nginxPort);

    std::printf("wrk -t2 -c%d -d%ds -H 'Connection: close', median of %d runs\n", Connections, seconds, runs);
    TStallMeter stall;
    TAlarms* panel = Alarms;
    // The second pass runs without the Alarms panel, to show what its four lines per request cost.
    for (bool withPanel : {true, false}) {
        Alarms = withPanel ? panel : nullptr;
        std::printf("%s\n", withPanel ? "with the Alarms panel lines" : "without the Alarms panel (for comparison only)");
        for (const QString& page : pages) {
            std::vector<double> a, b;
            qint64 worstStall = 0, worstStallCpu = 0;
            QString errors;
            for (int i = 0; i < runs; ++i) {
                stall.Start();
                const TWrkResult r = Wrk(ours + page, seconds);
                stall.Stop();
                if (stall.MaxGapNs > worstStall) {
                    worstStall = stall.MaxGapNs;
                    worstStallCpu = stall.MaxGapCpuNs;
                }
                a.push_back(r.Rps);
                if (!r.Errors.isEmpty()) errors = r.Errors;
                b.push_back(Wrk(theirs + page, seconds).Rps);
            }
            const double ma = Median(a), mb = Median(b);
            std::printf("  %-26s nyvora %8.0f req/s   nginx %8.0f req/s   ratio %.2f   longest GUI stall %.1f ms "
                        "(GUI thread busy %.1f ms of it) %s\n",
                        qPrintable(page), ma, mb, mb > 0 ? ma / mb : 0.0, worstStall / 1e6, worstStallCpu / 1e6,
                        qPrintable(errors));
        }
    }
    Alarms = panel;

    // Over TLS: the service with the benchmark's certificate, alone and with a login, beside
    // nginx with the same certificate.
    QFile users(dir.filePath(QStringLiteral("tls.yml")));
    users.open(QIODevice::WriteOnly);
    users.write("tls_server_config:\n  cert_file: cert.pem\n  key_file: key.pem\n");
    users.close();
    // bcrypt of "bench" at cost 10, the cost htpasswd -B uses.
    QFile login(dir.filePath(QStringLiteral("login.yml")));
    login.open(QIODevice::WriteOnly);
    login.write("tls_server_config:\n  cert_file: cert.pem\n  key_file: key.pem\nbasic_auth_users:\n"
                "  bench: $2b$10$gOsrmsctjRKOjr88eUvZG.HwAAa2JZOEq/HZcny.CXX0FH7uQvRhe\n");
    login.close();
    const QString theirsTls = QStringLiteral("https://127.0.0.1:%1/").arg(nginxTlsPort);
    std::printf("over TLS (%s), wrk -t2 -c%d -d%ds -H 'Connection: close', median of %d runs\n",
                qPrintable(QString::fromLatin1(RunProgram(QStringLiteral("openssl"), {QStringLiteral("version")})).trimmed()),
                Connections, seconds, runs);
    for (const QString& file : {users.fileName(), login.fileName()}) {
        TTcpServer tls;
        tls.Source = model.get();
        tls.WebConfigFile = file;
        tls.Init(true, 0);
        if (!tls.Listening()) {
            std::fprintf(stderr, "the service did not start with %s\n", qPrintable(file));
            return 1;
        }
        const bool withLogin = file == login.fileName();
        const QString oursTls = QStringLiteral("https://") + (withLogin ? QStringLiteral("bench:bench@") : QString()) +
                                QStringLiteral("127.0.0.1:%1/").arg(tls.LocalPort());
        std::printf("%s\n", withLogin ? "the service with a login (nginx without)" : "both without a login");
        for (const QString& page : pages) {
            std::vector<double> a, b;
            qint64 worstStall = 0, worstStallCpu = 0;
            QString errors;
            for (int i = 0; i < runs; ++i) {
                stall.Start();
                const TWrkResult r = Wrk(oursTls + page, seconds, withLogin);
                stall.Stop();
                if (stall.MaxGapNs > worstStall) {
                    worstStall = stall.MaxGapNs;
                    worstStallCpu = stall.MaxGapCpuNs;
                }
                a.push_back(r.Rps);
                if (!r.Errors.isEmpty()) errors = r.Errors;
                b.push_back(Wrk(theirsTls + page, seconds).Rps);
            }
            const double ma = Median(a), mb = Median(b);
            std::printf("  %-26s nyvora %8.0f req/s   nginx %8.0f req/s   ratio %.2f   longest GUI stall %.1f ms "
                        "(GUI thread busy %.1f ms of it) %s\n",
                        qPrintable(page), ma, mb, mb > 0 ? ma / mb : 0.0, worstStall / 1e6, worstStallCpu / 1e6,
                        qPrintable(errors));
        }
        tls.WaitForWorkers();
    }
    std::printf("  load average %s (%d cores)\n", qPrintable(LoadAverage()), QThread::idealThreadCount());
    std::fflush(stdout);

    nginxProcess.terminate();
    nginxProcess.waitForFinished(3000);
    if (nginxProcess.state() != QProcess::NotRunning) nginxProcess.kill();
    server.WaitForWorkers();
    MeasureLargeModel(services, stall);
    std::_Exit(0); // tearing down the large model is not what is measured
}
