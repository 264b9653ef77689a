// Reverse look-ups of a /24 inside a network namespace with a resolver of our own, beside
// `fping -a -d -g` and `nmap -sn --system-dns -R` on the same addresses in the same run: once
// with dnsmasq answering a PTR for every address, once with a server that never answers.
//
// Ours runs two ways: "burst" (all 254 look-ups handed over at once) and "paced" (one every
// 100 ms, the way a discovery sweep hands them over). Figures are wall-clock milliseconds until
// the last look-up was answered (or given up), with the number of names found; medians of the
// repeats. Usage: bench_revdns [repeats=3] [peerCapSeconds=60]
#include "DnsNamespaces.h"
#include "tools/U_DnsRev.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {
// Path of this executable. The parent passes it to "ip netns exec" to run the same program again
// inside a namespace.
QString Self;

// Result of one timed process, ours or a peer's.
struct TRun {
    qint64 Ms = -1; // -1: killed at the cap
    int Names = 0;
};

int Ours(const QString& how) {
    auto* FormDnsRev = new TFormDnsRev;
    int names = 0;
    struct TSink {
        int* Count;
        void CallBack(int, const QString&) { ++*Count; }
    } sink{&names};
    const TRevCallBack cb = TRevCallBack::Of<TSink, &TSink::CallBack>(&sink);
    QElapsedTimer clock;
    clock.start();
    int next = 1;
    QTimer pace;
    QObject::connect(&pace, &QTimer::timeout, [&] {
        if (next <= 254)
            FormDnsRev->GetHostName(next, QStringLiteral("127.0.0.%1").arg(next), cb), ++next;
        else
            pace.stop();
    });
    if (how == QLatin1String("burst"))
        for (; next <= 254; ++next)
            FormDnsRev->GetHostName(next, QStringLiteral("127.0.0.%1").arg(next), cb);
    else
        pace.start(100);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (next > 254 && FormDnsRev->List.empty()) qApp->quit();
    });
    poll.start(5);
    qApp->exec();
    std::printf("%lld %d %d\n", static_cast<long long>(clock.elapsed()), names,
                FormDnsRev->Pool()->PeakWorkers());
    std::fflush(stdout);
    std::_Exit(0); // workers may still be blocked in the system resolver
}

// Runs a command inside the namespace ns and times it. An empty namePattern marks our own child,
// which reports its own figures; otherwise the output lines that match the pattern are counted as
// names.
TRun RunProcess(const QString& ns, const QStringList& command, int capSeconds, const QString& namePattern,
                const QStringList& env = {}) {
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    // Splits at the first '=' only: section 1 runs to the end, so a value may itself contain '='.
    for (const QString& kv : env)
        e.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
    p.setProcessEnvironment(e);
    p.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    p.start(QStringLiteral("ip"), QStringList{QStringLiteral("netns"), QStringLiteral("exec"), ns} + command);
    TRun run;
    if (!p.waitForFinished(capSeconds * 1000)) {
        p.kill();
        // Reaps the killed process. Ms stays -1, but what it printed before the kill is still read
        // and its names counted below.
        p.waitForFinished();
    } else {
        run.Ms = clock.elapsed();
    }
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    if (namePattern.isEmpty()) {
        const QStringList f = out.simplified().split(QLatin1Char(' '));
        if (f.size() >= 2) {
            // The child's own clock replaces ours, which leaves out program start-up: "812 254 16"
            // gives 812 ms and 254 names, and the third number is not used.
            run.Ms = run.Ms < 0 ? -1 : f[0].toLongLong();
            run.Names = f[1].toInt();
        }
    } else {
        // Names of 127.0.0.1-254 only: nmap also reports the network and broadcast addresses.
        const QRegularExpression named(namePattern);
        for (const QString& line : out.split(QLatin1Char('\n')))
            if (named.match(line).hasMatch() && !line.contains(QStringLiteral("127.0.0.0)")) &&
                !line.contains(QStringLiteral("127.0.0.255)")))
                ++run.Names;
    }
    return run;
}

// Takes the runs by value because it sorts them. Killed runs sort as the longest, so with three
// runs of which two were killed the result is "killed at cap". The names come from that same
// median run; an even count takes the upper of the two middle runs.
QString Median(std::vector<TRun> runs) {
    std::sort(runs.begin(), runs.end(), [](const TRun& a, const TRun& b) {
        return (a.Ms < 0 ? INT64_MAX : a.Ms) < (b.Ms < 0 ? INT64_MAX : b.Ms);
    });
    const TRun& m = runs[runs.size() / 2];
    const QString ms =
        m.Ms < 0 ? QStringLiteral("killed at cap") : QString::number(m.Ms) + QStringLiteral(" ms");
    return ms + QStringLiteral(", %1 names").arg(m.Names);
}
} // namespace

// One program in three roles, chosen by an environment variable: the silent DNS server, a child
// that does look-ups, or, without the variable, the parent that starts the others and prints the
// table.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Self = QCoreApplication::applicationFilePath();
    const QString child = qEnvironmentVariable("NYVORA_BENCH_CHILD");
    if (child == QLatin1String("silent-server")) {
        TSilentDnsServer server;
        if (!server.Start()) return 1;
        return app.exec();
    }
    if (!child.isEmpty()) return Ours(child);

    // atoi gives 0 for text that is no number, so such an argument ends up at the minimum: 1
    // repeat here, 5 seconds for the cap.
    const int repeats = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const int cap = argc > 2 ? std::max(5, atoi(argv[2])) : 60;
    QString why = TDnsNamespaces::Unavailable();
    TDnsNamespaces spaces;
    if (why.isEmpty() && !spaces.Create(why, QStringLiteral(NYVORA_BENCH_DIR "/revdns-records.conf")))
        spaces.Destroy();
    if (!why.isEmpty()) {
        std::fprintf(stderr, "cannot run: %s\n", qPrintable(why));
        return 1;
    }
    QProcess silent;
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("NYVORA_BENCH_CHILD"), QStringLiteral("silent-server"));
        silent.setProcessEnvironment(e);
        silent.start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("exec"),
                                            TDnsNamespaces::Name(QStringLiteral("silent")), Self});
        silent.waitForStarted();
        // waitForStarted only tells that "ip" is running; the pause gives the server inside the
        // namespace time to come up.
        QThread::msleep(300);
    }
    std::printf("reverse look-ups of 127.0.0.1-254, medians of %d (silent: 1 run, peers capped at %d s)\n",
                repeats, cap);
    for (const char* kindText : {"answering", "silent"}) {
        const QString kind = QString::fromLatin1(kindText);
        const QString ns = TDnsNamespaces::Name(kind);
        const int reps = kind == QLatin1String("answering") ? repeats : 1;
        std::vector<TRun> burst, paced, fping, nmap;
        for (int i = 0; i < reps; ++i) {
            // Our own runs get 600 seconds instead of the peers' cap.
            burst.push_back(
                RunProcess(ns, {Self}, 600, QString(), {QStringLiteral("NYVORA_BENCH_CHILD=burst")}));
            paced.push_back(
                RunProcess(ns, {Self}, 600, QString(), {QStringLiteral("NYVORA_BENCH_CHILD=paced")}));
            fping.push_back(RunProcess(ns,
                                       {QStringLiteral("fping"), QStringLiteral("-a"), QStringLiteral("-d"),
                                        QStringLiteral("-g"), QStringLiteral("127.0.0.0/24")},
                                       cap, QStringLiteral(R"(^(?!\d+\.\d+\.\d+\.\d+$)\S+$)")));
            nmap.push_back(
                RunProcess(ns,
                           {QStringLiteral("nmap"), QStringLiteral("-sn"), QStringLiteral("--system-dns"),
                            QStringLiteral("-R"), QStringLiteral("127.0.0.0/24")},
                           cap, QStringLiteral(R"(^Nmap scan report for \S+ \()")));
        }
        std::printf("%s resolver:\n", qPrintable(kind));
        std::printf("  ours, burst          %s\n", qPrintable(Median(burst)));
        std::printf("  ours, paced 100 ms   %s\n", qPrintable(Median(paced)));
        std::printf("  fping -a -d -g       %s\n", qPrintable(Median(fping)));
        std::printf("  nmap -sn --system-dns -R %s\n", qPrintable(Median(nmap)));
        std::fflush(stdout);
    }
    silent.kill();
    silent.waitForFinished();
    return 0;
}
