// Sustained ICMP echo through the engine, beside fping in the same run.
//   bench_IcmpEcho [rate ...]   (default 6350 20000 echo/s; 10 s each)
// Targets: 127.0.x.y over 127.0.0.0/16, one per 40 ms period slot, so the rate is
// targets x 25/s exactly as "fping -p 40 -i 0" drives them. Prints sent, matched, lost and the
// process CPU time per echo for the engine, then the same for fping (its CPU from /usr/bin/time).
// Then the same over ICMPv6 beside "fping -6": only ::1 is a loopback address in IPv6, so as
// root the program moves into a network namespace of its own first and gives its lo the
// targets fd00:ec0::1, fd00:ec0::2, ... (without root the IPv6 rows are left out).
#include "monitor/U_Icmp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <sched.h>
#include <unistd.h>
#include <vector>

namespace {
QStringList Targets(int count) {
    QStringList t;
    for (int i = 0; i < count; ++i)
        t << QStringLiteral("127.0.%1.%2").arg(i / 254).arg(1 + i % 254);
    return t;
}

QStringList Targets6(int count) {
    QStringList t;
    for (int i = 0; i < count; ++i) t << QStringLiteral("fd00:ec0::%1").arg(i + 1, 0, 16);
    return t;
}

bool RunIp(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("ip"), args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A network namespace of this process's own with lo up and the IPv6 targets on it.
bool OwnNamespaceWithTargets6(int count) {
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNET) != 0) return false;
    if (!RunIp({"link", "set", "lo", "up"})) return false;
    QTemporaryFile batch;
    if (!batch.open()) return false;
    for (const QString& a : Targets6(count)) batch.write(("addr add " + a + "/128 dev lo nodad\n").toLatin1());
    batch.flush();
    return RunIp({"-batch", batch.fileName()});
}

struct TResult {
    double Sent = 0, Matched = 0, CpuUsPerEcho = 0, Seconds = 0;
};

TResult RunEngine(const QStringList& targets, int seconds) {
    TFormIcmp icmp;
    icmp.InitWinsock();
    std::vector<uint32_t> replies(size_t(targets.size()), 0);
    icmp.MonitoredCount = [&] { return int(targets.size()); };
    icmp.MonitoredPending = nullptr; // every request counts as waiting
    icmp.MonitoredAddress = [&](int i) { return targets.at(i); };
    icmp.MonitoredLayout = [] { return uint64_t(0); }; // the targets stay as they are
    icmp.MonitoredReply = [&](int i, double) { ++replies[size_t(i)]; };
    const int n = int(targets.size());
    const int64_t rate = int64_t(n) * 25; // each target every 40 ms
    const int64_t total = rate * seconds;
    int64_t sent = 0;
    QElapsedTimer t;
    QTimer pace;
    pace.setTimerType(Qt::PreciseTimer);
    pace.setInterval(1);
    const std::clock_t c0 = std::clock();
    QObject::connect(&pace, &QTimer::timeout, [&] {
        // Catch up to the rate the elapsed time asks for, like the scheduler does.
        const int64_t due = std::min<int64_t>(total, t.nsecsElapsed() * rate / 1000000000);
        for (; sent < due; ++sent) {
            const int i = int(sent % n);
            icmp.SendRequest(targets[i], 1, 56, i);
        }
        if (sent >= total) pace.stop();
    });
    t.start();
    pace.start();
    while (pace.isActive())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QElapsedTimer drain;
    drain.start();
    while (icmp.Matched < icmp.Sent && drain.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const double cpu = double(std::clock() - c0) / CLOCKS_PER_SEC;
    TResult r;
    r.Sent = double(icmp.Sent);
    r.Matched = double(icmp.Matched);
    r.Seconds = t.elapsed() / 1000.0;
    r.CpuUsPerEcho = r.Sent > 0 ? cpu * 1e6 / r.Sent : 0;
    return r;
}

TResult RunFping(const QStringList& targets, int seconds, bool v6 = false) {
    TResult r;
    QTemporaryFile list;
    list.open();
    list.write(targets.join(QLatin1Char('\n')).toLatin1() + "\n");
    list.flush();
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    // fping keeps one sequence number per echo for 10 s and has 65,535 of them, so at high
    // rates it runs for a shorter time.
    const int count = std::min(seconds * 25, 65000 / int(targets.size()));
    QElapsedTimer t;
    t.start();
    QStringList args{"-f", "CPU %U %S", "fping", "-q", "-p", "40", "-i", "0", "-c", QString::number(count),
                     "-f", list.fileName()};
    if (v6) args.insert(3, QStringLiteral("-6"));
    p.start(QStringLiteral("/usr/bin/time"), args);
    p.waitForFinished(600000);
    r.Seconds = t.elapsed() / 1000.0;
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    static const QRegularExpression stat(QStringLiteral("xmt/rcv/%loss = (\\d+)/(\\d+)/"));
    for (auto it = stat.globalMatch(err); it.hasNext();) {
        const auto m = it.next();
        r.Sent += m.captured(1).toDouble();
        r.Matched += m.captured(2).toDouble();
    }
    static const QRegularExpression cpu(QStringLiteral("CPU ([0-9.]+) ([0-9.]+)"));
    const auto m = cpu.match(err);
    if (r.Sent == 0) std::fprintf(stderr, "fping gave no figures: %s\n", qPrintable(err.left(300)));
    if (m.hasMatch() && r.Sent > 0)
        r.CpuUsPerEcho = (m.captured(1).toDouble() + m.captured(2).toDouble()) * 1e6 / r.Sent;
    return r;
}

void Print(const char* who, int rate, const TResult& r) {
    std::printf("%-8s target %6d/s  achieved %8.0f/s  sent %9.0f  matched %9.0f  lost %7.0f (%.3f%%)  CPU "
                "%.2f us/echo\n",
                who, rate, r.Sent / r.Seconds, r.Sent, r.Matched, r.Sent - r.Matched,
                r.Sent > 0 ? 100.0 * (r.Sent - r.Matched) / r.Sent : 0.0, r.CpuUsPerEcho);
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<int> rates;
    for (int i = 1; i < argc; ++i)
        rates.push_back(QString::fromLocal8Bit(argv[i]).toInt());
    if (rates.empty()) rates = {6350, 20000};
    const int seconds = qEnvironmentVariableIntValue("BENCH_SECONDS") > 0
                            ? qEnvironmentVariableIntValue("BENCH_SECONDS")
                            : 10;
    int most = 0;
    for (int rate : rates) most = std::max(most, rate / 25);
    const bool v6 = OwnNamespaceWithTargets6(most);
    std::printf("ICMP socket kind: %s, %d s per run%s\n",
                qPrintable(TIcmpSocket::KindName(TIcmpSocket::Available())), seconds,
                v6 ? ", in a network namespace of its own" : ", IPv6 rows left out (not root)");
    for (int rate : rates) {
        const QStringList targets = Targets(rate / 25);
        Print("engine", rate, RunEngine(targets, seconds));
        Print("fping", rate, RunFping(targets, seconds));
        if (!v6) continue;
        const QStringList targets6 = Targets6(rate / 25);
        Print("engine6", rate, RunEngine(targets6, seconds));
        Print("fping6", rate, RunFping(targets6, seconds, true));
    }
    return 0;
}
