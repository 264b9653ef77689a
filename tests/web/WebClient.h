#pragma once
// Blocking loopback clients for the web service tests. They run on helper threads while the
// test's GUI thread keeps the server's event loop turning.
#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <arpa/inet.h>
#include <cerrno>
#include <future>
#include <string>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <zlib.h>

namespace WebClient {

// The bytes a gzip stream holds, and whether it ended where the bytes end.
inline std::pair<QByteArray, bool> Gunzip(const QByteArray& zipped) {
    z_stream z{};
    if (inflateInit2(&z, 15 + 16) != Z_OK) return {QByteArray(), false};
    QByteArray out;
    char buf[65536];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zipped.constData()));
    z.avail_in = uInt(zipped.size());
    int r = Z_OK;
    while (r == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        r = inflate(&z, Z_NO_FLUSH);
        out.append(buf, qsizetype(sizeof buf - z.avail_out));
        if (r == Z_BUF_ERROR && z.avail_in == 0) break;
    }
    const bool ended = r == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    return {out, ended};
}


inline int Connect(uint16_t port, int rcvbuf = 0) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (rcvbuf > 0) ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

// A connection to address ("127.0.0.1", "::1", ...) at port; -1 when refused.
inline int ConnectTo(const char* address, uint16_t port) {
    sockaddr_in6 a6{};
    sockaddr_in a4{};
    const bool six = ::inet_pton(AF_INET6, address, &a6.sin6_addr) == 1;
    if (!six && ::inet_pton(AF_INET, address, &a4.sin_addr) != 1) return -1;
    const int s = ::socket(six ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    a6.sin6_family = AF_INET6;
    a6.sin6_port = htons(port);
    a4.sin_family = AF_INET;
    a4.sin_port = htons(port);
    const int r = six ? ::connect(s, reinterpret_cast<sockaddr*>(&a6), sizeof a6)
                      : ::connect(s, reinterpret_cast<sockaddr*>(&a4), sizeof a4);
    if (r != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

inline bool SendText(int s, const QByteArray& data) {
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(s, data.constData() + done, size_t(data.size() - done), MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

// Everything until the server closes (or timeoutMs without a byte).
inline QByteArray ReadAll(int s, int timeoutMs = 20000) {
    QByteArray out;
    char buf[65536];
    for (;;) {
        pollfd p{s, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) break;
        const ssize_t n = ::recv(s, buf, sizeof buf, 0);
        if (n <= 0) break;
        out.append(buf, n);
    }
    return out;
}

// Closes with a reset instead of an orderly close.
inline void Reset(int s) {
    linger l{1, 0};
    ::setsockopt(s, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(s);
}

// Runs work on a helper thread and turns the event loop until it is done.
template <class F> auto Run(F&& work) {
    auto f = std::async(std::launch::async, std::forward<F>(work));
    while (f.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return f.get();
}

inline QByteArray Request(uint16_t port, const QByteArray& request) {
    return Run([port, request] {
        const int s = Connect(port);
        if (s < 0) return QByteArray("connect failed");
        SendText(s, request);
        QByteArray r = ReadAll(s);
        ::close(s);
        return r;
    });
}

// The request sent to address at port, and everything the server answered.
inline QByteArray RequestAt(const char* address, uint16_t port, const QByteArray& request) {
    const std::string host(address);
    return Run([host, port, request] {
        const int s = ConnectTo(host.c_str(), port);
        if (s < 0) return QByteArray("connect failed");
        SendText(s, request);
        QByteArray r = ReadAll(s);
        ::close(s);
        return r;
    });
}

inline bool RaiseFileLimit(rlim_t wanted) {
    rlimit r{};
    ::getrlimit(RLIMIT_NOFILE, &r);
    if (r.rlim_cur >= wanted) return true;
    r.rlim_cur = std::min(wanted, r.rlim_max);
    if (r.rlim_cur < wanted && r.rlim_max < wanted) {
        r.rlim_max = wanted;
        r.rlim_cur = wanted;
    }
    return ::setrlimit(RLIMIT_NOFILE, &r) == 0;
}

} // namespace WebClient
