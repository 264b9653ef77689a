/*
 * Wraps Linux socket calls for a TCP service and turns epoll readiness into event callbacks. A
 * listening socket goes through CreateSocket, Bind and Listen and is then given to
 * TSocketWatcher::Watch; Dispatch reports waiting clients as FD_ACCEPT, and the owner takes them
 * with Accept. An accepted socket is watched in turn, reports one event and stays silent until
 * Rearm. Error values here are errno numbers, not Windows Sockets ones.
 */
#include "platform/P_TcpListen.h"

#include "platform/P_Descriptors.h"

#include <QSocketNotifier>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace TcpListen {

// errno is read after Admit has run, so Admit has to leave it describing the failure.
int CreateSocket(int& error) {
    const int s = Descriptors::Admit(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    error = s < 0 ? errno : 0;
    return s;
}

bool Bind(int socket, uint16_t port, int& error) {
    const int on = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(port);
    if (::bind(socket, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        error = errno;
        return false;
    }
    error = 0;
    return true;
}

// Strips one pair of brackets and lets inet_pton judge the rest: "[::1]" has 5 characters, mid(1,
// 3) leaves "::1", and the answer is AF_INET6. Host names give 0, since nothing is looked up.
int AddressFamily(const QString& address) {
    QByteArray text = address.trimmed().toLatin1();
    if (text.startsWith('[') && text.endsWith(']')) text = text.mid(1, text.size() - 2);
    in_addr a4{};
    in6_addr a6{};
    if (::inet_pton(AF_INET, text.constData(), &a4) == 1) return AF_INET;
    if (::inet_pton(AF_INET6, text.constData(), &a6) == 1) return AF_INET6;
    return 0;
}

int CreateSocket(int family, int& error) {
    const int s = Descriptors::Admit(::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    error = s < 0 ? errno : 0;
    return s;
}

// The socket must have been made for the family AddressFamily gives for this text. IPV6_V6ONLY is
// set before bind because the system refuses the change once the socket is bound.
bool Bind(int socket, const QString& address, uint16_t port, int& error) {
    const int on = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    QByteArray text = address.trimmed().toLatin1();
    if (text.startsWith('[') && text.endsWith(']')) text = text.mid(1, text.size() - 2);
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (AddressFamily(address) == AF_INET) {
        auto* a = reinterpret_cast<sockaddr_in*>(&storage);
        a->sin_family = AF_INET;
        ::inet_pton(AF_INET, text.constData(), &a->sin_addr);
        a->sin_port = htons(port);
        length = sizeof *a;
    } else if (AddressFamily(address) == AF_INET6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
        a->sin6_family = AF_INET6;
        ::inet_pton(AF_INET6, text.constData(), &a->sin6_addr);
        a->sin6_port = htons(port);
        length = sizeof *a;
        // Every IPv6 address takes IPv4 as well (whatever the system's default); a single IPv6
        // address takes only itself.
        const int only = IN6_IS_ADDR_UNSPECIFIED(&a->sin6_addr) ? 0 : 1;
        ::setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
    } else {
        error = EINVAL;
        return false;
    }
    if (::bind(socket, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
        error = errno;
        return false;
    }
    error = 0;
    return true;
}

bool Listen(int socket, int backlog, int& error) {
    if (::listen(socket, backlog) != 0) {
        error = errno;
        return false;
    }
    error = 0;
    return true;
}

int Accept(int listenSocket, QString& peer, int& error) {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    const int s =
        Descriptors::Admit(::accept4(listenSocket, reinterpret_cast<sockaddr*>(&a), &len, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (s < 0) {
        error = errno;
        return -1;
    }
    char text[INET6_ADDRSTRLEN] = {};
    if (a.ss_family == AF_INET6) {
        const auto* a6 = reinterpret_cast<const sockaddr_in6*>(&a);
        // An IPv4 client of a dual-stack socket reads as the dotted address it has.
        if (IN6_IS_ADDR_V4MAPPED(&a6->sin6_addr))
            ::inet_ntop(AF_INET, a6->sin6_addr.s6_addr + 12, text, sizeof text);
        else
            ::inet_ntop(AF_INET6, &a6->sin6_addr, text, sizeof text);
    } else {
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&a)->sin_addr, text, sizeof text);
    }
    peer = QString::fromLatin1(text);
    error = 0;
    return s;
}

// An interrupted call is repeated here, so callers never see EINTR. No data yet is -1 with an
// error that WouldBlock accepts.
int Receive(int socket, char* buffer, int size, int& error) {
    for (;;) {
        const ssize_t n = ::recv(socket, buffer, size_t(size), 0);
        if (n < 0 && errno == EINTR) continue;
        error = n < 0 ? errno : 0;
        return int(n);
    }
}

// Sends until the buffer is full, then polls for room. The deadline is fixed once and progress
// does not extend it: with timeoutMs 5000 and 3000 ms spent, the next poll waits at most 2000.
// After an error, part of the data may already have gone out.
int SendAll(int socket, const char* data, int64_t size, int timeoutMs) {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds(timeoutMs);
    int64_t done = 0;
    while (done < size) {
        const ssize_t n = ::send(socket, data + done, size_t(size - done), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return errno;
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        if (left <= 0) return ETIMEDOUT;
        pollfd p{socket, POLLOUT, 0};
        const int r = ::poll(&p, 1, int(left));
        if (r < 0 && errno != EINTR) return errno;
        // Without POLLOUT a failed connection would make poll return at once again and again, so
        // its error is fetched here. With POLLOUT set, the next send reports the failure.
        if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) && !(p.revents & POLLOUT)) {
            int err = 0;
            socklen_t len = sizeof err;
            ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &err, &len);
            return err ? err : EPIPE;
        }
    }
    return 0;
}

void Close(int socket) {
    if (socket < 0) return;
    // A bounded drain: a request longer than what was read would otherwise turn the close
    // into a reset that can destroy the response still in flight.
    char sink[4096];
    // At most 16 reads of 4096 bytes, 65536 in all, so a peer that keeps sending cannot hold up
    // the closing thread.
    for (int i = 0; i < 16; ++i) {
        const ssize_t n = ::recv(socket, sink, sizeof sink, MSG_DONTWAIT);
        if (n <= 0) break;
    }
    ::close(socket);
}

void ShutdownBoth(int socket) {
    if (socket >= 0) ::shutdown(socket, SHUT_RDWR);
}

void ShutdownWrite(int socket) {
    if (socket >= 0) ::shutdown(socket, SHUT_WR);
}

bool AcceptAborted(int error) { return error == ECONNABORTED || error == EPROTO || error == EPERM; }

// dup3 closes the socket and puts the placeholder under its number in one step, so no other thread
// can be given the number in between. If that fails, the connection is shut down instead and the
// number still belongs to the socket. A later Close drains nothing, since recv on the placeholder
// fails at once.
void ReleaseKeepNumber(int socket) {
    static const int placeholder = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (socket < 0) return;
    char sink[4096];
    for (int i = 0; i < 16; ++i)
        if (::recv(socket, sink, sizeof sink, MSG_DONTWAIT) <= 0) break;
    if (placeholder < 0 || ::dup3(placeholder, socket, O_CLOEXEC) < 0) ::shutdown(socket, SHUT_RDWR);
}

void FreeNumber(int socket) {
    if (socket >= 0) ::close(socket);
}

bool AddressInUse(int error) { return error == EADDRINUSE || error == EACCES; }

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

QString ErrorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Also tells which port the system picked after a bind to port 0.
uint16_t LocalPort(int socket) {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
    if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&a)->sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in*>(&a)->sin_port);
}

} // namespace TcpListen

namespace {
// Marks a listening socket just above the 32 bits of the descriptor: socket 7 is stored as
// 0x100000007 when listening and as 7 otherwise.
constexpr uint64_t ListeningFlag = uint64_t(1) << 32;
}

// An epoll descriptor becomes readable itself when a socket in its set has an event, so one
// notifier is enough. If epoll_create1 fails there is no notifier, and Watch fails with EBADF.
TSocketWatcher::TSocketWatcher(THandler handler, QObject* parent) : QObject(parent), FHandler(std::move(handler)) {
    FEpoll = ::epoll_create1(EPOLL_CLOEXEC);
    if (FEpoll < 0) return;
    FNotifier = new QSocketNotifier(FEpoll, QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, [this] { Dispatch(); });
}

TSocketWatcher::~TSocketWatcher() {
    // The notifier goes first, so the event loop never watches a closed descriptor.
    delete FNotifier;
    if (FEpoll >= 0) ::close(FEpoll);
}

bool TSocketWatcher::Watch(int socket, bool listening, int& error) {
    epoll_event e{};
    // One-shot keeps a connection quiet while its last event is being handled; a listening socket
    // keeps reporting as long as clients wait.
    e.events = EPOLLIN | (listening ? 0u : uint32_t(EPOLLRDHUP | EPOLLONESHOT));
    e.data.u64 = uint64_t(uint32_t(socket)) | (listening ? ListeningFlag : 0);
    if (FEpoll < 0 || ::epoll_ctl(FEpoll, EPOLL_CTL_ADD, socket, &e) != 0) {
        error = FEpoll < 0 ? EBADF : errno;
        return false;
    }
    error = 0;
    return true;
}

// Replaces the interest, so a connection waits for reading or for writing, not both. Not for
// listening sockets: the flag is left out here, and their next event would pass for a
// connection's.
void TSocketWatcher::Rearm(int socket, bool write) {
    epoll_event e{};
    e.events = (write ? uint32_t(EPOLLOUT) : uint32_t(EPOLLIN)) | EPOLLRDHUP | EPOLLONESHOT;
    e.data.u64 = uint64_t(uint32_t(socket));
    if (FEpoll >= 0 && socket >= 0) ::epoll_ctl(FEpoll, EPOLL_CTL_MOD, socket, &e);
}

void TSocketWatcher::Unwatch(int socket) {
    if (FEpoll >= 0 && socket >= 0) ::epoll_ctl(FEpoll, EPOLL_CTL_DEL, socket, nullptr);
}

// Events beyond the 16 leave the epoll descriptor readable, so the notifier fires again for them.
// The timeout of 0 keeps the GUI thread from blocking, and a failed wait gives -1, which skips the
// loop.
void TSocketWatcher::Dispatch() {
    // A small batch per turn of the event loop keeps each turn short under load.
    epoll_event events[16];
    const int n = ::epoll_wait(FEpoll, events, 16, 0);
    for (int i = 0; i < n; ++i) {
        const int socket = int(uint32_t(events[i].data.u64));
        const bool listening = (events[i].data.u64 & ListeningFlag) != 0;
        int error = 0;
        // Reading SO_ERROR also clears it, so the error has to reach the owner with this event.
        if (events[i].events & EPOLLERR) {
            socklen_t len = sizeof error;
            ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &len);
        }
        // Data wins over an orderly hang-up: EPOLLIN with EPOLLRDHUP stays FD_READ, and the owner
        // reads on until Receive gives 0. EPOLLRDHUP alone becomes FD_CLOSE with error 0.
        int event = TcpListen::FD_READ;
        if (listening)
            event = TcpListen::FD_ACCEPT;
        else if (error == 0 && (events[i].events & EPOLLOUT))
            event = TcpListen::FD_WRITE;
        else if (error != 0 || (!(events[i].events & EPOLLIN) && (events[i].events & (EPOLLHUP | EPOLLRDHUP))))
            event = TcpListen::FD_CLOSE; // a reset reads as a close with its error, as owners expect
        FHandler(socket, event, error);
    }
}
