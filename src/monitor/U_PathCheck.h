#pragma once
// Alarms behind a failed node, decided once the path is known. With "Suppress alarms behind a
// failed node" on, a status change's alarm waits until every node on its path from the monitor
// (the nodes every path from the home passes through) has been probed after the change began:
// after the first failed probe of a service going DOWN, after the answered probe of one coming
// back. An older outcome counts only where it agrees with the change (failed for one going
// DOWN, answered for one coming back). A path node without such an outcome gets one echo
// request at once, out of the schedule (identifier 3), unless one is on its way; the answers
// and timeouts decide:
//  - every path node answered: the alarm is raised;
//  - a path node failed and is DOWN: the alarm is dropped (the failed node's alarm names it);
//  - a path node failed but its own status is not decided yet (retries, or its next probe not
//    due): the alarm waits for that node's next outcome.
// The echo requests never change a service's status, log or history columns, and the schedule
// never waits for them.
#include "platform/P_Clock.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <deque>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class QTimer;
class TNode;
class TServiceToMonitor;

// Where the probes out of the schedule go: the ICMP engine, or a test's fake.
class TPathProber {
public:
    virtual ~TPathProber() = default;
    // Sends one echo request; false when none can go out.
    virtual bool SendPathEcho(const QString& address, int dataSize, int sequence) = 0;
};

class TPathCheck : public QObject {
public:
    TPathCheck();

    // A status change of service (its Status still the old one) whose alarm is to be decided:
    // now, or once its path has been probed. raise runs the alarm's actions.
    void Hold(TServiceToMonitor* service, int32_t from, int32_t to);
    // A service showed a status: the alarms waiting on its node are looked at again (none: all).
    void Review(TServiceToMonitor* shown);
    // An answer to a path probe (source in network byte order).
    void Answer(int sequence, const QString& source);
    // The answers that arrived before tick (Clock::TimeGetTime) have been handed over: the
    // path probes sent a probe timeout before it have none coming.
    void AnswersIn(uint32_t tick);

    // The prober in use (none: the ICMP engine when it has a socket).
    TPathProber* Prober = nullptr;
    // How long a path probe waits for its answer (ms); the scheduler's probe timeout.
    int TimeoutMs() const;

    // For the metrics and the benchmarks.
    uint64_t ProbesSent = 0;
    uint64_t ProbesAnswered = 0;
    uint64_t ProbesTimedOut = 0;
    uint64_t AlarmsSuppressed = 0;
    uint64_t AlarmsRaisedAfterHold = 0;
    int HeldCount() {
        DropGone();
        return int(FHeld.size());
    }
    int ProbesPending() const { return int(FPending.size()); }

private:
    enum TVerdict { Raised, Dropped, Waits };
    struct THeld {
        TServiceToMonitor* Service;
        int32_t From, To;
        TDateTime Since; // probes of the path sent from then on count
        std::vector<TNode*> Path; // as last decided: the nodes it waits on
    };
    TVerdict Decide(THeld& h, TNode** failedNode);
    // What is known of node since a moment: 1 answered, 0 failed, -1 an answer is awaited (the
    // probes it needs are sent).
    int NodeState(TNode* node, TDateTime since, bool goingDown);
    void SendProbe(TServiceToMonitor* service);
    // Decides a held alarm again.
    void Evaluate(TServiceToMonitor* service);
    void Wait(THeld& h);
    void Unwait(const THeld& h);
    void Finish(const THeld& h, TVerdict verdict, TNode* failedNode);
    void Arm();
    void TimerFired();
    void DropGone();
    TPathProber* CurrentProber();

    std::unordered_map<TServiceToMonitor*, THeld> FHeld;
    std::vector<TServiceToMonitor*> FSlots; // sequence -> service of a pending probe
    int FNextSlot = 0;
    std::deque<std::pair<int, uint32_t>> FPending; // (sequence, deadline), in order of sending
    // The held alarms that wait on each path node.
    std::unordered_map<const TNode*, std::unordered_set<TServiceToMonitor*>> FWaiters;
    QTimer* FTimer = nullptr;
    uint64_t FRegistryStamp = 0;
};

// The one instance, living as long as the process.
TPathCheck* PathCheck();
