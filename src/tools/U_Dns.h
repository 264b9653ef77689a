#pragma once
// The forward look-up: resolves the DNS name of a node interface to its IPv4 address and
// writes the address into the interface. Requests wait in a queue; one look-up is outstanding at
// a time, the newest request first, each with a 10-second time-out.
#include "model/U_Probes.h"
#include "platform/P_Resolver.h"

#include <QString>
#include <QTimer>
#include <QObject>
#include <deque>
#include <functional>
#include <memory>

class TNodeInt;
class TFormDns;

class TResNode {
public:
    TResNode(TFormDns* owner, TNodeInt* interface) : Interface(interface), FOwner(owner) {}
    // Issues the look-up of the interface's DNS name as it stands now.
    void GetIpAddress();

    TNodeInt* Interface;
    TResolverPool::Handle QueryHandle = 0;
    bool New = true;

private:
    TFormDns* FOwner;
};

class TFormDns : public QObject, public TForwardLookup {
    Q_OBJECT
public:
    explicit TFormDns(QObject* owner = nullptr);
    ~TFormDns() override;

    void FormCreate();
    void ResolveHostname(TNodeInt* interface) override;
    void Resolver();
    void CancelRequest();
    void WMHostCallBack(TResolverPool::Handle handle, const TResolveResult& reply);
    void TimeoutTimerTimer();
    // Drops the queued look-ups of an interface that is going away, so that no answer is ever
    // written into a destroyed object.
    void Forget(TNodeInt* interface) override;

    // Front first; the front entry is the one outstanding.
    std::deque<std::unique_ptr<TResNode>> Queue;
    QTimer* TimeoutTimer = nullptr;
    int TimeoutMs = 10000;

    TResolverPool* Pool() const { return FPool; }

private:
    friend class TResNode;
    TResolverPool* FPool = nullptr;
};

