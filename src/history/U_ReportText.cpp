/*
 * Builds the report texts from a TReportModel, one string per line with tabs between the columns.
 * MakeUpTimesReport checks the period, writes the header, runs a single pass over the log for all
 * services together and hands the totals to UpTimesBody. ReportServices and UpTimesBody walk the
 * model in the same order, and that order is the only link between a service and its totals. The
 * turnaround report needs no pass, since it prints the statistics already held in the model.
 */
#include "history/U_ReportText.h"

#include "core/U_App.h"
#include "core/U_GenProc.h"
#include "core/U_Guard.h"

#include <QLocale>
#include <cmath>

namespace ReportText {
namespace {
const QChar Tab(u'\t');
}

QString UpTimesHeading(int width) {
    return FillToEnd(QStringLiteral("Service"), width) + QStringLiteral("\tUp(%)\tDown(%)\tLate(%)\tUnknown(%)");
}

QString TurnAroundHeading(int width) {
    return FillToEnd(QStringLiteral("Service"), width) + QStringLiteral("\tMin\tMax\tAvg");
}

QString ServiceColumn(const QString& description, int width) {
    return QStringLiteral("  ") + FillToEnd(description, width);
}

QString Percent(double total, double span) {
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale.toString(100.0 * total / span, 'f', 2);
}

QString InterfaceLine(const TReportInterface& i) { return i.NodeName + QLatin1Char(' ') + i.IpAddress; }

QString UpTimesLine(const TReportService& s, int width, const TUpTimesTotals& t, double span) {
    return ServiceColumn(s.Log.Description, width) + Tab + Percent(t.UpTime, span) + Tab + Percent(t.DownTime, span) +
           Tab + Percent(t.LateTime, span) + Tab + Percent(t.UnknownTime, span);
}

QString TurnAroundLine(const TReportService& s, const QString& ipAddress, int width) {
    QString tail;
    // The reply count also guards the division below. Without replies the minimum and maximum
    // would still be their starting values, 32000 and -10, so a text takes their place.
    if (!ipAddress.isEmpty() && s.ReplyCount > 0) {
        // Rounded to the nearest integer, halves to even.
        const double avg = std::nearbyint(s.SumTurnaround / double(s.ReplyCount));
        // For example, a sum of 5 over 2 replies is 2.5 and prints as 2, while a sum of 7 over 2
        // is 3.5 and prints as 4.
        tail = Tab + QString::number(s.MinTurnaround) + Tab + QString::number(s.MaxTurnaround) + Tab +
               QString::number(qint64(avg));
    } else {
        tail = QStringLiteral("\tno response times available");
    }
    return ServiceColumn(s.Log.Description, width) + tail;
}

QStringList HeaderLines(int reportInterfaces, bool includeHeader, const QString& reportType,
                        const QString& creationDate, const QString& startDate, const QString& endDate,
                        const QString& heading) {
    // Comes before the header choice, so the explanation appears even when no header was asked
    // for.
    if (reportInterfaces == 0)
        return {QStringLiteral("There are no interfaces checked for reporting."), QString(),
                QStringLiteral("To include an interface in the reports, check the Reports checkbox."),
                QStringLiteral("(Right mouse button at a node, Interface,Reports tab)")};
    if (!includeHeader) return {};
    const QString product = App ? App->AppName + QLatin1Char(' ') + App->AppVersion : QStringLiteral("Nyvora 1.5");
    return {QStringLiteral("For best layout, select a non-proportional font, like Courier New"),
            QString(),
            QStringLiteral("Report created by : \t") + product,
            QStringLiteral("Report type :    \t") + reportType,
            QStringLiteral("Report Creation Date : \t") + creationDate,
            QStringLiteral("Report Start Date : \t") + startDate,
            QStringLiteral("Report End Date : \t") + endDate,
            QStringLiteral(" "),
            heading,
            QString()};
}

// One entry per service of each interface, without removing duplicates, because a dropped entry
// would shift the totals of all services after it.
std::vector<TLogService> ReportServices(const TReportModel& model) {
    std::vector<TLogService> out;
    for (const TReportInterface& i : model.Interfaces)
        for (const TReportService& s : i.Services) out.push_back(s.Log);
    return out;
}

QStringList UpTimesBody(const TReportModel& model, const std::vector<TUpTimesTotals>& results, double span) {
    QStringList lines;
    // Runs on across interfaces: with two services on the first and one on the second, they take
    // results 0, 1 and 2.
    size_t k = 0;
    for (const TReportInterface& i : model.Interfaces) {
        lines << InterfaceLine(i);
        for (const TReportService& s : i.Services) {
            // With too few results the body ends here, after the heading line of the current
            // interface, and later interfaces are not listed either.
            if (k >= results.size()) return lines;
            lines << UpTimesLine(s, model.DescriptionWidth, results[k++], span);
        }
    }
    return lines;
}

QString UnreadableDatesText(qint64 lines) {
    return QString::number(lines) +
           QLatin1String(lines == 1 ? " log line of these services has a date-time that could not be read; it is left out."
                                    : " log lines of these services have date-times that could not be read; they are left out.");
}

QStringList TurnAroundBody(const TReportModel& model) {
    QStringList lines;
    for (const TReportInterface& i : model.Interfaces) {
        lines << InterfaceLine(i);
        for (const TReportService& s : i.Services) lines << TurnAroundLine(s, i.IpAddress, model.DescriptionWidth);
    }
    return lines;
}
} // namespace ReportText

// Both texts are checked before anything is written, so a bad period leaves lines empty. If the
// pass fails, lines already holds the header, and the return value has to be checked before the
// text is used.
bool MakeUpTimesReport(const TReportModel& model, const QString& startText, const QString& endText,
                       bool includeHeader, QStringList& lines, QString& error, qint64* unreadableDates) {
    lines.clear();
    error.clear();
    if (unreadableDates) *unreadableDates = 0;
    TDateTime start = 0, end = 0;
    if (!TryStrToDateTime(startText, start)) {
        error = QStringLiteral("the start date \"") + startText + QStringLiteral("\" is not a date-time text");
        return false;
    }
    // Only this exact spelling means the current moment; any other text must parse as a date-time.
    if (endText == QLatin1String("Now"))
        end = Clock::Now();
    else if (!TryStrToDateTime(endText, end)) {
        error = QStringLiteral("the end date \"") + endText + QStringLiteral("\" is not a date-time text or Now");
        return false;
    }
    // Equal dates are refused as well, which keeps the span above zero for the division in
    // Percent.
    if (!(start < end)) {
        error = QStringLiteral("the start date must be earlier than the end date");
        return false;
    }
    const int width = model.DescriptionWidth;
    const int count = int(model.Interfaces.size());
    lines = ReportText::HeaderLines(count, includeHeader, QStringLiteral("Up times"), DateTimeToStr(Clock::Now()),
                                    startText, DateTimeTextNow(endText), ReportText::UpTimesHeading(width));
    TUpTimesPass pass;
    pass.FileName = model.LogFileName;
    pass.Start = start;
    pass.End = end;
    pass.Span = end - start;
    pass.Services = ReportText::ReportServices(model);
    // With no services there is nothing to look up, so the pass is not run and the body consists
    // of the interface lines alone, if there are any.
    if (pass.Services.empty()) {
        lines += ReportText::UpTimesBody(model, {}, pass.Span);
        return true;
    }
    // The remarks are not part of the report's text, so the start stamps are not needed here.
    if (!pass.Run()) {
        error = pass.Error;
        return false;
    }
    // Problems the pass collected on its way do not stop the report; they are passed on here once
    // it has succeeded.
    for (const TPassBug& b : pass.Bugs) ReportBug(b.ClassName, b.MethodName, b.Message);
    if (unreadableDates) *unreadableDates = pass.UnreadableDates;
    lines += ReportText::UpTimesBody(model, pass.Results, pass.Span);
    return true;
}
