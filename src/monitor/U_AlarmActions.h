#pragma once
// The alarm actions of a status change, while the service's Status still holds the old status
// and LastResult the new one: the numbered Alarms line, the beep, bringing the main window back
// and the alarm mail, as the interface's settings ask.
#include <cstdint>

class TServiceToMonitor;

class TNode;

void AlarmStatusChanged(TServiceToMonitor* service);
// The held alarms waiting on the node of the service that showed a status (none: all) are
// decided again (see U_PathCheck.h). Runs after each shown status.
void ReleaseHeldAlarms(TServiceToMonitor* shown = nullptr);
// The actions of a held alarm, raised after all.
void RaiseAlarm(TServiceToMonitor* service, int32_t from, int32_t to);
// The one Alarms line per node saying its alarms are held back behind the failed node.
void AnnounceHeldBack(TServiceToMonitor* service, TNode* failed, int32_t from, int32_t to);
