#pragma once
// The alarm actions of a status change, while the service's Status still holds the old status
// and LastResult the new one: the numbered Alarms line, the beep, bringing the main window back
// and the alarm mail, as the interface's settings ask.
class TServiceToMonitor;

void AlarmStatusChanged(TServiceToMonitor* service);
// Alarms held back for a node whose failed neighbour had failed only its latest probe: dropped
// once that node is DOWN, raised when it answers again. Runs after each shown status.
void ReleaseHeldAlarms();
