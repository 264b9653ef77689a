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
#include "model/U_RareText.h"
#include "model/U_RootList.h"
#include "model/U_Turnarounds.h"
#include "platform/P_Clock.h"
#include "platform/P_Socket.h"

#include <QString>
#include <functional>
#include <cstdint>
#include <vector>

class TNodeInt;
class TService;
class TSettings;
class TStatusImage;
struct TLogService;

// The status table: the new status and whether a log record is written and the alarms run.
struct TStatusDecision {
    int NewStatus;
    bool Log;
    bool Alarm;
};
TStatusDecision DecideStatus(int shown, int latest, bool retriesReached);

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
    // Empty until the first entry is written (a model just read has none), all columns reading
    // 0 meanwhile; then as long as the history, holding memory only for the columns written.
    TTurnarounds Turnarounds;
    int TurnaroundAt(int column) const { return Turnarounds.At(column); }
    TService* Service = nullptr;
    TStatusImage* StatusImage = nullptr;
    int32_t Status = 3; // the status shown
    int TimeoutCount = 0;
    TDateTime StatusSince = 0;
    TDateTime SendTime = 0;
    bool RequestSent = false;
    bool ReplyReceived = false;
    int32_t PreviousResult = 3;
    // Since the service was made, for outside readers that want running totals: probes that
    // went out, probes answered (a probe answered twice counts once), probes timed out; and the
    // turnaround of the latest answer in ms (-1 before the first).
    uint64_t SentTotal = 0;
    uint64_t RepliesTotal = 0;
    uint64_t TimeoutsTotal = 0;
    int LastTurnaround = -1;
    // The service's alarm waits until the path from the monitor to its node has been probed.
    bool AlarmHeld = false;
    // The alarm of the change to the status shown was dropped (its node was unreachable behind a
    // failed node); cleared by the next change.
    bool AlarmDropped = false;
    // When the probe went out that LastResult is the outcome of (0: none yet), and when the first
    // probe of the current run of timeouts went out: what a held alarm compares other probes with.
    TDateTime ResultSent = 0;
    TDateTime FailingSince = 0;
    // The latest probe out of the schedule of a Ping service on such a path: when it went out,
    // its state (0 none, 1 waiting, 2 answered, 3 no answer), sequence and deadline tick.
    struct TPathProbe {
        TDateTime SentAt = 0;
        int State = 0;
        int Sequence = -1;
        uint32_t Deadline = 0;
    } PathProbe;

    // Slots 0 to 3: start a probe; an answer arrived (any time, any number of times); the
    // time for an answer is over; decide and show the status.
    virtual void SendIcmpRequest();
    // delayMs: the turnaround as the engine measured it (the answer may be handed over later
    // than it arrived); -1: measured now from SendTime.
    virtual void ReceivedIcmpReply(double delayMs = -1);
    virtual void TimeOut();
    virtual void ShowStatus();
    // Slot 4.
    virtual QString Description() const = 0;
    // Slot 5: announces the service to the network tree (its item shows Description under the
    // interface's), unless its network is being read in bulk.
    virtual void AddToTree();
    void RemoveFromTree();
    void ResetStatistics();

    // A probe that could not go out or that the network turned away (what: the step, error: its
    // socket error number): the network's doing, not the program's. The probe stays unanswered;
    // the reason is said once in the Alarms panel when the service turns DOWN.
    void ProbeFailed(const QString& what, int error);
    // The reason waiting for the change to DOWN (empty: none).
    TRareText PendingReason;

    // The interface's address is about to change. A known status is closed with a record to
    // UNKNOWN under the old address, and the service starts over, UNKNOWN and with no probe
    // outstanding: nothing learnt of the old address may count for the new one.
    void LeaveAddress();
    // After LeaveAddress, once the interface has its new address: the restart is shown.
    void ShowRestart();

    // Destroys the service (the counterpart of Destroy in the other model classes). The record
    // from the shown status to UNKNOWN is written here, before the destructors, while the
    // object is still whole: a base destructor can no longer reach the kind's Description.
    void Destroy();

    static TClassVar<TServiceToMonitor>& ClassVar();
    static TServiceToMonitor* GetSelected() { return ClassVar().Selected; }
    // Makes the service (or none) the selected one and lets its followers show it.
    static void Select(TServiceToMonitor* service);
    // ResetStatistics of every monitored service.
    static void StatInit();
    // The number of history columns Turnarounds is sized for (plus one).
    static int HistoryColumns;

    virtual const char* ClassName() const { return "TServiceToMonitor"; }

    // The settings of the interface's settings source; none without an interface.
    const TSettings* EffectiveSettings() const;
    // The fields a log record identifies this service by, with its shown status.
    TLogService LogIdentity() const;
    // Appends a status record (old to new, now) to the log's buffer.
    void WriteStatusRecord(int oldStatus, int newStatus);
    // The service's position in the registry (its ICMP sequence number).
    int RegistryIndex() const;
    // Writes one Turnarounds entry of the current column, making the history on the first; a
    // column past its length is left alone.
    void SetTurnaround(int column, int value);
    // The index the scheduler is probing, which spares RegistryIndex a search.
    static int ProbeIndexHint;

protected:
    // After a status change from before: the pending reason is said when the service went DOWN,
    // and dropped at any other change.
    void SayReason(int before);
    // The start every probe shares: no answer yet, the column's entry 0, the outcome noted.
    void CommonStart();
    // The interface is switched on, has an address, and the address is a dotted quad.
    bool Probeable() const;
public:
};

class TServiceToMonitorICMP : public TServiceToMonitor {
public:
    TServiceToMonitorICMP(TNodeInt* nodeInt, TService* service);
    void SendIcmpRequest() override;
    // The same start ahead of the probe's moment: the engine sends the request at tick
    // (Clock::TimeGetTime), and SendTime is that moment.
    void SendIcmpRequestAt(uint32_t tick);
    QString Description() const override { return QStringLiteral("Ping"); }
    const char* ClassName() const override { return "TServiceToMonitorICMP"; }

private:
    void Start(bool ahead, uint32_t tick);
};

class TServiceToMonitorTCP : public TServiceToMonitor {
public:
    TServiceToMonitorTCP(TNodeInt* nodeInt, TService* service);
    // Closes the probe socket first.
    ~TServiceToMonitorTCP() override;
    // Connects to the catalogue port from the TCP probe window.
    void SendIcmpRequest() override;
    // The catalogue entry's description: name + " (" + port + ")".
    QString Description() const override;
    const char* ClassName() const override { return "TServiceToMonitorTCP"; }

    // The probe's socket (-1: none) and its IPv4 or IPv6 destination, used by the TCP probe
    // client.
    int Socket = -1; // INVALID_SOCKET
    int AddressFamily = 2; // AF_INET, or AF_INET6 (10)
    TInetAddr DestAddress;
    uint16_t DestPort = 0;    // network byte order
};
