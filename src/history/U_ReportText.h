#pragma once
// The texts of the two reports: header lines, column headings and one line per interface and
// per monitored service. The Reports window and the command-line report both build their text
// here, so the two cannot drift apart.
#include "history/U_ReportSource.h"
#include "history/U_LogFile.h"
#include "history/U_UpTimesPass.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

// A monitored service as the reports see it: what the log knows it by, and its live
// turnaround statistics.
struct TReportService {
    TLogService Log;
    int ReplyCount = 0;
    int MinTurnaround = 32000;
    int MaxTurnaround = -10;
    double SumTurnaround = 0;
};

// An interface whose effective Reports setting is checked, in node order and interface order.
struct TReportInterface {
    QString NodeName;
    QString IpAddress;
    std::vector<TReportService> Services;
};

// What the reports read from the loaded model.
struct TReportModel {
    std::vector<TReportInterface> Interfaces; // only those included in reports
    int DescriptionWidth = 0;                 // over every monitored service of the model
    TDateTime SessionStart = 0;               // start of the monitoring session
    QString LogFileName;
};


namespace ReportText {
QString UpTimesHeading(int width);
QString TurnAroundHeading(int width);
QString ServiceColumn(const QString& description, int width);
QString Percent(double total, double span);
QString InterfaceLine(const TReportInterface& i);
QString UpTimesLine(const TReportService& s, int width, const TUpTimesTotals& totals, double span);
QString TurnAroundLine(const TReportService& s, const QString& ipAddress, int width);

// The lines WriteHeader puts into a memo: the four explanatory lines when no interface is
// included, else the ten header lines when the header is wanted, else none.
QStringList HeaderLines(int reportInterfaces, bool includeHeader, const QString& reportType,
                        const QString& creationDate, const QString& startDate, const QString& endDate,
                        const QString& heading);

// The services of the model in report order (the pass reads them all at once).
std::vector<TLogService> ReportServices(const TReportModel& model);
// What a report or history says when log lines of its services had dates it could not read.
QString UnreadableDatesText(qint64 lines);
// The body of the up-time report from the pass's results (one per ReportServices entry).
QStringList UpTimesBody(const TReportModel& model, const std::vector<TUpTimesTotals>& results, double span);
QStringList TurnAroundBody(const TReportModel& model);
} // namespace ReportText

// The up-time report as text, without a window: the header (when wanted), the lines of every
// service over the period from startText to endText ("Now" is the current moment). False with
// error set when the period is not valid or the log cannot be read. unreadableDates gets the
// number of the services' lines left out for a date-time that could not be read.
bool MakeUpTimesReport(const TReportModel& model, const QString& startText, const QString& endText,
                       bool includeHeader, QStringList& lines, QString& error, qint64* unreadableDates = nullptr);
