#pragma once
// Where the log and the reports meet the model: what a monitored service is called in the log,
// and the interfaces the reports walk.
#include "history/U_LogFile.h"
#include "history/U_ReportText.h"

class TServiceToMonitor;

// Fields 3 to 7 of a service's records and its shown status.
TLogService LogServiceOf(const TServiceToMonitor* service);
// The monitored services in the order of their registry.
std::vector<TLogService> ModelMonitoredServices();
// Every node in node order, every interface of it in its order, whose effective Reports setting
// is checked, with its monitored services; the description width over all monitored services;
// the name of log (none: empty).
TReportModel ModelReportModel(const TLogFile* log);
