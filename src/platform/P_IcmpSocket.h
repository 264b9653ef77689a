#pragma once
// ICMP echo traffic through one of two socket kinds:
//  - Raw: a raw ICMP socket (root or CAP_NET_RAW). Requests go out exactly as built; of the ICMP
//    datagrams of the host, the receiving socket's kernel filter lets through the echo replies
//    with one of the program's identifiers (1 to 3), IP header included.
//  - Datagram: Linux's unprivileged ICMP socket (net.ipv4.ping_group_range). The kernel owns
//    the identifier field: it writes the socket's bound "port" there and hands a socket only
//    the replies that carry it. So there is one socket per identifier (1 to 3 are bound), and
//    a reply's identifier is the one of the socket that received it. No IP header arrives.
// Either way every reply reaches the owner as (source, type, identifier, sequence), read with
// the same byte order in which the requests wrote their fields.
// IPv6 gets the same pair of sockets of its own family (ICMPv6, echo types 128 and 129): a raw
// ICMPv6 socket filtered the same way (ICMP6_FILTER and the identifier filter; no IP header
// arrives), or the unprivileged ICMPv6 datagram socket under the same ping_group_range rule.
// The kernel computes the ICMPv6 checksum of every request (it covers the IPv6 addresses) and
// drops a reply whose checksum is wrong before it is read. A family whose sockets cannot be
// opened (IPv6 switched off) leaves the other working; its requests fail to send.
#include "platform/P_Socket.h"

#include <QString>
#include <atomic>
#include <climits>
#include <cstdint>
#include <array>
#include <functional>
#include <memory>

struct TIcmpReply {
    uint32_t Source = 0; // network byte order
    // An ICMPv6 reply (type 129) from Source6.
    bool V6 = false;
    uint8_t Source6[16] = {};
    int Type = -1;
    int Identifier = 0;
    int Sequence = 0;
    // The ICMP message's checksum is right (its one's complement sum over the whole message).
    bool ChecksumOk = false;
    // The echo data after the 8-byte header, inside the received buffer.
    const uint8_t* Data = nullptr;
    int DataSize = 0;
    // Steady-clock nanoseconds: when the datagram was read, and when the last request with this
    // identifier and sequence went out (0: not known). Their difference is the turnaround.
    int64_t ReceivedNs = 0;
    int64_t SentNs = 0;
};

// Reads one received datagram; false when it is too short for what is read from it. Never
// reads past length. withIpHeader: the datagram starts with an IP header whose length is
// taken from its first byte (raw kind); otherwise it starts with the ICMP message and
// source/identifier come from the caller (datagram kind).
bool ParseIcmpDatagram(const uint8_t* data, int length, bool withIpHeader, TIcmpReply& reply);

class TIcmpWorker;

// The sockets are served by a worker thread of their own: it sends the requests queued for a
// later moment when their moment comes, and reads every datagram as it arrives, time-stamped.
// The GUI thread takes the replies in arrival order (DeliverUntil), either when it asks for them
// or when told that some are waiting; that call runs OnReply. So a probe costs the GUI thread no
// wake-up of its own: an idle monitor wakes it a few times a second, not twice per probe.
class TIcmpSocket {
public:
    enum TKind { None, Raw, Datagram };
    static constexpr int BufferSize = 2040;
    // Identifiers the datagram kind binds, one socket each.
    static constexpr int IdentifierCount = 3;
    static constexpr int Identifiers[IdentifierCount] = {1, 2, 3};
    // A reply waits at most this long for the GUI thread before it is told (the scheduler
    // takes replies more often than that while it runs).
    static constexpr int64_t NotifyDelayNs = 1'500'000'000;
    // A queued request goes out at its moment or at most this much before it, with the other
    // requests due as soon, in one wake-up.
    static constexpr int64_t SendWindowNs = 2'000'000;
    static constexpr int EchoRequest6 = 128;
    static constexpr int EchoReply6 = 129;

    TIcmpSocket();
    ~TIcmpSocket();

    // Which kind this process can open now (tries a test socket of each, raw first); a kind can
    // be forced with the environment variable NYVORA_ICMP_KIND=raw|datagram.
    static TKind Available();
    static QString KindName(TKind kind);
    // The same for the IPv6 socket of that kind.
    static QString KindName6(TKind kind);
    // The clock of queued requests and of the time stamps.
    static int64_t SteadyNs();

    // The opening steps, each returning 0 or a Windows Sockets error code, so the caller can
    // report each failure in its own words and go on with the next step.
    int OpenSend(TKind kind);
    int OpenReceive();
    // Starts the worker thread that reads the receiving socket(s) (after OpenReceive).
    int Register();
    int Bind();
    void Close();

    TKind Kind() const { return FKind; }
    // Whether the IPv6 sockets of the kind opened.
    bool Ip6() const { return FSend6 != INVALID_SOCKET || FDgram6[0] != INVALID_SOCKET; }

    // Sends one echo request as built by the caller (type, code, checksum, identifier,
    // sequence, data) at once. Returns 0 or an error code. An IPv6 destination takes an ICMPv6
    // request (type 128; the kernel fills in the checksum).
    int Send(const uint8_t* request, int length, uint32_t destination);
    int Send(const uint8_t* request, int length, const TInetAddr& destination);
    // Sends it at steady-clock time dueNs from the worker (at once when that has passed);
    // false when there is no worker. A failure is reported through OnSendError.
    bool Queue(const uint8_t* request, int length, uint32_t destination, int64_t dueNs);
    bool Queue(const uint8_t* request, int length, const TInetAddr& destination, int64_t dueNs);
    // Whether the worker runs (Register succeeded), so requests can be queued.
    bool Working() const { return bool(FWorker); }
    // Drops every queued request not sent yet.
    void CancelQueued();
    // Runs OnReply / OnSendError for what happened before steady-clock time ns, in order.
    void DeliverUntil(int64_t ns);

    // Replies, one call per datagram, on the GUI thread from DeliverUntil.
    std::function<void(const TIcmpReply&)> OnReply;
    // A queued request that could not be sent: the error code, its destination, and the
    // request's identifier and sequence.
    std::function<void(int error, const TInetAddr& destination, int identifier, int sequence)> OnSendError;
    // A receive that failed for another reason than an oversized datagram or nothing to read.
    std::function<void(int error)> OnReceiveError;

    // Counters for the statistics and the benchmarks (counted by the worker).
    std::atomic<uint64_t> Received{0};
    std::atomic<uint64_t> Oversized{0};
    // Queued requests: the most any went out after its moment (negative: all went out early,
    // within SendWindowNs), and how many went out more than 10 ms after it.
    std::atomic<int64_t> LatestSendNs{INT64_MIN};
    std::atomic<uint64_t> SentLate{0};

private:
    friend class TIcmpWorker;
    // Notes when the request of its identifier and sequence went out (steady-clock ns).
    void RecordSent(const uint8_t* request, int64_t ns);
    // Send with the moment it goes out already read from the clock.
    int SendStamped(const uint8_t* request, int length, const TInetAddr& destination, int64_t nowNs);
    TKind FKind = None;
    TSocket FSend = INVALID_SOCKET;
    TSocket FReceive = INVALID_SOCKET;
    TSocket FDgram[IdentifierCount] = {INVALID_SOCKET, INVALID_SOCKET, INVALID_SOCKET};
    TSocket FSend6 = INVALID_SOCKET;
    TSocket FReceive6 = INVALID_SOCKET;
    TSocket FDgram6[IdentifierCount] = {INVALID_SOCKET, INVALID_SOCKET, INVALID_SOCKET};
    // The sockets replies arrive on, per family: the raw receiving one, then the datagram one of
    // each identifier (INVALID_SOCKET where there is none).
    std::array<TSocket, 2 * (1 + IdentifierCount)> AllReceiving() const {
        return {FReceive, FDgram[0], FDgram[1], FDgram[2], FReceive6, FDgram6[0], FDgram6[1], FDgram6[2]};
    }
    std::unique_ptr<TIcmpWorker> FWorker;
    // When the request of each identifier (1 to 3) and sequence last went out.
    std::unique_ptr<std::atomic<int64_t>[]> FSentNs;
};
