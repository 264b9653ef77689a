/*
 * Joins three sides that know each other only through interfaces: the scheduler, the registry of
 * services and the engines that send. The scheduler names a service by its index in
 * TRegistryProbes, which passes the call to that service or to ProbeEngine. TMonitorEngines stands
 * behind ProbeEngine and forwards to the ICMP engine, the TCP client or the session, doing without
 * any that does not exist. The Wire functions register it first and then attach their own engine.
 */
#include "monitor/U_MonitorProbes.h"

#include "model/U_ModelEvents.h"
#include "model/U_Reachability.h"
#include "model/U_NodeInt.h"
#include "model/U_Probes.h"
#include "model/U_ServiceToMonitor.h"
#include "monitor/U_AlarmActions.h"
#include "monitor/U_Icmp.h"
#include "monitor/U_PathCheck.h"
#include "monitor/U_Session.h"
#include "monitor/U_TcpClientMon.h"

#include <QPointer>

namespace {
class TRegistryProbes : public TProbeList {
public:
    int Count() override { return TServiceToMonitor::ClassVar().List.Count(); }
    void SendProbe(int index) override {
        // The hint holds only while this one probe is sent; -1 afterwards keeps a later send from
        // using an old index.
        TServiceToMonitor::ProbeIndexHint = index;
        TServiceToMonitor::ClassVar().List[index]->SendIcmpRequest();
        TServiceToMonitor::ProbeIndexHint = -1;
    }
    void CheckTimeout(int index) override {
        TServiceToMonitor* service = TServiceToMonitor::ClassVar().List[index];
        // A TCP probe still connecting at its timeout check is over: its socket goes now.
        if (auto* tcp = dynamic_cast<TServiceToMonitorTCP*>(service); tcp && ProbeEngine) ProbeEngine->CloseTcpProbe(tcp);
        service->TimeOut();
    }
    void StatInit() override { TServiceToMonitor::StatInit(); }
    bool Queues() override { return ProbeEngine && ProbeEngine->QueuesEchoes(); }
    // Only ICMP services can be queued; for others SendProbeAt ignores the tick and sends at once.
    bool CanSendAhead(int index) override {
        return ProbeEngine && ProbeEngine->QueuesEchoes() &&
               dynamic_cast<TServiceToMonitorICMP*>(TServiceToMonitor::ClassVar().List[index]);
    }
    void SendProbeAt(int index, uint32_t tick) override {
        auto* ping = dynamic_cast<TServiceToMonitorICMP*>(TServiceToMonitor::ClassVar().List[index]);
        if (!ping) return SendProbe(index);
        TServiceToMonitor::ProbeIndexHint = index;
        ping->SendIcmpRequestAt(tick);
        TServiceToMonitor::ProbeIndexHint = -1;
    }
    void AnswersBefore(uint32_t tick) override {
        if (ProbeEngine) ProbeEngine->AnswersBefore(tick);
    }
    void CancelAhead() override {
        if (ProbeEngine) ProbeEngine->CancelQueuedEchoes();
    }
};

// The steady-clock moment of a tick not far from now.
int64_t TickToNs(uint32_t tick) {
    const int64_t now = TIcmpSocket::SteadyNs();
    const int64_t nowMs = now / 1'000'000;
    // The signed 32-bit difference survives the tick's wrap: if the low 32 bits of nowMs are
    // 4294967290 and tick is 4, it is 10, so the moment is nowMs + 10. It holds for ticks within
    // about 24 days of now that count the steady clock's milliseconds.
    return (nowMs + int32_t(tick - uint32_t(nowMs))) * 1'000'000;
}

// The engines of this program, each reached through its global while it exists.
class TMonitorEngines : public TProbeEngine {
public:
    void SendEcho(const QString& address, int identifier, int dataSize, int sequence) override {
        if (FormIcmp) FormIcmp->SendRequest(address, identifier, dataSize, sequence);
    }
    // Queued requests need a moment on the steady clock, which a tick gives only while
    // Clock::RealTicks() holds.
    bool QueuesEchoes() const override { return FormIcmp && FormIcmp->Queues() && Clock::RealTicks(); }
    void SendEchoAt(const QString& address, int identifier, int dataSize, int sequence, uint32_t tick) override {
        if (FormIcmp) FormIcmp->SendRequest(address, identifier, dataSize, sequence, QueuesEchoes() ? TickToNs(tick) : 0);
    }
    void CancelQueuedEchoes() override {
        if (FormIcmp) FormIcmp->CancelQueued();
    }
    void AnswersBefore(uint32_t tick) override {
        // Answers are delivered before the path check looks at its deadlines, or a probe whose
        // answer is already here would count as timed out. Without real ticks there is no moment
        // to stop at, so the limit is INT64_MAX.
        if (FormIcmp) FormIcmp->DeliverUntil(Clock::RealTicks() ? TickToNs(tick) : INT64_MAX);
        PathCheck()->AnswersIn(tick); // the path probes' answers are in up to there as well
    }
    void StartTcpProbe(TServiceToMonitorTCP* service) override {
        if (TcpClient) TcpClient->StartProbe(service);
    }
    void CloseTcpProbe(TServiceToMonitorTCP* service) override {
        if (TcpClient) TcpClient->CloseProbe(service);
    }
    // Turns null by itself when the client is destroyed, which the checks above rely on.
    QPointer<TTcpClientMon> TcpClient;
    int HistoryColumn() const override { return Session ? Session->Column : -1; }
    TDateTime SessionStart() const override { return Session ? Session->StartTime : 0; }
};
} // namespace

TProbeList* MonitoredServicesProbes() {
    static TRegistryProbes probes;
    return &probes;
}

namespace {
TMonitorEngines& Engines() {
    static TMonitorEngines engines;
    return engines;
}
} // namespace

void RegisterMonitorEngines() {
    ProbeEngine = &Engines();
    // Registration runs once per engine, but a second connection would run the alarm actions twice
    // for one status change.
    static bool alarmsConnected = false;
    if (!alarmsConnected) {
        QObject::connect(ModelEvents(), &TModelEvents::ServiceAlarm, ModelEvents(), &AlarmStatusChanged);
        QObject::connect(ModelEvents(), &TModelEvents::ServiceShown, ModelEvents(),
                         [](TServiceToMonitor* shown) { ReleaseHeldAlarms(shown); });
        Reachability(); // follows the statuses from here on
        alarmsConnected = true;
    }
}

void WireMonitoredServices(TFormIcmp* icmp) {
    RegisterMonitorEngines();
    if (icmp) icmp->AnswerMonitoredServices();
}

void WireTcpProbes(TTcpClientMon* client) {
    RegisterMonitorEngines();
    Engines().TcpClient = client;
}
