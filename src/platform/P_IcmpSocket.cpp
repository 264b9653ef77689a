#include "platform/P_IcmpSocket.h"

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <linux/filter.h>
#include <linux/icmp.h>
#include <mutex>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
// Room for a burst of replies of a whole pass arriving while the GUI thread is busy.
constexpr int ReceiveBufferBytes = 8 << 20;

void EnlargeReceiveBuffer(TSocket s) {
    // Privileged processes may exceed the system's rmem_max; others get what it allows.
    const int bytes = ReceiveBufferBytes;
    if (::setsockopt(s, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
        Sock::SetReceiveBuffer(s, bytes);
}

uint16_t ReadLe16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
// Whether an ICMP datagram socket of this network namespace is bound to identifier already. The
// kernel lets a second socket bind the same identifier and then hands each reply to only one of
// them, so a second program would silently lose replies (and see false timeouts).
bool IdentifierInUse(int identifier, bool v6) {
    QFile f(v6 ? QStringLiteral("/proc/net/icmp6") : QStringLiteral("/proc/net/icmp"));
    if (!f.open(QIODevice::ReadOnly)) return false;
    f.readLine(); // header
    while (!f.atEnd()) {
        const QList<QByteArray> fields = f.readLine().simplified().split(' ');
        if (fields.size() < 2) continue;
        const int colon = fields[1].indexOf(':');
        bool ok = false;
        if (colon >= 0 && fields[1].mid(colon + 1).toInt(&ok, 16) == identifier && ok) return true;
    }
    return false;
}
} // namespace

bool ParseIcmpDatagram(const uint8_t* data, int length, bool withIpHeader, TIcmpReply& reply) {
    int icmp = 0;
    if (withIpHeader) {
        if (length < 20) return false;
        const int ihl = (data[0] & 0x0F) * 4;
        if (ihl < 20) return false;
        icmp = ihl;
        std::memcpy(&reply.Source, data + 12, 4);
        // Bytes past the IP packet's own length are not part of the message (a length that
        // could not even hold the ICMP header is not believed).
        const int total = (data[2] << 8) | data[3];
        if (total >= ihl + 8 && total < length) length = total;
    }
    if (length - icmp < 8) return false;
    const uint8_t* m = data + icmp;
    const int size = length - icmp;
    reply.Type = m[0];
    reply.Identifier = ReadLe16(m + 4);
    reply.Sequence = ReadLe16(m + 6);
    uint32_t sum = 0;
    for (int i = 0; i + 1 < size; i += 2) sum += uint32_t(m[i] | (m[i + 1] << 8));
    if (size & 1) sum += m[size - 1];
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    reply.ChecksumOk = sum == 0xFFFF;
    reply.Data = m + 8;
    reply.DataSize = size - 8;
    return true;
}


namespace {
int64_t Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Raw sockets see every ICMP message of the host. The sending one never reads, so it takes none;
// the receiving one takes only echo replies (the requests this host sends or answers on loopback
// and the other traffic would otherwise each be copied to it and read in vain).
void FilterIcmp(TSocket s, uint32_t passed) {
    icmp_filter filter{};
    filter.data = ~passed;
    ::setsockopt(s, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
}

// On top of that the receiving one lets through only replies to this program's own requests
// (identifiers 1 to 3): other ping programs' replies would wake the worker each, to be dropped.
void FilterOwnReplies(TSocket s) {
    // The identifier as the requests write it (little-endian), loaded as a big-endian halfword.
    const auto field = [](int identifier) { return uint32_t(((identifier & 0xFF) << 8) | ((identifier >> 8) & 0xFF)); };
    sock_filter code[] = {
        BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),      // X := the IP header's length
        BPF_STMT(BPF_LD | BPF_B | BPF_IND, 0),       // ICMP type
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ICMP_ECHOREPLY, 0, 4),
        BPF_STMT(BPF_LD | BPF_H | BPF_IND, 4),       // identifier
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, field(TIcmpSocket::Identifiers[0]), 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, field(TIcmpSocket::Identifiers[1]), 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, field(TIcmpSocket::Identifiers[2]), 1, 0),
        BPF_STMT(BPF_RET | BPF_K, 0),                // dropped
        BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFF),       // kept whole (an oversized one still shows as such)
    };
    const sock_fprog program{uint16_t(sizeof code / sizeof code[0]), code};
    // Without it the replies are still told apart after reading, only at more cost.
    ::setsockopt(s, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program);
}

// The same two filters for the raw ICMPv6 sockets, whose datagrams start at the ICMPv6 header.
void FilterIcmp6(TSocket s, bool replies) {
    icmp6_filter filter{};
    ICMP6_FILTER_SETBLOCKALL(&filter);
    if (replies) ICMP6_FILTER_SETPASS(TIcmpSocket::EchoReply6, &filter);
    ::setsockopt(s, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter);
}

void FilterOwnReplies6(TSocket s) {
    const auto field = [](int identifier) { return uint32_t(((identifier & 0xFF) << 8) | ((identifier >> 8) & 0xFF)); };
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 0),       // ICMPv6 type
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, TIcmpSocket::EchoReply6, 0, 4),
        BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 4),       // identifier
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, field(TIcmpSocket::Identifiers[0]), 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, field(TIcmpSocket::Identifiers[1]), 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, field(TIcmpSocket::Identifiers[2]), 1, 0),
        BPF_STMT(BPF_RET | BPF_K, 0),
        BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFF),
    };
    const sock_fprog program{uint16_t(sizeof code / sizeof code[0]), code};
    ::setsockopt(s, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program);
}

int SlotOf(const uint8_t* request) {
    const int identifier = ReadLe16(request + 4);
    if (identifier < 1 || identifier > TIcmpSocket::IdentifierCount) return -1;
    return (identifier - 1) * 65536 + ReadLe16(request + 6);
}

struct TIcmpEvent {
    int64_t AtNs = 0;
    int Error = 0; // a failed queued send; 0: a reply
    TInetAddr Destination;
    TIcmpReply Reply;
    // The echo data: in place when short (the usual request), else on the heap.
    static constexpr int InlineSize = 64;
    uint8_t Inline[InlineSize];
    std::vector<uint8_t> Data;
    void Keep(const uint8_t* data, int size) {
        if (size <= InlineSize)
            std::memcpy(Inline, data, size_t(size));
        else
            Data.assign(data, data + size);
    }
    const uint8_t* Kept() const { return Data.empty() ? Inline : Data.data(); }
};

// A request waiting for its moment: its header, and its data either as the worker's shared data
// (every request of the engine carries the same filler, so one copy serves all) or, for data of
// another kind, a copy of its own.
struct TQueued {
    int64_t DueNs = 0;
    TInetAddr Destination;
    uint8_t Header[8] = {};
    int Length = 0;
    std::vector<uint8_t> Own;
};

// A queue in a ring of slots that grows by doubling and never shrinks: once it has held a pass's
// worth, taking and adding allocate nothing.
template <class T> class TRing {
public:
    bool empty() const { return FSize == 0; }
    size_t size() const { return FSize; }
    T& front() { return FSlots[FHead]; }
    T& operator[](size_t i) { return FSlots[(FHead + i) & (FSlots.size() - 1)]; }
    void pop_front() {
        FHead = (FHead + 1) & (FSlots.size() - 1);
        --FSize;
    }
    void clear() { FHead = FSize = 0; }
    // Puts item at position at (0 = the front), moving the later ones back by one.
    void insert(size_t at, T&& item) {
        if (FSize == FSlots.size()) Grow();
        for (size_t i = FSize; i > at; --i) (*this)[i] = std::move((*this)[i - 1]);
        (*this)[at] = std::move(item);
        ++FSize;
    }
    void push_back(T&& item) { insert(FSize, std::move(item)); }

private:
    void Grow() {
        std::vector<T> grown(std::max<size_t>(64, FSlots.size() * 2));
        for (size_t i = 0; i < FSize; ++i) grown[i] = std::move((*this)[i]);
        FSlots.swap(grown);
        FHead = 0;
    }
    std::vector<T> FSlots;
    size_t FHead = 0;
    size_t FSize = 0;
};
} // namespace

class TIcmpWorker {
public:
    explicit TIcmpWorker(TIcmpSocket& owner) : Owner(owner) {
        WakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        NotifyFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        // One wait per wake-up that does not hand the kernel every socket anew (as poll does).
        EpollFd = ::epoll_create1(EPOLL_CLOEXEC);
        epoll_event wake{};
        wake.events = EPOLLIN;
        wake.data.u32 = WakeTag;
        ::epoll_ctl(EpollFd, EPOLL_CTL_ADD, WakeFd, &wake);
        Notifier = new QSocketNotifier(NotifyFd, QSocketNotifier::Read);
        QObject::connect(Notifier, &QSocketNotifier::activated, Notifier, [this] {
            uint64_t n;
            while (::read(NotifyFd, &n, sizeof n) > 0) {}
            Notified = false;
            Owner.DeliverUntil(INT64_MAX);
        });
        Thread = std::thread([this] { Run(); });
    }

    ~TIcmpWorker() {
        {
            std::lock_guard<std::mutex> g(Lock);
            Quit = true;
        }
        Wake();
        Thread.join();
        delete Notifier;
        ::close(EpollFd);
        ::close(WakeFd);
        ::close(NotifyFd);
    }

    void Wake() {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(WakeFd, &one, sizeof one);
    }

    void Add(const uint8_t* request, int length, const TInetAddr& destination, int64_t dueNs) {
        bool first;
        {
            std::lock_guard<std::mutex> g(Lock);
            // The scheduler queues in order of time; anything else finds its place.
            size_t at = Queue.size();
            while (at > 0 && Queue[at - 1].DueNs > dueNs) --at;
            first = at == 0;
            TQueued q;
            q.DueNs = dueNs;
            q.Destination = destination;
            std::memcpy(q.Header, request, 8);
            q.Length = length;
            if (!Shared(request + 8, length - 8)) q.Own.assign(request + 8, request + length);
            Queue.insert(at, std::move(q));
        }
        if (first) Wake(); // the worker may sleep past the new first moment
    }

    void Cancel() {
        std::lock_guard<std::mutex> g(Lock);
        Queue.clear();
    }

    // Moves out the events before ns.
    void Take(int64_t ns, std::vector<TIcmpEvent>& out) {
        std::lock_guard<std::mutex> g(Lock);
        while (!Events.empty() && Events.front().AtNs < ns) {
            out.push_back(std::move(Events.front()));
            Events.front().Data.clear();
            Events.pop_front();
        }
        LastDeliverNs = Now();
    }

    TIcmpSocket& Owner;
    int WakeFd = -1;
    int NotifyFd = -1;
    QSocketNotifier* Notifier = nullptr;
    std::atomic<bool> Notified{false};
    // The storage the GUI thread takes events into, kept from one delivery to the next: a
    // second's replies of a large model are then moved out under the lock without allocating
    // or touching new pages while the worker waits for it.
    std::vector<TIcmpEvent> Spare;

private:
    // Whether data is (a prefix of) the shared data, which grows to take it where it can. Under
    // Lock; the worker reads only bytes that were there when it took a request, and bytes are
    // only ever added past them.
    bool Shared(const uint8_t* data, int size) {
        if (size <= SharedSize) return std::memcmp(SharedData, data, size_t(size)) == 0;
        if (size > TIcmpSocket::BufferSize || std::memcmp(SharedData, data, size_t(SharedSize)) != 0) return false;
        std::memcpy(SharedData + SharedSize, data + SharedSize, size_t(size - SharedSize));
        SharedSize = size;
        return true;
    }

    // The receiving sockets in the wait set: added when they appear (a socket opened after the
    // worker started), removed when they go.
    void Watch() {
        const std::array<TSocket, 2 * PerFamily> sockets = Owner.AllReceiving();
        if (sockets == Watched) return;
        for (size_t n = 0; n < sockets.size(); ++n) {
            if (Watched[n] == sockets[n]) continue;
            if (Watched[n] != INVALID_SOCKET) ::epoll_ctl(EpollFd, EPOLL_CTL_DEL, Watched[n], nullptr);
            if (sockets[n] != INVALID_SOCKET) {
                epoll_event e{};
                e.events = EPOLLIN;
                e.data.u32 = uint32_t(n);
                ::epoll_ctl(EpollFd, EPOLL_CTL_ADD, sockets[n], &e);
            }
        }
        Watched = sockets;
    }

    // The receiving sockets a reply to this request arrives on (as bits of Watched's slots).
    uint32_t AnswerSockets(const TInetAddr& destination, const uint8_t* header) const {
        const uint32_t family = destination.V6 ? uint32_t(PerFamily) : 0;
        if (Owner.FKind != TIcmpSocket::Datagram) return 1u << family;
        const int identifier = ReadLe16(header + 4);
        const int slot = identifier >= 2 && identifier <= TIcmpSocket::IdentifierCount ? identifier - 1 : 0;
        return 1u << (family + 1 + uint32_t(slot));
    }

    void Run() {
        std::vector<TQueued> due;
        static thread_local uint8_t datagram[8 + TIcmpSocket::BufferSize];
        uint32_t readable = AllSockets; // what was there before the worker began is read first
        for (;;) {
            int64_t next = INT64_MAX;
            {
                std::lock_guard<std::mutex> g(Lock);
                if (Quit) return;
                const int64_t limit = Now() + TIcmpSocket::SendWindowNs;
                while (!Queue.empty() && Queue.front().DueNs <= limit) {
                    due.push_back(std::move(Queue.front()));
                    Queue.front().Own.clear();
                    Queue.pop_front();
                }
                if (!Queue.empty()) next = Queue.front().DueNs;
            }
            Watch();
            for (TQueued& q : due) {
                std::memcpy(datagram, q.Header, 8);
                std::memcpy(datagram + 8, q.Own.empty() ? SharedData : q.Own.data(), size_t(q.Length - 8));
                // One reading of the clock serves the lateness and the turnaround's start.
                const int64_t now = Now();
                const int64_t late = now - q.DueNs;
                if (late > Owner.LatestSendNs.load(std::memory_order_relaxed))
                    Owner.LatestSendNs.store(late, std::memory_order_relaxed);
                if (late > 10'000'000) Owner.SentLate.fetch_add(1, std::memory_order_relaxed);
                if (const int e = Owner.SendStamped(datagram, q.Length, q.Destination, now)) {
                    TIcmpEvent event;
                    event.AtNs = Now();
                    event.Error = e;
                    event.Destination = q.Destination;
                    event.Reply.Identifier = ReadLe16(q.Header + 4);
                    event.Reply.Sequence = ReadLe16(q.Header + 6);
                    Fresh.push_back(std::move(event));
                } else {
                    // A reply from this host is in as soon as its request is sent: read it now
                    // rather than after another wake-up.
                    readable |= AnswerSockets(q.Destination, q.Header);
                }
            }
            due.clear();
            if (readable) Read(readable);
            int64_t deadline = next;
            int64_t pendingSince;
            {
                std::lock_guard<std::mutex> g(Lock);
                for (TIcmpEvent& e : Fresh) Events.push_back(std::move(e));
                pendingSince = Events.empty() ? -1 : Events.front().AtNs;
            }
            Fresh.clear();
            if (pendingSince >= 0 && !Notified) {
                // Told at once after a quiet spell; while replies keep coming, at most once per delay.
                const int64_t tell = std::max(pendingSince, LastDeliverNs.load() + TIcmpSocket::NotifyDelayNs);
                if (tell <= Now()) {
                    Notified = true;
                    const uint64_t one = 1;
                    [[maybe_unused]] const ssize_t n = ::write(NotifyFd, &one, sizeof one);
                } else {
                    deadline = std::min(deadline, tell);
                }
            }
            readable = Wait(deadline);
        }
    }

    // Sleeps until deadline (steady-clock ns; INT64_MAX: none) or until a socket or the wake-up
    // event is readable; returns the readable sockets as bits of Watched's slots.
    uint32_t Wait(int64_t deadline) {
        epoll_event events[1 + 2 * PerFamily];
        constexpr int Max = int(sizeof events / sizeof events[0]);
        int got;
        if (deadline == INT64_MAX) {
            got = ::epoll_wait(EpollFd, events, Max, -1);
        } else {
            const int64_t ns = std::max<int64_t>(0, deadline - Now());
            timespec wait{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
            got = ::epoll_pwait2(EpollFd, events, Max, &wait, nullptr);
            if (got < 0 && errno == ENOSYS) // an older kernel: whole milliseconds, rounded up
                got = ::epoll_wait(EpollFd, events, Max, int(std::min<int64_t>((ns + 999'999) / 1'000'000, INT_MAX)));
        }
        uint32_t readable = 0;
        for (int k = 0; k < got; ++k) {
            if (events[k].data.u32 == WakeTag) {
                uint64_t n;
                while (::read(WakeFd, &n, sizeof n) > 0) {}
            } else {
                readable |= 1u << events[k].data.u32;
            }
        }
        return readable;
    }

    // Reads every datagram waiting on the sockets named (bits of Watched's slots), a batch per
    // call; a short batch means none is left.
    void Read(uint32_t which) {
        constexpr int Batch = 8;
        static thread_local uint8_t buffers[Batch][TIcmpSocket::BufferSize];
        for (int n = 0; n < 2 * PerFamily; ++n) {
            const TSocket s = Watched[size_t(n)];
            if (s == INVALID_SOCKET || !(which & (1u << n))) continue;
            const bool v6 = n >= PerFamily;
            const int i = n % PerFamily;
            const int identifier = i == 0 ? 0 : TIcmpSocket::Identifiers[i - 1];
            for (;;) {
                mmsghdr msgs[Batch]{};
                iovec iov[Batch];
                sockaddr_in6 from[Batch]{};
                for (int k = 0; k < Batch; ++k) {
                    iov[k] = {buffers[k], TIcmpSocket::BufferSize};
                    msgs[k].msg_hdr.msg_iov = &iov[k];
                    msgs[k].msg_hdr.msg_iovlen = 1;
                    msgs[k].msg_hdr.msg_name = &from[k];
                    msgs[k].msg_hdr.msg_namelen = sizeof from[k];
                }
                const int got = ::recvmmsg(s, msgs, Batch, MSG_DONTWAIT, nullptr);
                if (got < 0) {
                    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) break;
                    TIcmpEvent event;
                    event.AtNs = Now();
                    event.Error = -Sock::FromErrno(errno); // a receive error, told apart by its sign
                    Fresh.push_back(std::move(event));
                    break;
                }
                const int64_t at = Now();
                for (int k = 0; k < got; ++k) {
                    ++Owner.Received;
                    if (msgs[k].msg_hdr.msg_flags & MSG_TRUNC) {
                        ++Owner.Oversized;
                        continue;
                    }
                    TIcmpEvent event;
                    event.AtNs = at;
                    TIcmpReply& reply = event.Reply;
                    if (!ParseIcmpDatagram(buffers[k], int(msgs[k].msg_len), i == 0 && !v6, reply)) continue;
                    if (v6) {
                        reply.V6 = true;
                        std::memcpy(reply.Source6, &from[k].sin6_addr, 16);
                        // Its sum covers the IPv6 addresses too; the kernel checked it on arrival.
                        reply.ChecksumOk = true;
                    } else if (i != 0) {
                        reply.Source = reinterpret_cast<const sockaddr_in*>(&from[k])->sin_addr.s_addr;
                    }
                    if (i != 0) reply.Identifier = identifier;
                    reply.ReceivedNs = at;
                    if (reply.Identifier >= 1 && reply.Identifier <= TIcmpSocket::IdentifierCount)
                        reply.SentNs = Owner.FSentNs[size_t((reply.Identifier - 1) * 65536 + reply.Sequence)].load();
                    event.Keep(reply.Data, reply.DataSize);
                    reply.Data = nullptr;
                    Fresh.push_back(std::move(event));
                }
                if (got < Batch) break;
            }
        }
    }

    // Per family: the raw receiving socket, then the datagram socket of each identifier.
    static constexpr int PerFamily = 1 + TIcmpSocket::IdentifierCount;
    static constexpr uint32_t AllSockets = (1u << (2 * PerFamily)) - 1;
    static constexpr uint32_t WakeTag = 2 * PerFamily;
    int EpollFd = -1;
    std::array<TSocket, 2 * PerFamily> Watched{INVALID_SOCKET, INVALID_SOCKET, INVALID_SOCKET, INVALID_SOCKET,
                                               INVALID_SOCKET, INVALID_SOCKET, INVALID_SOCKET, INVALID_SOCKET};
    // Events of one turn of the worker, handed over under one taking of the lock.
    std::vector<TIcmpEvent> Fresh;
    std::thread Thread;
    std::mutex Lock;
    bool Quit = false;
    TRing<TQueued> Queue;
    TRing<TIcmpEvent> Events; // taken from the front, a few at a time
    uint8_t SharedData[TIcmpSocket::BufferSize];
    int SharedSize = 0;

public:
    std::atomic<int64_t> LastDeliverNs{0};
};

TIcmpSocket::TIcmpSocket() : FSentNs(new std::atomic<int64_t>[IdentifierCount * 65536]) {
    for (int i = 0; i < IdentifierCount * 65536; ++i) FSentNs[size_t(i)].store(0, std::memory_order_relaxed);
}

TIcmpSocket::~TIcmpSocket() {
    Close();
}

int64_t TIcmpSocket::SteadyNs() {
    return Now();
}

TIcmpSocket::TKind TIcmpSocket::Available() {
    const QByteArray forced = qgetenv("NYVORA_ICMP_KIND");
    for (TKind kind : {Raw, Datagram}) {
        if (!forced.isEmpty() && forced != (kind == Raw ? "raw" : "datagram")) continue;
        const TSocket s = Sock::Open(kind == Raw ? Sock::RawIcmp : Sock::DgramIcmp);
        if (s != INVALID_SOCKET) {
            Sock::Close(s);
            return kind;
        }
    }
    return None;
}

QString TIcmpSocket::KindName6(TKind kind) {
    switch (kind) {
    case Raw:
        return QStringLiteral("raw ICMPv6 socket");
    case Datagram:
        return QStringLiteral("unprivileged ICMPv6 datagram socket");
    default:
        return QStringLiteral("none");
    }
}

QString TIcmpSocket::KindName(TKind kind) {
    switch (kind) {
    case Raw:
        return QStringLiteral("raw ICMP socket");
    case Datagram:
        return QStringLiteral("unprivileged ICMP datagram socket");
    default:
        return QStringLiteral("none");
    }
}

int TIcmpSocket::OpenSend(TKind kind) {
    FKind = kind;
    if (kind == Raw) {
        FSend = Sock::Open(Sock::RawIcmp);
        if (FSend == INVALID_SOCKET) return Sock::LastError();
        FilterIcmp(FSend, 0);
        FSend6 = Sock::Open(Sock::RawIcmp, true);
        if (FSend6 != INVALID_SOCKET) FilterIcmp6(FSend6, false);
        return 0;
    }
    for (TSocket& s : FDgram6) {
        s = Sock::Open(Sock::DgramIcmp, true);
        if (s != INVALID_SOCKET) EnlargeReceiveBuffer(s);
    }
    for (TSocket& s : FDgram) {
        s = Sock::Open(Sock::DgramIcmp);
        if (s == INVALID_SOCKET) return Sock::LastError();
        EnlargeReceiveBuffer(s);
    }
    return 0;
}

int TIcmpSocket::OpenReceive() {
    if (FKind != Raw) return FDgram[0] == INVALID_SOCKET ? WSAENOTSOCK : 0; // the sending sockets receive
    FReceive = Sock::Open(Sock::RawIcmp);
    if (FReceive == INVALID_SOCKET) return Sock::LastError();
    FilterIcmp(FReceive, 1u << ICMP_ECHOREPLY);
    FilterOwnReplies(FReceive);
    EnlargeReceiveBuffer(FReceive);
    if (FSend6 != INVALID_SOCKET) {
        FReceive6 = Sock::Open(Sock::RawIcmp, true);
        if (FReceive6 != INVALID_SOCKET) {
            FilterIcmp6(FReceive6, true);
            FilterOwnReplies6(FReceive6);
            EnlargeReceiveBuffer(FReceive6);
        }
    }
    return 0;
}

int TIcmpSocket::Register() {
    const TSocket first = FKind == Raw ? FReceive : FDgram[0];
    if (first == INVALID_SOCKET) return WSAENOTSOCK;
    if (!FWorker) FWorker = std::make_unique<TIcmpWorker>(*this);
    return 0;
}

int TIcmpSocket::Bind() {
    if (FKind == Raw) return Sock::Bind(FReceive, TInetAddr{0, 7}) == 0 ? 0 : Sock::LastError();
    for (int i = 0; i < IdentifierCount; ++i) {
        if (IdentifierInUse(Identifiers[i], false)) return WSAEADDRINUSE;
        if (Sock::Bind(FDgram[i], TInetAddr{0, uint16_t(Identifiers[i])}) != 0) return Sock::LastError();
    }
    for (int i = 0; i < IdentifierCount; ++i) {
        if (FDgram6[i] == INVALID_SOCKET) continue;
        TInetAddr any;
        any.V6 = true;
        any.Port = uint16_t(Identifiers[i]);
        if (IdentifierInUse(Identifiers[i], true)) return WSAEADDRINUSE;
        if (Sock::Bind(FDgram6[i], any) != 0) return Sock::LastError();
    }
    return 0;
}

void TIcmpSocket::Close() {
    FWorker.reset(); // the worker stops before its sockets go
    for (TSocket* s : {&FSend, &FReceive, &FDgram[0], &FDgram[1], &FDgram[2], &FSend6, &FReceive6, &FDgram6[0], &FDgram6[1],
                       &FDgram6[2]}) {
        Sock::Close(*s);
        *s = INVALID_SOCKET;
    }
    FKind = None;
}

void TIcmpSocket::RecordSent(const uint8_t* request, int64_t ns) {
    const int slot = SlotOf(request);
    if (slot >= 0) FSentNs[size_t(slot)].store(ns, std::memory_order_relaxed);
}

int TIcmpSocket::Send(const uint8_t* request, int length, uint32_t destination) {
    return Send(request, length, TInetAddr{destination, 1});
}

int TIcmpSocket::Send(const uint8_t* request, int length, const TInetAddr& destination) {
    return SendStamped(request, length, destination, Now());
}

int TIcmpSocket::SendStamped(const uint8_t* request, int length, const TInetAddr& destination, int64_t nowNs) {
    const bool v6 = destination.V6;
    TSocket s = v6 ? FSend6 : FSend;
    if (FKind == Datagram) {
        const int identifier = ReadLe16(request + 4);
        const int slot = identifier >= 2 && identifier <= IdentifierCount ? identifier - 1 : 0;
        s = v6 ? FDgram6[slot] : FDgram[slot];
    }
    if (s == INVALID_SOCKET) return v6 && FKind != None ? WSAEAFNOSUPPORT : WSAENOTSOCK;
    if (length >= 8) RecordSent(request, nowNs); // before the reply can be read
    TInetAddr to = destination;
    to.Port = v6 ? 0 : 1; // a raw ICMPv6 socket takes the port as the protocol: it must be 0 or its own
    return Sock::SendTo(s, request, length, to) < 0 ? Sock::LastError() : 0;
}

bool TIcmpSocket::Queue(const uint8_t* request, int length, uint32_t destination, int64_t dueNs) {
    return Queue(request, length, TInetAddr{destination, 1}, dueNs);
}

bool TIcmpSocket::Queue(const uint8_t* request, int length, const TInetAddr& destination, int64_t dueNs) {
    if (!FWorker || length < 8 || length > 8 + BufferSize) return false;
    FWorker->Add(request, length, destination, dueNs);
    return true;
}

void TIcmpSocket::CancelQueued() {
    if (FWorker) FWorker->Cancel();
}

void TIcmpSocket::DeliverUntil(int64_t ns) {
    if (!FWorker) return;
    std::vector<TIcmpEvent> events;
    events.swap(FWorker->Spare); // a delivery started from a reply's handling takes fresh storage
    FWorker->Take(ns, events);
    for (TIcmpEvent& e : events) {
        if (e.Error > 0) {
            if (OnSendError) OnSendError(e.Error, e.Destination, e.Reply.Identifier, e.Reply.Sequence);
        } else if (e.Error < 0) {
            if (OnReceiveError) OnReceiveError(-e.Error);
        } else if (OnReply) {
            e.Reply.Data = e.Kept();
            OnReply(e.Reply);
        }
        if (!FWorker) return; // closed meanwhile
    }
    events.clear();
    if (FWorker->Spare.capacity() < events.capacity()) FWorker->Spare.swap(events);
}
