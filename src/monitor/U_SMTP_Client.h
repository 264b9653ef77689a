#pragma once
// One alarm or test mail: connects to the SMTP server, sends a fixed queue of commands, one
// entry each time the server says something, and is released after the server closes the
// connection. Nobody waits for it; problems become Alarms lines.
#include "model/U_NodeSettings.h"
#include "monitor/U_TCP_Client.h"

#include <QStringList>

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

protected:
    void WMASyncSelect(int event, int error) override;

private:
    void Release();
    QTimer* FIdle = nullptr;
};
