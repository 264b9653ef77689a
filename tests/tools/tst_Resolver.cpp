// The look-up pool on its own: bounded threads, time-outs, cancelling, answers on the owner's
// thread, and what happens to the answers of look-ups nobody waits for any more. The blocking
// work is replaced by a gate the test opens, so a "silent server" is exact here.
#include "platform/P_Resolver.h"
#include "support/EventPasses.h"

#include <QTest>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

namespace {
// Work that blocks until the test opens the gate, counting how often it ran.
struct TGate {
    std::mutex Mutex;
    std::condition_variable Cv;
    bool Open = false;
    std::atomic<int> Started{0};
    std::atomic<int> Inside{0};
    std::atomic<int> MostInside{0};

    TResolverPool::Work Work() {
        return [this](const TResolverPool::TRequest& request) {
            ++Started;
            const int now = ++Inside;
            int most = MostInside.load();
            while (now > most && !MostInside.compare_exchange_weak(most, now)) {}
            std::unique_lock lock(Mutex);
            Cv.wait(lock, [&] { return Open; });
            --Inside;
            TResolveResult r;
            if (request.Reverse) r.Name = QStringLiteral("host-%1").arg(request.Address >> 24);
            else r.Addresses.push_back(0x0100007f);
            return r;
        };
    }
    void Release() {
        std::lock_guard lock(Mutex);
        Open = true;
        Cv.notify_all();
    }
};
} // namespace

class tst_Resolver : public QObject {
    Q_OBJECT
private slots:
    void BoundedPoolAnswersEveryLookUpByItsTimeout();
    void AnswersComeOnTheOwnerThreadAndCancelledOnesNever();
    void LookUpsThatCannotStart();
    void DestroyedWhileWorkersAreBlocked();
};

void tst_Resolver::BoundedPoolAnswersEveryLookUpByItsTimeout() {
    TGate gate;
    TResolverPool pool(3);
    pool.SetWork(gate.Work());
    std::map<TResolverPool::Handle, int> answers; // handle -> error code
    int calls = 0;
    for (int i = 1; i <= 20; ++i) {
        const auto h = pool.LookupAddress(QStringLiteral("127.0.0.%1").arg(i), 150,
                                          [&](TResolverPool::Handle handle, const TResolveResult& r) {
                                              ++calls;
                                              answers[handle] = r.Error;
                                          });
        QVERIFY(h != 0);
    }
    QCOMPARE(pool.Outstanding(), 20);
    QTRY_COMPARE_WITH_TIMEOUT(calls, 20, 10000);
    QCOMPARE(int(answers.size()), 20);
    for (const auto& [h, error] : answers) QCOMPARE(error, ResolverError::TimedOut);
    QVERIFY(pool.PeakWorkers() <= 3);
    QVERIFY(gate.MostInside.load() <= 3);
    QCOMPARE(pool.Outstanding(), 0);

    // The blocked workers finish; their answers and the expired queue are dropped, nothing runs
    // for look-ups that timed out while waiting, and nobody is called twice.
    gate.Release();
    QTRY_COMPARE(gate.Inside.load(), 0);
    // The pool works again afterwards; by the time this later look-up is answered, the
    // released workers are long past the point where they would have posted theirs.
    QString name;
    pool.LookupAddress(QStringLiteral("10.0.0.7"), 5000,
                       [&](TResolverPool::Handle, const TResolveResult& r) { name = r.Name; });
    QTRY_COMPARE(name, QStringLiteral("host-7"));
    EventLoopPasses();
    QCOMPARE(calls, 20);
    QVERIFY(gate.Started.load() <= 4); // the three blocked ones and this one
    QVERIFY(pool.Workers() <= 3);
}

void tst_Resolver::AnswersComeOnTheOwnerThreadAndCancelledOnesNever() {
    TGate gate;
    TResolverPool pool(4);
    pool.SetWork(gate.Work());
    QThread* owner = QThread::currentThread();
    int kept = 0, cancelledCalls = 0;
    bool wrongThread = false;
    std::vector<TResolverPool::Handle> cancel;
    for (int i = 0; i < 8; ++i) {
        const bool drop = i % 2 == 0;
        const auto h = pool.LookupAddress(QStringLiteral("10.0.0.%1").arg(i), 10000,
                                          [&, drop](TResolverPool::Handle, const TResolveResult& r) {
                                              wrongThread |= QThread::currentThread() != owner;
                                              QCOMPARE(r.Error, ResolverError::None);
                                              ++(drop ? cancelledCalls : kept);
                                          });
        if (drop) cancel.push_back(h);
    }
    // Cancelled both before and while their work runs.
    for (auto h : cancel) QVERIFY(pool.Cancel(h));
    QVERIFY(!pool.Cancel(cancel.front()));
    gate.Release();
    QTRY_COMPARE(kept, 4);
    QTRY_COMPARE(gate.Inside.load(), 0);
    // A look-up made after them is answered after any answer they could still give.
    bool later = false;
    pool.LookupAddress(QStringLiteral("10.0.0.9"), 10000, [&](TResolverPool::Handle, const TResolveResult&) { later = true; });
    QTRY_VERIFY(later);
    EventLoopPasses();
    QCOMPARE(cancelledCalls, 0);
    QVERIFY(!wrongThread);
    QCOMPARE(pool.Outstanding(), 0);
}

void tst_Resolver::LookUpsThatCannotStart() {
    TResolverPool pool(2);
    int calls = 0;
    auto done = [&](TResolverPool::Handle, const TResolveResult&) { ++calls; };
    QCOMPARE(pool.LookupAddress(QStringLiteral("300.1.1.1"), 1000, done), 0u);
    QCOMPARE(pool.LookupAddress(QStringLiteral("1.2.3"), 1000, done), 0u);
    QCOMPARE(pool.LookupName(QByteArray(), 1000, done), 0u);
    QCOMPARE(pool.LookupName(QByteArray("a\0b", 3), 1000, done), 0u);
    QCOMPARE(pool.Outstanding(), 0);
    EventLoopPasses();
    QCOMPARE(calls, 0);
}

void tst_Resolver::DestroyedWhileWorkersAreBlocked() {
    TGate gate;
    int calls = 0;
    {
        TResolverPool pool(2);
        pool.SetWork(gate.Work());
        for (int i = 0; i < 5; ++i)
            pool.LookupAddress(QStringLiteral("10.0.0.%1").arg(i), 10000,
                               [&](TResolverPool::Handle, const TResolveResult&) { ++calls; });
        QTRY_COMPARE(gate.Inside.load(), 2);
    }
    // The workers outlive the pool; their answers go nowhere.
    gate.Release();
    QTRY_COMPARE(gate.Inside.load(), 0);
    EventLoopPasses(); // nothing can be posted to a pool that is gone, and nothing was
    QCOMPARE(calls, 0);
    QCOMPARE(gate.Started.load(), 2);
}

QTEST_GUILESS_MAIN(tst_Resolver)
#include "tst_Resolver.moc"
