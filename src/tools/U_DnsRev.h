#pragma once
// The reverse look-up window: turns IPv4 addresses into host names for segment discovery. Each
// address comes with a callback (code and target object) and a cookie; a name found is handed
// back to that callback. Any number of look-ups may be outstanding; Stop cancels a caller's.
#include "platform/P_Resolver.h"

#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

// A method of some object taking (cookie, host name). Two references are equal when both the
// code and the target object are, which is what Stop compares.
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

class TFormDnsRev : public QWidget {
    Q_OBJECT
public:
    explicit TFormDnsRev(QWidget* owner = nullptr);
    ~TFormDnsRev() override;

    void FormCreate();
    void FormDestroy();
    void GetHostName(int cookie, const QString& address, TRevCallBack callBack);
    void Stop(TRevCallBack callBack);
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

extern TFormDnsRev* FormDnsRev;
