#include "app/U_ReportCommand.h"

#include "app/U_Program.h"

#include "core/U_Alarms.h"
#include "core/U_Guard.h"
#include "history/U_LogModel.h"
#include "history/U_ReportText.h"
#include "persistence/U_ModelFile.h"

#include <QFileInfo>
#include <utility>
#include <cstdio>

int RunUpTimesReportCommand(TProgram& program, const QString& modelFile, const QString& startText,
                            const QString& endText, bool includeHeader) {
    int rc = 1;
    Guard("TGenProc", "RunUpTimesReportCommand", [&] {
        const auto fail = [](const QString& why) { std::fprintf(stderr, "nyvora: %s\n", qPrintable(why)); };
        TLogFile* const LogFile = program.LogFile;
        TModelFile* const ModelFile = program.ModelFile;
        if (!ModelFile || !LogFile) return fail(QStringLiteral("the model file or the log is missing"));
        const QString name = QFileInfo(modelFile).absoluteFilePath();
        // Valid shows its own numbered message on standard error.
        if (!ModelFile->Valid(name)) return fail(modelFile + QStringLiteral(" was not read"));
        ModelFile->FileName = name;
        // The report only reads: the model's web service is not started (the window may be
        // serving that port), and a model read with errors gives no report of half of it.
        TModelGlobalsOwner* const httpOwner = std::exchange(ModelFile->HttpOwner, nullptr);
        const int bugs = Bugs ? Bugs->LineCount() : 0;
        ModelFile->ReadFile();
        ModelFile->HttpOwner = httpOwner;
        if (Bugs && Bugs->LineCount() != bugs) return fail(modelFile + QStringLiteral(" is damaged; no report was made"));
        QStringList lines;
        QString error;
        qint64 unreadable = 0;
        if (!MakeUpTimesReport(ModelReportModel(LogFile), startText, endText, includeHeader, lines, error, &unreadable))
            return fail(error);
        for (const QString& l : lines) std::fprintf(stdout, "%s\n", l.toUtf8().constData());
        std::fflush(stdout);
        rc = 0;
        if (unreadable > 0) {
            fail(ReportText::UnreadableDatesText(unreadable));
            rc = 2;
        }
    });
    return rc;
}
