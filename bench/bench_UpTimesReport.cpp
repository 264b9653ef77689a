// The up-time report over a large log beside two peers run on the same file in the same run:
// mawk computing the same sums, and grep -c as the floor for reading the file at all. Also the
// peak memory after a report over a small log and after one over the large log.
//
//   bench_UpTimesReport [--records 5000000] [--services 1000] [--days 182] [--runs 3]
//                       [--log /tmp/nyvora_bench.log] [--awk path/to/uptimes.awk] [--reuse]
#include "core/U_GenProc.h"
#include "history/U_CalcUpTimes.h"
#include "history/U_ReportText.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#ifndef NYVORA_BENCH_DIR
// Without a directory from the build, the awk script is looked for in the current directory.
#define NYVORA_BENCH_DIR "."
#endif

namespace {
// Defaults for the command line. The options --threads and --chunk are not kept here; they set the
// static defaults of TUpTimesPass directly.
struct Args {
    qint64 Records = 5000000;
    int Services = 1000;
    int Days = 182;
    int Runs = 3;
    QString Log = QStringLiteral("/tmp/nyvora_bench.log");
    QString Awk = QStringLiteral(NYVORA_BENCH_DIR "/uptimes.awk");
    bool Reuse = false;
};

// Indexed by the status numbers that Generate keeps for each service; 3, UNKNOWN, is where each
// one starts.
const char* const Status[4] = {"DOWN", "LATE", "UP", "UNKNOWN"};

TReportModel MakeModel(int services) {
    TReportModel m;
    const char* descs[4] = {"Ping", "HTTP (80)", "SMTP (25)", "FTP (21)"};
    for (int s = 0; s < services; ++s) {
        const int i = s / 4;
        if (s % 4 == 0)
            m.Interfaces.push_back({QStringLiteral("Node %1").arg(i), QStringLiteral("10.%1.%2.%3").arg(i / 65536).arg((i / 256) % 256).arg(i % 256), {}});
        // A new interface is added whenever s is a multiple of 4, starting with 0, so back()
        // always has one to refer to.
        TReportService rs;
        rs.Log = {QLatin1String(descs[s % 4]), m.Interfaces.back().IpAddress,
                  i % 3 == 0 ? QStringLiteral("host%1.example").arg(i) : QString(), m.Interfaces.back().NodeName,
                  QStringLiteral("Network %1").arg(i / 25), s % 4};
        m.Interfaces.back().Services.push_back(rs);
        // Keeps the length of the longest description, which is part of the model handed to the
        // report.
        m.DescriptionWidth = std::max(m.DescriptionWidth, int(rs.Log.Description.size()));
    }
    return m;
}

// Writes the log in the writer's form under the C locale ("d MMM yyyy HH:mm:ss"), streaming.
bool Generate(const QString& name, const TReportModel& model, qint64 records, int days, TDateTime first) {
    // The time of day is put together by hand below instead of by DateTimeToStr, so the format has
    // to be exactly this one; with any other the log would mix two forms.
    if (DateTimeFormat() != QLatin1String("d MMM yyyy HH:mm:ss") || DateOnlyFormat() != QLatin1String("d MMM yyyy")) {
        std::fprintf(stderr, "the bench writes the C locale's date-time text; format is %s\n", qPrintable(DateTimeFormat()));
        return false;
    }
    std::vector<QByteArray> keys;
    for (const TLogService& s : ReportText::ReportServices(model)) keys.push_back(LogServiceKey(s));
    const int n = int(keys.size());
    // Every service starts as UNKNOWN, as the first old status in the log will say.
    std::vector<int> status(size_t(n), 3);
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    QByteArray out = "[Properties]\r\nApplication=Nyvora\r\nVersion=1.5\r\nFileType=Log\r\n[Data]\r\n";
    std::mt19937_64 rng(1);
    // One time stamp per service and day is taken off the total. With the defaults that is
    // 182,000, leaving 4,818,000 status records about 3.26 seconds apart.
    const qint64 stampRecords = qint64(days) * n;
    const qint64 statusRecords = std::max<qint64>(records - stampRecords, 1);
    const double step = double(days) * 86400.0 / double(statusRecords); // seconds between records
    // Starting at -1 makes the loop below run for day 0 too, which sets dateText; the day > 0 test
    // leaves that first day without stamps.
    int day = -1;
    QByteArray dateText;
    double second = 0;
    qint64 written = 0;
    for (qint64 r = 0; r < statusRecords; ++r) {
        // Each gap is between 0.5 and 1.5 steps, so times are uneven but never go backwards.
        second += step * (0.5 + double(rng() % 1000) / 1000.0);
        const int d = int(second / 86400.0);
        // The random gaps may add up to more than the period. Stopping here keeps every record
        // inside it, so the number written can fall short of the number asked for.
        if (d >= days) break;
        while (day < d) {
            ++day;
            // Formatted once a day rather than once a record, which is most of what makes the
            // generator quick.
            dateText = DateTimeToStr(first + day).toUtf8();
            if (day > 0)
                for (int s = 0; s < n; ++s) {
                    out += "2\t" + dateText + '\t' + keys[size_t(s)] + '\t' + Status[status[size_t(s)]] + '\t' +
                           Status[status[size_t(s)]] + "\t\r\n";
                    ++written;
                }
        }
        // For second 90061.4, d is 1 and secOfDay is 3661, written as " 01:01:01".
        const int secOfDay = int(second) - d * 86400;
        char time[40];
        std::snprintf(time, sizeof time, " %02d:%02d:%02d", secOfDay / 3600, secOfDay / 60 % 60, secOfDay % 60);
        const int s = int(rng() % uint64_t(n));
        // Drawing from three values and stepping over the current one picks evenly among the other
        // three: from status 1, draws of 0, 1 and 2 become 0, 2 and 3.
        int next = int(rng() % 3);
        if (next >= status[size_t(s)]) ++next; // a real change
        // Exactly at midnight the time is left out and the date stands alone, as the date-only
        // format checked above has it.
        out += "1\t" + dateText + (secOfDay ? QByteArray(time) : QByteArray()) + '\t' + keys[size_t(s)] + '\t' +
               Status[status[size_t(s)]] + '\t' + Status[next] + "\t\r\n";
        status[size_t(s)] = next;
        ++written;
        if (out.size() > (4 << 20)) {
            f.write(out);
            out.clear();
        }
    }
    f.write(out);
    std::printf("generated %lld records for %d services over %d days: %s, %.0f MB\n", written, n, days,
                qPrintable(name), double(f.size()) / 1e6);
    return true;
}

// Reads the process's peak resident memory from the kernel, or -1 if it cannot be read. The peak
// never goes down, so the order in which main takes its readings matters.
qint64 PeakKb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& l : f.readAll().split('\n'))
        if (l.startsWith("VmHWM:")) return l.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Takes a copy, so the caller's runs keep their order. An even count gives the upper of the two
// middle values, and an empty list gives 0.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Runs a program with arguments (no shell), returns its wall time in seconds and its output.
double RunPeer(const QString& program, const QStringList& args, QByteArray* output) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The C locale spares the peers any multibyte text handling and fixes the decimal point in
    // their output.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    p.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    // -1 stands for a peer that did not start or that ended with a non-zero exit code.
    if (!p.waitForStarted(10000)) return -1;
    // Output is collected while the program runs, and once more after it ends for whatever arrived
    // last.
    QByteArray out;
    while (!p.waitForFinished(100)) out += p.readAllStandardOutput();
    out += p.readAllStandardOutput();
    const double s = double(t.nsecsElapsed()) / 1e9;
    if (output) *output = out;
    return p.exitCode() == 0 ? s : -1;
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QLocale::setDefault(QLocale::c());
    ResetDateTimeFormat();
    Args a;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString k = args[i];
        const QString v = i + 1 < args.size() ? args[i + 1] : QString();
        // The extra ++i skips the value just used; options that take a value need it, while
        // --reuse does not.
        if (k == QLatin1String("--records")) a.Records = v.toLongLong(), ++i;
        else if (k == QLatin1String("--services")) a.Services = v.toInt(), ++i;
        else if (k == QLatin1String("--days")) a.Days = v.toInt(), ++i;
        else if (k == QLatin1String("--runs")) a.Runs = v.toInt(), ++i;
        else if (k == QLatin1String("--log")) a.Log = v, ++i;
        else if (k == QLatin1String("--awk")) a.Awk = v, ++i;
        else if (k == QLatin1String("--reuse")) a.Reuse = true;
        else if (k == QLatin1String("--threads")) TUpTimesPass::DefaultThreads = v.toInt(), ++i;
        else if (k == QLatin1String("--chunk")) TUpTimesPass::DefaultChunkBytes = v.toLongLong(), ++i;
        else {
            std::fprintf(stderr, "unknown argument %s\n", qPrintable(k));
            return 2;
        }
    }
    const TReportModel model = [&] {
        TReportModel m = MakeModel(a.Services);
        return m;
    }();
    const TDateTime first = ToDateTime(QDateTime(QDate(2026, 6, 1), QTime(0, 0)));
    // The small log has a tenth of the records over the same services and days, so a difference in
    // peak memory comes from the length of the log alone.
    const QString small = a.Log + QStringLiteral(".small");
    // Only the large log is looked for here; with --reuse the small one is expected beside it.
    if (!a.Reuse || !QFileInfo::exists(a.Log)) {
        if (!Generate(a.Log, model, a.Records, a.Days, first)) return 1;
        if (!Generate(small, model, a.Records / 10, a.Days, first)) return 1;
    }
    const QString startText = DateTimeToStr(first), endText = DateTimeToStr(first + a.Days);

    // Works on a copy of the model, so the log's name does not carry over to the next call.
    // Returns the seconds taken, or -1 after printing the error; lines is left with the latest
    // report.
    const auto report = [&](const QString& log, const QString& end, QStringList& lines) {
        TReportModel m = model;
        m.LogFileName = log;
        QString error;
        QElapsedTimer t;
        t.start();
        if (!MakeUpTimesReport(m, startText, end, true, lines, error)) {
            std::fprintf(stderr, "report failed: %s\n", qPrintable(error));
            return -1.0;
        }
        return double(t.nsecsElapsed()) / 1e9;
    };

    QStringList lines;
    // The small log has to be reported on before the large one: the peak only rises, so the other
    // way round the small log's figure would be hidden.
    const qint64 before = PeakKb();
    // As many passes over the small log as over the large one: the allocator keeps what a pass
    // freed for the next, so the peaks compare like with like.
    for (int r = 0; r < a.Runs; ++r) report(small, endText, lines);
    const qint64 afterSmall = PeakKb();

    // The awk script is given the period in epoch seconds, while the report takes it as date text;
    // both come from the same first day and number of days.
    const qint64 startEpoch = ToQDateTime(first).toSecsSinceEpoch();
    const qint64 endEpoch = ToQDateTime(first + a.Days).toSecsSinceEpoch();
    std::vector<double> ours, oursAgain, mawk, grep;
    // With BENCH_NO_PEERS set only the report is timed, and BENCH_PAUSE can add a rest in seconds
    // before each run. awkOut then stays empty, so no service is compared at the end.
    const bool noPeers = qEnvironmentVariableIsSet("BENCH_NO_PEERS");
    QByteArray awkOut;
    for (int r = 0; r < a.Runs; ++r) {
        if (noPeers) {
            if (qEnvironmentVariableIsSet("BENCH_PAUSE")) QThread::sleep(qEnvironmentVariableIntValue("BENCH_PAUSE"));
            ours.push_back(report(a.Log, endText, lines));
            std::printf("    run %d: %.3f s\n", r, ours.back());
            continue;
        }
        // Counts the lines with a tab, which every record has. Going first, it also tends to leave
        // the file in the page cache for the runs that follow.
        grep.push_back(RunPeer(QStringLiteral("grep"), {QStringLiteral("-c"), QStringLiteral("\t"), a.Log}, nullptr));
        ours.push_back(report(a.Log, endText, lines));
        // Once more right away: the first report after mawk's long single-threaded run finds the
        // machine's other cores gone idle.
        oursAgain.push_back(report(a.Log, endText, lines));
        mawk.push_back(RunPeer(QStringLiteral("mawk"),
                               {QStringLiteral("-v"), QStringLiteral("start=%1").arg(startEpoch), QStringLiteral("-v"),
                                QStringLiteral("end=%1").arg(endEpoch), QStringLiteral("-f"), a.Awk, a.Log},
                               &awkOut));
    }
    const qint64 afterLarge = PeakKb();

    // The sums must agree with mawk's (seconds, rounded in its output).
    QHash<QByteArray, QList<QByteArray>> awk;
    // A result line has nine columns: the first five, joined again by tabs, must equal the
    // service's key in the log, and the other four are its sums in seconds.
    for (const QByteArray& l : awkOut.split('\n')) {
        const QList<QByteArray> f = l.split('\t');
        if (f.size() == 9) awk.insert(f.mid(0, 5).join('\t'), f.mid(5));
    }
    double worst = 0;
    int compared = 0;
    size_t k = 0;
    const std::vector<TLogService> services = ReportText::ReportServices(model);
    QStringList serviceLines;
    // Service lines are told from the rest of the report by their two leading spaces.
    for (const QString& l : lines)
        if (l.startsWith(QLatin1String("  "))) serviceLines << l;
    for (const TLogService& s : services) {
        const auto it = awk.constFind(LogServiceKey(s));
        // k moves on even when mawk has nothing for a service, because report lines are matched to
        // services by position alone.
        if (it == awk.constEnd() || k >= size_t(serviceLines.size())) {
            ++k;
            continue;
        }
        const QStringList cols = serviceLines[int(k++)].split(QLatin1Char('\t'));
        const double span = double(endEpoch - startEpoch);
        // Column 0 of a report line is skipped; the next four are percentages in the same order as
        // mawk's sums. Over 182 days the span is 15,724,800 seconds, so a sum of 7,862,400
        // compares as 50 percent.
        for (int c = 0; c < 4; ++c) {
            const double awkPercent = 100.0 * it->at(c).toDouble() / span;
            worst = std::max(worst, std::fabs(cols[c + 1].toDouble() - awkPercent));
        }
        ++compared;
    }

    // What the Reports window reads when it opens: the time stamps of the whole log.
    TLogFile log;
    log.FileName = a.Log;
    TCalcUpTimes stamps;
    stamps.LogFile = &log;
    // Asks for the stamps of the whole log rather than those of a single service.
    stamps.OneService = false;
    QElapsedTimer st;
    st.start();
    stamps.ReadTimestamps();
    const double stampSeconds = double(st.nsecsElapsed()) / 1e9;

    const double o = Median(ours), m = Median(mawk), g = Median(grep);
    std::printf("log %s: %.0f MB, %d runs (medians)\n", qPrintable(a.Log), double(QFileInfo(a.Log).size()) / 1e6, a.Runs);
    std::printf("  up-time report   %8.3f s   (%lld report lines)\n", o, qint64(lines.size()));
    if (!oursAgain.empty())
        std::printf("  same, right after%8.3f s   report/grep = %.2f\n", Median(oursAgain), Median(oursAgain) / g);
    std::printf("  mawk same sums   %8.3f s   report/mawk = %.3f\n", m, o / m);
    std::printf("  grep -c floor    %8.3f s   report/grep = %.2f\n", g, o / g);
    std::printf("  time stamps      %8.3f s   (%lld start stamps, read when the window opens)\n", stampSeconds,
                qint64(stamps.StartStamps.size()));
    std::printf("  sums against mawk: %d services, largest difference %.4f percentage points\n", compared, worst);
    std::printf("  peak memory: %lld kB before, %lld kB after a report over the small log (%.0f MB), %lld kB after "
                "the large one\n",
                before, afterSmall, double(QFileInfo(small).size()) / 1e6, afterLarge);
    return 0;
}
