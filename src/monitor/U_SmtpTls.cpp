/*
 * Runs the client side of a TLS session over two memory buffers and leaves the network to the
 * caller. Start comes first and produces the opening handshake message. Bytes from the server go
 * into Feed, which returns the decrypted text; text to send goes into Write, which refuses until
 * the handshake is complete. After each of these the caller must fetch the encrypted bytes with
 * TakeOutput and send them, or the dialogue stalls.
 */
#include "monitor/U_SmtpTls.h"

#include <QFile>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

TTlsSession::~TTlsSession() {
    // Frees the two buffers as well, since SSL_set_bio handed them to the session.
    if (FSsl) SSL_free(FSsl);
    if (FCtx) SSL_CTX_free(FCtx);
}

bool TTlsSession::Fail(const char* what) {
    QString detail;
    // A failed certificate check gives the most telling reason, so it is preferred to the OpenSSL
    // error queue.
    if (FSsl && SSL_get_verify_result(FSsl) != X509_V_OK)
        detail = QString::fromLatin1(X509_verify_cert_error_string(SSL_get_verify_result(FSsl)));
    if (detail.isEmpty()) {
        char text[256] = {};
        const unsigned long e = ERR_get_error();
        if (e) ERR_error_string_n(e, text, sizeof text);
        detail = QString::fromLatin1(text);
    }
    // Entries left in the queue could make SSL_get_error misjudge a later call.
    ERR_clear_error();
    FError = QString::fromLatin1(what) + (detail.isEmpty() ? QString() : QStringLiteral(" (") + detail + QLatin1Char(')'));
    return false;
}

bool TTlsSession::Start(const QString& caFile, const QString& peerName) {
    ERR_clear_error();
    FCtx = SSL_CTX_new(TLS_client_method());
    if (!FCtx) return Fail("cannot create the TLS context");
    SSL_CTX_set_min_proto_version(FCtx, TLS1_2_VERSION);
    // With this mode a certificate that does not verify makes the handshake itself fail.
    SSL_CTX_set_verify(FCtx, SSL_VERIFY_PEER, nullptr);
    const QByteArray ca = QFile::encodeName(caFile);
    if (caFile.isEmpty() ? SSL_CTX_set_default_verify_paths(FCtx) != 1
                         : SSL_CTX_load_verify_locations(FCtx, ca.constData(), nullptr) != 1)
        return Fail("cannot read the CA certificates");
    FSsl = SSL_new(FCtx);
    if (!FSsl) return Fail("cannot create the TLS session");
    FIn = BIO_new(BIO_s_mem());
    FOut = BIO_new(BIO_s_mem());
    if (!FIn || !FOut) {
        // Until SSL_set_bio the buffers belong to this method; the pointers are cleared so that
        // TakeOutput does not read a freed one.
        if (FIn) BIO_free(FIn);
        if (FOut) BIO_free(FOut);
        FIn = FOut = nullptr;
        return Fail("cannot create the TLS buffers");
    }
    SSL_set_bio(FSsl, FIn, FOut);
    // The certificate must be for the server asked: its IP address, or the name it goes by.
    const QByteArray name = peerName.toUtf8();
    X509_VERIFY_PARAM* param = SSL_get0_param(FSsl);
    // A name that does not parse as an IP address is set as a host name instead, and also sent to
    // the server in the handshake (SNI).
    if (X509_VERIFY_PARAM_set1_ip_asc(param, name.constData()) != 1) {
        ERR_clear_error();
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if (SSL_set1_host(FSsl, name.constData()) != 1) return Fail("cannot set the server name");
        SSL_set_tlsext_host_name(FSsl, name.constData());
    }
    SSL_set_connect_state(FSsl);
    QByteArray none;
    return Advance(none);
}

bool TTlsSession::Advance(QByteArray& plain) {
    if (!FEstablished) {
        const int r = SSL_do_handshake(FSsl);
        if (r != 1) {
            const int e = SSL_get_error(FSsl, r);
            // Not a failure: the handshake waits for more bytes from the server, and the next Feed
            // resumes it.
            if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return true;
            return Fail("TLS handshake failed");
        }
        FEstablished = true;
    }
    // Also reached right after the handshake completes, as the same input may already carry data.
    // The loop reads until OpenSSL wants more, because one Feed can bring several records or only
    // part of one.
    char buffer[4096];
    for (;;) {
        const int n = SSL_read(FSsl, buffer, int(sizeof buffer));
        if (n > 0) {
            plain.append(buffer, n);
            continue;
        }
        const int e = SSL_get_error(FSsl, n);
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return true;
        if (e == SSL_ERROR_ZERO_RETURN) {
            // The server ends TLS and waits for our end of it before it closes the connection.
            SSL_shutdown(FSsl);
            return true;
        }
        return Fail("TLS connection failed");
    }
}

bool TTlsSession::Feed(const QByteArray& raw, QByteArray& plain) {
    if (!FSsl) return false;
    ERR_clear_error();
    if (!raw.isEmpty() && BIO_write(FIn, raw.constData(), int(raw.size())) != int(raw.size()))
        return Fail("cannot buffer TLS input");
    return Advance(plain);
}

bool TTlsSession::Write(const QByteArray& plain) {
    if (!FSsl || !FEstablished) return false;
    ERR_clear_error();
    if (plain.isEmpty()) return true;
    // Memory buffers grow as needed, so one call takes all of it.
    if (SSL_write(FSsl, plain.constData(), int(plain.size())) != int(plain.size())) return Fail("TLS write failed");
    return true;
}

// Empties the buffer, so each byte is handed out once; an empty result means there is nothing to
// send.
QByteArray TTlsSession::TakeOutput() {
    QByteArray out;
    if (!FOut) return out;
    char buffer[4096];
    int n;
    while ((n = BIO_read(FOut, buffer, int(sizeof buffer))) > 0) out.append(buffer, n);
    return out;
}
