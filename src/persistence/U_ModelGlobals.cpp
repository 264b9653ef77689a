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

#include <QDir>
#include <QFileInfo>
#include <QTimer>

namespace {
// A relative log name belongs to the model file's folder, so one model writes one log wherever
// the program is started.
QString ResolvedLogFile(const TModelFile* file, const QString& name) {
    const QString folder = file->FileName.isEmpty() ? QString() : QFileInfo(file->FileName).absolutePath();
    if (name.isEmpty() || folder.isEmpty() || QDir::isAbsolutePath(name)) return name;
    return QDir::cleanPath(QDir(folder).absoluteFilePath(name));
}
} // namespace

void InstallModelGlobals(TModelFile* file) {
    file->CollectGlobals = [file](TModelGlobals& g) {
        if (Sequence && Sequence->MasterTimer) g.Interval = Sequence->MasterTimer->interval();
        if (const TLogFile* log = file->LogFile) {
            // Written as it was read while it still names the same file from the folder saved to.
            g.LogFile = ResolvedLogFile(file, file->LogFileAsRead) == log->FileName ? file->LogFileAsRead : log->FileName;
            g.LogFileCleanUpEnabled = log->CleanUpEnabled;
            g.LogFileCleanUpPeriod = log->CleanUpPeriod;
        }
        if (const TGrid* grid = ModelGrid()) {
            g.GridEnabled = grid->Snap;
            g.GridSize = grid->Size;
            g.ShowGrid = grid->Show;
        }
        g.TimescalePeriod = TServiceToMonitor::HistoryColumns;
    };
    file->ApplyGlobals = [file](const TModelGlobals& g, bool) {
        if (Sequence && Sequence->MasterTimer) Sequence->MasterTimer->setInterval(g.Interval);
        if (TLogFile* log = file->LogFile) {
            file->LogFileAsRead = g.LogFile;
            log->FileName = ResolvedLogFile(file, g.LogFile);
            log->CleanUpEnabled = g.LogFileCleanUpEnabled;
            log->CleanUpPeriod = g.LogFileCleanUpPeriod;
        }
        if (TGrid* grid = ModelGrid()) {
            grid->Snap = g.GridEnabled;
            grid->Size = g.GridSize;
            grid->Show = g.ShowGrid;
        }
        // The history views and the turnaround arrays all take the model's column count.
        if (g.TimescalePeriod > 0) SetHistoryColumns(g.TimescalePeriod);
    };
}
