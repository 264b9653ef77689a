#include "tools/U_Dns.h"

#include "core/U_Guard.h"
#include "model/U_ModelEvents.h"
#include "model/U_NodeInt.h"

#include <QHostAddress>
#include <QtEndian>


namespace {
// Workers beyond the one look-up in flight absorb those the window gave up on while the system
// resolver still works on them.
constexpr int ForwardWorkers = 4;
} // namespace

void TResNode::GetIpAddress() {
    Guard("TResNode", "GetIpAddress", [&] {
        TFormDns* owner = FOwner;
        const QString name = Interface->DnsName;
        // The pool's own limit lies beyond the window's time-out, which decides.
        QueryHandle = owner->FPool->LookupName(
            name.toUtf8(), owner->TimeoutMs + 1000,
            [owner](TResolverPool::Handle handle, const TResolveResult& reply) { owner->WMHostCallBack(handle, reply); });
        New = false;
        // A name emptied while the entry waited cannot be looked up: it fails at once.
        owner->TimeoutTimer->start(QueryHandle ? owner->TimeoutMs : 0);
    });
}

TFormDns::TFormDns(QObject* owner) : QObject(owner) {
    setObjectName(QStringLiteral("FormDns"));
    FPool = new TResolverPool(ForwardWorkers, this);
    TimeoutTimer = new QTimer(this);
    TimeoutTimer->setObjectName(QStringLiteral("TimeoutTimer"));
    TimeoutTimer->setSingleShot(true);
    connect(TimeoutTimer, &QTimer::timeout, this, &TFormDns::TimeoutTimerTimer);
    ForwardLookup = this;
    FormCreate();
}

TFormDns::~TFormDns() {
    // Interfaces that go after this window (closing the program) then find no queue to leave.
    if (ForwardLookup == this) ForwardLookup = nullptr;
    TimeoutTimer->stop();
    for (auto& entry : Queue)
        if (entry->QueryHandle) FPool->Cancel(entry->QueryHandle);
}

void TFormDns::FormCreate() {
    Guard("TFormDns", "FormCreate", [&] { Queue.clear(); });
}

void TFormDns::ResolveHostname(TNodeInt* interface) {
    Guard("TFormDns", "ResolveHostname", [&] {
        if (!interface || interface->DnsName.isEmpty()) return;
        Queue.push_back(std::make_unique<TResNode>(this, interface));
        Resolver();
    });
}

void TFormDns::Resolver() {
    Guard("TFormDns", "Resolver", [&] {
        if (Queue.empty()) return;
        CancelRequest();
        // The newest entry ends at the front: the latest request is served first.
        for (size_t i = 0; i < Queue.size(); ++i)
            if (Queue[i]->New) std::swap(Queue[i], Queue[0]);
        Queue.front()->GetIpAddress();
    });
}

void TFormDns::CancelRequest() {
    Guard("TFormDns", "CancelRequest", [&] {
        TimeoutTimer->stop();
        if (Queue.empty() || Queue.front()->QueryHandle == 0) return;
        // Cancelling cannot fail here: a handle the pool no longer knows was answered already.
        FPool->Cancel(Queue.front()->QueryHandle);
        Queue.front()->QueryHandle = 0;
    });
}

void TFormDns::WMHostCallBack(TResolverPool::Handle handle, const TResolveResult& reply) {
    Guard("TFormDns", "WMHostCallBack", [&] {
        // Answers of cancelled look-ups never arrive; this guards against one that is not ours.
        if (Queue.empty() || Queue.front()->QueryHandle != handle) return;
        TimeoutTimer->stop();
        // Off the queue before the interface takes the address, which may queue a new request.
        std::unique_ptr<TResNode> done = std::move(Queue.front());
        Queue.pop_front();
        if (reply.Error == ResolverError::None && !reply.Addresses.empty()) {
            const QString address = QHostAddress(qFromBigEndian(reply.Addresses.front())).toString();
            Q_EMIT ModelEvents()->IpAddressResolved(address);
            done->Interface->SetIpAddress(address);
        }
        Resolver();
    });
}

void TFormDns::TimeoutTimerTimer() {
    Guard("TFormDns", "TimeoutTimerTimer", [&] {
        CancelRequest();
        if (!Queue.empty()) Queue.pop_front();
        Resolver();
    });
}

void TFormDns::Forget(TNodeInt* interface) {
    Guard("TFormDns", "Forget", [&] {
        if (Queue.empty()) return;
        const bool frontGoes = Queue.front()->Interface == interface;
        if (frontGoes) CancelRequest();
        for (size_t i = Queue.size(); i-- > 0;)
            if (Queue[i]->Interface == interface) Queue.erase(Queue.begin() + std::ptrdiff_t(i));
        if (frontGoes) Resolver();
    });
}
