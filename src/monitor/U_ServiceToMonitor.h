#pragma once
// A monitored service: one catalogue service (Ping or a TCP service) watched on one node
// interface. All monitored services of both kinds are in one registry in creation order; that
// order is the scheduler's probe order, and a Ping service's index in it is the sequence number
// of its ICMP requests.
//
// Virtual operations in slot order: 0 SendIcmpRequest, 1 ReceivedIcmpReply, 2 TimeOut,
// 3 ShowStatus, 4 Description, 5 AddToTree. The probe operations (slots 0 to 3) belong to the
// monitoring engine and are declared by it in front of Description; this file holds the
// object's life (creation, registry, tree item, destruction) and its data.
#include "model/U_RootList.h"
#include "platform/P_Clock.h"

#include <QString>
#include <functional>
#include <cstdint>
#include <vector>

class QTreeWidgetItem;
class TNodeInt;
class TService;
class TStatusImage;

class TServiceToMonitor {
public:
    // Sets the statuses UNKNOWN, creates the status strip and Turnarounds, resets the
    // statistics, adds itself to the interface's ServicesToMonitor and to the registry, stores
    // the catalogue entry and adds its tree item under the interface's.
    TServiceToMonitor(TNodeInt* nodeInt, TService* service);
    // Removes itself from the interface and the registry, frees its strip, withdraws the
    // selection and removes its tree item.
    virtual ~TServiceToMonitor();
    TServiceToMonitor(const TServiceToMonitor&) = delete;
    TServiceToMonitor& operator=(const TServiceToMonitor&) = delete;

    TNodeInt* NodeInt = nullptr;
    int32_t LastResult = 3; // outcome of the latest probe
    int ReplyCount = 0;
    int MaxTurnaround = -10;
    int MinTurnaround = 32000;
    double SumTurnaround = 0;
    // Per history column: 0 sent without outcome yet, -1 timeout, > 0 turnaround in ms.
    std::vector<int> Turnarounds;
    TService* Service = nullptr;
    TStatusImage* StatusImage = nullptr;
    int32_t Status = 3; // the status shown
    TDateTime StatusSince = 0;
    int TimeoutCount = 0;
    bool RequestSent = false;
    TDateTime SendTime = 0;
    bool ReplyReceived = false;
    int32_t PreviousResult = 3;
    QTreeWidgetItem* TreeNode = nullptr;

    // Slot 4.
    virtual QString Description() const = 0;
    // Slot 5: a tree item with Description under the interface's item, unless one exists.
    virtual void AddToTree();
    void RemoveFromTree();
    void ResetStatistics();

    // Destroys the service (the counterpart of Destroy in the other model classes).
    void Destroy() { delete this; }

    static TClassVar<TServiceToMonitor>& ClassVar();
    static TServiceToMonitor* GetSelected() { return ClassVar().Selected; }
    // Makes the service (or none) the selected one and lets its followers show it.
    static void Select(TServiceToMonitor* service);
    // ResetStatistics of every monitored service.
    static void StatInit();
    // The number of history columns Turnarounds is sized for (plus one).
    static int HistoryColumns;

    virtual const char* ClassName() const { return "TServiceToMonitor"; }

    // Called first in the destructor, while the service is whole: the log writes the record
    // from the shown status to UNKNOWN.
    static std::function<void(TServiceToMonitor*)> OnDestroy;
};

class TServiceToMonitorICMP : public TServiceToMonitor {
public:
    TServiceToMonitorICMP(TNodeInt* nodeInt, TService* service);
    QString Description() const override { return QStringLiteral("Ping"); }
    const char* ClassName() const override { return "TServiceToMonitorICMP"; }
};

class TServiceToMonitorTCP : public TServiceToMonitor {
public:
    TServiceToMonitorTCP(TNodeInt* nodeInt, TService* service);
    ~TServiceToMonitorTCP() override = default;
    // The catalogue entry's description: name + " (" + port + ")".
    QString Description() const override;
    const char* ClassName() const override { return "TServiceToMonitorTCP"; }

    // The probe's socket (-1: none) and its IPv4 destination, used by the TCP probe client.
    int Socket = -1;
    int AddressFamily = 2; // AF_INET
    uint32_t DestAddress = 0; // network byte order
    uint16_t DestPort = 0;    // network byte order
};
