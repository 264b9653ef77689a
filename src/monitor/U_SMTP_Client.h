#pragma once
// One alarm or test mail: connects to the SMTP server, sends a fixed queue of commands, one
// entry each time the server says something, and is released after the server closes the
// connection. Nobody waits for it; problems become Alarms lines.
#include "model/U_NodeSettings.h"
#include "monitor/U_SmtpServer.h"
#include "monitor/U_TCP_Client.h"

#include <QStringList>
#include <memory>

class TTlsSession;

class QTimer;

// The mail a client sends: a copy of the interface's mail settings.
using TSmtpMail = TMail;

class TSmtpClient : public TTCP_Client {
    Q_OBJECT
public:
    // The server's port (25; tests use a free port of their own).
    static int ServerPort;
    // How long a server may stay silent before the client gives up (ms).
    static int IdleTimeout;
    // How long a whole dialogue may take, however busy the server keeps it (ms).
    static int DialogueTimeout;
    // Connections to one server at a time; further mails wait, at most MaxWaiting of them
    // per server, and when more come the oldest waiting one is dropped.
    static int MaxConnectionsPerServer;
    static int MaxWaiting;
    // What a server may send: a reply line without its line end, and a whole dialogue (bytes).
    static int MaxReplyLine;
    static int MaxDialogueBytes;
    // Mails of one server being sent now, and waiting (for the tests and the statistics).
    static int Connections(const QString& server);
    static int Waiting(const QString& server);

    explicit TSmtpClient(QObject* owner = nullptr);
    ~TSmtpClient() override;

    void SendMail();
    // The queue SendMail builds for mail: HELO, MAIL FROM, RCPT TO per recipient, DATA, the
    // message, QUIT.
    static QStringList BuildQueue(const TSmtpMail& mail);

    QStringList CommandQueue;
    TSmtpMail Mail;
    // True once the client is on GarbageList; it sends nothing more.
    bool Finished = false;
    // The server's own settings, read by SendMail: port, STARTTLS, login.
    TSmtpServerSettings Server;

protected:
    void WMASyncSelect(int event, int error) override;

private:
    // The steps of the ESMTP dialogue (STARTTLS or a login set for the server), which reads
    // the server's replies; the plain dialogue sends one entry per read and needs none.
    enum TStep { Greeting, Ehlo, Helo, StartTls, Handshake, AuthPlain, AuthLoginUser, AuthLoginPassword, Queue, Quitting };
    void Enqueue();
    void ReadExtended(const QByteArray& raw);
    void Reply(int code, const QStringList& lines);
    void AfterHello();
    void AfterTls();
    void Refuse(const QString& why, bool quit);
    void SendLine(const QString& line);
    void SendRaw(const QByteArray& bytes);
    void Start();
    void Release();
    void EndDialogue(const QString& why);
    QTimer* FIdle = nullptr;
    QTimer* FDialogue = nullptr;
    QString FServer;      // the server this mail counts against
    bool FActive = false; // holds one of the server's connections
    int FLineBytes = 0;   // of the reply line being received
    qint64 FReceived = 0; // in this dialogue
    TStep FStep = Greeting;
    QByteArray FReplyText;    // received, not yet a whole line
    QStringList FReplyLines;  // of the reply being received
    QStringList FExtensions;  // the server's EHLO keywords, upper case
    QString FPassword;
    std::unique_ptr<TTlsSession> FTls;
};
