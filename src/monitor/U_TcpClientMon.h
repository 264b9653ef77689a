#pragma once
// The window of the TCP probes: every monitored TCP service's probe socket reports its events
// here. A completed connect is the probe's answer; no data is ever exchanged.
#include "platform/P_Socket.h"

#include <QObject>
#include <vector>

class TServiceToMonitorTCP;

class TTcpClientMon : public QObject, public TSocketOwner {
    Q_OBJECT
public:
    explicit TTcpClientMon(QObject* owner = nullptr);
    ~TTcpClientMon() override;

    // Closes the service's previous probe socket, opens a new one and starts connecting to
    // the service's destination. Failures are Bugs lines (method "ConnectTo").
    void StartProbe(TServiceToMonitorTCP* service);
    // Closes the service's probe socket, if any.
    void CloseProbe(TServiceToMonitorTCP* service);

    void SocketEvent(TSocket socket, int event, int error) override;

private:
    // The service of each open probe socket, indexed by the socket.
    std::vector<TServiceToMonitorTCP*> FBySocket;
};

