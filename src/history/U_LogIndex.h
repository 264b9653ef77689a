#pragma once
// An index over the event log that answers "what was the status of each monitored service at
// moment T" and "when did the next/previous status change happen" without reading the file
// again. A worker thread reads the whole log once, then follows what Sync appends; the queries
// run on any thread and cost a binary search per service.
//
// A service's status at T is the new status of its latest record (status, time-stamp or closing
// record) at or before T; before its first record, or for a service the log never names, it is
// UNKNOWN. Records of the same moment count in file order.
#include "model/U_StatusLog.h"
#include "platform/P_Clock.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

class TDateTimeScanner;

class TLogIndex : public QObject {
    Q_OBJECT
public:
    explicit TLogIndex(QObject* parent = nullptr);
    ~TLogIndex() override;

    // Follows fileName from its start (an empty name: no log, everything UNKNOWN). Starting the
    // same name again keeps what is read.
    void Start(const QString& fileName);
    void Stop();
    QString FileName() const;
    // Wakes the worker at once (after a Sync); it also looks by itself every PollMs.
    void Poke();
    int PollMs = 500;
    // Waits until the worker has read the file as it stood at the time of the call; false on
    // timeout. For tests, benchmarks and the command line.
    bool CatchUp(int timeoutMs);
    // The first complete reading is done.
    bool Ready() const { return FReady.load(); }

    // Queries; keys are LogServiceKey's (fields 3 to 7 with tabs between them).
    int StatusAt(const QByteArray& key, TDateTime at) const;
    std::vector<int> StatusesAt(const std::vector<QByteArray>& keys, TDateTime at) const;
    // The first change strictly after at, or the last one strictly before it, of any service;
    // false when there is none.
    bool NextChange(TDateTime at, TDateTime& change) const;
    bool PreviousChange(TDateTime at, TDateTime& change) const;
    // The same restricted to the given services (a node's).
    bool NextChange(const std::vector<QByteArray>& keys, TDateTime at, TDateTime& change) const;
    bool PreviousChange(const std::vector<QByteArray>& keys, TDateTime at, TDateTime& change) const;
    // The latest change of one service at or before at (when its status shown at that moment began).
    bool StatusSinceAt(const QByteArray& key, TDateTime at, TDateTime& since) const;

    // Repeated queries of the same services (playing) without their keys: Handles gives each
    // key's handle (-1: a service the index does not know yet) and the epoch they belong to;
    // StatusesAt with them fills each service's status and, when asked, the moment of the change
    // that began it (INT64_MIN for none; found by walking back over the records that repeat the
    // status, so not for every frame), and is false once the epoch is over (the log was read
    // anew: take new handles). A service first logged since keeps -1 until Handles is asked again
    // (after Generation moved).
    std::vector<int> Handles(const std::vector<QByteArray>& keys, uint64_t& epoch) const;
    bool StatusesAt(const std::vector<int>& handles, uint64_t epoch, TDateTime at, std::vector<int>& statuses,
                    std::vector<int64_t>* since = nullptr) const;
    // The moments of the first and last records; false for a log without records.
    bool Span(TDateTime& first, TDateTime& last) const;
    qint64 Records() const;
    qint64 ServiceCount() const;
    // Lines of type 1 or 2 that could not be read (bad date, status or type), left out.
    qint64 BadLines() const;
    // Grows with every change of what the index holds.
    uint64_t Generation() const { return FGeneration.load(); }

    // Whole milliseconds of a date-time, the index's own time unit.
    static int64_t ToMs(TDateTime value);
    static TDateTime FromMs(int64_t ms);

signals:
    // Emitted from the worker thread after the index took in new records (or was read anew).
    void Changed();

private:
    // One service's events, ms * 4 + status, sorted by ms, file order among equals. Most services
    // of a large log have one or two records, so the first is kept in place of the pointer.
    class TEvents {
    public:
        TEvents() : FOne(0) {}
        TEvents(TEvents&& o) noexcept;
        TEvents& operator=(TEvents&& o) noexcept;
        TEvents(const TEvents&) = delete;
        TEvents& operator=(const TEvents&) = delete;
        ~TEvents();
        const int64_t* begin() const { return Data(); }
        const int64_t* end() const { return Data() + FSize; }
        size_t size() const { return FSize; }
        bool empty() const { return FSize == 0; }
        int64_t back() const { return Data()[FSize - 1]; }
        int64_t operator[](size_t i) const { return Data()[i]; }
        void insert(size_t at, int64_t e);

    private:
        const int64_t* Data() const { return FCap == 1 ? &FOne : FHeap; }
        union {
            int64_t FOne;
            int64_t* FHeap;
        };
        uint32_t FSize = 0, FCap = 1;
    };
    struct TService {
        TEvents Events;
    };
    // The services' keys, packed one after another, and an open-addressed table of their numbers:
    // a large log's index holds a few bytes per service beside the key's own.
    class TKeys {
    public:
        // The key's number, -1 when it is not known.
        int Find(const char* data, qsizetype size) const;
        // The key is not known yet: it gets the next number.
        int Add(const char* data, qsizetype size);
        int Count() const { return int(FStart.size()) - 1; }
        void Shrink();

    private:
        size_t SlotOf(const char* data, qsizetype size) const;
        bool Equals(int id, const char* data, qsizetype size) const;
        void Grow();
        std::vector<char> FBytes;
        std::vector<uint32_t> FStart{0}; // where each key begins; one more for the end
        std::vector<int32_t> FSlots;     // -1: free
    };
    struct TState {
        TKeys Ids;
        std::vector<TService> Services;
        std::vector<int64_t> Changes; // moments of status changes of any service, sorted
        int64_t FirstMs = INT64_MAX, LastMs = INT64_MIN;
        qint64 Records = 0;
        qint64 BadLines = 0;
        void Add(const QByteArray& key, int64_t ms, int status);
        // Gives back what the vectors hold beyond their size (after a batch of new services).
        void Shrink();
    };
    struct TParsed {
        QByteArray Key;
        int64_t Ms;
        int Status;
    };

    void Run();
    // Reads what was appended since the last pass (or everything after a rebuild).
    void Pass();
    bool Parse(TDateTimeScanner& scanner, const char* data, qsizetype size, std::vector<TParsed>* out, TState* direct,
               qint64& bad);
    const TService* Find(const QByteArray& key) const;
    static int StatusOf(const TService& s, int64_t ms);
    static bool NextOf(const TService& s, int64_t ms, int64_t& change);
    static bool PreviousOf(const TService& s, int64_t ms, int64_t& change);
    // The state is made anew: the handles given out so far are void.
    void Replace(TState&& state);

    mutable std::shared_mutex FLock; // guards FState and FEpoch
    TState FState;
    uint64_t FEpoch = 1;

    mutable std::mutex FWakeMutex;
    std::condition_variable FWake;
    std::condition_variable FDone;
    QString FFileName;      // under FWakeMutex
    bool FRestart = false;  // under FWakeMutex: read the file anew
    bool FPoked = false;    // under FWakeMutex
    bool FQuit = false;     // under FWakeMutex
    uint64_t FRequested = 0, FCompleted = 0; // under FWakeMutex
    std::thread FThread;

    // The worker's own reading position.
    QString FReading;
    qint64 FOffset = 0;
    QByteArray FTail; // the last bytes read, to tell a replaced file from a grown one
    std::atomic<bool> FReady{false};
    std::atomic<uint64_t> FGeneration{0};
};

// A service's key from its fields 3 to 7.
QByteArray LogIndexKey(const TLogService& service);
