#pragma once
// The history of one monitored service over a chosen period, read back from the event log: its
// status records in the period, the time it spent in each status, and two consistency remarks.
// Also the day boundaries (time stamps) that can be chosen as the start and end of a period.
#include "history/U_LogFile.h"
#include "history/U_LogLine.h"
#include "history/U_UpTimesPass.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class TCalcUpTimes;

// One status record of the selected service. It joins its calculator's history when created
// and leaves it when destroyed; the history owns it.
class THistRec {
public:
    THistRec(TCalcUpTimes* owner, int recType, TDateTime time, const QString& oldStatus, const QString& newStatus);
    ~THistRec();
    THistRec(const THistRec&) = delete;
    THistRec& operator=(const THistRec&) = delete;

    int RecType; // 1 status, 2 time stamp, 0 a boundary record of the period
    TDateTime Time;
    QString OldStatus;
    QString NewStatus;

private:
    TCalcUpTimes* FOwner;
};

class TCalcUpTimes {
public:
    TCalcUpTimes() = default;
    ~TCalcUpTimes();
    TCalcUpTimes(const TCalcUpTimes&) = delete;
    TCalcUpTimes& operator=(const TCalcUpTimes&) = delete;

    // The log read (none: a log that does not exist).
    TLogFile* LogFile = nullptr;
    std::optional<TLogService> Service; // empty: no service selected
    TDateTime Start = 0;
    TDateTime End = 0;
    double Span = 0;
    bool OneService = false;
    double UpTime = 0;
    double DownTime = 0;
    double UnknownTime = 0;
    double LateTime = 0;
    QList<THistRec*> History;
    QStringList StartStamps;
    QStringList EndStamps;
    QString MissingStampsRemark;
    QString InconsistencyRemark;
    // Lines of the service whose date-time could not be read in the last ReadEvents.
    int UnreadableDates = 0;

    void ReadEvents();
    void ReadTimestamps();
    bool ServiceMatch(const QString& line);
    void ConcistencyCheck();
    void CalcTimes();

    static const QString InUseText;

private:
    friend class THistRec;
    void ClearHistory();
    bool LogInUse() const { return LogFile && LogFile->InUse; }
    QString LogName() const { return LogFile ? LogFile->FileName : QString(); }
};


// Shared by every reader that picks one service's lines out of the log.
// The identity fields 3 to 7 of a service as the bytes of a matching line, tabs between them.
QByteArray LogServiceKey(const TLogService& service);
// The same fields of a line, in the form LogServiceKey produces (decoded and encoded again when
// the line holds bytes that are not UTF-8). scratch holds the bytes when the line's own cannot.
TByteSpan LogLineKey(const TLogFields& fields, QByteArray& scratch);
// Whether a date-time is exactly a midnight, as the date-time text tells it.
bool IsMidnight(TDateTime value);
// The text of a failed date-time conversion, as the parser raises it.
QString DateConvertMessage(const QString& text);
// The text of a failed record-type conversion.
QString RecTypeConvertMessage(const QString& text);
// The time stamps of the log as ReadTimestamps finds them, before the first day and "Now" are
// added: every midnight stamp's text once, in file order, and the day of the first matching
// status record. It touches no window, so it may run on a worker: bad lines go to onBug and
// perLine is asked before each line whether to go on (a false ends the reading, which returns
// false with error empty). False with error set when the log cannot be opened.
struct TLogStamps {
    QStringList Stamps;
    bool HaveFirst = false;
    TDateTime FirstDay = 0;
};
bool ReadLogStamps(const QString& fileName, bool oneService, const std::optional<TLogService>& service,
                   TLogStamps& out, QString& error, const std::function<void(const TPassBug&)>& onBug,
                   const std::function<bool(qint64 line)>& perLine);
// How often the log readers let queued window messages run, in lines.
constexpr int LogPumpLines = 256;
