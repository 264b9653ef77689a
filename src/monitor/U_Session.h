#pragma once
// The monitoring run and its scheduler. A session is one run (its history columns and time
// origin); the current sequence owns the master timer, one pass per monitoring interval, and
// the step timer that spreads the probes of a pass over the interval and runs each probe's
// timeout check a fixed number of steps later.
#include "platform/P_Clock.h"

#include <QObject>
#include <cstdint>

class QTimer;

// What the scheduler drives: the monitored services in probe order.
class TProbeList {
public:
    virtual ~TProbeList() = default;
    virtual int Count() = 0;
    virtual void SendProbe(int index) = 0;
    virtual void CheckTimeout(int index) = 0;
    // Resets the statistics of every service (a session starts).
    virtual void StatInit() {}
    // Whether the probe at index can be started ahead of its moment and go out at its tick
    // without the scheduler (a Ping probe of an engine that queues); SendProbeAt starts it so.
    virtual bool CanSendAhead(int index) {
        (void)index;
        return false;
    }
    virtual void SendProbeAt(int index, uint32_t tick) {
        (void)tick;
        SendProbe(index);
    }
    // Whether any probe may be started ahead (the engine queues requests).
    virtual bool Queues() { return false; }
    // The answers that arrived before tick are processed (before the timeout checks due then).
    virtual void AnswersBefore(uint32_t tick) { (void)tick; }
    // The probes started ahead and not sent yet are dropped.
    virtual void CancelAhead() {}
};

// How many history columns the pictures move left when a pass reaches their right edge.
constexpr int HistoryShiftColumns = 60;

// What a session start and a pass do to the history pictures (the status history image, the
// turnaround graph and their time scales), which listen.
class TMonitorEvents : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    // A session starts: the status history image is cleared and the graph redrawn.
    void HistoryCleared();
    void GraphRedraw();
    // The time scales start at origin, a column per interval.
    void TimeScalesMoved(int intervalMs, TDateTime origin);
    // The pictures move shift columns to the left.
    void ScrolledLeft(int shift);
};

// The one events object of the monitoring engine; it lives as long as the process.
TMonitorEvents* MonitorEvents();

class TSession : public QObject {
    Q_OBJECT
public:
    explicit TSession(QObject* owner = nullptr);
    ~TSession() override;
    void Start();

    TDateTime StartTime = 0;
    int Column = -1;
    TDateTime TimeOrigin = 0;
};

class TSequence : public QObject {
    Q_OBJECT
public:
    // The sequence owns its two timers; owner owns the sequence (the main window).
    explicit TSequence(QObject* owner = nullptr);
    ~TSequence() override;

    void Start();
    void Step();
    void Process();
    void Finalize();

    // The probe period of the current pass in ms, and whether the pass runs in batches (more
    // services than milliseconds in the interval's probe span; see Start).
    int64_t StepMs() const { return FStep; }
    bool Batched() const { return FBatched; }
    // Ms after StartTick at which step index becomes due (the first tick that reaches it).
    int64_t DueMs(int index) const;
    // While the engine queues requests, the step timer wakes the GUI thread about once a
    // second, with the program's other one-second timers: each wake-up hands the Ping probes
    // due before the next one to the engine, which sends each at its own moment, and catches
    // up on the timeout checks that came due, after the answers that arrived before each.
    static constexpr int AheadPeriodMs = 1000;
    // Each wake-up hands over the probes due up to this long after the next one, so the GUI
    // thread may be held up that long (a large model just read, the log written out after a
    // pass of many changes) before any probe goes out late.
    static constexpr int AheadMarginMs = 4000;

    QTimer* MasterTimer = nullptr;
    QTimer* StepTimer = nullptr;
    uint32_t StartTick = 0;
    int Lag = 0;
    bool Finished = false;
    int Current = -1;
    int Target = -1;
    // The last index whose probe was started (ahead of its moment or at it).
    int Ahead = -1;

    // The list the scheduler walks; the monitored services' registry unless a test sets one.
    static TProbeList* Probes;

private:
    // Starts the probes due before the next wake-up ahead and sets the step timer for it.
    void Schedule(int64_t elapsed);
    bool FAheadMode = false;
    int64_t FStep = 1000;
    bool FBatched = false;
    int64_t FSpan = 1;      // ms of the pass in which probes go out (batched passes)
    int64_t FRateCount = 0; // services counted at the start of a batched pass
};

extern TSession* Session;
extern TSequence* Sequence;

// Builds the session, the sequence, the ICMP engine and the TCP probe window (owned by
// mainWindow) when the main window is created, and connects them to App->Start / App->Stop.
void MonitorCreate(QObject* mainWindow);
