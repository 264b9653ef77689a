// The whole discovery sweep of 127.0.0.0/24 (254 echo requests at 100 ms, replies, reverse
// look-ups) inside a network namespace, with dnsmasq answering every PTR and with a server that
// never answers. The figure is the wall-clock time from StartDiscover until the last name look-up
// was answered or given up, beside the paced time (25.4 s) and the paced time plus one look-up
// time-out. Usage: bench_sweep [repeats=1]
#include "DnsNamespaces.h"
#include "support/TestEnv.h"

#include "model/U_FormView.h"
#include "model/U_Segment.h"
#include "monitor/U_Icmp.h"
#include "tools/U_DnsRev.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {
int Sweep() {
    auto env = std::make_unique<TestEnv>();
    auto* FormDnsRev = new TFormDnsRev(env->Owner);
    FormIcmp = new TFormIcmp(env->Owner);
    FormIcmp->InitWinsock();
    auto* view = new TFormView(QStringLiteral("net"), 0, 0, true);
    auto* s = new TSegment(10, 10, 400, 4, view, QStringLiteral("loop"), true);
    s->NetworkAddress = QStringLiteral("127.0.0.0");
    s->Netmask = QStringLiteral("255.255.255.0");
    QElapsedTimer clock;
    clock.start();
    s->StartDiscover();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!s->Discovering() && s->Discovered.size() >= 254 && FormDnsRev->List.empty()) qApp->quit();
    });
    poll.start(5);
    qApp->exec();
    int names = 0;
    for (const QString& e : s->Discovered) names += e.contains(QLatin1Char(' '));
    std::printf("%lld %d %lld\n", static_cast<long long>(clock.elapsed()), names, static_cast<long long>(s->Discovered.size()));
    std::fflush(stdout);
    std::_Exit(0); // workers may still be blocked in the system resolver
}
} // namespace

// Without the environment variable this is the parent, which starts the same program again as the
// silent server and as the sweep, each inside its namespace.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString child = qEnvironmentVariable("NYVORA_BENCH_CHILD");
    if (child == QLatin1String("silent-server")) {
        TSilentDnsServer server;
        if (!server.Start()) return 1;
        return app.exec();
    }
    if (child == QLatin1String("sweep")) return Sweep();

    const int repeats = argc > 1 ? std::max(1, atoi(argv[1])) : 1;
    QString why = TDnsNamespaces::Unavailable();
    TDnsNamespaces spaces;
    if (why.isEmpty() && !spaces.Create(why, QStringLiteral(NYVORA_BENCH_DIR "/revdns-records.conf"))) spaces.Destroy();
    if (!why.isEmpty()) {
        std::fprintf(stderr, "cannot run: %s\n", qPrintable(why));
        return 1;
    }
    const QString self = QCoreApplication::applicationFilePath();
    QProcess silent;
    QProcessEnvironment se = QProcessEnvironment::systemEnvironment();
    se.insert(QStringLiteral("NYVORA_BENCH_CHILD"), QStringLiteral("silent-server"));
    silent.setProcessEnvironment(se);
    silent.start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("exec"), TDnsNamespaces::Name(QStringLiteral("silent")), self});
    silent.waitForStarted();
    // Gives the server time to come up inside the namespace; waitForStarted only covers the start
    // of "ip".
    QThread::msleep(300);
    // The two times are fixed reference figures, not measurements: 254 requests at 100 ms make
    // 25400 ms.
    std::printf("sweep of 127.0.0.0/24: paced time 25400 ms, look-up time-out 10000 ms; medians of %d\n", repeats);
    for (const char* kindText : {"answering", "silent"}) {
        const QString kind = QString::fromLatin1(kindText);
        std::vector<qint64> ms;
        // Output of the latest run. The names and entries printed below come from it, while the
        // time is the median of all runs, so the two may belong to different runs.
        QString last;
        for (int i = 0; i < repeats; ++i) {
            QProcess p;
            QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
            e.insert(QStringLiteral("NYVORA_BENCH_CHILD"), QStringLiteral("sweep"));
            p.setProcessEnvironment(e);
            p.setStandardErrorFile(QProcess::nullDevice());
            p.start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("exec"), TDnsNamespaces::Name(kind), self});
            p.waitForFinished(300000);
            // simplified removes the line end and leaves single blanks, so sections 0, 1 and 2 are
            // the three numbers Sweep printed.
            last = QString::fromLocal8Bit(p.readAllStandardOutput()).simplified();
            ms.push_back(last.section(QLatin1Char(' '), 0, 0).toLongLong());
        }
        // With an even number of repeats the index size / 2 takes the upper of the two middle
        // values.
        std::sort(ms.begin(), ms.end());
        std::printf("  %-9s resolver: %lld ms until the last look-up ended (last run: %s names, %s entries)\n",
                    kindText, static_cast<long long>(ms[ms.size() / 2]), qPrintable(last.section(QLatin1Char(' '), 1, 1)),
                    qPrintable(last.section(QLatin1Char(' '), 2, 2)));
        std::fflush(stdout);
    }
    // The server runs in its event loop until it is stopped, so the parent ends it and waits for
    // it to be gone.
    silent.kill();
    silent.waitForFinished();
    return 0;
}
