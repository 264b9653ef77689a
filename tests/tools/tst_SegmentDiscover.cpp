// The discovery sweep of a segment: the address and netmask checks, the question for large
// ranges, and real sweeps with real echo replies and reverse names inside the look-up
// namespaces (127.0.0.0/8 answers there, and on 10.77.1.0/24 only two addresses do).
#include "DnsNamespaces.h"
#include "support/EventPasses.h"
#include "support/TestEnv.h"

#include "core/U_Dialogs.h"
#include "gui/common/U_FormError.h"
#include "model/U_FormView.h"
#include "model/U_ModelEvents.h"
#include "model/U_Segment.h"
#include "model/U_SegmentDiscover.h"
#include "monitor/U_Icmp.h"
#include "tools/U_DnsRev.h"

#include <QGroupBox>
#include <QLabel>
#include <QSet>
#include <QTest>
#include <QTimer>

namespace {
QString SpacesWhy;

// The target of a look-up that is expected to time out without an answer.
struct TLateLookUp {
    bool Called = false;
    void CallBack(int, const QString&) { Called = true; }
};

QStringList Range(const QString& prefix, int from, int to) {
    QStringList list;
    for (int i = from; i <= to; ++i) list << prefix + QString::number(i);
    return list;
}

QStringList Sorted(QStringList list) {
    std::sort(list.begin(), list.end());
    return list;
}
} // namespace

class tst_SegmentDiscover : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void Checks_data();
    void Checks();
    void SweepsTheHostAddressesAndNamesThem();
    void OnlyAnsweringHostsAreListed();
    void TwoSegmentsSweepAtOnce();
    void ClearAndDeleteCancelTheLookUps();

private:
    TSegment* NewSegment(const QString& name, const QString& network, const QString& mask);
    void StartIcmp();

    TDnsNamespaces Spaces;
    std::unique_ptr<TestEnv> Env;
    TFormDnsRev* FormDnsRev = nullptr;
    std::unique_ptr<QObject> Watcher; // the listeners of one test function
    TFormView* View = nullptr;
    QStringList Status;   // panel 3 texts, in order
    QStringList Captions; // discover button captions, in order
    QStringList Question; // texts of the boxes asked
    int Answer = MsgDlg::Yes;
};

void tst_SegmentDiscover::initTestCase() {
    Spaces.SetUp(SpacesWhy);
}

void tst_SegmentDiscover::cleanupTestCase() { Spaces.Destroy(); }

void tst_SegmentDiscover::init() {
    Env = std::make_unique<TestEnv>();
    FormDnsRev = new TFormDnsRev(Env->Owner);
    View = new TFormView(QStringLiteral("net"), 0, 0, true);
    Status.clear();
    Captions.clear();
    Question.clear();
    Answer = MsgDlg::Yes;
    Watcher = std::make_unique<QObject>();
    QObject::connect(ModelEvents(), &TModelEvents::StatusDisplay, Watcher.get(), [this](const QString& text, int panel) {
        if (panel == 3) Status << text;
    });
    QObject::connect(ModelEvents(), &TModelEvents::DiscoverCaption, Watcher.get(),
                     [this](TSegment*, const QString& caption) { Captions << caption; });
    MessageDlgAnswer = [this](const QString& text) {
        Question << text;
        return Answer;
    };
}

void tst_SegmentDiscover::cleanup() {
    for (TSegment* s : TSegment::ClassVar().List.Snapshot()) s->Destroy(true);
    delete View;
    View = nullptr;
    delete FormIcmp;
    FormIcmp = nullptr;
    delete FormDnsRev;
    FormDnsRev = nullptr;
    Watcher.reset();
    Env.reset();
}

TSegment* tst_SegmentDiscover::NewSegment(const QString& name, const QString& network, const QString& mask) {
    auto* s = new TSegment(10, 10, 400, 4, View, name, true);
    s->NetworkAddress = network;
    s->Netmask = mask;
    return s;
}

void tst_SegmentDiscover::StartIcmp() {
    FormIcmp = new TFormIcmp(Env->Owner);
    FormIcmp->InitWinsock();
    QVERIFY(FormIcmp->SocketsStarted);
    QCOMPARE(Env->BugLines(), QStringList());
}

void tst_SegmentDiscover::Checks_data() {
    QTest::addColumn<QString>("network");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<bool>("yes");      // the answer to the question, if one is asked
    QTest::addColumn<int>("error");     // numbered error shown, 0 for none
    QTest::addColumn<QString>("ask");   // the question asked, empty for none
    QTest::addColumn<int>("range");     // -1: no sweep
    QTest::addColumn<QString>("first"); // the first address probed

    QTest::newRow("24 bits") << "192.168.1.0" << "255.255.255.0" << true << 0 << "" << 255 << "192.168.1.1";
    QTest::newRow("host bits set") << "192.168.1.77" << "255.255.255.0" << true << 0 << "" << 255 << "192.168.1.1";
    QTest::newRow("1023 asks nothing") << "10.0.4.0" << "255.255.252.0" << true << 0 << "" << 1023 << "10.0.4.1";
    QTest::newRow("2047, No") << "10.0.0.0" << "255.255.248.0" << false << 0
                              << "You start discovering a range of 2047 nodes, do you want to continue ?" << -1 << "";
    QTest::newRow("2047, Yes") << "10.0.0.0" << "255.255.248.0" << true << 0
                               << "You start discovering a range of 2047 nodes, do you want to continue ?" << 2047
                               << "10.0.0.1";
    QTest::newRow("16 bits") << "172.16.9.9" << "255.255.0.0" << true << 0
                             << "You start discovering a range of 65535 nodes, do you want to continue ?" << 65535
                             << "172.16.0.1";
    QTest::newRow("15 bits") << "10.0.0.0" << "255.254.0.0" << true << 9 << "" << -1 << "";
    QTest::newRow("no mask") << "10.0.0.0" << "0.0.0.0" << true << 9 << "" << -1 << "";
    QTest::newRow("bad network") << "192.168.1" << "also bad" << true << 4 << "" << -1 << "";
    QTest::newRow("bad netmask") << "192.168.1.0" << "255.255.256.0" << true << 4 << "" << -1 << "";
    // An IPv6 segment is never swept, whatever its prefix: it says so.
    QTest::newRow("ipv6 /64") << "fd00:211::" << "/64" << true << 0
                              << "Discovery sweeps IPv4 segments only: fd00:211:: is an IPv6 network." << -1 << "";
    QTest::newRow("ipv6 /120") << "2001:db8::100" << "120" << true << 0
                               << "Discovery sweeps IPv4 segments only: 2001:db8::100 is an IPv6 network." << -1 << "";
}

void tst_SegmentDiscover::Checks() {
    QFETCH(QString, network);
    QFETCH(QString, mask);
    QFETCH(bool, yes);
    QFETCH(int, error);
    QFETCH(QString, ask);
    QFETCH(int, range);
    QFETCH(QString, first);
    Answer = yes ? MsgDlg::Yes : MsgDlg::No;
    TSegment* s = NewSegment(QStringLiteral("lan"), network, mask);
    FormError->GB_Error->setTitle(QString());
    s->StartDiscover();
    QCOMPARE(Question, ask.isEmpty() ? QStringList() : QStringList{ask});
    QCOMPARE(FormError->GB_Error->title(), error ? QStringLiteral("Error Message %1").arg(error) : QString());
    if (error == 4) {
        const bool networkBad = QTest::currentDataTag() == QByteArray("bad network");
        QCOMPARE(FormError->L_Error->text(),
                 networkBad ? QStringLiteral("192.168.1 is a invalid Network Address\r\nIt should look like xxx.xxx.xxx.xxx")
                            : QStringLiteral("255.255.256.0 is a invalid Netmask\r\nIt should look like xxx.xxx.xxx.xxx"));
    }
    QCOMPARE(s->Discovering(), range >= 0);
    QCOMPARE(Captions, range >= 0 ? QStringList{QStringLiteral("Stop")} : QStringList());
    if (range < 0) return;
    QCOMPARE(s->Range, range);
    QCOMPARE(s->Count, 1);
    // No ICMP engine here: the tick only counts and names the address in the status bar.
    TSegment::SetSelected(s);
    s->SendIcmpRequest();
    QCOMPARE(Status, QStringList{QStringLiteral("Discovering ") + first + QStringLiteral(" at segment lan")});
    s->StopDiscover();
    QVERIFY(!s->Discovering());
    QCOMPARE(Captions.last(), QStringLiteral("Discover"));
    QCOMPARE(Status.last(), QString());
}

void tst_SegmentDiscover::SweepsTheHostAddressesAndNamesThem() {
    RUN_INSIDE(Spaces, "answering");
    StartIcmp();
    TSegment* s = NewSegment(QStringLiteral("loop"), QStringLiteral("127.0.0.0"), QStringLiteral("255.255.255.0"));
    TSegment::SetSelected(s);
    s->StartDiscover();
    QVERIFY(s->Discovering());
    // The timer's ticks, driven here at once: 254 requests, and the next tick ends the sweep.
    for (int i = 0; i < 254; ++i) s->SendIcmpRequest();
    QVERIFY(s->Discovering());
    QCOMPARE(FormIcmp->Sent, quint64(254));
    s->SendIcmpRequest();
    QVERIFY(!s->Discovering());
    QCOMPARE(FormIcmp->Sent, quint64(254));
    QCOMPARE(Status.size(), 255);
    QCOMPARE(Status[253], QStringLiteral("Discovering 127.0.0.254 at segment loop"));
    QCOMPARE(Status.last(), QString());
    QCOMPARE(Captions, (QStringList{QStringLiteral("Stop"), QStringLiteral("Discover")}));

    // Replies and names still arrive after the sweep ended.
    QTRY_COMPARE_WITH_TIMEOUT(s->Discovered.size(), 254, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(FormDnsRev->List.empty(), 15000);
    QStringList addresses;
    for (const QString& e : s->Discovered) addresses << e.section(QLatin1Char(' '), 0, 0);
    QCOMPARE(Sorted(addresses), Sorted(Range(QStringLiteral("127.0.0."), 1, 254)));
    QVERIFY(s->Discovered.contains(QStringLiteral("127.0.0.10 alpha.nyvora.test")));
    QVERIFY(s->Discovered.contains(QStringLiteral("127.0.0.11 beta.nyvora.test")));
    QVERIFY(s->Discovered.contains(QStringLiteral("127.0.0.1 localhost")));
    QVERIFY(s->Discovered.contains(QStringLiteral("127.0.0.12")));
    QCOMPARE(Env->BugLines(), QStringList());

    // A second sweep without "Clear" lists every host again: entries are never de-duplicated.
    s->Netmask = QStringLiteral("255.255.255.252");
    s->StartDiscover();
    for (int i = 0; i < 3; ++i) s->SendIcmpRequest();
    QTRY_COMPARE(s->Discovered.size(), 256);
    QStringList again;
    for (const QString& e : s->Discovered.mid(254)) again << e.section(QLatin1Char(' '), 0, 0);
    QCOMPARE(Sorted(again), Range(QStringLiteral("127.0.0."), 1, 2));
}

void tst_SegmentDiscover::OnlyAnsweringHostsAreListed() {
    RUN_INSIDE(Spaces, "answering");
    StartIcmp();
    QStringList appended;
    QObject::connect(ModelEvents(), &TModelEvents::DiscoveredAppended, Watcher.get(),
                     [&](TSegment*, const QString& entry, int count) { appended << entry + "#" + QString::number(count); });
    QStringList named;
    QObject::connect(ModelEvents(), &TModelEvents::DiscoveredChanged, Watcher.get(),
                     [&](TSegment*, int index, const QString& entry) { named << QString::number(index) + "=" + entry; });
    TSegment* s = NewSegment(QStringLiteral("dummy"), QStringLiteral("10.77.1.0"), QStringLiteral("255.255.255.240"));
    TSegment::SetSelected(s);
    s->StartDiscover();
    // On the real timer: one request per tick, never two.
    quint64 before = 0;
    int ticks = 0, burst = 0;
    QObject::connect(s->DiscoverTimer, &QTimer::timeout, s->DiscoverTimer, [&] {
        ++ticks;
        burst = std::max(burst, int(FormIcmp->Sent - before));
        before = FormIcmp->Sent;
    });
    QTRY_VERIFY_WITH_TIMEOUT(!s->Discovering(), 10000);
    QCOMPARE(FormIcmp->Sent, quint64(14));
    QVERIFY(burst <= 1);
    QTRY_VERIFY_WITH_TIMEOUT(FormDnsRev->List.empty() && s->Discovered.size() == 2, 10000);
    EventLoopPasses(); // the sweep is over and every look-up answered: nothing more may come
    QCOMPARE(s->Discovered, (QStringList{QStringLiteral("10.77.1.5 gamma.nyvora.test"), QStringLiteral("10.77.1.9")}));
    QCOMPARE(appended, (QStringList{QStringLiteral("10.77.1.5#1"), QStringLiteral("10.77.1.9#2")}));
    QCOMPARE(named, QStringList{QStringLiteral("0=10.77.1.5 gamma.nyvora.test")});
}

void tst_SegmentDiscover::TwoSegmentsSweepAtOnce() {
    RUN_INSIDE(Spaces, "answering");
    StartIcmp();
    TSegment* a = NewSegment(QStringLiteral("a"), QStringLiteral("127.0.1.0"), QStringLiteral("255.255.255.240"));
    TSegment* b = NewSegment(QStringLiteral("b"), QStringLiteral("127.0.2.0"), QStringLiteral("255.255.255.248"));
    TSegment::SetSelected(b);
    a->StartDiscover();
    b->StartDiscover();
    QTRY_VERIFY_WITH_TIMEOUT(!a->Discovering() && !b->Discovering(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(a->Discovered.size() == 14 && b->Discovered.size() == 6, 10000);
    QCOMPARE(Sorted(a->Discovered), Sorted(Range(QStringLiteral("127.0.1."), 1, 14)));
    QCOMPARE(Sorted(b->Discovered), Sorted(Range(QStringLiteral("127.0.2."), 1, 6)));
    // Only the selected segment's progress shows in the status bar.
    for (const QString& line : Status)
        QVERIFY2(line.isEmpty() || line.endsWith(QStringLiteral(" at segment b")), qPrintable(line));
    QVERIFY(Status.contains(QStringLiteral("Discovering 127.0.2.6 at segment b")));
}

void tst_SegmentDiscover::ClearAndDeleteCancelTheLookUps() {
    RUN_INSIDE(Spaces, "silent");
    TSilentDnsServer server;
    QVERIFY(server.Start());
    // Long enough that no look-up times out before the checks below, even on a busy machine.
    FormDnsRev->TimeoutMs = 3000;
    StartIcmp();
    TSegment* keep = NewSegment(QStringLiteral("keep"), QStringLiteral("127.0.3.0"), QStringLiteral("255.255.255.248"));
    TSegment* gone = NewSegment(QStringLiteral("gone"), QStringLiteral("127.0.4.0"), QStringLiteral("255.255.255.0"));
    keep->StartDiscover();
    gone->StartDiscover();
    for (int i = 0; i < 6; ++i) keep->SendIcmpRequest(), gone->SendIcmpRequest();
    // Replies arrived; their look-ups hang on the silent server ("gone" goes on sweeping).
    QTRY_VERIFY(keep->Discovered.size() == 6 && gone->Discovered.size() >= 6);
    QCOMPARE(int(FormDnsRev->List.size()), 6 + gone->Discovered.size());
    QTRY_VERIFY(server.Queries > 0);

    keep->ClearDiscovered();
    QVERIFY(keep->Discovered.isEmpty());
    QCOMPARE(int(FormDnsRev->List.size()), gone->Discovered.size());

    // Deleted mid-sweep: its sweep and its look-ups end with it; its late replies go nowhere.
    for (int i = 0; i < 20; ++i) gone->SendIcmpRequest();
    gone->Destroy(false);
    QCOMPARE(TSegment::ClassVar().List.Count(), 1);
    QVERIFY(FormDnsRev->List.empty());
    // A look-up started now times out after every one of the freed segment's would have: until
    // then, nothing may call back into the freed segment.
    TLateLookUp late;
    FormDnsRev->GetHostName(0, QStringLiteral("127.0.4.200"), TRevCallBack::Of<TLateLookUp, &TLateLookUp::CallBack>(&late));
    QTRY_VERIFY_WITH_TIMEOUT(FormDnsRev->List.empty(), 10000);
    EventLoopPasses();
    QVERIFY(!late.Called);
    QVERIFY(keep->Discovered.isEmpty());
    const QStringList bugs = Env->BugLines();
    QCOMPARE(bugs.size(), 1); // the time-out of that look-up only
    QVERIFY2(bugs[0].endsWith(QStringLiteral("Method:  WMDnsRevCallBack. Error: WsaGetAsyncError 10060 (Connection timed out)")),
             qPrintable(bugs[0]));
}

QTEST_MAIN(tst_SegmentDiscover)
#include "tst_SegmentDiscover.moc"
