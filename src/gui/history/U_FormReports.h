#pragma once
// The Reports window: an up-time report over a period chosen from the log's time stamps and a
// turnaround-time report from the live statistics, each in its own tab, shown in a memo and
// saved as a text file. Each Reports command opens another window; closing one destroys it.
#include "history/U_CalcUpTimes.h"
#include "history/U_ReportText.h"
#include "core/U_File.h"

#include <QWidget>
#include <atomic>
#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QThread;
class QTimer;
class TFormReports;

// The report classes of this window. The model's settings have a report record of the same
// name (TReport of the interface settings), so these live in a namespace of their own.
namespace Reports {
class TReport {
public:
    TReport(TFormReports* form, QLabel* header, QPlainTextEdit* memo, QCheckBox* headerCheck, const QString& type);
    virtual ~TReport();

    std::atomic<bool> StopFlag{false};
    int DescriptionWidth = 0;
    QLabel* HeaderLabel;
    QCheckBox* HeaderCheck;
    QString ReportType;
    QPlainTextEdit* Memo;

    virtual void Init();
    virtual void StartStop();
    virtual void MakeReport() = 0;
    virtual QString GetStartDate() = 0;

    void WriteHeader();
    void SetDescriptionWidth();
    int CountReportInterfaces();
    // True while a report is being built after MakeReport returned (a pass on a worker).
    virtual bool Running() const { return false; }
    // The Stop button: what runs beyond MakeReport ends after the lines it is making.
    virtual void OnStop() {}

protected:
    void AddLine(const QString& line);
    // Called when MakeReport's work is over: the button reads "&Start" again.
    void Finished();
    TFormReports* FForm;
    TReportModel FModel;
    TLogFile* LogFile; // the window's
};

class TReportUptimes : public TReport {
public:
    TReportUptimes(TFormReports* form, QLabel* header, QPlainTextEdit* memo, QCheckBox* headerCheck, const QString& type);
    ~TReportUptimes() override;
    void Init() override;
    void MakeReport() override;
    QString GetStartDate() override;
    bool Running() const override { return FWorker != nullptr; }
    void OnStop() override;
    // Waits for a pass still running (after a stop, or when the window closes).
    void WaitForPass();
    // The worker of a pass has ended (delivered on the GUI thread).
    void WorkerFinished(QThread* worker);
    // The report's calculator: the period's stamps, and one service's sums while someone else
    // holds the log.
    TCalcUpTimes& Calculator() { return FCalc; }

private:
    void PassDone();
    void StartGroup();
    QThread* FWorker = nullptr;
    TDateTime FStart = 0, FEnd = 0;
    double FSpan = 0;
    size_t FNextInterface = 0; // the first interface of the group being read
    qint64 FUnreadableDates = 0; // over the groups read so far
    size_t FGroupSize = 1;
    TReportModel FGroup;       // the model with only that group's interfaces
    bool FWaiting = false;
    std::shared_ptr<TUpTimesPass> FPass;
    std::shared_ptr<std::atomic<bool>> FStop;
    bool FHoldsLog = false;
    TCalcUpTimes FCalc;
};

class TReportTurnAroundTimes : public TReport {
public:
    using TReport::TReport;
    void MakeReport() override;
    QString GetStartDate() override;
};

} // namespace Reports

// The report file: the active report's memo, line by line, through the save dialog.
class TReportFile : public TFile {
public:
    explicit TReportFile(const QStringList& lines);
    void Save() override;
    void UpdateCaption() override {}
    bool HasChanged() override { return true; }

private:
    QStringList FLines;
};

class TFormReports : public QWidget {
    Q_OBJECT
public:
    // log: the log the up-time report reads; source: the model the reports walk.
    TFormReports(TLogFile* log, TReportModelSource* source, QWidget* parent = nullptr);
    ~TFormReports() override;

    // Opens a new Reports window (the main menu's Reports command).
    static TFormReports* Open(QWidget* owner, TLogFile* log, TReportModelSource* source);

    QTabWidget* PC_Reports;
    QWidget* TS_UpTimes;
    QWidget* TS_TurnAroundTimes;
    QGroupBox* GroupBox1;
    QLabel* L_StartDate;
    QComboBox* CB_StartDate;
    QLabel* L_EndDate;
    QComboBox* CB_EndDate;
    QCheckBox* CB_HeaderUpTimes;
    QLabel* L_HeaderUptimes;
    QPlainTextEdit* M_Uptimes;
    QGroupBox* GroupBox2;
    QCheckBox* CB_HeaderTurnAroundTimes;
    QLabel* L_HeaderTurnAroundTimes;
    QPlainTextEdit* M_TurnAroundTimes;
    QWidget* Panel1;
    QPushButton* B_StartStop;
    QPushButton* B_Save;
    QTimer* WaitTimer;

    TLogFile* const LogFile;
    TReportModelSource* const ModelSource;
    Reports::TReport* ActiveReport = nullptr;
    std::unique_ptr<Reports::TReportUptimes> UpTimesReport;
    std::unique_ptr<Reports::TReportTurnAroundTimes> TurnAroundReport;

    void Init();
    void FormShow();
    void WaitTimerTimer();
    void SetActiveReport();
    void PC_ReportsChange();
    void CB_StartDateChange();
    void CB_EndDateChange();
    void B_StartStopClick();
    void B_SaveClick();
    void FormClose();

    static QString HintGroupBox1();
    static QString HintUptimes();
    static QString HintTurnAroundTimes();

Q_SIGNALS:
    // A report finished building (tests and the command line wait for it).
    void ReportDone();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class Reports::TReport;
    friend class Reports::TReportUptimes;
    bool FShown = false;
};

