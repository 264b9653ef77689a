// The scheduler on a stepped clock: the step and lag arithmetic, the probe and timeout order,
// catch-up after late ticks, finalizing an unfinished pass, the history shift, batched passes
// for more services than milliseconds, and one pass on the real clock.
#include "model/U_StatusLog.h"
#include "monitor/U_Session.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <functional>
#include <vector>

namespace {

// Records what the scheduler asks of each index, with the tick at which it asked.
class TFakeProbes : public TProbeList {
public:
    explicit TFakeProbes(int n, const uint32_t* tick)
        : Tick(tick), SentAt(size_t(n), -1), CheckedAt(size_t(n), -1) {}
    int Count() override { return int(SentAt.size()); }
    void SendProbe(int i) override {
        ++Sends;
        if (SentAt[size_t(i)] != -1) ++Duplicates;
        SentAt[size_t(i)] = int64_t(*Tick);
        Order.push_back(i);
    }
    void CheckTimeout(int i) override {
        ++Checks;
        if (CheckedAt[size_t(i)] != -1) ++Duplicates;
        if (SentAt[size_t(i)] == -1) ++CheckBeforeSend;
        CheckedAt[size_t(i)] = int64_t(*Tick);
        Order.push_back(-1 - i);
    }
    void StatInit() override { ++StatInits; }
    const uint32_t* Tick;
    std::vector<int64_t> SentAt, CheckedAt;
    std::vector<int> Order; // i: probe of i; -1 - i: timeout check of i
    int Sends = 0, Checks = 0, Duplicates = 0, CheckBeforeSend = 0, StatInits = 0;
};

// An engine that queues: every probe but one (which only the GUI thread can start) may be
// started ahead; records the moment each was handed over for, and which answers the
// scheduler had taken when each timeout check ran.
class TAheadProbes : public TFakeProbes {
public:
    TAheadProbes(int n, const uint32_t* tick, int blocked)
        : TFakeProbes(n, tick), Blocked(blocked), DueAt(size_t(n), -1), AnswersAtCheck(size_t(n), -1) {}
    bool Queues() override { return true; }
    bool CanSendAhead(int i) override { return i != Blocked; }
    void SendProbeAt(int i, uint32_t tick) override {
        if (int64_t(tick) < int64_t(*Tick)) ++Late;
        DueAt[size_t(i)] = int64_t(tick);
        SendProbe(i);
    }
    void CheckTimeout(int i) override {
        AnswersAtCheck[size_t(i)] = AnswersUntil;
        TFakeProbes::CheckTimeout(i);
    }
    void AnswersBefore(uint32_t tick) override { AnswersUntil = std::max(AnswersUntil, int64_t(tick)); }
    void CancelAhead() override { ++Cancels; }
    int Blocked;
    std::vector<int64_t> DueAt, AnswersAtCheck;
    int64_t AnswersUntil = -1;
    int Late = 0, Cancels = 0;
};

class TFixture {
public:
    TFixture(int services, int intervalMs, uint32_t startTick = 100000, TFakeProbes* probes = nullptr)
        : Tick(startTick), Probes(services, &Tick) {
        Clock::SetTickSource([this] { return Tick; });
        TSequence::Probes = probes ? probes : &Probes;
        Session = new TSession;
        Sequence = new TSequence;
        Sequence->MasterTimer->setInterval(intervalMs);
        StatusLog = &Log;
        QObject::connect(MonitorEvents(), &TMonitorEvents::ScrolledLeft, &Watcher, [this](int shift) { Scrolled += shift; });
    }
    ~TFixture() {
        delete Sequence;
        Sequence = nullptr;
        delete Session;
        Session = nullptr;
        TSequence::Probes = nullptr;
        StatusLog = nullptr;
        Clock::SetTickSource({});
    }
    // Moves the clock on in steps of at most `every` ms, with a step-timer tick after each.
    void Advance(uint32_t ms, uint32_t every) {
        for (uint32_t done = 0; done < ms;) {
            const uint32_t d = std::min(every, ms - done);
            Tick += d;
            done += d;
            if (Sequence->StepTimer->isActive()) Sequence->Step();
        }
    }
    TestEnv Env;
    uint32_t Tick;
    TFakeProbes Probes;
    // A log that only counts its Syncs, and tells of each.
    struct TCountingLog : TStatusLog {
        int Syncs = 0;
        std::function<void()> OnSync;
        void WriteToLog(const TLogService&, int, int, int, TDateTime) override {}
        void Sync() override {
            ++Syncs;
            if (OnSync) OnSync();
        }
    } Log;
    QObject Watcher;
    int Scrolled = 0;
};

} // namespace

class tst_Session : public QObject {
    Q_OBJECT
private slots:
    void StepAndLag_data();
    void StepAndLag();
    void OneServiceTiming();
    void CatchUpAfterLateTicks();
    void FinalizeCompletesPass();
    void TickCounterWraps();
    void NoServices();
    void HistoryShift();
    void NewSessionDropsRestOfPass();
    void BatchedPass_data();
    void BatchedPass();
    void RealClock();
    void AheadPass();
    void AheadCatchUp();
};

void tst_Session::StepAndLag_data() {
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("count");
    QTest::addColumn<qint64>("step");
    QTest::addColumn<int>("lag");
    QTest::addColumn<bool>("batched");
    QTest::newRow("1 service") << 60000 << 1 << qint64(5000) << 1 << false;
    QTest::newRow("10 services") << 60000 << 10 << qint64(5000) << 1 << false;
    QTest::newRow("100 services") << 60000 << 100 << qint64(550) << 9 << false;
    QTest::newRow("200 services") << 60000 << 200 << qint64(275) << 18 << false;
    QTest::newRow("10 s, 3 services") << 10000 << 3 << qint64(1666) << 3 << false;
    QTest::newRow("one per millisecond") << 60000 << 55000 << qint64(1) << 5000 << false;
    QTest::newRow("more services than milliseconds") << 60000 << 100000 << qint64(0) << 9090 << true;
    QTest::newRow("interval equal to the probe timeout") << 5000 << 3 << qint64(0) << 15000 << true;
}

void tst_Session::StepAndLag() {
    QFETCH(int, interval);
    QFETCH(int, count);
    QFETCH(qint64, step);
    QFETCH(int, lag);
    QFETCH(bool, batched);
    TFixture f(count, interval);
    Sequence->Start();
    QCOMPARE(Sequence->StepMs(), step);
    QCOMPARE(Sequence->Lag, lag);
    QCOMPARE(Sequence->Batched(), batched);
    QCOMPARE(Sequence->StepTimer->interval(), batched ? 5 : int(step));
    QVERIFY(Sequence->StepTimer->isActive());
    QCOMPARE(Session->Column, 0);
    QCOMPARE(Sequence->Current, -1);
    QCOMPARE(Sequence->Target, -1);
    QVERIFY(!Sequence->Finished);
}

void tst_Session::OneServiceTiming() {
    TFixture f(1, 60000);
    Sequence->Start();
    const uint32_t t0 = f.Tick;
    f.Advance(4999, 4999);
    QCOMPARE(f.Probes.Sends, 0);
    f.Advance(1, 1);
    QCOMPARE(f.Probes.SentAt[0], int64_t(t0 + 5000)); // about 5 s after the pass began
    f.Advance(4999, 4999);
    QCOMPARE(f.Probes.Checks, 0);
    f.Advance(1, 1);
    QCOMPARE(f.Probes.CheckedAt[0], int64_t(t0 + 10000)); // its check 5 s later
    QVERIFY(!Sequence->Finished);
    f.Advance(5000, 5000);
    QVERIFY(Sequence->Finished);
    QVERIFY(!Sequence->StepTimer->isActive());
}

void tst_Session::CatchUpAfterLateTicks() {
    // 100 services: step 550, lag 9. The GUI thread is busy for 50 steps; one tick then sends
    // every probe the time has passed, in order, and the checks that are due.
    TFixture f(100, 60000);
    Sequence->Start();
    f.Advance(550 * 50, 550 * 50);
    QCOMPARE(Sequence->Target, 49);
    QCOMPARE(f.Probes.Sends, 50);
    QCOMPARE(f.Probes.Checks, 41);
    std::vector<int> expected;
    for (int i = 0; i <= 49; ++i) {
        expected.push_back(i);
        if (i - 9 >= 0) expected.push_back(-1 - (i - 9));
    }
    QCOMPARE(f.Probes.Order, expected);
    // From here on regular ticks: one probe and one check per step, nothing skipped.
    f.Advance(550 * 60, 550);
    QCOMPARE(f.Probes.Sends, 100);
    QCOMPARE(f.Probes.Checks, 100);
    QCOMPARE(f.Probes.Duplicates, 0);
    QCOMPARE(f.Probes.CheckBeforeSend, 0);
    QVERIFY(Sequence->Finished);
}

void tst_Session::FinalizeCompletesPass() {
    // The master timer comes before the pass finished: the old pass is completed first (all
    // probes and checks in the old column), then the new one begins in the next column.
    TFixture f(10, 12000); // step min(5000, 7000/10 = 700), lag 7
    Sequence->Start();
    f.Advance(700 * 3, 700);
    QCOMPARE(f.Probes.Sends, 3);
    Sequence->Start();
    QCOMPARE(f.Probes.Sends, 10);
    QCOMPARE(f.Probes.Checks, 10);
    QCOMPARE(f.Probes.CheckBeforeSend, 0);
    QCOMPARE(Session->Column, 1);
    QCOMPARE(Sequence->Current, -1);
    QVERIFY(!Sequence->Finished);
    QCOMPARE(f.Log.Syncs, 2);
}

void tst_Session::TickCounterWraps() {
    TFixture f(1, 60000, 0xFFFFFFFFu - 2000);
    Sequence->Start();
    f.Advance(5000, 1000); // the counter wraps 2 s into the pass
    QCOMPARE(f.Probes.Sends, 1);
    f.Advance(5000, 1000);
    QCOMPARE(f.Probes.Checks, 1);
    QCOMPARE(f.Probes.CheckedAt[0] - f.Probes.SentAt[0], int64_t(5000));
}

void tst_Session::NoServices() {
    TFixture f(0, 60000);
    Sequence->Start();
    QCOMPARE(f.Log.Syncs, 1);
    QCOMPARE(Session->Column, -1);
    QVERIFY(!Sequence->StepTimer->isActive());
}

void tst_Session::HistoryShift() {
    TFixture f(1, 60000);
    Session->Column = 1378;
    Session->TimeOrigin = 1000.0;
    Sequence->Start();
    QCOMPARE(Session->Column, 1379);
    QCOMPARE(f.Scrolled, 0);
    Sequence->Start();
    QCOMPARE(Session->Column, 1320);
    QCOMPARE(f.Scrolled, 60);
    QCOMPARE(Session->TimeOrigin, 1000.0 + 60 * 60000 / 86400000.0);
}

void tst_Session::NewSessionDropsRestOfPass() {
    TFixture f(10, 60000);
    Session->Start();
    QCOMPARE(f.Probes.StatInits, 1);
    QCOMPARE(Sequence->MasterTimer->interval(), 60000);
    QVERIFY(Sequence->MasterTimer->isActive());
    f.Advance(5000 * 3, 5000);
    QCOMPARE(f.Probes.Sends, 3);
    Sequence->MasterTimer->stop(); // App.Stop
    Sequence->StepTimer->stop();
    Session->Start();
    QCOMPARE(Session->Column, 0);
    QCOMPARE(f.Probes.Sends, 3); // the new sequence starts over, the old pass is not completed
    f.Advance(5000, 5000);
    QCOMPARE(f.Probes.Order.back(), 0);
}

void tst_Session::BatchedPass_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("tickEvery");
    QTest::newRow("100,000 services, 60 s, regular ticks") << 100000 << 60000 << 5;
    QTest::newRow("100,000 services, 60 s, late ticks") << 100000 << 60000 << 700;
    QTest::newRow("3 services, 5 s interval") << 3 << 5000 << 5;
}

void tst_Session::BatchedPass() {
    // Every service is probed once per interval and checked once, after its probe, about one
    // probe timeout later; the probes spread over the interval less the probe timeout.
    QFETCH(int, count);
    QFETCH(int, interval);
    QFETCH(int, tickEvery);
    TFixture f(count, interval);
    Sequence->Start();
    const uint32_t t0 = f.Tick;
    f.Advance(uint32_t(interval), uint32_t(tickEvery));
    Sequence->Start(); // the next master tick finalizes what is left
    QCOMPARE(f.Probes.Sends, count);
    QCOMPARE(f.Probes.Checks, count);
    QCOMPARE(f.Probes.Duplicates, 0);
    QCOMPARE(f.Probes.CheckBeforeSend, 0);
    const int64_t span = interval - 5000;
    int64_t lastSend = 0, minGap = INT64_MAX, maxGap = 0;
    for (int i = 0; i < count; ++i) {
        lastSend = std::max(lastSend, f.Probes.SentAt[size_t(i)] - int64_t(t0));
        const int64_t gap = f.Probes.CheckedAt[size_t(i)] - f.Probes.SentAt[size_t(i)];
        minGap = std::min(minGap, gap);
        maxGap = std::max(maxGap, gap);
    }
    if (span > 0) {
        QVERIFY2(lastSend <= span + tickEvery, qPrintable(QString::number(lastSend)));
        QVERIFY2(lastSend >= span - tickEvery - 1, qPrintable(QString::number(lastSend)));
        QVERIFY2(minGap >= 5000 - tickEvery - 1, qPrintable(QString::number(minGap)));
        QVERIFY2(maxGap <= 5000 + tickEvery + 1, qPrintable(QString::number(maxGap)));
    } else {
        // No span: all probes at the first tick, the checks when the next pass begins.
        QCOMPARE(lastSend, int64_t(tickEvery));
        QCOMPARE(minGap, int64_t(interval - tickEvery));
    }
}

void tst_Session::RealClock() {
    // One pass on the real clock and real timers: 2 services, 6 s interval: step 500, lag 10.
    TestEnv env;
    TFakeProbes probes(2, nullptr);
    uint32_t dummy = 0;
    probes.Tick = &dummy;
    TSequence::Probes = &probes;
    Session = new TSession;
    Sequence = nullptr;
    Session->Start(); // makes the sequence (60 s) and starts its first pass
    Sequence->MasterTimer->setInterval(6000);
    Session->Start();
    Sequence->MasterTimer->stop(); // one pass only
    QVERIFY(QTest::qWaitFor([&] { return probes.Checks >= 2 && Sequence->Finished; }, 15000));
    QCOMPARE(probes.Sends, 2);
    QCOMPARE(probes.Checks, 2);
    QCOMPARE(probes.Order, (std::vector<int>{0, 1, -1, -2}));
    QVERIFY(Sequence->Finished);
    delete Sequence;
    Sequence = nullptr;
    delete Session;
    Session = nullptr;
    TSequence::Probes = nullptr;
}

void tst_Session::AheadPass() {
    // 1,000 services at 60 s: step 55 ms, lag 90. The Ping probes go to the engine ahead, each
    // for its own moment; the one the engine cannot take is started by a wake-up at its moment;
    // each timeout check runs after the answers up to its moment were taken; and the GUI thread
    // wakes about once a second, not once a step.
    TAheadProbes probes(1000, nullptr, 500);
    TFixture f(1000, 60000, 100000, &probes);
    probes.Tick = &f.Tick;
    // Writing out the log (a large buffer after many changes) waits until the first probes of
    // the pass are on their way.
    int handedOverAtSync = -1;
    f.Log.OnSync = [&] { handedOverAtSync = probes.Sends; };
    Sequence->Start();
    QCOMPARE(f.Log.Syncs, 1);
    QVERIFY2(handedOverAtSync > 0, qPrintable(QString::number(handedOverAtSync)));
    f.Log.OnSync = nullptr;
    QVERIFY(Sequence->StepTimer->isSingleShot());
    int wakes = 0;
    while (!Sequence->Finished && wakes < 5000) {
        QVERIFY(Sequence->StepTimer->isActive());
        f.Tick += uint32_t(Sequence->StepTimer->interval());
        ++wakes;
        Sequence->Step();
    }
    QVERIFY(Sequence->Finished);
    QCOMPARE(probes.Sends, 1000);
    QCOMPARE(probes.Checks, 1000);
    QCOMPARE(probes.Duplicates, 0);
    QCOMPARE(probes.CheckBeforeSend, 0);
    QCOMPARE(probes.Late, 0);
    for (int i : {0, 1, 499, 501, 999})
        QCOMPARE(probes.DueAt[size_t(i)], int64_t(100000 + (i + 1) * 55));
    QVERIFY(probes.SentAt[0] < probes.DueAt[0]);
    QCOMPARE(probes.DueAt[500], int64_t(-1));
    QCOMPARE(probes.SentAt[500], int64_t(100000 + 501 * 55));
    for (int i : {0, 1, 500, 909, 999}) {
        QCOMPARE(probes.AnswersAtCheck[size_t(i)], int64_t(100000 + (i + 91) * 55));
        QVERIFY(probes.CheckedAt[size_t(i)] >= int64_t(100000 + (i + 91) * 55));
        QVERIFY(probes.CheckedAt[size_t(i)] <= int64_t(100000 + (i + 91) * 55 + 1000));
    }
    // The pass lasts 1,090 steps of 55 ms; a wake-up a second or so, and one for 500.
    QVERIFY2(wakes <= 65, qPrintable(QString::number(wakes)));

    // A pass replaced before its end drops what was handed over and not sent.
    Sequence->Start();
    f.Tick += uint32_t(Sequence->StepTimer->interval());
    Sequence->Step();
    QCOMPARE(probes.Cancels, 0);
    delete Sequence;
    Sequence = nullptr;
    QCOMPARE(probes.Cancels, 1);
}

void tst_Session::AheadCatchUp() {
    // 1,000 services at 60 s: step 55 ms, lag 90. Each wake-up hands over the probes due up to
    // 4 s past the next one, so a GUI thread held up for 3.5 s makes no probe late. Held up
    // longer, the probes whose moments passed meanwhile still go to the engine, in order, each
    // for its own moment (the engine sends them at once and counts how late), not started by
    // the GUI thread on its own.
    TAheadProbes probes(1000, nullptr, -1);
    TFixture f(1000, 60000, 100000, &probes);
    probes.Tick = &f.Tick;
    Sequence->Start();
    QCOMPARE(probes.Sends, 90); // moments up to 1,000 + 4,000 ms: indexes 0 to 89
    f.Tick += 3500;
    Sequence->Step();
    QCOMPARE(probes.Late, 0);
    QCOMPARE(probes.Sends, 154); // up to 4,500 + 4,000 ms
    f.Tick += 7000;
    Sequence->Step();
    // Indexes 154 to 189 came due during the second stall; then up to 11,500 + 4,000 ms.
    QCOMPARE(probes.Late, 36);
    QCOMPARE(probes.Sends, 281);
    for (int i = 0; i < 281; ++i) QCOMPARE(probes.DueAt[size_t(i)], int64_t(100000 + (i + 1) * 55));
    std::vector<int> order;
    for (int i : probes.Order)
        if (i >= 0) order.push_back(i);
    for (int i = 0; i < 281; ++i) QCOMPARE(order[size_t(i)], i);
    QCOMPARE(probes.Checks, 100); // indexes 0 to 99: moments up to 10,500 ms less the lag
    QCOMPARE(probes.Duplicates, 0);
    QCOMPARE(probes.CheckBeforeSend, 0);
}

QTEST_MAIN(tst_Session)
#include "tst_Session.moc"
