/*
 * Runs one non-blocking TCP connection whose progress arrives as socket events. ConnectTo opens
 * and registers a new socket, Send queues bytes in FPending and Flush passes them on until the
 * socket would block. SocketEvent resumes the flush on FD_WRITE and then hands the event to the
 * derived class through WMASyncSelect.
 */
#include "monitor/U_TCP_Client.h"

#include "core/U_Alarms.h"
#include "core/U_Guard.h"

#include <QMetaObject>

TTCP_Client::TTCP_Client(QObject* owner) : QObject(owner) {}

TTCP_Client::~TTCP_Client() {
    Guard("TTCP_Client", "Destroy", [&] { CloseSocket(); });
}

void TTCP_Client::CloseSocket() {
    Sock::Close(Socket);
    Socket = INVALID_SOCKET;
    FPending.clear();
}

void TTCP_Client::ConnectTo() {
    Guard("TTCP_Client", "ConnectTo", [&] {
        CloseSocket();
        // A text that is no address (IPv4 reads it as 255.255.255.255): never connect there,
        // fail as an unreachable server does.
        const bool known = Sock::ParseAddress(ServerAddressText, ServerSocketAddress);
        Socket = Sock::Open(Sock::Tcp, ServerSocketAddress.V6);
        if (Socket == INVALID_SOCKET)
            ReportBug("TTCP_Client", "ConnectTo", QStringLiteral("cannot create receiving socket"));
        if (Sock::AsyncSelect(Socket, this, FD_ALL) != 0)
            ReportBug("TTCP_Client", "ConnectTo", QStringLiteral("cannot SyncSelect on CommSocket"));
        ServerSocketAddress.Port = uint16_t(Port);
        if (Socket == INVALID_SOCKET) return;
        // Stands for an address that did not parse: no connect is tried, and the queued FD_CONNECT
        // below carries this error.
        int error = WSAEADDRNOTAVAIL;
        if (known) {
            if (Sock::Connect(Socket, ServerSocketAddress) == 0) {
                ReportBug("TTCP_Client", "ConnectTo", QStringLiteral("connect error"));
                return;
            }
            error = Sock::LastError();
        }
        if (error != WSAEWOULDBLOCK) {
            // Refused at once (no route, a broadcast address): the owner hears it as a failed connect.
            const TSocket s = Socket;
            // Queued, so the event arrives after ConnectTo has returned. The socket is compared
            // again then, because a close or a new connect in between makes the event stale.
            QMetaObject::invokeMethod(
                this,
                [this, s, error] {
                    if (Socket == s) SocketEvent(s, FD_CONNECT, error);
                },
                Qt::QueuedConnection);
        }
    });
}

void TTCP_Client::Send(const QByteArray& text) {
    Guard("TTCP_Client", "Send", [&] {
        // While older bytes wait, new ones just join the queue, which keeps the stream in order.
        const bool waiting = !FPending.isEmpty(); // earlier bytes wait for FD_WRITE
        FPending += text;
        if (!waiting) Flush();
    });
}

void TTCP_Client::Flush() {
    while (!FPending.isEmpty()) {
        const int n = Sock::Send(Socket, FPending.constData(), int(FPending.size()));
        if (n > 0) {
            FPending.remove(0, n);
            continue;
        }
        const int error = Sock::LastError();
        if (n < 0 && error == WSAEWOULDBLOCK) return; // the socket layer gives FD_WRITE when it can go on
        // The connection cannot take the rest, so the queue is dropped; otherwise a later Send
        // would see it as waiting and not flush.
        FPending.clear();
        if (Alarms) Alarms->Info(QStringLiteral("TcpClient: Error in Send : ") + Sock::ErrorText(error));
    }
}

void TTCP_Client::SocketEvent(TSocket socket, int event, int error) {
    if (socket != Socket) return;
    if (event == FD_WRITE && error == 0) Guard("TTCP_Client", "Send", [&] { Flush(); });
    WMASyncSelect(event, error);
}
