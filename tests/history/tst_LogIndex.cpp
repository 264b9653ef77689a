// The log index: the statuses of every service at chosen moments of a log with status records,
// a midnight stamp written after a later record, closing records, a restart, an unreadable line
// and a service that never logged; stepping to the next and previous change of the whole log and
// of one node; and following what the log's own Sync appends, a line cut in the middle of being
// written and a log made anew under the same name.
#include "LogFixture.h"
#include "core/U_App.h"
#include "history/U_LogFile.h"
#include "history/U_LogIndex.h"
#include "support/TestEnv.h"

#include <QtTest>
#include <memory>

namespace {
const TLogService A = Svc(QStringLiteral("Alpha"));
const TLogService B = Svc(QStringLiteral("Alpha"), QStringLiteral("HTTP (80)"));
const TLogService C = Svc(QStringLiteral("Beta"), QStringLiteral("Ping"), QStringLiteral("10.0.0.2"));
const TLogService D = Svc(QStringLiteral("Gamma"), QStringLiteral("Ping"), QStringLiteral("10.0.0.3"));

QList<QByteArray> KnownLog() {
    QList<QByteArray> l;
    l << Rec(A, UNKNOWN, UP, Day(2026, 12, 22, 10)) << Rec(B, UNKNOWN, UP, Day(2026, 12, 22, 10))
      << Rec(C, UNKNOWN, DOWN, Day(2026, 12, 22, 10)) << Rec(A, UP, LATE, Day(2026, 12, 22, 12, 30))
      << Rec(A, LATE, DOWN, Day(2026, 12, 22, 12, 31))
      // An unreadable date: left out, counted.
      << QByteArray("1\tnot a date\tPing\t10.0.0.1\t\tAlpha\tNet\tDOWN\tUP\t")
      // A change seconds after midnight reaches the buffer before the midnight stamps.
      << Rec(B, UP, DOWN, Day(2026, 12, 23, 0, 0, 5)) << Rec(A, DOWN, DOWN, Day(2026, 12, 23), 2)
      << Rec(B, DOWN, DOWN, Day(2026, 12, 23), 2) << Rec(C, DOWN, DOWN, Day(2026, 12, 23), 2)
      << Rec(C, DOWN, UP, Day(2026, 12, 23, 8))
      // The program closes ...
      << Rec(A, DOWN, UNKNOWN, Day(2026, 12, 23, 9)) << Rec(B, DOWN, UNKNOWN, Day(2026, 12, 23, 9))
      << Rec(C, UP, UNKNOWN, Day(2026, 12, 23, 9))
      // ... and starts again.
      << Rec(A, UNKNOWN, UP, Day(2026, 12, 23, 9, 10));
    return l;
}

std::vector<QByteArray> Keys(std::initializer_list<TLogService> s) {
    std::vector<QByteArray> k;
    for (const TLogService& x : s) k.push_back(LogIndexKey(x));
    return k;
}
} // namespace

class TestLogIndex : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<TestEnv> Env;
    QString Name;

private Q_SLOTS:
    void initTestCase() {
        QLocale::setDefault(QLocale::c());
        ResetDateTimeFormat();
    }
    void init() {
        Env = std::make_unique<TestEnv>();
        Name = App->ModelsDir + QStringLiteral("Index.log");
    }
    void cleanup() { Env.reset(); }

    void statusesAt_data();
    void statusesAt();
    void changes_data();
    void changes();
    void stepsVisitEveryChange();
    void followsTheLog();
    void handles_data();
    void handles();
    void handlesOfANewLog();
    void manyServicesAsCounted_data();
    void manyServicesAsCounted();
};

void TestLogIndex::statusesAt_data() {
    QTest::addColumn<TDateTime>("at");
    QTest::addColumn<QList<int>>("expected"); // A, B, C, D
    QTest::newRow("before any record") << Day(2026, 12, 22, 9, 59, 59) << QList<int>{UNKNOWN, UNKNOWN, UNKNOWN, UNKNOWN};
    QTest::newRow("first records, to the second") << Day(2026, 12, 22, 10) << QList<int>{UP, UP, DOWN, UNKNOWN};
    QTest::newRow("late") << Day(2026, 12, 22, 12, 30, 30) << QList<int>{LATE, UP, DOWN, UNKNOWN};
    QTest::newRow("before midnight") << Day(2026, 12, 22, 23, 59, 59) << QList<int>{DOWN, UP, DOWN, UNKNOWN};
    QTest::newRow("the midnight stamp") << Day(2026, 12, 23) << QList<int>{DOWN, DOWN, DOWN, UNKNOWN};
    QTest::newRow("after the record behind the stamp") << Day(2026, 12, 23, 0, 0, 6) << QList<int>{DOWN, DOWN, DOWN, UNKNOWN};
    QTest::newRow("morning") << Day(2026, 12, 23, 8, 30) << QList<int>{DOWN, DOWN, UP, UNKNOWN};
    QTest::newRow("closed") << Day(2026, 12, 23, 9, 5) << QList<int>{UNKNOWN, UNKNOWN, UNKNOWN, UNKNOWN};
    QTest::newRow("restarted") << Day(2026, 12, 23, 9, 10) << QList<int>{UP, UNKNOWN, UNKNOWN, UNKNOWN};
    QTest::newRow("long after") << Day(2027, 6, 1) << QList<int>{UP, UNKNOWN, UNKNOWN, UNKNOWN};
}

void TestLogIndex::statusesAt() {
    QFETCH(TDateTime, at);
    QFETCH(QList<int>, expected);
    QVERIFY(WriteLog(Name, KnownLog()));
    TLogIndex index;
    index.Start(Name);
    QVERIFY(index.CatchUp(10000));
    QVERIFY(index.Ready());
    const std::vector<int> got = index.StatusesAt(Keys({A, B, C, D}), at);
    QCOMPARE(QList<int>(got.begin(), got.end()), expected);
    QCOMPARE(index.StatusAt(LogIndexKey(C), at), expected[2]);
    QCOMPARE(index.Records(), 14);
    QCOMPARE(index.BadLines(), 1);
    QCOMPARE(index.ServiceCount(), 3);
    TDateTime first = 0, last = 0;
    QVERIFY(index.Span(first, last));
    QCOMPARE(first, Day(2026, 12, 22, 10));
    QCOMPARE(last, Day(2026, 12, 23, 9, 10));
}

void TestLogIndex::changes_data() {
    QTest::addColumn<QString>("node"); // empty: the whole log
    QTest::addColumn<TDateTime>("from");
    QTest::addColumn<bool>("next");
    QTest::addColumn<TDateTime>("expected"); // 0: none
    const QString all;
    const QString alpha = QStringLiteral("Alpha"), beta = QStringLiteral("Beta"), gamma = QStringLiteral("Gamma");
    QTest::newRow("next, before the log") << all << Day(2026, 12, 22, 9) << true << Day(2026, 12, 22, 10);
    QTest::newRow("next, at a change") << all << Day(2026, 12, 22, 10) << true << Day(2026, 12, 22, 12, 30);
    QTest::newRow("next, to the stamp") << all << Day(2026, 12, 22, 12, 31) << true << Day(2026, 12, 23);
    QTest::newRow("next, past the repeated stamps") << all << Day(2026, 12, 23) << true << Day(2026, 12, 23, 8);
    QTest::newRow("next, none after the last") << all << Day(2026, 12, 23, 9, 10) << true << TDateTime(0);
    QTest::newRow("previous, the closing") << all << Day(2026, 12, 23, 9, 10) << false << Day(2026, 12, 23, 9);
    QTest::newRow("previous, the stamp") << all << Day(2026, 12, 23, 0, 0, 5) << false << Day(2026, 12, 23);
    QTest::newRow("previous, none before the first") << all << Day(2026, 12, 22, 10) << false << TDateTime(0);
    QTest::newRow("node, next") << alpha << Day(2026, 12, 22, 12, 31) << true << Day(2026, 12, 23);
    QTest::newRow("node, next skips others") << beta << Day(2026, 12, 22, 10) << true << Day(2026, 12, 23, 8);
    QTest::newRow("node, previous") << beta << Day(2026, 12, 23, 9, 10) << false << Day(2026, 12, 23, 9);
    QTest::newRow("node, previous skips others") << beta << Day(2026, 12, 23, 8) << false << Day(2026, 12, 22, 10);
    QTest::newRow("node, the restart") << alpha << Day(2026, 12, 23, 9) << true << Day(2026, 12, 23, 9, 10);
    QTest::newRow("node never logged, next") << gamma << Day(2026, 12, 22) << true << TDateTime(0);
    QTest::newRow("node never logged, previous") << gamma << Day(2027, 1, 1) << false << TDateTime(0);
}

void TestLogIndex::changes() {
    QFETCH(QString, node);
    QFETCH(TDateTime, from);
    QFETCH(bool, next);
    QFETCH(TDateTime, expected);
    QVERIFY(WriteLog(Name, KnownLog()));
    TLogIndex index;
    index.Start(Name);
    QVERIFY(index.CatchUp(10000));
    std::vector<QByteArray> keys;
    for (const TLogService& s : {A, B, C, D})
        if (s.NodeName == node) keys.push_back(LogIndexKey(s));
    TDateTime got = 0;
    bool found;
    if (node.isEmpty())
        found = next ? index.NextChange(from, got) : index.PreviousChange(from, got);
    else
        found = next ? index.NextChange(keys, from, got) : index.PreviousChange(keys, from, got);
    QCOMPARE(found, expected != 0);
    if (found) QCOMPARE(DateTimeToStr(got), DateTimeToStr(expected));
}

void TestLogIndex::stepsVisitEveryChange() {
    QVERIFY(WriteLog(Name, KnownLog()));
    TLogIndex index;
    index.Start(Name);
    QVERIFY(index.CatchUp(10000));
    const QStringList expected = {"22 Dec 2026 10:00:00", "22 Dec 2026 12:30:00", "22 Dec 2026 12:31:00",
                                  "23 Dec 2026",          "23 Dec 2026 08:00:00", "23 Dec 2026 09:00:00",
                                  "23 Dec 2026 09:10:00"};
    QStringList forward, backward;
    TDateTime t = Day(2026, 12, 1), c;
    while (index.NextChange(t, c)) {
        forward << DateTimeToStr(c);
        t = c;
        if (forward.size() > 20) break;
    }
    QCOMPARE(forward, expected);
    while (index.PreviousChange(t, c)) {
        backward.prepend(DateTimeToStr(c));
        t = c;
        if (backward.size() > 20) break;
    }
    QCOMPARE(backward.mid(0, expected.size() - 1), expected.mid(0, expected.size() - 1));
    QCOMPARE(backward.size(), expected.size() - 1); // the last change is where the walk back began
}

void TestLogIndex::followsTheLog() {
    QDateTime now(QDate(2026, 12, 22), QTime(10, 0, 0));
    Clock::SetNowSource([&] { return now; });
    TLogFile log;
    log.FileName = Name;
    TLogIndex index;
    index.PollMs = 20;
    index.Start(Name);
    QVERIFY(index.CatchUp(10000));
    QCOMPARE(index.Records(), 0); // no file yet
    QCOMPARE(index.StatusAt(LogIndexKey(A), Day(2026, 12, 22, 10)), UNKNOWN);

    // The log's own writing: the header and a record.
    log.WriteToLog(A, UNKNOWN, UP, 1, Day(2026, 12, 22, 10));
    log.Sync();
    QVERIFY(index.CatchUp(10000));
    QCOMPARE(index.StatusAt(LogIndexKey(A), Day(2026, 12, 22, 10)), UP);

    // The worker finds appended records by itself too.
    const uint64_t generation = index.Generation();
    log.WriteToLog(A, UP, DOWN, 1, Day(2026, 12, 22, 11));
    log.WriteToLog(C, UNKNOWN, UP, 1, Day(2026, 12, 22, 11));
    log.Sync();
    QTRY_VERIFY_WITH_TIMEOUT(index.Generation() != generation && index.Records() == 3, 10000);
    QCOMPARE(index.StatusAt(LogIndexKey(A), Day(2026, 12, 22, 11)), DOWN);
    QCOMPARE(index.StatusAt(LogIndexKey(C), Day(2026, 12, 22, 11)), UP);

    // Half a line: it waits until its end is written.
    const QByteArray line = Rec(C, UP, LATE, Day(2026, 12, 22, 12)) + "\r\n";
    {
        QFile f(Name);
        QVERIFY(f.open(QIODevice::Append));
        f.write(line.left(20));
    }
    QVERIFY(index.CatchUp(10000));
    QCOMPARE(index.Records(), 3);
    {
        QFile f(Name);
        QVERIFY(f.open(QIODevice::Append));
        f.write(line.mid(20));
    }
    QVERIFY(index.CatchUp(10000));
    QCOMPARE(index.Records(), 4);
    QCOMPARE(index.StatusAt(LogIndexKey(C), Day(2026, 12, 22, 12)), LATE);

    // A log made anew (as after the clean-up) is read from its start.
    log.LogCreate();
    log.WriteToLog(B, UNKNOWN, DOWN, 1, Day(2026, 12, 22, 13));
    log.Sync();
    QVERIFY(index.CatchUp(10000));
    QCOMPARE(index.Records(), 1);
    QCOMPARE(index.StatusAt(LogIndexKey(A), Day(2026, 12, 22, 13)), UNKNOWN);
    QCOMPARE(index.StatusAt(LogIndexKey(B), Day(2026, 12, 22, 13)), DOWN);

    // Another file: everything of the old one is gone.
    index.Start(QString());
    QVERIFY(index.CatchUp(10000));
    QCOMPARE(index.Records(), 0);
    Clock::SetNowSource(nullptr);
}

void TestLogIndex::handles_data() {
    QTest::addColumn<TDateTime>("at");
    QTest::addColumn<QList<int>>("expected"); // A, B, C, D
    QTest::addColumn<QStringList>("since");   // the change that began each status; empty: none
    QTest::newRow("before any record") << Day(2026, 12, 22, 9) << QList<int>{UNKNOWN, UNKNOWN, UNKNOWN, UNKNOWN}
                                       << QStringList{"", "", "", ""};
    QTest::newRow("late") << Day(2026, 12, 22, 12, 30, 30) << QList<int>{LATE, UP, DOWN, UNKNOWN}
                          << QStringList{"22 Dec 2026 12:30:00", "22 Dec 2026 10:00:00", "22 Dec 2026 10:00:00", ""};
    // The midnight stamps repeat a status: it began before them. B's change behind the stamp
    // counts from the stamp, which says DOWN first.
    QTest::newRow("after the stamps") << Day(2026, 12, 23, 0, 0, 6) << QList<int>{DOWN, DOWN, DOWN, UNKNOWN}
                                      << QStringList{"22 Dec 2026 12:31:00", "23 Dec 2026", "22 Dec 2026 10:00:00", ""};
    QTest::newRow("closed") << Day(2026, 12, 23, 9, 5) << QList<int>{UNKNOWN, UNKNOWN, UNKNOWN, UNKNOWN}
                            << QStringList{"23 Dec 2026 09:00:00", "23 Dec 2026 09:00:00", "23 Dec 2026 09:00:00", ""};
    QTest::newRow("restarted") << Day(2026, 12, 24) << QList<int>{UP, UNKNOWN, UNKNOWN, UNKNOWN}
                               << QStringList{"23 Dec 2026 09:10:00", "23 Dec 2026 09:00:00", "23 Dec 2026 09:00:00", ""};
}

void TestLogIndex::handles() {
    QFETCH(TDateTime, at);
    QFETCH(QList<int>, expected);
    QFETCH(QStringList, since);
    QVERIFY(WriteLog(Name, KnownLog()));
    TLogIndex index;
    index.Start(Name);
    QVERIFY(index.CatchUp(10000));
    uint64_t epoch = 0;
    const std::vector<int> handles = index.Handles(Keys({A, B, C, D}), epoch);
    QCOMPARE(handles.size(), size_t(4));
    QCOMPARE(handles[3], -1); // never logged
    std::vector<int> statuses;
    std::vector<int64_t> began;
    QVERIFY(index.StatusesAt(handles, epoch, at, statuses, &began));
    QCOMPARE(QList<int>(statuses.begin(), statuses.end()), expected);
    QStringList got;
    for (int64_t ms : began) got << (ms == INT64_MIN ? QString() : DateTimeToStr(TLogIndex::FromMs(ms)));
    QCOMPARE(got, since);
    // The same statuses as the queries by key, and without the moments of the changes.
    const std::vector<int> byKey = index.StatusesAt(Keys({A, B, C, D}), at);
    QVERIFY(index.StatusesAt(handles, epoch, at, statuses));
    QCOMPARE(statuses, byKey);
}

void TestLogIndex::handlesOfANewLog() {
    QVERIFY(WriteLog(Name, KnownLog()));
    TLogIndex index;
    index.PollMs = 20;
    index.Start(Name);
    QVERIFY(index.CatchUp(10000));
    uint64_t epoch = 0;
    std::vector<int> handles = index.Handles(Keys({A, D}), epoch);
    QCOMPARE(handles[1], -1);
    std::vector<int> statuses;
    // D logs for the first time: its old handle knows nothing, a new one does.
    {
        QFile f(Name);
        QVERIFY(f.open(QIODevice::Append));
        f.write(Rec(D, UNKNOWN, LATE, Day(2026, 12, 24, 10)) + "\r\n");
    }
    QVERIFY(index.CatchUp(10000));
    QVERIFY(index.StatusesAt(handles, epoch, Day(2026, 12, 24, 11), statuses));
    QCOMPARE(QList<int>(statuses.begin(), statuses.end()), (QList<int>{UP, UNKNOWN}));
    handles = index.Handles(Keys({A, D}), epoch);
    QVERIFY(index.StatusesAt(handles, epoch, Day(2026, 12, 24, 11), statuses));
    QCOMPARE(QList<int>(statuses.begin(), statuses.end()), (QList<int>{UP, LATE}));
    // A log made anew under the same name: the handles of the old one are refused, not misread.
    QVERIFY(WriteLog(Name, {Rec(D, UNKNOWN, DOWN, Day(2026, 12, 25, 10))}));
    QVERIFY(index.CatchUp(10000));
    QTRY_COMPARE_WITH_TIMEOUT(index.Records(), 1, 10000);
    QVERIFY(!index.StatusesAt(handles, epoch, Day(2026, 12, 25, 11), statuses));
    handles = index.Handles(Keys({A, D}), epoch);
    QCOMPARE(handles[0], -1);
    QVERIFY(index.StatusesAt(handles, epoch, Day(2026, 12, 25, 11), statuses));
    QCOMPARE(QList<int>(statuses.begin(), statuses.end()), (QList<int>{UNKNOWN, DOWN}));
}

void TestLogIndex::manyServicesAsCounted_data() {
    QTest::addColumn<bool>("followed"); // appended while the index follows, or read whole
    QTest::newRow("read whole") << false;
    QTest::newRow("followed") << true;
}

void TestLogIndex::manyServicesAsCounted() {
    // Thousands of services with keys of many lengths and shared beginnings, one to a dozen
    // records each, some of them written after a later record of the same service (as midnight
    // stamps are): each status at each moment is the one a plain count of the records gives.
    QFETCH(bool, followed);
    constexpr int Services = 3000;
    std::mt19937 rng(7);
    std::vector<TLogService> services;
    for (int i = 0; i < Services; ++i)
        services.push_back(Svc(QStringLiteral("n%1").arg(i) + QString(i % 13, QLatin1Char('x')),
                               i % 2 ? QStringLiteral("Ping") : QStringLiteral("HTTP (%1)").arg(i),
                               QStringLiteral("127.%1.%2.1").arg(i / 250).arg(i % 250)));
    struct TRec {
        int Service;
        TDateTime At;
        int Status;
    };
    std::vector<TRec> recs;
    const TDateTime from = Day(2026, 12, 22, 10);
    for (int i = 0; i < Services; ++i) {
        const int n = 1 + int(rng() % (i % 5 == 0 ? 12u : 2u));
        for (int k = 0; k < n; ++k) recs.push_back({i, from + double(rng() % 86400) / 86400.0, int(rng() % 4)});
    }
    // File order: by time, but every other service has two of its records the other way round.
    std::stable_sort(recs.begin(), recs.end(), [](const TRec& a, const TRec& b) { return a.At < b.At; });
    std::vector<std::vector<size_t>> places(Services);
    for (size_t k = 0; k < recs.size(); ++k) places[size_t(recs[k].Service)].push_back(k);
    for (int i = 0; i < Services; i += 2)
        if (const auto& p = places[size_t(i)]; p.size() >= 2) {
            const size_t j = rng() % (p.size() - 1);
            std::swap(recs[p[j]], recs[p[j + 1]]);
        }
    QList<QByteArray> lines;
    for (const TRec& r : recs) lines << Rec(services[size_t(r.Service)], UNKNOWN, r.Status, r.At);

    TLogIndex index;
    index.PollMs = 20;
    if (followed) {
        QVERIFY(WriteLog(Name, {}));
        index.Start(Name);
        QVERIFY(index.CatchUp(10000));
        QFile f(Name);
        QVERIFY(f.open(QIODevice::Append));
        for (qsizetype k = 0; k < lines.size(); ++k) {
            f.write(lines[k] + "\r\n");
            if (k % 997 == 0) {
                f.flush();
                QVERIFY(index.CatchUp(10000));
            }
        }
        f.close();
    } else {
        QVERIFY(WriteLog(Name, lines));
        index.Start(Name);
    }
    QVERIFY(index.CatchUp(10000));
    QCOMPARE(index.ServiceCount(), Services);
    QCOMPARE(index.Records(), qint64(recs.size()));

    std::vector<QByteArray> keys;
    for (const TLogService& s : services) keys.push_back(LogIndexKey(s));
    uint64_t epoch = 0;
    const std::vector<int> handles = index.Handles(keys, epoch);
    for (int h : handles) QVERIFY(h >= 0);
    for (int step = 0; step <= 24; ++step) {
        // The moment a second after each hour, and the exact moment of some record.
        const TDateTime at = step < 24 ? from + (step * 3600.0 + 1) / 86400.0 : recs[recs.size() / 2].At;
        std::vector<int> expected(Services, UNKNOWN);
        std::vector<TDateTime> latest(Services, -1e9);
        for (const TRec& r : recs) // the latest record at or before the moment; the later in the file among equals
            if (TLogIndex::ToMs(r.At) <= TLogIndex::ToMs(at) && TLogIndex::ToMs(r.At) >= TLogIndex::ToMs(latest[size_t(r.Service)])) {
                latest[size_t(r.Service)] = r.At;
                expected[size_t(r.Service)] = r.Status;
            }
        QCOMPARE(index.StatusesAt(keys, at), expected);
        std::vector<int> byHandle;
        QVERIFY(index.StatusesAt(handles, epoch, at, byHandle));
        QCOMPARE(byHandle, expected);
    }
    QCOMPARE(index.StatusAt(LogIndexKey(Svc(QStringLiteral("n1"))), from + 1), UNKNOWN); // a key never logged
}

QTEST_MAIN(TestLogIndex)
#include "tst_LogIndex.moc"
