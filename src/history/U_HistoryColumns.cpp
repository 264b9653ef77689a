/*
 * Stores a new positive column count, resizes the listed services' non-empty turnaround arrays to
 * one entry more, then signals, so listeners meet arrays already resized.
 */
#include "history/U_HistoryColumns.h"

#include "core/U_Guard.h"
#include "model/U_ModelEvents.h"
#include "model/U_ServiceToMonitor.h"

void SetHistoryColumns(int columns) {
    Guard("TGenProc", "SetHistoryColumns", [&] {
        if (columns <= 0) return;
        TServiceToMonitor::HistoryColumns = columns;
        for (TServiceToMonitor* s : TServiceToMonitor::ClassVar().List)
            if (!s->Turnarounds.empty()) s->Turnarounds.Resize(columns + 1);
        Q_EMIT ModelEvents()->HistoryColumnsChanged(columns);
    });
}
