#pragma once
// Listening TCP service sockets on the GUI thread: non-blocking IPv4 and IPv6 sockets watched through
// one epoll set behind a single QSocketNotifier, so thousands of open connections cost the event
// loop one descriptor. Owners get (socket, event, error) calls in the FD_ACCEPT / FD_READ /
// FD_CLOSE terms the rest of the program uses. Sending and closing helpers are safe to call from
// worker threads.
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>

class QSocketNotifier;

namespace TcpListen {
enum TEvent : int { FD_READ = 1, FD_WRITE = 2, FD_OOB = 4, FD_ACCEPT = 8, FD_CONNECT = 16, FD_CLOSE = 32 };

// A TCP stream socket, non-blocking and close-on-exec; -1 with error set on failure.
int CreateSocket(int& error);
// Binds to any local address at port (address reuse on, so a restart finds the port free of
// the old socket's lingering connections); false with error set when the port is taken.
bool Bind(int socket, uint16_t port, int& error);
// The family (AF_INET or AF_INET6) of a listen address: a dotted IPv4 address, or an IPv6
// address with or without brackets ("::", "[::1]"); 0 when the text is neither.
int AddressFamily(const QString& address);
int CreateSocket(int family, int& error);
// Binds to one local address; the IPv6 "::" takes every IPv4 address as well (dual stack).
bool Bind(int socket, const QString& address, uint16_t port, int& error);
bool Listen(int socket, int backlog, int& error);
// Accepts one pending connection (non-blocking, close-on-exec); -1 with error set when none is
// waiting or accepting failed. peer receives the client's address (an IPv4 client of a
// dual-stack socket as its dotted IPv4 address).
int Accept(int listenSocket, QString& peer, int& error);
// One receive of at most size bytes: the count, 0 when the peer closed, -1 with error set.
int Receive(int socket, char* buffer, int size, int& error);
// Sends all of data, waiting for buffer space at most timeoutMs in total. Never raises SIGPIPE.
// Returns 0 or the socket error number.
int SendAll(int socket, const char* data, int64_t size, int timeoutMs);
// Reads and drops what the peer sent beyond its request (so closing does not reset the
// connection before the response is delivered), then closes.
void Close(int socket);
// Stops both directions at once (a worker blocked in SendAll returns); the socket stays open.
void ShutdownBoth(int socket);
// Ends the sending direction (the peer sees the end of the response); the socket stays open.
void ShutdownWrite(int socket);
// Closes the connection from any thread but keeps its descriptor number taken (it then refers
// to nothing), so the GUI thread cannot be handed the same number for a new connection before
// it has done its bookkeeping; Close() on the GUI thread then frees the number cheaply.
void ReleaseKeepNumber(int socket);
// Frees a number kept by ReleaseKeepNumber.
void FreeNumber(int socket);
bool WouldBlock(int error);
// Another socket has the port.
bool AddressInUse(int error);
// A client that gave up before its connection was accepted.
bool AcceptAborted(int error);
QString ErrorText(int error);
// The local port a socket is bound to (0 if unknown).
uint16_t LocalPort(int socket);
} // namespace TcpListen

// Delivers socket events of the watched sockets on the thread that created it.
class TSocketWatcher : public QObject {
    Q_OBJECT
public:
    using THandler = std::function<void(int socket, int event, int error)>;
    explicit TSocketWatcher(THandler handler, QObject* parent = nullptr);
    ~TSocketWatcher() override;

    // listening: readiness means FD_ACCEPT; otherwise FD_READ (FD_CLOSE on hang-up without data).
    // A connection reports once; Rearm asks for the next event (write: FD_WRITE once the socket
    // takes data, for a TLS handshake that must send first). Closing a socket ends its watch.
    bool Watch(int socket, bool listening, int& error);
    void Rearm(int socket, bool write = false);
    void Unwatch(int socket);
    bool IsValid() const { return FEpoll >= 0; }

private:
    void Dispatch();
    THandler FHandler;
    int FEpoll = -1;
    QSocketNotifier* FNotifier = nullptr;
};
