#pragma once
// The metrics page of the web status service: the model's statuses, turnarounds and probe
// counts in Prometheus' text exposition format (version 0.0.4), for a Prometheus server that
// scrapes the program on the port of the status pages. The GUI thread copies what is shown into
// a TMetricsData, a slice per turn of its event loop; a worker writes the text from that copy.
#include <QByteArray>
#include <QString>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct TMetricsNetwork {
    QString Network;
    int Status = 3;
};

struct TMetricsNode {
    // The names of the labels; a copy of the model leaves them empty and gives the label sets
    // escaped (TMetricsData::NodeLabels).
    QString Network;
    QString Node;
    int Status = 3;
    QString Behind; // the failed node it is unreachable behind (empty: none)
    int NetworkIndex = -1; // in the copy's Networks; -1: in no network
};

// Objects to their index in a copy: open addressing over the objects' addresses, so a copy of a
// large model costs no allocation per object.
class TObjectIndex {
public:
    void Clear() {
        FSlots.clear();
        FCount = 0;
    }
    // Room for n objects without growing.
    void Reserve(size_t n);
    // Keeps the first index given for an object.
    void Insert(const void* key, int value);
    // -1: not in the copy.
    int Find(const void* key) const;

private:
    static size_t Slot(const void* key, size_t mask) {
        uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(key)) * 0x9E3779B97F4A7C15ull;
        return size_t(h >> 32) & mask;
    }
    std::vector<std::pair<const void*, int>> FSlots;
    size_t FCount = 0;
};

// Label sets end to end in one block of memory: set i runs from Ends[i - 1] (0 for the first) to
// Ends[i].
struct TLabelBlock {
    std::string Text;
    std::vector<size_t> Ends;
    void Clear() {
        Text.clear();
        Ends.clear();
    }
    size_t Size() const { return Ends.size(); }
    std::string_view operator[](size_t i) const {
        const size_t from = i == 0 ? 0 : Ends[i - 1];
        return std::string_view(Text).substr(from, Ends[i] - from);
    }
};

struct TMetricsService {
    // The names of the labels; a copy of the model leaves them empty and gives the label sets
    // escaped (TMetricsData::ServiceLabels).
    QString Network;
    QString Node;
    QString Address;
    QString DnsName;
    QString Service;
    int Status = 3;          // the latest outcome, as the status pages colour it
    int Confirmed = 3;       // the status after retries: the one of the log, the Alarms and the mail
    bool AlarmHeld = false;  // its alarm waits until the path to its node has been probed
    bool AlarmDropped = false; // the alarm of its change to Confirmed was dropped behind a failed node
    int NodeIndex = -1;      // in the copy's Nodes
    int LastTurnaround = -1; // ms; -1 before the first answer
    // The turnaround statistics the turnaround graph shows; only meaningful with ReplyCount > 0.
    int ReplyCount = 0;
    int MinTurnaround = 0;
    int MaxTurnaround = 0;
    double SumTurnaround = 0;
    uint64_t Sent = 0;
    uint64_t Replies = 0;
    uint64_t Timeouts = 0;
};

// Where a copy spread over several turns stands: the next node and service to copy, and the
// change counts of the lists the indices refer to when the last slice ended.
struct TMetricsWalk {
    bool Started = false;
    int NextNode = 0;
    int NextService = 0;
    uint64_t Stamps[3] = {0, 0, 0};
    int Restarts = 0;
    // The service label of each catalogue entry, escaped once per copy.
    std::unordered_map<const void*, std::string> Descriptions;
    // Node and network objects to their index in the copy. The services of a model mostly come
    // in the order of their nodes: the node after the last one found is tried first, and the
    // node index is made only when that guess fails.
    TObjectIndex NodeIndex;
    bool NodeIndexMade = false;
    int LastNode = -1;
    TObjectIndex NetworkIndex;
};

struct TMetricsData {
    QString Version;
    double IntervalSeconds = 60;
    double SessionStart = 0; // seconds since 1970 UTC; 0: no session yet
    QString IcmpSocket;      // "raw", "datagram" or "none"
    uint64_t LogRecords = 0;
    uint64_t WebRequests = 0;
    // The probes out of the schedule that check the path before an alarm, and the alarms.
    uint64_t PathProbesSent = 0;
    uint64_t PathProbeTimeouts = 0;
    uint64_t AlarmsSuppressed = 0;
    uint64_t AlarmsHeld = 0;
    std::vector<TMetricsNetwork> Networks;
    std::vector<TMetricsNode> Nodes;
    std::vector<TMetricsService> Services;
    // The label sets of the nodes (network, node) and of the services (network, node, address,
    // dns_name, service) escaped as the copy is taken, while the names are at hand: the writer
    // then reads one block instead of the model's strings all over memory. When their counts are
    // not those of Nodes and Services, the writer makes them from the names there.
    TLabelBlock NodeLabels;
    TLabelBlock ServiceLabels;
    // The statuses of the nodes and networks are to be rolled up from those of the services
    // (the lowest confirmed status of a node's services, the lowest of a network's nodes), as
    // the copy of a model wants; false: they are shown as they stand.
    bool RollUp = false;
    TMetricsWalk Walk;
};

// Where the text goes: a buffer of a fixed size handed on whenever it is full, so a large model's
// text (some 1.7 KB a service) never sits in memory whole; and handed on in large pieces, so a
// socket gets few large writes.
class TMetricsOut {
public:
    // deliver gets each full buffer; false stops the text (the peer is gone).
    explicit TMetricsOut(std::function<bool(std::string_view)> deliver, size_t chunk = 1024 * 1024);
    void Add(std::string_view text) {
        if (size_t(FLimit - FEnd) > text.size()) {
            std::memcpy(FEnd, text.data(), text.size());
            FEnd += text.size();
        } else {
            AddSlow(text);
        }
    }
    void Add(char c) {
        *FEnd++ = c;
        if (FEnd == FLimit) Flush();
    }
    void Flush();
    bool Failed() const { return FFailed; }
    uint64_t Total() const { return FTotal; }

private:
    void AddSlow(std::string_view text);
    std::function<bool(std::string_view)> FDeliver;
    std::unique_ptr<char[]> FBuffer;
    char* FEnd;
    char* FLimit;
    uint64_t FTotal = 0;
    bool FFailed = false;
};

namespace WebMetrics {
// A label value as the format wants it: backslash, double quote and line feed escaped, UTF-8.
QByteArray EscapeLabel(const QString& value);
// Appends name="value" with the value escaped, after a comma unless first.
void AppendLabel(std::string& out, const char* name, const QString& value, bool first = false);
// Seconds with the fewest digits that read back as the same number.
QByteArray Number(double value);
// Writes the text of ms / 1000.0 as Number makes it, without a division or a conversion of a
// floating point number; returns the end. Room for 24 characters.
char* MillisecondsAsSeconds(char* to, int64_t ms);
// Writes the decimal digits of v; returns the end. Room for 20 characters.
char* Decimal(char* to, uint64_t v);
// The body: every metric family with its HELP and TYPE lines. It stops early when out fails.
void Render(const TMetricsData& data, TMetricsOut& out);
QByteArray Render(const TMetricsData& data);
// The status line and header lines, up to the blank line, for a body of length bytes.
QByteArray Header(uint64_t length);
// The header of a gzip-compressed body: its length is not known before it is sent, so the
// closing of the connection ends it, as HTTP/1.0 allows.
QByteArray GzipHeader();
// Whether the request's Accept-Encoding takes gzip (gzip, x-gzip or *, without q=0).
bool AcceptsGzip(const QByteArray& request);
} // namespace WebMetrics

// Compresses a stream into gzip format, handing each full output buffer on as it fills, so the
// compressed text is never held whole either.
class TGzipOut {
public:
    explicit TGzipOut(std::function<bool(std::string_view)> deliver, size_t chunk = 64 * 1024, int level = 1);
    ~TGzipOut();
    TGzipOut(const TGzipOut&) = delete;
    TGzipOut& operator=(const TGzipOut&) = delete;
    // false once delivering failed.
    bool Write(std::string_view text);
    // Writes the end of the stream.
    bool Finish();
    uint64_t Total() const { return FTotal; }

private:
    bool Deflate(int flush);
    std::function<bool(std::string_view)> FDeliver;
    std::vector<char> FBuffer;
    struct TState;
    std::unique_ptr<TState> FState;
    uint64_t FTotal = 0;
    bool FFailed = false;
};

// One copy of the model, for every scrape that asked while it was taken. Workers only read it.
class TMetricsPage {
public:
    TMetricsData Data;
    // GUI thread only: the connections (socket, serial) waiting for this copy.
    std::vector<std::pair<int, uint64_t>> Waiting;
    // Writes the whole response through send, which returns false when the peer is gone: the
    // header's length is worked out from the lengths of the label sets and values, then the
    // text is made and sent. Returns the bytes handed to send. headOnly: the header lines only (a HEAD request).
    // gzip: the text compressed as it is written, in one pass, without a length.
    uint64_t Send(const std::function<bool(std::string_view)>& send, bool headOnly = false, bool gzip = false) const;
    // The text is made in pieces of about UnitBytes, on Threads threads (0: as many as help, at
    // most 2 plain and 4 compressed, and none for a text of a few pieces: it is then made on the
    // calling thread), a few pieces ahead of the writes.
    size_t UnitBytes = 256 * 1024;
    int Threads = 0;
    // The most bytes of text made and not yet handed to send during the last Send (the workers
    // of scrapes that share a copy send at once).
    mutable std::atomic<uint64_t> MostHeld{0};
};
