#include "tools/U_DnsRev.h"

#include "core/U_Guard.h"
#include "platform/P_Socket.h"


TActive::TActive(TFormDnsRev* owner, TRevCallBack callBack, int cookie)
    : CallBack(callBack), Cookie(cookie), FOwner(owner) {}

void TActive::Destroy() {
    Guard("TActive", "Destroy", [&] {
        TFormDnsRev* owner = FOwner;
        if (QueryHandle) owner->FPool->Cancel(QueryHandle);
        for (auto it = owner->List.begin(); it != owner->List.end(); ++it)
            if (it->get() == this) {
                owner->List.erase(it); // frees this entry: nothing may touch it afterwards
                return;
            }
    });
}

TFormDnsRev::TFormDnsRev(QObject* owner) : QObject(owner) {
    setObjectName(QStringLiteral("FormDnsRev"));
    FPool = new TResolverPool(MaxWorkers, this);
    FormCreate();
    ReverseLookup = this;
}

TFormDnsRev::~TFormDnsRev() {
    FormDestroy();
    // Segments that go after this window (closing the program) then find no look-ups to stop.
    if (ReverseLookup == this) ReverseLookup = nullptr;
}

void TFormDnsRev::FormCreate() {
    Guard("TFormDnsRev", "FormCreate", [&] { List.clear(); });
}

// The loop ends because Destroy erases the entry it is called on.
void TFormDnsRev::FormDestroy() {
    Guard("TFormDnsRev", "FormDestroy", [&] {
        while (!List.empty()) List.back()->Destroy();
    });
}

void TFormDnsRev::GetHostName(int cookie, const QString& address, TRevCallBack callBack) {
    Guard("TFormDnsRev", "GetHostName", [&] {
        List.push_back(std::make_unique<TActive>(this, callBack, cookie));
        TActive* entry = List.back().get();
        entry->QueryHandle = FPool->LookupAddress(
            address, TimeoutMs,
            [this](TResolverPool::Handle handle, const TResolveResult& reply) { WMDnsRevCallBack(handle, reply); });
        // Handle 0 means no query was started, so no reply will come to remove the entry; it goes
        // here, without its callback being called.
        if (entry->QueryHandle == 0) {
            ReportBug("TFormDnsRev", "GetHostName", QStringLiteral("Invalid RevDns Query Handle"));
            entry->Destroy();
        }
    });
}

void TFormDnsRev::Stop(TRevCallBack callBack) {
    Guard("TFormDnsRev", "Stop", [&] {
        // Runs backwards because Destroy shifts later entries down: after entry 3 goes, indexes 2
        // to 0 still name the same entries.
        for (int i = int(List.size()) - 1; i >= 0; --i)
            if (i < int(List.size()) && List[size_t(i)]->CallBack == callBack) List[size_t(i)]->Destroy();
    });
}

int TFormDnsRev::GetQueryHandleIndex(TResolverPool::Handle handle) const {
    // The return inside the lambda leaves only the lambda, so the result travels in index; -1
    // means no entry has this handle.
    int index = -1;
    Guard("TFormDnsRev", "GetQueryHandleIndex", [&] {
        for (size_t i = 0; i < List.size(); ++i)
            if (List[i]->QueryHandle == handle) {
                index = int(i);
                return;
            }
    });
    return index;
}

void TFormDnsRev::WMDnsRevCallBack(TResolverPool::Handle handle, const TResolveResult& reply) {
    Guard("TFormDnsRev", "WMDnsRevCallBack", [&] {
        int index = GetQueryHandleIndex(handle);
        if (reply.Error == ResolverError::None && index >= 0) {
            const TRevCallBack callBack = List[size_t(index)]->CallBack;
            callBack(List[size_t(index)]->Cookie, reply.Name);
            // The callback may have stopped look-ups, this one among them.
            index = GetQueryHandleIndex(handle);
        }
        if (index >= 0) List[size_t(index)]->Destroy();
        if (reply.Error != ResolverError::None && reply.Error != ResolverError::NoData)
            Raise(QStringLiteral("WsaGetAsyncError ") + Sock::ErrorText(reply.Error));
    });
}
