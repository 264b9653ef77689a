#pragma once
// A certificate and key of the test's own (made by the openssl command, valid for 127.0.0.1,
// ::1 and localhost), bcrypt hashes made with the system's crypt(3), and web configuration files
// naming them, all in a folder that goes with the fixture.
#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <crypt.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cstring>
#include <memory>

namespace WebTls {

// A bcrypt hash of password at a low cost (tests check many logins).
inline QByteArray Bcrypt(const QByteArray& password, int cost = 5) {
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    if (!crypt_gensalt_rn("$2b$", cost, nullptr, 0, salt, sizeof salt)) return QByteArray();
    auto data = std::make_unique<crypt_data>();
    std::memset(data.get(), 0, sizeof(crypt_data));
    const char* hash = crypt_r(password.constData(), salt, data.get());
    return hash && hash[0] == '$' ? QByteArray(hash) : QByteArray();
}

// One TLS exchange with the service on 127.0.0.1 (blocking; run it on a helper thread):
// the handshake, checked against caFile for 127.0.0.1, then request, then everything until the
// server closes. handshakeOk tells whether the handshake succeeded.
inline QByteArray TlsRequest(uint16_t port, const QByteArray& request, const QString& caFile, bool* handshakeOk = nullptr) {
    if (handshakeOk) *handshakeOk = false;
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_load_verify_locations(ctx, caFile.toLocal8Bit().constData(), nullptr);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QByteArray out;
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        SSL* ssl = SSL_new(ctx);
        SSL_set_fd(ssl, s);
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), "127.0.0.1");
        if (SSL_connect(ssl) == 1) {
            if (handshakeOk) *handshakeOk = true;
            SSL_write(ssl, request.constData(), int(request.size()));
            char buf[16384];
            for (;;) {
                const int n = SSL_read(ssl, buf, sizeof buf);
                if (n <= 0) break;
                out.append(buf, n);
            }
        }
        SSL_free(ssl);
    }
    ::close(s);
    SSL_CTX_free(ctx);
    ERR_clear_error();
    return out;
}

// A TLS client that asks for request with a small receive buffer, reads a little of the answer
// and then resets the connection; returns the bytes it read.
inline int TlsResetDuringAnswer(uint16_t port, const QByteArray& request, const QString& caFile) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_load_verify_locations(ctx, caFile.toLocal8Bit().constData(), nullptr);
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    const int small = 4096;
    ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int got = -1;
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        SSL* ssl = SSL_new(ctx);
        SSL_set_fd(ssl, s);
        if (SSL_connect(ssl) == 1) {
            SSL_write(ssl, request.constData(), int(request.size()));
            char buf[2048];
            got = SSL_read(ssl, buf, sizeof buf);
        }
        SSL_free(ssl);
    }
    linger l{1, 0};
    ::setsockopt(s, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(s);
    SSL_CTX_free(ctx);
    ERR_clear_error();
    return got;
}

struct TCert {
    QTemporaryDir Dir;
    QString Cert, Key;
    QString Error;

    // keyType: an openssl -newkey argument ("rsa:2048", "ec").
    explicit TCert(const QString& keyType = QStringLiteral("ec")) {
        Cert = Dir.filePath(QStringLiteral("cert.pem"));
        Key = Dir.filePath(QStringLiteral("key.pem"));
        QStringList args{QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), keyType};
        if (keyType == QLatin1String("ec")) args << QStringLiteral("-pkeyopt") << QStringLiteral("ec_paramgen_curve:prime256v1");
        args << QStringLiteral("-nodes") << QStringLiteral("-keyout") << Key << QStringLiteral("-out") << Cert
             << QStringLiteral("-days") << QStringLiteral("2") << QStringLiteral("-subj") << QStringLiteral("/CN=localhost")
             << QStringLiteral("-addext") << QStringLiteral("subjectAltName=IP:127.0.0.1,IP:::1,DNS:localhost");
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("openssl"), args);
        if (!p.waitForFinished(60000) || p.exitCode() != 0) Error = QString::fromLocal8Bit(p.readAll());
    }
    bool Ok() const { return Error.isEmpty() && QFile::exists(Cert) && QFile::exists(Key); }

    // The base64 SHA-256 of the certificate's public key, as Chromium's
    // --ignore-certificate-errors-spki-list takes it.
    QByteArray SpkiHash() const {
        QProcess p;
        p.start(QStringLiteral("openssl"), {QStringLiteral("x509"), QStringLiteral("-in"), Cert, QStringLiteral("-pubkey"),
                                            QStringLiteral("-noout")});
        p.waitForFinished(30000);
        const QByteArray pem = p.readAllStandardOutput();
        QByteArray der;
        for (const QByteArray& line : pem.split('\n'))
            if (!line.startsWith("-----")) der += line.trimmed();
        return QCryptographicHash::hash(QByteArray::fromBase64(der), QCryptographicHash::Sha256).toBase64();
    }

    // Writes a file into the fixture's folder; returns its path.
    QString Write(const QString& name, const QByteArray& text) const {
        const QString path = Dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) return QString();
        f.write(text);
        return path;
    }

    // A web configuration with this certificate and the users given as "name: hash" lines.
    QString Config(const QString& name, const QByteArray& users, bool tls = true) const {
        QByteArray text;
        if (tls) text += "tls_server_config:\n  cert_file: " + Cert.toUtf8() + "\n  key_file: " + Key.toUtf8() + "\n";
        if (!users.isEmpty()) text += "basic_auth_users:\n" + users;
        return Write(name, text);
    }
};

} // namespace WebTls
