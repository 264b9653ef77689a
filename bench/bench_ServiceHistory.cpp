// The service history panel over a large log: how long the GUI thread goes without turning its
// event loop while the panel reads the log and fills its events list, measured by a 1 ms timer
// on that thread (the longest gap between two of its ticks), and how long until everything is on
// screen. With --reference the per-service calculator does the same reading on the GUI thread
// (letting queued messages run every few hundred lines), for comparison.
//
//   bench_ServiceHistory [--records 5000000] [--services 20] [--days 60] [--runs 3]
//                        [--log /tmp/nyvora_history_bench.log] [--reuse] [--reference]
#include "model/ModelTestEnv.h"

#include "core/U_GenProc.h"
#include "history/U_CalcUpTimes.h"
#include "history/U_LogFile.h"
#include "gui/history/U_ServiceHistory.h"
#include "model/U_Connection.h"
#include "model/U_ModelEvents.h"
#include "model/U_Node.h"
#include "model/U_ServiceToMonitor.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace {
// Defaults for options left out of the command line. The parser in main raises Services, Days and
// Runs to at least 1; Records may come through as 0, which Generate copes with.
struct Args {
    qint64 Records = 5000000;
    int Services = 20;
    int Days = 60;
    int Runs = 3;
    QString Log = QStringLiteral("/tmp/nyvora_history_bench.log");
    bool Reuse = false;
    bool Reference = false;
};

// Indexed by status number, and the text goes into the log as it stands, so the order must match
// the numbers that Generate draws and stores.
const char* const Names[4] = {"DOWN", "LATE", "UP", "UNKNOWN"};

TLogService Identity(int i) {
    if (i == 0) return {QStringLiteral("Ping"), QStringLiteral("10.0.0.5"), QString(), QStringLiteral("srv"), QStringLiteral("Office"), 2};
    return {i % 2 ? QStringLiteral("HTTP (80)") : QStringLiteral("Ping"), QStringLiteral("10.0.%1.%2").arg(i / 200).arg(i % 200 + 1),
            QString(), QStringLiteral("node %1").arg(i), QStringLiteral("Office"), 2};
}

// The log in the writer's own form: status changes spread evenly over the days, every
// service's time stamp at each midnight.
bool Generate(const Args& a, TDateTime first) {
    // Keys are made once here, since each is written many thousands of times below.
    std::vector<QByteArray> keys;
    for (int i = 0; i < a.Services; ++i) keys.push_back(LogServiceKey(Identity(i)));
    // Every service starts as UNKNOWN (3). The draw below yields only 0 to 2, so UNKNOWN stands in
    // the log only until a service's first record of type 1.
    std::vector<int> status(size_t(a.Services), 3);
    QFile f(a.Log);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    QByteArray out = "[Properties]\r\nApplication=Nyvora\r\nVersion=1.5\r\nFileType=Log\r\n[Data]\r\n";
    // The fixed seed gives the same log for the same arguments, so runs can be compared.
    std::mt19937 rng(7);
    // Time stamps count towards the records asked for. With the defaults 60 * 20 = 1,200 are set
    // aside, leaving 4,998,800 status records about 1.04 seconds apart. The lower bound of 1 keeps
    // the division for step from dividing by zero.
    const qint64 stamps = qint64(a.Days) * a.Services;
    const qint64 changes = std::max<qint64>(a.Records - stamps, 1);
    const double step = double(a.Days) / double(changes);
    int day = 0;
    for (qint64 r = 0; r < changes; ++r) {
        // The half step puts each record in the middle of its slot, so the last one still falls
        // before the end of the period.
        const TDateTime t = first + step * double(r) + step * 0.5;
        // Midnights passed since the previous record are stamped before the record itself, which
        // keeps the file in time order. It is a loop because with few records one step can span
        // several days.
        while (t >= first + day + 1 && day + 1 < a.Days + 1) {
            ++day;
            const QByteArray date = DateTimeToStr(first + day).toUtf8();
            for (int i = 0; i < a.Services; ++i) {
                // A time stamp (type 2) repeats the current status in both status columns; a
                // record of type 1 has the old status and then the new one.
                const char* s = Names[status[size_t(i)]];
                out += "2\t" + date + '\t' + keys[size_t(i)] + '\t' + s + '\t' + s + "\t\r\n";
            }
        }
        const int i = int(rng() % unsigned(a.Services));
        // The draw may equal the current status, so some of these records leave the status as it
        // was.
        const int next = int(rng() % 3);
        out += "1\t" + DateTimeToStr(t).toUtf8() + '\t' + keys[size_t(i)] + '\t' + Names[status[size_t(i)]] + '\t' +
               Names[next] + "\t\r\n";
        status[size_t(i)] = next;
        // Writing out at about 4 MB keeps memory flat however many records are asked for.
        if (out.size() > (1 << 22)) {
            f.write(out);
            out.clear();
        }
    }
    f.write(out);
    return true;
}

QString LoadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("?");
    return QString::fromLatin1(f.readLine()).trimmed();
}

// The longest gap between two ticks of a 1 ms timer while done() is false.
struct StallMeter {
    // Longest also covers the start call and the stretch after the last tick; Gaps holds only what
    // was measured from tick to tick.
    qint64 Longest = 0;
    std::vector<qint64> Gaps;
    // Calls start on this thread, then turns the event loop until done() holds, and returns the
    // total in nanoseconds. A blocked thread cannot deliver ticks, so any blocking shows up as one
    // long gap. Results add up over calls, so each measurement takes a fresh meter.
    qint64 Run(const std::function<void()>& start, const std::function<bool()>& done) {
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(1);
        QElapsedTimer clock;
        qint64 last = 0;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            Gaps.push_back(now - last);
            Longest = std::max(Longest, now - last);
            last = now;
        });
        clock.start();
        tick.start();
        start();
        // Moving last to this point stops the first tick from counting the time of start a second
        // time.
        last = clock.nsecsElapsed();
        Longest = std::max(Longest, last); // the start itself holds the thread too
        while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        const qint64 total = clock.nsecsElapsed();
        // If the work ends without another tick, the final stretch would otherwise go unseen.
        Longest = std::max(Longest, total - last);
        return total;
    }
    // Sorts Gaps in place, so the order of the ticks is lost; call it after Run. The index is
    // rounded down: of 3,000 gaps, 0.999 picks index 2996, leaving three at or above it. Without
    // any tick the result is 0.
    qint64 Percentile(double p) {
        if (Gaps.empty()) return 0;
        std::sort(Gaps.begin(), Gaps.end());
        return Gaps[size_t(p * double(Gaps.size() - 1))];
    }
};
} // namespace

int main(int argc, char** argv) {
    // Must be set before the QApplication is constructed, which is when Qt picks its platform
    // plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Args a;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& k = args[i];
        // Takes the following argument and moves i past it. At the end of the line it gives an
        // empty string, which converts to 0.
        const auto next = [&] { return i + 1 < args.size() ? args[++i] : QString(); };
        if (k == QLatin1String("--records")) a.Records = next().toLongLong();
        else if (k == QLatin1String("--services")) a.Services = std::max(1, next().toInt());
        else if (k == QLatin1String("--days")) a.Days = std::max(1, next().toInt());
        else if (k == QLatin1String("--runs")) a.Runs = std::max(1, next().toInt());
        else if (k == QLatin1String("--log")) a.Log = next();
        else if (k == QLatin1String("--reuse")) a.Reuse = true;
        else if (k == QLatin1String("--reference")) a.Reference = true;
        else {
            std::fprintf(stderr, "unknown argument %s\n", qPrintable(k));
            return 2;
        }
    }
    // Date text in the log must not depend on the machine's locale, so this comes before any date
    // is formatted or parsed.
    QLocale::setDefault(QLocale::c());
    ResetDateTimeFormat();
    const TDateTime first = ToDateTime(QDateTime(QDate(2026, 10, 1), QTime(0, 0)));
    // The program's clock is held at noon after the last day, so every generated record lies in
    // the past and each run covers the same period.
    const TDateTime now = first + a.Days + 0.5;
    Clock::SetNowSource([now] { return ToQDateTime(now); });
    // A reused log is taken as it is: it should have been generated with the same --days, since
    // the clock above is set from that option.
    if (!(a.Reuse && QFileInfo::exists(a.Log))) {
        QElapsedTimer g;
        g.start();
        if (!Generate(a, first)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(a.Log));
            return 1;
        }
        std::printf("generated %lld records in %.1f s\n", (long long)a.Records, g.elapsed() / 1000.0);
    }
    std::printf("log %s: %.1f MB, %d services, %d days\n", qPrintable(a.Log), QFileInfo(a.Log).size() / 1e6, a.Services,
                a.Days);

    ModelTestEnv env;
    auto* LogFile = new TLogFile;
    LogFile->FileName = a.Log;
    auto* panel = new TServiceHistory(env.BottomPanel);
    panel->LogFile = LogFile;
    env.BottomPanel->addWidget(panel);
    panel->ConnectEvents();
    env.Owner->resize(900, 84);
    env.BottomPanel->resize(900, 84);
    env.Owner->show();
    auto* view = ModelTestEnv::NewView(QStringLiteral("Office"));
    // Together with the address below, this is the node described by Identity(0); change them
    // together or the panel looks for records the log does not have.
    auto* node = new TNode(ModelTestEnv::Picture(), "Server.bmp", 200, 200, 32, 32, "srv", view, false);
    auto* intf = new TNodeInt(node, new TConnection(view), 16, 31, view, false, true);
    intf->SetIpAddress(QStringLiteral("10.0.0.5"));
    TServiceToMonitor* service = intf->ServicesToMonitor.at(0);
    service->Status = UP;
    panel->Activate();

    std::printf("load average before: %s\n", qPrintable(LoadAverage()));
    {
        // The same meter on an idle GUI thread: what the machine's load alone costs.
        StallMeter idle;
        // A clock of its own decides when the idle measurement ends, as no work is started that
        // could finish.
        QElapsedTimer t;
        t.start();
        idle.Run([] {}, [&] { return t.elapsed() >= 3000; });
        std::printf("idle 3 s: longest gap %.1f ms, 99.9%% of gaps under %.1f ms\n", idle.Longest / 1e6,
                    idle.Percentile(0.999) / 1e6);
    }
    for (int run = 0; run < a.Runs; ++run) {
        // Deselecting and letting the event loop run first gives every run the same starting
        // point, with no service selected.
        TServiceToMonitor::Select(nullptr);
        QCoreApplication::processEvents();
        StallMeter m;
        // done() is asked as soon as Select returns, so the panel must already report Working() by
        // then, or the run would end at once.
        const qint64 total = m.Run([&] { TServiceToMonitor::Select(service); }, [&] { return !panel->Working(); });
        std::printf("panel run %d: shown after %.2f s, events %d, longest GUI stall %.1f ms, 99.9%% of gaps under %.1f ms, "
                    "up %s%%\n",
                    run + 1, total / 1e9, panel->M_Events->document()->blockCount(), m.Longest / 1e6,
                    m.Percentile(0.999) / 1e6, qPrintable(panel->L_Up->text()));
    }
    if (a.Reference) {
        // The calculator's own reading on the GUI thread, over the same period.
        StallMeter m;
        bool over = false;
        TCalcUpTimes calc;
        calc.LogFile = LogFile;
        const qint64 total = m.Run(
            [&] {
                // Posted to the event loop so that start returns at once and the reading falls
                // between two ticks. The references it captures stay valid because Run does not
                // return until over is set.
                QTimer::singleShot(0, [&] {
                    calc.Service = service->LogIdentity();
                    calc.OneService = true;
                    // The order matters: the start stamps supply Start, Start and End give Span,
                    // and only then are the events read. There must be at least one start stamp,
                    // as first() is taken from the list.
                    calc.ReadTimestamps();
                    calc.Start = StrToDateTime(calc.StartStamps.first());
                    calc.End = Clock::Now();
                    calc.Span = calc.End - calc.Start;
                    calc.ReadEvents();
                    over = true;
                });
            },
            [&] { return over; });
        std::printf("calculator on the GUI thread: %.2f s, longest GUI stall %.1f ms, up %s%%\n", total / 1e9,
                    m.Longest / 1e6, qPrintable(QString::number(100 * calc.UpTime / calc.Span, 'f', 2)));
    }
    std::printf("load average after: %s\n", qPrintable(LoadAverage()));
    TServiceToMonitor::Select(nullptr);
    // The panel goes before the log file because it holds a pointer to it.
    delete panel;
    delete LogFile;
    Clock::SetNowSource(nullptr);
    return 0;
}
