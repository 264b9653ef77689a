/*
 * Carries a monitored service from creation through repeated probes to its removal.
 * SendIcmpRequest clears the probe flags and sends through ProbeEngine; the outcome comes back
 * through ReceivedIcmpReply or TimeOut, which update LastResult and end in ShowStatus. There
 * DecideStatus weighs the shown status against the latest outcome, and the result goes to the log,
 * the alarms and, through ModelEvents, the views. An address change must be framed by LeaveAddress
 * before it and ShowRestart after it.
 */
#include "model/U_ServiceToMonitor.h"

#include "core/U_Alarms.h"
#include "core/U_GenProc.h"
#include "core/U_Guard.h"
#include "model/U_FormView.h"
#include "model/U_TreeData.h"
#include "model/U_Probes.h"
#include "platform/P_Socket.h"
#include "model/U_StatusLog.h"
#include "model/U_ModelEvents.h"
#include "model/U_Node.h"
#include "model/U_NodeInt.h"
#include "model/U_NodeSettings.h"
#include "model/U_Services.h"

#include <algorithm>
#include <cmath>

int TServiceToMonitor::HistoryColumns = 1440;

TClassVar<TServiceToMonitor>& TServiceToMonitor::ClassVar() {
    static TClassVar<TServiceToMonitor> cv;
    return cv;
}

TServiceToMonitor::TServiceToMonitor(TNodeInt* nodeInt, TService* service) {
    Guard("TServiceToMonitor", "Create", [&] {
        NodeInt = nodeInt;
        LastResult = Status = PreviousResult = 3;
        TimeoutCount = 0;
        StatusSince = Clock::Now();
        if (StatusImages) StatusImage = StatusImages->CreateImage(nullptr, nullptr, nullptr, this);
        ResetStatistics();
        if (nodeInt) {
            nodeInt->ServicesToMonitor.push_back(this);
            nodeInt->ServicesChanged();
        }
        ClassVar().List.Add(this);
        Service = service;
    });
}

TServiceToMonitor::~TServiceToMonitor() {
    Guard("TServiceToMonitor", "Destroy", [&] {
        // The service leaves the interface's list before ServicesChanged runs, so whoever recounts
        // the list in answer no longer finds it.
        if (NodeInt) {
            erase(NodeInt->ServicesToMonitor, this);
            NodeInt->ServicesChanged();
        }
        ClassVar().List.Remove(this);
        if (StatusImage && StatusImages) StatusImages->DestroyImage(StatusImage);
        StatusImage = nullptr;
        if (ClassVar().Selected == this) Q_EMIT ModelEvents()->ActiveServiceChanged(static_cast<TServiceToMonitor*>(nullptr));
        Select(nullptr);
        RemoveFromTree();
    });
}

void TServiceToMonitor::Destroy() {
    Guard(ClassName(), "Destroy", [&] {
        WriteStatusRecord(Status, UNKNOWN);
    });
    // The object must have come from new, and nothing may touch it after this call. The destructor
    // also erases it from NodeInt->ServicesToMonitor, so a caller looping over that list has to
    // walk a copy.
    delete this;
}

void TServiceToMonitor::LeaveAddress() {
    Guard(ClassName(), "LeaveAddress", [&] {
        // Raised here and once more in ShowRestart: a revision noted between the two, while the
        // old address may still be in place, no longer matches once the new one is.
        ++ProbeTargetRevision;
        PendingReason.clear();
        // Written before the fields below are reset and before the address changes, because
        // LogIdentity reads Status and the interface's IpAddress at the moment of the call.
        if (Status != UNKNOWN) WriteStatusRecord(Status, UNKNOWN);
        if (auto* tcp = dynamic_cast<TServiceToMonitorTCP*>(this); tcp && ProbeEngine) ProbeEngine->CloseTcpProbe(tcp);
        if (Status != UNKNOWN) StatusSince = Clock::Now();
        LastResult = Status = PreviousResult = UNKNOWN;
        TimeoutCount = 0;
        // With RequestSent false, a TimeOut that still comes for the abandoned probe counts
        // nothing and leaves LastResult UNKNOWN.
        RequestSent = false;
        ReplyReceived = false;
    });
}

void TServiceToMonitor::ShowRestart() {
    Guard(ClassName(), "ShowRestart", [&] {
        ++ProbeTargetRevision; // the new address is in place now
        Q_EMIT ModelEvents()->TreeStateChanged(TreeData::Service, this);
        Q_EMIT ModelEvents()->ServiceShown(this);
    });
}

void TServiceToMonitor::AddToTree() {
    Guard(ClassName(), "AddToTree", [&] {
        // Added more than once, the tree keeps its one item.
        if (!TreeData::InBulk({TreeData::Service, this})) Q_EMIT ModelEvents()->TreeAdded(TreeData::Service, this);
    });
}

void TServiceToMonitor::RemoveFromTree() {
    Guard(ClassName(), "RemoveFromTree", [&] {
        Q_EMIT ModelEvents()->TreeRemoved(TreeData::Service, this);
    });
}

void TServiceToMonitor::ResetStatistics() {
    // Both extremes start where an ordinary first reply replaces them: a turnaround of 15 is above
    // -10 and below 32000, so it becomes maximum and minimum at once. A turnaround of 32000 or
    // more never becomes the minimum.
    MaxTurnaround = -10;
    MinTurnaround = 32000;
    SumTurnaround = 0;
    ReplyCount = 0;
}

void TServiceToMonitor::StatInit() {
    Guard("TServiceToMonitor", "StatInit", [&] {
        for (TServiceToMonitor* s : ClassVar().List) s->ResetStatistics();
    });
}

void TServiceToMonitor::Select(TServiceToMonitor* service) {
    Guard("TServiceToMonitor", "Select", [&] {
        // Stored before the signals go out, so that a slot asking GetSelected already gets the new
        // choice. Null is a valid argument and clears the selection; only the tree's current item
        // is then left as it is.
        ClassVar().Selected = service;
        if (service) Q_EMIT ModelEvents()->TreeCurrent(TreeData::Service, service, true);
        Q_EMIT ModelEvents()->SelectService(service);
        Q_EMIT ModelEvents()->RefreshHistory();
        Q_EMIT ModelEvents()->ActiveServiceChanged(service);
        Q_EMIT ModelEvents()->DisplayActive();
    });
}

// ---------------------------------------------------------------- the two kinds

TServiceToMonitorICMP::TServiceToMonitorICMP(TNodeInt* nodeInt, TService* service)
    : TServiceToMonitor(nodeInt, service) {
    // The tree item needs the kind's Description, which the base constructor cannot reach yet.
    AddToTree();
}

TServiceToMonitorTCP::TServiceToMonitorTCP(TNodeInt* nodeInt, TService* service)
    : TServiceToMonitor(nodeInt, service) {
    AddressFamily = 2;
    AddToTree();
}

QString TServiceToMonitorTCP::Description() const {
    QString result;
    Guard("TServiceToMonitorTCP", "Description", [&] {
        // The cast gives null for a missing entry or one that is not TServiceTcpUdp, and the
        // description is then empty.
        if (auto* s = dynamic_cast<const TServiceTcpUdp*>(Service)) result = s->Description();
    });
    return result;
}

// ---------------------------------------------------------------- probes and status rules

int TServiceToMonitor::ProbeIndexHint = -1;

namespace {
int CurrentColumn() { return ProbeEngine ? ProbeEngine->HistoryColumn() : -1; }

QString NodeNameOf(const TServiceToMonitor* s) {
    TNode* node = s->NodeInt ? s->NodeInt->Node() : nullptr;
    return node ? node->Name() : QString();
}

QString NetworkNameOf(const TServiceToMonitor* s) {
    return s->NodeInt && s->NodeInt->View ? s->NodeInt->View->Caption() : QString();
}

void ShowInStatusBar(const QString& text, int panel) { Q_EMIT ModelEvents()->StatusDisplay(text, panel); }

} // namespace

TLogService TServiceToMonitor::LogIdentity() const {
    TLogService r;
    r.Description = Description();
    if (NodeInt) {
        r.IpAddress = NodeInt->IpAddress;
        r.DnsName = NodeInt->DnsName;
    }
    r.NodeName = NodeNameOf(this);
    r.NetworkName = NetworkNameOf(this);
    r.Status = Status;
    return r;
}

void TServiceToMonitor::WriteStatusRecord(int oldStatus, int newStatus) {
    if (StatusLog) StatusLog->WriteToLog(LogIdentity(), oldStatus, newStatus, 1, Clock::Now());
}

void TServiceToMonitor::ProbeFailed(const QString& what, int error) {
    // Only the latest failure is kept, replacing an earlier one. It waits here until SayReason
    // uses it, or until a reply or LeaveAddress clears it.
    Guard(ClassName(), "ProbeFailed", [&] { PendingReason = what + QStringLiteral(": ") + Sock::ErrorText(error); });
}

void TServiceToMonitor::SayReason(int before) {
    // An unchanged status keeps the reason waiting. With Retries at 3 and a service shown UP, the
    // first two failed probes return here, and the third, which turns it DOWN, gets the reason
    // said.
    if (PendingReason.isEmpty() || Status == before) return;
    if (Status == DOWN && Alarms) {
        const QString node = NodeNameOf(this);
        Alarms->Info(node + QStringLiteral(" (") + (NodeInt ? NodeInt->IpAddress : QString()) + QLatin1Char(' ') +
                     Description() + QStringLiteral(") on network ") + NetworkNameOf(this) + QStringLiteral(": ") +
                     PendingReason.Text());
    }
    PendingReason.clear();
}

int TServiceToMonitor::RegistryIndex() const {
    const auto& list = ClassVar().List;
    // The hint is believed only if the registry really has this service at that place, so one left
    // over from another service, or from before a removal, costs a search but never gives a wrong
    // index.
    if (ProbeIndexHint >= 0 && list.At(ProbeIndexHint) == this) return ProbeIndexHint;
    return list.IndexOf(this);
}

const TSettings* TServiceToMonitor::EffectiveSettings() const {
    if (!NodeInt || !NodeInt->SettingsSource) return nullptr;
    return NodeInt->SettingsSource->Settings.get();
}

void TServiceToMonitor::SetTurnaround(int column, int value) {
    // One entry more than HistoryColumns: 1440 gives columns 0 to 1440. The length is fixed at the
    // first write, so a later change of HistoryColumns does not resize a history that already
    // exists.
    if (Turnarounds.empty()) Turnarounds.Assign(HistoryColumns + 1);
    Turnarounds.Set(column, value); // never past the history's end
}

void TServiceToMonitor::CommonStart() {
    // Both flags must be down before a new probe, otherwise the reply to the previous one would
    // make TimeOut take this one for answered. The entry of 0 likewise wipes what an earlier probe
    // left in the same column.
    ReplyReceived = false;
    RequestSent = false;
    SetTurnaround(CurrentColumn(), 0);
    PreviousResult = LastResult;
}

bool TServiceToMonitor::Probeable() const { return NodeInt && NodeInt->Active() && NodeInt->IpAddressValid(); }

void TServiceToMonitor::SendIcmpRequest() {
    Guard(ClassName(), "SendIcmpRequest", [&] { CommonStart(); });
}

void TServiceToMonitorICMP::SendIcmpRequest() {
    Guard(ClassName(), "SendIcmpRequest", [&] { Start(false, 0); });
}

void TServiceToMonitorICMP::SendIcmpRequestAt(uint32_t tick) {
    Guard(ClassName(), "SendIcmpRequest", [&] { Start(true, tick); });
}

void TServiceToMonitorICMP::Start(bool ahead, uint32_t tick) {
    CommonStart();
    // RequestSent stays false on this path, so the later TimeOut counts no failure, but its
    // ShowStatus still brings the service to UNKNOWN.
    if (!Probeable()) {
        LastResult = UNKNOWN;
        return;
    }
    RequestSent = true;
    ++SentTotal;
    ShowInStatusBar(QStringLiteral("Sent Request to ") + NodeInt->IpAddress, 0);
    const TSettings* settings = EffectiveSettings();
    const int dataSize = settings ? settings->Ping.IcmpDataSize : 0;
    if (ahead) {
        // SendTime below relies on the signed difference of two unsigned ticks, which survives the
        // counter's wrap: tick 5 with the counter at 4294967290 is 11 ms ahead. Dividing by
        // 86400000 turns milliseconds into the days that TDateTime counts.
        if (ProbeEngine) ProbeEngine->SendEchoAt(NodeInt->IpAddress, MonitorIdentifier, dataSize, RegistryIndex(), tick);
        // A moment already past (a late wake-up) goes out at once.
        SendTime = Clock::Now() + double(std::max<int32_t>(0, int32_t(tick - Clock::TimeGetTime()))) / 86400000.0;
    } else {
        if (ProbeEngine) ProbeEngine->SendEcho(NodeInt->IpAddress, MonitorIdentifier, dataSize, RegistryIndex());
        SendTime = Clock::Now();
    }
}

void TServiceToMonitorTCP::SendIcmpRequest() {
    Guard(ClassName(), "sendIcmpRequest", [&] {
        CommonStart();
        if (!Probeable()) {
            LastResult = UNKNOWN;
            return;
        }
        // The destination fields are filled before StartTcpProbe is called, since the probe client
        // takes them from this object.
        Sock::ParseAddress(NodeInt->IpAddress, DestAddress);
        AddressFamily = DestAddress.V6 ? 10 : 2;
        const auto* entry = dynamic_cast<const TServiceTcpUdp*>(Service);
        const int port = entry ? entry->Port : 0;
        // Swaps the two low bytes: port 80 is 0x0050 and becomes 0x5000, which a little-endian
        // machine stores in network order. Without a catalogue entry the port is 0.
        DestPort = uint16_t(((port & 0xFF) << 8) | ((port >> 8) & 0xFF)); // htons
        if (ProbeEngine) ProbeEngine->StartTcpProbe(this);
        RequestSent = true;
        ++SentTotal;
        SendTime = Clock::Now();
    });
}

TServiceToMonitorTCP::~TServiceToMonitorTCP() {
    Guard("TServiceToMonitorTCP", "Destroy", [&] {
        // Done in this destructor because the socket fields belong to the TCP kind and are gone by
        // the time the base destructor runs.
        if (ProbeEngine) ProbeEngine->CloseTcpProbe(this);
    });
}

void TServiceToMonitor::ReceivedIcmpReply(double delayMs) {
    Guard(ClassName(), "ReceivedIcmpReply", [&] {
        // TimeOut does not set ReplyReceived, so a reply after the deadline is still the first
        // one. Such a probe counts in both TimeoutsTotal and RepliesTotal, and the reply ends the
        // run of timeouts.
        const bool first = !ReplyReceived;
        if (first) ++RepliesTotal;
        ReplyReceived = true;
        PendingReason.clear();
        TimeoutCount = 0;
        ResultSent = SendTime;
        if (delayMs < 0) delayMs = (Clock::Now() - SendTime) * 86400000.0;
        // The 10 added here is part of every stored turnaround and of the comparison with
        // Ping.Timeout. A delay of 120.6 ms becomes 131, and one of 0.3 ms becomes 10, which
        // cannot be mistaken for the 0 of a probe without outcome.
        const int turnaround = int(std::llround(delayMs)) + 10;
        const TSettings* settings = EffectiveSettings();
        // With a Timeout of 500, a delay of 490 ms gives 500 and is UP, while 491 ms gives 501 and
        // is LATE. Without settings the limit is 0, so any positive turnaround is LATE.
        LastResult = turnaround > (settings ? settings->Ping.Timeout : 0) ? LATE : UP;
        SetTurnaround(CurrentColumn(), turnaround);
        LastTurnaround = turnaround;
        // A duplicate of an answered probe shows its time, but the mean counts each probe once.
        if (first) {
            SumTurnaround += turnaround;
            ReplyCount += 1;
        }
        if (turnaround > MaxTurnaround) {
            MaxTurnaround = turnaround;
            Q_EMIT ModelEvents()->TurnaroundExtremeChanged(this, true);
        }
        if (turnaround > 0 && turnaround < MinTurnaround) {
            MinTurnaround = turnaround;
            Q_EMIT ModelEvents()->TurnaroundExtremeChanged(this, false);
        }
        ShowStatus();
        if (dynamic_cast<TServiceToMonitorICMP*>(this) && NodeInt)
            ShowInStatusBar(QStringLiteral("Got Reply from ") + NodeInt->IpAddress, 1);
    });
}

void TServiceToMonitor::TimeOut() {
    Guard(ClassName(), "TimeOut", [&] {
        // To be called once per probe: RequestSent stays set, so a second call without a reply in
        // between would count the same probe as another timeout.
        if (RequestSent && !ReplyReceived) {
            SetTurnaround(CurrentColumn(), -1);
            TimeoutCount += 1;
            ++TimeoutsTotal;
            LastResult = DOWN;
            ResultSent = SendTime;
            // Only the first timeout of a run sets this; later ones leave it, and a reply, by
            // zeroing TimeoutCount, lets the next run set it anew.
            if (TimeoutCount == 1) FailingSince = SendTime;
            if (NodeInt) ShowInStatusBar(QStringLiteral("Timeout on ") + NodeInt->IpAddress, 2);
        }
        ShowStatus();
    });
}

// Only a change to DOWN waits for the retries; any other outcome shows at once. Shown UP with
// latest DOWN stays UP, unlogged, until retriesReached, and then gives DOWN with log and alarm.
// Shown UP with latest LATE is logged without an alarm.
TStatusDecision DecideStatus(int shown, int latest, bool retriesReached) {
    // Rows: the status shown; columns: the latest outcome.
    switch (shown) {
    case DOWN:
        if (latest == DOWN) return {DOWN, false, false};
        if (latest == UNKNOWN) return {UNKNOWN, true, false};
        return {latest, true, true};
    case LATE:
    case UP:
        if (latest == DOWN) return retriesReached ? TStatusDecision{DOWN, true, true} : TStatusDecision{shown, false, false};
        if (latest == shown) return {shown, false, false};
        return {latest, true, false};
    default: // UNKNOWN
        // A service going DOWN from UNKNOWN is logged but raises no alarm, unlike one that was UP
        // or LATE before.
        if (latest == DOWN) return retriesReached ? TStatusDecision{DOWN, true, false} : TStatusDecision{UNKNOWN, false, false};
        if (latest == UNKNOWN) return {UNKNOWN, false, false};
        return {latest, true, false};
    }
}

namespace {
// Without a display a status change that adds no line to the Alarms panel is still printed,
// in the panel's form less the alarm counter, so that the journal shows every change.
void EchoStatusChange(const TServiceToMonitor* service, int from, int to) {
    if (!TRootAlarms::EchoLines) return;
    const TNodeInt* nodeInt = service->NodeInt;
    const QString node = nodeInt && nodeInt->Node() ? nodeInt->Node()->Name() : QString();
    const QString network = nodeInt && nodeInt->View ? nodeInt->View->Caption() : QString();
    TAlarms::EchoStatusChange(DateTimeToStr(Clock::Now()) + QLatin1Char('\t') + node + QStringLiteral(" (") +
                                  (nodeInt ? nodeInt->IpAddress : QString()) + QLatin1Char(' ') + service->Description() +
                                  QStringLiteral(") on network ") + network + QStringLiteral("\tStatus changed from ") +
                                  StatusName(from) + QStringLiteral(" to ") + StatusName(to),
                              to == DOWN);
}
} // namespace

void TServiceToMonitor::ShowStatus() {
    Guard(ClassName(), "ShowStatus", [&] {
        // Without settings retriesReached stays false, so the service cannot turn DOWN however
        // many probes time out. With Retries at 3, the third timeout in a row is the one that
        // counts.
        const TSettings* settings = EffectiveSettings();
        // At least, not exactly: a count already past a lowered threshold still turns the service DOWN.
        const bool retriesReached = settings && TimeoutCount >= settings->Alarm.Retries;
        const TStatusDecision d = DecideStatus(Status, LastResult, retriesReached);
        // Must precede the assignment to Status, because the record also carries the shown status
        // through LogIdentity.
        if (d.Log) WriteStatusRecord(Status, d.NewStatus);
        if (d.Log && !(d.Alarm && settings && settings->Alarm.AddToWindow)) EchoStatusChange(this, Status, d.NewStatus);
        const int before = Status;
        // Repeating the same status keeps StatusSince at the moment it was first shown.
        // AlarmDropped is cleared ahead of the ServiceAlarm signal, so that a drop decided in
        // answer to it is not wiped again.
        if (d.NewStatus != Status) {
            StatusSince = Clock::Now();
            AlarmDropped = false;
        }
        // A directly connected slot still finds the old value in Status here; the new outcome is
        // in LastResult.
        if (d.Alarm) Q_EMIT ModelEvents()->ServiceAlarm(this);
        Status = d.NewStatus;
        // Needs the new Status in place, since it compares it with before to see whether the
        // service has just gone DOWN.
        SayReason(before);
        Q_EMIT ModelEvents()->TreeStateChanged(TreeData::Service, this);
        if (NodeInt) NodeInt->ServiceShown(before, Status);
        Q_EMIT ModelEvents()->ServiceShown(this);
    });
}

