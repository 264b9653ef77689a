// Reverse look-ups for discovery, against a resolver the test controls: dnsmasq with a few
// records in one network namespace, a server that never answers in another.
#include "DnsNamespaces.h"
#include "support/EventPasses.h"
#include "support/TestEnv.h"
#include "tools/U_DnsRev.h"

#include <QTest>
#include <map>

namespace {
// Stands for a segment: collects what its callbacks receive.
struct TTarget {
    // Keyed by cookie, so a second answer for the same cookie would overwrite the first: the size
    // counts distinct cookies, not calls.
    std::map<int, QString> Names;
    std::map<int, QString> Other;
    void CallBack(int cookie, const QString& name) { Names[cookie] = name; }
    void OtherCallBack(int cookie, const QString& name) { Other[cookie] = name; }
    // Binds this object's address, so a target must outlive the look-ups it is handed to. The
    // tests drain or stop them before their local target goes out of scope.
    TRevCallBack Cb() { return TRevCallBack::Of<TTarget, &TTarget::CallBack>(this); }
    TRevCallBack OtherCb() { return TRevCallBack::Of<TTarget, &TTarget::OtherCallBack>(this); }
};

QString SpacesWhy;
} // namespace

class tst_DnsRev : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void NamesFromDnsAndHostsFile();
    void StopCancelsOnlyThatCallBack();
    void SilentServerTimesOutEveryLookUp();
    void ErrorCodesOfReplies_data();
    void ErrorCodesOfReplies();
    void InvalidAddressText();

private:
    TDnsNamespaces Spaces;
    std::unique_ptr<TestEnv> Env;
    // Created in init and deleted in cleanup, so each test and each data row starts with an empty
    // list, the default time-out and a pool whose work has not been replaced.
    TFormDnsRev* FormDnsRev = nullptr;
};

void tst_DnsRev::initTestCase() {
    Spaces.SetUp(SpacesWhy);
}

void tst_DnsRev::cleanupTestCase() { Spaces.Destroy(); }

void tst_DnsRev::init() {
    Env = std::make_unique<TestEnv>();
    FormDnsRev = new TFormDnsRev(Env->Owner);
}

void tst_DnsRev::cleanup() {
    // The form was built on Env's owner, so it has to go before Env does. Bug lines are not
    // checked here, because some tests expect them; each test compares its own.
    delete FormDnsRev;
    FormDnsRev = nullptr;
    Env.reset();
}

void tst_DnsRev::NamesFromDnsAndHostsFile() {
    RUN_INSIDE(Spaces, "answering");
    TTarget t;
    // Several in flight at once; each name must come back with its own cookie.
    const QStringList addresses{QStringLiteral("127.0.0.10"), QStringLiteral("127.0.0.12"), QStringLiteral("127.0.0.11"),
                                QStringLiteral("127.0.0.20"), QStringLiteral("127.0.0.13"), QStringLiteral("10.77.1.5"),
                                QStringLiteral("fd00:211::10"), QStringLiteral("fd00:211::11")};
    // The index doubles as the cookie, which ties each expected name below to a position in the
    // address list.
    for (int i = 0; i < addresses.size(); ++i) FormDnsRev->GetHostName(i, addresses[i], t.Cb());
    QCOMPARE(int(FormDnsRev->List.size()), addresses.size());
    QTRY_VERIFY_WITH_TIMEOUT(FormDnsRev->List.empty(), 15000);
    // Cookies 1, 4 and 7 are absent. Comparing the whole map also proves that a failed look-up
    // makes no call at all, not even one with an empty name.
    const std::map<int, QString> expected{{0, QStringLiteral("alpha.nyvora.test")},
                                          {2, QStringLiteral("beta.nyvora.test")},
                                          {3, QStringLiteral("hostsonly.nyvora.test")},
                                          {5, QStringLiteral("gamma.nyvora.test")},
                                          {6, QStringLiteral("delta.nyvora.test")}}; // under ip6.arpa
    QCOMPARE(t.Names, expected);
    // 127.0.0.12 and fd00:211::11 (no such name) and 127.0.0.13 (forward record only) stay
    // without a name, silently.
    QCOMPARE(Env->BugLines(), QStringList());
}

void tst_DnsRev::StopCancelsOnlyThatCallBack() {
    RUN_INSIDE(Spaces, "answering");
    TTarget a, b;
    // All three callbacks reuse cookies 0 to 2, so only the callback itself can tell the entries
    // apart. OtherCb shares its object with Cb and differs just in the method.
    for (int i = 0; i < 3; ++i) {
        FormDnsRev->GetHostName(i, QStringLiteral("127.0.0.10"), a.Cb());
        FormDnsRev->GetHostName(i, QStringLiteral("127.0.0.11"), b.Cb());
        FormDnsRev->GetHostName(i, QStringLiteral("127.0.0.11"), a.OtherCb());
    }
    // This is a newly built callback, so matching goes by object and method. Of the 9 entries
    // queued, the 3 for a.Cb() leave at once and 6 remain.
    FormDnsRev->Stop(a.Cb());
    QCOMPARE(int(FormDnsRev->List.size()), 6);
    for (const auto& entry : FormDnsRev->List) QVERIFY(!(entry->CallBack == a.Cb()));
    QTRY_VERIFY_WITH_TIMEOUT(FormDnsRev->List.empty(), 15000);
    // The replies of the stopped look-ups came from the resolver too (the list is empty); they
    // called nothing, and nothing they left queued does.
    EventLoopPasses();
    QVERIFY(a.Names.empty());
    QCOMPARE(int(b.Names.size()), 3);
    QCOMPARE(int(a.Other.size()), 3);
    QCOMPARE(b.Names[2], QStringLiteral("beta.nyvora.test"));
    QCOMPARE(Env->BugLines(), QStringList());
}

void tst_DnsRev::SilentServerTimesOutEveryLookUp() {
    RUN_INSIDE(Spaces, "silent");
    TSilentDnsServer server;
    QVERIFY(server.Start());
    // Set before the first request, so that every look-up here runs under the short limit.
    FormDnsRev->TimeoutMs = 1500;
    TTarget t;
    // The hosts file still answers; then more look-ups than the pool has workers, all to DNS.
    FormDnsRev->GetHostName(100, QStringLiteral("127.0.0.20"), t.Cb());
    const int dnsLookUps = 2 * TFormDnsRev::MaxWorkers + 8;
    // The last octet runs from 1 to dnsLookUps and must stay below 256, or the text would be
    // refused as an invalid address and log a different line. With 123 workers it would still end
    // at 254.
    for (int i = 0; i < dnsLookUps; ++i) FormDnsRev->GetHostName(i, QStringLiteral("127.0.1.%1").arg(i + 1), t.Cb());
    QTRY_VERIFY_WITH_TIMEOUT(FormDnsRev->List.empty(), 30000);
    QCOMPARE(t.Names, (std::map<int, QString>{{100, QStringLiteral("hostsonly.nyvora.test")}}));
    QVERIFY(server.Queries > 0);
    QVERIFY(FormDnsRev->Pool()->PeakWorkers() <= TFormDnsRev::MaxWorkers);
    const QStringList bugs = Env->BugLines();
    // Each timed-out look-up logs one line of its own, including those that had to wait for a
    // worker. The count also guarantees that first() below has something to return.
    QCOMPARE(bugs.size(), dnsLookUps);
    QVERIFY2(bugs.first().endsWith(QStringLiteral("Method:  WMDnsRevCallBack. Error: WsaGetAsyncError 10060 (Connection timed out)")),
             qPrintable(bugs.first()));
}

void tst_DnsRev::ErrorCodesOfReplies_data() {
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("bug");
    // An empty bug text means the reply must pass without logging anything.
    QTest::newRow("no name") << ResolverError::NoData << QString();
    QTest::newRow("server failure") << ResolverError::TryAgain << QStringLiteral("WsaGetAsyncError 11002 (Temporary failure in name resolution)");
    QTest::newRow("no recovery") << ResolverError::NoRecovery << QStringLiteral("WsaGetAsyncError 11003 (Non-recoverable failure in name resolution)");
}

void tst_DnsRev::ErrorCodesOfReplies() {
    QFETCH(int, error);
    QFETCH(QString, bug);
    // The replacement work answers without any resolver, so this test needs no namespace. It fills
    // in a name next to the error to show that the error decides and the name is dropped.
    FormDnsRev->Pool()->SetWork([error](const TResolverPool::TRequest&) {
        TResolveResult r;
        r.Error = error;
        r.Name = QStringLiteral("ignored");
        return r;
    });
    TTarget t;
    FormDnsRev->GetHostName(0, QStringLiteral("10.1.2.3"), t.Cb());
    QTRY_VERIFY(FormDnsRev->List.empty());
    QVERIFY(t.Names.empty());
    const QStringList bugs = Env->BugLines();
    if (bug.isEmpty()) {
        QCOMPARE(bugs, QStringList());
    } else {
        QCOMPARE(bugs.size(), 1);
        QVERIFY2(bugs[0].endsWith(QStringLiteral("TFormDnsRev. Method:  WMDnsRevCallBack. Error: ") + bug), qPrintable(bugs[0]));
    }
}

void tst_DnsRev::InvalidAddressText() {
    TTarget t;
    // 256 is out of range for an octet, so the request fails inside the call: nothing is listed,
    // and the bug line can be read without waiting for events.
    FormDnsRev->GetHostName(0, QStringLiteral("10.0.0.256"), t.Cb());
    QVERIFY(FormDnsRev->List.empty());
    const QStringList bugs = Env->BugLines();
    QCOMPARE(bugs.size(), 1);
    QVERIFY2(bugs[0].endsWith(QStringLiteral("Method:  GetHostName. Error: Invalid RevDns Query Handle")), qPrintable(bugs[0]));
}

QTEST_MAIN(tst_DnsRev)
#include "tst_DnsRev.moc"
