/*
 * Sends one mail per object over SMTP without blocking and limits the connections each server
 * gets. SendMail builds the command queue, then calls Start or joins the server's waiting list;
 * from there socket events in WMASyncSelect drive the dialogue. Every ending goes through Release,
 * which closes the socket, passes a freed connection to the next waiting mail and puts the object
 * on GarbageList. The maps of open connections and waiting mails are shared by all clients without
 * a lock, so clients belong on one thread.
 */
#include "monitor/U_SMTP_Client.h"

#include "core/U_Alarms.h"
#include "core/U_App.h"
#include "core/U_Guard.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

int TSmtpClient::ServerPort = 25;
int TSmtpClient::IdleTimeout = 120000;
int TSmtpClient::DialogueTimeout = 600000;
int TSmtpClient::MaxConnectionsPerServer = 2;
int TSmtpClient::MaxWaiting = 100;
int TSmtpClient::MaxReplyLine = 4096;
int TSmtpClient::MaxDialogueBytes = 65536;

namespace {
// Per server: how many of its connections are open, and the mails waiting for one, oldest first.
QHash<QString, int>& OpenConnections() {
    static QHash<QString, int> open;
    return open;
}
QHash<QString, QList<QPointer<TSmtpClient>>>& WaitingMails() {
    // A QPointer turns null when its client is destroyed while waiting, so whoever takes one from
    // the list has to check it.
    static QHash<QString, QList<QPointer<TSmtpClient>>> waiting;
    return waiting;
}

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
        // Both timers are started in Start, not here, so time spent waiting for a connection
        // counts against neither limit. FIdle begins anew with each read event, FDialogue runs
        // through.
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
        FDialogue = new QTimer(this);
        FDialogue->setSingleShot(true);
        connect(FDialogue, &QTimer::timeout, this, [this] {
            Guard("TSmtpClient", "WMASyncSelect_Client", [&] {
                EndDialogue(QStringLiteral("the dialogue took too long"));
            });
        });
    });
}

int TSmtpClient::Connections(const QString& server) { return OpenConnections().value(server); }

int TSmtpClient::Waiting(const QString& server) { return int(WaitingMails().value(server).size()); }

TSmtpClient::~TSmtpClient() {
    Guard("TSmtpClient", "Destroy", [&] {
        // Release comes before Remove: it gives the connection back but also puts this object on
        // GarbageList, and that entry must not outlive it.
        if (!Finished) Release();
        if (GarbageList) GarbageList->Remove(this);
    });
}

// Two recipients give seven entries: HELO, MAIL FROM, two RCPT TO, DATA, the whole message as one
// entry, QUIT. A blank recipient gets no RCPT TO.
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
    // CRLF stands first in the pattern so that it counts as one break: "a\r\n.b" is sent as the
    // lines "a" and "..b".
    for (const QString& content : mail.Contents) {
        for (const QString& line : content.split(breaks)) {
            if (line.startsWith(QLatin1Char('.'))) m += QLatin1Char('.');
            m += line + QStringLiteral("\r\n");
        }
    }
    // WMASyncSelect appends CRLF to each entry it sends, which completes the line with the single
    // dot that ends the message.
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
        // Has to be set before Start or the waiting list is used, since Release later finds both
        // the count and the list by this key.
        FServer = ServerAddressText + QLatin1Char(':') + QString::number(Port);
        // A server that takes mails slowly or not at all must not gather a socket per alarm.
        if (OpenConnections().value(FServer) < MaxConnectionsPerServer) return Start();
        QList<QPointer<TSmtpClient>>& waiting = WaitingMails()[FServer];
        waiting.append(this);
        // With 100 mails waiting, the 101st pushes out the first. As long as MaxWaiting is at
        // least 1, the new mail stays in the list, so the Release below does not erase it and the
        // reference stays valid.
        while (waiting.size() > MaxWaiting) {
            QPointer<TSmtpClient> oldest = waiting.takeFirst();
            if (!oldest) continue;
            if (Alarms)
                Alarms->Info(QStringLiteral("SMTPClient: too many mails wait for SMTP Server ") + ServerAddressText +
                             QStringLiteral(", the oldest one (") + oldest->Mail.Subject + QStringLiteral(") is dropped"));
            oldest->Release();
        }
    });
}

void TSmtpClient::Start() {
    // The flag and the count go up together, so Release takes back exactly one connection, and
    // only from a mail that held one.
    FActive = true;
    ++OpenConnections()[FServer];
    FLineBytes = 0;
    FReceived = 0;
    FIdle->start(IdleTimeout);
    FDialogue->start(DialogueTimeout);
    ConnectTo();
}

void TSmtpClient::EndDialogue(const QString& why) {
    if (Finished) return;
    if (Alarms) Alarms->Info(QStringLiteral("SMTPClient: ") + why + QStringLiteral(" with SMTP Server ") + ServerAddressText + QStringLiteral(", connection ended"));
    Release();
}

void TSmtpClient::Release() {
    // Freed by the main window's release timer, not inside its own socket event.
    if (Finished) return;
    Finished = true;
    FIdle->stop();
    FDialogue->stop();
    CommandQueue.clear();
    CloseSocket();
    if (FActive) {
        FActive = false;
        auto open = OpenConnections().find(FServer);
        if (open != OpenConnections().end() && --open.value() <= 0) OpenConnections().erase(open);
        // The connection it held goes to the oldest mail waiting for this server.
        auto waiting = WaitingMails().find(FServer);
        while (waiting != WaitingMails().end() && !waiting.value().isEmpty()) {
            QPointer<TSmtpClient> next = waiting.value().takeFirst();
            if (!next || next->Finished) continue;
            // With a limit of 2, both used and one mail waiting, the count has fallen to 1 above
            // and Start brings it back to 2. The emptied list is erased first, because the
            // iterator cannot be relied on once Start has run.
            if (waiting.value().isEmpty()) WaitingMails().erase(waiting);
            next->Start();
            break;
        }
        // Looked up anew for that reason; this also removes a list whose entries were all
        // destroyed or finished.
        waiting = WaitingMails().find(FServer);
        if (waiting != WaitingMails().end() && waiting.value().isEmpty()) WaitingMails().erase(waiting);
    } else {
        auto waiting = WaitingMails().find(FServer);
        if (waiting != WaitingMails().end()) {
            waiting.value().removeAll(QPointer<TSmtpClient>(this));
            if (waiting.value().isEmpty()) WaitingMails().erase(waiting);
        }
    }
    if (!GarbageList) return;
    // If the client is destroyed before the list gets to it, the pointer is null and the delete
    // does nothing.
    QPointer<TSmtpClient> self(this);
    GarbageList->Add(this, [self] { delete self.data(); });
}

void TSmtpClient::WMASyncSelect(int event, int error) {
    Guard("TSmtpClient", "WMASyncSelect_Client", [&] {
        if (Finished) return;
        // Winsock error codes lie above 10000. A failed connect or close ends the client here;
        // after a read or write error it is left to later events and the two timers.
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
            const int n = Sock::Recv(Socket, Buffer, BufferLength);
            if (n < 0 && Sock::LastError() != WSAEWOULDBLOCK) {
                Alarms->Info(QStringLiteral("SMTPClient: Error in Read "));
                return;
            }
            // A server that streams without end keeps the idle limit from ever running out.
            for (int i = 0; i < n; ++i) FLineBytes = Buffer[i] == '\n' ? 0 : FLineBytes + 1;
            FReceived += qMax(n, 0);
            if (FLineBytes > MaxReplyLine) return EndDialogue(QStringLiteral("a reply line too long"));
            if (FReceived > MaxDialogueBytes) return EndDialogue(QStringLiteral("too many replies"));
            // The greeting draws HELO, the answer to HELO draws MAIL FROM, and so on. Once QUIT is
            // sent the queue is empty, and further data only counts towards the limits.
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
