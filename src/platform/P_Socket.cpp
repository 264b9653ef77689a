/*
 * Gives non-blocking Linux sockets the calls, event notices and error numbers of Windows Sockets.
 * Open and Accept enter a descriptor in the table of a single dispatcher, AsyncSelect names its
 * owner and the events wanted, and the dispatcher turns Qt socket notifiers into SocketEvent calls
 * on its own thread. Receiving and accepting re-arm the read notice, a Send that would block asks
 * for a write notice, and Close drops the table entry before it releases the descriptor.
 * Translated error numbers are kept per thread for LastError. Helpers for address texts, the host
 * name and interface addresses complete the set.
 */
#include "platform/P_Socket.h"

#include "platform/P_Descriptors.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// Holds a Windows Sockets number, not an errno. Success does not reset it, so it means something
// only right after a call that reported failure.
thread_local int TheLastError = 0;

// Pass an errno saved before any other call could overwrite it. The -1 lets callers record the
// error and return in one statement.
int Fail(int err) {
    TheLastError = Sock::FromErrno(err);
    return -1;
}

struct TSockAddr {
    sockaddr_storage Storage{};
    socklen_t Length = 0;
    const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&Storage); }
};

// Port is in host order and gets swapped here, while Address is already in network order and is
// copied as it is. Length must be the size for the family, not that of the whole storage.
TSockAddr ToSockAddr(const TInetAddr& a) {
    TSockAddr r;
    if (a.V6) {
        auto* s = reinterpret_cast<sockaddr_in6*>(&r.Storage);
        s->sin6_family = AF_INET6;
        s->sin6_port = htons(a.Port);
        std::memcpy(&s->sin6_addr, a.Address6, 16);
        r.Length = sizeof(sockaddr_in6);
    } else {
        auto* s = reinterpret_cast<sockaddr_in*>(&r.Storage);
        s->sin_family = AF_INET;
        s->sin_port = htons(a.Port);
        s->sin_addr.s_addr = a.Address;
        r.Length = sizeof(sockaddr_in);
    }
    return r;
}

// Any family other than AF_INET6 is read as IPv4, so a zeroed storage that the kernel did not fill
// gives address 0 and port 0.
TInetAddr FromSockAddr(const sockaddr_storage& storage) {
    TInetAddr r;
    if (storage.ss_family == AF_INET6) {
        const auto* s = reinterpret_cast<const sockaddr_in6*>(&storage);
        r.V6 = true;
        r.Port = ntohs(s->sin6_port);
        std::memcpy(r.Address6, &s->sin6_addr, 16);
    } else {
        const auto* s = reinterpret_cast<const sockaddr_in*>(&storage);
        r.Address = s->sin_addr.s_addr;
        r.Port = ntohs(s->sin_port);
    }
    return r;
}

// The text as a zero-terminated ASCII string in t (size bytes); false when it does not fit or
// is not ASCII. Copied to a stack buffer: this runs once per probe.
bool ToAscii(const QString& text, char* t, qsizetype size) {
    const qsizetype n = text.size();
    // Equality is refused too, because the terminator needs a byte: a 64-byte buffer takes at most
    // 63 characters.
    if (n == 0 || n >= size) return false;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        // An embedded zero would end the C string early and let the rest of the text pass
        // unchecked.
        if (c == 0 || c > 127) return false;
        t[i] = char(c);
    }
    t[n] = 0;
    return true;
}

// The registration of one socket.
struct TEntry {
    TSocketOwner* Owner = nullptr;
    int Mask = 0;
    bool Stream = false;
    bool Listening = false;
    bool Connecting = false;
    bool Connected = false;    // stream sockets only: a connection exists (nothing to read before)
    bool ReadArmed = true;     // cleared by a delivered FD_READ/FD_ACCEPT until the owner reads
    bool WritePending = false; // a send would have blocked: FD_WRITE when it can go on
    bool Closed = false;       // FD_CLOSE was delivered: nothing more to read
    // Renewed at each change of registration, so an event still in the queue can be matched
    // against the registration it was posted for.
    uint64_t Generation = 0;
    // Both notifiers are created when first needed, then only switched on and off until Remove
    // disposes of them.
    QSocketNotifier* ReadNotifier = nullptr;
    QSocketNotifier* WriteNotifier = nullptr;
};

class TDispatcher : public QObject {
public:
    // Created on first use and not destroyed. The thread that makes the first call becomes the
    // dispatcher's thread, and that thread must run an event loop or no notices arrive.
    static TDispatcher& Instance() {
        static TDispatcher* d = new TDispatcher;
        return *d;
    }

    TDispatcher() {
        // Every TCP probe keeps its connection until its next probe, one socket per monitored
        // service; the usual soft limit of 1,024 descriptors would stop a large model short.
        rlimit r{};
        // A process may raise its soft limit up to the hard limit without privileges. If that
        // fails, the old limit simply stays.
        if (::getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
            r.rlim_cur = r.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &r);
        }
    }

    // Held while Add and Remove change the table. It is not recursive, so Find, which Remove calls
    // with the lock held, must not take it.
    std::mutex Lock;
    std::vector<TEntry*> Entries; // indexed by descriptor
    uint64_t NextGeneration = 1;

    // Null for a negative number, one beyond the table, or a descriptor without a registration.
    // Callers use this to notice a socket that was closed in the meantime.
    TEntry* Find(TSocket s) { return (s >= 0 && size_t(s) < Entries.size()) ? Entries[size_t(s)] : nullptr; }

    // Needs a valid descriptor, zero or higher. The table grows to fit it: descriptor 40 makes at
    // least 41 slots. The new entry has no owner, so it causes no events until AsyncSelect sets
    // one.
    TEntry* Add(TSocket s, bool stream) {
        std::lock_guard<std::mutex> g(Lock);
        if (size_t(s) >= Entries.size()) Entries.resize(size_t(s) + 1, nullptr);
        delete Entries[size_t(s)];
        auto* e = new TEntry;
        e->Stream = stream;
        e->Generation = NextGeneration++;
        Entries[size_t(s)] = e;
        return e;
    }

    void Remove(TSocket s) {
        TEntry* e = nullptr;
        {
            std::lock_guard<std::mutex> g(Lock);
            e = Find(s);
            if (e) Entries[size_t(s)] = nullptr;
        }
        if (!e) return;
        // The notifiers go off here, before Close releases the descriptor, so that they do not
        // watch a number the kernel may already have given to another socket.
        for (QSocketNotifier* n : {e->ReadNotifier, e->WriteNotifier}) {
            if (!n) continue;
            n->setEnabled(false);
            n->deleteLater(); // it may be the notifier whose signal is running right now
        }
        delete e;
    }

    // Runs fn on the GUI thread: at once there, queued from any other thread.
    template <class F> void OnOwnThread(F&& fn) {
        // A queued fn runs after the caller has moved on, and the socket may be gone by then. The
        // functions passed in therefore capture the descriptor and look the entry up again instead
        // of keeping a TEntry pointer.
        if (QThread::currentThread() == thread())
            fn();
        else
            QMetaObject::invokeMethod(this, std::forward<F>(fn), Qt::QueuedConnection);
    }

    // Derives the state of both notifiers from the entry's flags alone, so it can be repeated
    // freely. Call it after changing a flag that the conditions below use.
    void Update(TSocket s) {
        TEntry* e = Find(s);
        if (!e) return;
        const bool active = e->Owner && e->Mask;
        const bool readable = !e->Stream || e->Listening || e->Connected;
        // FD_CLOSE alone also needs the read notifier, because the end of a connection is
        // discovered by reading. Closed keeps it off afterwards, since a finished stream stays
        // readable and would fire without end.
        const bool wantRead = active && readable && e->ReadArmed && !e->Closed &&
                              (e->Mask & (FD_READ | FD_ACCEPT | FD_CLOSE | FD_OOB));
        // The end of a connect, good or bad, shows up as the socket becoming writable. Apart from
        // that the notifier runs only after a blocked send, since an idle socket is nearly always
        // writable and would keep the event loop spinning.
        const bool wantWrite = active && ((e->Connecting && (e->Mask & (FD_CONNECT | FD_WRITE | FD_CLOSE))) ||
                                          (e->WritePending && (e->Mask & FD_WRITE)));
        if (wantRead && !e->ReadNotifier) {
            e->ReadNotifier = new QSocketNotifier(s, QSocketNotifier::Read, this);
            connect(e->ReadNotifier, &QSocketNotifier::activated, this, [this, s] { Readable(s); });
        }
        if (wantWrite && !e->WriteNotifier) {
            e->WriteNotifier = new QSocketNotifier(s, QSocketNotifier::Write, this);
            connect(e->WriteNotifier, &QSocketNotifier::activated, this, [this, s] { Writable(s); });
        }
        if (e->ReadNotifier) e->ReadNotifier->setEnabled(wantRead);
        if (e->WriteNotifier) e->WriteNotifier->setEnabled(wantWrite);
    }

    void Deliver(TSocket s, TEntry* e, int event, int error) {
        // The owner may close the socket inside SocketEvent, which frees e. Callers must not touch
        // e after this call without finding it again.
        if (e->Owner && (e->Mask & event)) e->Owner->SocketEvent(s, event, error);
    }

    // Delivers an event from the event loop later, if the registration is still the same.
    void Post(TSocket s, int event, int error) {
        TEntry* e = Find(s);
        if (!e) return;
        // Example: an event posted for descriptor 12 at generation 5 is dropped if 12 was closed
        // and reopened meanwhile, as the new entry has a higher generation.
        const uint64_t gen = e->Generation;
        QMetaObject::invokeMethod(
            this,
            [this, s, gen, event, error] {
                TEntry* now = Find(s);
                if (now && now->Generation == gen) Deliver(s, now, event, error);
            },
            Qt::QueuedConnection);
    }

    void Readable(TSocket s) {
        TEntry* e = Find(s);
        if (!e) return;
        // Cleared before the owner is called, so that a Recv or Accept inside the handler can set
        // it again through Rearm.
        e->ReadArmed = false;
        if (e->Stream && !e->Listening) {
            char c;
            // Looks at one byte without taking it, which tells waiting data from the end of the
            // stream. The owner's own Recv still gets that byte.
            const ssize_t n = ::recv(s, &c, 1, MSG_PEEK | MSG_DONTWAIT);
            // A wake-up with nothing to read is no event; arming again undoes the change above,
            // and the notifier has stayed on.
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                e->ReadArmed = true;
                return;
            }
            if (n <= 0) {
                // Zero bytes means the peer closed in an orderly way and is reported as error 0; a
                // failure such as a reset carries its translated number.
                const int error = n == 0 ? 0 : Sock::FromErrno(errno);
                // Closed and Update come before the delivery, because the owner may close the
                // socket in its handler and e would then be gone.
                e->Closed = true;
                Update(s);
                Deliver(s, e, FD_CLOSE, error);
                return;
            }
        }
        // The notifier stays on while the owner reads inside its handler (the usual case); it
        // goes off only when the owner left the data for later, so an owner that does not read
        // gets one notice and no storm of them. Switching it off and on for every datagram
        // would cost two wake-ups of the event loop each time.
        const uint64_t gen = e->Generation;
        Deliver(s, e, e->Listening ? FD_ACCEPT : FD_READ, 0);
        // The handler may have closed the socket or registered it anew, so e is looked up again
        // and its generation compared. A new registration has already run Update itself.
        TEntry* now = Find(s);
        if (now && now->Generation == gen && !now->ReadArmed) Update(s);
    }

    void Writable(TSocket s) {
        TEntry* e = Find(s);
        if (!e) return;
        if (e->Connecting) {
            int err = 0;
            socklen_t len = sizeof err;
            // Being writable does not say whether the connect succeeded; SO_ERROR holds its
            // result, with 0 for success.
            if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
            e->Connecting = false;
            e->Connected = err == 0;
            // Turns the write notifier off, now that Connecting is false, and after a success lets
            // the read notifier start.
            Update(s);
            const int error = err ? Sock::FromErrno(err) : 0;
            // Posted before FD_CONNECT is delivered because e may not survive that call. Being
            // queued, it still reaches the owner after FD_CONNECT.
            if (!error && (e->Mask & FD_WRITE)) Post(s, FD_WRITE, 0);
            Deliver(s, e, FD_CONNECT, error);
            return;
        }
        // Cleared before the delivery, so a Send in the handler that blocks again can request the
        // next notice.
        e->WritePending = false;
        Update(s);
        Deliver(s, e, FD_WRITE, 0);
    }

    // Re-arms the read notice after the owner has read (or accepted).
    void Rearm(TSocket s) {
        // Notifiers may be switched only from their own thread, while a read can happen on
        // another. When the notice is still armed nothing is done. Data left unread makes the
        // notifier fire again, so an owner need not empty the socket in one go.
        OnOwnThread([this, s] {
            TEntry* e = Find(s);
            if (e && !e->ReadArmed) {
                e->ReadArmed = true;
                Update(s);
            }
        });
    }
};

} // namespace

TSocketOwner::~TSocketOwner() {
    // Stops events to an object about to vanish; its sockets stay open and still have to be
    // closed.
    Sock::ForgetOwner(this);
}

namespace Sock {

int LastError() {
    return TheLastError;
}

int FromErrno(int err) {
    switch (err) {
    case 0:
        return 0;
    case EINTR:
        return WSAEINTR;
    case EBADF:
        return WSAEBADF;
    case EACCES:
    case EPERM:
        return WSAEACCES;
    case EFAULT:
        return WSAEFAULT;
    case EINVAL:
        return WSAEINVAL;
    case EMFILE:
    case ENFILE:
        return WSAEMFILE;
#if EAGAIN != EWOULDBLOCK
    // Where both names have the same value, a second case label would not compile.
    case EAGAIN:
#endif
    case EWOULDBLOCK:
        return WSAEWOULDBLOCK;
    case EINPROGRESS:
        return WSAEWOULDBLOCK; // a connect under way is "would block" to owners
    case EALREADY:
        return WSAEALREADY;
    case ENOTSOCK:
        return WSAENOTSOCK;
    case EDESTADDRREQ:
        return WSAEDESTADDRREQ;
    case EMSGSIZE:
        return WSAEMSGSIZE;
    case EPROTOTYPE:
        return WSAEPROTOTYPE;
    case ENOPROTOOPT:
        return WSAENOPROTOOPT;
    case EPROTONOSUPPORT:
        return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT:
        return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP:
        return WSAEOPNOTSUPP;
    case EAFNOSUPPORT:
        return WSAEAFNOSUPPORT;
    case EADDRINUSE:
        return WSAEADDRINUSE;
    case EADDRNOTAVAIL:
        return WSAEADDRNOTAVAIL;
    case ENETDOWN:
        return WSAENETDOWN;
    case ENETUNREACH:
        return WSAENETUNREACH;
    case ENETRESET:
        return WSAENETRESET;
    case ECONNABORTED:
        return WSAECONNABORTED;
    case ECONNRESET:
    case EPIPE:
        return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM:
        return WSAENOBUFS;
    case EISCONN:
        return WSAEISCONN;
    case ENOTCONN:
        return WSAENOTCONN;
    case ESHUTDOWN:
        return WSAESHUTDOWN;
    case ETIMEDOUT:
        return WSAETIMEDOUT;
    case ECONNREFUSED:
        return WSAECONNREFUSED;
    case EHOSTDOWN:
        return WSAEHOSTDOWN;
    case EHOSTUNREACH:
        return WSAEHOSTUNREACH;
    default:
        // Keeps an unlisted error recognisable: ENOENT, which is 2 on Linux, becomes 10002, and
        // ToErrno turns it back into 2.
        return 10000 + err;
    }
}

namespace {
// The system error number a Windows Sockets number stands for (0: none).
int ToErrno(int code) {
    // Not an exact inverse of FromErrno, which merges some errors: EPERM comes back as EACCES and
    // EPIPE as ECONNRESET.
    switch (code) {
    case WSAEINTR: return EINTR;
    case WSAEBADF: return EBADF;
    case WSAEACCES: return EACCES;
    case WSAEFAULT: return EFAULT;
    case WSAEINVAL: return EINVAL;
    case WSAEMFILE: return EMFILE;
    case WSAEWOULDBLOCK: return EWOULDBLOCK;
    case WSAEINPROGRESS: return EINPROGRESS;
    case WSAEALREADY: return EALREADY;
    case WSAENOTSOCK: return ENOTSOCK;
    case WSAEDESTADDRREQ: return EDESTADDRREQ;
    case WSAEMSGSIZE: return EMSGSIZE;
    case WSAEPROTOTYPE: return EPROTOTYPE;
    case WSAENOPROTOOPT: return ENOPROTOOPT;
    case WSAEPROTONOSUPPORT: return EPROTONOSUPPORT;
    case WSAESOCKTNOSUPPORT: return ESOCKTNOSUPPORT;
    case WSAEOPNOTSUPP: return EOPNOTSUPP;
    case WSAEAFNOSUPPORT: return EAFNOSUPPORT;
    case WSAEADDRINUSE: return EADDRINUSE;
    case WSAEADDRNOTAVAIL: return EADDRNOTAVAIL;
    case WSAENETDOWN: return ENETDOWN;
    case WSAENETUNREACH: return ENETUNREACH;
    case WSAENETRESET: return ENETRESET;
    case WSAECONNABORTED: return ECONNABORTED;
    case WSAECONNRESET: return ECONNRESET;
    case WSAENOBUFS: return ENOBUFS;
    case WSAEISCONN: return EISCONN;
    case WSAENOTCONN: return ENOTCONN;
    case WSAESHUTDOWN: return ESHUTDOWN;
    case WSAETIMEDOUT: return ETIMEDOUT;
    case WSAECONNREFUSED: return ECONNREFUSED;
    case WSAEHOSTDOWN: return EHOSTDOWN;
    case WSAEHOSTUNREACH: return EHOSTUNREACH;
    default: break;
    }
    // FromErrno numbers the others 10000 + the system's number.
    return code > 10000 && code < 11000 ? code - 10000 : 0;
}
} // namespace

QString ErrorText(int code) {
    const char* words = nullptr;
    char buffer[256];
    switch (code) {
    // Resolver errors have no errno, so their words come from gai_strerror.
    case 11001: words = ::gai_strerror(EAI_NONAME); break;
    case 11002: words = ::gai_strerror(EAI_AGAIN); break;
    case 11003: words = ::gai_strerror(EAI_FAIL); break;
    case 11004: words = ::gai_strerror(EAI_NODATA); break;
    default:
        // This is the GNU strerror_r, which returns the text and may leave the buffer unused, so
        // the returned pointer is what counts.
        if (const int err = ToErrno(code)) words = ::strerror_r(err, buffer, sizeof buffer);
        break;
    }
    const QString number = QString::number(code);
    // Code 0 and numbers without a known text give the bare number. Otherwise the words follow it,
    // as in "10002 (No such file or directory)".
    if (!words || !*words) return number;
    return number + QStringLiteral(" (") + QString::fromLocal8Bit(words) + QLatin1Char(')');
}

TSocket Open(TKind kind, bool v6) {
    int type = SOCK_STREAM, proto = IPPROTO_TCP;
    switch (kind) {
    case Tcp:
        break;
    case Udp:
        type = SOCK_DGRAM, proto = IPPROTO_UDP;
        break;
    case RawIcmp:
        // Raw sockets need the CAP_NET_RAW capability. The datagram kind below does without it
        // where the system's ping group range admits the process.
        type = SOCK_RAW, proto = v6 ? int(IPPROTO_ICMPV6) : int(IPPROTO_ICMP);
        break;
    case DgramIcmp:
        type = SOCK_DGRAM, proto = v6 ? int(IPPROTO_ICMPV6) : int(IPPROTO_ICMP);
        break;
    }
    // Setting both flags in the socket call itself leaves no moment in which a program started by
    // another thread could inherit the descriptor.
    const int s = Descriptors::Admit(::socket(v6 ? AF_INET6 : AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, proto));
    if (s < 0) return Fail(errno);
    TDispatcher::Instance().Add(s, kind == Tcp);
    return s;
}

// Returns 0 or the error number itself, not -1. A zero mask or a null owner ends the registration,
// and the two fields are cleared together.
int AsyncSelect(TSocket socket, TSocketOwner* owner, int mask) {
    auto& d = TDispatcher::Instance();
    TEntry* e = d.Find(socket);
    if (!e) {
        TheLastError = WSAENOTSOCK;
        return WSAENOTSOCK;
    }
    // Read before the fields change: altering the mask of an active registration must not announce
    // FD_WRITE again. A TCP socket still connecting gets that notice from Writable instead.
    const bool wasActive = e->Owner && e->Mask;
    e->Owner = mask ? owner : nullptr;
    e->Mask = owner ? mask : 0;
    e->Generation = d.NextGeneration++; // events posted for the old registration are dropped
    d.Update(socket);
    // A socket that can already send says so once, as a freshly registered one does on Windows.
    if (!wasActive && e->Owner && (mask & FD_WRITE) && (!e->Stream || e->Connected))
        d.Post(socket, FD_WRITE, 0);
    return 0;
}

void ForgetOwner(TSocketOwner* owner) {
    auto& d = TDispatcher::Instance();
    // Goes through the whole table, since one owner may have any number of sockets.
    for (size_t s = 0; s < d.Entries.size(); ++s) {
        TEntry* e = d.Entries[s];
        if (e && e->Owner == owner) {
            e->Owner = nullptr;
            e->Mask = 0;
            e->Generation = d.NextGeneration++;
            d.Update(TSocket(s));
        }
    }
}

void Close(TSocket socket) {
    if (socket < 0) return;
    // Must precede the close: the kernel can hand the number out again at once, and a late Remove
    // could then delete the new socket's entry.
    TDispatcher::Instance().Remove(socket);
    ::close(socket);
}

int Bind(TSocket socket, const TInetAddr& address) {
    const TSockAddr a = ToSockAddr(address);
    if (::bind(socket, a.Get(), a.Length) != 0) return Fail(errno);
    return 0;
}

int Listen(TSocket socket, int backlog) {
    const int one = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::listen(socket, backlog) != 0) return Fail(errno);
    auto& d = TDispatcher::Instance();
    if (TEntry* e = d.Find(socket)) {
        // Makes Update treat the socket as readable, and makes Readable report FD_ACCEPT instead
        // of peeking for data.
        e->Listening = true;
        d.Update(socket);
    }
    return 0;
}

TSocket Accept(TSocket socket, TInetAddr* peer) {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    const int s = Descriptors::Admit(::accept4(socket, reinterpret_cast<sockaddr*>(&a), &len, SOCK_NONBLOCK | SOCK_CLOEXEC));
    // Saved because Rearm can run Qt and system calls that overwrite errno.
    const int err = errno;
    auto& d = TDispatcher::Instance();
    // Done after a failed accept too; otherwise the listener would get no further notices.
    d.Rearm(socket);
    if (s < 0) return Fail(err);
    if (peer) *peer = FromSockAddr(a);
    // The new connection does not take over the listener's owner or mask, so AsyncSelect must be
    // called for it.
    d.Add(s, true)->Connected = true;
    return s;
}

// A TCP connect usually returns -1 with WSAEWOULDBLOCK, which means it is under way and FD_CONNECT
// will bring the result. A return of 0 is itself the answer, with no FD_CONNECT to follow.
int Connect(TSocket socket, const TInetAddr& address) {
    const TSockAddr a = ToSockAddr(address);
    auto& d = TDispatcher::Instance();
    const int rc = ::connect(socket, a.Get(), a.Length);
    const int err = rc == 0 ? 0 : errno;
    if (TEntry* e = d.Find(socket)) {
        e->Connecting = err == EINPROGRESS;
        e->Connected = rc == 0;
        e->Closed = false;
        d.Update(socket);
    }
    if (rc == 0) return 0;
    return Fail(err);
}

int Send(TSocket socket, const void* data, int length) {
    // May take only part of the data and return the smaller count. MSG_NOSIGNAL turns a write to a
    // broken connection into an error instead of a SIGPIPE, which would by default end the
    // process.
    const ssize_t n = ::send(socket, data, size_t(length), MSG_NOSIGNAL);
    if (n >= 0) return int(n);
    const int err = errno;
    // Only a send that takes nothing requests FD_WRITE. After a partial one the caller has to go
    // on sending until it is done or gets WSAEWOULDBLOCK.
    if (err == EAGAIN || err == EWOULDBLOCK) {
        auto& d = TDispatcher::Instance();
        d.OnOwnThread([&d, socket] {
            if (TEntry* e = d.Find(socket)) {
                e->WritePending = true;
                d.Update(socket);
            }
        });
    }
    return Fail(err);
}

int Recv(TSocket socket, void* buffer, int length) {
    const ssize_t n = ::recv(socket, buffer, size_t(length), MSG_DONTWAIT);
    const int err = errno;
    // Re-arms whatever the outcome. If this read met the end of the stream, the next notice finds
    // it as well and delivers FD_CLOSE.
    TDispatcher::Instance().Rearm(socket);
    if (n < 0) return Fail(err);
    return int(n);
}

// Unlike Send, this does not set WritePending, so a datagram refused with WSAEWOULDBLOCK is not
// followed by FD_WRITE.
int SendTo(TSocket socket, const void* data, int length, const TInetAddr& to) {
    const TSockAddr a = ToSockAddr(to);
    const ssize_t n = ::sendto(socket, data, size_t(length), MSG_NOSIGNAL, a.Get(), a.Length);
    if (n < 0) return Fail(errno);
    return int(n);
}

int RecvFrom(TSocket socket, void* buffer, int length, TInetAddr* from) {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    // MSG_TRUNC reports the datagram's real length, so an oversized one is told apart.
    const ssize_t n = ::recvfrom(socket, buffer, size_t(length), MSG_DONTWAIT | MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&a), &len);
    const int err = errno;
    TDispatcher::Instance().Rearm(socket);
    if (n < 0) return Fail(err);
    if (from) *from = FromSockAddr(a);
    // Example: a 2,000-byte datagram read into 1,500 bytes makes n 2,000. The buffer holds the
    // first 1,500, the rest is lost, and from is already set when the call fails.
    if (n > length) {
        TheLastError = WSAEMSGSIZE;
        return -1;
    }
    return int(n);
}

// Ends both directions but keeps the descriptor and its registration; Close is still needed.
int Shutdown(TSocket socket) {
    if (::shutdown(socket, SHUT_RDWR) != 0) return Fail(errno);
    return 0;
}

// The peer sees the end of the stream, while its remaining data can still be received.
int ShutdownSend(TSocket socket) {
    if (::shutdown(socket, SHUT_WR) != 0) return Fail(errno);
    return 0;
}

int SetReceiveBuffer(TSocket socket, int bytes) {
    // Linux doubles the value and caps it at a system limit, so success does not mean that exactly
    // this size was granted.
    if (::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) != 0) return Fail(errno);
    return 0;
}

// After binding to port 0 this tells which port the system chose.
int LocalAddress(TSocket socket, TInetAddr* address) {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&a), &len) != 0) return Fail(errno);
    if (address) *address = FromSockAddr(a);
    return 0;
}

uint32_t InetAddr(const QString& text) {
    char t[64];
    if (!ToAscii(text, t, qsizetype(sizeof t))) return INADDR_NONE_;
    // Also accepts the short forms of inet_addr: "10.1" is read as 10.0.0.1.
    return ::inet_addr(t);
}

// A colon decides the family. Port is left alone, and address may be partly changed on failure, so
// use it only when the result is true.
bool ParseAddress(const QString& text, TInetAddr& address) {
    if (text.contains(QLatin1Char(':'))) {
        address.V6 = true;
        char t[64];
        return ToAscii(text, t, qsizetype(sizeof t)) && ::inet_pton(AF_INET6, t, address.Address6) == 1;
    }
    address.V6 = false;
    address.Address = InetAddr(text);
    return address.Address != INADDR_NONE_;
}

// Parses and prints the address again, so different spellings compare equal: "2001:DB8:0:0::1"
// becomes "2001:db8::1". Text that is no IPv6 address gives an empty string.
QString CanonicalIp6(const QString& text) {
    char t[64];
    in6_addr a{};
    if (!ToAscii(text, t, qsizetype(sizeof t)) || ::inet_pton(AF_INET6, t, &a) != 1) return QString();
    if (IN6_IS_ADDR_V4MAPPED(&a)) return QString();
    char out[AddressTextSize];
    return QString::fromLatin1(out, FormatAddress6(a.s6_addr, out));
}

bool IsIp6Text(const QString& text) {
    // Needed for empty text as well: its canonical form is also empty, and the comparison below
    // would accept it.
    if (!text.contains(QLatin1Char(':'))) return false;
    return CanonicalIp6(text) == text;
}

// The buffer must have AddressTextSize bytes. Returns the length without the terminator, or 0 with
// an empty text on failure.
int FormatAddress6(const uint8_t* address, char* text) {
    if (!::inet_ntop(AF_INET6, address, text, AddressTextSize)) {
        text[0] = 0;
        return 0;
    }
    return int(std::strlen(text));
}

QString AddressText(const TInetAddr& address) {
    if (!address.V6) return InetNtoa(address.Address);
    char text[AddressTextSize];
    return QString::fromLatin1(text, FormatAddress6(address.Address6, text));
}

int FormatAddress(uint32_t address, char* text) {
    const auto* b = reinterpret_cast<const unsigned char*>(&address);
    return std::snprintf(text, 16, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
}

QString InetNtoa(uint32_t address) {
    char text[16];
    const int n = FormatAddress(address, text);
    return QString::fromLatin1(text, n);
}

QString HostName() {
    char name[256] = {};
    // The last byte of the zeroed buffer is kept out of the call, so even a cut-off name is
    // terminated. On failure the comma expression records the error and returns an empty string.
    if (::gethostname(name, sizeof name - 1) != 0) return Fail(errno), QString();
    return QString::fromLocal8Bit(name);
}

// Takes the first IPv4 address the host's own name resolves to, which can be a loopback address if
// the hosts file says so. The look-up blocks the calling thread.
QString LocalIpAddress() {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* list = nullptr;
    const QByteArray name = HostName().toLocal8Bit();
    if (::getaddrinfo(name.constData(), nullptr, &hints, &list) != 0 || !list) return QString();
    const auto* a = reinterpret_cast<const sockaddr_in*>(list->ai_addr);
    const QString text = InetNtoa(a->sin_addr.s_addr);
    ::freeaddrinfo(list);
    return text;
}

QStringList InterfaceAddresses() {
    QStringList result;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return result;
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        // Some interfaces have no address at all, so the null test must come before the family is
        // read. Loopback addresses are included when that interface is up.
        if (!i->ifa_addr || !(i->ifa_flags & IFF_UP)) continue;
        if (i->ifa_addr->sa_family == AF_INET) {
            result << InetNtoa(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
        } else if (i->ifa_addr->sa_family == AF_INET6) {
            char text[AddressTextSize];
            const auto* a = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr);
            result << QString::fromLatin1(text, FormatAddress6(a->sin6_addr.s6_addr, text));
        }
    }
    ::freeifaddrs(list);
    return result;
}

} // namespace Sock
