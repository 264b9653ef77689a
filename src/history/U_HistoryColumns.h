#pragma once
// The number of history columns (one per monitoring sequence) is the model's "TimescalePeriod".
// The status strips, their time scale, the turnaround graph, its time scale and every service's
// turnaround array all take it from here, so they shift together and end on the same column.
void SetHistoryColumns(int columns);
