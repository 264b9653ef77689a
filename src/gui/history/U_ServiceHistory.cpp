/*
 * Shows the shares of time a service spent in each status and the list of its status changes, read
 * from the log by a worker thread so that the window stays responsive. RefreshHistory reads the
 * time stamps, GetHistory the events of the chosen period, and FillEvents then fills the list in
 * slices. Busy stays set throughout, and one worker runs at a time. Requests arriving meanwhile
 * are noted in Again or FPeriodAgain, and Finish takes them up. Worker and panel share a result
 * object, which the panel reads only after the worker has finished.
 */
#include "gui/history/U_ServiceHistory.h"

#include "core/U_GenProc.h"
#include "gui/common/U_WidgetProc.h"
#include "core/U_Guard.h"
#include "gui/common/U_Hint.h"
#include "history/U_ReportText.h"
#include "core/U_AppEvents.h"
#include "model/U_ModelEvents.h"
#include "model/U_ServiceToMonitor.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTextCursor>
#include <QThread>
#include <QTimer>


const QString TServiceHistory::ReadingText = QStringLiteral("Reading logfile, please wait");

namespace {
// Error lines a worker keeps for the panel at most; a log full of bad lines must not fill memory.
constexpr size_t MaxWorkerBugs = 200;
// The longest slice of the events list filled in one turn of the event loop.
constexpr qint64 FillSliceMs = 4;
// Adding lines to the list costs more than making them: a slice holds at most this many.
constexpr int FillSliceLines = 500;

// A label fitted to its text at once, because the constructor takes the widths of the captions to
// place what stands beside them.
QLabel* Caption(const QString& text, QWidget* parent, int left, int top, const char* name) {
    auto* l = Named(new QLabel(text, parent), name);
    l->move(left, top);
    l->adjustSize();
    return l;
}

} // namespace

TServiceHistory::TServiceHistory(QWidget* parent) : QFrame(parent) {
    Guard("TServiceHistory", "Create", [&] {
        setObjectName(QStringLiteral("ServiceHistory"));
        setFrameStyle(QFrame::Panel | QFrame::Sunken);
        SetHint(this, Hint());

        GB_Timestamps = Named(new QGroupBox(QStringLiteral("Timestamps :"), this), "GB_Timestamps");
        SetHint(GB_Timestamps, HintTimestamps());
        L_Start = Caption(QStringLiteral("Start :"), GB_Timestamps, 10, 20, "L_Start");
        L_End = Caption(QStringLiteral("End :"), GB_Timestamps, 10, 40, "L_End");
        CB_TimestampBegin = Named(new QComboBox(GB_Timestamps), "CB_TimestampBegin");
        CB_TimestampEnd = Named(new QComboBox(GB_Timestamps), "CB_TimestampEnd");
        // Each list by its own caption, not both by their group's.
        L_Start->setBuddy(CB_TimestampBegin);
        L_End->setBuddy(CB_TimestampEnd);
        CB_TimestampBegin->setAccessibleName(QStringLiteral("Start"));
        CB_TimestampEnd->setAccessibleName(QStringLiteral("End"));
        // The lists must show a whole time stamp, not a cut-off date.
        const int listWidth = DateTimeListWidth(CB_TimestampBegin, 90);
        for (QComboBox* c : {CB_TimestampBegin, CB_TimestampEnd}) {
            c->setEditable(false);
            c->setFixedSize(listWidth, 20);
        }
        // The lists start after their captions and keep 10 pixels to the box's right edge;
        // with a larger font everything after them moves along.
        const int listLeft = std::max(40, std::max(L_Start->width(), L_End->width()) + 14);
        CB_TimestampBegin->move(listLeft, 20);
        CB_TimestampEnd->move(listLeft, 40);
        // The groups are laid out from left to right, each from the width of the one before. A
        // list at 44 that is 150 wide makes this box 44 + 150 + 10 = 204, and the results then
        // start at 2 + 204 + 8 = 214.
        const int stampsWidth = listLeft + listWidth + 10;
        GB_Timestamps->setGeometry(2, 2, stampsWidth, 76);

        const int resultsLeft = 2 + stampsWidth + 8;
        GB_Results = Named(new QGroupBox(QStringLiteral("Results (%) :"), this), "GB_Results");
        GB_Results->setGeometry(resultsLeft, 2, 180, 60);
        SetHint(GB_Results, HintResults());
        L_UpCaption = Caption(QStringLiteral("Up:"), GB_Results, 5, 20, "L_UpCaption");
        L_DownCaption = Caption(QStringLiteral("Down:"), GB_Results, 5, 40, "L_DownCaption");
        L_LateCaption = Caption(QStringLiteral("Late:"), GB_Results, 85, 20, "L_LateCaption");
        L_UnknownCaption = Caption(QStringLiteral("Unknown:"), GB_Results, 85, 40, "L_UnknownCaption");
        // The values start after the widest caption of their column, so a longer caption in
        // another font never runs into them.
        const int leftValues = std::max(41, std::max(L_UpCaption->width(), L_DownCaption->width()) + 8);
        const int rightValues = std::max(140, 85 + L_UnknownCaption->width() + 4);
        L_Up = Caption(QStringLiteral("x"), GB_Results, leftValues, 20, "L_Up");
        L_Down = Caption(QStringLiteral("x"), GB_Results, leftValues, 40, "L_Down");
        L_Late = Caption(QStringLiteral("x"), GB_Results, rightValues, 20, "L_Late");
        L_Unknown = Caption(QStringLiteral("x"), GB_Results, rightValues, 40, "L_Unknown");
        // The value column gets 40 pixels. At the usual 140 it just fits the box of 180; at 150
        // the box grows to 190.
        if (rightValues + 40 > 180) GB_Results->resize(rightValues + 40, 60);

        L_Remark = Caption(QString(), this, resultsLeft, 64, "L_Remark");
        const int eventsLeft = resultsLeft + GB_Results->width() + 5;
        L_Events = Caption(QStringLiteral("Events:"), this, eventsLeft, 2, "L_Events");
        M_Events = Named(new QPlainTextEdit(this), "M_Events");
        M_Events->setReadOnly(true);
        M_Events->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        M_Events->setLineWrapMode(QPlainTextEdit::NoWrap);
        M_Events->move(std::max(eventsLeft + 40, L_Events->geometry().right() + 4), 0);
        SetHint(M_Events, HintEvents());

        connect(CB_TimestampBegin, &QComboBox::currentIndexChanged, this, [this] { CB_TimestampBeginChange(); });
        connect(CB_TimestampEnd, &QComboBox::currentIndexChanged, this, [this] { CB_TimestampEndChange(); });
        FFillTimer = new QTimer(this);
        // Single shot with no delay: each start gives one slice on the next turn of the event
        // loop, so input and painting get their turn between slices.
        FFillTimer->setSingleShot(true);
        FFillTimer->setInterval(0);
        connect(FFillTimer, &QTimer::timeout, this, [this] { FillEvents(); });
        // Last, since it stretches the events list from the left edge that was set above.
        Resize();
    });
}

TServiceHistory::~TServiceHistory() {
    // A worker must not outlive the panel, and deleting a QThread that still runs ends the
    // program, so the destructor waits for it.
    StopReading();
}

QString TServiceHistory::Hint() {
    return QStringLiteral("<ServiceHistoryView>\r\n\r\nContains all the events and up and down times of a selected service.\r\n\r\n"
                          "To select a service, click the service in the Networks tabsheet or \r\nin the Monitored Services "
                          "listbox of the Interface, Services tabsheet.\r\n\r\n") +
           QStringLiteral("The Service History is based upon the Logfile, which contains all events") +
           QStringLiteral("\r\n") + QStringLiteral("and daily (every day at midnight) timestamps.");
}

QString TServiceHistory::HintResults() {
    return QStringLiteral("<Results>\r\n\r\nContain the Up, Down, Late and Unknown times of the selected\r\nservice as a "
                          "percentage.\r\n\r\nA service may be unknown because:\r\n\r\n- the interface is not monitored "
                          "(the Monitor this interface\r\n  checbox has been disabled).\r\n") +
           QStringLiteral("- Nyvora was not running (when Nyvora starts the status will") + QStringLiteral("\r\n") +
           QStringLiteral("  change from Unknown to eg Up, when Nyvora is closed the status") + QStringLiteral("\r\n") +
           QStringLiteral("  will change from eg Up to Unknown).") + QStringLiteral("\r\n") +
           QStringLiteral("- The service has been deleted from the model.");
}

QString TServiceHistory::HintTimestamps() {
    return QStringLiteral("<Timestamps>\r\n\r\nContain the timestamps as found in the logfile.\r\n\r\nThe timestamp -Begin "
                          "of day of first occurrence of a event- \r\nwill be added to the Start listbox.\r\n\r\n") +
           QStringLiteral("The timestamp -Now- is always added to the End listbox.");
}

QString TServiceHistory::HintEvents() {
    return QStringLiteral("<Events>\r\n\r\nContains the events of the selected service. \r\n\r\nEg the line :\r\n\r\n"
                          "11/12/1999 4:14:35 AM UP DOWN\r\n\r\nshould be read as:\r\n\r\nAt 11/12/1999 4:14:35 AM the "
                          "status of the service changed from UP to DOWN");
}

void TServiceHistory::ConnectEvents() {
    Guard("TServiceHistory", "ConnectEvents", [&] {
        connect(ModelEvents(), &TModelEvents::RefreshHistory, this, &TServiceHistory::RefreshHistory);
    });
}

void TServiceHistory::Resize() {
    Guard("TServiceHistory", "Resize", [&] {
        const int left = M_Events->x();
        M_Events->setGeometry(left, 0, std::max(0, width() - left), height());
    });
}

void TServiceHistory::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    Resize();
}

void TServiceHistory::mousePressEvent(QMouseEvent* event) {
    Guard("TServiceHistory", "MouseDown", [&] { DisConnectEditBox(); });
    QFrame::mousePressEvent(event);
}

void TServiceHistory::Activate() {
    Guard("TServiceHistory", "Activate", [&] {
        if (auto* stack = qobject_cast<QStackedWidget*>(parentWidget())) stack->setCurrentWidget(this);
        // Set before the refresh, which returns at once for an inactive view.
        Active = true;
        RefreshHistory();
    });
}

void TServiceHistory::Deactivate() {
    // A reading under way is not stopped and still fills the fields; only later refreshes are
    // ignored.
    Guard("TServiceHistory", "Deactivate", [&] { Active = false; });
}

// The worker and the timer are tested besides Busy, so the answer stays true as long as either can
// still change the fields.
bool TServiceHistory::Working() const { return Busy || FWorker != nullptr || FFillTimer->isActive(); }

void TServiceHistory::ClearTimeFields() {
    Guard("TServiceHistory", "ClearTimeFields", [&] {
        // Stopped first, otherwise a pending slice of the old list would be added to the cleared
        // one.
        FFillTimer->stop();
        for (QLabel* l : {L_Up, L_Down, L_Late, L_Unknown}) l->clear();
        M_Events->clear();
        L_Remark->clear();
    });
}

void TServiceHistory::ClearFields() {
    Guard("TServiceHistory", "ClearFields", [&] {
        ClearTimeFields();
        // Clearing a list changes its current index. Unblocked, that signal would run
        // CB_TimestampBeginChange as if the user had picked another period.
        const QSignalBlocker b(CB_TimestampBegin), e(CB_TimestampEnd);
        CB_TimestampBegin->clear();
        CB_TimestampEnd->clear();
    });
}

// Starts a run for the selected service: identity first, then the stamps on a worker, and
// StampsRead goes on from there. While a run is under way the call only leaves a note in Again, so
// several quick selections end in one further reading, of the last one.
void TServiceHistory::RefreshHistory() {
    bool started = false;
    Guard("TServiceHistory", "RefreshHistory", [&] {
        if (!Active) return;
        // A refresh that runs takes this one up when it is over, and then finds the log or not.
        if (Busy) {
            Again = true;
            return;
        }
        if (!LogFile || !QFileInfo::exists(LogFile->FileName)) {
            ClearFields();
            L_Remark->setText(QStringLiteral("Logfile not exists"));
            L_Remark->adjustSize();
            Q_EMIT HistoryShown();
            return;
        }
        Busy = true;
        started = true;
        TServiceToMonitor* selected = TServiceToMonitor::GetSelected();
        if (!selected) {
            FService.reset();
            ClearFields();
            Finish();
            return;
        }
        // The worker gets a copy of the service's log identity and not the model object, so it
        // does not touch the model from its own thread.
        FService = selected->LogIdentity();
        ClearFields();
        M_Events->appendPlainText(ReadingText);
        // Must be tested before StartWorker, which sets the same flag for this panel's own
        // reading.
        if (LogFile->InUse) {
            // Someone else reads or writes the log: the lists of the last reading stand.
            Q_EMIT AppEvents()->StatusText(TCalcUpTimes::InUseText);
            ShowStamps();
            GetHistory();
            return;
        }
        // Shared by the panel and the worker's function, so it exists until both have let go of
        // it. The worker alone writes to it, and the panel looks at it after the thread has
        // finished.
        auto result = std::make_shared<TLogStampsResult>();
        FStampsResult = result;
        const QString fileName = LogFile->FileName;
        const std::optional<TLogService> service = FService;
        StartWorker(TJob::Stamps, [result, fileName, service](const std::atomic<bool>& stop) {
            result->Read = ReadLogStamps(
                fileName, true, service, result->Stamps, result->Error,
                [result](const TPassBug& b) {
                    if (result->Bugs.size() < MaxWorkerBugs) result->Bugs.push_back(b);
                },
                [&stop](qint64) { return !stop.load(std::memory_order_relaxed); });
        });
    });
    // If the block above ended with neither a worker nor the fill timer started, Busy would stay
    // set and each later refresh would merely mark Again. A call that did not start the run leaves
    // its state alone.
    if (started) FinishIfIdle();
}

// Ends a run that has nothing left to wait for. While a worker or the fill timer is pending it
// does nothing, as their handlers carry the run on.
void TServiceHistory::FinishIfIdle() {
    if (Busy && !FWorker && !FFillTimer->isActive()) Finish();
}

void TServiceHistory::ShowStamps() {
    // The lists are filled and set by the program here; the callers start the reading of events
    // themselves, so the change signals must not start one too.
    const QSignalBlocker b(CB_TimestampBegin), e(CB_TimestampEnd);
    CB_TimestampBegin->clear();
    CB_TimestampEnd->clear();
    CB_TimestampBegin->addItems(FStartStamps);
    CB_TimestampBegin->setCurrentIndex(0);
    CB_TimestampEnd->addItems(FEndStamps);
    // Start on the first stamp and end on the last select the whole log. For an empty list the
    // index is -1, which means no selection.
    CB_TimestampEnd->setCurrentIndex(CB_TimestampEnd->count() - 1);
    SetFieldColor(CB_TimestampBegin, clWhite);
    SetFieldColor(CB_TimestampEnd, clWhite);
}

// Second step of a run, on the panel's own thread once the stamps worker is done. It builds both
// lists and goes straight on to the events of the whole period.
void TServiceHistory::StampsRead() {
    Guard("TServiceHistory", "RefreshHistory", [&] {
        std::shared_ptr<TLogStampsResult> result = std::move(FStampsResult);
        // A newer selection is read next; this one is out of date.
        if (Again || !result) {
            Finish();
            return;
        }
        for (const TPassBug& b : result->Bugs) ReportBug(b.ClassName, b.MethodName, b.Message);
        if (!result->Read) {
            FStartStamps.clear();
            FEndStamps.clear();
            ShowStamps();
            if (!result->Error.isEmpty()) ReportBug("TCalcUpTimes", "ReadTimestamps", result->Error);
            Finish();
            return;
        }
        // Without a first day from the log the period begins at midnight today, the whole part of
        // the present time.
        const TDateTime firstDay = result->Stamps.HaveFirst ? result->Stamps.FirstDay : std::floor(Clock::Now());
        // Both lists share the log's stamps and differ at one end. With stamps A and B the start
        // list is first day, A, B and the end list is A, B, Now.
        FStartStamps = result->Stamps.Stamps;
        FEndStamps = result->Stamps.Stamps;
        FStartStamps.prepend(DateTimeToStr(firstDay));
        FEndStamps.append(QStringLiteral("Now"));
        ShowStamps();
        GetHistory();
    });
    // GetHistory failed before it started a reading.
    FinishIfIdle();
}

// Reads the events between the two chosen stamps. The caller must have set Busy and have no worker
// running; afterwards either a worker or the fill timer is active, or the caller ends the run
// through FinishIfIdle.
void TServiceHistory::GetHistory() {
    Guard("TServiceHistory", "GetHistory", [&] {
        ClearTimeFields();
        if (!FService) return;
        Start = StrToDateTime(CB_TimestampBegin->currentText());
        End = StrToDateTimeNow(CB_TimestampEnd->currentText());
        // Negative when the chosen end lies before the start; EventsRead allows for that.
        Span = End - Start;
        M_Events->appendPlainText(ReadingText);
        if (!LogFile || LogFile->InUse) {
            // The results of the last reading are shown again.
            Q_EMIT AppEvents()->StatusText(TCalcUpTimes::InUseText);
            // This starts the fill timer, so the run ends in FillEvents just as it does after a
            // reading.
            DisplayTimes();
            return;
        }
        // Everything the pass needs is copied into it before the thread starts, so the fields of
        // the panel may change while it reads.
        auto pass = std::make_shared<TUpTimesPass>();
        pass->FileName = LogFile->FileName;
        pass->Start = Start;
        pass->End = End;
        pass->Span = Span;
        pass->StartStamps = FStartStamps;
        pass->Services = {*FService};
        pass->KeepRecords = true;
        // Half the machine reads, so the window's own thread is not crowded out while it does.
        pass->Threads = std::max(1, QThread::idealThreadCount() / 2);
        FPass = pass;
        StartWorker(TJob::Events, [pass](const std::atomic<bool>& stop) {
            // The pass keeps a bare pointer to the flag. The worker's function holds a share of
            // it, so the pointer is valid for the whole of Run.
            pass->Stop = &stop;
            pass->Run();
        });
    });
}

// The stamps do not change with the period, so only the events are read again. During a run the
// wish is noted in FPeriodAgain; the lists keep the new choice, and GetHistory reads it from them
// later.
void TServiceHistory::CB_TimestampBeginChange() {
    Guard("TServiceHistory", "CB_TimestampBeginChange", [&] {
        if (!ValidateFieldsDateTime(CB_TimestampBegin, CB_TimestampEnd)) return;
        if (Busy) {
            FPeriodAgain = true;
            return;
        }
        Busy = true;
        GetHistory();
    });
    FinishIfIdle();
}

void TServiceHistory::CB_TimestampEndChange() {
    // Either end changes the whole period, so both lists share one handler.
    Guard("TServiceHistory", "CB_TimestampEndChange", [&] { CB_TimestampBeginChange(); });
}

// Runs the work on a new thread and remembers in FJob which step follows it. No other worker may
// be running, because FWorker, FStop and FJob are overwritten here.
bool TServiceHistory::StartWorker(TJob job, std::function<void(const std::atomic<bool>&)> work) {
    // A new flag for each worker; one that was raised to stop an earlier worker cannot stop this
    // one.
    FStop = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> stop = FStop;
    FJob = job;
    // The worker holds the log for its whole reading: Sync keeps its lines until it is over.
    if (LogFile) {
        // Set on the panel's thread before the worker starts, so there is no moment in which it
        // reads a log that is not marked. FHoldsLog records that the mark is this panel's to
        // remove.
        LogFile->InUse = true;
        FHoldsLog = true;
    }
    FWorker = QThread::create([work = std::move(work), stop] { work(*stop); });
    // The signal comes from the worker's thread, and with this panel as its receiver Qt queues it,
    // so WorkerFinished runs on the panel's own thread.
    connect(FWorker, &QThread::finished, this, &TServiceHistory::WorkerFinished);
    FWorker->start(QThread::LowPriority);
    return true;
}

// Frees the thread and the log, then hands over to the step that fits the job. All state is reset
// before that step, because StampsRead may start the next worker at once.
void TServiceHistory::WorkerFinished() {
    // A finished signal may still be queued when StopReading has already removed its worker.
    if (!FWorker) return;
    // The signal is sent shortly before the thread has really ended, and a QThread must have ended
    // before it is deleted.
    FWorker->wait();
    delete FWorker;
    FWorker = nullptr;
    // Released before StampsRead goes on to GetHistory, which would otherwise find the log in use
    // and show old results instead of reading.
    if (FHoldsLog && LogFile) LogFile->InUse = false;
    FHoldsLog = false;
    const TJob job = FJob;
    FJob = TJob::None;
    if (job == TJob::Stamps)
        StampsRead();
    else if (job == TJob::Events)
        EventsRead();
}

// Third step of a run: takes over the results of the pass and displays them, or ends the run when
// they are out of date or missing.
void TServiceHistory::EventsRead() {
    Guard("TServiceHistory", "GetHistory", [&] {
        std::shared_ptr<TUpTimesPass> pass = std::move(FPass);
        // A newer selection or period is read next; this reading is out of date.
        if (Again || FPeriodAgain || !pass) {
            Finish();
            return;
        }
        for (const TPassBug& b : pass->Bugs) ReportBug(b.ClassName, b.MethodName, b.Message);
        if (!pass->Error.isEmpty() || pass->Results.empty()) {
            // A period that ends before it starts has no history; only a log that cannot be
            // read is an error.
            if (!pass->Error.isEmpty() && Span >= 0) ReportBug("TCalcUpTimes", "ReadEvents", pass->Error);
            M_Events->clear();
            Finish();
            return;
        }
        // The pass was given exactly one service, so its result is the first.
        Totals = std::move(pass->Results.front());
        if (pass->UnreadableDates > 0) Q_EMIT AppEvents()->StatusText(ReportText::UnreadableDatesText(pass->UnreadableDates));
        DisplayTimes();
    });
    FinishIfIdle();
}

// Sets the percentages at once but only starts the list: FillEvents adds the lines from index 0 on
// later turns of the event loop. Totals must stay unchanged until then, which Busy ensures by
// holding back new readings.
void TServiceHistory::DisplayTimes() {
    Guard("TServiceHistory", "DisplayTimes", [&] {
        L_Up->setText(ReportText::Percent(Totals.UpTime, Span));
        L_Down->setText(ReportText::Percent(Totals.DownTime, Span));
        L_Late->setText(ReportText::Percent(Totals.LateTime, Span));
        L_Unknown->setText(ReportText::Percent(Totals.UnknownTime, Span));
        for (QLabel* l : {L_Up, L_Down, L_Late, L_Unknown}) l->adjustSize();
        L_Remark->setText(Totals.InconsistencyRemark + Totals.MissingStampsRemark);
        L_Remark->adjustSize();
        M_Events->clear();
        FFillAt = 0;
        FFillTimer->start();
    });
}

// Adds one slice of events and starts the timer again until the records run out. When lines are
// quick to make, 1200 events arrive as 500, 500 and 200. The run ends with the last slice, so
// HistoryShown is sent when the list is complete.
void TServiceHistory::FillEvents() {
    Guard("TServiceHistory", "DisplayTimes", [&] {
        // A newer reading is asked for: this list would be replaced at once.
        if (Again || FPeriodAgain) {
            Finish();
            return;
        }
        const std::vector<TPassRecord>& records = Totals.Records;
        QElapsedTimer clock;
        clock.start();
        QString slice;
        const QChar tab(u'\t');
        int lines = 0;
        while (FFillAt < records.size()) {
            const TPassRecord& r = records[FFillAt++];
            // Records of other types give no line and do not count towards the slice.
            if (r.RecType != 1) continue;
            // Breaks go between lines only, since appendPlainText starts a new paragraph by
            // itself.
            if (lines++ > 0) slice += QLatin1Char('\n');
            slice += DateTimeToStr(r.Time) + tab + r.OldStatus + tab + r.NewStatus;
            // The clock is read after every 64th line only, so the time limit can be passed by up
            // to that many lines.
            if (lines >= FillSliceLines || ((lines & 63) == 0 && clock.elapsed() >= FillSliceMs)) break;
        }
        if (lines > 0) M_Events->appendPlainText(slice);
        if (FFillAt < records.size()) {
            FFillTimer->start();
        } else {
            // The list reads from its first event.
            M_Events->moveCursor(QTextCursor::Start);
            M_Events->ensureCursorVisible();
            Finish();
        }
    });
}

// Ends a run or turns it into the next one. A noted refresh goes before a noted period, since it
// fills the stamp lists anew and so replaces the period.
void TServiceHistory::Finish() {
    if (Again) {
        Again = false;
        // Has to be cleared before the call, or RefreshHistory would take the run as still going
        // and just set Again once more.
        Busy = false;
        FPeriodAgain = false;
        RefreshHistory();
        return;
    }
    if (FPeriodAgain) {
        FPeriodAgain = false;
        GetHistory();
        // Busy has stayed set for the new reading. If nothing was started, the run ends below as
        // usual.
        if (FWorker || FFillTimer->isActive()) return;
    }
    Busy = false;
    Q_EMIT HistoryShown();
}

// Raises the flag, then blocks until the worker has ended. Its results are dropped and no further
// step follows, so HistoryShown is not sent for this run.
void TServiceHistory::StopReading() {
    if (FStop) *FStop = true;
    if (FWorker) {
        FWorker->wait();
        delete FWorker;
        FWorker = nullptr;
    }
    // Only after the wait, as the worker may read the log up to its last moment.
    if (FHoldsLog && LogFile) LogFile->InUse = false;
    FHoldsLog = false;
    FJob = TJob::None;
    FStampsResult.reset();
    FPass.reset();
    if (FFillTimer) FFillTimer->stop();
    Busy = Again = FPeriodAgain = false;
}
