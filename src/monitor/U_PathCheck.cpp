/*
 * Decides whether a status change's alarm is raised, dropped or kept waiting, by asking what is
 * known of each node on the service's path. Hold takes a change to Decide, which asks NodeState
 * about each node and so sends the echo requests still needed. An undecided alarm is stored in
 * FHeld and, per path node, in FWaiters. Answer and AnswersIn record how a request ended in the
 * service's PathProbe, then Review has Evaluate decide the alarms waiting on that node again.
 * Since services can be removed at any time, DropGone clears stored pointers before they are
 * followed.
 */
#include "monitor/U_PathCheck.h"

#include "core/U_App.h"
#include "core/U_GenProc.h"
#include "core/U_Guard.h"
#include "model/U_Node.h"
#include "model/U_NodeInt.h"
#include "model/U_NodeSettings.h"
#include "model/U_Probes.h"
#include "model/U_Reachability.h"
#include "model/U_ServiceToMonitor.h"
#include "monitor/U_AlarmActions.h"
#include "monitor/U_Icmp.h"
#include "monitor/U_Session.h"
#include "platform/P_Socket.h"

#include <QTimer>
#include <unordered_set>

namespace {
constexpr int Slots = 65536; // the sequence field's values

class TIcmpPathProber : public TPathProber {
public:
    bool SendPathEcho(const QString& address, int dataSize, int sequence) override {
        if (!FormIcmp || !FormIcmp->SocketsStarted) return false;
        if (!FormIcmp->PathReply)
            FormIcmp->PathReply = [](int seq, const QString& source, double) { PathCheck()->Answer(seq, source); };
        // The growth of the engine's Sent counter is what tells whether a request really went out.
        const uint64_t before = FormIcmp->Sent;
        FormIcmp->SendRequest(address, PathIdentifier, dataSize, sequence);
        return FormIcmp->Sent != before;
    }
};

// Compares ticks across their 32-bit wrap: 5 is later than 4294967291, the difference being 10.
// The two must lie less than 2^31 ms apart.
bool Later(uint32_t a, uint32_t b) { return int32_t(a - b) > 0; }

// The services that say whether a node failed: those of its watched interfaces.
template <class F> void ForEachWatched(TNode* node, F&& f) {
    for (TRootInt* ri : node->Interfaces) {
        auto* ni = dynamic_cast<TNodeInt*>(ri);
        if (!ni || !ni->Active()) continue;
        for (TServiceToMonitor* s : ni->ServicesToMonitor) f(s);
    }
}
} // namespace

TPathCheck* PathCheck() {
    static TPathCheck* instance = new TPathCheck; // lives as long as the process
    return instance;
}

TPathCheck::TPathCheck() {
    FSlots.assign(Slots, nullptr);
    FTimer = new QTimer(this);
    FTimer->setSingleShot(true);
    connect(FTimer, &QTimer::timeout, this, [this] { TimerFired(); });
}

int TPathCheck::TimeoutMs() const { return App ? App->ProbeTimeout : 5000; }

TPathProber* TPathCheck::CurrentProber() {
    if (Prober) return Prober;
    static TIcmpPathProber icmp;
    return FormIcmp && FormIcmp->SocketsStarted ? &icmp : nullptr;
}

void TPathCheck::DropGone() {
    const auto& list = TServiceToMonitor::ClassVar().List;
    // The list's change stamp makes this cheap enough to call before each use of the stored
    // pointers.
    if (list.Changes == FRegistryStamp) return;
    FRegistryStamp = list.Changes;
    std::unordered_set<const TServiceToMonitor*> live;
    live.reserve(size_t(list.Count()));
    for (TServiceToMonitor* s : list) live.insert(s);
    // A service made where a removed one was is not that one: its flag tells.
    std::erase_if(FHeld, [&](const auto& h) { return !live.count(h.first) || !h.first->AlarmHeld; });
    for (TServiceToMonitor*& s : FSlots)
        if (s && !live.count(s)) s = nullptr;
    for (auto& [node, waiting] : FWaiters)
        std::erase_if(waiting, [&](TServiceToMonitor* s) { return !FHeld.count(s); });
    std::erase_if(FWaiters, [](const auto& w) { return w.second.empty(); });
}

void TPathCheck::Hold(TServiceToMonitor* service, int32_t from, int32_t to) {
    Guard("TPathCheck", "Hold", [&] {
        DropGone();
        // A service has at most one held alarm; a newer change replaces the older one, which is
        // never raised.
        if (auto old = FHeld.find(service); old != FHeld.end()) {
            Unwait(old->second);
            FHeld.erase(old);
        }
        // A service going DOWN counts the path probes sent since its first failed probe; one
        // coming back those sent since the probe it answered.
        const TDateTime since = to == DOWN ? service->FailingSince : service->ResultSent;
        THeld h{service, from, to, since, {}};
        TNode* failed = nullptr;
        const TVerdict v = Decide(h, &failed);
        if (v == Waits) {
            Wait(h);
            if (failed) AnnounceHeldBack(service, failed, from, to);
            return;
        }
        service->AlarmHeld = false;
        if (v == Dropped) {
            ++AlarmsSuppressed;
            service->AlarmDropped = true;
            AnnounceHeldBack(service, failed, from, to);
        } else {
            RaiseAlarm(service, from, to);
        }
    });
}

void TPathCheck::Wait(THeld& h) {
    // DropGone and Evaluate take a held entry whose service lacks this flag for a leftover and
    // discard it.
    h.Service->AlarmHeld = true;
    for (TNode* u : h.Path) FWaiters[u].insert(h.Service);
    FHeld.insert_or_assign(h.Service, h);
}

// h must still carry the path it was stored with; once Decide has replaced it, entries under the
// old nodes would stay behind.
void TPathCheck::Unwait(const THeld& h) {
    for (TNode* u : h.Path) {
        auto w = FWaiters.find(u);
        if (w == FWaiters.end()) continue;
        w->second.erase(h.Service);
        if (w->second.empty()) FWaiters.erase(w);
    }
}

// One answering service makes the node count as answered; it has failed only when every watched
// service has.
int TPathCheck::NodeState(TNode* node, TDateTime since, bool goingDown) {
    bool any = false, awaited = false, up = false;
    std::vector<TServiceToMonitor*> toProbe;
    TPathProber* prober = CurrentProber();
    ForEachWatched(node, [&](TServiceToMonitor* s) {
        if (up) return;
        any = true;
        // 1 answered, 0 failed, -1 no outcome yet. A late answer counts as answered, since it did
        // get through.
        const int scheduled = s->LastResult == DOWN ? 0 : (s->LastResult == UP || s->LastResult == LATE) ? 1 : -1;
        const TServiceToMonitor::TPathProbe& extra = s->PathProbe;
        const bool done = extra.State >= 2;
        // The newest outcome of a probe sent since the change began.
        int fresh = -1;
        TDateTime at = -1;
        if (scheduled >= 0 && s->ResultSent >= since) fresh = scheduled, at = s->ResultSent;
        // The later of the two probes decides: with since = 100, a scheduled failure sent at 120
        // and a path probe answered that was sent at 130, fresh becomes 1.
        if (done && extra.SentAt >= since && extra.SentAt > at) fresh = extra.State == 2 ? 1 : 0;
        if (fresh == 1) {
            up = true;
            return;
        }
        if (fresh == 0) return;
        if (extra.State == 1) { // one is on its way
            awaited = true;
            return;
        }
        // The latest outcome, however old.
        int latest = scheduled;
        if (done && extra.SentAt > s->ResultSent) latest = extra.State == 2 ? 1 : 0;
        const bool echo = prober && dynamic_cast<TServiceToMonitorICMP*>(s) && s->NodeInt->IpAddressValid();
        if (!echo) {
            // Nothing to probe it with out of the schedule: its latest outcome stands.
            if (latest != 0) up = true;
            return;
        }
        // An outcome from before the change began that agrees with it still holds: a node
        // that has not answered since a failure explains a service going DOWN, and one that
        // answered last carried the answer of a service coming back.
        if (goingDown && latest == 0) return;
        if (!goingDown && latest == 1) {
            up = true;
            return;
        }
        awaited = true;
        // Sending waits until all services are looked at, as a later one may show the node up and
        // make the requests needless.
        toProbe.push_back(s);
    });
    // A node with nothing watched cannot be shown to have failed, so it never holds an alarm back.
    if (up || !any) return 1;
    if (!awaited) return 0;
    for (TServiceToMonitor* s : toProbe) SendProbe(s);
    return -1;
}

void TPathCheck::SendProbe(TServiceToMonitor* s) {
    TPathProber* prober = CurrentProber();
    if (!prober) return;
    int seq = -1;
    // The search starts after the last number used, so a number rests as long as possible and a
    // straggling answer rarely meets a new probe. From 65535 it goes on at 0.
    for (int k = 0; k < Slots; ++k) {
        const int candidate = (FNextSlot + k) % Slots;
        if (!FSlots[size_t(candidate)]) {
            seq = candidate;
            break;
        }
    }
    TServiceToMonitor::TPathProbe& p = s->PathProbe;
    p.SentAt = Clock::Now();
    p.Deadline = Clock::TimeGetTime() + uint32_t(TimeoutMs());
    p.Sequence = -1;
    const TSettings* settings = s->EffectiveSettings();
    if (seq < 0 || !prober->SendPathEcho(s->NodeInt->IpAddress, settings ? settings->Ping.IcmpDataSize : 0, seq)) {
        p.State = 3; // as good as unanswered
        ++ProbesTimedOut;
        return;
    }
    FNextSlot = (seq + 1) % Slots;
    ++ProbesSent;
    p.State = 1;
    p.Sequence = seq;
    FSlots[size_t(seq)] = s;
    FPending.emplace_back(seq, p.Deadline);
    Arm();
}

TPathCheck::TVerdict TPathCheck::Decide(THeld& h, TNode** failedNode) {
    TReachability* reach = Reachability();
    TNode* node = h.Service->NodeInt ? h.Service->NodeInt->Node() : nullptr;
    h.Path.clear();
    // With suppression off or no node known, the alarm goes out at once and the path stays empty.
    if (!reach->Suppress() || !node) return Raised;
    h.Path = reach->PathTo(node);
    const bool goingDown = h.To == DOWN;
    bool waiting = false;
    TNode* down = nullptr;
    TNode* failing = nullptr;
    // The loop runs on after a failed node, so that all path nodes get their requests together
    // instead of one timeout after another.
    for (TNode* u : h.Path) {
        const int state = NodeState(u, h.Since, goingDown);
        if (state == -1) waiting = true;
        if (state != 0) continue;
        // Of several failed nodes, the one nearest the monitor is named.
        if (TReachability::Failed(u, false))
            down = u;
        else
            failing = u;
    }
    // One node that is DOWN settles it, even while answers from others are awaited.
    if (down) {
        *failedNode = down;
        return Dropped;
    }
    *failedNode = failing;
    // failing stays null when only answers are awaited, and the callers then announce nothing.
    return waiting || failing ? Waits : Raised;
}

void TPathCheck::Review(TServiceToMonitor* shown) {
    Guard("TPathCheck", "Review", [&] {
        if (FHeld.empty()) return;
        DropGone();
        if (!Reachability()->Suppress()) shown = nullptr; // switched off: every held alarm goes out
        // The services are copied out first, because Evaluate removes and inserts entries in FHeld
        // and FWaiters.
        std::vector<TServiceToMonitor*> due;
        if (!shown) {
            for (const auto& [s, h] : FHeld) due.push_back(s);
        } else {
            TNode* node = shown->NodeInt ? shown->NodeInt->Node() : nullptr;
            const auto w = node ? FWaiters.find(node) : FWaiters.end();
            if (w == FWaiters.end()) return; // no held alarm waits on it
            due.assign(w->second.begin(), w->second.end());
        }
        for (TServiceToMonitor* s : due) Evaluate(s);
    });
}

void TPathCheck::Evaluate(TServiceToMonitor* service) {
    const auto it = FHeld.find(service);
    if (it == FHeld.end()) return; // decided meanwhile
    if (!service->AlarmHeld) { // not the service that was held
        Unwait(it->second);
        FHeld.erase(it);
        return;
    }
    // The entry is copied and taken out under its old path before Decide fills in a new one; Wait
    // stores it again if it is still undecided.
    THeld h = it->second;
    Unwait(h);
    FHeld.erase(it);
    TNode* failed = nullptr;
    const TVerdict v = Decide(h, &failed);
    if (v == Waits) {
        Wait(h);
        if (failed) AnnounceHeldBack(h.Service, failed, h.From, h.To);
        return;
    }
    Finish(h, v, failed);
}

void TPathCheck::Finish(const THeld& h, TVerdict verdict, TNode* failedNode) {
    h.Service->AlarmHeld = false;
    if (verdict == Dropped) {
        ++AlarmsSuppressed;
        // A service that has since left the status has no dropped alarm to remember.
        h.Service->AlarmDropped = h.Service->Status == h.To;
        AnnounceHeldBack(h.Service, failedNode, h.From, h.To);
        return;
    }
    // A service that moved on meanwhile has had (or will have) an alarm of its own.
    if (h.Service->Status != h.To) return;
    ++AlarmsRaisedAfterHold;
    RaiseAlarm(h.Service, h.From, h.To);
}

void TPathCheck::Answer(int sequence, const QString& source) {
    Guard("TPathCheck", "Answer", [&] {
        if (sequence < 0 || sequence >= Slots) return;
        DropGone();
        TServiceToMonitor* s = FSlots[size_t(sequence)];
        // The slot alone is not enough: the probe must still be on its way under this number, and
        // the answer must come from the address it was sent to.
        if (!s || s->PathProbe.State != 1 || s->PathProbe.Sequence != sequence || !s->NodeInt ||
            s->NodeInt->IpAddress != source)
            return; // stale or foreign
        // Emptying the slot is what makes AnswersIn pass over this probe's entry, which stays in
        // FPending until its deadline.
        FSlots[size_t(sequence)] = nullptr;
        TServiceToMonitor::TPathProbe& p = s->PathProbe;
        p.State = 2;
        p.Sequence = -1;
        ++ProbesAnswered;
        Review(s);
    });
}

void TPathCheck::AnswersIn(uint32_t tick) {
    if (FPending.empty()) return;
    Guard("TPathCheck", "AnswersIn", [&] {
        std::vector<TServiceToMonitor*> timedOut;
        // A deadline equal to tick has passed: with tick 5000, a deadline of 5000 is taken and one
        // of 5001 stays.
        while (!FPending.empty() && !Later(FPending.front().second, tick)) {
            const auto [seq, deadline] = FPending.front();
            FPending.pop_front();
            DropGone();
            TServiceToMonitor* s = FSlots[size_t(seq)];
            if (!s) continue; // answered
            TServiceToMonitor::TPathProbe& p = s->PathProbe;
            // The deadline tells a reused number apart: an old entry for sequence 7 must not end a
            // newer probe that also got 7.
            if (p.State != 1 || p.Sequence != seq || p.Deadline != deadline) continue;
            FSlots[size_t(seq)] = nullptr;
            p.State = 3;
            p.Sequence = -1;
            ++ProbesTimedOut;
            timedOut.push_back(s);
        }
        // Reviews come after the loop, so that each decision sees all the timeouts of this round.
        for (TServiceToMonitor* s : timedOut) Review(s);
        Arm();
    });
}

void TPathCheck::Arm() {
    if (FPending.empty()) {
        FTimer->stop();
        return;
    }
    // A running timer is left alone: new probes join at the back, and it was set for an entry
    // ahead of them.
    if (FTimer->isActive()) return;
    const int32_t wait = int32_t(FPending.front().second - Clock::TimeGetTime());
    // An overdue deadline counts as 0: 300 ms ahead gives 320, 40 ms overdue gives 20.
    FTimer->start(std::max(0, wait) + 20);
}

void TPathCheck::TimerFired() {
    Guard("TPathCheck", "TimerFired", [&] {
        uint32_t safe = Clock::TimeGetTime();
        // Answers are handed over only up to the scheduler's next timeout check it has not run:
        // one that came after that check's moment must still count as late there.
        if (Sequence && !Sequence->Finished && Sequence->StepTimer && Sequence->StepTimer->isActive()) {
            // If it is 10500 and the next check is due at 10200, answers are handed over only up
            // to 10200. The cap keeps the offset within 31 bits, as Later needs.
            const uint32_t next = Sequence->StartTick + uint32_t(std::min<int64_t>(Sequence->DueMs(Sequence->Current + 1), INT32_MAX));
            if (Later(safe, next)) safe = next;
        }
        // Answers first, timeouts second. TMonitorEngines already calls AnswersIn itself; the call
        // below also covers the case without an engine.
        if (ProbeEngine) ProbeEngine->AnswersBefore(safe);
        AnswersIn(safe);
        if (!FPending.empty() && !FTimer->isActive()) {
            const int32_t wait = int32_t(FPending.front().second - Clock::TimeGetTime());
            FTimer->start(std::max(wait, 0) + 100);
        }
    });
}
