#pragma once
// Event-driven IPv4 and IPv6 sockets. Every socket is non-blocking; an owner registers the events it
// wants and receives them as SocketEvent(socket, event, error) calls on the GUI thread, always
// from the event loop, never from inside one of the calls below.
//
// The events keep their Windows Sockets meaning, which the owners are written against:
//   FD_READ    data (or a datagram) can be read now. After one FD_READ the next one comes only
//              when the owner has called Recv/RecvFrom again, so an owner that never reads
//              gets one FD_READ and no storm of them.
//   FD_WRITE   the socket can send: once after a connect completes (or once after registering
//              an already usable socket), and again after a send failed with WSAEWOULDBLOCK.
//   FD_ACCEPT  a listening socket has a connection waiting; Accept takes it.
//   FD_CONNECT a connect finished: error 0 connected, otherwise refused or unreachable.
//   FD_CLOSE   the peer closed the connection (error 0) or reset it (error set).
// Error codes are the Windows Sockets numbers (WSAECONNREFUSED 10061, ...), so "above 10000"
// is the error path of every owner; 0 means no error.
#include <QString>
#include <QStringList>
#include <cstdint>

using TSocket = int;
constexpr TSocket INVALID_SOCKET = -1;

enum : int {
    FD_READ = 1,
    FD_WRITE = 2,
    FD_OOB = 4,
    FD_ACCEPT = 8,
    FD_CONNECT = 16,
    FD_CLOSE = 32,
    FD_ALL = 63
};

enum : int {
    WSAEINTR = 10004,
    WSAEBADF = 10009,
    WSAEACCES = 10013,
    WSAEFAULT = 10014,
    WSAEINVAL = 10022,
    WSAEMFILE = 10024,
    WSAEWOULDBLOCK = 10035,
    WSAEINPROGRESS = 10036,
    WSAEALREADY = 10037,
    WSAENOTSOCK = 10038,
    WSAEDESTADDRREQ = 10039,
    WSAEMSGSIZE = 10040,
    WSAEPROTOTYPE = 10041,
    WSAENOPROTOOPT = 10042,
    WSAEPROTONOSUPPORT = 10043,
    WSAESOCKTNOSUPPORT = 10044,
    WSAEOPNOTSUPP = 10045,
    WSAEAFNOSUPPORT = 10047,
    WSAEADDRINUSE = 10048,
    WSAEADDRNOTAVAIL = 10049,
    WSAENETDOWN = 10050,
    WSAENETUNREACH = 10051,
    WSAENETRESET = 10052,
    WSAECONNABORTED = 10053,
    WSAECONNRESET = 10054,
    WSAENOBUFS = 10055,
    WSAEISCONN = 10056,
    WSAENOTCONN = 10057,
    WSAESHUTDOWN = 10058,
    WSAETIMEDOUT = 10060,
    WSAECONNREFUSED = 10061,
    WSAEHOSTDOWN = 10064,
    WSAEHOSTUNREACH = 10065,
};

// "none": what InetAddr gives for a text that is not an address (255.255.255.255 as well, as
// inet_addr does).
constexpr uint32_t INADDR_NONE_ = 0xFFFFFFFFu;

// A socket address: an IPv4 address in network byte order (as InetAddr gives it), or with V6
// the 16 bytes of an IPv6 address; the port in host order.
struct TInetAddr {
    uint32_t Address = 0;
    uint16_t Port = 0;
    bool V6 = false;
    uint8_t Address6[16] = {};
};
// Room for the text of either family's address, its terminating zero included.
constexpr int AddressTextSize = 46;

class TSocketOwner {
public:
    virtual ~TSocketOwner();
    virtual void SocketEvent(TSocket socket, int event, int error) = 0;
};

namespace Sock {
enum TKind : int { Tcp, Udp, RawIcmp, DgramIcmp };

// The last failure of a call below on this thread, as a Windows Sockets number.
int LastError();
// Converts a system error number.
int FromErrno(int err);
// A Windows Sockets number (or a look-up's 11001 to 11004) with the system's words for it, as
// people are shown it: "10051 (Network is unreachable)"; the number alone where there are none.
QString ErrorText(int code);

// v6: an IPv6 socket (for the ICMP kinds, ICMPv6); otherwise IPv4.
TSocket Open(TKind kind, bool v6 = false);
// Registers owner for the events of mask; a mask of 0 (or a null owner) stops all events.
// Returns 0 or an error code. Closing the socket ends the registration too.
int AsyncSelect(TSocket socket, TSocketOwner* owner, int mask);
// Stops every registration of owner (called when an owner goes away with sockets open).
void ForgetOwner(TSocketOwner* owner);
void Close(TSocket socket);

// Each returns 0 (or a byte count) on success and -1 on failure; LastError tells why.
int Bind(TSocket socket, const TInetAddr& address);
int Listen(TSocket socket, int backlog);
TSocket Accept(TSocket socket, TInetAddr* peer);
// Returns -1 with LastError() == WSAEWOULDBLOCK while the connection is being made; the
// outcome then arrives as FD_CONNECT. 0 means connected at once.
int Connect(TSocket socket, const TInetAddr& address);
int Send(TSocket socket, const void* data, int length);
int Recv(TSocket socket, void* buffer, int length);
int SendTo(TSocket socket, const void* data, int length, const TInetAddr& to);
// A datagram longer than length fails with WSAEMSGSIZE (the datagram is consumed).
int RecvFrom(TSocket socket, void* buffer, int length, TInetAddr* from);
int Shutdown(TSocket socket);
// Ends only the sending side: the peer sees the end of the data and can still answer.
int ShutdownSend(TSocket socket);
// Receive buffer size in bytes (SO_RCVBUF); returns 0 or -1.
int SetReceiveBuffer(TSocket socket, int bytes);
// The local address a socket is bound to.
int LocalAddress(TSocket socket, TInetAddr* address);

uint32_t InetAddr(const QString& text);
// The address of text: a text with a colon is read as IPv6, any other as InetAddr reads it.
// False (and address unchanged but for the family) when the text is no address of its family,
// or the IPv4 "none" address.
bool ParseAddress(const QString& text, TInetAddr& address);
// Whether text is an IPv6 address in its RFC 5952 text form (the one FormatAddress6 writes);
// IPv4-mapped addresses are not taken, they belong to the IPv4 family.
bool IsIp6Text(const QString& text);
// The RFC 5952 form of an IPv6 address text, or "" when text is none.
QString CanonicalIp6(const QString& text);
// The RFC 5952 text of a 16-byte IPv6 address into text (AddressTextSize bytes); its length.
int FormatAddress6(const uint8_t* address, char* text);
// Either family's text of address (dotted or RFC 5952).
QString AddressText(const TInetAddr& address);
QString InetNtoa(uint32_t address);
// The dotted text of address into text (16 bytes), without allocating; returns its length.
int FormatAddress(uint32_t address, char* text);
QString HostName();
// The first IPv4 address of this computer's host name, "" when none.
QString LocalIpAddress();
// The IPv4 and IPv6 addresses of this computer's interfaces that are up, loopback included
// (IPv6 ones in their RFC 5952 form, without a scope).
QStringList InterfaceAddresses();
} // namespace Sock
