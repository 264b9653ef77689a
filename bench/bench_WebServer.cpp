// Requests per second of the web status service next to nginx serving the same bytes as static
// files, both with "Connection: close", measured by wrk in the same run; and the longest stall
// of the GUI thread while the service is under that load.
//
//   bench_WebServer [seconds per run, default 5] [runs, default 3] [wrk connections, default 64]
//
// Needs wrk and nginx on PATH (or /usr/sbin/nginx).
#include "../tests/web/FakeSource.h"
#include "core/U_Alarms.h"
#include "support/TestEnv.h"
#include "web/U_TCP_Server.h"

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

TWrkResult Wrk(const QString& url, int seconds) {
    const QByteArray out = RunProgram(QStringLiteral("wrk"), {QStringLiteral("-t2"), QStringLiteral("-c%1").arg(Connections),
                                                             QStringLiteral("-d%1s").arg(seconds), QStringLiteral("-H"),
                                                             QStringLiteral("Connection: close"), url});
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
};
} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    if (argc > 3) Connections = std::max(1, atoi(argv[3]));
    QString nginx = QStandardPaths::findExecutable(QStringLiteral("nginx"));
    if (nginx.isEmpty() && QFile::exists(QStringLiteral("/usr/sbin/nginx"))) nginx = QStringLiteral("/usr/sbin/nginx");
    if (nginx.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("wrk")).isEmpty()) {
        std::fprintf(stderr, "wrk and nginx are needed\n");
        return 1;
    }

    TestEnv env;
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
    const QString conf = QStringLiteral(
                             "daemon off; master_process off; worker_processes 1; pid %1/nginx.pid; error_log %1/error.log;\n"
                             "events { worker_connections 1024; }\n"
                             "http { access_log off; sendfile on; keepalive_timeout 0;\n"
                             "  client_body_temp_path %1/tmp; proxy_temp_path %1/tmp; fastcgi_temp_path %1/tmp;\n"
                             "  uwsgi_temp_path %1/tmp; scgi_temp_path %1/tmp;\n"
                             "  types { text/html html; image/jpeg jpeg; }\n"
                             "  server { listen 127.0.0.1:%2; root %1/www; } }\n")
                             .arg(dir.path())
                             .arg(nginxPort);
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
                if (panel) panel->clear();
            }
            const double ma = Median(a), mb = Median(b);
            std::printf("  %-26s nyvora %8.0f req/s   nginx %8.0f req/s   ratio %.2f   longest GUI stall %.1f ms "
                        "(GUI thread busy %.1f ms of it) %s\n",
                        qPrintable(page), ma, mb, mb > 0 ? ma / mb : 0.0, worstStall / 1e6, worstStallCpu / 1e6,
                        qPrintable(errors));
        }
    }
    Alarms = panel;
    nginxProcess.terminate();
    nginxProcess.waitForFinished(3000);
    if (nginxProcess.state() != QProcess::NotRunning) nginxProcess.kill();
    server.WaitForWorkers();
    return 0;
}
