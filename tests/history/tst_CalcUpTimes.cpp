// The up-time arithmetic over the log: known answers for the period's edge cases, and the
// report's one-pass reading against the calculator run once per service on long generated logs.
#include "LogFixture.h"
#include "core/U_Alarms.h"
#include "core/U_AppEvents.h"
#include "history/U_CalcUpTimes.h"
#include "history/U_UpTimesPass.h"
#include "support/TestEnv.h"

#include <QtTest>
#include <cmath>
#include <memory>

namespace {
// The log the test makes and hands to what reads it, as the program hands its own.
TLogFile* LogFile = nullptr;
// Times here count days, so this is one second as a fraction of a day, and d + 0.5 is noon of day
// d.
const double Sec = 1.0 / 86400.0;
} // namespace

// Each case runs between init() and cleanup(), with its own environment and its own log object.
// The object is reached through the file-level LogFile pointer, which the cases hand to the
// calculators themselves, while the one-pass reader gets just the file's name.
class TestCalcUpTimes : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<TestEnv> Env;
    // Full path of the log inside the environment's home folder, so it changes meaning when Env is
    // replaced.
    QString LogName;

    // Sets up the log object and its path but writes no file: each test first writes the text it
    // wants to read. The environment has to come first because the path is built from its home
    // folder.
    void NewLog() {
        Env = std::make_unique<TestEnv>();
        delete LogFile;
        LogFile = new TLogFile;
        LogName = Env->HomeDir() + QStringLiteral("Models/Nyvora.log");
        LogFile->FileName = LogName;
    }

private Q_SLOTS:
    // Dates as the C locale writes them, as in the expected lists.
    void initTestCase() {
        QLocale::setDefault(QLocale::c());
        ResetDateTimeFormat();
    }
    void init() { NewLog(); }
    // Undoes NewLog() in reverse order. Clearing the pointer matters, since the next init()
    // deletes whatever LogFile still points to.
    void cleanup() {
        delete LogFile;
        LogFile = nullptr;
        Env.reset();
    }

    void knownAnswers_data();
    void knownAnswers();
    void readTimestamps();
    void logInUse();
    void onePassMatchesPerService_data();
    void onePassMatchesPerService();
    void passStopsAndFails();
};

// The expected totals follow one rule: the span between two history entries counts for the old
// status of the later entry, not the new status of the earlier one. Where no record lies on the
// period's end, the last span is unknown if the period ends at midnight, and takes the service's
// shown status if it ends "Now". In each row the four totals add up to the length of the period.
void TestCalcUpTimes::knownAnswers_data() {
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("end");
    QTest::addColumn<int>("status"); // the service's shown status, for a period ending "Now"
    QTest::addColumn<QStringList>("stamps");
    QTest::addColumn<QList<double>>("totals"); // up, down, late, unknown in seconds
    // Counts the entries for the period's start and end as well, so a period without records has
    // 2. A record lying exactly on a bound does not add to that.
    QTest::addColumn<int>("historySize");
    QTest::addColumn<bool>("inconsistent");
    QTest::addColumn<bool>("missing");

    const TLogService s = Svc(QStringLiteral("Alpha"));
    const TLogService other = Svc(QStringLiteral("Beta"));
    const TDateTime d = Day(2026, 12, 1);
    const QStringList both = {QStringLiteral("1 Dec 2026"), QStringLiteral("2 Dec 2026")};
    const double day = 86400;

    // Only Beta has a record, so Alpha's whole day is unknown. The shown status UP must not leak
    // in, because the period ends at midnight.
    QTest::newRow("no records, ends at midnight")
        << QList<QByteArray>{Rec(other, UNKNOWN, UP, d + 0.5)} << d << d + 1 << int(UP) << both
        << QList<double>{0, 0, 0, day} << 2 << false << false;
    // The same case ending at noon: now the shown status LATE fills the whole half day, 43200
    // seconds.
    QTest::newRow("no records, ends Now")
        << QList<QByteArray>{Rec(other, UNKNOWN, UP, d + 0.25)} << d << d + 0.5 << int(LATE) << QStringList{both[0]}
        << QList<double>{0, 0, day / 2, 0} << 2 << true << false;
    // The stamp on the start makes the first quarter UP. The stamp on the end, with old status
    // DOWN, gives the other three quarters to DOWN, and the shown status UP plays no part.
    QTest::newRow("starts on a stamp")
        << QList<QByteArray>{Rec(s, UP, UP, d, 2), Rec(s, UP, DOWN, d + 0.25), Rec(s, DOWN, DOWN, d + 1, 2)} << d
        << d + 1 << int(UP) << both << QList<double>{day / 4, day * 3 / 4, 0, 0} << 3 << false << false;
    // The outer two records miss the period by one second and must be left out. The record on the
    // end has old status UP, so all 43200 seconds are up time and neither its new status LATE nor
    // the shown DOWN counts. The empty stamp list is what this row uses to get the
    // missing-timestamps remark.
    QTest::newRow("records exactly at start and end belong to it")
        << QList<QByteArray>{Rec(s, UNKNOWN, UP, d + 0.1 - Sec), Rec(s, UP, UP, d + 0.1), Rec(s, UP, LATE, d + 0.6),
                             Rec(s, LATE, UP, d + 0.6 + Sec)}
        << d + 0.1 << d + 0.6 << int(DOWN) << QStringList() << QList<double>{day / 2, 0, 0, 0} << 2 << false << true;
    // Beta's stamp at the same midnight must not enter Alpha's history, which stays at three
    // entries.
    QTest::newRow("midnight to midnight with both stamps")
        << QList<QByteArray>{Rec(s, UP, UP, d, 2), Rec(other, UP, UP, d, 2), Rec(s, UP, DOWN, d + 0.5),
                             Rec(s, DOWN, DOWN, d + 1, 2)}
        << d << d + 1 << int(UP) << both << QList<double>{day / 2, day / 2, 0, 0} << 3 << false << false;
    // The second record claims DOWN where the first left UP. The span from 0.2 to 0.4 therefore
    // counts as down, 0.4 to 0.9 as up, and the 0.2 before plus the 0.1 after as unknown.
    QTest::newRow("a chain that breaks")
        << QList<QByteArray>{Rec(s, UNKNOWN, UP, d + 0.2), Rec(s, DOWN, UP, d + 0.4), Rec(s, UP, UNKNOWN, d + 0.9)}
        << d << d + 1 << int(UP) << both << QList<double>{day / 2, day * 0.2, 0, day * 0.3} << 5 << true << false;
    // The time before the first record takes that record's old status: 0.3 of a day up, although
    // nothing in the log says when UP began.
    QTest::newRow("first record from UP, period before it")
        << QList<QByteArray>{Rec(s, UP, DOWN, d + 0.3), Rec(s, DOWN, UNKNOWN, d + 0.8)} << d << d + 1 << int(UP)
        << both << QList<double>{day * 0.3, day / 2, 0, day * 0.2} << 4 << true << false;
    // Alpha's one readable change, to UP at noon, still leaves the whole day unknown: its old
    // status covers the morning, and the missing stamp at the end covers the afternoon.
    QTest::newRow("bad dates and other services are left out")
        << QList<QByteArray>{"1\tnot a date\t" + LogServiceKey(s) + "\tUP\tDOWN\t", Rec(other, UP, DOWN, d + 0.1),
                             Rec(s, UNKNOWN, UP, d + 0.5)}
        << d << d + 1 << int(UP) << both << QList<double>{0, 0, 0, day} << 3 << true << false;
    // The network name gets a single byte E9 for the accented letter, which is not valid UTF-8.
    // The second record spells the same name in UTF-8, and both must land in one history: four
    // entries, up from 0.25 to 0.75.
    QByteArray oldCodePage = Rec(Svc(QStringLiteral("Alpha")), UNKNOWN, UP, d + 0.25);
    oldCodePage.replace("Net", "N\xe9t"); // what an older version wrote on its ANSI code page
    QTest::newRow("a name in the old code page matches")
        << QList<QByteArray>{oldCodePage, Rec(Svc(QStringLiteral("Alpha"), QStringLiteral("Ping"),
                                                  QStringLiteral("10.0.0.1"), QStringLiteral("N\u00e9t")),
                                              UP, DOWN, d + 0.75)}
        << d << d + 1
        << int(UP) << both << QList<double>{day / 2, 0, 0, day / 2} << 4 << true << false;
    // Midnight's stamp written after the first change of the new day (as older versions did):
    // the stamp stands before that change in time and credits no negative span.
    QTest::newRow("stamp after the first change of the day")
        << QList<QByteArray>{Rec(s, UNKNOWN, UP, d + 1 + 4 * Sec), Rec(s, UP, UP, d + 1, 2)} << d + 1
        << d + 1 + 10 * Sec << int(DOWN) << QStringList{both[1]} << QList<double>{0, 6, 0, 4} << 4 << true << false;
    // The two names differ only in the case of one letter, so this also pins that services are
    // matched with case. Counting the second record would give a fourth entry and a quarter day of
    // up time.
    QTest::newRow("a renamed node starts a new history")
        << QList<QByteArray>{Rec(s, UNKNOWN, UP, d + 0.25), Rec(Svc(QStringLiteral("alpha")), UP, DOWN, d + 0.5)}
        << d << d + 1 << int(UP) << both << QList<double>{0, 0, 0, day} << 3 << true << false;
}

// Runs one log and period through both readers: first the calculator for a single service, checked
// against the row's figures, then the one-pass reader, checked against the calculator.
void TestCalcUpTimes::knownAnswers() {
    QFETCH(QList<QByteArray>, lines);
    QFETCH(double, start);
    QFETCH(double, end);
    QFETCH(int, status);
    QFETCH(QStringList, stamps);
    QFETCH(QList<double>, totals);
    QFETCH(int, historySize);
    QFETCH(bool, inconsistent);
    QFETCH(bool, missing);
    QVERIFY(WriteLog(LogName, lines));
    TLogService s = Svc(QStringLiteral("Alpha"));
    // The row is recognised by its tag, so renaming it, or using "code page" in another tag,
    // changes which service is looked up.
    if (QByteArray(QTest::currentDataTag()).contains("code page")) s.NetworkName = QStringLiteral("N\u00e9t");
    s.Status = status;

    TCalcUpTimes calc;
    calc.LogFile = LogFile;
    calc.Service = s;
    calc.OneService = true;
    calc.Start = start;
    calc.End = end;
    calc.Span = end - start;
    calc.StartStamps = stamps;
    calc.ReadEvents();
    // Checked before the entries are touched: a failed comparison leaves the function, so first()
    // and last() are not called on an empty list.
    QCOMPARE(calc.History.size(), historySize);
    QCOMPARE(calc.History.first()->Time, start);
    QCOMPARE(calc.History.last()->Time, end);
    const QList<double> got{calc.UpTime, calc.DownTime, calc.LateTime, calc.UnknownTime};
    // Totals are kept in days and compared in seconds. The tolerance is needed because fractions
    // such as 0.1 have no exact binary form. The number in a failure message is the index: 0 up, 1
    // down, 2 late, 3 unknown.
    for (int i = 0; i < 4; ++i) QVERIFY2(std::fabs(got[i] * 86400 - totals[i]) < 1e-4, qPrintable(QString::number(i)));
    QCOMPARE(calc.InconsistencyRemark, inconsistent ? QStringLiteral("Logfile not consistent. ") : QString());
    QCOMPARE(calc.MissingStampsRemark, missing ? QStringLiteral("Missing timestamps.") : QString());
    // Reading has to release the log again, or the next reader would be turned away as in
    // logInUse().
    QVERIFY(!LogFile->InUse);

    TUpTimesPass pass;
    pass.FileName = LogName;
    pass.Start = start;
    pass.End = end;
    pass.Span = end - start;
    pass.StartStamps = stamps;
    pass.Services = {s};
    QVERIFY(pass.Run());
    // QCOMPARE allows doubles a small relative difference; the exact comparison is made in
    // onePassMatchesPerService().
    QCOMPARE(pass.Results[0].UpTime, calc.UpTime);
    QCOMPARE(pass.Results[0].DownTime, calc.DownTime);
    QCOMPARE(pass.Results[0].LateTime, calc.LateTime);
    QCOMPARE(pass.Results[0].UnknownTime, calc.UnknownTime);
    QCOMPARE(pass.Results[0].InconsistencyRemark, calc.InconsistencyRemark);
    QCOMPARE(pass.Results[0].MissingStampsRemark, calc.MissingStampsRemark);
}

void TestCalcUpTimes::readTimestamps() {
    const TDateTime d = Day(2026, 12, 1);
    const TLogService a = Svc(QStringLiteral("A")), b = Svc(QStringLiteral("B"));
    // Both services are stamped at the midnight of 2 December, which must be listed once. The
    // fifth line is a stamp whose date cannot be read.
    QVERIFY(WriteLog(LogName, {Rec(b, UNKNOWN, UP, d + 0.7), Rec(a, UNKNOWN, UP, d + 0.8), Rec(a, UP, UP, d + 1, 2),
                               Rec(b, UP, UP, d + 1, 2), "2\tno date\t" + LogServiceKey(a) + "\tUP\tUP\t",
                               Rec(a, UP, UP, d + 2, 2)}));
    TCalcUpTimes calc;
    calc.LogFile = LogFile;
    calc.OneService = false;
    calc.ReadTimestamps();
    // The lists pair up by index, each end being the next start and the last one "Now". 1 December
    // has no stamp and comes from the first record, written that afternoon.
    QCOMPARE(calc.StartStamps, (QStringList{"1 Dec 2026", "2 Dec 2026", "3 Dec 2026"}));
    QCOMPARE(calc.EndStamps, (QStringList{"2 Dec 2026", "3 Dec 2026", "Now"}));
    QCOMPARE(Env->BugLines().size(), 1); // the stamp without a date stays out of the lists

    calc.OneService = true;
    calc.Service = b;
    calc.ReadTimestamps();
    // 3 December was stamped for A alone, so it drops out when only B is asked for.
    QCOMPARE(calc.StartStamps, (QStringList{"1 Dec 2026", "2 Dec 2026"}));
    QVERIFY(!LogFile->InUse);

    // An empty log, or none yet, offers today.
    Clock::SetNowSource([] { return QDateTime(QDate(2027, 3, 4), QTime(15, 0)); });
    // The order matters: the second round removes the file that the first one wrote.
    for (bool exists : {true, false}) {
        if (exists)
            QVERIFY(WriteLog(LogName, {}));
        else
            QVERIFY(QFile::remove(LogName));
        calc.ReadTimestamps();
        QCOMPARE(calc.StartStamps, QStringList{"4 Mar 2027"});
        QCOMPARE(calc.EndStamps, QStringList{QStringLiteral("Now")});
    }
    // The time source is shared by the whole program, so it is put back for the cases that follow.
    Clock::SetNowSource(nullptr);
    // Still the single line of the first read: reading for B alone, from the empty log and without
    // a log reported nothing more.
    QCOMPARE(Env->BugLines().size(), 1);
}

// A reader that finds the log taken must say so in the status line and leave its earlier results
// usable, so one good read is made before the flag is set.
void TestCalcUpTimes::logInUse() {
    const TDateTime d = Day(2026, 12, 1);
    QVERIFY(WriteLog(LogName, {Rec(Svc(QStringLiteral("Alpha")), UNKNOWN, UP, d + 0.25),
                               Rec(Svc(QStringLiteral("Alpha")), UP, DOWN, d + 0.5)}));
    QStringList shown;
    // The lambda writes to the local list, so the connection must be cut before that list goes
    // away.
    const QMetaObject::Connection watch =
        QObject::connect(AppEvents(), &TAppEvents::StatusText, [&](const QString& t) { shown << t; });
    TCalcUpTimes calc;
    calc.LogFile = LogFile;
    calc.Service = Svc(QStringLiteral("Alpha"));
    calc.OneService = true;
    calc.Start = d;
    calc.End = d + 1;
    calc.Span = 1;
    calc.ReadEvents();
    const double up = calc.UpTime;
    QVERIFY(up > 0);
    // A marker that no real read would produce: if it survives, ReadTimestamps() did not touch the
    // list.
    calc.StartStamps = {QStringLiteral("x")};
    LogFile->InUse = true;
    calc.ReadEvents();
    calc.ReadTimestamps();
    LogFile->InUse = false;
    QObject::disconnect(watch);
    QCOMPARE(shown, (QStringList{TCalcUpTimes::InUseText, TCalcUpTimes::InUseText}));
    QCOMPARE(calc.UpTime, up);            // the previous history, worked out again
    QCOMPARE(calc.StartStamps.size(), 1); // untouched
}

void TestCalcUpTimes::onePassMatchesPerService_data() {
    QTest::addColumn<unsigned>("seed");
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("chunk");
    // The chunk is 2 MiB, larger than the whole generated text, so this row reads without any line
    // being split. The other rows cut the text into small pieces and spread them over several
    // readers.
    QTest::newRow("one reader") << 7u << 1 << (2 << 20);
    QTest::newRow("four readers, lines across chunks") << 11u << 4 << 53;
    QTest::newRow("three readers, 1000-byte chunks") << 13u << 3 << 1000;
}

// Takes the calculator, run once per service, as the reference and expects one pass over the file
// to give the same totals, remarks and error lines for every identity in the log, renamed ones
// included.
void TestCalcUpTimes::onePassMatchesPerService() {
    QFETCH(unsigned, seed);
    QFETCH(int, threads);
    QFETCH(int, chunk);
    const TDateTime from = Day(2026, 11, 28, 13, 7, 11);
    const TGeneratedLog g = GenerateLog(seed, 14, 1500, from);
    {
        // The block closes the file, and so flushes it, before anything reads it. It is opened
        // without text mode so that the mixed line ends arrive as generated.
        QFile f(LogName);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(g.Text);
    }
    TCalcUpTimes stampsReader;
    stampsReader.LogFile = LogFile;
    stampsReader.ReadTimestamps();
    const QStringList stamps = stampsReader.StartStamps;
    // Makes sure the log crosses several midnights, without which the stamp handling would hardly
    // be tried.
    QVERIFY(stamps.size() > 3);

    const TDateTime firstDay = std::floor(from);
    const TDateTime midRecord = g.RecordTimes[g.RecordTimes.size() / 3];
    struct Period {
        TDateTime Start, End;
    };
    const std::vector<Period> periods = {
        {firstDay, firstDay + 3},                         // midnight to midnight
        {firstDay + 1, g.Last - 0.1234},                  // to "Now", a time of day
        {midRecord, g.RecordTimes[g.RecordTimes.size() / 2]}, // from one record to another
        {firstDay - 5, firstDay - 2},                     // before the log
        {midRecord, midRecord},                           // an empty span
        {firstDay - 1, g.Last + 2},                       // all of it
    };
    int compared = 0, inconsistent = 0, withRecords = 0;
    for (const Period& p : periods) {
        // The calculator, once per service, as the report would run it.
        std::vector<TUpTimesTotals> expected;
        QStringList expectedBugs;
        TCalcUpTimes calc;
        calc.LogFile = LogFile;
        calc.StartStamps = stamps;
        for (const TLogService& s : g.Services) {
            // A fresh panel per service: the panel's 200-line limit must not eat the lines compared.
            delete Bugs;
            Bugs = new TBugs(Env->Owner);
            calc.Service = s;
            calc.OneService = true;
            calc.Start = p.Start;
            calc.End = p.End;
            calc.Span = p.End - p.Start;
            calc.ReadEvents();
            // The values go in by position, with the missing-stamps remark before the
            // inconsistency one. Both are strings, so a swap would still compile.
            expected.push_back({calc.UpTime, calc.DownTime, calc.LateTime, calc.UnknownTime, calc.MissingStampsRemark,
                                calc.InconsistencyRemark, {}});
            // Collected service by service, which fixes the order that the pass must also give its
            // own messages, however its readers shared the file.
            expectedBugs += Env->BugLines();
            // More than two entries means that something besides the period's start and end was
            // found.
            withRecords += calc.History.size() > 2 ? 1 : 0;
        }
        TUpTimesPass pass;
        pass.FileName = LogName;
        pass.Start = p.Start;
        pass.End = p.End;
        pass.Span = p.End - p.Start;
        pass.StartStamps = stamps;
        pass.Services = g.Services;
        pass.Threads = threads;
        pass.ChunkBytes = chunk;
        QVERIFY(pass.Run());
        QCOMPARE(pass.Results.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            const TUpTimesTotals& e = expected[i];
            const TUpTimesTotals& r = pass.Results[i];
            const QByteArray where = QByteArray::number(int(i)) + " " + g.Services[i].NodeName.toUtf8();
            // Bit for bit: the same sums added in the same order.
            QVERIFY2(r.UpTime == e.UpTime && r.DownTime == e.DownTime && r.LateTime == e.LateTime &&
                         r.UnknownTime == e.UnknownTime,
                     where.constData());
            QCOMPARE(r.InconsistencyRemark, e.InconsistencyRemark);
            QCOMPARE(r.MissingStampsRemark, e.MissingStampsRemark);
            inconsistent += e.InconsistencyRemark.isEmpty() ? 0 : 1;
            ++compared;
        }
        QStringList passBugs;
        for (const TPassBug& b : pass.Bugs)
            passBugs << TBugs::BugLine(QLatin1String(b.ClassName), QLatin1String(b.MethodName), b.Message);
        QCOMPARE(passBugs, expectedBugs);
    }
    // The generated log must really hold the cases: records in periods, broken chains, bad lines.
    QVERIFY(withRecords > 20);
    QVERIFY(inconsistent > 10);
    // Six periods over the 14 original services give only 84 comparisons, so passing 100 needs at
    // least three renamed identities.
    QVERIFY(compared > 100);
}

// One pass object is run three times, which also shows that a stopped run does not spoil the next.
void TestCalcUpTimes::passStopsAndFails() {
    const TGeneratedLog g = GenerateLog(3, 6, 400, Day(2026, 12, 1));
    {
        QFile f(LogName);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(g.Text);
    }
    // Already set before the run starts, so the pass has to give up without leaving partial
    // results.
    std::atomic<bool> stop{true};
    TUpTimesPass pass;
    pass.FileName = LogName;
    pass.Start = Day(2026, 12, 1);
    pass.End = pass.Start + 1;
    pass.Span = 1;
    pass.Services = g.Services;
    pass.Stop = &stop;
    QVERIFY(!pass.Run());
    QVERIFY(pass.Stopped);
    QVERIFY(pass.Results.empty());

    // No log yet: a period without records for every service.
    pass.Stop = nullptr;
    pass.FileName = Env->HomeDir() + QStringLiteral("missing.log");
    QVERIFY(pass.Run());
    QCOMPARE(pass.Results.size(), g.Services.size());
    // One whole day, in days. The period ends at midnight, so the shown status of the service does
    // not come into it.
    QCOMPARE(pass.Results[0].UnknownTime, 1.0);
    // A log that exists but cannot be read is an error.
    pass.FileName = Env->HomeDir();
    // The path is the home folder itself, which exists but cannot be opened as a log. Unlike the
    // absent file above, it must not pass for an empty history.
    QVERIFY(!pass.Run());
    QVERIFY(!pass.Error.isEmpty());
}

QTEST_MAIN(TestCalcUpTimes)
#include "tst_CalcUpTimes.moc"
