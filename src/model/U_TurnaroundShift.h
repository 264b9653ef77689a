#pragma once
// The turnaround history moves with the history columns: when a pass reaches the right edge the
// session lowers its column and every monitored service's values and statistics move left. It
// belongs to the data, not to the graph that shows it, so a run without windows shifts as well.

// For every monitored service: maximum -10, minimum 32000, sum and count 0; then for column i from
// 0 to the history's column count - shift, the value of column i + shift moves to i and counts
// towards the statistics (positive values only for the minimum, sum and count). The last shift
// columns keep their values until written again.
void ShiftTurnaroundsLeft(int shift);
