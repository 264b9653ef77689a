#pragma once
// Asynchronous name look-ups: names to IPv4 addresses and IPv4 addresses to names, through the
// system resolver (getaddrinfo / getnameinfo) on a small, bounded pool of worker threads. Every
// answer arrives on the thread that owns the resolver (the GUI thread), each look-up can be
// cancelled and each is answered within its time-out.
//
// A worker blocked in the system resolver cannot be stopped. When a look-up times out its caller
// gets the time-out answer at once; the worker finishes later and its answer is dropped. While
// every worker is blocked, new look-ups wait in the queue and are answered by their own
// time-outs, so a silent DNS server never holds more threads than the pool allows.
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

// Error codes of a look-up, numbered as the socket layer's asynchronous look-ups number them, so
// the texts the program shows keep their familiar numbers.
namespace ResolverError {
constexpr int None = 0;
constexpr int NoBufs = 10055;       // out of memory
constexpr int TimedOut = 10060;     // our own time-out expired
constexpr int HostNotFound = 11001; // the name does not exist
constexpr int TryAgain = 11002;     // the server failed or did not answer
constexpr int NoRecovery = 11003;   // an error that will not go away by retrying
constexpr int NoData = 11004;       // the name (or address) exists but has no record of the kind
} // namespace ResolverError

struct TResolveResult {
    int Error = ResolverError::None;
    // Reverse look-up: the host's name. Control characters are replaced by "?" so that the text
    // can go into a tab-separated file or a list entry unchanged.
    QString Name;
    // Forward look-up: the IPv4 addresses found, in network byte order, in the resolver's order.
    std::vector<uint32_t> Addresses;
};

class TResolverPool : public QObject {
    Q_OBJECT
public:
    using Handle = uint32_t; // 0 is never a valid handle
    using Done = std::function<void(Handle, const TResolveResult&)>;

    // maxWorkers bounds the threads and thus the look-ups the system resolver works on at once.
    explicit TResolverPool(int maxWorkers, QObject* parent = nullptr);
    ~TResolverPool() override;

    // Starts a look-up; done is called once on this object's thread, later (never from inside
    // the call), unless the look-up is cancelled first. Returns 0 when nothing was started: an
    // empty name, an address text that is neither a dotted quad nor an IPv6 address (looked up
    // under ip6.arpa), or no worker could be created.
    Handle LookupName(const QByteArray& name, int timeoutMs, Done done);
    Handle LookupAddress(const QString& dottedAddress, int timeoutMs, Done done);
    Handle LookupAddress(uint32_t addressNetworkOrder, int timeoutMs, Done done);

    // Forgets a look-up: its done is never called. False when the handle is not outstanding.
    bool Cancel(Handle handle);

    int Outstanding() const { return int(FLive.size()); }
    int MaxWorkers() const { return FMaxWorkers; }
    // Threads alive now, busy or idle, and the most that were alive at once.
    int Workers() const;
    int PeakWorkers() const;

    // Test and bench hooks: the blocking work of one look-up (on a worker thread). The default
    // runs the system resolver.
    struct TRequest {
        bool Reverse = false;
        QByteArray Name;
        uint32_t Address = 0;
        // A reverse look-up of an IPv6 address (under ip6.arpa): its 16 bytes.
        bool V6 = false;
        uint8_t Address6[16] = {};
    };
    using Work = std::function<TResolveResult(const TRequest&)>;
    void SetWork(Work work);
    static TResolveResult SystemLookup(const TRequest& request);

    struct TShared;

private:
    struct TJob;
    Handle Submit(TRequest request, int timeoutMs, Done done);
    void Deliver(Handle handle, TResolveResult result);
    void Expire();
    void ArmTimer();

    struct TLive {
        std::shared_ptr<TJob> Job;
        Done Callback;
        int64_t Deadline;
    };
    int FMaxWorkers;
    Handle FNextHandle = 1;
    std::unordered_map<Handle, TLive> FLive;
    std::multimap<int64_t, Handle> FDeadlines;
    QTimer FTimer;
    std::shared_ptr<TShared> FShared;
};
