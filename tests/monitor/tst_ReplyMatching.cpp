// Reply matching when many services share a sequence number: the index by sequence and address
// on its own, thousands of echo requests on loopback whose services share their sequences, and
// the monitored services' registry as it changes under the index.
#include "MonitorFixture.h"
#include "NetNs.h"
#include "monitor/U_Icmp.h"
#include "monitor/U_ReplyIndex.h"
#include "support/TestEnv.h"

#include <QTest>
#include <algorithm>
#include <random>
#include <set>
#include <vector>

namespace {
TEchoTarget Target(const QString& text) {
    TEchoTarget t;
    if (!TEchoTarget::FromText(text, t)) qFatal("not an address: %s", qPrintable(text));
    return t;
}

QString Address4(int n) {
    return QStringLiteral("127.%1.%2.%3").arg(10 + n / 65536).arg((n / 256) % 256).arg(n % 256);
}

QString Address6(int n) {
    return QStringLiteral("fd00:%1::%2").arg(n / 65536 + 1, 0, 16).arg(n % 65536 + 1, 0, 16);
}

std::set<int32_t> Found(const TReplyIndex& index, uint16_t sequence, const TEchoTarget& t) {
    std::set<int32_t> r;
    index.Find(sequence, t, [&](int32_t v) {
        if (!r.insert(v).second) r.insert(-2); // found twice
    });
    return r;
}

TIcmpReply Reply(int sequence, const QString& source) {
    TIcmpReply r;
    r.Type = 0;
    r.Identifier = 1;
    r.Sequence = sequence;
    TInetAddr a;
    Sock::ParseAddress(source, a);
    r.V6 = a.V6;
    r.Source = a.Address;
    std::memcpy(r.Source6, a.Address6, 16);
    if (r.V6) r.Type = TIcmpSocket::EchoReply6;
    return r;
}
} // namespace

class tst_ReplyMatching : public QObject {
    Q_OBJECT
private slots:
    void Index_data();
    void Index();
    void AddressTexts_data();
    void AddressTexts();
    void SharedSequencesLive_data();
    void SharedSequencesLive();
    void RegistryChanges_data();
    void RegistryChanges();
};

void tst_ReplyMatching::Index_data() {
    QTest::addColumn<bool>("v6");
    QTest::addColumn<bool>("reserved"); // room made first, or grown entry by entry
    QTest::newRow("IPv4, grown") << false << false;
    QTest::newRow("IPv4, reserved") << false << true;
    QTest::newRow("IPv6, grown") << true << false;
}

void tst_ReplyMatching::Index() {
    // 5,000 addresses filed under one sequence and the same addresses under 5,000 other
    // sequences: only the pair finds an entry, each exactly once; a key filed twice finds both.
    QFETCH(bool, v6);
    QFETCH(bool, reserved);
    const int n = 5000;
    const auto address = [&](int i) { return Target(v6 ? Address6(i) : Address4(i)); };
    TReplyIndex index;
    if (reserved) index.Reserve(2 * n + 1);
    for (int i = 0; i < n; ++i) {
        index.Add(9, address(i), i);
        index.Add(uint16_t(10 + i), address(i), n + i);
    }
    index.Add(9, address(17), 2 * n); // a second service on that address with that sequence
    QCOMPARE(index.Size(), size_t(2 * n + 1));
    for (int i = 0; i < n; ++i) {
        const std::set<int32_t> expected = i == 17 ? std::set<int32_t>{17, 2 * n} : std::set<int32_t>{i};
        QCOMPARE(Found(index, 9, address(i)), expected);
        QCOMPARE(Found(index, uint16_t(10 + i), address(i)), std::set<int32_t>{n + i});
        // The right sequence from another address, the right address with another sequence.
        QVERIFY(Found(index, uint16_t(10 + i), address(i + 1)).empty());
        QVERIFY(Found(index, uint16_t(11 + n + i), address(i)).empty());
    }
    QVERIFY(Found(index, 9, address(n)).empty());
    // Either family's address never finds the other's entries.
    const TEchoTarget other = v6 ? Target(Address4(3)) : Target(Address6(3));
    QVERIFY(Found(index, 9, other).empty());
    index.Clear();
    QCOMPARE(index.Size(), size_t(0));
    QVERIFY(Found(index, 9, address(3)).empty());
}

void tst_ReplyMatching::AddressTexts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("filed");
    QTest::newRow("dotted") << "127.0.0.1" << true;
    QTest::newRow("leading zeros") << "127.000.000.001" << false;
    QTest::newRow("octal reading") << "010.0.0.1" << false;
    QTest::newRow("blank") << "" << false;
    QTest::newRow("no address") << "no ip address" << false;
    QTest::newRow("IPv6 RFC 5952") << "fd00:211::2" << true;
    QTest::newRow("IPv6 upper case") << "FD00:211::2" << false;
    QTest::newRow("IPv6 zeros written out") << "fd00:211:0:0:0:0:0:2" << false;
    QTest::newRow("IPv4-mapped") << "::ffff:127.0.0.1" << true;
}

void tst_ReplyMatching::AddressTexts() {
    // Only the text a reply's source is written as is filed: the others never matched a reply.
    QFETCH(QString, text);
    QFETCH(bool, filed);
    TEchoTarget t;
    QCOMPARE(TEchoTarget::FromText(text, t), filed);
    if (!filed) return;
    char written[AddressTextSize];
    const int length = t.V6 ? Sock::FormatAddress6(t.V6Bytes, written) : Sock::FormatAddress(t.V4, written);
    QCOMPARE(QString::fromLatin1(written, length), text);
}

void tst_ReplyMatching::SharedSequencesLive_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("raw") << QStringLiteral("raw");
    QTest::newRow("datagram") << QStringLiteral("datagram");
}

void tst_ReplyMatching::SharedSequencesLive() {
    // 200,608 requesters on distinct loopback addresses, so each sequence is shared by three or
    // four of them. 4,000 of those that share sequences send, in shuffled order; each gets its
    // own answer once. Beside them: a reply from the wrong address with the right sequence, a
    // duplicate, an answer after its timeout and an address that changes between the request and
    // its answer.
    NETNS_LIVE_TEST("SharedSequencesLive");
    TestEnv env;
    TFormIcmp icmp;
    icmp.InitWinsock();
    QCOMPARE(env.BugLines(), QStringList());
    const int count = 3 * 65536 + 4000;
    QStringList addresses;
    addresses.reserve(count);
    for (int i = 0; i < count; ++i) addresses << Address4(i);
    std::vector<int> replies(size_t(count), 0);
    std::vector<bool> pending(size_t(count), false);
    uint64_t layout = 0;
    icmp.MonitoredCount = [&] { return count; };
    icmp.MonitoredAddress = [&](int i) { return addresses.at(i); };
    icmp.MonitoredLayout = [&] { return layout; };
    icmp.MonitoredPending = [&](int i) { return bool(pending[size_t(i)]); };
    std::vector<int> senders;
    for (int s = 100; s < 1100; ++s)
        for (int k = 0; k < 4; ++k) senders.push_back(s + k * 65536);
    std::shuffle(senders.begin(), senders.end(), std::mt19937(30));
    const int duplicate = senders[10], late = senders[20], moved = senders[30];
    // Whether the moved requester's request to its new address had gone out, at each answer it got.
    bool resent = false;
    QList<bool> movedAnswers;
    icmp.MonitoredReply = [&](int i, double) {
        ++replies[size_t(i)];
        pending[size_t(i)] = false;
        if (i == moved) movedAnswers << resent;
    };
    const auto send = [&](int i) {
        pending[size_t(i)] = true;
        icmp.SendRequest(addresses[i], 1, 32, i);
    };
    // In bursts of 500, their answers handed over as they come.
    for (size_t k = 0; k < senders.size(); ++k) {
        const int i = senders[k];
        if (i != duplicate && i != late && i != moved) send(i);
        if (k % 500 == 499) QTest::qWait(20);
    }
    // The special ones last, with no answer handed over before the changes below.
    send(duplicate);
    icmp.SendRequest(addresses[duplicate], 1, 32, duplicate);
    send(late);
    send(moved);
    // The sequence of one requester from the address of another that has another sequence.
    icmp.SendRequest(addresses[late + 1], 1, 32, late);
    pending[size_t(late)] = false; // its timeout came first
    const QString old = addresses[moved];
    addresses[moved] = QStringLiteral("127.200.0.1");
    ++layout;
    // Every sender's answer (the duplicate twice) but the moved one's, whose old address is gone.
    const uint64_t expected = uint64_t(senders.size());
    QVERIFY2(QTest::qWaitFor([&] { return icmp.Matched >= expected; }, 20000),
             qPrintable(QString::number(icmp.Matched)));
    // At its new address it is answered; an answer to a request sent after that one shows
    // that every earlier answer was handed over.
    resent = true;
    send(moved);
    const int fence = senders[0];
    send(fence);
    QVERIFY(QTest::qWaitFor([&] { return replies[size_t(fence)] == 2; }));
    icmp.DeliverUntil(INT64_MAX);
    QCOMPARE(movedAnswers, QList<bool>{true});
    QCOMPARE(icmp.Matched, expected + 2);
    for (int i = 0; i < count; ++i) {
        const bool sender = std::find(senders.begin(), senders.end(), i) != senders.end();
        const int want = i == duplicate || i == fence ? 2 : sender ? 1 : 0;
        if (replies[size_t(i)] != want)
            QFAIL(qPrintable(QStringLiteral("%1 (%2): %3 replies").arg(i).arg(addresses[i]).arg(replies[size_t(i)])));
    }
    QVERIFY(old != addresses[moved]);
    QCOMPARE(env.BugLines(), QStringList());
}

void tst_ReplyMatching::RegistryChanges_data() {
    // Five Ping services on 127.0.0.1 to .5 (indexes 0 to 4); then a change; then replies as
    // (sequence, source) and the number of the service (1 to 5, by its first address) that
    // takes each, 0 for none.
    QTest::addColumn<QString>("change");
    QTest::addColumn<QList<int>>("sequences");
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<QList<int>>("receivers");
    QTest::newRow("none") << "none" << QList<int>{2, 2, 4} << QStringList{"127.0.0.3", "127.0.0.4", "127.0.0.5"}
                          << QList<int>{3, 0, 5};
    QTest::newRow("address changed") << "address" << QList<int>{2, 2}
                                     << QStringList{"127.0.0.3", "127.0.0.33"} << QList<int>{0, 3};
    QTest::newRow("address with leading zeros") << "zeros" << QList<int>{2} << QStringList{"127.0.0.3"}
                                                << QList<int>{0};
    QTest::newRow("an earlier service removed")
        << "remove" << QList<int>{2, 1, 3} << QStringList{"127.0.0.3", "127.0.0.3", "127.0.0.5"} << QList<int>{0, 3, 5};
    QTest::newRow("a service added") << "add" << QList<int>{5, 2} << QStringList{"127.0.0.6", "127.0.0.3"}
                                     << QList<int>{6, 3};
    QTest::newRow("a service moved to the end")
        << "move" << QList<int>{4, 1} << QStringList{"127.0.0.2", "127.0.0.3"} << QList<int>{2, 3};
}

void tst_ReplyMatching::RegistryChanges() {
    QFETCH(QString, change);
    QFETCH(QList<int>, sequences);
    QFETCH(QStringList, sources);
    QFETCH(QList<int>, receivers);
    TMonitorFixture f;
    TFormIcmp icmp; // the monitored services' registry as its requesters
    std::vector<TNodeInt*> interfaces{f.Int};
    const auto addNode = [&](int n) {
        TNode* node = f.AddNode(QStringLiteral("node%1").arg(n), 100 + 50 * n, 100);
        TMonitorFixture::Connect(node, f.Segment);
        auto* i = dynamic_cast<TNodeInt*>(node->Interfaces.at(0));
        i->SetIpAddress(QStringLiteral("127.0.0.%1").arg(n));
        interfaces.push_back(i);
    };
    for (int n = 2; n <= 5; ++n) addNode(n);
    auto& list = TServiceToMonitor::ClassVar().List;
    QCOMPARE(list.Count(), 5);
    std::vector<TServiceToMonitor*> services;
    for (TNodeInt* i : interfaces) services.push_back(i->ServicesToMonitor.at(0));
    std::vector<TServiceToMonitor*> got;
    icmp.MonitoredReply = [&](int index, double) { got.push_back(list[index]); };
    // The index is filed before the change, so the change must reach it.
    icmp.MatchReply(Reply(0, QStringLiteral("127.0.0.1")));
    QCOMPARE(got, std::vector<TServiceToMonitor*>{services[0]});
    got.clear();
    if (change == QLatin1String("address")) interfaces[2]->SetIpAddress(QStringLiteral("127.0.0.33"));
    if (change == QLatin1String("zeros")) interfaces[2]->SetIpAddress(QStringLiteral("127.000.000.003"));
    if (change == QLatin1String("remove")) {
        services[1]->Destroy();
        services[1] = nullptr;
    }
    if (change == QLatin1String("add")) {
        addNode(6);
        services.push_back(interfaces.back()->ServicesToMonitor.at(0));
    }
    if (change == QLatin1String("move")) list.Move(1, 4);
    for (int k = 0; k < sequences.size(); ++k) {
        got.clear();
        icmp.MatchReply(Reply(sequences[k], sources[k]));
        const std::vector<TServiceToMonitor*> want =
            receivers[k] ? std::vector<TServiceToMonitor*>{services[size_t(receivers[k] - 1)]}
                         : std::vector<TServiceToMonitor*>{};
        QVERIFY2(got == want, qPrintable(QStringLiteral("reply %1").arg(k)));
    }
    QCOMPARE(f.BugLines(), QStringList());
}

QTEST_MAIN(tst_ReplyMatching)
#include "tst_ReplyMatching.moc"
