#pragma once
// TLS for the program's own services, through OpenSSL: a server context made from a certificate
// and key file, and one session per accepted non-blocking socket. The handshake and the first
// read run step by step on the thread that watches the socket; sending and the closing alert
// may run on a worker afterwards (one thread at a time per session). Also the few primitives a
// login check needs: bcrypt through the system's crypt(3), a comparison whose time does not
// depend on the bytes, a keyed hash and random bytes.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>

struct ssl_ctx_st;
struct ssl_st;

namespace Tls {

// Which client certificates a server asks for (the names the Go TLS library uses).
enum class TClientAuth { None, Request, RequireAny, VerifyIfGiven, RequireAndVerify };

struct TServerOptions {
    QString CertFile; // PEM: the server certificate, then any intermediates
    QString KeyFile;  // PEM private key
    QString ClientCaFile; // PEM: the authorities client certificates are checked against
    TClientAuth ClientAuth = TClientAuth::None;
    int MinVersion = 12; // 10 = TLS 1.0 ... 13 = TLS 1.3
    int MaxVersion = 0;  // 0: the highest the library speaks
};

class TContext {
public:
    ~TContext();
    // A context, or null with the reason in error.
    static std::shared_ptr<TContext> MakeServer(const TServerOptions& options, QString& error);
    ssl_ctx_st* Handle() const { return FCtx; }

private:
    TContext() = default;
    ssl_ctx_st* FCtx = nullptr;
};

class TSession {
public:
    enum TStep { Done, WantRead, WantWrite, Failed };
    TSession(std::shared_ptr<TContext> context, int socket);
    ~TSession();
    TSession(const TSession&) = delete;
    TSession& operator=(const TSession&) = delete;

    // One step of the handshake; Failed with the reason in why.
    TStep Handshake(QString& why);
    bool Established() const { return FEstablished; }
    // One read of at most size bytes of plain text: the count, 0 when the peer closed, -1 with
    // step WantRead/WantWrite (nothing yet) or Failed.
    int Read(char* buffer, int size, TStep& step);
    // Sends all of data, waiting for the socket at most timeoutMs in total; 0 or an error number.
    int SendAll(const char* data, int64_t size, int timeoutMs);
    // Sends the closing alert without waiting for the peer's.
    void Shutdown();

private:
    std::shared_ptr<TContext> FContext;
    ssl_st* FSsl = nullptr;
    int FSocket;
    bool FEstablished = false;
};

// Equal length and equal bytes, in a time that depends on the length only.
bool SameBytes(const QByteArray& a, const QByteArray& b);
// HMAC-SHA-256 of data under key.
QByteArray KeyedHash(const QByteArray& key, const QByteArray& data);
QByteArray RandomBytes(int count);

} // namespace Tls

namespace Passwords {
// Whether hash looks like a bcrypt hash ("$2a$", "$2b$" or "$2y$", a cost, 53 characters).
bool IsBcrypt(const QByteArray& hash);
// Whether password gives hash under the system's crypt(3). Thread-safe; costs what the hash's
// cost factor says (tens of milliseconds at the usual 10).
bool Check(const QByteArray& password, const QByteArray& hash);
} // namespace Passwords
