/*
 * Recomputes the services' turnaround statistics from the columns that remain and then moves those
 * columns left.
 */
#include "model/U_TurnaroundShift.h"

#include "core/U_Guard.h"
#include "model/U_ServiceToMonitor.h"

#include <algorithm>

void ShiftTurnaroundsLeft(int shift) {
    Guard("TGenProc", "ShiftTurnaroundsLeft", [&] {
        if (shift <= 0) return;
        const int columns = TServiceToMonitor::HistoryColumns;
        for (TServiceToMonitor* s : TServiceToMonitor::ClassVar().List) {
            s->MaxTurnaround = -10;
            s->MinTurnaround = 32000;
            s->SumTurnaround = 0;
            s->ReplyCount = 0;
            // Columns never written read 0, as the entries of an array made with them would.
            const int last = columns - shift;
            for (int i = 0; i <= last; ++i) {
                const int v = s->TurnaroundAt(i + shift);
                s->MaxTurnaround = std::max(s->MaxTurnaround, v);
                // Values of 0 or below can affect the maximum but no other figure: 12, -1, 0 and
                // 30 give maximum 30, minimum 12, sum 42 and count 2.
                if (v > 0) {
                    s->MinTurnaround = std::min(s->MinTurnaround, v);
                    s->SumTurnaround += v;
                    s->ReplyCount += 1;
                }
            }
            // The move comes last because the loop reads the values at their old places.
            s->Turnarounds.ShiftLeft(shift, last);
        }
    });
}
