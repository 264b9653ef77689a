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
// the program is started. The name as the file gave it is kept for writing it back.
QString LogFileAsRead;

QString ModelFolder() {
    return ModelFile && !ModelFile->FileName.isEmpty() ? QFileInfo(ModelFile->FileName).absolutePath() : QString();
}

QString ResolvedLogFile(const QString& name) {
    const QString folder = ModelFolder();
    if (name.isEmpty() || folder.isEmpty() || QDir::isAbsolutePath(name)) return name;
    return QDir::cleanPath(QDir(folder).absoluteFilePath(name));
}
} // namespace

void InstallModelGlobals() {
    TModelFile::CollectGlobals = [](TModelGlobals& g) {
        if (Sequence && Sequence->MasterTimer) g.Interval = Sequence->MasterTimer->interval();
        if (LogFile) {
            // Written as it was read while it still names the same file from the folder saved to.
            g.LogFile = ResolvedLogFile(LogFileAsRead) == LogFile->FileName ? LogFileAsRead : LogFile->FileName;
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
            LogFileAsRead = g.LogFile;
            LogFile->FileName = ResolvedLogFile(g.LogFile);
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
