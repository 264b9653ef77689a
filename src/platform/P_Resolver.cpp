/*
 * Runs blocking name and address look-ups on detached worker threads and hands each result to a
 * callback through the owner's event loop, or a time-out error when the deadline passes first.
 * Submit queues a job in the mutex-guarded TShared and enters its handle in FLive and FDeadlines,
 * which the workers never touch. Run takes jobs off the queue and posts results to Deliver.
 * Deliver, Expire and Cancel each remove the FLive entry first, so a callback runs at most once.
 * Results and time-outs both need the owner's event loop to be running.
 */
#include "platform/P_Resolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace {
// Steady time, so setting the wall clock neither shortens nor stretches a deadline.
int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A worker with nothing to do for this long ends, so an idle program keeps no threads.
constexpr auto IdleExit = std::chrono::seconds(30);

// EAI_NONAME depends on the direction: a name that does not resolve is HostNotFound, but an
// address without a name is NoData.
int MapError(int eai, bool reverse) {
    switch (eai) {
    case 0: return ResolverError::None;
    case EAI_NONAME: return reverse ? ResolverError::NoData : ResolverError::HostNotFound;
#ifdef EAI_NODATA
    case EAI_NODATA: return ResolverError::NoData;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY: return ResolverError::NoData;
#endif
    case EAI_AGAIN: return ResolverError::TryAgain;
    case EAI_MEMORY: return ResolverError::NoBufs;
    default: return ResolverError::NoRecovery;
    }
}

// Control characters become '?' one for one, so a name holding a line feed cannot split the line
// it is printed on: "a\nb" reads "a?b".
QString PlainName(const char* text) {
    QString name = QString::fromUtf8(text);
    for (QChar& c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) c = QLatin1Char('?');
    return name;
}
} // namespace

// Held jointly by the queue, FLive and the worker running it. Dropped is atomic because Cancel and
// Expire set it without taking the mutex.
struct TResolverPool::TJob {
    Handle Id = 0;
    TRequest Request;
    // Set on the owner's thread when nobody waits for the answer any more (cancel, time-out).
    std::atomic<bool> Dropped{false};
};

// What the owner and its workers share; the workers keep it alive after the owner is gone.
struct TResolverPool::TShared {
    std::mutex Mutex;
    std::condition_variable Wake;
    std::deque<std::shared_ptr<TJob>> Queue;
    int Workers = 0;
    // Workers inside the wait. One that was notified still counts until it gets the mutex back,
    // which is why Submit compares this with the queue length instead of with zero.
    int Idle = 0;
    int Peak = 0;
    int Max = 1;
    bool Shutdown = false;
    TResolverPool* Owner = nullptr;
    Work WorkFn;

    // Call with Mutex held. A dropped job behind a live one stays queued until it reaches the
    // front.
    void PurgeFront() {
        while (!Queue.empty() && Queue.front()->Dropped.load()) Queue.pop_front();
    }

    static void Run(std::shared_ptr<TShared> self) {
        std::unique_lock lock(self->Mutex);
        for (;;) {
            self->PurgeFront();
            if (self->Shutdown) break;
            if (self->Queue.empty()) {
                ++self->Idle;
                // False means the idle time ran out with the queue still empty, and the worker
                // ends. The predicate purges too, so a wake-up for a job dropped meanwhile goes
                // back to waiting.
                bool woke = self->Wake.wait_for(lock, IdleExit, [&] {
                    self->PurgeFront();
                    return self->Shutdown || !self->Queue.empty();
                });
                --self->Idle;
                if (!woke) break;
                continue;
            }
            std::shared_ptr<TJob> job = std::move(self->Queue.front());
            self->Queue.pop_front();
            // Copied under the lock, so SetWork can replace the function while this look-up runs
            // unlocked and Submit is not held up by it.
            Work work = self->WorkFn;
            lock.unlock();
            TResolveResult result = work ? work(job->Request) : SystemLookup(job->Request);
            lock.lock();
            // Posted under the lock: the owner clears Owner under the same lock before it goes,
            // and an event posted to a live object is discarded when that object is deleted.
            if (!job->Dropped.load() && self->Owner) {
                TResolverPool* owner = self->Owner;
                // Only the handle travels with the result; Deliver looks it up again, so a cancel
                // between posting and delivery is harmless.
                Handle id = job->Id;
                QMetaObject::invokeMethod(
                    owner, [owner, id, r = std::move(result)]() mutable { owner->Deliver(id, std::move(r)); },
                    Qt::QueuedConnection);
            }
        }
        // The lock is held from the decision to stop until here, so Submit never counts on a
        // worker that has already given up.
        --self->Workers;
    }
};

TResolverPool::TResolverPool(int maxWorkers, QObject* parent)
    : QObject(parent), FMaxWorkers(maxWorkers < 1 ? 1 : maxWorkers), FShared(std::make_shared<TShared>()) {
    FShared->Max = FMaxWorkers;
    FShared->Owner = this;
    FTimer.setSingleShot(true);
    connect(&FTimer, &QTimer::timeout, this, &TResolverPool::Expire);
}

// Does not wait for running look-ups: a worker finishes its call, finds Owner null and discards
// the result. Callbacks still pending are not run.
TResolverPool::~TResolverPool() {
    std::lock_guard lock(FShared->Mutex);
    FShared->Owner = nullptr;
    FShared->Shutdown = true;
    for (auto& job : FShared->Queue) job->Dropped = true;
    FShared->Queue.clear();
    for (auto& [id, live] : FLive) live.Job->Dropped = true;
    FShared->Wake.notify_all();
}

// Applies to jobs taken from the queue afterwards; an empty function brings SystemLookup back.
void TResolverPool::SetWork(Work work) {
    std::lock_guard lock(FShared->Mutex);
    FShared->WorkFn = std::move(work);
}

int TResolverPool::Workers() const {
    std::lock_guard lock(FShared->Mutex);
    return FShared->Workers;
}

int TResolverPool::PeakWorkers() const {
    std::lock_guard lock(FShared->Mutex);
    return FShared->Peak;
}

TResolverPool::Handle TResolverPool::LookupName(const QByteArray& name, int timeoutMs, Done done) {
    // 0 means nothing was started and done will not be called. An embedded NUL would cut the name
    // short where it is passed on as a C string.
    if (name.isEmpty() || name.contains('\0')) return 0;
    TRequest request;
    request.Name = name;
    return Submit(std::move(request), timeoutMs, std::move(done));
}

TResolverPool::Handle TResolverPool::LookupAddress(const QString& dottedAddress, int timeoutMs, Done done) {
    in_addr address{};
    const QByteArray text = dottedAddress.toLatin1();
    if (dottedAddress.contains(QLatin1Char(':'))) {
        TRequest request;
        request.Reverse = true;
        request.V6 = true;
        if (inet_pton(AF_INET6, text.constData(), request.Address6) != 1) return 0;
        return Submit(std::move(request), timeoutMs, std::move(done));
    }
    if (inet_pton(AF_INET, text.constData(), &address) != 1) return 0;
    return LookupAddress(address.s_addr, timeoutMs, std::move(done));
}

TResolverPool::Handle TResolverPool::LookupAddress(uint32_t addressNetworkOrder, int timeoutMs, Done done) {
    TRequest request;
    request.Reverse = true;
    request.Address = addressNetworkOrder;
    return Submit(std::move(request), timeoutMs, std::move(done));
}

TResolverPool::Handle TResolverPool::Submit(TRequest request, int timeoutMs, Done done) {
    auto job = std::make_shared<TJob>();
    job->Request = std::move(request);
    {
        std::lock_guard lock(FShared->Mutex);
        FShared->PurgeFront();
        // Starts a thread when the waiting jobs already use up the idle workers: with 1 queued and
        // 2 idle none is needed, with 1 queued and 1 idle another is. At Max the job simply waits
        // its turn.
        if (FShared->Workers == 0 || int(FShared->Queue.size()) >= FShared->Idle) {
            if (FShared->Workers < FShared->Max) {
                try {
                    std::thread(&TShared::Run, FShared).detach();
                    // Counted after the thread exists, so a failed start leaves the count right;
                    // the new thread cannot get ahead of this, as Run first needs the mutex held
                    // here.
                    ++FShared->Workers;
                    if (FShared->Workers > FShared->Peak) FShared->Peak = FShared->Workers;
                } catch (const std::system_error&) {
                    // No thread now; the look-up still runs when a worker is free, or times out.
                    if (FShared->Workers == 0) return 0;
                }
            }
        }
        // Skips 0, which reports failure, and handles still in use, should the counter come round.
        do job->Id = FNextHandle++;
        while (job->Id == 0 || FLive.count(job->Id));
        FShared->Queue.push_back(job);
        FShared->Wake.notify_one();
    }
    // Time spent in the queue counts against the time-out; a negative one is taken as 0.
    const int64_t deadline = NowMs() + (timeoutMs < 0 ? 0 : timeoutMs);
    const Handle id = job->Id;
    FDeadlines.emplace(deadline, id);
    // A worker may already have finished the job, but its result is delivered by the event loop,
    // after this entry exists.
    FLive.emplace(id, TLive{std::move(job), std::move(done), deadline});
    ArmTimer();
    return id;
}

// The callback is not run. A look-up already under way goes on to its end and its result is
// discarded.
bool TResolverPool::Cancel(Handle handle) {
    auto it = FLive.find(handle);
    if (it == FLive.end()) return false;
    it->second.Job->Dropped = true;
    // Several look-ups can share one millisecond, so only the entry with this handle is erased.
    auto range = FDeadlines.equal_range(it->second.Deadline);
    for (auto d = range.first; d != range.second; ++d)
        if (d->second == handle) {
            FDeadlines.erase(d);
            break;
        }
    FLive.erase(it);
    ArmTimer();
    return true;
}

void TResolverPool::Deliver(Handle handle, TResolveResult result) {
    auto it = FLive.find(handle);
    if (it == FLive.end()) return; // cancelled or timed out meanwhile
    // Moved out before Cancel destroys the entry, leaving the callback free to start or cancel
    // look-ups itself.
    Done done = std::move(it->second.Callback);
    Cancel(handle);
    if (done) done(handle, result);
}

void TResolverPool::Expire() {
    // Callbacks may start or cancel look-ups, so the earliest deadline is read afresh each turn.
    while (!FDeadlines.empty() && FDeadlines.begin()->first <= NowMs()) {
        const Handle handle = FDeadlines.begin()->second;
        FDeadlines.erase(FDeadlines.begin());
        auto it = FLive.find(handle);
        if (it == FLive.end()) continue;
        it->second.Job->Dropped = true;
        Done done = std::move(it->second.Callback);
        // With the entry gone before the callback runs, a result arriving late finds nothing in
        // Deliver.
        FLive.erase(it);
        TResolveResult result;
        result.Error = ResolverError::TimedOut;
        if (done) done(handle, result);
    }
    {
        std::lock_guard lock(FShared->Mutex);
        FShared->PurgeFront();
    }
    ArmTimer();
}

void TResolverPool::ArmTimer() {
    if (FDeadlines.empty()) {
        FTimer.stop();
        return;
    }
    const int64_t wait = FDeadlines.begin()->first - NowMs();
    // QTimer takes an int, so a longer wait is cut to 0x7fffffff ms, about 24 days; Expire then
    // finds nothing due and arms it again.
    FTimer.start(int(wait < 0 ? 0 : wait > 0x7fffffff ? 0x7fffffff : wait));
}

TResolveResult TResolverPool::SystemLookup(const TRequest& request) {
    TResolveResult result;
    if (request.Reverse) {
        sockaddr_storage storage{};
        socklen_t length = sizeof(sockaddr_in);
        if (request.V6) {
            auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
            a->sin6_family = AF_INET6;
            std::memcpy(&a->sin6_addr, request.Address6, 16);
            length = sizeof(sockaddr_in6);
        } else {
            auto* a = reinterpret_cast<sockaddr_in*>(&storage);
            a->sin_family = AF_INET;
            a->sin_addr.s_addr = request.Address;
        }
        char host[NI_MAXHOST];
        // NI_NAMEREQD makes a missing name an error; without it the numeric address would come
        // back as if it were the name.
        const int rc = getnameinfo(reinterpret_cast<const sockaddr*>(&storage), length, host, sizeof host, nullptr,
                                   0, NI_NAMEREQD);
        result.Error = MapError(rc, true);
        if (rc == 0) result.Name = PlainName(host);
        return result;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // One socket type, since otherwise each address would be listed once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const int rc = getaddrinfo(request.Name.constData(), nullptr, &hints, &list);
    result.Error = MapError(rc, false);
    if (rc == 0) {
        for (addrinfo* a = list; a; a = a->ai_next)
            if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in))
                result.Addresses.push_back(reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
        // Success without a usable IPv4 address is reported as NoData, so None on a forward
        // look-up means at least one address.
        if (result.Addresses.empty()) result.Error = ResolverError::NoData;
    }
    if (list) freeaddrinfo(list);
    return result;
}
