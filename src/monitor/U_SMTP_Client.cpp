/*
 * Delivers one mail over SMTP, driven by socket events and two timers. SendMail builds the command
 * queue, fetches a password if a login is set, and Enqueue either starts the connection or lets
 * the mail wait for its server's turn. In the plain dialogue WMASyncSelect sends a queue entry per
 * read; in the extended one ReadExtended decrypts and splits replies, and Reply moves FStep
 * through EHLO, STARTTLS and login before the queue runs. Endings meet in Release, which hands the
 * connection to the next waiting mail through two tables shared by all clients.
 */
#include "monitor/U_SMTP_Client.h"

#include "core/U_Alarms.h"
#include "core/U_App.h"
#include "core/U_Guard.h"
#include "monitor/U_MailFormat.h"
#include "monitor/U_SmtpTls.h"
#include "platform/P_Clock.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>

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
    // The pointers do not own the clients; one deleted elsewhere turns null and is skipped when
    // its turn comes.
    static QHash<QString, QList<QPointer<TSmtpClient>>> waiting;
    return waiting;
}

// A text from the settings that goes into a command or a header line: a line break in it
// would start a command or header of its own, so each CR or LF becomes a blank.
QString OneLine(QString text) {
    // Each character is replaced singly, so a CR LF pair becomes two blanks.
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}
} // namespace

TSmtpClient::TSmtpClient(QObject* owner) : TTCP_Client(owner) {
    Guard("TSmtpClient", "Create", [&] {
        // Both timers are children of the client and are started only in Start, so a mail waiting
        // for a connection is not timed.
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

// Expects the key with the port, not the bare address; value() gives 0 for an unknown server
// without adding an entry.
int TSmtpClient::Connections(const QString& server) { return OpenConnections().value(server); }

int TSmtpClient::Waiting(const QString& server) { return int(WaitingMails().value(server).size()); }

TSmtpClient::~TSmtpClient() {
    Guard("TSmtpClient", "Destroy", [&] {
        // A client deleted early must still give back its connection or leave the waiting list.
        // Release also puts it on GarbageList, which is why the removal from that list comes
        // after.
        if (!Finished) Release();
        if (GarbageList) GarbageList->Remove(this);
    });
}

// Entries carry no final CR LF; whoever sends one appends it. A mail to two recipients gives seven
// entries: HELO, MAIL FROM, two RCPT TO, DATA, the message and QUIT.
QStringList TSmtpClient::BuildQueue(const TSmtpMail& mail) {
    QStringList q;
    const QString from = OneLine(mail.FromAddress);
    q << QStringLiteral("HELO ") + OneLine(mail.SmtpClientAddress);
    q << QStringLiteral("MAIL FROM:<") + from + QLatin1Char('>');
    for (const QString& to : mail.ToAddresses)
        if (!to.trimmed().isEmpty()) q << QStringLiteral("RCPT TO:<") + OneLine(to) + QLatin1Char('>');
    q << QStringLiteral("DATA");

    QString m = QStringLiteral("SUBJECT:") + MailFormat::EncodeHeaderText(OneLine(mail.Subject), 8);
    if (!mail.ToAddresses.isEmpty()) {
        m += QStringLiteral("\r\nTo: <") + OneLine(mail.ToAddresses.first()) + QLatin1Char('>');
        for (qsizetype i = 1; i < mail.ToAddresses.size(); ++i)
            if (!mail.ToAddresses[i].trimmed().isEmpty())
                m += QStringLiteral(", <") + OneLine(mail.ToAddresses[i]) + QLatin1Char('>');
    }
    m += QStringLiteral("\r\nFROM: <") + from + QLatin1Char('>');
    // A message line holding a line break is sent as several lines, each with the dot rule,
    // so no text can end the message early and run commands of its own.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    QStringList lines;
    // The pattern tries CR LF before a single CR or LF, so "a\r\nb" gives two lines and not three
    // with an empty one between.
    for (const QString& content : mail.Contents) lines << content.split(breaks);
    // The encoding header holds for the whole body, so a single line outside ASCII switches all
    // lines to quoted-printable.
    const bool ascii = std::all_of(lines.begin(), lines.end(), [](const QString& l) { return MailFormat::IsAscii(l); });
    // What mail systems require of a message besides those three lines.
    m += QStringLiteral("\r\nDate: ") + MailFormat::DateHeader(ToQDateTime(Clock::Now()));
    m += QStringLiteral("\r\nMessage-ID: ") + MailFormat::MessageId(mail.SmtpClientAddress);
    m += QStringLiteral("\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8");
    m += QStringLiteral("\r\nContent-Transfer-Encoding: ") + (ascii ? QStringLiteral("7bit") : QStringLiteral("quoted-printable"));
    m += QStringLiteral("\r\n\r\n");
    for (const QString& line : lines) {
        const QString encoded = ascii ? line : QString::fromLatin1(MailFormat::QuotedPrintableLine(line));
        // Soft breaks split an encoded line; each piece gets the dot rule.
        for (const QString& piece : encoded.split(QStringLiteral("\r\n"))) {
            // The server strips one leading dot from a line that has more after it. A line of just
            // "." therefore goes out as ".." and does not end the message.
            if (piece.startsWith(QLatin1Char('.'))) m += QLatin1Char('.');
            m += piece + QStringLiteral("\r\n");
        }
    }
    // The CR LF added on sending completes the line with the single dot, which tells the server
    // that the message is over.
    m += QStringLiteral("\r\n.");
    // The whole message is one entry because the server answers it only once, after the final dot.
    q << m;
    q << QStringLiteral("QUIT");
    return q;
}

void TSmtpClient::SendMail() {
    Guard("TSmtpClient", "SendMail", [&] {
        CommandQueue = BuildQueue(Mail);
        ServerAddressText = Mail.SmtpServerAddress;
        Server = TSmtpServerSettings::Get(ServerAddressText);
        // A port of 0 or less in the settings means none is set, and the common ServerPort
        // applies.
        Port = Server.Port > 0 ? Server.Port : ServerPort;
        // With the port in the key, two servers on one address have separate connection limits and
        // waiting lists.
        FServer = ServerAddressText + QLatin1Char(':') + QString::number(Port);
        if (Server.AuthUser.isEmpty()) return Enqueue();
        // The password is looked up before the mail takes a connection; the Secret Service
        // may answer later.
        QPointer<TSmtpClient> self(this);
        MailSecrets::FindPassword(ServerAddressText, Server.AuthUser, this,
                                  [self](bool found, const QString& password, const QString& problem) {
            // The answer may come after the client was deleted or released; the weak pointer and
            // Finished catch both. The callback has a Guard of its own because it can run after
            // the outer one has returned.
            if (!self || self->Finished) return;
            Guard("TSmtpClient", "SendMail", [&] {
                if (!found) {
                    if (Alarms)
                        Alarms->Info(QStringLiteral("SMTPClient: no password for user ") + self->Server.AuthUser +
                                     QStringLiteral(" of SMTP Server ") + self->ServerAddressText +
                                     (problem.isEmpty() ? QString() : QStringLiteral(" (") + problem + QLatin1Char(')')) +
                                     QStringLiteral(", mail not sent"));
                    self->Release();
                    return;
                }
                // Kept while the mail waits for a connection, and cleared when the server answers
                // the login or when Refuse or Release ends the mail.
                self->FPassword = password;
                self->Enqueue();
            });
        });
    });
}

void TSmtpClient::Enqueue() {
    Guard("TSmtpClient", "SendMail", [&] {
        // A server that takes mails slowly or not at all must not gather a socket per alarm.
        if (OpenConnections().value(FServer) < MaxConnectionsPerServer) return Start();
        QList<QPointer<TSmtpClient>>& waiting = WaitingMails()[FServer];
        waiting.append(this);
        // With MaxWaiting at 100, the 101st mail is appended first and then the one at the front
        // goes, so the newest alarms are kept.
        while (waiting.size() > MaxWaiting) {
            QPointer<TSmtpClient> oldest = waiting.takeFirst();
            if (!oldest) continue;
            if (Alarms)
                Alarms->Info(QStringLiteral("SMTPClient: too many mails wait for SMTP Server ") + ServerAddressText +
                             QStringLiteral(", the oldest one (") + oldest->Mail.Subject + QStringLiteral(") is dropped"));
            // The dropped client holds no connection, so its Release only tidies the waiting list.
            // That list still holds the mail just appended as long as MaxWaiting is at least 1, so
            // the entry behind the reference is not erased.
            oldest->Release();
        }
    });
}

void TSmtpClient::Start() {
    // The flag and the count change together, and before ConnectTo, so that a Release during
    // connecting knows that there is a connection to give back.
    FActive = true;
    ++OpenConnections()[FServer];
    FLineBytes = 0;
    FReceived = 0;
    FStep = Greeting;
    FReplyText.clear();
    FReplyLines.clear();
    FExtensions.clear();
    FTls.reset();
    // Both timers run before the connection is made, so they also bound a server that never
    // accepts it.
    FIdle->start(IdleTimeout);
    FDialogue->start(DialogueTimeout);
    ConnectTo();
}

void TSmtpClient::EndDialogue(const QString& why) {
    // Checked here as well as in Release, so that an ended client writes no second Alarms line.
    if (Finished) return;
    if (Alarms) Alarms->Info(QStringLiteral("SMTPClient: ") + why + QStringLiteral(" with SMTP Server ") + ServerAddressText + QStringLiteral(", connection ended"));
    Release();
}

void TSmtpClient::Release() {
    // Freed by the main window's release timer, not inside its own socket event.
    if (Finished) return;
    // Set before anything is torn down: a call that comes back here from the steps below then
    // returns at once, and the connection is given back only once.
    Finished = true;
    FIdle->stop();
    FDialogue->stop();
    CommandQueue.clear();
    FPassword.fill(QLatin1Char('\0'));
    FPassword.clear();
    FTls.reset();
    CloseSocket();
    if (FActive) {
        FActive = false;
        auto open = OpenConnections().find(FServer);
        // The count must fall before the next mail starts and raises it again. From 2 it drops to
        // 1 and the entry stays; from 1 it drops to 0 and the entry goes.
        if (open != OpenConnections().end() && --open.value() <= 0) OpenConnections().erase(open);
        // The connection it held goes to the oldest mail waiting for this server.
        auto waiting = WaitingMails().find(FServer);
        while (waiting != WaitingMails().end() && !waiting.value().isEmpty()) {
            QPointer<TSmtpClient> next = waiting.value().takeFirst();
            // Deleted or released clients are passed over without using up the free connection;
            // the loop stops after the first live one, as only one place has come free.
            if (!next || next->Finished) continue;
            if (waiting.value().isEmpty()) WaitingMails().erase(waiting);
            next->Start();
            break;
        }
        // Looked up afresh, because the erase above ends the iterator's life and the started mail
        // may itself have changed the table. This also removes a list in which only dead entries
        // were left.
        waiting = WaitingMails().find(FServer);
        if (waiting != WaitingMails().end() && waiting.value().isEmpty()) WaitingMails().erase(waiting);
    } else {
        auto waiting = WaitingMails().find(FServer);
        if (waiting != WaitingMails().end()) {
            // The client may be in the list or, when its password was not found, never have got
            // there; removeAll copes with both.
            waiting.value().removeAll(QPointer<TSmtpClient>(this));
            if (waiting.value().isEmpty()) WaitingMails().erase(waiting);
        }
    }
    if (!GarbageList) return;
    QPointer<TSmtpClient> self(this);
    // The weak pointer makes the delayed delete harmless if the client is destroyed before its
    // turn: deleting null does nothing.
    GarbageList->Add(this, [self] { delete self.data(); });
}

void TSmtpClient::WMASyncSelect(int event, int error) {
    Guard("TSmtpClient", "WMASyncSelect_Client", [&] {
        if (Finished) return;
        // Failed reads, writes and accepts are only reported, and the idle timer, not restarted
        // here, still runs on. A failed connect or close ends the client.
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
            // WSAEWOULDBLOCK only says that no bytes are there at the moment. It is not reported,
            // and the -1 counts as 0 bytes in the total.
            if (n < 0 && Sock::LastError() != WSAEWOULDBLOCK) {
                Alarms->Info(QStringLiteral("SMTPClient: Error in Read "));
                return;
            }
            FReceived += qMax(n, 0);
            if (Server.Extended()) {
                // Counts bytes as they come off the socket, so under TLS the handshake and
                // encrypted data; the line length is measured on the decrypted text in
                // ReadExtended.
                if (FReceived > MaxDialogueBytes) return EndDialogue(QStringLiteral("too many replies"));
                return ReadExtended(QByteArray(Buffer, qMax(n, 0)));
            }
            // A server that streams without end keeps the idle limit from ever running out.
            for (int i = 0; i < n; ++i) FLineBytes = Buffer[i] == '\n' ? 0 : FLineBytes + 1;
            // The count goes on across reads for a line still open: 4000 bytes without a line feed
            // and then 97 more make 4097, one over the limit.
            if (FLineBytes > MaxReplyLine) return EndDialogue(QStringLiteral("a reply line too long"));
            if (FReceived > MaxDialogueBytes) return EndDialogue(QStringLiteral("too many replies"));
            // The read of the greeting sends HELO, the next one MAIL FROM, and so on. After QUIT
            // the queue is empty and further reads send nothing.
            if (!CommandQueue.isEmpty()) Send((CommandQueue.takeFirst() + QStringLiteral("\r\n")).toUtf8());
            break;
        }
        case FD_ACCEPT:
            Alarms->Info(QStringLiteral("SMTPClient: Connection requested, ignored"));
            break;
        case FD_CLOSE:
            // The ESMTP dialogue knows where it stands: a server gone before the mail went out
            // (a refused TLS handshake, a login it hung up on) is worth an Alarms line.
            if (Server.Extended() && FStep != Quitting && !(FStep == Queue && CommandQueue.isEmpty()) && Alarms)
                Alarms->Info(QStringLiteral("SMTPClient: SMTP Server ") + ServerAddressText +
                             QStringLiteral(" closed the connection, mail not sent"));
            // Also the normal end. No alarm is written once QUIT is out: Refuse has then set
            // Quitting, or the queue has run empty in step Queue.
            Release();
            break;
        default:
            break;
        }
    });
}

namespace {
// A server's reply as it may appear in an Alarms line: printable, and not too long.
QString ReplyText(const QStringList& lines) {
    QString text = lines.join(QLatin1Char(' '));
    for (QChar& c : text)
        if (c.unicode() < 32 || c.unicode() > 126) c = QLatin1Char('?');
    return text.left(200);
}
} // namespace

void TSmtpClient::SendRaw(const QByteArray& bytes) {
    // The TLS session may have nothing to send after a step, and its empty output is dropped here.
    if (!bytes.isEmpty()) Send(bytes);
}

void TSmtpClient::SendLine(const QString& line) {
    const QByteArray bytes = (line + QStringLiteral("\r\n")).toUtf8();
    // FTls is set only once the server has accepted STARTTLS; lines before that go out as they
    // are.
    if (!FTls) return SendRaw(bytes);
    if (!FTls->Write(bytes)) return EndDialogue(QStringLiteral("TLS failed (") + FTls->Error() + QLatin1Char(')'));
    // Write leaves the encrypted bytes in the session; they reach the server only when taken out
    // and sent here.
    SendRaw(FTls->TakeOutput());
}

void TSmtpClient::Refuse(const QString& why, bool quit) {
    if (Alarms) Alarms->Info(QStringLiteral("SMTPClient: ") + why + QStringLiteral(", mail not sent"));
    // With the queue empty, no part of the mail can follow the refusal.
    CommandQueue.clear();
    FPassword.fill(QLatin1Char('\0'));
    FPassword.clear();
    if (!quit) return Release();
    // Said politely; the server's close (or the idle limit) then releases the client.
    FStep = Quitting;
    SendLine(QStringLiteral("QUIT"));
}

void TSmtpClient::ReadExtended(const QByteArray& raw) {
    QByteArray plain;
    if (FTls) {
        // Remembered before Feed, because the handshake ends in exactly one read: the one where
        // Established turns from false to true.
        const bool wasUp = FTls->Established();
        const bool ok = FTls->Feed(raw, plain);
        // Sent before the result is checked, so that what the session has to tell the server about
        // a failure still goes out.
        SendRaw(FTls->TakeOutput());
        if (!ok) {
            if (Alarms)
                Alarms->Info(QStringLiteral("SMTPClient: TLS with SMTP Server ") + ServerAddressText +
                             QStringLiteral(" failed: ") + FTls->Error() + QStringLiteral(", mail not sent"));
            return Release();
        }
        // Until the handshake is done there is no reply text to read.
        if (!FTls->Established()) return;
        if (!wasUp) {
            // A new EHLO over the encrypted connection: what the server offered before may
            // have been changed on the way.
            FExtensions.clear();
            FStep = Ehlo;
            // The client speaks first here, since a server sends no second greeting after
            // STARTTLS.
            SendLine(QStringLiteral("EHLO ") + OneLine(Mail.SmtpClientAddress));
        }
    } else {
        plain = raw;
    }
    for (char c : plain) FLineBytes = c == '\n' ? 0 : FLineBytes + 1;
    if (FLineBytes > MaxReplyLine) return EndDialogue(QStringLiteral("a reply line too long"));
    FReplyText += plain;
    qsizetype end;
    // A read may hold several lines or part of one: of "250-a\r\n250 S" the first line is handled
    // and "250 S" waits for more. Finished is tested each round because Reply can release the
    // client.
    while (!Finished && (end = FReplyText.indexOf('\n')) >= 0) {
        QByteArray line = FReplyText.left(end);
        FReplyText.remove(0, end + 1);
        if (line.endsWith('\r')) line.chop(1);
        FReplyLines << QString::fromLatin1(line);
        // The length test comes first, as a bare "250" has no fourth character; such a line ends
        // the reply.
        if (line.size() >= 4 && line[3] == '-') continue; // more lines of this reply follow
        const QStringList lines = std::exchange(FReplyLines, {});
        bool ok = false;
        // A line that does not begin with a number gets code 0, which matches none of the success
        // codes tested in Reply.
        const int code = QString::fromLatin1(line.left(3)).toInt(&ok);
        // Kept from before the call, since Reply moves FStep on to Handshake when STARTTLS is
        // accepted.
        const TStep step = FStep;
        Reply(ok ? code : 0, lines);
        // Nothing the server sent before TLS began may count as said inside it.
        if (step == StartTls && FTls) {
            FReplyText.clear();
            FReplyLines.clear();
            break;
        }
    }
}

// Takes one complete reply; FStep tells which command it answers and so which codes count as
// success.
void TSmtpClient::Reply(int code, const QStringList& lines) {
    const QString server = QStringLiteral("SMTP Server ") + ServerAddressText;
    switch (FStep) {
    case Greeting:
        FStep = Ehlo;
        SendLine(QStringLiteral("EHLO ") + OneLine(Mail.SmtpClientAddress));
        break;
    case Ehlo:
        // The first digit decides: 250 / 100 is 2 and goes on, 502 / 100 is 5 and falls back to
        // HELO.
        if (code / 100 != 2) {
            // A server that knows no EHLO still takes HELO; it then offers no extension.
            FStep = Helo;
            SendLine(QStringLiteral("HELO ") + OneLine(Mail.SmtpClientAddress));
            break;
        }
        FExtensions.clear();
        // The first line names the server and is skipped. From the others the code and its
        // separator are cut, so "250-auth plain login" is kept as "AUTH PLAIN LOGIN".
        for (qsizetype i = 1; i < lines.size(); ++i) FExtensions << lines[i].mid(4).trimmed().toUpper();
        AfterHello();
        break;
    case Helo:
        // With no extensions known, a required STARTTLS not yet in place or a login leads to a
        // refusal further on; a mail that needs neither goes out.
        FExtensions.clear();
        AfterHello();
        break;
    case StartTls:
        if (code != 220) {
            if (Server.StartTls == TSmtpServerSettings::StartTlsRequired)
                return Refuse(server + QStringLiteral(" refused STARTTLS (") + ReplyText(lines) + QLatin1Char(')'), true);
            // STARTTLS was optional, so the mail goes on unencrypted; AfterTls still turns down a
            // login on this path.
            return AfterTls();
        }
        FStep = Handshake;
        FTls = std::make_unique<TTlsSession>();
        if (!FTls->Start(Server.CaFile, Server.TlsName.isEmpty() ? ServerAddressText : Server.TlsName)) {
            if (Alarms)
                Alarms->Info(QStringLiteral("SMTPClient: TLS with ") + server + QStringLiteral(" failed: ") +
                             FTls->Error() + QStringLiteral(", mail not sent"));
            return Release();
        }
        // The client opens the handshake, so the session's first bytes must go out now; the server
        // would otherwise wait for them.
        SendRaw(FTls->TakeOutput());
        break;
    // No reply arrives in this step: ReadExtended holds back until the handshake is done and has
    // set Ehlo by then.
    case Handshake:
        break;
    case AuthPlain:
    case AuthLoginPassword:
        // Cleared before the code is looked at, as neither outcome needs the password again.
        FPassword.fill(QLatin1Char('\0'));
        FPassword.clear();
        if (code != 235)
            return Refuse(server + QStringLiteral(" refused the login of user ") + Server.AuthUser +
                              QStringLiteral(" (") + ReplyText(lines) + QLatin1Char(')'),
                          true);
        // Logged in: the fixed queue goes on after its HELO, one entry per reply.
        FStep = Queue;
        // The first entry is the queue's HELO, which the EHLO has already replaced; MAIL FROM
        // follows at once, because this reply is the one it waited for.
        if (!CommandQueue.isEmpty()) CommandQueue.removeFirst();
        if (!CommandQueue.isEmpty()) SendLine(CommandQueue.takeFirst());
        break;
    case AuthLoginUser:
        if (code != 334)
            return Refuse(server + QStringLiteral(" refused the login of user ") + Server.AuthUser +
                              QStringLiteral(" (") + ReplyText(lines) + QLatin1Char(')'),
                          true);
        FStep = AuthLoginPassword;
        // The user name went along with AUTH LOGIN, so the 334 asks for the password. Base64 is
        // only the form the protocol wants; TLS does the hiding.
        SendLine(QString::fromLatin1(FPassword.toUtf8().toBase64()));
        break;
    case Queue:
        // A reply of several lines still sends just one entry. The reply to QUIT finds the queue
        // empty.
        if (!CommandQueue.isEmpty()) SendLine(CommandQueue.takeFirst());
        break;
    case Quitting:
        break;
    }
}

void TSmtpClient::AfterHello() {
    // Passed twice when TLS is used: the first time it asks for STARTTLS, the second time, after
    // the new EHLO, FTls is set and it goes straight on.
    if (!FTls && Server.StartTls != TSmtpServerSettings::StartTlsOff) {
        if (FExtensions.contains(QStringLiteral("STARTTLS"))) {
            FStep = StartTls;
            return SendLine(QStringLiteral("STARTTLS"));
        }
        if (Server.StartTls == TSmtpServerSettings::StartTlsRequired)
            return Refuse(QStringLiteral("SMTP Server ") + ServerAddressText + QStringLiteral(" offers no STARTTLS"), true);
    }
    AfterTls();
}

// Also reached without TLS, when STARTTLS is off, not offered or refused while optional.
void TSmtpClient::AfterTls() {
    const QString server = QStringLiteral("SMTP Server ") + ServerAddressText;
    if (Server.AuthUser.isEmpty()) {
        FStep = Queue;
        if (!CommandQueue.isEmpty()) CommandQueue.removeFirst(); // its HELO: EHLO was said
        if (!CommandQueue.isEmpty()) SendLine(CommandQueue.takeFirst());
        return;
    }
    // A password never crosses the network in the clear.
    if (!FTls) return Refuse(QStringLiteral("login to ") + server + QStringLiteral(" only over TLS (STARTTLS)"), true);
    QStringList methods;
    // Both spellings are five characters long, so one cut serves them: "AUTH PLAIN LOGIN" gives
    // PLAIN and LOGIN. The list is already in upper case, so plain comparison is enough.
    for (const QString& e : FExtensions)
        if (e.startsWith(QLatin1String("AUTH ")) || e.startsWith(QLatin1String("AUTH=")))
            methods << e.mid(5).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Preferred over LOGIN because user and password go in a single command.
    if (methods.contains(QStringLiteral("PLAIN"))) {
        FStep = AuthPlain;
        // The part before the first zero byte, the identity to act as, stays empty. User "me" with
        // password "pw" makes 6 bytes, sent as 8 Base64 characters.
        const QByteArray token = QByteArray(1, '\0') + Server.AuthUser.toUtf8() + QByteArray(1, '\0') + FPassword.toUtf8();
        SendLine(QStringLiteral("AUTH PLAIN ") + QString::fromLatin1(token.toBase64()));
        return;
    }
    if (methods.contains(QStringLiteral("LOGIN"))) {
        FStep = AuthLoginUser;
        SendLine(QStringLiteral("AUTH LOGIN ") + QString::fromLatin1(Server.AuthUser.toUtf8().toBase64()));
        return;
    }
    // Also the end for a server that answered only HELO, since its list of methods is empty.
    Refuse(server + QStringLiteral(" offers neither AUTH PLAIN nor AUTH LOGIN"), true);
}
