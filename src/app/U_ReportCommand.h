#pragma once
// The up-time report from the command line: the model is read without monitoring, its log is
// read once, and the text of the up-time tab goes to standard output.
#include <QString>

class TProgram;

// Exit status: 0 when the report was printed, 1 when the model or the period was not usable
// (the reason on standard error), 2 when it was printed but left out log lines whose date-time
// could not be read (said on standard error).
int RunUpTimesReportCommand(TProgram& program, const QString& modelFile, const QString& startText,
                            const QString& endText, bool includeHeader);
