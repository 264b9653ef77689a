#include "monitor/U_Session.h"

#include "core/U_App.h"
#include "core/U_AppEvents.h"
#include "core/U_Guard.h"
#include "model/U_StatusLog.h"
#include "monitor/U_MonitorProbes.h"
#include "monitor/U_Icmp.h"
#include "model/U_ServiceToMonitor.h"
#include "model/U_TurnaroundShift.h"
#include "monitor/U_TcpClientMon.h"

#include <QTimer>
#include <algorithm>
#include <climits>

TSession* Session = nullptr;
TSequence* Sequence = nullptr;
TProbeList* TSequence::Probes = nullptr;

namespace {
// Period of the step timer for a batched pass: a few probes per tick instead of a timer per
// probe.
constexpr int BatchPeriodMs = 5;
// False after the ICMP engine found no socket: a session start then leaves the master timer off.
bool MonitoringAllowed = true;

int ProbeTimeout() {
    return App ? App->ProbeTimeout : 5000;
}
int ProbeCount() {
    return TSequence::Probes ? TSequence::Probes->Count() : 0;
}
} // namespace

TMonitorEvents* MonitorEvents() {
    static TMonitorEvents events;
    return &events;
}

TSession::TSession(QObject* owner) : QObject(owner) {
    Guard("TSession", "Create", [&] {
        Column = -1;
        RegisterMonitorEngines();
    });
}

TSession::~TSession() {
    if (Session == this) Session = nullptr;
}

void TSession::Start() {
    Guard("TSession", "Start", [&] {
        StartTime = Clock::Now();
        TimeOrigin = StartTime;
        Column = -1;
        Q_EMIT MonitorEvents()->HistoryCleared();
        int interval = 60000;
        if (Sequence) interval = Sequence->MasterTimer->interval();
        Q_EMIT MonitorEvents()->TimeScalesMoved(interval, TimeOrigin);
        if (TSequence::Probes) TSequence::Probes->StatInit();
        Q_EMIT MonitorEvents()->GraphRedraw();
        QObject* owner = Sequence ? Sequence->parent() : nullptr;
        delete Sequence;
        Sequence = nullptr;
        Sequence = new TSequence(owner);
        Sequence->MasterTimer->setInterval(interval);
        if (!MonitoringAllowed) return;
        Sequence->MasterTimer->start();
        Sequence->Start();
    });
}

TSequence::TSequence(QObject* owner) : QObject(owner) {
    Guard("TSequence", "Create", [&] {
        MasterTimer = new QTimer(this);
        MasterTimer->setInterval(60000);
        connect(MasterTimer, &QTimer::timeout, this, &TSequence::Start);
        StepTimer = new QTimer(this);
        StepTimer->setInterval(1000);
        StepTimer->setTimerType(Qt::PreciseTimer);
        connect(StepTimer, &QTimer::timeout, this, &TSequence::Step);
    });
}

TSequence::~TSequence() {
    Guard("TSequence", "Destroy", [&] {
        // The rest of a replaced or stopped pass is not sent.
        if (FAheadMode && Probes) Probes->CancelAhead();
        delete MasterTimer;
        delete StepTimer;
        if (Sequence == this) Sequence = nullptr;
    });
}

void TSequence::Start() {
    Guard("TSequence", "Start", [&] {
        StartTick = Clock::TimeGetTime();
        const int count = ProbeCount();
        if (count == 0) {
            if (StatusLog) StatusLog->Sync();
            return;
        }
        if (Session->Column != -1 && !Finished) Finalize();

        const int width = TServiceToMonitor::HistoryColumns;
        const int shift = HistoryShiftColumns;
        const int interval = MasterTimer->interval();
        if (Session->Column >= width - shift - 1) {
            Session->Column -= shift;
            // The data move here, so a run without the graph window shifts too; the windows
            // listening only redraw.
            ShiftTurnaroundsLeft(shift);
            Q_EMIT MonitorEvents()->ScrolledLeft(shift);
            Session->TimeOrigin += double(shift) * interval / 86400000.0;
            Q_EMIT MonitorEvents()->TimeScalesMoved(interval, Session->TimeOrigin);
        }
        Session->Column += 1;
        FAheadMode = Probes && Probes->Queues();
        StepTimer->setSingleShot(FAheadMode);
        if (!FAheadMode) StepTimer->setTimerType(Qt::PreciseTimer);
        StepTimer->start();

        const int64_t span = int64_t(interval) - ProbeTimeout();
        FStep = std::min<int64_t>(ProbeTimeout(), span / count);
        FBatched = FStep <= 0;
        if (!FBatched) {
            StepTimer->setInterval(int(FStep));
            Lag = int(ProbeTimeout() / FStep);
        } else {
            // More services than milliseconds to spread them over (or no span at all): the
            // probes go out at count/span per millisecond, a few per tick, and each timeout
            // check still follows its probe by the probe timeout. Without any span every probe
            // goes out at the first tick and the checks run when the next pass finalizes this one.
            FSpan = std::max<int64_t>(span, 1);
            FRateCount = count;
            Lag = int(std::min<int64_t>(INT_MAX / 2, int64_t(ProbeTimeout()) * count / FSpan));
            StepTimer->setInterval(BatchPeriodMs);
        }
        Current = -1;
        Target = -1;
        Ahead = -1;
        Finished = false;
        if (FAheadMode) Schedule(int64_t(uint32_t(Clock::TimeGetTime() - StartTick)));
        // The reply index follows changes of the registry when a reply comes; filed here, after
        // the first probes are on their way, the first replies of a large model find it made.
        if (FormIcmp) FormIcmp->IndexMonitored();
        // Written out (and synced to disk) once the pass's first probes are on their way: a pass
        // after many status changes has a large buffer, and writing it first delayed them.
        if (StatusLog) StatusLog->Sync();
    });
}

int64_t TSequence::DueMs(int index) const {
    if (!FBatched) return (int64_t(index) + 1) * FStep;
    return ((int64_t(index) + 1) * FSpan + FRateCount - 1) / FRateCount;
}

void TSequence::Schedule(int64_t elapsed) {
    // The next wake-up: when the next step comes due, but not sooner than a period from now;
    // probes are started ahead up to the margin past it, so a late wake-up delays none.
    int64_t next = std::max(DueMs(Current + 1), elapsed + AheadPeriodMs);
    const int64_t horizon = next + AheadMarginMs;
    const int count = ProbeCount();
    bool precise = false;
    while (Ahead + 1 < count) {
        const int j = Ahead + 1;
        const int64_t due = DueMs(j);
        if (due > horizon) break;
        if (!Probes->CanSendAhead(j)) {
            // A probe only the GUI thread can start, at its moment.
            precise = due < next;
            next = std::min(next, due);
            break;
        }
        Ahead = j;
        Probes->SendProbeAt(j, StartTick + uint32_t(due));
    }
    // Otherwise the moment of the wake-up matters little: a coarse timer lets the system
    // serve it together with the program's other timers.
    StepTimer->setTimerType(precise ? Qt::PreciseTimer : Qt::CoarseTimer);
    StepTimer->start(int(std::clamp<int64_t>(next - elapsed, 0, INT_MAX)));
}

void TSequence::Step() {
    Guard("TSequence", "Step", [&] {
        const uint32_t elapsed = Clock::TimeGetTime() - StartTick; // harmless across a wrap
        int64_t target;
        if (!FBatched)
            target = int64_t(elapsed / uint32_t(FStep)) - 1;
        else
            target = int64_t(elapsed) * FRateCount / FSpan - 1;
        Target = int(std::min<int64_t>(target, INT_MAX - 1));
        Process();
        if (!FAheadMode || Finished) return;
        const uint32_t now = Clock::TimeGetTime();
        Probes->AnswersBefore(now + 1);
        Schedule(int64_t(uint32_t(now - StartTick)));
    });
}

void TSequence::Process() {
    Guard("TSequence", "Process", [&] {
        while (Current < Target) {
            // Re-read on every turn: a probe may let queued events run that add or remove services.
            const int count = ProbeCount();
            if (Current >= count + Lag - 1) {
                Finished = true;
                StepTimer->stop();
                return;
            }
            // Indexes past the last probe and before the first timeout check do nothing.
            if (Current + 1 >= count && Current + 1 - Lag < 0) {
                Current = std::min(Target, Lag - 1);
                continue;
            }
            Current += 1;
            // Answers that came before this step's moment count before its timeout check.
            if (Probes) Probes->AnswersBefore(StartTick + uint32_t(std::min<int64_t>(DueMs(Current), UINT32_MAX / 2)));
            if (Current < count && Current > Ahead) {
                // A probe the wake-up came too late to start ahead still goes through the engine
                // with its own moment: it leaves at once, and the engine sees how late it is.
                if (FAheadMode && Probes->CanSendAhead(Current))
                    Probes->SendProbeAt(Current, StartTick + uint32_t(DueMs(Current)));
                else
                    Probes->SendProbe(Current);
            }
            if (Current > Ahead) Ahead = Current;
            const int late = Current - Lag;
            if (late >= 0 && late < ProbeCount()) Probes->CheckTimeout(late);
        }
    });
}

void TSequence::Finalize() {
    Guard("TSequence", "Finalize", [&] {
        Target = ProbeCount() + Lag - 1;
        Process();
    });
}

void MonitorCreate(QObject* mainWindow) {
    Guard("TGenProc", "MonitorCreate", [&] {
        Session = new TSession(mainWindow);
        Sequence = new TSequence(mainWindow);
        FormIcmp = new TFormIcmp(mainWindow);
        WireTcpProbes(new TTcpClientMon(mainWindow));
        TSequence::Probes = MonitoredServicesProbes();
        WireMonitoredServices(FormIcmp);
        QObject::connect(FormIcmp, &TFormIcmp::MonitoringEnabled, Session, [](bool enabled) {
            MonitoringAllowed = enabled;
            if (!Sequence) return;
            if (enabled)
                Sequence->MasterTimer->start();
            else
                Sequence->MasterTimer->stop();
        });
        QObject::connect(AppEvents(), &TAppEvents::Started, Session, [] { Session->Start(); });
        QObject::connect(AppEvents(), &TAppEvents::Stopped, Session, [] {
            if (!Sequence) return;
            Sequence->MasterTimer->stop();
            Sequence->StepTimer->stop();
            if (TSequence::Probes) TSequence::Probes->CancelAhead();
        });
    });
}
