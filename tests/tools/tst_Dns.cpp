// The forward look-up window: its queue (newest first, one look-up at a time), its time-out, and
// real look-ups against the test's own resolvers.
#include "DnsNamespaces.h"
#include "support/TestEnv.h"
#include "tools/U_Dns.h"

#include <QHostAddress>
#include <QTest>
#include <QtEndian>

#include <condition_variable>
#include <mutex>

namespace {
// Stands for a node interface: its DNS name and the addresses it was given.
struct TFakeInt {
    explicit TFakeInt(QString name = QString()) : DnsName(std::move(name)) {}
    QString DnsName;
    QString IpAddress = QStringLiteral("0.0.0.0");
    QStringList Taken;
};
TNodeInt* AsInt(TFakeInt& i) { return reinterpret_cast<TNodeInt*>(&i); }
TFakeInt& Fake(TNodeInt* i) { return *reinterpret_cast<TFakeInt*>(i); }

QString SpacesWhy;

// Answers from a table; the names listed in Slow block until Release.
struct TFakeDns {
    std::mutex Mutex;
    std::condition_variable Cv;
    bool Released = false;
    QStringList Issued;

    TResolverPool::Work Work(QMap<QString, QString> table, QStringList slow = {}) {
        return [this, table, slow](const TResolverPool::TRequest& request) {
            const QString name = QString::fromUtf8(request.Name);
            std::unique_lock lock(Mutex);
            Issued << name;
            if (slow.contains(name)) Cv.wait(lock, [&] { return Released; });
            TResolveResult r;
            if (!table.contains(name)) r.Error = ResolverError::HostNotFound;
            else r.Addresses.push_back(qToBigEndian(QHostAddress(table[name]).toIPv4Address()));
            return r;
        };
    }
    void Release() {
        std::lock_guard lock(Mutex);
        Released = true;
        Cv.notify_all();
    }
};
} // namespace

class tst_Dns : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void EmptyNameStartsNothing();
    void TypingQueuesOneEntryPerKeyAndNewestGoesFirst();
    void TimeOutLeavesInterfaceAndMovesOn();
    void ForgottenInterfaceIsNeverWritten();
    void RealLookUps_data();
    void RealLookUps();
    void SilentServerDoesNotHoldTheQueue();

private:
    TDnsNamespaces Spaces;
    std::unique_ptr<TestEnv> Env;
};

void tst_Dns::initTestCase() {
    if (!TDnsNamespaces::Inside().isEmpty()) return;
    SpacesWhy = TDnsNamespaces::Unavailable();
    if (!SpacesWhy.isEmpty()) {
        qWarning("namespace tests skip: %s", qPrintable(SpacesWhy));
        return;
    }
    // Where namespaces can be made, failing to make them is a fault, not a reason to skip.
    if (!Spaces.Create(SpacesWhy)) {
        Spaces.Destroy();
        QFAIL(qPrintable(SpacesWhy));
    }
}

void tst_Dns::cleanupTestCase() { Spaces.Destroy(); }

void tst_Dns::init() {
    Env = std::make_unique<TestEnv>();
    FormDns = new TFormDns(Env->Owner);
    TFormDns::DnsNameOf = [](TNodeInt* i) { return Fake(i).DnsName; };
    TFormDns::TakeAddress = [](TNodeInt* i, const QString& address) {
        Fake(i).IpAddress = address;
        Fake(i).Taken << address;
    };
}

void tst_Dns::cleanup() {
    delete FormDns;
    FormDns = nullptr;
    TFormDns::DnsNameOf = nullptr;
    TFormDns::TakeAddress = nullptr;
    QCOMPARE(Env->BugLines(), QStringList());
    Env.reset();
}

void tst_Dns::EmptyNameStartsNothing() {
    TFakeDns dns;
    FormDns->Pool()->SetWork(dns.Work({}));
    TFakeInt i;
    FormDns->ResolveHostname(AsInt(i));
    FormDns->ResolveHostname(nullptr);
    QVERIFY(FormDns->Queue.empty());
    QVERIFY(!FormDns->TimeoutTimer->isActive());
    QCOMPARE(FormDns->Pool()->Outstanding(), 0);
}

void tst_Dns::TypingQueuesOneEntryPerKeyAndNewestGoesFirst() {
    TFakeDns dns;
    // Each prefix resolves to an address of its own, so a stale answer would show.
    FormDns->Pool()->SetWork(dns.Work({{QStringLiteral("a"), QStringLiteral("10.0.0.1")},
                                       {QStringLiteral("al"), QStringLiteral("10.0.0.2")},
                                       {QStringLiteral("alpha"), QStringLiteral("10.0.0.3")}}));
    TFakeInt i;
    for (const char* typed : {"a", "al", "alpha"}) {
        i.DnsName = QString::fromLatin1(typed);
        FormDns->ResolveHostname(AsInt(i));
    }
    QCOMPARE(int(FormDns->Queue.size()), 3);
    QVERIFY(!FormDns->Queue.front()->New);
    QCOMPARE(FormDns->Pool()->Outstanding(), 1);
    QTRY_VERIFY(FormDns->Queue.empty());
    QCOMPARE(i.Taken, QStringList(3, QStringLiteral("10.0.0.3")));
    QVERIFY(!FormDns->TimeoutTimer->isActive());
}

void tst_Dns::TimeOutLeavesInterfaceAndMovesOn() {
    TFakeDns dns;
    FormDns->Pool()->SetWork(dns.Work({{QStringLiteral("fast"), QStringLiteral("10.0.0.9")},
                                       {QStringLiteral("slow"), QStringLiteral("10.0.0.8")}},
                                      {QStringLiteral("slow")}));
    FormDns->TimeoutMs = 300;
    TFakeInt slow{QStringLiteral("slow")}, fast{QStringLiteral("fast")}, later{QStringLiteral("fast")};
    FormDns->ResolveHostname(AsInt(slow));
    FormDns->ResolveHostname(AsInt(fast));
    QTRY_COMPARE(fast.IpAddress, QStringLiteral("10.0.0.9"));
    // The slow one is issued again and times out; the interface keeps its address.
    QTRY_VERIFY(FormDns->Queue.empty());
    QCOMPARE(slow.Taken, QStringList());
    QCOMPARE(slow.IpAddress, QStringLiteral("0.0.0.0"));
    // The worker still blocked on the slow name does not hold the next request, and its late
    // answer goes nowhere.
    FormDns->ResolveHostname(AsInt(later));
    QTRY_COMPARE(later.IpAddress, QStringLiteral("10.0.0.9"));
    dns.Release();
    QTest::qWait(100);
    QCOMPARE(slow.Taken, QStringList());
}

void tst_Dns::ForgottenInterfaceIsNeverWritten() {
    TFakeDns dns;
    FormDns->Pool()->SetWork(dns.Work({{QStringLiteral("slow"), QStringLiteral("10.0.0.8")},
                                       {QStringLiteral("fast"), QStringLiteral("10.0.0.9")}},
                                      {QStringLiteral("slow")}));
    TFakeInt gone{QStringLiteral("slow")}, stays{QStringLiteral("fast")};
    FormDns->ResolveHostname(AsInt(stays));
    FormDns->ResolveHostname(AsInt(gone));
    FormDns->ResolveHostname(AsInt(gone));
    FormDns->Forget(AsInt(gone));
    QCOMPARE(int(FormDns->Queue.size()), 1);
    QTRY_COMPARE(stays.IpAddress, QStringLiteral("10.0.0.9"));
    dns.Release();
    QTest::qWait(100);
    QCOMPARE(gone.Taken, QStringList());
    QVERIFY(FormDns->Queue.empty());
}

void tst_Dns::RealLookUps_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("address"); // empty: the interface keeps its address
    QTest::newRow("dns") << QStringLiteral("alpha.nyvora.test") << QStringLiteral("127.0.0.10");
    QTest::newRow("forward only") << QStringLiteral("fwdonly.nyvora.test") << QStringLiteral("127.0.0.13");
    QTest::newRow("hosts file") << QStringLiteral("hostsonly.nyvora.test") << QStringLiteral("127.0.0.20");
    QTest::newRow("no such name") << QStringLiteral("nosuch.nyvora.test") << QString();
    QTest::newRow("dotted address") << QStringLiteral("127.0.0.42") << QStringLiteral("127.0.0.42");
}

void tst_Dns::RealLookUps() {
    RUN_INSIDE(Spaces, "answering");
    QFETCH(QString, name);
    QFETCH(QString, address);
    TFakeInt i{name};
    FormDns->ResolveHostname(AsInt(i));
    QTRY_VERIFY_WITH_TIMEOUT(FormDns->Queue.empty(), 15000);
    QCOMPARE(i.Taken, address.isEmpty() ? QStringList() : QStringList{address});
}

void tst_Dns::SilentServerDoesNotHoldTheQueue() {
    RUN_INSIDE(Spaces, "silent");
    TSilentDnsServer server;
    QVERIFY(server.Start());
    FormDns->TimeoutMs = 1000;
    TFakeInt dns1{QStringLiteral("alpha.nyvora.test")}, dns2{QStringLiteral("beta.nyvora.test")},
        local{QStringLiteral("hostsonly.nyvora.test")};
    FormDns->ResolveHostname(AsInt(dns1));
    FormDns->ResolveHostname(AsInt(dns2));
    QTRY_VERIFY_WITH_TIMEOUT(FormDns->Queue.empty(), 15000);
    QVERIFY(server.Queries > 0);
    QCOMPARE(dns1.Taken, QStringList());
    QCOMPARE(dns2.Taken, QStringList());
    // Both workers may still be blocked in the system resolver; the window answers the next one.
    FormDns->ResolveHostname(AsInt(local));
    QTRY_COMPARE_WITH_TIMEOUT(local.Taken, QStringList{QStringLiteral("127.0.0.20")}, 15000);
}

QTEST_MAIN(tst_Dns)
#include "tst_Dns.moc"
