/*
 * Copies what the log and the reports need out of the live model into plain value records, so that
 * neither has to hold on to model objects. LogServiceOf names one service, and ModelReportModel
 * uses it for each service of an included interface. The TLogFile members at the end lead into
 * these functions, which is how the log reaches the model.
 */
#include "history/U_LogModel.h"

#include "core/U_Guard.h"
#include "model/U_FormView.h"
#include "model/U_ModelEvents.h"
#include "model/U_Node.h"
#include "model/U_NodeInt.h"
#include "model/U_NodeSettings.h"
#include "model/U_Probes.h"
#include "model/U_ServiceToMonitor.h"

TLogService LogServiceOf(const TServiceToMonitor* s) {
    TLogService out;
    out.Description = s->Description();
    out.Status = s->Status;
    if (const TNodeInt* i = s->NodeInt) {
        out.IpAddress = i->IpAddress;
        out.DnsName = i->DnsName;
        if (const TNode* n = i->Node()) out.NodeName = n->Name();
        // The interface's own view wins over its node's. With neither, NetworkName stays empty, as
        // do all the interface fields of a service without an interface.
        const TFormView* view = i->View ? i->View : (i->Node() ? i->Node()->View : nullptr);
        if (view) out.NetworkName = view->Caption();
    }
    return out;
}

std::vector<TLogService> ModelMonitoredServices() {
    std::vector<TLogService> out;
    const auto& list = TServiceToMonitor::ClassVar().List;
    for (int k = 0; k < list.Count(); ++k) out.push_back(list[k]->LogIdentity());
    return out;
}

TReportModel ModelReportModel(const TLogFile* log) {
    TReportModel m;
    Guard("TReport", "CountReportInterfaces", [&] {
        const auto& services = TServiceToMonitor::ClassVar().List;
        for (int k = 0; k < services.Count(); ++k)
            m.DescriptionWidth = std::max(m.DescriptionWidth, int(services[k]->Description().size()));
        const auto& nodes = TNode::ClassVar().List;
        for (int n = 0; n < nodes.Count(); ++n) {
            TNode* node = nodes[n];
            for (TRootInt* ri : node->Interfaces) {
                auto* i = dynamic_cast<TNodeInt*>(ri);
                if (!i) continue;
                // An interface that borrows its settings is judged by the lender's report setting,
                // but it is still listed with its own address and services.
                const TRootNodeInt* source = i->SettingsSource ? i->SettingsSource : i;
                if (!source->Settings || !source->Settings->Report.IncludeInReport) continue;
                TReportInterface ri2{node->Name(), i->IpAddress, {}};
                for (const TServiceToMonitor* s : i->ServicesToMonitor)
                    ri2.Services.push_back(
                        {LogServiceOf(s), s->ReplyCount, s->MinTurnaround, s->MaxTurnaround, s->SumTurnaround});
                m.Interfaces.push_back(std::move(ri2));
            }
        }
        if (ProbeEngine) m.SessionStart = ProbeEngine->SessionStart();
    });
    // Set outside the guarded block, because the name does not depend on the walk over the model.
    if (log) m.LogFileName = log->FileName;
    return m;
}

std::vector<TLogService> TLogFile::MonitoredServices() const {
    // A ServiceSource that is set replaces the model's registry entirely.
    return ServiceSource ? ServiceSource() : ModelMonitoredServices();
}

TReportModel TLogFile::ReportModel() { return ModelReportModel(this); }

void TLogFile::WriteToLog(const TServiceToMonitor* service, int oldStatus, int newStatus, int recType, TDateTime at) {
    Guard("TLogFile", "WriteToLog", [&] { WriteToLog(LogServiceOf(service), oldStatus, newStatus, recType, at); });
}
