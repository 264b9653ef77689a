#pragma once
// The web configuration file of the status service, in the form Prometheus exporters read:
//
//   tls_server_config:
//     cert_file: server.crt        # relative names are taken from the file's own folder
//     key_file: server.key
//     min_version: TLS12           # TLS10 .. TLS13; max_version likewise
//     client_auth_type: NoClientCert
//     client_ca_file: clients.crt
//   basic_auth_users:
//     alice: $2y$10$...            # bcrypt hashes, checked with the system's crypt(3)
//
// With a certificate the service speaks only TLS; with users every page and the metrics need
// one of the logins.
#include "platform/P_Tls.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

struct TWebConfig {
    QString File;
    std::shared_ptr<Tls::TContext> Tls; // null: plain HTTP
    std::vector<std::pair<QByteArray, QByteArray>> Users; // name, bcrypt hash

    bool LoginRequired() const { return !Users.empty(); }
    // Whether name and password are one of the logins. Runs bcrypt even for an unknown name, so
    // the time taken does not tell which names exist. Thread-safe.
    bool CheckLogin(const QByteArray& name, const QByteArray& password) const;

    // The file read and checked (certificate and key loaded); null with the reason in error.
    static std::shared_ptr<const TWebConfig> Load(const QString& file, QString& error);
};

struct TBasicLogin {
    QByteArray Name;
    QByteArray Password;
};

// The login of an "Authorization: Basic ..." header line of request; none without one (or
// with one that does not decode).
std::optional<TBasicLogin> BasicLogin(const QByteArray& request);
