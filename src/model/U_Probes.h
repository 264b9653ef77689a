#pragma once
// The engines the model's objects probe and look up names with. They live above the model
// (the ICMP echo engine, the TCP probe client, the scheduler's session, the reverse look-up
// window) and register themselves here; tests register fakes. None registered: no probe goes
// out and no name is looked up.
#include "platform/P_Clock.h"

#include <QString>

class TServiceToMonitorTCP;

// The ICMP identifiers: monitored Ping services, segment discovery, and the probes out of the
// schedule that check the path to a node before its alarm is decided.
constexpr int MonitorIdentifier = 1;
constexpr int DiscoveryIdentifier = 2;
constexpr int PathIdentifier = 3;

class TProbeEngine {
public:
    // One echo request; the sequence is the requester's index in its class registry.
    virtual void SendEcho(const QString& address, int identifier, int dataSize, int sequence) = 0;
    // Whether echo requests can be handed over ahead of their moment: the engine sends each at
    // its tick (Clock::TimeGetTime) without the GUI thread, and keeps the answers, time-stamped,
    // until AnswersBefore asks for them.
    virtual bool QueuesEchoes() const { return false; }
    virtual void SendEchoAt(const QString& address, int identifier, int dataSize, int sequence, uint32_t tick) {
        (void)tick;
        SendEcho(address, identifier, dataSize, sequence);
    }
    // Drops the requests handed over ahead and not sent yet.
    virtual void CancelQueuedEchoes() {}
    // Processes the answers that arrived before tick, in order of arrival.
    virtual void AnswersBefore(uint32_t tick) { (void)tick; }
    // Opens the service's probe connection (closing the previous one), and closes it.
    virtual void StartTcpProbe(TServiceToMonitorTCP* service) = 0;
    virtual void CloseTcpProbe(TServiceToMonitorTCP* service) = 0;
    // The history column of the running session (-1: none).
    virtual int HistoryColumn() const = 0;
    // When the running session started (0: none), the origin of its history columns' times.
    virtual TDateTime SessionStart() const { return 0; }

protected:
    ~TProbeEngine() = default;
};
extern TProbeEngine* ProbeEngine;

// Counts the moments at which a monitored service's probes change destination (its interface
// takes another address): an engine that keeps the services by address files them again.
extern uint64_t ProbeTargetRevision;

// A method of some object taking (cookie, host name). Two references are equal when both the
// code and the target object are, which is what a cancellation compares.
struct TRevCallBack {
    void* Target = nullptr;
    void (*Code)(void* target, int cookie, const QString& name) = nullptr;

    bool operator==(const TRevCallBack&) const = default;
    explicit operator bool() const { return Code != nullptr; }
    void operator()(int cookie, const QString& name) const { Code(Target, cookie, name); }

    template <class T, void (T::*Method)(int, const QString&)> static TRevCallBack Of(T* target) {
        return {target, [](void* t, int cookie, const QString& name) { (static_cast<T*>(t)->*Method)(cookie, name); }};
    }
};

class TReverseLookup {
public:
    // Looks the address's host name up; the name found goes to the callback with the cookie.
    virtual void GetHostName(int cookie, const QString& address, TRevCallBack callBack) = 0;
    // Cancels every outstanding look-up of that callback.
    virtual void Stop(TRevCallBack callBack) = 0;

protected:
    ~TReverseLookup() = default;
};
extern TReverseLookup* ReverseLookup;

class TNodeInt;

class TForwardLookup {
public:
    // Resolves the interface's DNS name and writes the address found into the interface.
    virtual void ResolveHostname(TNodeInt* interface) = 0;
    // Drops the queued look-ups of an interface that is going away, so that no answer is ever
    // written into a destroyed object.
    virtual void Forget(TNodeInt* interface) = 0;

protected:
    ~TForwardLookup() = default;
};
extern TForwardLookup* ForwardLookup;
