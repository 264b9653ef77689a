// The "Service History" view: for the selected monitored service, the percentages, remarks and
// events of a period read from the log, against exact answers, against the per-service
// calculator and against the up-time report; the lists of time stamps; no log; a service never
// logged; the log held by another reader; selections while a long log is being read.
#include "history/LogFixture.h"
#include "model/ModelTestEnv.h"

#include "core/U_GenProc.h"
#include "history/U_CalcUpTimes.h"
#include "history/U_ReportText.h"
#include "gui/history/U_ServiceHistory.h"
#include "model/U_Connection.h"
#include "core/U_AppEvents.h"
#include "model/U_ModelEvents.h"
#include "model/U_Node.h"
#include "model/U_ServiceToMonitor.h"

#include <QAccessible>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTimer>
#include <QtTest>
#include <memory>
#include <random>

namespace {
// The log the test makes and hands to what reads it, as the program hands its own.
TLogFile* LogFile = nullptr;
const QDateTime FixedNow(QDate(2026, 12, 22), QTime(10, 0, 0));

QStringList MemoLines(const QPlainTextEdit* memo) {
    QStringList out;
    if (memo->document()->isEmpty()) return out;
    for (QTextBlock b = memo->document()->begin(); b.isValid(); b = b.next()) out << b.text();
    return out;
}

QStringList Items(const QComboBox* c) {
    QStringList out;
    for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
    return out;
}

// Two nodes on one network, each with its Ping service; a history panel in front.
struct HistoryEnv : ModelTestEnv {
    HistoryEnv() {
        Clock::SetNowSource([] { return FixedNow; });
        LogFile = new TLogFile;
        LogFile->FileName = HomeDir() + QStringLiteral("Models/Nyvora.log");
        Panel = new TServiceHistory(BottomPanel);
        Panel->LogFile = LogFile;
        BottomPanel->addWidget(Panel);
        Panel->resize(800, 84);
        Panel->ConnectEvents();
        auto* view = NewView(QStringLiteral("Office"));
        A = AddNode(view, "srv", QStringLiteral("10.0.0.5"), 200);
        B = AddNode(view, "gw", QStringLiteral("10.0.0.1"), 400);
        QObject::connect(AppEvents(), &TAppEvents::StatusText, &Watcher, [this](const QString& text) { StatusTexts << text; });
    }
    ~HistoryEnv() {
        TServiceToMonitor::Select(nullptr);
        delete Panel;
        TFormView::Close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete LogFile;
        LogFile = nullptr;
        Clock::SetNowSource(nullptr);
    }
    static TServiceToMonitor* AddNode(TFormView* view, const char* name, const QString& ip, int x) {
        auto* node = new TNode(Picture(), "Server.bmp", x, 200, 32, 32, name, view, false);
        auto* intf = new TNodeInt(node, new TConnection(view), 16, 31, view, false, true);
        intf->SetIpAddress(ip);
        return intf->ServicesToMonitor.at(0);
    }
    // Selects a service as the tree does and waits until the panel shows it.
    bool SelectAndWait(TServiceToMonitor* s) {
        TServiceToMonitor::Select(s);
        return Wait();
    }
    bool Wait() { return QTest::qWaitFor([this] { return !Panel->Working(); }, 60000); }
    // Picks a period in the two lists the way the user does, then waits for the panel.
    bool Period(int start, int end) {
        {
            const QSignalBlocker b(Panel->CB_TimestampBegin), e(Panel->CB_TimestampEnd);
            Panel->CB_TimestampBegin->setCurrentIndex(start);
            Panel->CB_TimestampEnd->setCurrentIndex(end);
        }
        Panel->CB_TimestampEndChange();
        return Wait();
    }
    QStringList Values() const {
        return {Panel->L_Up->text(), Panel->L_Down->text(), Panel->L_Late->text(), Panel->L_Unknown->text()};
    }

    TServiceToMonitor* A = nullptr;
    TServiceToMonitor* B = nullptr;
    TServiceHistory* Panel = nullptr;
    QStringList StatusTexts;
    QObject Watcher; // the listeners of this environment
};

// The reference: the per-service calculator over the same period, with the panel's start stamps.
struct Reference {
    QStringList Values;
    QString Remark;
    QStringList Events;
};

Reference Calculate(const TLogService& s, const QStringList& startStamps, const QString& startText,
                    const QString& endText) {
    TCalcUpTimes calc;
    calc.LogFile = LogFile;
    calc.Service = s;
    calc.OneService = true;
    calc.Start = StrToDateTime(startText);
    calc.End = StrToDateTimeNow(endText);
    calc.Span = calc.End - calc.Start;
    calc.StartStamps = startStamps;
    calc.ReadEvents();
    Reference r;
    r.Values = {ReportText::Percent(calc.UpTime, calc.Span), ReportText::Percent(calc.DownTime, calc.Span),
                ReportText::Percent(calc.LateTime, calc.Span), ReportText::Percent(calc.UnknownTime, calc.Span)};
    r.Remark = calc.InconsistencyRemark + calc.MissingStampsRemark;
    for (const THistRec* h : calc.History)
        if (h->RecType == 1)
            r.Events << DateTimeToStr(h->Time) + QLatin1Char('\t') + h->OldStatus + QLatin1Char('\t') + h->NewStatus;
    return r;
}

// The up-time report's percentages of one service over a period.
QStringList ReportValues(const TLogService& s, const QString& startText, const QString& endText) {
    TReportModel model;
    model.Interfaces = {{s.NodeName, s.IpAddress, {TReportService{s}}}};
    model.DescriptionWidth = int(s.Description.size());
    model.LogFileName = LogFile->FileName;
    QStringList lines;
    QString error;
    if (!MakeUpTimesReport(model, startText, endText, false, lines, error)) return {error};
    return lines.last().split(QLatin1Char('\t')).mid(1);
}

const TLogService SrvPing = Svc(QStringLiteral("srv"), QStringLiteral("Ping"), QStringLiteral("10.0.0.5"),
                                QStringLiteral("Office"));
const TLogService GwPing = Svc(QStringLiteral("gw"), QStringLiteral("Ping"), QStringLiteral("10.0.0.1"),
                               QStringLiteral("Office"));
const TLogService OtherHttp = Svc(QStringLiteral("srv"), QStringLiteral("HTTP (80)"), QStringLiteral("10.0.0.5"),
                                  QStringLiteral("Office"));

// Four days of the srv Ping with its midnight stamps and one break of the chain (on the 21st the
// record starts from DOWN although the service was LATE), beside records of other services.
QList<QByteArray> KnownLog(bool withStamp21 = true) {
    QList<QByteArray> l{Rec(SrvPing, UNKNOWN, UP, Day(2026, 12, 19, 6)),
                        Rec(SrvPing, UP, DOWN, Day(2026, 12, 19, 12)),
                        Rec(GwPing, UNKNOWN, UP, Day(2026, 12, 19, 13)),
                        Rec(SrvPing, DOWN, UP, Day(2026, 12, 19, 18)),
                        Rec(SrvPing, UP, UP, Day(2026, 12, 20), 2),
                        Rec(GwPing, UP, UP, Day(2026, 12, 20), 2),
                        Rec(OtherHttp, UNKNOWN, UP, Day(2026, 12, 20, 6)),
                        Rec(SrvPing, UP, LATE, Day(2026, 12, 20, 12))};
    if (withStamp21) l << Rec(SrvPing, LATE, LATE, Day(2026, 12, 21), 2);
    l << Rec(GwPing, UP, UP, Day(2026, 12, 21), 2) << Rec(SrvPing, DOWN, UP, Day(2026, 12, 21, 6))
      << Rec(SrvPing, UP, UP, Day(2026, 12, 22), 2) << Rec(GwPing, UP, UP, Day(2026, 12, 22), 2)
      << Rec(SrvPing, UP, DOWN, Day(2026, 12, 22, 6));
    return l;
}

// A week of random changes for the two model services and two others, stamps at every midnight
// but a few left out, records at exactly midnight, and some breaks of the chain.
QList<QByteArray> RandomLog(unsigned seed) {
    std::mt19937 rng(seed);
    const std::vector<TLogService> services{SrvPing, GwPing, OtherHttp,
                                            Svc(QStringLiteral("db"), QStringLiteral("Ping"), QStringLiteral("10.0.0.9"))};
    std::vector<int> status(services.size(), UNKNOWN);
    QList<QByteArray> l;
    TDateTime t = Day(2026, 12, 15, 3);
    TDateTime midnight = Day(2026, 12, 16);
    while (t < Day(2026, 12, 22, 9, 30)) {
        t += double(60 + rng() % 7200) / 86400.0;
        if (rng() % 40 == 0) t = std::floor(t) + 1; // a change at exactly midnight
        while (t >= midnight && midnight < Day(2026, 12, 22, 1)) {
            for (size_t i = 0; i < services.size(); ++i)
                if (rng() % 6 != 0) l << Rec(services[i], status[i], status[i], midnight, 2);
            midnight += 1;
        }
        const size_t i = rng() % services.size();
        const int next = int(rng() % 4);
        const int old = rng() % 25 == 0 ? (status[i] + 1) % 4 : status[i]; // a broken chain
        l << Rec(services[i], old, next, t);
        status[i] = next;
    }
    return l;
}
} // namespace

class TestServiceHistory : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        QLocale::setDefault(QLocale::c());
        ResetDateTimeFormat();
    }
    void knownAnswers_data();
    void knownAnswers();
    void matchesCalculatorAndReport_data();
    void matchesCalculatorAndReport();
    void neverLogged();
    void unreadableDatesSaid();
    void noLogAndInactive();
    void logInUse();
    void selectionsWhileReading();
    void layoutAndHints();
};

void TestServiceHistory::knownAnswers_data() {
    QTest::addColumn<bool>("withStamp21");
    QTest::addColumn<int>("start"); // index in the start list
    QTest::addColumn<int>("end");   // index in the end list
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("remark");
    QTest::addColumn<QStringList>("events");
    const QStringList all{"19 Dec 2026 06:00:00\tUNKNOWN\tUP", "19 Dec 2026 12:00:00\tUP\tDOWN",
                          "19 Dec 2026 18:00:00\tDOWN\tUP",    "20 Dec 2026 12:00:00\tUP\tLATE",
                          "21 Dec 2026 06:00:00\tDOWN\tUP",    "22 Dec 2026 06:00:00\tUP\tDOWN"};
    // 82 hours: 48 UP, 16 DOWN (the break credits 21 Dec 0:00 to 6:00 to DOWN), 12 LATE, 6 UNKNOWN.
    QTest::newRow("first day to now") << true << 0 << 3 << QStringList{"58.54", "19.51", "14.63", "7.32"}
                                      << QStringLiteral("Logfile not consistent. ") << all;
    QTest::newRow("one whole day") << true << 1 << 1 << QStringList{"50.00", "0.00", "50.00", "0.00"} << QString()
                                   << QStringList{"20 Dec 2026 12:00:00\tUP\tLATE"};
    QTest::newRow("to a midnight") << true << 2 << 2 << QStringList{"75.00", "25.00", "0.00", "0.00"}
                                   << QStringLiteral("Logfile not consistent. ") << all.mid(4, 1);
    // Without the stamp of the 21st the list has one day less; 20 to 22 Dec expects three stamps.
    QTest::newRow("missing stamp") << false << 1 << 1 << QStringList{"62.50", "37.50", "0.00", "0.00"}
                                   << QStringLiteral("Logfile not consistent. Missing timestamps.") << all.mid(3, 2);
}

void TestServiceHistory::knownAnswers() {
    QFETCH(bool, withStamp21);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(QStringList, values);
    QFETCH(QString, remark);
    QFETCH(QStringList, events);
    HistoryEnv env;
    env.A->Status = DOWN;
    QVERIFY(WriteLog(LogFile->FileName, KnownLog(withStamp21)));
    env.Panel->Activate();
    QSignalSpy shown(env.Panel, &TServiceHistory::HistoryShown);
    QVERIFY(env.SelectAndWait(env.A));
    QCOMPARE(shown.size(), 1);
    QStringList stamps{"19 Dec 2026", "20 Dec 2026", "21 Dec 2026", "22 Dec 2026"};
    if (!withStamp21) stamps.removeAt(2);
    QCOMPARE(Items(env.Panel->CB_TimestampBegin), stamps);
    QCOMPARE(Items(env.Panel->CB_TimestampEnd), stamps.mid(1) << QStringLiteral("Now"));
    QCOMPARE(env.Panel->CB_TimestampBegin->currentIndex(), 0);
    QCOMPARE(env.Panel->CB_TimestampEnd->currentText(), QStringLiteral("Now"));
    if (start != 0 || end != env.Panel->CB_TimestampEnd->count() - 1) QVERIFY(env.Period(start, end));
    QCOMPARE(env.Values(), values);
    QCOMPARE(env.Panel->L_Remark->text(), remark);
    QCOMPARE(MemoLines(env.Panel->M_Events), events);
    QVERIFY(!LogFile->InUse);
    QCOMPARE(env.BugLines(), QStringList());
}

void TestServiceHistory::matchesCalculatorAndReport_data() {
    QTest::addColumn<unsigned>("seed");
    QTest::newRow("seed 3") << 3u;
    QTest::newRow("seed 11") << 11u;
}

void TestServiceHistory::matchesCalculatorAndReport() {
    QFETCH(unsigned, seed);
    HistoryEnv env;
    env.A->Status = UP;
    env.B->Status = LATE;
    QVERIFY(WriteLog(LogFile->FileName, RandomLog(seed)));
    env.Panel->Activate();
    int compared = 0, remarks = 0;
    for (TServiceToMonitor* s : {env.A, env.B}) {
        QVERIFY(env.SelectAndWait(s));
        const TLogService id = s->LogIdentity();
        const QStringList starts = Items(env.Panel->CB_TimestampBegin), ends = Items(env.Panel->CB_TimestampEnd);
        QVERIFY(starts.size() >= 5);
        // The calculator's own lists are the reference for the panel's.
        TCalcUpTimes calc;
        calc.LogFile = LogFile;
        calc.Service = id;
        calc.OneService = true;
        calc.ReadTimestamps();
        QCOMPARE(starts, calc.StartStamps);
        QCOMPARE(ends, calc.EndStamps);
        for (int a = 0; a < starts.size(); a += 2) {
            for (int b = 0; b < ends.size(); ++b) {
                if (StrToDateTimeNow(ends[b]) <= StrToDateTime(starts[a])) continue;
                QVERIFY(env.Period(a, b));
                const Reference ref = Calculate(id, starts, starts[a], ends[b]);
                const QString at = starts[a] + QStringLiteral(" to ") + ends[b];
                QVERIFY2(env.Values() == ref.Values, qPrintable(at));
                QVERIFY2(env.Values() == ReportValues(id, starts[a], ends[b]), qPrintable(at));
                QVERIFY2(env.Panel->L_Remark->text() == ref.Remark, qPrintable(at));
                QVERIFY2(MemoLines(env.Panel->M_Events) == ref.Events, qPrintable(at));
                ++compared;
                if (!ref.Remark.isEmpty()) ++remarks;
            }
        }
    }
    // The log is meant to give periods with remarks and periods without.
    QVERIFY(compared > 20);
    QVERIFY(remarks > 0 && remarks < compared);
    QCOMPARE(env.BugLines(), QStringList());
}

// A line of the service whose date cannot be read is left out, and the status bar says so; the
// panel stays in front.
void TestServiceHistory::unreadableDatesSaid() {
    HistoryEnv env;
    const TLogService id = env.A->LogIdentity();
    QVERIFY(WriteLog(LogFile->FileName, {Rec(id, UNKNOWN, UP, Day(2026, 12, 21, 6)),
                                         "1\tsoon\t" + LogServiceKey(id) + "\tUP\tDOWN\t",
                                         Rec(id, UP, DOWN, Day(2026, 12, 21, 18))}));
    QSignalSpy texts(AppEvents(), &TAppEvents::StatusText);
    env.Panel->Activate();
    QVERIFY(env.SelectAndWait(env.A));
    QStringList said;
    for (const QList<QVariant>& t : texts) said << t.value(0).toString();
    QVERIFY2(said.contains(ReportText::UnreadableDatesText(1)), qPrintable(said.join(QLatin1Char('|'))));
    // The two readable records are the events.
    QCOMPARE(MemoLines(env.Panel->M_Events).size(), 2);
    QCOMPARE(env.BugLines().filter(QStringLiteral("'soon' is not a valid date and time")).size(), 1);
}

void TestServiceHistory::neverLogged() {
    HistoryEnv env;
    env.B->Status = UP;
    QVERIFY(WriteLog(LogFile->FileName, {Rec(SrvPing, UNKNOWN, UP, Day(2026, 12, 21, 6))}));
    env.Panel->Activate();
    QVERIFY(env.SelectAndWait(env.B));
    QCOMPARE(Items(env.Panel->CB_TimestampBegin), QStringList{"22 Dec 2026"});
    QCOMPARE(Items(env.Panel->CB_TimestampEnd), QStringList{"Now"});
    // From today's midnight to now, all in the service's current status; the front boundary's
    // UNKNOWN does not lead to that UP, which the calculator counts as a break of the chain.
    QCOMPARE(env.Values(), (QStringList{"100.00", "0.00", "0.00", "0.00"}));
    QCOMPARE(env.Panel->L_Remark->text(), QStringLiteral("Logfile not consistent. "));
    const Reference ref = Calculate(env.B->LogIdentity(), {"22 Dec 2026"}, QStringLiteral("22 Dec 2026"), QStringLiteral("Now"));
    QCOMPARE(env.Values(), ref.Values);
    QCOMPARE(env.Panel->L_Remark->text(), ref.Remark);
    QCOMPARE(MemoLines(env.Panel->M_Events), QStringList());
}

void TestServiceHistory::noLogAndInactive() {
    HistoryEnv env;
    // Not in front: a selection reads nothing.
    QVERIFY(WriteLog(LogFile->FileName, KnownLog()));
    TServiceToMonitor::Select(env.A);
    QVERIFY(!env.Panel->Working());
    QCOMPARE(env.Panel->CB_TimestampBegin->count(), 0);
    QCOMPARE(env.Panel->L_Up->text(), QStringLiteral("x"));
    // In front it reads; then the log goes away and the next selection says so.
    env.Panel->Activate();
    QVERIFY(env.Wait());
    QCOMPARE(env.Panel->CB_TimestampBegin->count(), 4);
    QVERIFY(QFile::remove(LogFile->FileName));
    QVERIFY(env.SelectAndWait(env.B));
    QCOMPARE(env.Panel->L_Remark->text(), QStringLiteral("Logfile not exists"));
    QCOMPARE(env.Panel->CB_TimestampBegin->count(), 0);
    QCOMPARE(env.Panel->CB_TimestampEnd->count(), 0);
    QCOMPARE(env.Values(), (QStringList{"", "", "", ""}));
    QCOMPARE(MemoLines(env.Panel->M_Events), QStringList());
    // No service selected: everything empty, no remark.
    QVERIFY(WriteLog(LogFile->FileName, KnownLog()));
    QVERIFY(env.SelectAndWait(nullptr));
    QCOMPARE(env.Panel->L_Remark->text(), QString());
    QCOMPARE(env.Panel->CB_TimestampBegin->count(), 0);
    QCOMPARE(env.Values(), (QStringList{"", "", "", ""}));
    env.Panel->Deactivate();
    TServiceToMonitor::Select(env.A);
    QVERIFY(!env.Panel->Working());
    QCOMPARE(env.Panel->CB_TimestampBegin->count(), 0);
}

void TestServiceHistory::logInUse() {
    HistoryEnv env;
    env.A->Status = DOWN;
    env.B->Status = UP;
    QVERIFY(WriteLog(LogFile->FileName, KnownLog()));
    env.Panel->Activate();
    QVERIFY(env.SelectAndWait(env.A));
    QVERIFY(env.Period(1, 1));
    QCOMPARE(env.Values(), (QStringList{"50.00", "0.00", "50.00", "0.00"}));
    // Another reader holds the log: the lists and the results of the last reading stand.
    LogFile->InUse = true;
    env.StatusTexts.clear();
    QVERIFY(env.SelectAndWait(env.B));
    QCOMPARE(env.StatusTexts.value(0), QStringLiteral("Log File is in use, please try later"));
    QCOMPARE(Items(env.Panel->CB_TimestampBegin), (QStringList{"19 Dec 2026", "20 Dec 2026", "21 Dec 2026", "22 Dec 2026"}));
    // The totals of 20 to 21 Dec over the period now chosen, 19 Dec to now (82 hours).
    QCOMPARE(env.Values(), (QStringList{"14.63", "0.00", "14.63", "0.00"}));
    QVERIFY(LogFile->InUse);
    LogFile->InUse = false;
    QVERIFY(env.SelectAndWait(env.B));
    QCOMPARE(Items(env.Panel->CB_TimestampBegin).size(), 4);
    // gw is UNKNOWN until 19 Dec 13:00, UP from then on.
    QCOMPARE(env.Values(), (QStringList{"84.15", "0.00", "0.00", "15.85"}));
}

void TestServiceHistory::selectionsWhileReading() {
    HistoryEnv env;
    env.A->Status = DOWN;
    env.B->Status = UP;
    // The known days behind a long run of another service's records, so the reading takes a while.
    QList<QByteArray> lines;
    const TLogService noise = Svc(QStringLiteral("far"), QStringLiteral("Ping"), QStringLiteral("10.9.9.9"));
    for (int i = 0; i < 600000; ++i)
        lines << Rec(noise, i % 2 ? UP : DOWN, i % 2 ? DOWN : UP, Day(2026, 12, 10) + i / 86400.0);
    lines += KnownLog();
    QVERIFY(WriteLog(LogFile->FileName, lines));
    env.Panel->Activate();
    QSignalSpy shown(env.Panel, &TServiceHistory::HistoryShown);
    bool ticked = false;
    TServiceToMonitor::Select(env.A);
    QVERIFY(env.Panel->Working());
    QVERIFY(LogFile->InUse); // Sync keeps its lines while the worker reads
    LogFile->Buffer << QStringLiteral("1\tx\t");
    LogFile->Sync();
    QCOMPARE(LogFile->Buffer.size(), 1);
    LogFile->Buffer.clear();
    // The window goes on working while the log is read: a timer fires before the reading ends.
    QTimer::singleShot(0, env.Panel, [&] { ticked = env.Panel->Working(); });
    QVERIFY(QTest::qWaitFor([&] { return ticked; }, 5000));
    // Three more selections while it reads: one more refresh, for the last of them.
    TServiceToMonitor::Select(env.B);
    TServiceToMonitor::Select(env.A);
    TServiceToMonitor::Select(env.B);
    QVERIFY(env.Panel->Again);
    QVERIFY(env.Wait());
    QCOMPARE(shown.size(), 1);
    QVERIFY(!env.Panel->Busy && !env.Panel->Again);
    const QStringList starts = Items(env.Panel->CB_TimestampBegin);
    QCOMPARE(starts.first(), QStringLiteral("19 Dec 2026"));
    const Reference ref = Calculate(env.B->LogIdentity(), starts, starts.first(), QStringLiteral("Now"));
    QCOMPARE(env.Values(), ref.Values);
    QCOMPARE(MemoLines(env.Panel->M_Events), ref.Events);
    QCOMPARE(ref.Events, QStringList{"19 Dec 2026 13:00:00\tUNKNOWN\tUP"});
    QVERIFY(!LogFile->InUse);
}

void TestServiceHistory::layoutAndHints() {
    HistoryEnv env;
    TServiceHistory* p = env.Panel;
    QVERIFY(p->toolTip().startsWith(QStringLiteral("<ServiceHistoryView>\n\nContains all the events")));
    QVERIFY(p->GB_Results->toolTip().endsWith(QStringLiteral("- The service has been deleted from the model.")));
    QVERIFY(p->GB_Timestamps->toolTip().endsWith(QStringLiteral("The timestamp -Now- is always added to the End listbox.")));
    QVERIFY(p->M_Events->toolTip().startsWith(QStringLiteral("<Events>")));
    QCOMPARE(p->GB_Results->title(), QStringLiteral("Results (%) :"));
    QCOMPARE(p->GB_Timestamps->title(), QStringLiteral("Timestamps :"));
    // The two lists are told apart by their own captions.
    for (const auto& [list, name] : {std::pair{p->CB_TimestampBegin, "Start"}, std::pair{p->CB_TimestampEnd, "End"}}) {
        QAccessibleInterface* i = QAccessible::queryAccessibleInterface(list);
        QVERIFY(i);
        QCOMPARE(i->text(QAccessible::Name), QString::fromLatin1(name));
    }
    QCOMPARE(p->L_Up->text(), QStringLiteral("x"));
    // A whole date-time text fits in the lists; the memo reaches the panel's right edge.
    const int need = p->CB_TimestampBegin->fontMetrics().horizontalAdvance(QStringLiteral("28 Dec 2026 23:58:58"));
    QVERIFY(p->CB_TimestampBegin->width() > need);
    QVERIFY(p->GB_Timestamps->geometry().right() < p->GB_Results->x());
    QVERIFY(p->GB_Results->geometry().right() < p->L_Events->x());
    QVERIFY(p->L_Events->geometry().right() < p->M_Events->x());
    p->Activate();
    env.Owner->show();
    env.BottomPanel->resize(1000, 84);
    QVERIFY(QTest::qWaitFor([p] { return p->width() == 1000; }, 5000));
    QCOMPARE(p->M_Events->geometry().right(), 999);
    QCOMPARE(p->M_Events->height(), 84);
}

QTEST_MAIN(TestServiceHistory)
#include "tst_ServiceHistory.moc"
