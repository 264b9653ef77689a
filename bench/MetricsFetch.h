#pragma once
// GET /metrics by curl, each request a process of its own, while the server answers on this
// thread; resident memory is sampled meanwhile. Shared by the benchmarks that fetch the page.
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace MetricsFetch {

inline double StatusKb(const char* key) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(qsizetype(strlen(key))).trimmed().split(' ').first().toDouble();
    return 0;
}

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Runs a program while this thread's event loop turns freely.
inline QByteArray RunProgram(const QString& program, const QStringList& args) {
    QProcess p;
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&p, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    p.start(program, args);
    if (p.state() != QProcess::NotRunning) loop.exec();
    p.waitForFinished(1000);
    return p.readAllStandardOutput();
}

struct TFigures {
    std::vector<double> Times; // seconds curl took, one per request
    std::vector<double> FirstByte; // seconds until the first byte of the answer, one per request
    long long Bytes = 0;       // bytes of the last answer as sent
    double RiseKb = 0;         // how far resident memory rose above its level before a request, at most
};

// runs requests, plain or asking for gzip; the first answer's body goes to bodyFile when one is
// named. waitForWorkers is called after each request, before memory stops being sampled.
// launcher: the program and arguments that run curl (say, nsenter into another namespace).
inline TFigures Fetch(const QString& url, bool gzip, int runs, const QString& bodyFile,
                      const std::function<void()>& waitForWorkers, const QStringList& launcher = {}) {
    TFigures r;
    for (int run = 0; run < runs; ++run) {
        const double before = StatusKb("VmRSS:");
        std::atomic<bool> sampling{true};
        std::atomic<long long> most{0};
        std::thread sampler([&] {
            while (sampling.load()) {
                most = std::max(most.load(), (long long)StatusKb("VmRSS:"));
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        QStringList args{QStringLiteral("-s"), QStringLiteral("-o"),
                         run == 0 && !bodyFile.isEmpty() ? bodyFile : QStringLiteral("/dev/null"), QStringLiteral("-w"),
                         QStringLiteral("%{size_download} %{time_total} %{time_starttransfer}")};
        if (gzip) args << QStringLiteral("-H") << QStringLiteral("Accept-Encoding: gzip");
        args << url;
        const QList<QByteArray> out =
            (launcher.isEmpty() ? RunProgram(QStringLiteral("curl"), args)
                                : RunProgram(launcher.front(), launcher.mid(1) + QStringList{QStringLiteral("curl")} + args))
                .trimmed()
                .split(' ');
        waitForWorkers();
        sampling = false;
        sampler.join();
        r.Bytes = out.value(0).toLongLong();
        r.Times.push_back(out.value(1).toDouble());
        r.FirstByte.push_back(out.value(2).toDouble());
        r.RiseKb = std::max(r.RiseKb, double(most.load()) - before);
    }
    return r;
}

} // namespace MetricsFetch
