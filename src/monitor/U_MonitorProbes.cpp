#include "monitor/U_MonitorProbes.h"

#include "model/U_ModelEvents.h"
#include "model/U_Reachability.h"
#include "model/U_NodeInt.h"
#include "model/U_Probes.h"
#include "model/U_ServiceToMonitor.h"
#include "monitor/U_AlarmActions.h"
#include "monitor/U_Icmp.h"
#include "monitor/U_Session.h"
#include "monitor/U_TcpClientMon.h"

namespace {
class TRegistryProbes : public TProbeList {
public:
    int Count() override { return TServiceToMonitor::ClassVar().List.Count(); }
    void SendProbe(int index) override {
        TServiceToMonitor::ProbeIndexHint = index;
        TServiceToMonitor::ClassVar().List[index]->SendIcmpRequest();
        TServiceToMonitor::ProbeIndexHint = -1;
    }
    void CheckTimeout(int index) override { TServiceToMonitor::ClassVar().List[index]->TimeOut(); }
    void StatInit() override { TServiceToMonitor::StatInit(); }
};

// The engines of this program, each reached through its global while it exists.
class TMonitorEngines : public TProbeEngine {
public:
    void SendEcho(const QString& address, int identifier, int dataSize, int sequence) override {
        if (FormIcmp) FormIcmp->SendRequest(address, identifier, dataSize, sequence);
    }
    void StartTcpProbe(TServiceToMonitorTCP* service) override {
        if (TcpClientMon) TcpClientMon->StartProbe(service);
    }
    void CloseTcpProbe(TServiceToMonitorTCP* service) override {
        if (TcpClientMon) TcpClientMon->CloseProbe(service);
    }
    int HistoryColumn() const override { return Session ? Session->Column : -1; }
};
} // namespace

TProbeList* MonitoredServicesProbes() {
    static TRegistryProbes probes;
    return &probes;
}

void RegisterMonitorEngines() {
    static TMonitorEngines engines;
    ProbeEngine = &engines;
    static bool alarmsConnected = false;
    if (!alarmsConnected) {
        QObject::connect(ModelEvents(), &TModelEvents::ServiceAlarm, ModelEvents(), &AlarmStatusChanged);
        QObject::connect(ModelEvents(), &TModelEvents::ServiceShown, ModelEvents(), [] { ReleaseHeldAlarms(); });
        Reachability(); // follows the statuses from here on
        alarmsConnected = true;
    }
}

void WireMonitoredServices(TFormIcmp* icmp) {
    RegisterMonitorEngines();
    if (icmp) icmp->AnswerMonitoredServices();
}
