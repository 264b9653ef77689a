#pragma once
// TLS on a connection the mail client already holds (after STARTTLS), through OpenSSL with
// memory buffers: the client hands in the bytes it read from its socket and sends the bytes
// the session gives back, so the socket layer and its events stay as they are.
#include <QByteArray>
#include <QString>

struct ssl_ctx_st;
struct ssl_st;
struct bio_st;

class TTlsSession {
public:
    TTlsSession() = default;
    ~TTlsSession();
    TTlsSession(const TTlsSession&) = delete;
    TTlsSession& operator=(const TTlsSession&) = delete;

    // Begins the handshake as a client that verifies the server's certificate: against the CA
    // certificates in caFile (or the system's when empty) and for peerName (an IP address or a
    // host name). False with Error() when it cannot begin.
    bool Start(const QString& caFile, const QString& peerName);
    // Bytes read from the socket; the handshake goes on, and what they decrypt to is appended to
    // plain. False with Error() when the handshake or the connection fails.
    bool Feed(const QByteArray& raw, QByteArray& plain);
    bool Write(const QByteArray& plain);
    // The bytes to send on the socket now.
    QByteArray TakeOutput();
    bool Established() const { return FEstablished; }
    const QString& Error() const { return FError; }

private:
    bool Advance(QByteArray& plain);
    bool Fail(const char* what);
    ssl_ctx_st* FCtx = nullptr;
    ssl_st* FSsl = nullptr;
    bio_st* FIn = nullptr;  // owned by FSsl
    bio_st* FOut = nullptr; // owned by FSsl
    bool FEstablished = false;
    QString FError;
};
