#pragma once
// The ICMP echo engine: sends echo requests for the monitored Ping services (identifier 1) and
// for segment discovery (identifier 2) and hands every echo reply back to its requester by
// identifier and sequence; the sequence is the requester's index in its class registry, so no
// table of pending requests is kept, only the data size each sequence last sent, against which
// a reply is checked. The monitored services are found through an index by sequence and binary
// address (TReplyIndex), filed again only when the registry or an address changes.
#include "model/U_Probes.h"
#include "monitor/U_ReplyIndex.h"
#include "platform/P_IcmpSocket.h"

#include <QObject>
#include <QString>
#include <functional>
#include <typeinfo>
#include <vector>

class TFormIcmp : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxDataSize = 2000;
    static constexpr int MonitorIdentifier = ::MonitorIdentifier;
    static constexpr int DiscoveryIdentifier = ::DiscoveryIdentifier;
    static constexpr int PathIdentifier = ::PathIdentifier;

    explicit TFormIcmp(QObject* owner = nullptr);
    ~TFormIcmp() override;

    // Opens the sockets once the main window shows; enables or disables monitoring by the
    // outcome.
    void InitWinsock();
    // Sends at once, or queued for steady-clock time dueNs (TIcmpSocket::SteadyNs) when given and
    // the socket's worker runs.
    void SendRequest(const QString& address, int identifier, int dataSize, int sequence, int64_t dueNs = 0);
    bool Queues() const { return FSocket.Working(); }
    void CancelQueued() { FSocket.CancelQueued(); }
    // Hands over the replies that arrived before steady-clock time ns (MatchReply for each).
    void DeliverUntil(int64_t ns) { FSocket.DeliverUntil(ns); }
    // The Internet checksum of the 8-byte header (checksum field as zero) and dataSize data
    // bytes, as the little-endian value stored at offset 2.
    static uint16_t ChkSum(const uint8_t* request, int dataSize);
    // A request the network refused (no route, no permission, ...): its requester is told.
    void SendFailed(int error, const QString& address, int identifier, int sequence);
    // Reply matching: type, identifier, sequence and (identifier 1) the source address text.
    void MatchReply(const TIcmpReply& reply);
    // Whether a received echo reply is sound: its checksum is right and it carries the whole
    // data of the last request sent with its identifier and sequence, byte for byte. A
    // damaged or forged reply must not make a silent host look alive.
    bool WholeEcho(const TIcmpReply& reply) const;

    static QString LocalIpAddress();
    static QString LocalHostName();

    // The socket kind in use (None until InitWinsock succeeded) and whether the test socket
    // of InitWinsock opened; the requirements window reports both.
    TIcmpSocket::TKind Kind() const { return FSocket.Kind(); }
    // Whether IPv6 addresses can be probed: the kind's ICMPv6 sockets opened too.
    bool Ip6() const { return FSocket.Ip6(); }
    bool SocketsStarted = false;

    // Brings the reply index of identifier 1 up to date with the requesters (done before each
    // match; callable ahead so that the first replies of a large model do not wait for it).
    void IndexMonitored();

    // The requesters of identifier 1: the monitored services' registry (AnswerMonitoredServices,
    // from the start; tests may replace them).
    std::function<int()> MonitoredCount;
    std::function<QString(int index)> MonitoredAddress;
    // delayMs: the turnaround the socket measured (-1: not known, measure it now).
    std::function<void(int index, double delayMs)> MonitoredReply;
    // A request to the service at index could not be sent: the socket error number.
    std::function<void(int index, int error)> MonitoredSendError;
    // Whether the service at index waits for an answer (sent, none yet); tells apart the
    // services that share a sequence number when there are more than 65,536 of them.
    std::function<bool(int index)> MonitoredPending;
    // A number that changes whenever a requester of identifier 1 comes, goes or moves in the
    // registry, or its address or kind may have changed: it grows by one for each requester
    // added at the end and by more for anything else. The reply index is filed again from
    // MonitoredAddress when it changed; unset, it is filed again for every reply (tests with a
    // handful of requesters).
    std::function<uint64_t()> MonitoredLayout;

    // The requester of identifier 3 (the path checks): sequence, source (network byte order) and
    // the measured turnaround in ms (-1: not known).
    std::function<void(int sequence, const QString& source, double delayMs)> PathReply;

    // The monitored services' registry as the requesters of identifier 1.
    void AnswerMonitoredServices();

    // The requesters of identifier 2: the segments' registry from the start. count
    // gives the number of segments; reply gets a segment's index and the reply's dotted
    // source address.
    void SetDiscoveryHandler(std::function<int()> count,
                             std::function<void(int index, const QString& source)> reply);


    // Counters for the statistics and the benchmarks.
    uint64_t Sent = 0;
    uint64_t Matched = 0;
    uint64_t Refused = 0; // replies that failed WholeEcho
    const TIcmpSocket& Socket() const { return FSocket; }

Q_SIGNALS:
    // InitWinsock's outcome: the sequence's master timer follows it.
    void MonitoringEnabled(bool enabled);
    // No ICMP socket can be had: the requirements window opens (without a listener, an
    // Alarms line says so).
    void RequirementsNeeded();

private:

    TInetAddr FDestination{0, 1};
    TInetAddr FReceiveAddress{0, 7};
    // Header and 2001 bytes of "a": each request overwrites identifier, sequence and checksum.
    uint8_t FRequest[8 + MaxDataSize + 1];
    // The data size of the last request per identifier (1 to 3) and sequence; -1 when none.
    std::vector<int16_t> FSentSize;
    // The monitored services by (sequence, address), and what it was filed from.
    TReplyIndex FMonitoredIndex;
    bool FIndexed = false;
    const std::type_info* FIndexedSource = nullptr;
    uint64_t FIndexedLayout = 0;
    int FIndexedCount = 0;
    // Where the last path probe of each sequence went (identifier 3); a reply from elsewhere
    // is not its answer.
    std::vector<TEchoTarget> FPathTargets;
    std::vector<bool> FPathSent;
    TIcmpSocket FSocket;
    std::function<int()> FSegmentCount;
    std::function<void(int, const QString&)> FSegmentReply;
};

extern TFormIcmp* FormIcmp;
