/*
 * Turns a YAML settings file into the TLS context and user list of the web service, and handles
 * the login side of a request. Load walks the file section by section; the small helpers check one
 * value each and throw at the first thing they do not accept. Load catches that and returns null
 * with a message, so a caller gets a complete configuration or none. At request time BasicLogin
 * extracts a name and password from the header, and CheckLogin compares such a pair with the users
 * Load stored.
 */
#include "web/U_WebConfig.h"

#include <QDir>
#include <QFileInfo>
#include <set>
#include <stdexcept>
#include <yaml-cpp/yaml.h>

namespace {

struct TConfigError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void Fail(const YAML::Node& at, const std::string& what) {
    const int line = at.Mark().line;
    throw TConfigError(line >= 0 ? "line " + std::to_string(line + 1) + ": " + what : what);
}

std::string Text(const YAML::Node& node, const std::string& key) {
    if (!node.IsScalar()) Fail(node, key + " must be a text");
    return node.as<std::string>();
}

// The keys of a mapping, each once, all of them known.
void CheckKeys(const YAML::Node& map, const std::string& name, const std::set<std::string>& known) {
    if (!map.IsMap()) Fail(map, name + " must be a mapping");
    std::set<std::string> seen;
    for (const auto& entry : map) {
        // A key that is itself a list or mapping becomes the empty text, which no set of known
        // keys contains, so it is refused as unknown instead of failing in the conversion.
        const std::string key = entry.first.IsScalar() ? entry.first.as<std::string>() : std::string();
        if (!known.count(key)) Fail(entry.first, "unknown key \"" + key + "\" in " + name);
        if (!seen.insert(key).second) Fail(entry.first, "\"" + key + "\" given twice in " + name);
    }
}

// The numbers rise with the protocol version, so Load can compare minimum and maximum directly.
int Version(const YAML::Node& node, const std::string& key) {
    const std::string v = Text(node, key);
    if (v == "TLS10") return 10;
    if (v == "TLS11") return 11;
    if (v == "TLS12") return 12;
    if (v == "TLS13") return 13;
    Fail(node, key + " must be TLS10, TLS11, TLS12 or TLS13, not \"" + v + "\"");
}

Tls::TClientAuth ClientAuth(const YAML::Node& node) {
    const std::string v = Text(node, "client_auth_type");
    if (v == "NoClientCert" || v.empty()) return Tls::TClientAuth::None;
    if (v == "RequestClientCert") return Tls::TClientAuth::Request;
    if (v == "RequireAnyClientCert") return Tls::TClientAuth::RequireAny;
    if (v == "VerifyClientCertIfGiven") return Tls::TClientAuth::VerifyIfGiven;
    if (v == "RequireAndVerifyClientCert") return Tls::TClientAuth::RequireAndVerify;
    Fail(node, "client_auth_type \"" + v + "\" is not one of NoClientCert, RequestClientCert, RequireAnyClientCert, "
               "VerifyClientCertIfGiven, RequireAndVerifyClientCert");
}

// Relative names are resolved against the folder of the configuration file, not the working
// directory: certs/a.pem named in /etc/web/w.yml gives /etc/web/certs/a.pem. An empty name stays
// empty, because Load takes empty to mean not given.
QString Beside(const QString& configFile, const std::string& name) {
    const QString n = QString::fromStdString(name);
    return n.isEmpty() || QDir::isAbsolutePath(n) ? n : QFileInfo(configFile).absoluteDir().filePath(n);
}

} // namespace

bool TWebConfig::CheckLogin(const QByteArray& name, const QByteArray& password) const {
    if (Users.empty()) return false;
    // An unknown name is checked against the first user's hash, so it costs a bcrypt run too and a
    // quick refusal does not reveal which names exist. The loop has no early exit for the same
    // reason.
    const QByteArray* hash = &Users.front().second;
    bool known = false;
    for (const auto& [user, h] : Users)
        if (Tls::SameBytes(user, name)) {
            hash = &h;
            known = true;
        }
    const bool match = Passwords::Check(password, *hash);
    // Both are needed: without known, an unknown name with the first user's password would be let
    // in.
    return known && match;
}

std::shared_ptr<const TWebConfig> TWebConfig::Load(const QString& file, QString& error) {
    auto config = std::make_shared<TWebConfig>();
    config->File = QFileInfo(file).absoluteFilePath();
    try {
        if (!QFileInfo(file).isFile()) throw TConfigError("no such file");
        const YAML::Node root = YAML::LoadFile(file.toLocal8Bit().toStdString());
        // An empty file is valid and gives a configuration without TLS and without users.
        if (root.IsNull()) return config;
        CheckKeys(root, "the file", {"tls_server_config", "http_server_config", "basic_auth_users"});
        if (const YAML::Node tls = root["tls_server_config"]; tls && !tls.IsNull()) {
            CheckKeys(tls, "tls_server_config",
                      {"cert_file", "key_file", "client_auth_type", "client_ca_file", "min_version", "max_version",
                       "prefer_server_cipher_suites", "cipher_suites", "curve_preferences"});
            Tls::TServerOptions o;
            if (tls["cert_file"]) o.CertFile = Beside(file, Text(tls["cert_file"], "cert_file"));
            if (tls["key_file"]) o.KeyFile = Beside(file, Text(tls["key_file"], "key_file"));
            if (tls["client_ca_file"]) o.ClientCaFile = Beside(file, Text(tls["client_ca_file"], "client_ca_file"));
            if (tls["client_auth_type"]) o.ClientAuth = ClientAuth(tls["client_auth_type"]);
            if (tls["min_version"]) o.MinVersion = Version(tls["min_version"], "min_version");
            if (tls["max_version"]) o.MaxVersion = Version(tls["max_version"], "max_version");
            // A MaxVersion of 0 skips the comparison. With max_version TLS11 and min_version
            // TLS12, 11 < 12 is refused.
            if (o.MaxVersion && o.MaxVersion < o.MinVersion) Fail(tls["max_version"], "max_version is below min_version");
            // Naming suites or curves the library's own choice would replace is not taken
            // silently: the file would promise what the service does not do.
            for (const char* key : {"cipher_suites", "curve_preferences"})
                if (tls[key]) Fail(tls[key], std::string(key) + " is not supported: OpenSSL's defaults are used");
            // Certificate and key come together or not at all; an empty text counts as missing.
            if (o.CertFile.isEmpty() != o.KeyFile.isEmpty())
                Fail(tls, o.CertFile.isEmpty() ? "key_file is given but no cert_file" : "cert_file is given but no key_file");
            if (!o.CertFile.isEmpty()) {
                QString why;
                config->Tls = Tls::TContext::MakeServer(o, why);
                // Without this check a failed context would leave Tls null, which is also how
                // plain HTTP looks.
                if (!config->Tls) throw TConfigError(why.toStdString());
            } else if (o.ClientAuth != Tls::TClientAuth::None || !o.ClientCaFile.isEmpty()) {
                Fail(tls, "client certificates need cert_file and key_file");
            }
        }
        if (const YAML::Node http = root["http_server_config"]; http && !http.IsNull()) {
            CheckKeys(http, "http_server_config", {"http2", "headers"});
            if (http["headers"]) Fail(http["headers"], "headers are not supported");
        }
        if (const YAML::Node users = root["basic_auth_users"]; users && !users.IsNull()) {
            // User names are free text, so CheckKeys with its fixed set cannot be used; the loop
            // does its own check for duplicates.
            if (!users.IsMap()) Fail(users, "basic_auth_users must map user names to bcrypt hashes");
            std::set<std::string> seen;
            for (const auto& entry : users) {
                const std::string name = Text(entry.first, "a user name");
                const std::string hash = entry.second.IsScalar() ? entry.second.as<std::string>() : std::string();
                // Basic logins are split at the first colon, so a name containing one could never
                // match.
                if (name.empty() || name.find(':') != std::string::npos)
                    Fail(entry.first, "the user name \"" + name + "\" is empty or has a colon");
                if (!seen.insert(name).second) Fail(entry.first, "user \"" + name + "\" is given twice");
                if (!Passwords::IsBcrypt(QByteArray::fromStdString(hash)))
                    Fail(entry.second, "the password of user \"" + name + "\" is not a bcrypt hash");
                config->Users.emplace_back(QByteArray::fromStdString(name), QByteArray::fromStdString(hash));
            }
        }
    } catch (const YAML::Exception& e) {
        // This handler must precede the general one, as YAML::Exception derives from
        // std::runtime_error. It builds the position from the mark, again counted from 0, and uses
        // msg because what() already carries a position.
        error = QStringLiteral("web configuration ") + file + QStringLiteral(": ") +
                (e.mark.line >= 0 ? QStringLiteral("line %1: ").arg(e.mark.line + 1) : QString()) +
                QString::fromStdString(e.msg);
        return nullptr;
    } catch (const std::exception& e) {
        error = QStringLiteral("web configuration ") + file + QStringLiteral(": ") + QString::fromStdString(e.what());
        return nullptr;
    }
    return config;
}

// The first Authorization line decides: if it is not a well-formed Basic login the result is
// empty, and later lines are not tried.
std::optional<TBasicLogin> BasicLogin(const QByteArray& request) {
    // Header lines follow the request line, each ended by CR LF; the name is not case-sensitive.
    for (const QByteArray& line : request.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0 || line.left(colon).trimmed().toLower() != "authorization") continue;
        const QByteArray value = line.mid(colon + 1).trimmed();
        const qsizetype blank = value.indexOf(' ');
        if (blank < 0 || value.left(blank).toLower() != "basic") return std::nullopt;
        // Strict decoding rejects the whole value at a bad character instead of skipping it and
        // yielding a different login.
        const auto decoded = QByteArray::fromBase64Encoding(value.mid(blank + 1).trimmed(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) return std::nullopt;
        const QByteArray& text = decoded.decoded;
        const qsizetype sep = text.indexOf(':');
        if (sep < 0) return std::nullopt;
        // Only the first colon separates, so a password may contain more: ann:x:y gives the name
        // ann and the password x:y.
        return TBasicLogin{text.left(sep), text.mid(sep + 1)};
    }
    return std::nullopt;
}
