#pragma once
// The event log: every status change of every monitored service, and one time-stamp record per
// service at each midnight, as tab-ended text lines. Writers add lines to a buffer; Sync appends
// the buffer to the file. The up-time readers, the reports and the service history read nothing
// but this file.
#include "core/U_File.h"
#include "core/U_GenProc.h"
#include "history/U_ReportSource.h"
#include "model/U_StatusLog.h"
#include "platform/P_Clock.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

class QTimer;
class TServiceToMonitor;

class TLogFile : public QObject, public TFile, public TStatusLog, public TReportModelSource {
    Q_OBJECT
public:
    // timerOwner holds the midnight timer (the main window); without one the log owns it.
    explicit TLogFile(QObject* timerOwner = nullptr);
    ~TLogFile() override;

    bool InUse = false;
    int CleanUpPeriod = 10;
    bool CleanUpEnabled = false;
    TDateTime NextMidnightTime = 0;
    TDateTime StampedMidnight = 0; // the midnight whose stamps are written
    QStringList Buffer;
    // Records that reached the file in this run.
    uint64_t RecordsWritten = 0;
    uint64_t RecordCount() const override { return RecordsWritten; }
    QPointer<QTimer> MidnightTimer; // owned by the main window, which may be gone first

    // The monitored services in the order of their registry, with their shown status; a test
    // may name others in ServiceSource.
    std::vector<TLogService> MonitoredServices() const;
    std::function<std::vector<TLogService>()> ServiceSource;
    // The loaded model as the reports read it, with this log's name.
    TReportModel ReportModel() override;

    TDateTime NextMidnight();
    void WriteToLog(const TServiceToMonitor* service, int oldStatus, int newStatus, int recType, TDateTime at);
    void WriteToLog(const TLogService& service, int oldStatus, int newStatus, int recType, TDateTime at) override;
    void WriteToLog(const QString& description, const QString& ipAddress, const QString& dnsName,
                    const QString& nodeName, const QString& networkName, int oldStatus, int newStatus, int recType,
                    TDateTime at);
    void WriteCloseToLog();
    void WriteTimeStamp();
    void Sync() override;
    void LogCreate();
    void AtMidnight();
    void CleanUp();
    QString GetNewName();
    QString GetRecType(const QString& line);
    QString GetEventDateTimeText(const QString& line);
    TDateTime GetEventDateTime(const QString& line);

    // The header lines of a new log whose records use format (the run's when empty).
    QStringList HeaderLines(const TDateTextFormat& format = TDateTextFormat()) const;
    // The date format a log's header declares; empty when it declares none (an older log).
    static TDateTextFormat DeclaredDateFormat(const QString& fileName);
    // The format new records of a log take: the declared one, else that of its first record
    // with a readable date, else the run's.
    static TDateTextFormat FileDateFormat(const QString& fileName);
    // A record line with its date-time in format instead of the run's.
    static QString RecordInFormat(const QString& record, const TDateTextFormat& format);
    // The record's text without its CR LF.
    static QString FormatRecord(const QString& description, const QString& ipAddress, const QString& dnsName,
                                const QString& nodeName, const QString& networkName, int oldStatus, int newStatus,
                                int recType, TDateTime at);

    // The open dialog for the model properties dialog's log-file field: the chosen path, or
    // empty when the user cancelled. The log's own file name is changed by that dialog's OK.
    QString SelectLogFile();

private:
    bool CreateWithHeader(const TDateTextFormat& format = TDateTextFormat());
    void WriteStamps(bool letMessagesRun);
};

