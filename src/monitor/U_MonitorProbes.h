#pragma once
// Where the monitoring engine meets the monitored services: the registry as the scheduler walks
// it, the engines registered as the services' probe engine, the registry as the ICMP engine's
// requesters of identifier 1, and the alarm actions on each alarming status change.
class TFormIcmp;
class TProbeList;
class TTcpClientMon;

// The registry as the scheduler walks it.
TProbeList* MonitoredServicesProbes();
// Registers this program's engines as the services' probe engine (each engine used while it
// exists) and connects the alarm actions; every engine does it when it is created.
void RegisterMonitorEngines();
// Registers the probe engine (the ICMP engine, the TCP probe client and the session, each used
// while it exists), hands icmp (if any) the registry as the requesters of identifier 1, and
// connects the alarm actions to the services' alarming status changes.
void WireMonitoredServices(TFormIcmp* icmp);
// Hands the probe engine the client its TCP services connect through (none: no TCP probe is
// made). The engine forgets a client that is destroyed.
void WireTcpProbes(TTcpClientMon* client);
