#pragma once
// The up-time report's reading of the log: one pass over the file for all the report's services
// at once, with the same results per service as a calculator run for each service in turn
// (TCalcUpTimes::ReadEvents): the same records of the period, the same boundary records, the
// same sums added in the same order, the same remarks and the same error lines.
//
// The pass may run on a worker thread: it touches no window and no panel. The file is read in
// windows of a few megabytes split among reader threads, so the memory it needs does not grow
// with the log; the records found are then added up in file order.
#include "history/U_LogFile.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <vector>

// One record of a service in the period, as the calculator's history holds it (no boundary
// records: those only open and close the period).
struct TPassRecord {
    int32_t RecType = 0;
    TDateTime Time = 0;
    QString OldStatus;
    QString NewStatus;
};

struct TUpTimesTotals {
    double UpTime = 0;
    double DownTime = 0;
    double LateTime = 0;
    double UnknownTime = 0;
    QString MissingStampsRemark;
    QString InconsistencyRemark;
    std::vector<TPassRecord> Records; // only with KeepRecords, in file order
};

// An error line the pass found, to be reported on the GUI thread.
struct TPassBug {
    const char* ClassName;
    const char* MethodName;
    QString Message;
};

class TUpTimesPass {
public:
    QString FileName;
    TDateTime Start = 0;
    TDateTime End = 0;
    double Span = 0;
    QStringList StartStamps;
    std::vector<TLogService> Services;
    // Reader threads (0: as many as the machine has, up to 16) and the bytes each reads at a time.
    int Threads = DefaultThreads;
    qsizetype ChunkBytes = DefaultChunkBytes;
    static inline int DefaultThreads = 0;
    static inline qsizetype DefaultChunkBytes = 1 << 20;
    // Set from outside to end the pass early; Run then returns false with Stopped set.
    const std::atomic<bool>* Stop = nullptr;
    // Error lines kept per service at most; a log full of bad lines must not fill the memory.
    int MaxBugsPerService = 200;
    // Keep each service's records of the period as well as its sums (the service history's
    // events list); a report needs only the sums.
    bool KeepRecords = false;

    std::vector<TUpTimesTotals> Results; // one per service, in the order of Services
    std::vector<TPassBug> Bugs;          // in the order a run per service would report them
    bool Stopped = false;
    QString Error; // why the pass could not run
    qint64 Lines = 0;
    // Lines of the pass's services whose date-time could not be read (they are left out).
    qint64 UnreadableDates = 0;

    bool Run();
};
