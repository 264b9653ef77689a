// Where the model-wide properties of [Properties] live: the sequence's master timer, the log
// file, the snap grid and the history columns (the web status service's owner takes its own,
// TModelFile::HttpOwner). Each owner may be
// missing (tests, conversion without monitoring); then the model file keeps the value itself.
#include "model/U_Grid.h"
#include "history/U_HistoryColumns.h"
#include "history/U_LogFile.h"
#include "model/U_ServiceToMonitor.h"
#include "monitor/U_Session.h"
#include "persistence/U_ModelFile.h"

#include <QTimer>

void InstallModelGlobals() {
    TModelFile::CollectGlobals = [](TModelGlobals& g) {
        if (Sequence && Sequence->MasterTimer) g.Interval = Sequence->MasterTimer->interval();
        if (LogFile) {
            g.LogFile = LogFile->FileName;
            g.LogFileCleanUpEnabled = LogFile->CleanUpEnabled;
            g.LogFileCleanUpPeriod = LogFile->CleanUpPeriod;
        }
        if (Grid) {
            g.GridEnabled = Grid->Snap;
            g.GridSize = Grid->Size;
            g.ShowGrid = Grid->Show;
        }
        g.TimescalePeriod = TServiceToMonitor::HistoryColumns;
    };
    TModelFile::ApplyGlobals = [](const TModelGlobals& g, bool) {
        if (Sequence && Sequence->MasterTimer) Sequence->MasterTimer->setInterval(g.Interval);
        if (LogFile) {
            LogFile->FileName = g.LogFile;
            LogFile->CleanUpEnabled = g.LogFileCleanUpEnabled;
            LogFile->CleanUpPeriod = g.LogFileCleanUpPeriod;
        }
        if (Grid) {
            Grid->Snap = g.GridEnabled;
            Grid->Size = g.GridSize;
            Grid->Show = g.ShowGrid;
        }
        // The history views and the turnaround arrays all take the model's column count.
        if (g.TimescalePeriod > 0) SetHistoryColumns(g.TimescalePeriod);
    };
}
