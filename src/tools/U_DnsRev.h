#pragma once
// The reverse look-up: turns IPv4 addresses into host names for segment discovery. Each
// address comes with a callback (code and target object) and a cookie; a name found is handed
// back to that callback. Any number of look-ups may be outstanding; Stop cancels a caller's.
#include "model/U_Probes.h"
#include "platform/P_Resolver.h"

#include <QString>
#include <QObject>
#include <memory>
#include <vector>

class TFormDnsRev;

class TActive {
public:
    TActive(TFormDnsRev* owner, TRevCallBack callBack, int cookie);
    // Cancels the request (whether or not it is still outstanding) and leaves the list.
    void Destroy();

    TResolverPool::Handle QueryHandle = 0;
    TRevCallBack CallBack;
    int Cookie = 0;

private:
    TFormDnsRev* FOwner;
};

class TFormDnsRev : public QObject, public TReverseLookup {
    Q_OBJECT
public:
    explicit TFormDnsRev(QObject* owner = nullptr);
    ~TFormDnsRev() override;

    void FormCreate();
    void FormDestroy();
    void GetHostName(int cookie, const QString& address, TRevCallBack callBack) override;
    void Stop(TRevCallBack callBack) override;
    int GetQueryHandleIndex(TResolverPool::Handle handle) const;
    // The reply of one look-up (the resolver's answer on the GUI thread).
    void WMDnsRevCallBack(TResolverPool::Handle handle, const TResolveResult& reply);

    // The look-ups in flight, in order of creation.
    std::vector<std::unique_ptr<TActive>> List;

    // How many look-ups the system resolver works on at once, and how long one may take before
    // its caller is told it failed. A reverse look-up that a silent DNS server never answers thus
    // holds neither the sweep nor the other look-ups.
    static constexpr int MaxWorkers = 16;
    int TimeoutMs = 10000;

    TResolverPool* Pool() const { return FPool; }

private:
    friend class TActive;
    TResolverPool* FPool = nullptr;
};

