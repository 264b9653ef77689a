#include "platform/P_IcmpSocket.h"

#include <QFile>

#include <cstdlib>
#include <cstring>
#include <sys/socket.h>

namespace {
// Room for a burst of replies of a whole pass arriving while the GUI thread is busy.
constexpr int ReceiveBufferBytes = 8 << 20;

void EnlargeReceiveBuffer(TSocket s) {
    // Privileged processes may exceed the system's rmem_max; others get what it allows.
    const int bytes = ReceiveBufferBytes;
    if (::setsockopt(s, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
        Sock::SetReceiveBuffer(s, bytes);
}

uint16_t ReadLe16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
// Whether an ICMP datagram socket of this network namespace is bound to identifier already. The
// kernel lets a second socket bind the same identifier and then hands each reply to only one of
// them, so a second program would silently lose replies (and see false timeouts).
bool IdentifierInUse(int identifier) {
    QFile f(QStringLiteral("/proc/net/icmp"));
    if (!f.open(QIODevice::ReadOnly)) return false;
    f.readLine(); // header
    while (!f.atEnd()) {
        const QList<QByteArray> fields = f.readLine().simplified().split(' ');
        if (fields.size() < 2) continue;
        const int colon = fields[1].indexOf(':');
        bool ok = false;
        if (colon >= 0 && fields[1].mid(colon + 1).toInt(&ok, 16) == identifier && ok) return true;
    }
    return false;
}
} // namespace

bool ParseIcmpDatagram(const uint8_t* data, int length, bool withIpHeader, TIcmpReply& reply) {
    int icmp = 0;
    if (withIpHeader) {
        if (length < 20) return false;
        const int ihl = (data[0] & 0x0F) * 4;
        if (ihl < 20) return false;
        icmp = ihl;
        std::memcpy(&reply.Source, data + 12, 4);
        // Bytes past the IP packet's own length are not part of the message (a length that
        // could not even hold the ICMP header is not believed).
        const int total = (data[2] << 8) | data[3];
        if (total >= ihl + 8 && total < length) length = total;
    }
    if (length - icmp < 8) return false;
    const uint8_t* m = data + icmp;
    const int size = length - icmp;
    reply.Type = m[0];
    reply.Identifier = ReadLe16(m + 4);
    reply.Sequence = ReadLe16(m + 6);
    uint32_t sum = 0;
    for (int i = 0; i + 1 < size; i += 2) sum += uint32_t(m[i] | (m[i + 1] << 8));
    if (size & 1) sum += m[size - 1];
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    reply.ChecksumOk = sum == 0xFFFF;
    reply.Data = m + 8;
    reply.DataSize = size - 8;
    return true;
}

TIcmpSocket::~TIcmpSocket() {
    Close();
}

TIcmpSocket::TKind TIcmpSocket::Available() {
    const QByteArray forced = qgetenv("NYVORA_ICMP_KIND");
    for (TKind kind : {Raw, Datagram}) {
        if (!forced.isEmpty() && forced != (kind == Raw ? "raw" : "datagram")) continue;
        const TSocket s = Sock::Open(kind == Raw ? Sock::RawIcmp : Sock::DgramIcmp);
        if (s != INVALID_SOCKET) {
            Sock::Close(s);
            return kind;
        }
    }
    return None;
}

QString TIcmpSocket::KindName(TKind kind) {
    switch (kind) {
    case Raw:
        return QStringLiteral("raw ICMP socket");
    case Datagram:
        return QStringLiteral("unprivileged ICMP datagram socket");
    default:
        return QStringLiteral("none");
    }
}

int TIcmpSocket::OpenSend(TKind kind) {
    FKind = kind;
    if (kind == Raw) {
        FSend = Sock::Open(Sock::RawIcmp);
        return FSend == INVALID_SOCKET ? Sock::LastError() : 0;
    }
    for (TSocket& s : FDgram) {
        s = Sock::Open(Sock::DgramIcmp);
        if (s == INVALID_SOCKET) return Sock::LastError();
        EnlargeReceiveBuffer(s);
    }
    return 0;
}

int TIcmpSocket::OpenReceive() {
    if (FKind != Raw) return FDgram[0] == INVALID_SOCKET ? WSAENOTSOCK : 0; // the sending sockets receive
    FReceive = Sock::Open(Sock::RawIcmp);
    if (FReceive == INVALID_SOCKET) return Sock::LastError();
    EnlargeReceiveBuffer(FReceive);
    return 0;
}

int TIcmpSocket::Register() {
    if (FKind == Raw) return Sock::AsyncSelect(FReceive, this, FD_READ | FD_WRITE);
    for (TSocket s : FDgram)
        if (const int e = Sock::AsyncSelect(s, this, FD_READ | FD_WRITE)) return e;
    return 0;
}

int TIcmpSocket::Bind() {
    if (FKind == Raw) return Sock::Bind(FReceive, TInetAddr{0, 7}) == 0 ? 0 : Sock::LastError();
    for (int i = 0; i < 2; ++i) {
        if (IdentifierInUse(Identifiers[i])) return WSAEADDRINUSE;
        if (Sock::Bind(FDgram[i], TInetAddr{0, uint16_t(Identifiers[i])}) != 0) return Sock::LastError();
    }
    return 0;
}

void TIcmpSocket::Close() {
    for (TSocket* s : {&FSend, &FReceive, &FDgram[0], &FDgram[1]}) {
        Sock::Close(*s);
        *s = INVALID_SOCKET;
    }
    FKind = None;
}

int TIcmpSocket::Send(const uint8_t* request, int length, uint32_t destination) {
    TSocket s = FSend;
    if (FKind == Datagram) s = ReadLe16(request + 4) == Identifiers[1] ? FDgram[1] : FDgram[0];
    if (s == INVALID_SOCKET) return WSAENOTSOCK;
    return Sock::SendTo(s, request, length, TInetAddr{destination, 1}) < 0 ? Sock::LastError() : 0;
}

void TIcmpSocket::SocketEvent(TSocket socket, int event, int error) {
    if (error > 10000) {
        if (OnError) OnError(event, error);
        return;
    }
    if (event != FD_READ) return;
    int identifier = 0;
    if (FKind == Datagram) identifier = socket == FDgram[1] ? Identifiers[1] : Identifiers[0];
    Drain(socket, identifier);
}

void TIcmpSocket::Drain(TSocket socket, int identifier) {
    // One read event may stand for many datagrams; reading them all here keeps a burst from
    // waiting one event-loop turn per reply.
    for (;;) {
        TInetAddr from;
        const int n = Sock::RecvFrom(socket, FBuffer, BufferSize, &from);
        if (n < 0) {
            const int err = Sock::LastError();
            if (err == WSAEWOULDBLOCK || err == WSAEINTR) return;
            if (err == WSAEMSGSIZE) {
                ++Oversized;
                continue;
            }
            if (OnReceiveError) OnReceiveError(err);
            return;
        }
        ++Received;
        TIcmpReply reply;
        if (!ParseIcmpDatagram(FBuffer, n, FKind == Raw, reply)) continue;
        if (FKind == Datagram) {
            reply.Source = from.Address;
            reply.Identifier = identifier;
        }
        if (OnReply) OnReply(reply);
        if (socket != FReceive && socket != FDgram[0] && socket != FDgram[1]) return; // closed meanwhile
    }
}
