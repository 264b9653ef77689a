/*
 * Runs the server side of TLS over non-blocking sockets with OpenSSL, with hashing, random and
 * password helpers beside it. MakeServer turns options into a context that sessions can share, and
 * a TSession ties it to a connected socket through a custom BIO. Handshake is repeated until it
 * gives Done; Read and SendAll refuse to work before that. OpenSSL's error queue belongs to the
 * thread, so the session calls clear it before an operation.
 */
#include "platform/P_Tls.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>

#include <cerrno>
#include <chrono>
#include <crypt.h>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>

namespace {

// The first reason OpenSSL queued on this thread (the cause; the rest say where it was met),
// and an empty queue afterwards.
QString TakeErrors() {
    // The queue is emptied even after the text is found, because a leftover entry would make
    // SSL_get_error misjudge a later call on this thread.
    QString text;
    char line[256];
    while (const unsigned long e = ERR_get_error()) {
        if (!text.isEmpty()) continue;
        ERR_error_string_n(e, line, sizeof line);
        // Only the reason: "error:0A000086:SSL routines::certificate verify failed" says it last.
        const QString full = QString::fromLatin1(line);
        const qsizetype cut = full.lastIndexOf(QLatin1Char(':'));
        text = cut >= 0 ? full.mid(cut + 1) : full;
    }
    return text;
}

// A socket BIO that sends with MSG_NOSIGNAL: OpenSSL's own writes with write(2), and a peer that
// reset its connection would raise SIGPIPE and end the program.
int SocketOf(BIO* b) { return int(reinterpret_cast<intptr_t>(BIO_get_data(b))); }

// The retry flag is what SSL_get_error turns into a wish to write; without it, -1 from a full
// socket buffer would count as a broken connection.
int BioWrite(BIO* b, const char* data, int size) {
    BIO_clear_retry_flags(b);
    for (;;) {
        const ssize_t n = ::send(SocketOf(b), data, size_t(size), MSG_NOSIGNAL);
        if (n >= 0) return int(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) BIO_set_retry_write(b);
        return -1;
    }
}

int BioRead(BIO* b, char* data, int size) {
    BIO_clear_retry_flags(b);
    for (;;) {
        const ssize_t n = ::recv(SocketOf(b), data, size_t(size), 0);
        if (n >= 0) return int(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) BIO_set_retry_read(b);
        return -1;
    }
}

// OpenSSL flushes during the handshake and takes 0 for a failure, so a flush reports 1 although
// nothing is buffered here.
long BioCtrl(BIO* b, int command, long, void* pointer) {
    switch (command) {
    case BIO_CTRL_FLUSH:
    case BIO_CTRL_DUP: return 1;
    case BIO_C_GET_FD:
        if (pointer) *static_cast<int*>(pointer) = SocketOf(b);
        return SocketOf(b);
    default: return 0;
    }
}

// OpenSSL refuses to read or write through a BIO that is not marked as initialised.
int BioCreate(BIO* b) {
    BIO_set_init(b, 1);
    return 1;
}

// Built once, on first use, and then shared. It has no destroy callback, so freeing a BIO leaves
// the socket open; closing it stays the caller's job.
BIO_METHOD* SocketMethod() {
    static BIO_METHOD* const method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "nyvora socket");
        BIO_meth_set_write(m, BioWrite);
        BIO_meth_set_read(m, BioRead);
        BIO_meth_set_ctrl(m, BioCtrl);
        BIO_meth_set_create(m, BioCreate);
        return m;
    }();
    return method;
}

// 12 gives TLS1_2_VERSION; an unknown number such as 14 gives 0, which MakeServer turns into an
// error.
int VersionConstant(int v) {
    switch (v) {
    case 10: return TLS1_VERSION;
    case 11: return TLS1_1_VERSION;
    case 12: return TLS1_2_VERSION;
    case 13: return TLS1_3_VERSION;
    default: return 0;
    }
}

// Client certificates asked for but taken as they come.
int AcceptAnyCertificate(int, X509_STORE_CTX*) { return 1; }

// Returns 0 when the socket is ready, otherwise an errno number. Time left is cut to whole
// milliseconds, so less than one counts as timed out. A hang-up alone counts as ready: the
// repeated TLS call then finds out the reason.
int WaitFor(int socket, short events, std::chrono::steady_clock::time_point deadline) {
    using namespace std::chrono;
    for (;;) {
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        if (left <= 0) return ETIMEDOUT;
        pollfd p{socket, events, 0};
        const int r = ::poll(&p, 1, int(left));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return errno;
        if (r > 0 && (p.revents & (POLLERR | POLLNVAL)) && !(p.revents & events)) return EPIPE;
        if (r > 0) return 0;
    }
}

} // namespace

namespace Tls {

TContext::~TContext() {
    if (FCtx) SSL_CTX_free(FCtx);
}

// On failure the result is null with error set, and the shared_ptr frees the half-built context.
std::shared_ptr<TContext> TContext::MakeServer(const TServerOptions& o, QString& error) {
    ERR_clear_error();
    std::shared_ptr<TContext> c(new TContext);
    c->FCtx = SSL_CTX_new(TLS_server_method());
    if (!c->FCtx) {
        error = QStringLiteral("cannot make a TLS context: ") + TakeErrors();
        return nullptr;
    }
    SSL_CTX* ctx = c->FCtx;
    const int min = VersionConstant(o.MinVersion);
    // A maximum of 0 leaves the upper end open to the newest version OpenSSL supports; a minimum
    // has to be given.
    const int max = o.MaxVersion ? VersionConstant(o.MaxVersion) : 0;
    if (!min || (o.MaxVersion && !max) || !SSL_CTX_set_min_proto_version(ctx, min) ||
        !SSL_CTX_set_max_proto_version(ctx, max)) {
        error = QStringLiteral("unsupported TLS version range");
        TakeErrors();
        return nullptr;
    }
    // Partial writes let SSL_write_ex return before all data is out, so SendAll can count progress
    // between its waits. Released buffers save memory on idle connections.
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_RELEASE_BUFFERS);
    SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_NO_COMPRESSION);
    const QByteArray cert = o.CertFile.toLocal8Bit();
    const QByteArray key = o.KeyFile.toLocal8Bit();
    if (SSL_CTX_use_certificate_chain_file(ctx, cert.constData()) != 1) {
        error = QStringLiteral("cannot use cert_file ") + o.CertFile + QStringLiteral(": ") + TakeErrors();
        return nullptr;
    }
    if (SSL_CTX_use_PrivateKey_file(ctx, key.constData(), SSL_FILETYPE_PEM) != 1) {
        error = QStringLiteral("cannot use key_file ") + o.KeyFile + QStringLiteral(": ") + TakeErrors();
        return nullptr;
    }
    if (SSL_CTX_check_private_key(ctx) != 1) {
        error = QStringLiteral("key_file ") + o.KeyFile + QStringLiteral(" does not belong to cert_file ") + o.CertFile;
        TakeErrors();
        return nullptr;
    }
    const bool verify = o.ClientAuth == TClientAuth::VerifyIfGiven || o.ClientAuth == TClientAuth::RequireAndVerify;
    if (!o.ClientCaFile.isEmpty()) {
        const QByteArray ca = o.ClientCaFile.toLocal8Bit();
        if (SSL_CTX_load_verify_locations(ctx, ca.constData(), nullptr) != 1) {
            error = QStringLiteral("cannot use client_ca_file ") + o.ClientCaFile + QStringLiteral(": ") + TakeErrors();
            return nullptr;
        }
        // The names tell a client which certificates would suit; the context takes ownership of
        // the list. Trust itself comes from the locations loaded above.
        if (STACK_OF(X509_NAME)* names = SSL_load_client_CA_file(ca.constData())) SSL_CTX_set_client_CA_list(ctx, names);
    }
    // SSL_VERIFY_PEER asks for a certificate, and the second flag ends the handshake when none
    // comes. The callback settles the rest: AcceptAnyCertificate overrules a failed verification,
    // while null keeps OpenSSL's own verdict.
    switch (o.ClientAuth) {
    case TClientAuth::None: break;
    case TClientAuth::Request: SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, AcceptAnyCertificate); break;
    case TClientAuth::RequireAny:
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, AcceptAnyCertificate);
        break;
    case TClientAuth::VerifyIfGiven: SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr); break;
    case TClientAuth::RequireAndVerify:
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
        break;
    }
    if (verify && o.ClientCaFile.isEmpty()) {
        error = QStringLiteral("client certificates are verified only against a client_ca_file");
        return nullptr;
    }
    // Sessions resume from tickets, so a browser that comes back every refresh period does not
    // cost a full handshake; the session id context lets that work with client certificates.
    static const unsigned char sid[] = "nyvora";
    // The id is the 6 letters without the terminating zero.
    SSL_CTX_set_session_id_context(ctx, sid, sizeof sid - 1);
    SSL_CTX_set_num_tickets(ctx, 1);
    return c;
}

// Holds a share of the context, so the context outlives the session. If OpenSSL cannot make its
// objects, FSsl stays null and the other methods check for that.
TSession::TSession(std::shared_ptr<TContext> context, int socket) : FContext(std::move(context)), FSocket(socket) {
    FSsl = SSL_new(FContext->Handle());
    if (!FSsl) return;
    BIO* bio = BIO_new(SocketMethod());
    if (!bio) {
        SSL_free(FSsl);
        FSsl = nullptr;
        return;
    }
    BIO_set_data(bio, reinterpret_cast<void*>(intptr_t(socket)));
    // The same BIO for both directions hands over a single reference, which SSL_free releases
    // later.
    SSL_set_bio(FSsl, bio, bio);
    SSL_set_accept_state(FSsl);
}

TSession::~TSession() {
    if (FSsl) SSL_free(FSsl);
}

// After WantRead or WantWrite the caller waits for that readiness and calls again;
// TSocketWatcher::Rearm offers both waits. why is filled on Failed alone.
TSession::TStep TSession::Handshake(QString& why) {
    if (!FSsl) {
        why = QStringLiteral("no TLS session");
        return Failed;
    }
    if (FEstablished) return Done;
    ERR_clear_error();
    const int r = SSL_do_handshake(FSsl);
    if (r == 1) {
        FEstablished = true;
        return Done;
    }
    switch (SSL_get_error(FSsl, r)) {
    case SSL_ERROR_WANT_READ: return WantRead;
    case SSL_ERROR_WANT_WRITE: return WantWrite;
    case SSL_ERROR_SYSCALL:
        why = errno ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("connection closed");
        TakeErrors();
        return Failed;
    default:
        why = TakeErrors();
        if (why.isEmpty()) why = QStringLiteral("handshake failed");
        return Failed;
    }
}

// Done with a count is data, Done with 0 is the peer's orderly TLS close, and -1 comes with
// WantRead, WantWrite or Failed. OpenSSL may hold received bytes that no longer make the socket
// readable, so read until WantRead before waiting for the socket.
int TSession::Read(char* buffer, int size, TStep& step) {
    step = Failed;
    if (!FSsl || !FEstablished) return -1;
    ERR_clear_error();
    size_t got = 0;
    const int r = SSL_read_ex(FSsl, buffer, size_t(size), &got);
    if (r == 1) {
        step = Done;
        return int(got);
    }
    switch (SSL_get_error(FSsl, r)) {
    case SSL_ERROR_WANT_READ: step = WantRead; return -1;
    case SSL_ERROR_WANT_WRITE: step = WantWrite; return -1;
    case SSL_ERROR_ZERO_RETURN: step = Done; return 0;
    default: TakeErrors(); return -1;
    }
}

// Blocks the calling thread for at most about timeoutMs over all waits together. A write can need
// incoming TLS data first, hence the wait for POLLIN. A retry passes the same pointer and length,
// since done has not moved; OpenSSL demands that of a repeated write.
int TSession::SendAll(const char* data, int64_t size, int timeoutMs) {
    using namespace std::chrono;
    if (!FSsl || !FEstablished) return ENOTCONN;
    const auto deadline = steady_clock::now() + milliseconds(timeoutMs);
    int64_t done = 0;
    while (done < size) {
        ERR_clear_error();
        size_t written = 0;
        const int r = SSL_write_ex(FSsl, data + done, size_t(size - done), &written);
        if (r == 1) {
            done += int64_t(written);
            continue;
        }
        int wait = 0;
        switch (SSL_get_error(FSsl, r)) {
        case SSL_ERROR_WANT_WRITE: wait = WaitFor(FSocket, POLLOUT, deadline); break;
        case SSL_ERROR_WANT_READ: wait = WaitFor(FSocket, POLLIN, deadline); break;
        case SSL_ERROR_SYSCALL: {
            // EPIPE stands in when errno is 0, since returning 0 would mean success.
            const int e = errno ? errno : EPIPE;
            TakeErrors();
            return e;
        }
        default: TakeErrors(); return EPROTO;
        }
        if (wait) return wait;
    }
    return 0;
}

// Sends the closing notice without waiting for the peer's, so it has to run before the socket is
// closed. A failure is dropped.
void TSession::Shutdown() {
    if (!FSsl || !FEstablished) return;
    ERR_clear_error();
    SSL_shutdown(FSsl);
    TakeErrors();
}

// For equal lengths the time taken does not depend on where the contents first differ, so it gives
// away nothing about a partly right value.
bool SameBytes(const QByteArray& a, const QByteArray& b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

// HMAC with SHA-256: 32 bytes, or an empty array on failure.
QByteArray KeyedHash(const QByteArray& key, const QByteArray& data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key.constData(), int(key.size()), reinterpret_cast<const unsigned char*>(data.constData()),
              size_t(data.size()), out, &length))
        return QByteArray();
    return QByteArray(reinterpret_cast<const char*>(out), int(length));
}

// An empty result means the generator failed, so callers have to check for it before using the
// bytes.
QByteArray RandomBytes(int count) {
    QByteArray out(count, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), count) != 1) return QByteArray();
    return out;
}

} // namespace Tls

namespace Passwords {

// The size is tested first, so the fixed positions exist. In "$2b$10$" the digits 1 and 0 give
// cost 10, and those 7 characters leave 53 of the 60 for salt and hash. "39" passes the digit test
// but fails the range of 4 to 31.
bool IsBcrypt(const QByteArray& hash) {
    if (hash.size() != 60 || hash[0] != '$' || hash[1] != '2' || hash[3] != '$' || hash[6] != '$') return false;
    if (hash[2] != 'a' && hash[2] != 'b' && hash[2] != 'y') return false;
    if (hash[4] < '0' || hash[4] > '3' || hash[5] < '0' || hash[5] > '9') return false;
    const int cost = (hash[4] - '0') * 10 + (hash[5] - '0');
    if (cost < 4 || cost > 31) return false;
    for (int i = 7; i < 60; ++i) {
        const char c = hash[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '/'))
            return false;
    }
    return true;
}

bool Check(const QByteArray& password, const QByteArray& hash) {
    // A password with a NUL in it cannot be handed to crypt(3) whole; it matches nothing.
    if (password.contains('\0') || !IsBcrypt(hash)) return false;
    // crypt_data is large, so it lives on the heap, and crypt_r needs it zeroed before the first
    // use.
    auto data = std::make_unique<crypt_data>();
    std::memset(data.get(), 0, sizeof(crypt_data));
    const QByteArray p = password;
    const QByteArray h = hash;
    // crypt_r takes variant, cost and salt from the stored hash, so the right password reproduces
    // that hash whole. Each step of cost doubles the work.
    const char* result = crypt_r(p.constData(), h.constData(), data.get());
    // A leading asterisk is how crypt_r can report failure in place of null.
    if (!result || result[0] == '*') return false;
    return Tls::SameBytes(QByteArray(result), hash);
}

} // namespace Passwords
