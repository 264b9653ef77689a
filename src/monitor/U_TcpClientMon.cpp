/*
 * Checks TCP services by connecting to them. StartProbe opens a non-blocking socket for a service
 * and enters it in FBySocket; when FD_CONNECT arrives, SocketEvent finds the service by the
 * socket's number, closes the probe and tells the service the outcome. CloseProbe keeps the table,
 * the socket and the service's Socket field in step.
 */
#include "monitor/U_TcpClientMon.h"
#include "monitor/U_MonitorProbes.h"

#include "core/U_Alarms.h"
#include "core/U_Guard.h"
#include "model/U_ServiceToMonitor.h"

TTcpClientMon::TTcpClientMon(QObject* owner) : QObject(owner) { RegisterMonitorEngines(); }

TTcpClientMon::~TTcpClientMon() {
    Guard("TTcpClientMon", "Destroy", [&] {
        for (size_t s = 0; s < FBySocket.size(); ++s)
            if (TServiceToMonitorTCP* service = FBySocket[s]) CloseProbe(service);
    });
}

void TTcpClientMon::CloseProbe(TServiceToMonitorTCP* service) {
    if (service->Socket == INVALID_SOCKET) return;
    // The slot is cleared only while it still holds this service, so another service's entry under
    // the same number survives.
    if (size_t(service->Socket) < FBySocket.size() && FBySocket[size_t(service->Socket)] == service)
        FBySocket[size_t(service->Socket)] = nullptr;
    Sock::Close(service->Socket);
    service->Socket = INVALID_SOCKET;
}

void TTcpClientMon::StartProbe(TServiceToMonitorTCP* service) {
    const char* cls = service->ClassName();
    CloseProbe(service); // a probe still connecting is abandoned
    const TSocket s = Sock::Open(Sock::Tcp, service->DestAddress.V6);
    if (s == INVALID_SOCKET) {
        ReportBug(cls, "ConnectTo", QStringLiteral("cannot create receiving socket"));
        return;
    }
    service->Socket = s;
    // The socket's number is the index: socket 57 with a table of 40 grows it to 58 slots, the new
    // ones null.
    if (size_t(s) >= FBySocket.size()) FBySocket.resize(size_t(s) + 1, nullptr);
    FBySocket[size_t(s)] = service;
    if (Sock::AsyncSelect(s, this, FD_ALL) != 0)
        ReportBug(cls, "ConnectTo", QStringLiteral("cannot SyncSelect on CommSocket"));
    TInetAddr to = service->DestAddress;
    // Swaps the two bytes: port 80 is stored as 20480 (0x5000); shifted right it gives 80, and the
    // left shift leaves nothing in the low 16 bits.
    to.Port = uint16_t((service->DestPort >> 8) | (service->DestPort << 8)); // stored in network order
    if (Sock::Connect(s, to) == 0)
        ReportBug(cls, "ConnectTo", QStringLiteral("connect error"));
    else if (const int e = Sock::LastError(); e != WSAEWOULDBLOCK)
        service->ProbeFailed(QStringLiteral("cannot connect"), e); // no route: the probe goes unanswered
}

void TTcpClientMon::SocketEvent(TSocket socket, int event, int error) {
    Guard("TTcpClientMon", "WMASyncSelect", [&] {
        if (event == FD_CONNECT) {
            // The connect's outcome ends the probe: its socket is closed at once, so no
            // connection stays open (or in CLOSE-WAIT) between probes.
            TServiceToMonitorTCP* service = size_t(socket) < FBySocket.size() ? FBySocket[size_t(socket)] : nullptr;
            // An event of a probe already closed or replaced finds no matching service and is
            // dropped.
            if (!service || service->Socket != socket) return;
            // Closed before the service is told, so a probe started from its handler would not be
            // closed here.
            CloseProbe(service);
            // A refused or unreachable connect is left to the timeout check; its reason is kept.
            if (error <= 10000)
                service->ReceivedIcmpReply();
            else
                service->ProbeFailed(QStringLiteral("cannot connect"), error);
            return;
        }
        if (error > 10000) {
            switch (event) {
            case FD_READ:
                Alarms->Info(QStringLiteral("TCPClientMon: read error"));
                break;
            case FD_WRITE:
                Alarms->Info(QStringLiteral("TCPClientMon: write error"));
                break;
            case FD_ACCEPT:
                Alarms->Info(QStringLiteral("TCPClientMon: accept error"));
                break;
            default:
                break;
            }
            return;
        }
        if (event == FD_ACCEPT) Alarms->Info(QStringLiteral("TCPClient: Connection requested, ignored"));
    });
}
