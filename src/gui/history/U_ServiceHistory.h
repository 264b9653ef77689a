#pragma once
// The "Service History" view of the bottom panel: for the selected monitored service, the
// shares of a period spent UP, DOWN, LATE and UNKNOWN, the consistency remarks and the list of
// its status changes, all read from the log. The period runs between two time stamps of the log.
//
// The log may hold millions of records, so it is read on a worker thread; the window keeps
// working meanwhile, and a selection made during a reading is taken up once it is over.
#include "history/U_CalcUpTimes.h"
#include "history/U_LogFile.h"
#include "history/U_UpTimesPass.h"

#include <QPointer>
#include <QFrame>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class TLogFile;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QThread;
class QTimer;

// What the worker that reads the time stamps hands back.
struct TLogStampsResult {
    TLogStamps Stamps;
    std::vector<TPassBug> Bugs;
    QString Error;
    bool Read = false;
};

class TServiceHistory : public QFrame {
    Q_OBJECT
public:
    explicit TServiceHistory(QWidget* parent);
    ~TServiceHistory() override;
    // The log the history reads (set by whoever makes the panel; none: nothing to read).
    QPointer<TLogFile> LogFile;

    QGroupBox* GB_Results = nullptr;
    QLabel* L_UpCaption = nullptr;
    QLabel* L_DownCaption = nullptr;
    QLabel* L_LateCaption = nullptr;
    QLabel* L_UnknownCaption = nullptr;
    QLabel* L_Up = nullptr;
    QLabel* L_Down = nullptr;
    QLabel* L_Late = nullptr;
    QLabel* L_Unknown = nullptr;
    QLabel* L_Remark = nullptr;
    QGroupBox* GB_Timestamps = nullptr;
    QLabel* L_Start = nullptr;
    QLabel* L_End = nullptr;
    QComboBox* CB_TimestampBegin = nullptr;
    QComboBox* CB_TimestampEnd = nullptr;
    QLabel* L_Events = nullptr;
    QPlainTextEdit* M_Events = nullptr;

    bool Active = false;
    bool Busy = false;  // a refresh is running
    bool Again = false; // a refresh was asked for while one was running

    void Activate();
    void Deactivate();
    void RefreshHistory();
    void GetHistory();
    void CB_TimestampBeginChange();
    void CB_TimestampEndChange();
    void DisplayTimes();
    void ClearFields();
    void ClearTimeFields();
    void Resize();
    // Points the selection hook at this view.
    void ConnectEvents();

    // Whether a reading of the log or the filling of the events list is still going on.
    bool Working() const;
    // Ends a reading at once and waits for its worker (closing, tests).
    void StopReading();

    // What the last reading found: the period and its sums, remarks and records.
    TDateTime Start = 0;
    TDateTime End = 0;
    double Span = 0;
    TUpTimesTotals Totals;

    static QString Hint();
    static QString HintResults();
    static QString HintTimestamps();
    static QString HintEvents();
    static const QString ReadingText;

Q_SIGNALS:
    // The results of a refresh or a period change are on screen, the events list complete.
    void HistoryShown();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    enum class TJob { None, Stamps, Events };
    // Runs work on a worker thread with the log held; done runs on this thread afterwards.
    bool StartWorker(TJob job, std::function<void(const std::atomic<bool>&)> work);
    void WorkerFinished();
    void StampsRead();
    void EventsRead();
    // The refresh (or period change) is over: what was asked for meanwhile runs now.
    void Finish();
    void FillEvents();
    // Ends a refresh that started nothing that would end it later.
    void FinishIfIdle();
    void ShowStamps();

    QThread* FWorker = nullptr;
    TJob FJob = TJob::None;
    std::shared_ptr<std::atomic<bool>> FStop;
    bool FHoldsLog = false;
    bool FPeriodAgain = false;   // the period changed while a reading ran
    std::optional<TLogService> FService;
    QStringList FStartStamps;
    QStringList FEndStamps;
    // Worker results, handed over when it ends.
    std::shared_ptr<TLogStampsResult> FStampsResult;
    std::shared_ptr<TUpTimesPass> FPass;
    // The events list fills in slices, so a long list does not hold the window.
    QTimer* FFillTimer = nullptr;
    size_t FFillAt = 0;
};
