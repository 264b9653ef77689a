#include "monitor/U_SMTP_Client.h"

#include "core/U_Alarms.h"
#include "core/U_App.h"
#include "core/U_Guard.h"

#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

int TSmtpClient::ServerPort = 25;
int TSmtpClient::IdleTimeout = 120000;

namespace {
// A text from the settings that goes into a command or a header line: a line break in it
// would start a command or header of its own, so each CR or LF becomes a blank.
QString OneLine(QString text) {
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}
} // namespace

TSmtpClient::TSmtpClient(QObject* owner) : TTCP_Client(owner) {
    Guard("TSmtpClient", "Create", [&] {
        FIdle = new QTimer(this);
        FIdle->setSingleShot(true);
        connect(FIdle, &QTimer::timeout, this, [this] {
            Guard("TSmtpClient", "WMASyncSelect_Client", [&] {
                if (Alarms)
                    Alarms->Info(QStringLiteral("SMTPClient: no answer from SMTP Server ") +
                                 ServerAddressText);
                Release();
            });
        });
    });
}

TSmtpClient::~TSmtpClient() {
    Guard("TSmtpClient", "Destroy", [&] {
        if (GarbageList) GarbageList->Remove(this);
    });
}

QStringList TSmtpClient::BuildQueue(const TSmtpMail& mail) {
    QStringList q;
    const QString from = OneLine(mail.FromAddress);
    q << QStringLiteral("HELO ") + OneLine(mail.SmtpClientAddress);
    q << QStringLiteral("MAIL FROM:<") + from + QLatin1Char('>');
    for (const QString& to : mail.ToAddresses)
        if (!to.trimmed().isEmpty()) q << QStringLiteral("RCPT TO:<") + OneLine(to) + QLatin1Char('>');
    q << QStringLiteral("DATA");

    QString m = QStringLiteral("SUBJECT:") + OneLine(mail.Subject);
    if (!mail.ToAddresses.isEmpty()) {
        m += QStringLiteral("\r\nTo: <") + OneLine(mail.ToAddresses.first()) + QLatin1Char('>');
        for (qsizetype i = 1; i < mail.ToAddresses.size(); ++i)
            if (!mail.ToAddresses[i].trimmed().isEmpty())
                m += QStringLiteral(", <") + OneLine(mail.ToAddresses[i]) + QLatin1Char('>');
    }
    m += QStringLiteral("\r\nFROM: <") + from + QLatin1Char('>');
    m += QStringLiteral("\r\n\r\n");
    // A message line holding a line break is sent as several lines, each with the dot rule,
    // so no text can end the message early and run commands of its own.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    for (const QString& content : mail.Contents) {
        for (const QString& line : content.split(breaks)) {
            if (line.startsWith(QLatin1Char('.'))) m += QLatin1Char('.');
            m += line + QStringLiteral("\r\n");
        }
    }
    m += QStringLiteral("\r\n.");
    q << m;
    q << QStringLiteral("QUIT");
    return q;
}

void TSmtpClient::SendMail() {
    Guard("TSmtpClient", "SendMail", [&] {
        CommandQueue = BuildQueue(Mail);
        ServerAddressText = Mail.SmtpServerAddress;
        Port = ServerPort;
        FIdle->start(IdleTimeout);
        ConnectTo();
    });
}

void TSmtpClient::Release() {
    // Freed by the main window's release timer, not inside its own socket event.
    if (Finished) return;
    Finished = true;
    FIdle->stop();
    CommandQueue.clear();
    CloseSocket();
    if (!GarbageList) return;
    QPointer<TSmtpClient> self(this);
    GarbageList->Add(this, [self] { delete self.data(); });
}

void TSmtpClient::WMASyncSelect(int event, int error) {
    Guard("TSmtpClient", "WMASyncSelect_Client", [&] {
        if (Finished) return;
        if (error > 10000) {
            switch (event) {
            case FD_READ:
                Alarms->Info(QStringLiteral("SMTPClient: read error"));
                break;
            case FD_WRITE:
                Alarms->Info(QStringLiteral("SMTPClient: write error"));
                break;
            case FD_ACCEPT:
                Alarms->Info(QStringLiteral("SMTPClient: accept error"));
                break;
            case FD_CONNECT:
                Alarms->Info(QStringLiteral("SMTPClient: cannot establish connection with SMTP Server"));
                Release();
                break;
            case FD_CLOSE:
                Alarms->Info(QStringLiteral("SMTPClient: close error"));
                Release();
                break;
            default:
                break;
            }
            return;
        }
        switch (event) {
        case FD_READ: {
            FIdle->start(IdleTimeout);
            if (Sock::Recv(Socket, Buffer, BufferLength) < 0 && Sock::LastError() != WSAEWOULDBLOCK) {
                Alarms->Info(QStringLiteral("SMTPClient: Error in Read "));
                return;
            }
            if (!CommandQueue.isEmpty()) Send((CommandQueue.takeFirst() + QStringLiteral("\r\n")).toUtf8());
            break;
        }
        case FD_ACCEPT:
            Alarms->Info(QStringLiteral("SMTPClient: Connection requested, ignored"));
            break;
        case FD_CLOSE:
            Release();
            break;
        default:
            break;
        }
    });
}
