#pragma once
// ICMP echo traffic through one of two socket kinds:
//  - Raw: a raw ICMP socket (root or CAP_NET_RAW). Requests go out exactly as built; every ICMP
//    datagram of the host arrives, IP header included.
//  - Datagram: Linux's unprivileged ICMP socket (net.ipv4.ping_group_range). The kernel owns
//    the identifier field: it writes the socket's bound "port" there and hands a socket only
//    the replies that carry it. So there is one socket per identifier (1 and 2 are bound), and
//    a reply's identifier is the one of the socket that received it. No IP header arrives.
// Either way every reply reaches the owner as (source, type, identifier, sequence), read with
// the same byte order in which the requests wrote their fields.
#include "platform/P_Socket.h"

#include <QString>
#include <cstdint>
#include <functional>

struct TIcmpReply {
    uint32_t Source = 0; // network byte order
    int Type = -1;
    int Identifier = 0;
    int Sequence = 0;
    // The ICMP message's checksum is right (its one's complement sum over the whole message).
    bool ChecksumOk = false;
    // The echo data after the 8-byte header, inside the received buffer.
    const uint8_t* Data = nullptr;
    int DataSize = 0;
};

// Reads one received datagram; false when it is too short for what is read from it. Never
// reads past length. withIpHeader: the datagram starts with an IP header whose length is
// taken from its first byte (raw kind); otherwise it starts with the ICMP message and
// source/identifier come from the caller (datagram kind).
bool ParseIcmpDatagram(const uint8_t* data, int length, bool withIpHeader, TIcmpReply& reply);

class TIcmpSocket : public TSocketOwner {
public:
    enum TKind { None, Raw, Datagram };
    static constexpr int BufferSize = 2040;
    // Identifiers the datagram kind binds, one socket each.
    static constexpr int Identifiers[2] = {1, 2};

    ~TIcmpSocket() override;

    // Which kind this process can open now (tries a test socket of each, raw first); a kind can
    // be forced with the environment variable NYVORA_ICMP_KIND=raw|datagram.
    static TKind Available();
    static QString KindName(TKind kind);

    // The opening steps, each returning 0 or a Windows Sockets error code, so the caller can
    // report each failure in its own words and go on with the next step.
    int OpenSend(TKind kind);
    int OpenReceive();
    int Register();
    int Bind();
    void Close();

    TKind Kind() const { return FKind; }

    // Sends one echo request as built by the caller (type, code, checksum, identifier,
    // sequence, data). Returns 0 or an error code.
    int Send(const uint8_t* request, int length, uint32_t destination);

    // Replies, one call per datagram; every pending datagram is read on each read event.
    std::function<void(const TIcmpReply&)> OnReply;
    // A socket event that carries an error.
    std::function<void(int event, int error)> OnError;
    // A receive that failed for another reason than an oversized datagram or nothing to read.
    std::function<void(int error)> OnReceiveError;

    // Counters for the statistics and the benchmarks.
    uint64_t Received = 0;
    uint64_t Oversized = 0;

    void SocketEvent(TSocket socket, int event, int error) override;

private:
    void Drain(TSocket socket, int identifier);
    TKind FKind = None;
    TSocket FSend = INVALID_SOCKET;
    TSocket FReceive = INVALID_SOCKET;
    TSocket FDgram[2] = {INVALID_SOCKET, INVALID_SOCKET};
    uint8_t FBuffer[BufferSize];
};
