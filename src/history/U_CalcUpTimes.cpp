/*
 * Turns the tab-separated event log back into one period's status history and the time spent in
 * each status. ReadTimestamps scans the log through ReadLogStamps and fills the lists of possible
 * period ends; ReadEvents then picks the lines that fit the service and the period, adds records
 * at the period's ends where needed, and runs ConcistencyCheck and CalcTimes over the result.
 * ConcistencyCheck also counts StartStamps, so its remark on missing stamps depends on an earlier
 * ReadTimestamps. Long loops let queued messages run, and the log's InUse flag keeps a handler run
 * from there from starting a second reading.
 */
#include "history/U_CalcUpTimes.h"

#include "core/U_AppEvents.h"
#include "core/U_GenProc.h"
#include "core/U_Guard.h"
#include "history/U_DateScan.h"
#include "model/U_ModelEvents.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <cmath>


const QString TCalcUpTimes::InUseText = QStringLiteral("Log File is in use, please try later");

namespace {
// The status bar's panel of general messages.
void ShowStatusText(const QString& text) { Q_EMIT AppEvents()->StatusText(text); }
} // namespace

namespace {
const QChar Tab(u'\t');

void LetMessagesRun(qint64 line) {
    if (line % LogPumpLines == 0 && QCoreApplication::instance()) QCoreApplication::processEvents();
}

// Keeps the log's in-use flag for the length of one reading; clears it on every way out.
struct TReading {
    // The caller tests LogInUse first: a second holder on the same log would clear the flag at its
    // end while the first was still reading.
    explicit TReading(TLogFile* log) : Log(log) {
        if (Log) Log->InUse = true;
    }
    ~TReading() {
        if (Log) Log->InUse = false;
    }
    TReading(const TReading&) = delete;
    TReading& operator=(const TReading&) = delete;
    TLogFile* Log;
};
} // namespace

// The order of the parts must stay that of log fields 3 to 7, because ReadLogStamps compares this
// key byte for byte with LogLineKey's result.
QByteArray LogServiceKey(const TLogService& s) {
    return (s.Description + Tab + s.IpAddress + Tab + s.DnsName + Tab + s.NodeName + Tab + s.NetworkName).toUtf8();
}

// The result points either into the line itself or into scratch, so it holds no longer than both
// stay unchanged. When Range yields no single span, the five fields are joined again with four
// tabs.
TByteSpan LogLineKey(const TLogFields& fields, QByteArray& scratch) {
    TByteSpan span;
    if (!fields.Range(3, 7, span)) {
        scratch.clear();
        for (int n = 3; n <= 7; ++n) {
            const TByteSpan f = fields.Field(n);
            if (n > 3) scratch.append('\t');
            scratch.append(f.Data, f.Size);
        }
        span = {scratch.constData(), scratch.size()};
    }
    if (fields.KnownAscii() || IsCleanUtf8(span.Data, span.Size)) return span;
    // The span may already lie in scratch; the right side is finished as a separate array before
    // scratch is overwritten.
    scratch = DecodeLogText(span).toUtf8();
    return {scratch.constData(), scratch.size()};
}

bool IsMidnight(TDateTime value) { return ToQDateTime(value).time().msecsSinceStartOfDay() == 0; }

QString DateConvertMessage(const QString& text) {
    return QLatin1Char('\'') + text + QStringLiteral("' is not a valid date and time");
}

QString RecTypeConvertMessage(const QString& text) {
    return QLatin1Char('\'') + text + QStringLiteral("' is not a valid integer value");
}

THistRec::THistRec(TCalcUpTimes* owner, int recType, TDateTime time, const QString& oldStatus,
                   const QString& newStatus)
    : RecType(recType), Time(time), OldStatus(oldStatus), NewStatus(newStatus), FOwner(owner) {
    // Records stand in order of creation, not of time; a record meant for another place has to be
    // moved afterwards.
    if (FOwner) FOwner->History.append(this);
}

THistRec::~THistRec() {
    if (FOwner) FOwner->History.removeOne(this);
}

TCalcUpTimes::~TCalcUpTimes() { ClearHistory(); }

// The destructor of each record takes it out of History, which is what ends this loop. An iterator
// over the list would be upset by that removal.
void TCalcUpTimes::ClearHistory() {
    while (!History.isEmpty()) delete History.last();
}

// Without OneService each line passes; with it but no Service chosen, none does. Otherwise all
// five identity fields must be equal, case included.
bool TCalcUpTimes::ServiceMatch(const QString& line) {
    bool result = false;
    Guard("TCalcUpTimes", "ServiceMatch", [&] {
        if (!OneService) {
            result = true;
            return;
        }
        if (!Service) return;
        const TLogService& s = *Service;
        result = GetSubString(line, 3, Tab) == s.Description && GetSubString(line, 4, Tab) == s.IpAddress &&
                 GetSubString(line, 5, Tab) == s.DnsName && GetSubString(line, 6, Tab) == s.NodeName &&
                 GetSubString(line, 7, Tab) == s.NetworkName;
    });
    return result;
}

void TCalcUpTimes::ReadEvents() {
    Guard("TCalcUpTimes", "ReadEvents", [&] {
        if (LogInUse()) {
            ShowStatusText(InUseText);
        } else {
            ClearHistory();
            UnreadableDates = 0;
            // This return leaves the whole guarded body, so the check and the reckoning at its end
            // are skipped as well.
            if (Span < 0) return;
            {
                // The inner block ends the flag's hold before the boundary records are made and
                // the totals reckoned.
                TReading reading(LogFile);
                TLogLineReader reader;
                // No log yet (nothing was ever written): a period without records.
                if (!QFileInfo::exists(LogName())) {
                } else if (!reader.Open(LogName())) {
                    Raise(QStringLiteral("Cannot open the log file ") + LogName());
                }
                TLogDateReader dates(TLogFile::DeclaredDateFormat(LogName()));
                const char* data;
                qsizetype size;
                qint64 n = 0;
                while (reader.Next(data, size)) {
                    LetMessagesRun(n++);
                    const QString line = DecodeLogText(data, size);
                    if (!ServiceMatch(line)) continue;
                    const QString dateText = GetSubString(line, 2, Tab);
                    TDateTime time = 0;
                    if (!dates.Read(dateText, time)) {
                        ReportBug("TLogFile", "GetEventDateTime", DateConvertMessage(dateText));
                        ++UnreadableDates;
                        // Zero lies before a Start above it, so the period test below then drops
                        // the line; the counter has already noted it.
                        time = 0;
                    }
                    // Both ends belong to the period.
                    if (time < Start || time > End) continue;
                    // A record type that is not a number leaves the line out, like a bad date.
                    const QString typeText = GetSubString(line, 1, Tab);
                    int32_t recType = 0;
                    if (!ParseRecType(typeText, recType)) {
                        ReportBug("TCalcUpTimes", "ReadEvents", RecTypeConvertMessage(typeText));
                        continue;
                    }
                    // The constructor hands the record to History, so no pointer is kept here.
                    // Record types other than status are taken in too, if their number parses.
                    new THistRec(this, recType, time, GetSubString(line, 8, Tab), GetSubString(line, 9, Tab));
                }
            }
            // CalcTimes measures from the first record, so one must stand at Start. With Start 100
            // and a first record at 100.25, the added record makes that quarter day count under
            // the later record's OldStatus.
            if (History.isEmpty() || History.first()->Time > Start) {
                new THistRec(this, 0, Start, QStringLiteral("UNKNOWN"), QStringLiteral("UNKNOWN"));
                // The new record was appended at the end; the reckoning needs it in front.
                History.move(History.size() - 1, 0);
            }
            // The period's end record follows the latest moment read, which a record out of
            // time order may have passed.
            double latest = History.first()->Time;
            for (const THistRec* h : History) latest = std::max(latest, h->Time);
            if (latest < End) {
                QString status = QStringLiteral("UNKNOWN");
                // An End that is not a midnight takes the service's present status for the stretch
                // since the latest record; a midnight End leaves that stretch UNKNOWN.
                if (!IsMidnight(End)) status = Service ? StatusName(Service->Status) : QString();
                new THistRec(this, 0, End, status, status);
            }
        }
        ConcistencyCheck();
        CalcTimes();
    });
}

// Each record closes the stretch before it, so the time goes to its OldStatus, in days. Records at
// 100, 100.5 (UP to DOWN) and 101 (DOWN to UP) give UpTime 0.5 and DownTime 0.5. A stretch under
// another status text is credited nowhere, yet still moves the reckoning on.
void TCalcUpTimes::CalcTimes() {
    Guard("TCalcUpTimes", "CalcTimes", [&] {
        UpTime = DownTime = LateTime = UnknownTime = 0;
        // A record stamped before the one ahead of it in the file (midnight stamps written after
        // the first changes of the new day, by older versions) credits no time: the reckoning
        // goes on from the latest moment reached.
        double reached = History.isEmpty() ? 0 : History.first()->Time;
        for (qsizetype i = 1; i < History.size(); ++i) {
            LetMessagesRun(i);
            const double d = History[i]->Time - reached;
            // With times 100, 100.5, 100.4 and 101, the third is passed over and the fourth
            // credits 0.5, not 0.6, so no stretch counts twice.
            if (d <= 0) continue;
            reached = History[i]->Time;
            const QString& s = History[i]->OldStatus;
            if (s == QLatin1String("UP"))
                UpTime += d;
            else if (s == QLatin1String("DOWN"))
                DownTime += d;
            else if (s == QLatin1String("LATE"))
                LateTime += d;
            else if (s == QLatin1String("UNKNOWN"))
                UnknownTime += d;
        }
    });
}

void TCalcUpTimes::ConcistencyCheck() {
    Guard("TCalcUpTimes", "ConcistencyCheck", [&] {
        MissingStampsRemark.clear();
        InconsistencyRemark.clear();
        for (qsizetype i = 1; i < History.size(); ++i) {
            // Neighbours must join up: the status one record ends in is the one the next starts
            // from.
            if (History[i - 1]->NewStatus != History[i]->OldStatus) {
                LetMessagesRun(i);
                InconsistencyRemark = QStringLiteral("Logfile not consistent. ");
            }
        }
        // A period of whole days has a midnight at both ends: Span 1 expects 2 stamps. The small
        // addend keeps a Span of 0.99999999, short through rounding, from expecting 1.
        const int64_t expected = int64_t(std::floor(Span + 0.0000001)) + 1;
        int64_t count = 0;
        for (qsizetype i = 0; i < StartStamps.size(); ++i) {
            LetMessagesRun(i);
            TDateTime at = 0;
            // The list holds only texts that converted when they were read.
            if (TryStrToDateTime(StartStamps[i], at) && at >= Start && at <= End) ++count;
        }
        if (count != expected) MissingStampsRemark = QStringLiteral("Missing timestamps.");
    });
}

// One pass serves both results: status lines matter until the first day is found, type 2 lines
// throughout. If perLine stops the reading, out keeps what was found so far.
bool ReadLogStamps(const QString& fileName, bool oneService, const std::optional<TLogService>& service,
                   TLogStamps& out, QString& error, const std::function<void(const TPassBug&)>& onBug,
                   const std::function<bool(qint64)>& perLine) {
    out = TLogStamps();
    error.clear();
    TLogLineReader reader;
    // No log yet: no stamps, as for an empty log.
    if (!QFileInfo::exists(fileName)) return true;
    if (!reader.Open(fileName)) {
        error = QStringLiteral("Cannot open the log file ") + fileName;
        return false;
    }
    const QByteArray key = oneService && service ? LogServiceKey(*service) : QByteArray();
    TLogDateReader scanner(TLogFile::DeclaredDateFormat(fileName));
    QSet<qint64> stampTimes;
    TLogFields fields;
    QByteArray scratch;
    QByteArray lastStamp;
    QSet<QByteArray> stamps;
    const char* data;
    qsizetype size;
    qint64 n = 0;
    while (reader.Next(data, size)) {
        if (perLine && !perLine(n)) return false;
        ++n;
        fields.Split(data, size);
        const TByteSpan type = fields.Field(1);
        const bool status = type.Equals("1");
        // Once the first day is known, status lines drop out here, before the costlier key and
        // date work.
        if (!(status && !out.HaveFirst) && !type.Equals("2")) continue;
        if (oneService) {
            if (!service) continue;
            const TByteSpan k = LogLineKey(fields, scratch);
            if (!(k == TByteSpan{key.constData(), key.size()})) continue;
        }
        const TByteSpan dateText = fields.Field(2);
        TDateTime at = 0;
        if (status) {
            if (!scanner.Read(dateText.Data, dateText.Size, at)) {
                if (onBug) onBug({"TLogFile", "GetEventDateTime", DateConvertMessage(DecodeLogText(dateText))});
                // HaveFirst stays false, so the next matching status line gets its turn.
                continue;
            }
            // The whole part of a date-time is its day: 45000.75 becomes 45000.
            out.FirstDay = std::floor(at);
            out.HaveFirst = true;
            continue;
        }
        // The bytes are copied because the sets outlive the current line.
        const QByteArray text(dateText.Data, dateText.Size);
        // Comparing with the last accepted text first spares a set lookup when equal stamps follow
        // each other.
        if (text == lastStamp || stamps.contains(text)) continue;
        // A stamp that does not read back could never be chosen; it stays out of the lists.
        if (!scanner.Read(dateText.Data, dateText.Size, at)) {
            if (onBug) onBug({"TCalcUpTimes", "ReadTimestamps", DateConvertMessage(DecodeLogText(dateText))});
            continue;
        }
        stamps.insert(text);
        lastStamp = text;
        // The lists offer each day once, as the run writes it, whichever format the file used.
        const qint64 ms = qint64(std::llround(at * 86400000.0));
        // Whole milliseconds serve as the key, half a day being 43200000, so differently written
        // texts of one moment meet here although the text set let both through.
        if (stampTimes.contains(ms)) continue;
        stampTimes.insert(ms);
        out.Stamps.append(DateTimeToStr(at));
    }
    return true;
}

void TCalcUpTimes::ReadTimestamps() {
    Guard("TCalcUpTimes", "ReadTimestamps", [&] {
        if (LogInUse()) {
            ShowStatusText(InUseText);
            return;
        }
        TReading reading(LogFile);
        StartStamps.clear();
        EndStamps.clear();
        TLogStamps found;
        QString error;
        const bool read = ReadLogStamps(
            LogName(), OneService, Service, found, error,
            [](const TPassBug& b) { ReportBug(b.ClassName, b.MethodName, b.Message); },
            [](qint64 n) {
                LetMessagesRun(n);
                return true;
            });
        // The per-line callback returns true each time, so a false result here means the log could
        // not be opened and error holds the text.
        if (!read) Raise(error);
        StartStamps = found.Stamps;
        EndStamps = found.Stamps;
        const TDateTime firstDay = found.HaveFirst ? found.FirstDay : std::floor(Clock::Now());
        // The two lists run one step apart: stamps A and B give starts first day, A, B and ends A,
        // B, Now, so equal positions bound neighbouring stretches.
        StartStamps.prepend(DateTimeToStr(firstDay));
        EndStamps.append(QStringLiteral("Now"));
    });
}
