// The Reports window and the report texts: exact lines (tabs included) of both reports over a
// small model, the header and its absence, validation of the period, Start/Stop around a pass
// that runs while the window keeps working, saving, and the log held by someone else.
#include "gui/common/U_WidgetProc.h"
#include "history/LogFixture.h"
#include "core/U_Alarms.h"
#include "core/U_App.h"
#include "core/U_AppEvents.h"
#include "history/U_CalcUpTimes.h"
#include "gui/history/U_FormReports.h"
#include "history/U_ReportText.h"
#include "core/U_FileDialogs.h"
#include "support/TestEnv.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTextBlock>
#include <QtTest>
#include <memory>

namespace {
// The log the test makes and hands to what reads it, as the program hands its own.
TLogFile* LogFile = nullptr;
const QDateTime FixedNow(QDate(2026, 12, 22), QTime(10, 0, 0));

TReportService RS(const TLogService& s, int replies = 0, int minT = 32000, int maxT = -10, double sum = 0) {
    return TReportService{s, replies, minT, maxT, sum};
}

QStringList Lines(const QPlainTextEdit* memo) {
    QStringList out;
    if (memo->document()->isEmpty()) return out;
    for (QTextBlock b = memo->document()->begin(); b.isValid(); b = b.next()) out << b.text();
    return out;
}
} // namespace

// The test is the model the reports walk: its interfaces, with the log's name as the program's
// source gives it.
class TestFormReports : public QObject, public TReportModelSource {
    Q_OBJECT
public:
    TReportModel ReportModel() override {
        TReportModel m = Model;
        if (m.LogFileName.isEmpty() && LogFile) m.LogFileName = LogFile->FileName;
        return m;
    }

private:
    std::unique_ptr<TestEnv> Env;
    TLogService Ping = Svc(QStringLiteral("Router"), QStringLiteral("Ping"), QStringLiteral("10.0.0.1"));
    TLogService Http = Svc(QStringLiteral("Router"), QStringLiteral("HTTP (80)"), QStringLiteral("10.0.0.1"),
                           QStringLiteral("Net"), QStringLiteral("r.example"));
    TLogService Smtp = Svc(QStringLiteral("Server"), QStringLiteral("SMTP (25)"), QStringLiteral("10.0.0.2"));
    TReportModel Model;
    TDateTime D = 0;

    QStringList ExpectedUpTimes(bool header) const {
        QStringList l;
        if (header)
            l << QStringLiteral("For best layout, select a non-proportional font, like Courier New") << QString()
              << QStringLiteral("Report created by : \tNyvora 1.5") << QStringLiteral("Report type :    \tUp times")
              << QStringLiteral("Report Creation Date : \t22 Dec 2026 10:00:00")
              << QStringLiteral("Report Start Date : \t1 Dec 2026") << QStringLiteral("Report End Date : \t2 Dec 2026")
              << QStringLiteral(" ") << QStringLiteral("Service    \tUp(%)\tDown(%)\tLate(%)\tUnknown(%)") << QString();
        l << QStringLiteral("Router 10.0.0.1") << QStringLiteral("  Ping       \t75.00\t25.00\t0.00\t0.00")
          << QStringLiteral("  HTTP (80)  \t0.00\t0.00\t25.00\t75.00") << QStringLiteral("Server 10.0.0.2")
          << QStringLiteral("  SMTP (25)  \t0.00\t0.00\t0.00\t100.00");
        return l;
    }

    TFormReports* OpenWindow() {
        auto* form = TFormReports::Open(nullptr, LogFile, this);
        // The time stamps are read 10 ms after the window is on screen.
        if (!QTest::qWaitFor([form] { return form->CB_EndDate->count() > 0; }, 5000)) return nullptr;
        return form;
    }

private Q_SLOTS:
    void initTestCase() {
        QLocale::setDefault(QLocale::c());
        ResetDateTimeFormat();
    }
    void init() {
        Env = std::make_unique<TestEnv>();
        Clock::SetNowSource([] { return FixedNow; });
        LogFile = new TLogFile;
        LogFile->FileName = Env->HomeDir() + QStringLiteral("Models/Nyvora.log");
        D = Day(2026, 12, 1);
        QVERIFY(WriteLog(LogFile->FileName,
                         {Rec(Ping, UNKNOWN, UP, D), Rec(Ping, UP, DOWN, D + 0.25), Rec(Ping, DOWN, UP, D + 0.5),
                          Rec(Http, UNKNOWN, LATE, D + 0.75), Rec(Ping, UP, UP, D + 1, 2), Rec(Http, LATE, LATE, D + 1, 2),
                          Rec(Smtp, UP, UP, D + 2.5)}));
        Model = TReportModel();
        Model.Interfaces = {{QStringLiteral("Router"), QStringLiteral("10.0.0.1"), {RS(Ping, 3, 2, 9, 14.0), RS(Http)}},
                            {QStringLiteral("Server"), QStringLiteral("10.0.0.2"), {RS(Smtp, 2, 5, 6, 11.0)}}};
        Model.DescriptionWidth = 11; // "Telnet (23)" on an interface left out of the reports
        Model.SessionStart = Day(2026, 12, 22, 9, 30);
    }
    void cleanup() {
        FileDlgAnswer = nullptr;
        Clock::SetNowSource(nullptr);
        delete LogFile;
        LogFile = nullptr;
        Env.reset();
    }

    void upTimesText();
    void textEdges();
    void turnAroundText();
    void windowUpTimes();
    void windowValidationAndTurnaround();
    void stopDuringLongReport();
    void stopKeepsLinesMade();
    void logInUseAtStart();
    void eachCommandOpensAWindow();
    void escapeCloses();
};

void TestFormReports::upTimesText() {
    QStringList lines;
    QString error;
    QVERIFY(MakeUpTimesReport(ReportModel(), QStringLiteral("1 Dec 2026"), QStringLiteral("2 Dec 2026"), true,
                              lines, error));
    QCOMPARE(lines, ExpectedUpTimes(true));
    QVERIFY(MakeUpTimesReport(ReportModel(), QStringLiteral("1 Dec 2026"), QStringLiteral("2 Dec 2026"), false,
                              lines, error));
    QCOMPARE(lines, ExpectedUpTimes(false));

    // Ending "Now": the shown status covers the time after the last record.
    Model.Interfaces[1].Services[0].Log.Status = DOWN;
    QVERIFY(MakeUpTimesReport(ReportModel(), QStringLiteral("4 Dec 2026"), QStringLiteral("Now"), true, lines,
                              error));
    QCOMPARE(lines[6], QStringLiteral("Report End Date : \t22 Dec 2026 10:00:00"));
    QCOMPARE(lines.last(), QStringLiteral("  SMTP (25)  \t0.00\t100.00\t0.00\t0.00"));

    for (const auto& [start, end] : std::vector<std::pair<QString, QString>>{
             {QStringLiteral("2 Dec 2026"), QStringLiteral("1 Dec 2026")},
             {QStringLiteral("2 Dec 2026"), QStringLiteral("2 Dec 2026")},
             {QStringLiteral("yesterday"), QStringLiteral("Now")},
             {QStringLiteral("1 Dec 2026"), QStringLiteral("later")}}) {
        QVERIFY(!MakeUpTimesReport(ReportModel(), start, end, true, lines, error));
        QVERIFY(!error.isEmpty());
    }
}

void TestFormReports::textEdges() {
    // No interface in the reports: the four lines in place of the header, header box or not.
    const QStringList none = ReportText::HeaderLines(0, false, QStringLiteral("Up times"), {}, {}, {}, {});
    QCOMPARE(none, (QStringList{QStringLiteral("There are no interfaces checked for reporting."), QString(),
                                QStringLiteral("To include an interface in the reports, check the Reports checkbox."),
                                QStringLiteral("(Right mouse button at a node, Interface,Reports tab)")}));
    // Without monitored services "Service" stays as it is; the longest description is two wider.
    QCOMPARE(ReportText::UpTimesHeading(0), QStringLiteral("Service\tUp(%)\tDown(%)\tLate(%)\tUnknown(%)"));
    QCOMPARE(ReportText::TurnAroundHeading(9), QStringLiteral("Service  \tMin\tMax\tAvg"));
    QCOMPARE(ReportText::ServiceColumn(QStringLiteral("HTTP (80)"), 9), QStringLiteral("  HTTP (80)"));
    QCOMPARE(ReportText::ServiceColumn(QStringLiteral("A long service (8080)"), 9), QStringLiteral("  A long service (8080)"));
    QCOMPARE(ReportText::Percent(1.0 / 3, 1), QStringLiteral("33.33"));
    QCOMPARE(ReportText::Percent(2.0 / 3, 1), QStringLiteral("66.67"));
    QCOMPARE(ReportText::Percent(20, 1), QStringLiteral("2000.00")); // no thousands separator
    QLocale::setDefault(QLocale(QLocale::German));
    QCOMPARE(ReportText::Percent(12345.0 / 1000, 1), QStringLiteral("1234,50"));
    QLocale::setDefault(QLocale::c());
}

void TestFormReports::turnAroundText() {
    const TReportModel m = ReportModel();
    QCOMPARE(ReportText::TurnAroundBody(m),
             (QStringList{QStringLiteral("Router 10.0.0.1"), QStringLiteral("  Ping       \t2\t9\t5"),
                          QStringLiteral("  HTTP (80)  \tno response times available"), QStringLiteral("Server 10.0.0.2"),
                          QStringLiteral("  SMTP (25)  \t5\t6\t6")}));
    // Halves round to even; an interface without an address has no times.
    QCOMPARE(ReportText::TurnAroundLine(RS(Ping, 2, 1, 4, 5.0), QStringLiteral("1.2.3.4"), 4),
             QStringLiteral("  Ping\t1\t4\t2"));
    QCOMPARE(ReportText::TurnAroundLine(RS(Ping, 2, 1, 4, 7.0), QString(), 4),
             QStringLiteral("  Ping\tno response times available"));
}

void TestFormReports::windowUpTimes() {
    TFormReports* form = OpenWindow();
    QVERIFY(form);
    QCOMPARE(form->windowTitle(), QStringLiteral("Nyvora | Reports"));
    QCOMPARE(form->CB_StartDate->count(), 2);
    QCOMPARE(form->CB_StartDate->itemText(0), QStringLiteral("1 Dec 2026"));
    QCOMPARE(form->CB_StartDate->currentIndex(), 0);
    QCOMPARE(form->CB_EndDate->currentText(), QStringLiteral("Now"));
    QVERIFY(Lines(form->M_Uptimes).isEmpty());
    // Both lists show a whole date-time text, although the stamps came after the window showed.
    for (QComboBox* c : {form->CB_StartDate, form->CB_EndDate})
        QVERIFY(c->width() > c->fontMetrics().horizontalAdvance(QStringLiteral("28 Dec 2026 23:58:58")) + 10);
    form->CB_EndDate->setCurrentIndex(0); // 2 Dec 2026
    QVERIFY(form->B_StartStop->isEnabled());

    QSignalSpy done(form, &TFormReports::ReportDone);
    QTest::mouseClick(form->B_StartStop, Qt::LeftButton);
    QVERIFY(done.count() == 1 || done.wait(10000));
    QCOMPARE(Lines(form->M_Uptimes), ExpectedUpTimes(true));
    QCOMPARE(form->L_HeaderUptimes->text(), QStringLiteral("Service    \tUp(%)\tDown(%)\tLate(%)\tUnknown(%)"));
    QCOMPARE(form->B_StartStop->text(), QStringLiteral("&Start"));
    QVERIFY(form->B_Save->isEnabled());
    QVERIFY(!LogFile->InUse);

    // Save writes the memo's lines, each with CR LF.
    const QString saved = Env->HomeDir() + QStringLiteral("Reports/up.txt");
    QString askedIn;
    QObject* owner = nullptr;
    FileDlgAnswer = [&](const TFileDialog& d) {
        askedIn = d.InitialDir;
        owner = d.Owner;
        return saved;
    };
    QTest::mouseClick(form->B_Save, Qt::LeftButton);
    QCOMPARE(askedIn, App->ReportsDir);
    // The dialog belongs to the stay-on-top window, so it opens in front of it.
    QCOMPARE(owner, static_cast<QObject*>(form));
    QFile f(saved);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), (ExpectedUpTimes(true).join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());

    // Without the header box only the lines of the services.
    form->CB_HeaderUpTimes->setChecked(false);
    QTest::mouseClick(form->B_StartStop, Qt::LeftButton);
    QVERIFY(done.count() == 2 || done.wait(10000));
    QCOMPARE(Lines(form->M_Uptimes), ExpectedUpTimes(false));
    form->close();
}

void TestFormReports::windowValidationAndTurnaround() {
    TFormReports* form = OpenWindow();
    QVERIFY(form);
    form->CB_StartDate->setCurrentIndex(1); // 2 Dec 2026
    form->CB_EndDate->setCurrentIndex(0);   // 2 Dec 2026: not later than the start
    QVERIFY(!form->B_StartStop->isEnabled());
    QCOMPARE(FieldColor(form->CB_StartDate), clYellow);
    QCOMPARE(FieldColor(form->CB_EndDate), clYellow);
    form->CB_EndDate->setCurrentIndex(1); // Now
    QVERIFY(form->B_StartStop->isEnabled());
    QCOMPARE(FieldColor(form->CB_StartDate), clWhite);

    form->CB_StartDate->setCurrentIndex(1);
    form->CB_EndDate->setCurrentIndex(0);
    QVERIFY(!form->B_StartStop->isEnabled());
    form->PC_Reports->setCurrentWidget(form->TS_TurnAroundTimes); // always startable
    QVERIFY(form->B_StartStop->isEnabled());
    QTest::mouseClick(form->B_StartStop, Qt::LeftButton);
    const QStringList l = Lines(form->M_TurnAroundTimes);
    QCOMPARE(l.size(), 15);
    QCOMPARE(l[3], QStringLiteral("Report type :    \tTurnaround times"));
    QCOMPARE(l[5], QStringLiteral("Report Start Date : \t22 Dec 2026 09:30:00"));
    QCOMPARE(l[6], QStringLiteral("Report End Date : \t2 Dec 2026"));
    QCOMPARE(l[8], QStringLiteral("Service    \tMin\tMax\tAvg"));
    QCOMPARE(l.mid(10), ReportText::TurnAroundBody(ReportModel()));
    form->PC_Reports->setCurrentWidget(form->TS_UpTimes);
    QVERIFY(!form->B_StartStop->isEnabled());

    // A model without report interfaces: the explanation, whatever the header box says.
    Model.Interfaces.clear();
    form->CB_EndDate->setCurrentIndex(1);
    QTest::mouseClick(form->B_StartStop, Qt::LeftButton);
    QCOMPARE(Lines(form->M_Uptimes).size(), 4);
    QCOMPARE(Lines(form->M_Uptimes).first(), QStringLiteral("There are no interfaces checked for reporting."));
    form->close();
}

void TestFormReports::stopDuringLongReport() {
    // Enough log for a pass that is still running when Stop is pressed.
    const TGeneratedLog g = GenerateLog(5, 40, 150000, Day(2026, 11, 1));
    {
        QFile f(LogFile->FileName);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(g.Text);
    }
    Model.Interfaces = {{QStringLiteral("Many"), QStringLiteral("10.0.0.9"), {}}};
    for (const TLogService& s : g.Services) Model.Interfaces[0].Services.push_back(RS(s));
    TFormReports* form = OpenWindow();
    QVERIFY(form);
    QSignalSpy done(form, &TFormReports::ReportDone);
    QTest::mouseClick(form->B_StartStop, Qt::LeftButton);
    QCOMPARE(form->B_StartStop->text(), QStringLiteral("&Stop"));
    QVERIFY(!form->B_Save->isEnabled());
    QVERIFY(LogFile->InUse); // the pass holds the log: a Sync now keeps its lines
    LogFile->Buffer << QStringLiteral("1\tx\t");
    LogFile->Sync();
    QCOMPARE(LogFile->Buffer.size(), 1);
    QTest::mouseClick(form->B_StartStop, Qt::LeftButton); // Stop
    QCOMPARE(form->B_StartStop->text(), QStringLiteral("&Start"));
    // The pass under way ends with its lines, and "Save" waits for them.
    QVERIFY(!form->B_Save->isEnabled());
    QVERIFY(done.wait(20000));
    QVERIFY(form->B_Save->isEnabled());
    QVERIFY(!LogFile->InUse);
    // The header and the one interface's lines, which that pass was making, then the note on the
    // damaged dates that pass met.
    QCOMPARE(Lines(form->M_Uptimes).size(), 10 + 1 + int(g.Services.size()) + 1);
    QVERIFY(Lines(form->M_Uptimes).last().endsWith(QStringLiteral("could not be read; they are left out.")));

    // Run to its end, the same window shows one line per service and per interface.
    QTest::mouseClick(form->B_StartStop, Qt::LeftButton);
    QVERIFY(done.wait(60000));
    // The generated log holds lines with damaged dates: the report's last line says so.
    QCOMPARE(Lines(form->M_Uptimes).size(), 10 + 1 + int(g.Services.size()) + 1);
    QVERIFY(Lines(form->M_Uptimes).last().endsWith(QStringLiteral("could not be read; they are left out.")));
    form->close();
}

void TestFormReports::stopKeepsLinesMade() {
    const TGeneratedLog g = GenerateLog(9, 40, 150000, Day(2026, 11, 1));
    {
        QFile f(LogFile->FileName);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(g.Text);
    }
    // Eight interfaces of five services each; one reader thread keeps each pass long enough
    // for the Stop to come while one runs.
    Model.Interfaces.clear();
    QVERIFY(g.Services.size() >= 40);
    for (size_t i = 0; i < 40; ++i) {
        if (i % 5 == 0)
            Model.Interfaces.push_back({QStringLiteral("Node%1").arg(i / 5), QStringLiteral("10.1.0.%1").arg(i / 5), {}});
        Model.Interfaces.back().Services.push_back(RS(g.Services[i]));
    }
    TUpTimesPass::DefaultThreads = 1;
    const auto restore = qScopeGuard([] { TUpTimesPass::DefaultThreads = 0; });
    TFormReports* form = OpenWindow();
    QVERIFY(form);
    QSignalSpy done(form, &TFormReports::ReportDone);
    QTest::mouseClick(form->B_StartStop, Qt::LeftButton);
    // The first interface's lines come before the report is over.
    QVERIFY(QTest::qWaitFor([form] { return Lines(form->M_Uptimes).size() > 10; }, 20000));
    QCOMPARE(done.size(), 0);
    const int atStop = int(Lines(form->M_Uptimes).size());
    QTest::mouseClick(form->B_StartStop, Qt::LeftButton); // Stop
    QVERIFY(done.wait(20000));
    QStringList stopped = Lines(form->M_Uptimes);
    // The group being read when Stop came is kept as well: none of the work done is lost.
    QVERIFY2(stopped.size() > atStop, qPrintable(QString::number(atStop)));
    // Damaged dates met so far are told in a last line; the lines before it are the report's.
    if (stopped.last().endsWith(QStringLiteral("could not be read; they are left out."))) stopped.removeLast();
    QVERIFY(!LogFile->InUse);

    QTest::mouseClick(form->B_StartStop, Qt::LeftButton);
    QVERIFY(done.wait(60000));
    const QStringList whole = Lines(form->M_Uptimes);
    QCOMPARE(whole.size(), 10 + 8 + 40 + 1); // the last line tells of the damaged dates
    // What the stop kept is the beginning of the whole report, down to whole interfaces.
    QVERIFY(stopped.size() >= 10 + 6 && stopped.size() < whole.size());
    QCOMPARE((stopped.size() - 10) % 6, 0);
    QCOMPARE(stopped, whole.mid(0, stopped.size()));
    form->close();
}

void TestFormReports::logInUseAtStart() {
    TFormReports* form = OpenWindow();
    QVERIFY(form);
    form->CB_EndDate->setCurrentIndex(0);
    QStringList shown;
    const QMetaObject::Connection watch =
        QObject::connect(AppEvents(), &TAppEvents::StatusText, [&](const QString& t) { shown << t; });
    // The calculator still holds a history of its own: every service shows its sums.
    TCalcUpTimes& calc = form->UpTimesReport->Calculator();
    calc.Service = Ping;
    calc.OneService = true;
    calc.Start = D;
    calc.End = D + 1;
    calc.Span = 1;
    calc.ReadEvents();
    LogFile->InUse = true;
    QTest::mouseClick(form->B_StartStop, Qt::LeftButton);
    LogFile->InUse = false;
    QObject::disconnect(watch);
    QCOMPARE(shown.size(), 3);
    QCOMPARE(shown[0], TCalcUpTimes::InUseText);
    const QStringList l = Lines(form->M_Uptimes);
    QCOMPARE(l.size(), 15);
    QCOMPARE(l[11], QStringLiteral("  Ping       \t75.00\t25.00\t0.00\t0.00"));
    QCOMPARE(l[14], QStringLiteral("  SMTP (25)  \t75.00\t25.00\t0.00\t0.00"));
    form->close();
}

void TestFormReports::eachCommandOpensAWindow() {
    TFormReports* a = OpenWindow();
    TFormReports* b = OpenWindow();
    QVERIFY(a && b && a != b);
    QVERIFY(a->isVisible() && b->isVisible());
    QVERIFY(a->windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(a->size(), QSize(646, 402));
    QPointer<TFormReports> gone(a);
    a->close(); // closing destroys the window with its reports
    QTRY_VERIFY(gone.isNull());
    // The other window keeps its reports.
    QVERIFY(b->UpTimesReport && b->TurnAroundReport);
    QCOMPARE(b->ActiveReport, static_cast<Reports::TReport*>(b->UpTimesReport.get()));
    b->close();
}

// Escape closes the window from any of its controls, as it closes a dialog.
void TestFormReports::escapeCloses() {
    QVERIFY(WriteLog(LogFile->FileName, {}));
    TFormReports* form = OpenWindow();
    QVERIFY(form);
    QVERIFY(form->isVisible());
    QTest::keyClick(form->M_Uptimes, Qt::Key_Escape);
    QVERIFY(!form->isVisible());
    form = OpenWindow();
    QVERIFY(form);
    QTest::keyClick(form, Qt::Key_Escape);
    QVERIFY(!form->isVisible());
}

QTEST_MAIN(TestFormReports)
#include "tst_FormReports.moc"
