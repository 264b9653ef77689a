// The forward look-up window: its queue (newest first, one look-up at a time), its time-out, and
// real look-ups against the test's own resolvers.
#include "DnsNamespaces.h"
#include "support/EventPasses.h"
#include "support/TestEnv.h"
#include "model/U_ModelEvents.h"
#include "tools/U_Dns.h"

#include "model/U_FormView.h"
#include "model/U_Connection.h"
#include "model/U_Node.h"
#include "model/U_NodeInt.h"

#include <QHostAddress>
#include <QTest>
#include <QtEndian>

#include <condition_variable>
#include <mutex>

namespace {
QString SpacesWhy;

// Answers from a table; the names listed in Slow block until Release.
struct TFakeDns {
    std::mutex Mutex;
    std::condition_variable Cv;
    bool Released = false;
    QStringList Issued;
    int Answered = 0; // look-ups whose work has returned

    TResolverPool::Work Work(QMap<QString, QString> table, QStringList slow = {}) {
        return [this, table, slow](const TResolverPool::TRequest& request) {
            const QString name = QString::fromUtf8(request.Name);
            std::unique_lock lock(Mutex);
            Issued << name;
            if (slow.contains(name)) Cv.wait(lock, [&] { return Released; });
            TResolveResult r;
            if (!table.contains(name)) r.Error = ResolverError::HostNotFound;
            else r.Addresses.push_back(qToBigEndian(QHostAddress(table[name]).toIPv4Address()));
            ++Answered;
            return r;
        };
    }
    void Release() {
        std::lock_guard lock(Mutex);
        Released = true;
        Cv.notify_all();
    }
    // Every look-up issued has its answer, so what the pool does with it is posted by now or soon.
    bool AllAnswered() {
        std::lock_guard lock(Mutex);
        return Answered == Issued.size();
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
    void NameEmptiedWhileQueuedFailsAtOnce();
    void ForgottenInterfaceIsNeverWritten();
    void RealLookUps_data();
    void RealLookUps();
    void SilentServerDoesNotHoldTheQueue();

private:
    // A node interface with a DNS name, on a node of its own.
    TNodeInt* Interface(const QString& dnsName);

    TDnsNamespaces Spaces;
    std::unique_ptr<TestEnv> Env;
    TFormDns* FormDns = nullptr;
    TFormView* View = nullptr;
    QStringList Shown; // what the Properties window's address field was given, in order
};

TNodeInt* tst_Dns::Interface(const QString& dnsName) {
    QPixmap picture(32, 32);
    picture.fill(Qt::white);
    auto* node = new TNode(picture, QStringLiteral("pc.bmp"), 20, 20, 32, 32, QStringLiteral("pc"), View, true);
    // Every interface belongs to a connection; destroying the node goes through it.
    auto* i = new TNodeInt(node, new TConnection(View), 0, 0, View, true, false);
    i->DnsName = dnsName;
    return i;
}

void tst_Dns::initTestCase() {
    Spaces.SetUp(SpacesWhy);
}

void tst_Dns::cleanupTestCase() { Spaces.Destroy(); }

void tst_Dns::init() {
    Env = std::make_unique<TestEnv>();
    FormDns = new TFormDns(Env->Owner);
    View = new TFormView(QStringLiteral("net"), 0, 0, true);
    Shown.clear();
    QObject::connect(ModelEvents(), &TModelEvents::IpAddressResolved, FormDns, [this](const QString& address) { Shown << address; });
}

void tst_Dns::cleanup() {
    // Everything on the page goes with it, and the connection an interface destroyed on its
    // own left behind.
    for (TConnection* c : TConnection::ClassVar().List.Snapshot()) c->Destroy(true);
    TFormView::Close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    View = nullptr;
    delete FormDns;
    FormDns = nullptr;
    const QStringList bugs = Env->BugLines();
    Env.reset();
    QVERIFY2(bugs.isEmpty(), qPrintable(bugs.join(QLatin1Char('\n'))));
}

void tst_Dns::EmptyNameStartsNothing() {
    TFakeDns dns;
    FormDns->Pool()->SetWork(dns.Work({}));
    TNodeInt* i = Interface(QString());
    FormDns->ResolveHostname(i);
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
    TNodeInt* i = Interface(QString());
    for (const char* typed : {"a", "al", "alpha"}) {
        i->DnsName = QString::fromLatin1(typed);
        FormDns->ResolveHostname(i);
    }
    QCOMPARE(int(FormDns->Queue.size()), 3);
    QVERIFY(!FormDns->Queue.front()->New);
    QCOMPARE(FormDns->Pool()->Outstanding(), 1);
    QTRY_VERIFY(FormDns->Queue.empty());
    QCOMPARE(Shown, QStringList(3, QStringLiteral("10.0.0.3")));
    QCOMPARE(i->IpAddress, QStringLiteral("10.0.0.3"));
    QVERIFY(!FormDns->TimeoutTimer->isActive());
}

void tst_Dns::TimeOutLeavesInterfaceAndMovesOn() {
    TFakeDns dns;
    FormDns->Pool()->SetWork(dns.Work({{QStringLiteral("fast"), QStringLiteral("10.0.0.9")},
                                       {QStringLiteral("slow"), QStringLiteral("10.0.0.8")}},
                                      {QStringLiteral("slow")}));
    FormDns->TimeoutMs = 300;
    TNodeInt* slow = Interface(QStringLiteral("slow"));
    TNodeInt* fast = Interface(QStringLiteral("fast"));
    TNodeInt* later = Interface(QStringLiteral("fast"));
    const QString before = slow->IpAddress;
    FormDns->ResolveHostname(slow);
    FormDns->ResolveHostname(fast);
    QTRY_COMPARE(fast->IpAddress, QStringLiteral("10.0.0.9"));
    // The slow one is issued again and times out; the interface keeps its address.
    QTRY_VERIFY(FormDns->Queue.empty());
    QCOMPARE(slow->IpAddress, before);
    // The worker still blocked on the slow name does not hold the next request, and its late
    // answer goes nowhere.
    FormDns->ResolveHostname(later);
    QTRY_COMPARE(later->IpAddress, QStringLiteral("10.0.0.9"));
    dns.Release();
    QTRY_VERIFY(dns.AllAnswered());
    EventLoopPasses();
    QCOMPARE(slow->IpAddress, before);
    QCOMPARE(Shown, QStringList(2, QStringLiteral("10.0.0.9")));
}

void tst_Dns::NameEmptiedWhileQueuedFailsAtOnce() {
    TFakeDns dns;
    FormDns->Pool()->SetWork(dns.Work({{QStringLiteral("x"), QStringLiteral("10.0.0.1")},
                                       {QStringLiteral("y"), QStringLiteral("10.0.0.2")}},
                                      {QStringLiteral("y")}));
    FormDns->TimeoutMs = 600000;
    TNodeInt* first = Interface(QStringLiteral("x"));
    TNodeInt* second = Interface(QStringLiteral("y"));
    const QString before = first->IpAddress;
    FormDns->ResolveHostname(first);
    FormDns->ResolveHostname(second); // issued first; "first" waits behind it
    first->DnsName.clear();
    dns.Release();
    // The emptied entry does not wait for the (here ten-minute) time-out.
    QTRY_VERIFY_WITH_TIMEOUT(FormDns->Queue.empty(), 15000);
    QCOMPARE(second->IpAddress, QStringLiteral("10.0.0.2"));
    QCOMPARE(first->IpAddress, before);
}

void tst_Dns::ForgottenInterfaceIsNeverWritten() {
    TFakeDns dns;
    FormDns->Pool()->SetWork(dns.Work({{QStringLiteral("slow"), QStringLiteral("10.0.0.8")},
                                       {QStringLiteral("fast"), QStringLiteral("10.0.0.9")}},
                                      {QStringLiteral("slow")}));
    TNodeInt* stays = Interface(QStringLiteral("fast"));
    TNodeInt* gone = Interface(QStringLiteral("slow"));
    FormDns->ResolveHostname(stays);
    FormDns->ResolveHostname(gone);
    FormDns->ResolveHostname(gone);
    // Destroying the interface takes its entries off the queue, the outstanding one too.
    gone->Destroy(true);
    QCOMPARE(int(FormDns->Queue.size()), 1);
    QTRY_COMPARE(stays->IpAddress, QStringLiteral("10.0.0.9"));
    dns.Release();
    QTRY_VERIFY(dns.AllAnswered());
    EventLoopPasses();
    QCOMPARE(Shown, QStringList{QStringLiteral("10.0.0.9")});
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
    TNodeInt* i = Interface(name);
    const QString before = i->IpAddress;
    FormDns->ResolveHostname(i);
    QTRY_VERIFY_WITH_TIMEOUT(FormDns->Queue.empty(), 15000);
    QCOMPARE(i->IpAddress, address.isEmpty() ? before : address);
    QCOMPARE(Shown, address.isEmpty() ? QStringList() : QStringList{address});
}

void tst_Dns::SilentServerDoesNotHoldTheQueue() {
    RUN_INSIDE(Spaces, "silent");
    TSilentDnsServer server;
    QVERIFY(server.Start());
    FormDns->TimeoutMs = 1000;
    TNodeInt* dns1 = Interface(QStringLiteral("alpha.nyvora.test"));
    TNodeInt* dns2 = Interface(QStringLiteral("beta.nyvora.test"));
    TNodeInt* local = Interface(QStringLiteral("hostsonly.nyvora.test"));
    const QString before = dns1->IpAddress;
    FormDns->ResolveHostname(dns1);
    FormDns->ResolveHostname(dns2);
    QTRY_VERIFY_WITH_TIMEOUT(FormDns->Queue.empty(), 15000);
    QVERIFY(server.Queries > 0);
    QCOMPARE(dns1->IpAddress, before);
    QCOMPARE(dns2->IpAddress, before);
    // Both workers may still be blocked in the system resolver; the window answers the next one.
    FormDns->ResolveHostname(local);
    QTRY_COMPARE_WITH_TIMEOUT(local->IpAddress, QStringLiteral("127.0.0.20"), 15000);
}

QTEST_MAIN(tst_Dns)
#include "tst_Dns.moc"
