// The ICMP echo engine: checksum, reply parsing and matching, and live echo traffic on loopback
// with both socket kinds (raw as root, datagram as an unprivileged user).
#include "NetNs.h"
#include "monitor/U_Icmp.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTest>
#include <vector>

namespace {

// The one's complement sum of a whole message, its checksum included: 0xFFFF when valid.
uint16_t FoldedSum(const uint8_t* p, int length) {
    uint32_t sum = 0;
    for (int i = 0; i + 1 < length; i += 2)
        sum += uint32_t(p[i] | (p[i + 1] << 8));
    if (length & 1) sum += p[length - 1];
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return uint16_t(sum);
}

std::vector<uint8_t> Datagram(bool ipHeader, int ihlWords, int type, int id, int seq, const char* source) {
    std::vector<uint8_t> d;
    if (ipHeader) {
        d.assign(size_t(ihlWords) * 4, 0);
        d[0] = uint8_t(0x40 | ihlWords);
        const uint32_t a = Sock::InetAddr(QString::fromLatin1(source));
        std::memcpy(d.data() + 12, &a, 4);
    }
    const uint8_t icmp[8] = {uint8_t(type),    0, 0, 0, uint8_t(id), uint8_t(id >> 8), uint8_t(seq),
                             uint8_t(seq >> 8)};
    d.insert(d.end(), icmp, icmp + 8);
    return d;
}

// A fake registry of requesters for identifier 1 and 2.
struct TRequesters {
    QStringList Addresses;
    std::vector<int> Replies;
    int Segments = 0;
    QList<QPair<int, QString>> SegmentReplies;
    void Wire(TFormIcmp& icmp) {
        Replies.assign(size_t(Addresses.size()), 0);
        icmp.MonitoredCount = [this] { return int(Addresses.size()); };
        icmp.MonitoredPending = nullptr; // every request counts as waiting
        icmp.MonitoredAddress = [this](int i) { return Addresses.at(i); };
        icmp.MonitoredReply = [this](int i, double) { ++Replies[size_t(i)]; };
        icmp.SetDiscoveryHandler([this] { return Segments; },
                                 [this](int i, const QString& a) {
                                     SegmentReplies.append({i, a});
                                 });
    }
};

} // namespace

class tst_Icmp : public QObject {
    Q_OBJECT
private slots:
    void ChkSum_data();
    void ChkSum();
    void Matching_data();
    void Matching();
    void SharedSequence_data();
    void SharedSequence();
    void NoSocketKind();
    void LiveEcho_data();
    void LiveEcho();
    void ForgedReplies_data();
    void ForgedReplies();
    void QueuedRequests_data();
    void QueuedRequests();
    void LiveEcho6_data();
    void LiveEcho6();
    void ForgedReplies6_data();
    void ForgedReplies6();
};

void tst_Icmp::ChkSum_data() {
    QTest::addColumn<int>("dataSize");
    for (int n : {0, 2, 56, 1000, 2000, 3})
        QTest::addRow("%d", n) << n;
}

void tst_Icmp::ChkSum() {
    QFETCH(int, dataSize);
    std::vector<uint8_t> r(8 + 2001, 'a');
    r[0] = 8, r[1] = 0, r[2] = 0x55, r[3] = 0xAA; // stale checksum bytes count as zero
    r[4] = 1, r[5] = 0, r[6] = uint8_t(dataSize), r[7] = 0x12;
    const uint16_t sum = TFormIcmp::ChkSum(r.data(), dataSize);
    r[2] = uint8_t(sum), r[3] = uint8_t(sum >> 8);
    QCOMPARE(FoldedSum(r.data(), 8 + dataSize), uint16_t(0xFFFF));
    if (dataSize == 0) {
        // 0x0008 + 0x0001 + 0x1200 = 0x1209, complemented.
        QCOMPARE(sum, uint16_t(~0x1209 & 0xFFFF));
    }
}

void tst_Icmp::Matching_data() {
    QTest::addColumn<bool>("ipHeader");
    QTest::addColumn<int>("ihlWords");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("identifier");
    QTest::addColumn<int>("sequence");
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("truncate");     // bytes cut off the end
    QTest::addColumn<int>("serviceReply"); // index that gets the reply, -1 none
    QTest::addColumn<int>("segmentReply"); // index that gets the reply, -1 none

    // Services: 0 127.0.0.1, 1 127.0.0.2, 2 127.0.0.1 (same address), 3 "127.000.000.001"; 2 segments.
    QTest::newRow("reply for service 1") << true << 5 << 0 << 1 << 1 << "127.0.0.2" << 0 << 1 << -1;
    QTest::newRow("same address, own sequence") << true << 5 << 0 << 1 << 2 << "127.0.0.1" << 0 << 2 << -1;
    QTest::newRow("IP options: header length from the datagram")
        << true << 7 << 0 << 1 << 0 << "127.0.0.1" << 0 << 0 << -1;
    QTest::newRow("datagram kind, no IP header") << false << 0 << 0 << 1 << 1 << "127.0.0.2" << 0 << 1 << -1;
    QTest::newRow("echo request dropped") << true << 5 << 8 << 1 << 1 << "127.0.0.2" << 0 << -1 << -1;
    QTest::newRow("unreachable dropped") << true << 5 << 3 << 1 << 1 << "127.0.0.2" << 0 << -1 << -1;
    QTest::newRow("other address: stale reply") << true << 5 << 0 << 1 << 1 << "127.0.0.1" << 0 << -1 << -1;
    QTest::newRow("leading zeros never match") << true << 5 << 0 << 1 << 3 << "127.0.0.1" << 0 << -1 << -1;
    QTest::newRow("sequence past the registry") << true << 5 << 0 << 1 << 4 << "127.0.0.1" << 0 << -1 << -1;
    QTest::newRow("sequence 65535") << true << 5 << 0 << 1 << 65535 << "127.0.0.1" << 0 << -1 << -1;
    QTest::newRow("discovery") << true << 5 << 0 << 2 << 1 << "127.0.0.9" << 0 << -1 << 1;
    QTest::newRow("discovery past the segments") << true << 5 << 0 << 2 << 2 << "127.0.0.9" << 0 << -1 << -1;
    QTest::newRow("other identifier") << true << 5 << 0 << 3 << 0 << "127.0.0.1" << 0 << -1 << -1;
    QTest::newRow("truncated ICMP header") << true << 5 << 0 << 1 << 1 << "127.0.0.2" << 1 << -1 << -1;
    QTest::newRow("truncated IP options") << true << 15 << 0 << 1 << 1 << "127.0.0.2" << 40 << -1 << -1;
}

void tst_Icmp::Matching() {
    QFETCH(bool, ipHeader);
    QFETCH(int, ihlWords);
    QFETCH(int, type);
    QFETCH(int, identifier);
    QFETCH(int, sequence);
    QFETCH(QString, source);
    QFETCH(int, truncate);
    QFETCH(int, serviceReply);
    QFETCH(int, segmentReply);

    TestEnv env;
    TFormIcmp icmp;
    TRequesters req;
    req.Addresses = {"127.0.0.1", "127.0.0.2", "127.0.0.1", "127.000.000.001"};
    req.Segments = 2;
    req.Wire(icmp);

    std::vector<uint8_t> d =
        Datagram(ipHeader, ihlWords, type, identifier, sequence, source.toLatin1().constData());
    d.resize(d.size() - size_t(truncate));
    TIcmpReply reply;
    if (ParseIcmpDatagram(d.data(), int(d.size()), ipHeader, reply)) {
        if (!ipHeader) reply.Source = Sock::InetAddr(source); // the datagram kind takes it from recvfrom
        icmp.MatchReply(reply);
    }
    for (int i = 0; i < req.Addresses.size(); ++i)
        QCOMPARE(req.Replies[size_t(i)], i == serviceReply ? 1 : 0);
    if (segmentReply < 0) {
        QVERIFY(req.SegmentReplies.isEmpty());
    } else {
        QCOMPARE(req.SegmentReplies.size(), 1);
        QCOMPARE(req.SegmentReplies.first().first, segmentReply);
        QCOMPARE(req.SegmentReplies.first().second, source);
    }
    QCOMPARE(env.BugLines(), QStringList());
}

void tst_Icmp::SharedSequence_data() {
    // More than 65,536 services: indexes 1 and 65537 both send sequence 1.
    QTest::addColumn<QString>("upperAddress");
    QTest::addColumn<bool>("lowerPending");
    QTest::addColumn<bool>("upperPending");
    QTest::addColumn<int>("receiver");
    QTest::newRow("the one waiting for an answer") << "127.0.0.2" << false << true << 65537;
    QTest::newRow("both waiting: the lower index") << "127.0.0.2" << true << true << 1;
    QTest::newRow("none waiting: the lower index") << "127.0.0.2" << false << false << 1;
    QTest::newRow("other address") << "127.0.0.3" << false << true << 1;
}

void tst_Icmp::SharedSequence() {
    QFETCH(QString, upperAddress);
    QFETCH(bool, lowerPending);
    QFETCH(bool, upperPending);
    QFETCH(int, receiver);
    TFormIcmp icmp;
    TRequesters req;
    for (int i = 0; i < 65540; ++i)
        req.Addresses << QStringLiteral("127.0.9.9");
    req.Addresses[1] = QStringLiteral("127.0.0.2");
    req.Addresses[65537] = upperAddress;
    req.Wire(icmp);
    icmp.MonitoredPending = [&](int i) { return i == 1 ? lowerPending : i == 65537 ? upperPending : false; };
    TIcmpReply reply;
    reply.Type = 0;
    reply.Identifier = 1;
    reply.Sequence = 1;
    reply.Source = Sock::InetAddr(QStringLiteral("127.0.0.2"));
    icmp.MatchReply(reply);
    QCOMPARE(req.Replies[1], receiver == 1 ? 1 : 0);
    QCOMPARE(req.Replies[65537], receiver == 65537 ? 1 : 0);
}

void tst_Icmp::NoSocketKind() {
    // Neither kind at hand: monitoring stays off and the requirements window opens.
    TestEnv env;
    qputenv("NYVORA_ICMP_KIND", "none");
    int enabled = -1, shown = 0;
    TFormIcmp icmp;
    QObject::connect(&icmp, &TFormIcmp::MonitoringEnabled, [&](bool on) { enabled = on; });
    QObject::connect(&icmp, &TFormIcmp::RequirementsNeeded, [&] { ++shown; });
    icmp.InitWinsock();
    qunsetenv("NYVORA_ICMP_KIND");
    QCOMPARE(enabled, 0);
    QCOMPARE(shown, 1);
    QVERIFY(!icmp.SocketsStarted);
    QCOMPARE(icmp.Kind(), TIcmpSocket::None);
    QCOMPARE(env.BugLines(), QStringList());
}

void tst_Icmp::LiveEcho_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("raw") << QStringLiteral("raw");
    QTest::newRow("datagram") << QStringLiteral("datagram");
}

void tst_Icmp::LiveEcho() {
    NETNS_LIVE_TEST("LiveEcho");
    TestEnv env;
    int enabled = -1;
    TFormIcmp icmp;
    QObject::connect(&icmp, &TFormIcmp::MonitoringEnabled, [&](bool on) { enabled = on; });
    icmp.InitWinsock();
    QCOMPARE(env.BugLines(), QStringList());
    QCOMPARE(enabled, 1);
    QCOMPARE(icmp.Kind(), kind == QLatin1String("raw") ? TIcmpSocket::Raw : TIcmpSocket::Datagram);

    // 300 services over 127.0.0.0/8 (two share an address), one with leading zeros, one silent.
    TRequesters req;
    for (int i = 0; i < 300; ++i)
        req.Addresses << QStringLiteral("127.0.%1.%2").arg(i / 200).arg(1 + i % 200);
    req.Addresses[7] = req.Addresses[6];
    req.Addresses << QStringLiteral("127.000.000.001");
    const int leadingZeros = int(req.Addresses.size()) - 1;
    int silent = -1;
    if (NetNs::HasSilentHost()) {
        silent = int(req.Addresses.size());
        req.Addresses << NetNs::SilentHost();
    }
    req.Segments = 3;
    req.Wire(icmp);

    const int sizes[] = {0, 2, 56, 1000, 2000};
    for (int i = 0; i < int(req.Addresses.size()); ++i)
        icmp.SendRequest(req.Addresses[i], 1, sizes[i % 5], i); // the whole burst before any reply is read
    icmp.SendRequest(QStringLiteral("127.0.0.9"), 2, 32, 1);
    icmp.SendRequest(QStringLiteral("not an address"), 1, 32, 0);

    const int answering = 300;
    QVERIFY(QTest::qWaitFor([&] { return icmp.Matched == uint64_t(answering + 1); }));
    // One more request, sent after every answer of the burst was in: a duplicate of any earlier
    // answer reaches the socket before this one's, so once it is matched, none came.
    icmp.SendRequest(QStringLiteral("127.0.0.10"), 2, 32, 2);
    QVERIFY(QTest::qWaitFor([&] { return icmp.Matched == uint64_t(answering + 2); }));
    for (int i = 0; i < 300; ++i)
        QVERIFY2(req.Replies[size_t(i)] == 1, qPrintable(req.Addresses[i]));
    QCOMPARE(req.Replies[size_t(leadingZeros)], 0);
    if (silent >= 0) QCOMPARE(req.Replies[size_t(silent)], 0);
    QCOMPARE(req.SegmentReplies, (QList<QPair<int, QString>>{{1, QStringLiteral("127.0.0.9")},
                                                              {2, QStringLiteral("127.0.0.10")}}));

    // The unparsable address is one Bugs line with the error code and the text.
    const QStringList bugs = env.BugLines();
    QCOMPARE(bugs.size(), 1);
    QVERIFY2(bugs[0].endsWith(QLatin1String("error in SendIcmpRequest 10049 not an address")),
             qPrintable(bugs[0]));

    if (kind == QLatin1String("datagram")) {
        // The datagram kind owns identifiers 1 and 2 in its network namespace: a second engine
        // there cannot have them, says so once, and the first one goes on receiving.
        TFormIcmp second;
        second.InitWinsock();
        const QStringList after = env.BugLines();
        QCOMPARE(after.size(), 2);
        QVERIFY2(after[1].endsWith(QLatin1String("cannot bind receiving socket")), qPrintable(after[1]));
        const uint64_t matched = icmp.Matched;
        icmp.SendRequest(req.Addresses[0], 1, 8, 0);
        QVERIFY(QTest::qWaitFor([&] { return icmp.Matched == matched + 1; }));
        QCOMPARE(req.Replies[0], 2);
    }

    if (kind == QLatin1String("raw")) {
        // A reply longer than the receive buffer is dropped without a report: a 3000-byte echo
        // request with identifier 1, sequence 0, from a socket of the test's own.
        const TSocket s = Sock::Open(Sock::RawIcmp);
        std::vector<uint8_t> big(8 + 3000, 'b');
        big[0] = 8, big[1] = 0, big[4] = 1, big[5] = 0, big[6] = 0, big[7] = 0;
        const uint16_t sum = TFormIcmp::ChkSum(big.data(), 3000);
        big[2] = uint8_t(sum), big[3] = uint8_t(sum >> 8);
        QVERIFY(Sock::SendTo(s, big.data(), int(big.size()), TInetAddr{Sock::InetAddr("127.0.0.1"), 0}) > 0);
        QVERIFY(QTest::qWaitFor([&] { return icmp.Socket().Oversized >= 1; }));

        // Replies to another program's pings (another identifier) never reach the engine: once
        // the test's socket has read the host's answer to its own request, a request of the
        // engine's is answered and read as the only datagram since.
        std::vector<uint8_t> other(8 + 16, 'c');
        other[0] = 8, other[1] = 0, other[2] = other[3] = 0, other[4] = 0x42, other[5] = 0x17, other[6] = other[7] = 0;
        const uint16_t otherSum = TFormIcmp::ChkSum(other.data(), 16);
        other[2] = uint8_t(otherSum), other[3] = uint8_t(otherSum >> 8);
        const uint64_t received = icmp.Socket().Received;
        QVERIFY(Sock::SendTo(s, other.data(), int(other.size()), TInetAddr{Sock::InetAddr("127.0.0.1"), 0}) > 0);
        const auto sawOwnReply = [&] {
            uint8_t buffer[2048];
            for (;;) {
                const int n = Sock::RecvFrom(s, buffer, sizeof buffer, nullptr);
                if (n < 0 && Sock::LastError() == WSAEMSGSIZE) continue; // the big echo of before
                if (n <= 0) return false;
                if (n >= 28 && buffer[20] == 0 && buffer[24] == 0x42 && buffer[25] == 0x17) return true;
            }
        };
        QVERIFY(QTest::qWaitFor(sawOwnReply));
        const uint64_t matched = icmp.Matched;
        icmp.SendRequest(req.Addresses[1], 1, 8, 1);
        QVERIFY(QTest::qWaitFor([&] { return icmp.Matched == matched + 1; }));
        QCOMPARE(icmp.Socket().Received, received + 1);
        Sock::Close(s);
        QCOMPARE(req.Replies[0], 1);
        QCOMPARE(req.Replies[1], 2);
        QCOMPARE(env.BugLines().size(), 1);
    }
}

void tst_Icmp::ForgedReplies_data() {
    QTest::addColumn<QString>("kind");
    // The forger's raw socket sees the requests, so the engine's kind is raw as well.
    QTest::newRow("raw") << QStringLiteral("raw");
}

void tst_Icmp::ForgedReplies() {
    NETNS_LIVE_TEST("ForgedReplies");
    TestEnv env;
    TFormIcmp icmp;
    icmp.InitWinsock();
    QCOMPARE(icmp.Kind(), TIcmpSocket::Raw);
    // The host stays silent: only the forger answers.
    const auto ignoreEchoes = [](const char* value) {
        QFile f(QStringLiteral("/proc/sys/net/ipv4/icmp_echo_ignore_all"));
        return f.open(QIODevice::WriteOnly) && f.write(value) == 1;
    };
    QVERIFY(ignoreEchoes("1"));
    const auto restore = qScopeGuard([&] { ignoreEchoes("0"); });
    TRequesters req;
    req.Addresses = {QStringLiteral("127.0.0.1")};
    req.Wire(icmp);
    const TSocket forger = Sock::Open(Sock::RawIcmp);
    QVERIFY(forger != INVALID_SOCKET);
    const auto closeForger = qScopeGuard([&] { Sock::Close(forger); });

    struct TForgery {
        const char* Name;
        int DataSize; // the request carries 56
        uint8_t Fill;
        bool BadChecksum;
        bool Accepted;
    };
    const TForgery forgeries[] = {{"wrong checksum", 56, 'a', true, false},  {"no echo data", 0, 'a', false, false},
                                  {"part of the data", 40, 'a', false, false}, {"other bytes", 56, 'b', false, false},
                                  {"more data", 64, 'a', false, false},       {"whole reply", 56, 'a', false, true}};
    int accepted = 0, forged = 0;
    for (const TForgery& f : forgeries) {
        icmp.SendRequest(QStringLiteral("127.0.0.1"), 1, 56, 0);
        // The forger reads the request as any listener on the path could.
        uint8_t in[4096];
        bool seen = false;
        QVERIFY2(QTest::qWaitFor([&] {
                     for (;;) {
                         TInetAddr from;
                         const int n = Sock::RecvFrom(forger, in, int(sizeof in), &from);
                         if (n <= 0) return seen;
                         const int ihl = (in[0] & 0x0F) * 4;
                         if (n >= ihl + 8 && in[ihl] == 8 && in[ihl + 4] == 1 && in[ihl + 6] == 0) seen = true;
                     }
                 }),
                 f.Name);
        std::vector<uint8_t> reply(size_t(8 + f.DataSize), f.Fill);
        reply[0] = 0, reply[1] = 0, reply[2] = reply[3] = 0;
        reply[4] = 1, reply[5] = 0, reply[6] = 0, reply[7] = 0;
        uint16_t sum = TFormIcmp::ChkSum(reply.data(), f.DataSize);
        if (f.BadChecksum) sum ^= 0x0101;
        reply[2] = uint8_t(sum), reply[3] = uint8_t(sum >> 8);
        const uint64_t before = icmp.Matched + icmp.Refused;
        const uint64_t matched = icmp.Matched;
        QVERIFY(Sock::SendTo(forger, reply.data(), int(reply.size()), TInetAddr{Sock::InetAddr("127.0.0.1"), 0}) > 0);
        QVERIFY2(QTest::qWaitFor([&] { return icmp.Matched + icmp.Refused > before; }), f.Name);
        QVERIFY2(icmp.Matched - matched == (f.Accepted ? 1u : 0u), f.Name);
        if (!f.Accepted) ++forged, accepted += int(icmp.Matched - matched);
        QCOMPARE(req.Replies[0], f.Accepted ? 1 : 0);
    }
    qInfo("forged or damaged replies accepted: %d of %d", accepted, forged);
    QCOMPARE(env.BugLines(), QStringList());
}

void tst_Icmp::QueuedRequests_data() {
    LiveEcho_data();
}

void tst_Icmp::QueuedRequests() {
    // Requests queued for later moments go out in the order of their moments, none before its
    // moment; a cancelled one never goes out; the answers reach the GUI thread without being
    // asked for, each with the turnaround the socket measured.
    NETNS_LIVE_TEST("QueuedRequests");
    TestEnv env;
    TFormIcmp icmp;
    icmp.InitWinsock();
    QVERIFY(icmp.Queues());
    TRequesters req;
    req.Addresses = {QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3")};
    req.Wire(icmp);
    struct TAnswer {
        int Index;
        int64_t At;
        double DelayMs;
    };
    std::vector<TAnswer> answers;
    icmp.MonitoredReply = [&](int i, double delayMs) {
        ++req.Replies[size_t(i)];
        answers.push_back({i, TIcmpSocket::SteadyNs(), delayMs});
    };
    const int64_t start = TIcmpSocket::SteadyNs();
    const int64_t ms = 1'000'000;
    icmp.SendRequest(req.Addresses[0], 1, 32, 0, start + 400 * ms);
    icmp.SendRequest(req.Addresses[1], 1, 32, 1, start + 200 * ms);
    QVERIFY(QTest::qWaitFor([&] { return answers.size() == 2; }));
    QCOMPARE(answers[0].Index, 1);
    QCOMPARE(answers[1].Index, 0);
    QVERIFY(answers[0].At >= start + 200 * ms - TIcmpSocket::SendWindowNs);
    QVERIFY(answers[1].At >= start + 400 * ms - TIcmpSocket::SendWindowNs);
    for (const TAnswer& a : answers)
        QVERIFY2(a.DelayMs >= 0 && a.DelayMs < 100, qPrintable(QString::number(a.DelayMs)));

    // Cancelled before its moment: index 2 never goes out; the request queued after it does.
    const int64_t again = TIcmpSocket::SteadyNs();
    icmp.SendRequest(req.Addresses[2], 1, 32, 2, again + 100 * ms);
    icmp.CancelQueued();
    icmp.SendRequest(req.Addresses[0], 1, 32, 0, again + 300 * ms);
    QVERIFY(QTest::qWaitFor([&] { return answers.size() == 3; }));
    QCOMPARE(answers[2].Index, 0);
    QCOMPARE(req.Replies[2], 0);
    QCOMPARE(env.BugLines(), QStringList());
}

void tst_Icmp::LiveEcho6_data() {
    LiveEcho_data();
}

void tst_Icmp::LiveEcho6() {
    // ICMPv6 echo beside IPv4 in one engine: this host's own addresses and a host routed
    // through the peer answer, the silent peer does not, a text not in RFC 5952 form never
    // matches its replies; a link that goes down takes the routed host's answers with it.
    NETNS_LIVE_TEST("LiveEcho6");
    TestEnv env;
    TFormIcmp icmp;
    icmp.InitWinsock();
    QCOMPARE(env.BugLines(), QStringList());
    QVERIFY(icmp.Ip6());
    TRequesters req;
    req.Addresses = {QStringLiteral("::1"), QStringLiteral("127.0.0.1"), QStringLiteral("fd00:211::1"),
                     NetNs::RoutedHost6(), NetNs::RoutedHost(), NetNs::SilentHost6(),
                     QStringLiteral("FD00:212:0::2")};
    req.Segments = 2;
    req.Wire(icmp);
    const int sizes[] = {0, 1, 56, 1000, 2000, 56, 56};
    for (int i = 0; i < int(req.Addresses.size()); ++i) icmp.SendRequest(req.Addresses[i], 1, sizes[i], i);
    icmp.SendRequest(NetNs::RoutedHost6(), 2, 32, 1);
    const auto replies = [&]() -> QString {
        QStringList r;
        for (int n : req.Replies) r << QString::number(n);
        return r.join(QLatin1Char(' ')) + QStringLiteral(" refused ") + QString::number(icmp.Refused) +
               QStringLiteral(" received ") + QString::number(icmp.Socket().Received);
    };
    QVERIFY2(QTest::qWaitFor([&] { return icmp.Matched == 6; }), qPrintable(replies()));
    QCOMPARE(req.Replies, (std::vector<int>{1, 1, 1, 1, 1, 0, 0}));
    QCOMPARE(req.SegmentReplies, (QList<QPair<int, QString>>{{1, NetNs::RoutedHost6()}}));
    QCOMPARE(icmp.Refused, uint64_t(0));
    // The last text was sent to (it is an address) but its reply's source reads otherwise: only
    // a reply to the silent peer could still come, and none does before a fresh echo is in.
    icmp.SendRequest(QStringLiteral("::1"), 1, 8, 0);
    QVERIFY(QTest::qWaitFor([&] { return req.Replies[0] == 2; }));
    QCOMPARE(req.Replies[5] + req.Replies[6], 0);
    QCOMPARE(env.BugLines(), QStringList());

    if (kind == QLatin1String("raw")) {
        // Replies to another program's ICMPv6 pings never reach the engine.
        const TSocket s = Sock::Open(Sock::RawIcmp, true);
        QVERIFY(s != INVALID_SOCKET);
        const auto closeSocket = qScopeGuard([&] { Sock::Close(s); });
        std::vector<uint8_t> other(8 + 16, 'c');
        other[0] = 128, other[1] = 0, other[2] = other[3] = 0, other[4] = 0x42, other[5] = 0x17;
        other[6] = other[7] = 0;
        TInetAddr loop;
        QVERIFY(Sock::ParseAddress(QStringLiteral("::1"), loop));
        const uint64_t received = icmp.Socket().Received;
        QVERIFY(Sock::SendTo(s, other.data(), int(other.size()), loop) > 0);
        QVERIFY(QTest::qWaitFor([&] {
            uint8_t buffer[2048];
            for (;;) {
                const int n = Sock::RecvFrom(s, buffer, sizeof buffer, nullptr);
                if (n <= 0) return false;
                if (n >= 8 && buffer[0] == 129 && buffer[4] == 0x42 && buffer[5] == 0x17) return true;
            }
        }));
        icmp.SendRequest(QStringLiteral("::1"), 1, 8, 0);
        QVERIFY(QTest::qWaitFor([&] { return req.Replies[0] == 3; }));
        QCOMPARE(icmp.Socket().Received, received + 1);

        // The routed host's link goes: its requests go unanswered until it is back.
        QVERIFY(NetNs::SetRoutedLink(false));
        const auto restore = qScopeGuard([] { NetNs::SetRoutedLink(true); });
        icmp.SendRequest(NetNs::RoutedHost6(), 1, 56, 3);
        icmp.SendRequest(QStringLiteral("::1"), 1, 8, 0);
        QVERIFY(QTest::qWaitFor([&] { return req.Replies[0] == 4; }));
        QTest::qWait(300); // a router's reply would be in long before (the peer is one link away)
        QCOMPARE(req.Replies[3], 1);
        QVERIFY(NetNs::SetRoutedLink(true));
        QVERIFY(QTest::qWaitFor([&] {
            icmp.SendRequest(NetNs::RoutedHost6(), 1, 56, 3);
            return QTest::qWaitFor([&] { return req.Replies[3] >= 2; }, 500);
        }, 10000));
    }
    QCOMPARE(env.BugLines(), QStringList());
}

void tst_Icmp::ForgedReplies6_data() {
    ForgedReplies_data();
}

void tst_Icmp::ForgedReplies6() {
    // A forger that sees the ICMPv6 requests answers for a silent host: only a reply with the
    // identifier, sequence and whole echo data of the request is taken. (The kernel computes
    // and checks the ICMPv6 checksum, so no damaged one can be sent here.)
    NETNS_LIVE_TEST("ForgedReplies6");
    TestEnv env;
    TFormIcmp icmp;
    icmp.InitWinsock();
    QCOMPARE(icmp.Kind(), TIcmpSocket::Raw);
    QFile ignore(QStringLiteral("/proc/sys/net/ipv6/icmp/echo_ignore_all"));
    const auto ignoreEchoes = [](const char* value) {
        QFile f(QStringLiteral("/proc/sys/net/ipv6/icmp/echo_ignore_all"));
        return f.open(QIODevice::WriteOnly) && f.write(value) == 1;
    };
    QVERIFY(ignoreEchoes("1"));
    const auto restore = qScopeGuard([&] { ignoreEchoes("0"); });
    TRequesters req;
    req.Addresses = {QStringLiteral("::1")};
    req.Wire(icmp);
    const TSocket forger = Sock::Open(Sock::RawIcmp, true);
    QVERIFY(forger != INVALID_SOCKET);
    const auto closeForger = qScopeGuard([&] { Sock::Close(forger); });
    TInetAddr loop;
    QVERIFY(Sock::ParseAddress(QStringLiteral("::1"), loop));
    struct TForgery {
        const char* Name;
        int DataSize; // the request carries 56
        uint8_t Fill;
        int Identifier, Sequence;
        bool Accepted;
    };
    const TForgery forgeries[] = {{"no echo data", 0, 'a', 1, 0, false},    {"part of the data", 40, 'a', 1, 0, false},
                                  {"other bytes", 56, 'b', 1, 0, false},    {"more data", 64, 'a', 1, 0, false},
                                  {"other sequence", 56, 'a', 1, 5, false}, {"whole reply", 56, 'a', 1, 0, true}};
    int accepted = 0, forged = 0;
    for (const TForgery& f : forgeries) {
        icmp.SendRequest(QStringLiteral("::1"), 1, 56, 0);
        uint8_t in[4096];
        bool seen = false;
        QVERIFY2(QTest::qWaitFor([&] {
                     for (;;) {
                         const int n = Sock::RecvFrom(forger, in, int(sizeof in), nullptr);
                         if (n <= 0) return seen;
                         if (n >= 8 && in[0] == 128 && in[4] == 1 && in[6] == 0) seen = true;
                     }
                 }),
                 f.Name);
        std::vector<uint8_t> reply(size_t(8 + f.DataSize), f.Fill);
        reply[0] = 129, reply[1] = 0, reply[2] = reply[3] = 0;
        reply[4] = uint8_t(f.Identifier), reply[5] = 0, reply[6] = uint8_t(f.Sequence), reply[7] = 0;
        const uint64_t matched = icmp.Matched, refused = icmp.Refused;
        QVERIFY(Sock::SendTo(forger, reply.data(), int(reply.size()), loop) > 0);
        if (f.Sequence == 0) {
            QVERIFY2(QTest::qWaitFor([&] { return icmp.Matched + icmp.Refused > matched + refused; }), f.Name);
        } else {
            // No request went out with that sequence: refused, or not even read when beyond the
            // requesters; either way no answer. A real echo after it shows it was handled.
            icmp.DeliverUntil(INT64_MAX);
        }
        QVERIFY2(icmp.Matched - matched == (f.Accepted ? 1u : 0u), f.Name);
        if (!f.Accepted) ++forged, accepted += int(icmp.Matched - matched);
        QCOMPARE(req.Replies[0], f.Accepted ? 1 : 0);
    }
    qInfo("forged IPv6 replies accepted: %d of %d", accepted, forged);
    QCOMPARE(env.BugLines(), QStringList());
}

QTEST_MAIN(tst_Icmp)
#include "tst_Icmp.moc"
