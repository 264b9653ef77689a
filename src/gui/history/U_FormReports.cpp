/*
 * Builds a window with an up times report and a turnaround times report, each written line by line
 * into its own memo, which can be saved as text. A timer started on first show lets the window
 * appear before the log's timestamps are read. The Start button takes a fresh report model, then
 * the active report writes its header and lines. Turnaround times are made at once, while up times
 * are read by a worker thread, one group of interfaces after another, with all memo writing left
 * to the window's thread. Closing the window waits for the worker before the reports are
 * destroyed.
 */
#include "gui/history/U_FormReports.h"

#include "core/U_App.h"
#include "core/U_GenProc.h"
#include "gui/common/U_WidgetProc.h"
#include "core/U_Guard.h"
#include "history/U_CalcUpTimes.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBlock>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>


namespace {
// The type hint makes Qt pick another fixed-width font where Courier New is absent. Heading labels
// and memos share this font, so headings stay above their columns.
QFont FixedFont() {
    QFont f(QStringLiteral("Courier New"));
    f.setStyleHint(QFont::TypeWriter);
    return f;
}

QStringList MemoLines(const QPlainTextEdit* memo) {
    QStringList lines;
    // An empty document still has one text block, so without this test an empty memo would give
    // one blank line instead of none.
    if (memo->document()->isEmpty()) return lines;
    for (QTextBlock b = memo->document()->begin(); b.isValid(); b = b.next()) lines << b.text();
    return lines;
}

// The short hint: the text before the bar.
QString ShortHint(const QString& hint) { return hint.section(QLatin1Char('|'), 0, 0); }
} // namespace

namespace Reports {
// ---------------------------------------------------------------------------------------------
TReport::TReport(TFormReports* form, QLabel* header, QPlainTextEdit* memo, QCheckBox* headerCheck,
                 const QString& type)
    : HeaderLabel(header), HeaderCheck(headerCheck), ReportType(type), Memo(memo), FForm(form), LogFile(form->LogFile) {}

TReport::~TReport() = default;

// Called from the window's repeating WaitTimer. Stopping it here makes the preparation run once
// rather than every 10 ms.
void TReport::Init() {
    Guard("TReport", "Init", [&] { FForm->WaitTimer->stop(); });
}

void TReport::AddLine(const QString& line) { Memo->appendPlainText(line); }

// Puts the buttons back once no more lines will come. StartStop calls it for a report that is
// ready at once, PassDone for one made by the worker.
void TReport::Finished() {
    FForm->B_StartStop->setText(QStringLiteral("&Start"));
    FForm->B_Save->setEnabled(true);
}

// One button both starts and stops. Starting has to clear StopFlag before MakeReport, or the flag
// left by an earlier stop would end the new report after its first group.
void TReport::StartStop() {
    Guard("TReport", "StartStop", [&] {
        SetDescriptionWidth();
        // The button's caption is the state: any text but "&Start" means a report is under way and
        // this click is a stop. Changing or translating the caption in one place only would break
        // the test.
        if (FForm->B_StartStop->text() != QLatin1String("&Start")) {
            StopFlag = true;
            OnStop();
            // A pass under way still ends with its lines; "Save" waits for them.
            if (Running())
                FForm->B_StartStop->setText(QStringLiteral("&Start"));
            else
                Finished();
            return;
        }
        StopFlag = false;
        FForm->B_StartStop->setText(QStringLiteral("&Stop"));
        FForm->B_Save->setEnabled(false);
        MakeReport();
        // A report still running here ends later in PassDone, which calls Finished and emits
        // ReportDone itself. Doing it here as well would enable Save before the lines are there.
        if (!Running()) {
            Finished();
            Q_EMIT FForm->ReportDone();
        }
    });
}

// Starts the memo afresh. The heading is taken from HeaderLabel, so MakeReport must set that label
// first, otherwise the header carries the heading of the previous run.
void TReport::WriteHeader() {
    Guard("TReport", "WriteHeader", [&] {
        Memo->clear();
        const QStringList lines = ReportText::HeaderLines(
            CountReportInterfaces(), HeaderCheck->isChecked(), ReportType, DateTimeToStr(Clock::Now()), GetStartDate(),
            DateTimeTextNow(FForm->CB_EndDate->currentText()), HeaderLabel->text());
        for (const QString& l : lines) AddLine(l);
    });
}

// Besides the width this replaces the whole FModel, so a report sees the interfaces and services
// as they are at the click. Without a model source the model is a default one, and a missing log
// name is filled in from LogFile.
void TReport::SetDescriptionWidth() {
    Guard("TReport", "SetDescriptionWidth", [&] {
        FModel = FForm->ModelSource ? FForm->ModelSource->ReportModel() : TReportModel();
        if (FModel.LogFileName.isEmpty() && LogFile) FModel.LogFileName = LogFile->FileName;
        DescriptionWidth = FModel.DescriptionWidth;
    });
}

int TReport::CountReportInterfaces() {
    int n = 0;
    Guard("TReport", "CountReportInterfaces", [&] { n = int(FModel.Interfaces.size()); });
    return n;
}

// ---------------------------------------------------------------------------------------------
TReportUptimes::TReportUptimes(TFormReports* form, QLabel* header, QPlainTextEdit* memo, QCheckBox* headerCheck,
                               const QString& type)
    : TReport(form, header, memo, headerCheck, type) {
    FCalc.LogFile = LogFile;
}

// PassDone writes to the memo and the window's buttons, so this object must be destroyed while
// those widgets still exist. FormClose takes care of that order.
TReportUptimes::~TReportUptimes() { WaitForPass(); }

// Fills the two date lists from the log and preselects the first start stamp and the last end
// stamp, so the report covers the widest span unless the user narrows it.
void TReportUptimes::Init() {
    TReport::Init();
    Guard("TReportUptimes", "Init", [&] {
        QComboBox* s = FForm->CB_StartDate;
        QComboBox* e = FForm->CB_EndDate;
        // Clearing and filling the lists would otherwise fire the change handlers, which would
        // validate a half-filled pair and switch the Start button on each step.
        const QSignalBlocker bs(s), be(e);
        s->clear();
        e->clear();
        SetFieldColor(s, clWhite);
        SetFieldColor(e, clWhite);
        FForm->B_StartStop->setEnabled(true);
        Memo->appendPlainText(QStringLiteral("Reading timestamps, please wait"));
        // The busy-log branch of MakeReport leaves this flag true, so it is put back before the
        // timestamps are read.
        FCalc.OneService = false;
        FCalc.ReadTimestamps();
        s->addItems(FCalc.StartStamps);
        s->setCurrentIndex(0);
        e->addItems(FCalc.EndStamps);
        e->setCurrentIndex(e->count() - 1);
        Memo->clear();
    });
}

QString TReportUptimes::GetStartDate() { return FForm->CB_StartDate->currentText(); }

// Returns with the worker still reading in the usual case, and the lines then arrive through
// PassDone. With no interfaces, or when the log is in use, it finishes here and no thread is
// started.
void TReportUptimes::MakeReport() {
    Guard("TReportUptimes", "MakeReport", [&] {
        // Has to come before the InUse test below: a pass of our own that is still reading holds
        // the log, and waiting for it gives that hold back. InUse then means another holder.
        WaitForPass();
        // The heading comes before WriteHeader, which reads it back from the label.
        HeaderLabel->setText(ReportText::UpTimesHeading(DescriptionWidth));
        WriteHeader();
        const TDateTime start = StrToDateTime(FForm->CB_StartDate->currentText());
        const TDateTime end = StrToDateTimeNow(FForm->CB_EndDate->currentText());
        const double span = end - start;
        if (FModel.Interfaces.empty()) return;

        if (LogFile && LogFile->InUse) {
            // Someone else has the log open: every service gets the calculator's previous
            // history worked out again, as a reading that finds the log in use does.
            for (const TReportInterface& i : FModel.Interfaces) {
                AddLine(ReportText::InterfaceLine(i));
                for (const TReportService& s : i.Services) {
                    if (StopFlag) return;
                    // The calculator works from these fields, so all five are set before
                    // ReadEvents, and its totals are copied out before the next service overwrites
                    // them.
                    FCalc.Service = s.Log;
                    FCalc.OneService = true;
                    FCalc.Start = start;
                    FCalc.End = end;
                    FCalc.Span = span;
                    FCalc.ReadEvents();
                    TUpTimesTotals t{FCalc.UpTime, FCalc.DownTime, FCalc.LateTime,
                                     FCalc.UnknownTime, QString(), QString(), {}};
                    AddLine(ReportText::UpTimesLine(s, DescriptionWidth, t, span));
                }
            }
            return;
        }

        // These fields carry the run from group to group. The dates are kept from the moment of
        // the start, so changing the lists while the worker reads does not alter the groups still
        // to come.
        FStart = start;
        FEnd = end;
        FSpan = span;
        FNextInterface = 0;
        FUnreadableDates = 0;
        FGroupSize = 1;
        StartGroup();
    });
}

// The interfaces are read in groups of 1, 2, 4, ... interfaces, one pass over the log each: a
// stop keeps the lines of the groups done, and a long report still reads the log only a few
// times.
void TReportUptimes::StartGroup() {
    // Reads the slice of interfaces from FNextInterface on, at most FGroupSize of them. With 10
    // interfaces the groups are 1, 2, 4 and 3: the last asks for 8 from index 7, and the end 15 is
    // cut to 10.
    TReportModel group = FModel;
    const size_t from = std::min(FNextInterface, FModel.Interfaces.size());
    const size_t to = std::min(from + FGroupSize, FModel.Interfaces.size());
    group.Interfaces.assign(FModel.Interfaces.begin() + qsizetype(from), FModel.Interfaces.begin() + qsizetype(to));
    // The group is kept because a click on stop replaces FModel while the pass is reading.
    // PassDone must match the results with the interfaces they were worked out for.
    FGroup = group;
    // Each group gets a new pass and a new stop flag, so nothing from the previous group, such as
    // a raised flag or old results, reaches this one.
    FPass = std::make_shared<TUpTimesPass>();
    FStop = std::make_shared<std::atomic<bool>>(false);
    FPass->FileName = FModel.LogFileName;
    FPass->Start = FStart;
    FPass->End = FEnd;
    FPass->Span = FSpan;
    FPass->StartStamps = FCalc.StartStamps;
    FPass->Services = ReportText::ReportServices(group);
    // This is a bare pointer into FStop, so the flag has to outlive the reading.
    FPass->Stop = FStop.get();
    // The pass holds the log for its whole reading; Sync keeps its lines until it is over.
    if (LogFile) {
        LogFile->InUse = true;
        // Remembers that the hold on the log is ours, so PassDone clears InUse only when it was
        // set here.
        FHoldsLog = true;
    }
    // The thread's function holds its own references to the pass and the flag. The flag is
    // captured though the function does not name it, since the pass reaches it only by the bare
    // pointer.
    std::shared_ptr<TUpTimesPass> pass = FPass;
    std::shared_ptr<std::atomic<bool>> keepStop = FStop;
    FWorker = QThread::create([pass, keepStop] { pass->Run(); });
    QThread* worker = FWorker;
    TFormReports* form = FForm;
    // The report object may be gone when the signal arrives; the window is asked instead.
    QObject::connect(FWorker, &QThread::finished, FForm, [form, worker] {
        if (form->UpTimesReport) form->UpTimesReport->WorkerFinished(worker);
    });
    FWorker->start(QThread::LowPriority);
}

// There are two levels of stopping. StartStop sets StopFlag, which PassDone looks at before
// starting another group, while FStop interrupts the reading itself and is raised only by
// WaitForPass.
void TReportUptimes::OnStop() {
    // The pass under way is left to finish: it makes the lines of its group at once, as reading
    // one service ends before the stop is looked at, and no group starts after it.
}

// After WaitForPass a finished signal may still be queued for a thread already deleted. Its
// pointer is only compared, not followed, and no longer matches, so the pass is not ended twice.
void TReportUptimes::WorkerFinished(QThread* worker) {
    if (worker == FWorker) PassDone();
}

// Ends a running pass at once and blocks the calling thread until it is over. Without a worker it
// does nothing, so repeated calls do no harm.
void TReportUptimes::WaitForPass() {
    if (!FWorker) return;
    if (FStop) *FStop = true;
    FWorker->wait();
    // No further group starts: the report is being replaced or its window closes.
    FWaiting = true;
    // Called directly, as the finished signal waits in the event queue and may come too late. If
    // the reading was complete before the flag was seen, its lines are still added here.
    PassDone();
    FWaiting = false;
}

// Collects the worker's results in the window's thread, then either starts the next group or
// closes the report. It is reached from the finished signal and from WaitForPass, and whichever
// comes first clears FWorker.
void TReportUptimes::PassDone() {
    Guard("TReportUptimes", "MakeReport", [&] {
        if (!FWorker) return;
        // The finished signal is sent just before the thread really ends, and Qt does not allow a
        // running QThread to be deleted.
        FWorker->wait();
        delete FWorker;
        FWorker = nullptr;
        // The log is released before a next group starts, and StartGroup takes it again for that
        // pass.
        if (FHoldsLog && LogFile) LogFile->InUse = false;
        FHoldsLog = false;
        std::shared_ptr<TUpTimesPass> pass = std::move(FPass);
        FStop.reset();
        if (!pass) return;
        // Only a pass given up (the report replaced, the window closed) leaves no lines.
        const bool stopped = pass->Stopped;
        if (!stopped) {
            // The worker only gathers its bugs in the pass; they are reported here, after it has
            // ended.
            for (const TPassBug& b : pass->Bugs) ReportBug(b.ClassName, b.MethodName, b.Message);
            FUnreadableDates += pass->UnreadableDates;
            if (!pass->Error.isEmpty()) {
                ReportBug("TReportUptimes", "MakeReport", pass->Error);
            } else {
                for (const QString& l : ReportText::UpTimesBody(FGroup, pass->Results, pass->Span)) AddLine(l);
                // After groups of 1, 2 and 4 the next index is 7 and the size 8. In the example of
                // 10 interfaces the last group moves the index to 15, past the end, which stops
                // the sequence.
                FNextInterface += FGroupSize;
                FGroupSize *= 2;
                // Another group needs interfaces left, no wait under way and no stop asked for.
                // Leaving early here skips Finished and ReportDone, so both come once, after the
                // last group. A pass that ended with an error starts no further group.
                if (FNextInterface < FModel.Interfaces.size() && !FWaiting && !StopFlag) {
                    StartGroup();
                    return;
                }
            }
            // The count is summed over the groups read, so one line covers the whole report, even
            // when a stop cut it short.
            if (FUnreadableDates > 0) AddLine(ReportText::UnreadableDatesText(FUnreadableDates));
        }
        Finished();
        Q_EMIT FForm->ReportDone();
    });
}

// ---------------------------------------------------------------------------------------------
QString TReportTurnAroundTimes::GetStartDate() {
    QString result;
    Guard("TReportTurnAroundTimes", "GetStartDate", [&] {
        TDateTime start = FModel.SessionStart;
        // Zero stands for a session start the model does not know, and the program's own start
        // time is used instead.
        if (start == 0 && App) start = App->StartTime;
        result = DateTimeToStr(start);
    });
    return result;
}

// Works from the model alone and reads no log, so it is complete when this returns and StartStop
// finishes it.
void TReportTurnAroundTimes::MakeReport() {
    Guard("TReportTurnAroundTimes", "MakeReport", [&] {
        HeaderLabel->setText(ReportText::TurnAroundHeading(DescriptionWidth));
        WriteHeader();
        for (const TReportInterface& i : FModel.Interfaces) {
            AddLine(ReportText::InterfaceLine(i));
            for (const TReportService& s : i.Services) {
                if (StopFlag) return;
                AddLine(ReportText::TurnAroundLine(s, i.IpAddress, DescriptionWidth));
            }
        }
    });
}

} // namespace Reports

// ---------------------------------------------------------------------------------------------
TReportFile::TReportFile(const QStringList& lines) : FLines(lines) {
    Guard("TReportFile", "Create", [&] {
        SaveDialog.Filter = QStringLiteral("Nyvora report files (*.txt)|*.txt|All files (*.*)|*.*");
        SaveDialog.DefaultExt = QStringLiteral("txt");
        SaveDialog.OverwritePrompt = true;
        // Without an application object the folder is left empty.
        InitialDir = App ? App->ReportsDir : QString();
    });
}

void TReportFile::Save() {
    Guard("TReportFile", "Save", [&] {
        TextFile.Rewrite();
        for (const QString& l : FLines) TextFile.WriteLn(l);
        TextFile.Close();
    });
}

// ---------------------------------------------------------------------------------------------
TFormReports::TFormReports(TLogFile* log, TReportModelSource* source, QWidget* parent)
    : QWidget(parent, Qt::Window), LogFile(log), ModelSource(source) {
    setObjectName(QStringLiteral("FormReports"));
    // The window frees itself on closing, so nobody else should delete it or keep using a pointer
    // to it afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    // Qt::Window keeps it a separate window although it has a parent. The flags are set before the
    // first show, because changing them on a visible window hides it.
    setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Nyvora | Reports"));
    resize(646, 402);
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    PC_Reports = new QTabWidget(this);
    PC_Reports->setObjectName(QStringLiteral("PC_Reports"));
    outer->addWidget(PC_Reports, 1);

    TS_UpTimes = new QWidget;
    TS_UpTimes->setObjectName(QStringLiteral("TS_UpTimes"));
    auto* up = new QVBoxLayout(TS_UpTimes);
    GroupBox1 = new QGroupBox(QStringLiteral("Timestamps"), TS_UpTimes);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setToolTip(ShortHint(HintGroupBox1()));
    auto* g1 = new QGridLayout(GroupBox1);
    L_StartDate = new QLabel(QStringLiteral("Start Date :"), GroupBox1);
    L_StartDate->setObjectName(QStringLiteral("L_StartDate"));
    CB_StartDate = new QComboBox(GroupBox1);
    CB_StartDate->setObjectName(QStringLiteral("CB_StartDate"));
    L_EndDate = new QLabel(QStringLiteral("End Date :"), GroupBox1);
    L_EndDate->setObjectName(QStringLiteral("L_EndDate"));
    CB_EndDate = new QComboBox(GroupBox1);
    CB_EndDate->setObjectName(QStringLiteral("CB_EndDate"));
    L_StartDate->setBuddy(CB_StartDate);
    L_EndDate->setBuddy(CB_EndDate);
    CB_StartDate->setAccessibleName(QStringLiteral("Start Date"));
    CB_EndDate->setAccessibleName(QStringLiteral("End Date"));
    // The stamps arrive after the window is shown: the lists are made wide enough beforehand.
    for (QComboBox* c : {CB_StartDate, CB_EndDate}) c->setMinimumWidth(DateTimeListWidth(c));
    CB_HeaderUpTimes = new QCheckBox(QStringLiteral("Include report header"), GroupBox1);
    CB_HeaderUpTimes->setObjectName(QStringLiteral("CB_HeaderUpTimes"));
    CB_HeaderUpTimes->setChecked(true);
    CB_HeaderUpTimes->setToolTip(QStringLiteral("Check this box to include a header in the report."));
    // The check box goes below the lists, so two whole date-time texts fit in the window's width.
    int column = 0;
    // The list type is spelled out because labels and combo boxes are different pointer types,
    // from which the compiler cannot deduce a common one. The four widgets take columns 0 to 3,
    // and the empty column 4 takes up the spare width.
    for (QWidget* w : std::initializer_list<QWidget*>{L_StartDate, CB_StartDate, L_EndDate, CB_EndDate})
        g1->addWidget(w, 0, column++);
    g1->addWidget(CB_HeaderUpTimes, 1, 0, 1, 4);
    g1->setColumnStretch(4, 1);
    up->addWidget(GroupBox1);
    L_HeaderUptimes = new QLabel(TS_UpTimes);
    L_HeaderUptimes->setObjectName(QStringLiteral("L_HeaderUptimes"));
    L_HeaderUptimes->setFont(FixedFont());
    L_HeaderUptimes->setTextFormat(Qt::PlainText);
    up->addWidget(L_HeaderUptimes);
    M_Uptimes = new QPlainTextEdit(TS_UpTimes);
    M_Uptimes->setObjectName(QStringLiteral("M_Uptimes"));
    M_Uptimes->setReadOnly(true);
    M_Uptimes->setLineWrapMode(QPlainTextEdit::NoWrap);
    M_Uptimes->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    M_Uptimes->setFont(FixedFont());
    M_Uptimes->setToolTip(ShortHint(HintUptimes()));
    up->addWidget(M_Uptimes, 1);
    PC_Reports->addTab(TS_UpTimes, QStringLiteral("UpTimes"));

    TS_TurnAroundTimes = new QWidget;
    TS_TurnAroundTimes->setObjectName(QStringLiteral("TS_TurnAroundTimes"));
    auto* ta = new QVBoxLayout(TS_TurnAroundTimes);
    GroupBox2 = new QGroupBox(TS_TurnAroundTimes);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    auto* g2 = new QHBoxLayout(GroupBox2);
    CB_HeaderTurnAroundTimes = new QCheckBox(QStringLiteral("Include report header"), GroupBox2);
    CB_HeaderTurnAroundTimes->setObjectName(QStringLiteral("CB_HeaderTurnAroundTimes"));
    CB_HeaderTurnAroundTimes->setChecked(true);
    CB_HeaderTurnAroundTimes->setToolTip(ShortHint(QStringLiteral("Check this box to include a header in the report.|")));
    g2->addWidget(CB_HeaderTurnAroundTimes);
    g2->addStretch();
    ta->addWidget(GroupBox2);
    L_HeaderTurnAroundTimes = new QLabel(TS_TurnAroundTimes);
    L_HeaderTurnAroundTimes->setObjectName(QStringLiteral("L_HeaderTurnAroundTimes"));
    L_HeaderTurnAroundTimes->setFont(FixedFont());
    L_HeaderTurnAroundTimes->setTextFormat(Qt::PlainText);
    ta->addWidget(L_HeaderTurnAroundTimes);
    M_TurnAroundTimes = new QPlainTextEdit(TS_TurnAroundTimes);
    M_TurnAroundTimes->setObjectName(QStringLiteral("M_TurnAroundTimes"));
    M_TurnAroundTimes->setReadOnly(true);
    M_TurnAroundTimes->setLineWrapMode(QPlainTextEdit::NoWrap);
    M_TurnAroundTimes->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    M_TurnAroundTimes->setTabChangesFocus(false);
    M_TurnAroundTimes->setFont(FixedFont());
    M_TurnAroundTimes->setToolTip(ShortHint(HintTurnAroundTimes()));
    ta->addWidget(M_TurnAroundTimes, 1);
    PC_Reports->addTab(TS_TurnAroundTimes, QStringLiteral("TurnAroundTimes"));

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedWidth(89);
    auto* buttons = new QVBoxLayout(Panel1);
    B_StartStop = new QPushButton(QStringLiteral("&Start"), Panel1);
    B_StartStop->setObjectName(QStringLiteral("B_StartStop"));
    B_Save = new QPushButton(QStringLiteral("Save"), Panel1);
    B_Save->setObjectName(QStringLiteral("B_Save"));
    buttons->addSpacing(24);
    buttons->addWidget(B_StartStop);
    buttons->addWidget(B_Save);
    buttons->addStretch();
    outer->addWidget(Panel1);

    WaitTimer = new QTimer(this);
    WaitTimer->setObjectName(QStringLiteral("WaitTimer"));
    WaitTimer->setInterval(10);

    connect(PC_Reports, &QTabWidget::currentChanged, this, &TFormReports::PC_ReportsChange);
    connect(CB_StartDate, &QComboBox::currentIndexChanged, this, &TFormReports::CB_StartDateChange);
    connect(CB_EndDate, &QComboBox::currentIndexChanged, this, &TFormReports::CB_EndDateChange);
    connect(B_StartStop, &QPushButton::clicked, this, &TFormReports::B_StartStopClick);
    connect(B_Save, &QPushButton::clicked, this, &TFormReports::B_SaveClick);
    connect(WaitTimer, &QTimer::timeout, this, &TFormReports::WaitTimerTimer);
    // Comes last because the reports are given pointers to the labels, memos and check boxes made
    // above.
    Init();
}

TFormReports::~TFormReports() {
    FormClose();
}

// The returned pointer is good only until the window is closed.
TFormReports* TFormReports::Open(QWidget* owner, TLogFile* log, TReportModelSource* source) {
    TFormReports* form = nullptr;
    Guard("TFormReports", "Open", [&] {
        form = new TFormReports(log, source, owner);
        form->show();
    });
    return form;
}

// The bar at the end separates the short hint from a longer one. Here nothing follows it, so
// ShortHint gives the whole text without the bar.
QString TFormReports::HintGroupBox1() {
    return QStringLiteral("<Timestamps>\r\rThe timestamps, which are available as \rStart and End date for the "
                          "report. The timestamps \rare read from the logfile.|");
}

QString TFormReports::HintUptimes() {
    return QStringLiteral("<Report Panel>\r\rShows the up and down times of the interfaces that are \renabled for "
                          "reporting. To enable an interface, check the checkbox in the\rInterface, Reports tab.|");
}

QString TFormReports::HintTurnAroundTimes() {
    return QStringLiteral("<TurnAroundTimes Panel>\r\rShows theTurnaround Times of the interfaces that are \renabled "
                          "for reporting. To enable an interface, check the checkbox in the\rInterface, Reports tab.|");
}

void TFormReports::Init() {
    Guard("TFormReports", "Init", [&] {
        using namespace Reports;
        UpTimesReport = std::make_unique<TReportUptimes>(this, L_HeaderUptimes, M_Uptimes, CB_HeaderUpTimes,
                                                         QStringLiteral("Up times"));
        TurnAroundReport = std::make_unique<TReportTurnAroundTimes>(
            this, L_HeaderTurnAroundTimes, M_TurnAroundTimes, CB_HeaderTurnAroundTimes,
            QStringLiteral("Turnaround times"));
        ActiveReport = UpTimesReport.get();
        // The tab signal is already connected, and SetActiveReport would disable Start because the
        // date lists are still empty.
        const QSignalBlocker block(PC_Reports);
        PC_Reports->setCurrentWidget(TS_UpTimes);
    });
}

void TFormReports::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A show event also comes when a hidden window is shown again. The flag keeps that from
    // reading the timestamps anew and resetting the chosen dates.
    if (!FShown) {
        FShown = true;
        FormShow();
    }
}

void TFormReports::FormShow() {
    Guard("TFormReports", "FormShow", [&] { WaitTimer->start(); });
}

void TFormReports::WaitTimerTimer() {
    Guard("TFormReports", "WaitTimerTimer", [&] {
        if (ActiveReport) ActiveReport->Init();
    });
}

void TFormReports::SetActiveReport() {
    Guard("TFormReports", "SetActiveReport", [&] {
        if (PC_Reports->currentWidget() == TS_UpTimes) {
            ActiveReport = UpTimesReport.get();
            // Up times need a valid pair of dates, and both lists are empty until the timestamps
            // have been read. The turnaround report uses no chosen dates, so its Start is enabled
            // at once.
            B_StartStop->setEnabled(CB_StartDate->count() > 0 && CB_EndDate->count() > 0 &&
                                    ValidateFieldsDateTime(CB_StartDate, CB_EndDate));
        } else {
            ActiveReport = TurnAroundReport.get();
            B_StartStop->setEnabled(true);
        }
    });
}

void TFormReports::PC_ReportsChange() { SetActiveReport(); }

// Either list can spoil or mend the pair, so both handlers check the two dates together.
void TFormReports::CB_StartDateChange() {
    Guard("TFormReports", "CB_StartDateChange", [&] {
        B_StartStop->setEnabled(ValidateFieldsDateTime(CB_StartDate, CB_EndDate));
    });
}

void TFormReports::CB_EndDateChange() {
    Guard("TFormReports", "CB_EndDateChange", [&] {
        B_StartStop->setEnabled(ValidateFieldsDateTime(CB_StartDate, CB_EndDate));
    });
}

void TFormReports::B_StartStopClick() {
    Guard("TFormReports", "B_StartStopClick", [&] {
        if (ActiveReport) ActiveReport->StartStop();
    });
}

void TFormReports::B_SaveClick() {
    Guard("TFormReports", "B_SaveClick", [&] {
        if (!ActiveReport) return;
        // The lines are taken before the dialog opens, so the file holds the text as it was at the
        // click.
        TReportFile file(MemoLines(ActiveReport->Memo));
        // The dialog belongs to this window, which stays on top, so it opens in front of it.
        file.SaveDialog.Owner = this;
        file.DlgSaveAs();
    });
}

void TFormReports::closeEvent(QCloseEvent* event) {
    FormClose();
    QWidget::closeEvent(event);
}

void TFormReports::keyPressEvent(QKeyEvent* event) {
    // Escape closes the window as it closes a dialog.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Going through close() runs closeEvent, and with it FormClose, just as the window's close
        // button does.
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Runs from closeEvent and again from the destructor, which also covers a window deleted by its
// parent without being closed. The second run finds the pointers null and does nothing.
void TFormReports::FormClose() {
    Guard("TFormReports", "FormClose", [&] {
        // The wait comes first, while the report and its widgets are whole, because PassDone may
        // still add lines and emit ReportDone. ActiveReport is cleared before the objects it may
        // point to are freed.
        if (UpTimesReport) UpTimesReport->WaitForPass();
        ActiveReport = nullptr;
        UpTimesReport.reset();
        TurnAroundReport.reset();
    });
}
