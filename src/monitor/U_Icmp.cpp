#include "monitor/U_Icmp.h"

#include "core/U_Alarms.h"
#include "core/U_GenProc.h"
#include "core/U_Guard.h"
#include "model/U_NodeInt.h"
#include "model/U_Segment.h"
#include "model/U_ServiceToMonitor.h"
#include "monitor/U_MonitorProbes.h"

#include <QMetaMethod>

#include <QLatin1StringView>
#include <algorithm>
#include <cstring>
#include <typeinfo>

TFormIcmp* FormIcmp = nullptr;

TFormIcmp::TFormIcmp(QObject* owner) : QObject(owner) {
    Guard("TFormIcmp", "FormCreate", [&] {
        std::memset(FRequest, 'a', sizeof FRequest);
        FRequest[0] = 8; // echo request
        FRequest[1] = 0;
        FRequest[2] = FRequest[3] = 0;
        FRequest[4] = 1, FRequest[5] = 0; // identifier 1
        FRequest[6] = 7, FRequest[7] = 0; // sequence 7
        FSentSize.assign(size_t(TIcmpSocket::IdentifierCount) * 65536, -1);
        FSocket.OnReply = [this](const TIcmpReply& r) {
            if (r.Type != (r.V6 ? TIcmpSocket::EchoReply6 : 0)) return;
            if (WholeEcho(r))
                MatchReply(r);
            else
                ++Refused;
        };
        FSocket.OnSendError = [this](int error, const TInetAddr& destination, int identifier, int sequence) {
            SendFailed(error, Sock::AddressText(destination), identifier, sequence);
        };
        FSocket.OnReceiveError = [](int error) {
            Guard("TFormIcmp", "WMASyncSelect", [&] {
                if (Bugs) Bugs->Fatal(QStringLiteral("error in RecvFrom ") + Sock::ErrorText(error));
            });
        };
        RegisterMonitorEngines();
        AnswerMonitoredServices();
        SetDiscoveryHandler([] { return TSegment::ClassVar().List.Count(); },
                            [](int index, const QString& source) {
                                if (TSegment* s = TSegment::ClassVar().List.At(index)) s->ReceivedIcmpReply(source);
                            });
    });
}

void TFormIcmp::AnswerMonitoredServices() {
    MonitoredCount = [] { return TServiceToMonitor::ClassVar().List.Count(); };
    MonitoredAddress = [](int i) {
        TServiceToMonitor* s = TServiceToMonitor::ClassVar().List[i];
        // Only Ping services send with identifier 1; a TCP service at that index is a stale reply.
        return s->NodeInt && dynamic_cast<TServiceToMonitorICMP*>(s) ? s->NodeInt->IpAddress : QString();
    };
    MonitoredReply = [](int i, double delayMs) { TServiceToMonitor::ClassVar().List[i]->ReceivedIcmpReply(delayMs); };
    MonitoredSendError = [](int i, int error) {
        if (TServiceToMonitor* s = TServiceToMonitor::ClassVar().List.At(i))
            s->ProbeFailed(QStringLiteral("cannot send the echo request"), error);
    };
    MonitoredPending = [](int i) {
        const TServiceToMonitor* s = TServiceToMonitor::ClassVar().List[i];
        return s->RequestSent && !s->ReplyReceived;
    };
    // The registry's changes and the address changes both only grow: their sum grows as much as
    // the count only while services are just added.
    MonitoredLayout = [] { return TServiceToMonitor::ClassVar().List.Changes + ProbeTargetRevision; };
}

TFormIcmp::~TFormIcmp() {
    // FSegmentCount and FSegmentReply are declared after FSocket and so destroyed before it;
    // closing here happens while the reply callback's targets still exist.
    Guard("TFormIcmp", "FormDestroy", [&] { FSocket.Close(); });
}

void TFormIcmp::SetDiscoveryHandler(std::function<int()> count,
                                    std::function<void(int, const QString&)> reply) {
    // Set both together: MatchReply tests only the count function before it calls the other.
    FSegmentCount = std::move(count);
    FSegmentReply = std::move(reply);
}

void TFormIcmp::InitWinsock() {
    Guard("TFormIcmp", "InitWinsock", [&] {
        const TIcmpSocket::TKind kind = TIcmpSocket::Available();
        SocketsStarted = kind != TIcmpSocket::None;
        if (!SocketsStarted) {
            Q_EMIT MonitoringEnabled(false);
            if (isSignalConnected(QMetaMethod::fromSignal(&TFormIcmp::RequirementsNeeded)))
                Q_EMIT RequirementsNeeded();
            else if (Alarms)
                Alarms->Info(QStringLiteral(
                    "No ICMP socket can be opened (neither raw nor datagram): monitoring is off"));
            return;
        }
        Q_EMIT MonitoringEnabled(true);
        // Each step is tried even after an earlier one failed; each failure is one Bugs line.
        const auto report = [](const QString& text) { ReportBug("TFormIcmp", "InitWinsock", text); };
        if (const int e = FSocket.OpenSend(kind))
            report(QStringLiteral("cannot create SendSocket, error ") + Sock::ErrorText(e));
        if (FSocket.OpenReceive()) report(QStringLiteral("cannot create receiving socket"));
        if (FSocket.Register()) report(QStringLiteral("cannot SyncSelect on receiving socket"));
        if (FSocket.Bind()) report(QStringLiteral("cannot bind receiving socket"));
    });
}

// Adds the 16-bit words low byte first and returns the complement. A header with type 8,
// identifier 1, sequence 7 and no data sums to 8 + 1 + 7 = 0x0010, giving 0xFFEF, stored as EF FF.
uint16_t TFormIcmp::ChkSum(const uint8_t* request, int dataSize) {
    uint32_t sum = 0;
    const int length = 8 + dataSize;
    for (int i = 0; i + 1 < length; i += 2) {
        if (i == 2) continue; // the checksum field counts as zero
        sum += uint32_t(request[i] | (request[i + 1] << 8));
    }
    // An odd last byte is padded with zero (RFC 1071), so an odd size still gets a valid sum.
    if (length & 1) sum += request[length - 1];
    // The first fold can carry again: 0x1FFFF becomes 0x10000, and the second fold makes it 1. At
    // MaxDataSize about a thousand words are added, far from overflowing 32 bits.
    sum = (sum & 0xFFFF) + (sum >> 16);
    sum = (sum & 0xFFFF) + (sum >> 16);
    return uint16_t(~sum);
}

void TFormIcmp::SendRequest(const QString& address, int identifier, int dataSize, int sequence, int64_t dueNs) {
    Guard("TFormIcmp", "SendRequest", [&] {
        dataSize = qBound(0, dataSize, MaxDataSize); // never past the request buffer
        // A text that is no address (IPv4 reads it as 255.255.255.255): nothing is sent there.
        const bool known = Sock::ParseAddress(address, FDestination);
        FRequest[0] = FDestination.V6 ? uint8_t(TIcmpSocket::EchoRequest6) : 8;
        FRequest[4] = uint8_t(identifier), FRequest[5] = uint8_t(identifier >> 8);
        FRequest[6] = uint8_t(sequence), FRequest[7] = uint8_t(sequence >> 8);
        // The ICMPv6 checksum covers the IPv6 addresses: the kernel writes it.
        const uint16_t sum = FDestination.V6 ? 0 : ChkSum(FRequest, dataSize);
        FRequest[2] = uint8_t(sum), FRequest[3] = uint8_t(sum >> 8);
        int e = 0;
        if (!known)
            e = int(WSAEADDRNOTAVAIL);
        else if (dueNs <= 0 || !FSocket.Queue(FRequest, 8 + dataSize, FDestination, dueNs))
            e = FSocket.Send(FRequest, 8 + dataSize, FDestination);
        if (!known) {
            // The requesters send only to addresses they checked: this one is the program's fault.
            ReportBug("TFormIcmp", "SendRequest",
                      QStringLiteral("error in SendIcmpRequest ") + QString::number(e) + QLatin1Char(' ') +
                          address);
        } else if (e) {
            SendFailed(e, address, identifier, sequence);
        } else {
            ++Sent;
            if (identifier >= MonitorIdentifier && identifier <= PathIdentifier)
                FSentSize[size_t(identifier - 1) * 65536 + uint16_t(sequence)] = int16_t(dataSize);
            if (identifier == PathIdentifier) {
                if (FPathTargets.empty()) FPathTargets.resize(65536), FPathSent.resize(65536);
                const uint16_t seq = uint16_t(sequence);
                FPathTargets[seq] = FDestination.V6 ? TEchoTarget::Of6(FDestination.Address6)
                                                    : TEchoTarget::Of4(FDestination.Address);
                FPathSent[seq] = true;
            }
        }
    });
}

void TFormIcmp::SendFailed(int error, const QString& address, int identifier, int sequence) {
    Guard("TFormIcmp", "SendRequest", [&] {
        // No route, no permission, no buffer: the network's answer to this request, told to the
        // requester; the request then goes unanswered like any other.
        if (identifier == MonitorIdentifier && MonitoredCount && MonitoredAddress && MonitoredSendError) {
            // The first service from the sequence on (with more than 65,536 services the ones
            // sharing it) that has this address.
            TEchoTarget target;
            if (TEchoTarget::FromText(address, target)) {
                IndexMonitored();
                int chosen = -1;
                FMonitoredIndex.Find(uint16_t(sequence), target, [&](int32_t i) {
                    if (i >= sequence && (chosen < 0 || i < chosen)) chosen = i;
                });
                if (chosen >= 0) MonitoredSendError(chosen, error);
                return;
            }
            // A text in another form than a reply's source (leading zeros) is compared as sent.
            const int count = MonitoredCount();
            for (int i = sequence; i < count; i += 65536)
                if (MonitoredAddress(i) == address) {
                    MonitoredSendError(i, error);
                    return;
                }
        } else if (identifier == DiscoveryIdentifier) {
            if (TSegment* s = TSegment::ClassVar().List.At(sequence)) s->DiscoverFailed(address, error);
        }
    });
}

void TFormIcmp::MatchReply(const TIcmpReply& reply) {
    Guard("TFormIcmp", "WMASyncSelect", [&] {
        if (reply.Type != (reply.V6 ? TIcmpSocket::EchoReply6 : 0)) return;
        if (reply.Identifier == MonitorIdentifier) {
            if (!MonitoredCount || !MonitoredAddress) return;
            IndexMonitored();
            // The sequence field holds 16 bits: beyond 65,536 services the indexes seq,
            // seq + 65536, ... share it. Of those with this address the lowest that waits for an
            // answer takes the reply, else the lowest (a duplicate still counts).
            int chosen = -1, waiting = -1;
            const TEchoTarget source = reply.V6 ? TEchoTarget::Of6(reply.Source6) : TEchoTarget::Of4(reply.Source);
            FMonitoredIndex.Find(uint16_t(reply.Sequence), source, [&](int32_t i) {
                if (chosen < 0 || i < chosen) chosen = i;
                if ((waiting < 0 || i < waiting) && (!MonitoredPending || MonitoredPending(i))) waiting = i;
            });
            if (waiting >= 0) chosen = waiting;
            if (chosen < 0) return; // stale or foreign
            ++Matched;
            const bool timed = reply.SentNs > 0 && reply.ReceivedNs >= reply.SentNs;
            MonitoredReply(chosen, timed ? double(reply.ReceivedNs - reply.SentNs) / 1e6 : -1.0);
        } else if (reply.Identifier == DiscoveryIdentifier) {
            if (!FSegmentCount || reply.Sequence > FSegmentCount() - 1) return;
            ++Matched;
            TInetAddr source{reply.Source, 0, reply.V6};
            std::memcpy(source.Address6, reply.Source6, 16);
            FSegmentReply(reply.Sequence, Sock::AddressText(source));
        } else if (reply.Identifier == PathIdentifier && PathReply) {
            const uint16_t seq = uint16_t(reply.Sequence);
            const TEchoTarget from = reply.V6 ? TEchoTarget::Of6(reply.Source6) : TEchoTarget::Of4(reply.Source);
            if (FPathSent.empty() || !FPathSent[seq] || !(FPathTargets[seq] == from)) return; // not where it went
            ++Matched;
            TInetAddr source{reply.Source, 0, reply.V6};
            std::memcpy(source.Address6, reply.Source6, 16);
            const bool timed = reply.SentNs > 0 && reply.ReceivedNs >= reply.SentNs;
            PathReply(reply.Sequence, Sock::AddressText(source), timed ? double(reply.ReceivedNs - reply.SentNs) / 1e6 : -1.0);
        }
    });
}

void TFormIcmp::IndexMonitored() {
    if (!MonitoredCount || !MonitoredAddress) return;
    const int count = std::max(0, MonitoredCount());
    const uint64_t layout = MonitoredLayout ? MonitoredLayout() : 0;
    // Other requesters wired in (a test's in place of the registry): none of the old entries hold.
    const std::type_info* source = &MonitoredAddress.target_type();
    if (source != FIndexedSource) FIndexed = false;
    if (MonitoredLayout && FIndexed && layout == FIndexedLayout && count == FIndexedCount) return;
    // Services only added at the end keep the others' indexes: only the new ones are filed.
    const bool appended = MonitoredLayout && FIndexed && count > FIndexedCount &&
                          layout - FIndexedLayout == uint64_t(count - FIndexedCount);
    if (!appended) {
        FMonitoredIndex.Clear();
        FMonitoredIndex.Reserve(size_t(count));
        FIndexedCount = 0;
    }
    for (int i = FIndexedCount; i < count; ++i) {
        TEchoTarget target;
        if (TEchoTarget::FromText(MonitoredAddress(i), target)) FMonitoredIndex.Add(uint16_t(i), target, i);
    }
    FIndexed = true;
    FIndexedSource = source;
    FIndexedLayout = layout;
    FIndexedCount = count;
}

bool TFormIcmp::WholeEcho(const TIcmpReply& reply) const {
    if (!reply.ChecksumOk) return false;
    if (reply.Identifier < MonitorIdentifier || reply.Identifier > PathIdentifier) return false;
    const int sent = FSentSize[size_t(reply.Identifier - 1) * 65536 + uint16_t(reply.Sequence)];
    if (sent < 0 || reply.DataSize != sent) return false;
    // Every request carries the same filler byte, so its data is known without keeping it.
    for (int i = 0; i < sent; ++i)
        if (reply.Data[i] != 'a') return false;
    return true;
}

QString TFormIcmp::LocalIpAddress() {
    // Declared outside the guarded call, so the text stays empty if that call does not complete.
    QString result;
    Guard("TFormIcmp", "LocalIpAddress", [&] { result = Sock::LocalIpAddress(); });
    return result;
}

QString TFormIcmp::LocalHostName() {
    QString result;
    Guard("TFormIcmp", "LocalHostName", [&] { result = Sock::HostName(); });
    return result;
}
