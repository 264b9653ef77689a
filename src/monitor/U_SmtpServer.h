#pragma once
// How the program talks to one SMTP server: its port, whether the dialogue is encrypted with
// STARTTLS, and the user it logs in as. Kept per server address in the settings store (not in
// the model file); the password lives apart, in a secret store (MailSecrets).
#include <QObject>
#include <QString>
#include <functional>

class TSmtpServerSettings {
public:
    enum TStartTls { StartTlsOff = 0, StartTlsWhenOffered = 1, StartTlsRequired = 2 };
    // 0: the client's default port (25).
    int Port = 0;
    TStartTls StartTls = StartTlsOff;
    // The user of AUTH PLAIN or LOGIN; empty: no login.
    QString AuthUser;
    // A file of CA certificates to trust in place of the system's; empty: the system's.
    QString CaFile;
    // The name the server's certificate must carry; empty: the server's address.
    QString TlsName;

    // With STARTTLS or a login the client speaks ESMTP; otherwise the plain dialogue.
    bool Extended() const { return StartTls != StartTlsOff || !AuthUser.isEmpty(); }
    bool operator==(const TSmtpServerSettings&) const = default;

    static TSmtpServerSettings Get(const QString& serverAddress);
    static void Put(const QString& serverAddress, const TSmtpServerSettings& settings);
};

namespace MailSecrets {
// The name of the service's credentials file (systemd LoadCredential=) and of its lines:
// "address user password", the password being the rest of the line.
inline constexpr const char* CredentialName = "smtp-passwords";
// The file readable by its owner only that holds the passwords where no Secret Service runs;
// empty: "Nyvora-smtp-passwords" beside the settings file.
extern QString OwnerFile;
QString OwnerFileName();
// Whether the Secret Service is asked at all (tests of the file store turn it off).
extern bool UseSecretService;

// The password of user at server: from the service's credentials file when the program runs
// as a service ($CREDENTIALS_DIRECTORY), else from the owner-only file or the Secret Service.
// done may run before FindPassword returns, or later on the GUI thread while context lives.
// problem says why nothing was found when that is worth telling (a file others can read).
using TFound = std::function<void(bool found, const QString& password, const QString& problem)>;
void FindPassword(const QString& server, const QString& user, QObject* context, TFound done);
// Stores the password in the Secret Service when one runs, else in the owner-only file; where
// says which ("Secret Service" or the file's name), error why it failed.
using TStored = std::function<void(bool ok, const QString& where, const QString& error)>;
void StorePassword(const QString& server, const QString& user, const QString& password, QObject* context,
                   TStored done);

// The lines of a passwords file, one entry per "address user password" line.
QString FindInText(const QByteArray& text, const QString& server, const QString& user, bool* found);
} // namespace MailSecrets
