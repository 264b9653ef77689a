#include "web/U_WebMetrics.h"

#include <QList>
#include <atomic>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <string_view>
#include <unordered_map>
#include <zlib.h>

namespace WebMetrics {

namespace {
// Appends a label value escaped: backslash, double quote and line feed, the rest as UTF-8. Names
// are mostly ASCII: those characters are written straight from the string; from the first other
// one on the rest is converted as QString does it.
void AppendEscaped(std::string& out, const QString& value) {
    const auto* p = reinterpret_cast<const char16_t*>(value.constData());
    const size_t n = size_t(value.size());
    // ASCII a block at a time through a buffer on the stack: one append per block.
    constexpr size_t block = 128;
    char buf[2 * block];
    size_t i = 0;
    while (i < n) {
        const size_t end = std::min(n, i + block);
        char* d = buf;
        for (; i < end; ++i) {
            const char16_t c = p[i];
            if (c >= 0x80) break;
            if (c == '\\' || c == '"') {
                *d++ = '\\';
                *d++ = char(c);
            } else if (c == '\n') {
                *d++ = '\\';
                *d++ = 'n';
            } else {
                *d++ = char(c);
            }
        }
        out.append(buf, size_t(d - buf));
        if (i < end) break;
    }
    if (i == n) return;
    const QByteArray rest = QStringView(value).mid(qsizetype(i)).toUtf8();
    for (const char c : rest) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        default: out += c;
        }
    }
}
} // namespace

void AppendLabel(std::string& out, const char* name, const QString& value, bool first) {
    if (!first) out += ',';
    out += name;
    out += "=\"";
    AppendEscaped(out, value);
    out += '"';
}

QByteArray EscapeLabel(const QString& value) {
    std::string out;
    AppendEscaped(out, value);
    return QByteArray(out.data(), qsizetype(out.size()));
}

char* Decimal(char* to, uint64_t v) {
    static const char pairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                "8081828384858687888990919293949596979899";
    char tmp[20];
    char* p = tmp + sizeof tmp;
    while (v >= 100) {
        const unsigned r = unsigned(v % 100);
        v /= 100;
        p -= 2;
        std::memcpy(p, pairs + 2 * r, 2);
    }
    if (v >= 10) {
        p -= 2;
        std::memcpy(p, pairs + 2 * v, 2);
    } else {
        *--p = char('0' + v);
    }
    const size_t size = size_t(tmp + sizeof tmp - p);
    std::memcpy(to, p, size);
    return to + size;
}

char* MillisecondsAsSeconds(char* to, int64_t ms) {
    // Outside this range the general conversion makes the text (a turnaround is never there).
    if (ms < 0 || ms >= 1000000000000ll) {
        const auto r = std::to_chars(to, to + 24, double(ms) / 1000.0);
        return r.ptr;
    }
    if (ms == 0) {
        *to = '0';
        return to + 1;
    }
    // ms / 1000 is digits * 10^(zeros - 3); the fewest digits that read back as it are those
    // digits (a double tells numbers of 12 digits apart), written as a fixed point or an
    // exponent form, whichever is shorter, the fixed point when both are as long.
    char digits[20];
    const int k0 = int(Decimal(digits, uint64_t(ms)) - digits);
    int k = k0;
    while (digits[k - 1] == '0') --k;
    const int zeros = k0 - k;
    const int exponent = k0 - 1 - 3;
    const int expDigits = std::abs(exponent) >= 100 ? 3 : 2;
    const int scientific = k + (k > 1 ? 1 : 0) + 2 + expDigits;
    const int fixed = zeros >= 3 ? k0 - 3 : (k0 > 3 ? k0 - 3 : 1) + 1 + (3 - zeros);
    char* d = to;
    if (fixed <= scientific) {
        if (zeros >= 3) {
            std::memcpy(d, digits, size_t(k0 - 3));
            return d + (k0 - 3);
        }
        // Whole seconds, the point, then the milliseconds without their trailing zeros.
        if (k0 > 3) {
            std::memcpy(d, digits, size_t(k0 - 3));
            d += k0 - 3;
        } else {
            *d++ = '0';
        }
        *d++ = '.';
        for (int i = k0 - 3; i < k; ++i) *d++ = i < 0 ? '0' : digits[i];
        return d;
    }
    *d++ = digits[0];
    if (k > 1) {
        *d++ = '.';
        std::memcpy(d, digits + 1, size_t(k - 1));
        d += k - 1;
    }
    *d++ = 'e';
    *d++ = exponent < 0 ? '-' : '+';
    const int e = std::abs(exponent);
    if (expDigits == 3) *d++ = char('0' + e / 100);
    *d++ = char('0' + e / 10 % 10);
    *d++ = char('0' + e % 10);
    return d;
}

QByteArray Number(double value) {
    if (std::isnan(value)) return QByteArrayLiteral("NaN");
    if (std::isinf(value)) return value > 0 ? QByteArrayLiteral("+Inf") : QByteArrayLiteral("-Inf");
    // The shortest form of a double takes at most 24 characters, so the buffer cannot run out and
    // the error code needs no check. to_chars also ignores the locale: the decimal sign stays a
    // point.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return QByteArray(buf, int(r.ptr - buf));
}

QByteArray Header(uint64_t length) {
    // The charset is named so that a browser shows names outside ASCII as typed.
    return QByteArrayLiteral("HTTP/1.0 200 OK\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8\r\n"
                             "Content-length: ") +
           QByteArray::number(qulonglong(length)) + QByteArrayLiteral("\r\n\r\n");
}

QByteArray GzipHeader() {
    return QByteArrayLiteral("HTTP/1.0 200 OK\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8\r\n"
                             "Content-Encoding: gzip\r\n\r\n");
}

bool AcceptsGzip(const QByteArray& request) {
    // -1: not named; 0: refused (q=0); 1: taken.
    int gzip = -1;
    int any = -1;
    for (const QByteArray& rawLine : request.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || line.left(colon).trimmed().toLower() != "accept-encoding") continue;
        for (const QByteArray& item : line.mid(colon + 1).split(',')) {
            const QList<QByteArray> parts = item.split(';');
            const QByteArray coding = parts.front().trimmed().toLower();
            bool taken = true;
            for (qsizetype i = 1; i < parts.size(); ++i) {
                const QByteArray param = parts[i].trimmed().toLower();
                if (!param.startsWith("q=")) continue;
                bool ok = false;
                const double q = param.mid(2).trimmed().toDouble(&ok);
                taken = ok && q > 0;
            }
            if (coding == "gzip" || coding == "x-gzip") gzip = std::max(gzip, int(taken));
            else if (coding == "*") any = std::max(any, int(taken));
        }
    }
    return gzip >= 0 ? gzip == 1 : any == 1;
}

namespace {
// A sample's value, made without an allocation.
struct TValue {
    char Text[40];
    uint8_t Size = 0; // 0: no sample
    std::string_view View() const { return {Text, Size}; }
};

// The view borrows the bytes. A temporary such as Number(x) lasts only to the end of the full
// expression, so a view of one may be passed on but not kept in a variable.
std::string_view View(const QByteArray& b) { return {b.constData(), size_t(b.size())}; }

void Unsigned(std::string& out, uint64_t v) {
    char buf[24];
    out.append(buf, size_t(Decimal(buf, v) - buf));
}

template <class Out> void Family(Out& out, std::string_view name, std::string_view type, std::string_view help) {
    out.Add("# HELP ");
    out.Add(name);
    out.Add(' ');
    out.Add(help);
    out.Add("\n# TYPE ");
    out.Add(name);
    out.Add(' ');
    out.Add(type);
    out.Add('\n');
}

template <class Out> void Sample(Out& out, std::string_view name, std::string_view labels, std::string_view value) {
    out.Add(name);
    if (!labels.empty()) {
        out.Add('{');
        out.Add(labels);
        out.Add('}');
    }
    out.Add(' ');
    out.Add(value);
    out.Add('\n');
}

// The end of each line of a status set, after its labels: per status, the line of a status that
// does not hold and of the one that does.
const std::string_view StatusTails[4][2] = {
    {",status=\"DOWN\"} 0\n", ",status=\"DOWN\"} 1\n"},
    {",status=\"LATE\"} 0\n", ",status=\"LATE\"} 1\n"},
    {",status=\"UP\"} 0\n", ",status=\"UP\"} 1\n"},
    {",status=\"UNKNOWN\"} 0\n", ",status=\"UNKNOWN\"} 1\n"},
};

// One sample per status value, 1 for the one that holds: a set of states Prometheus can sum,
// alert on and graph without knowing the numbering. head: the metric's name and "{".
template <class Out> void StatusSet(Out& out, std::string_view head, std::string_view labels, int status) {
    for (int s = 0; s < 4; ++s) {
        out.Add(head);
        out.Add(labels);
        out.Add(StatusTails[s][s == status]);
    }
}

void Label(std::string& out, const char* name, const QString& value, bool first = false) {
    AppendLabel(out, name, value, first);
}

// The label sets of one metric family, kept end to end in one block of memory.
// Two objects with the same names (two nodes called "Server" in one network, say) would give two
// samples of one series, and Prometheus keeps only one of them: the later ones get a label
// with their occurrence number, so every object stays visible.
class TLabelSets {
public:
    TLabelSets() = default;
    TLabelSets(const TLabelSets&) = delete; // the sets may point into their own block
    TLabelSets& operator=(const TLabelSets&) = delete;
    void Reserve(size_t n, size_t bytes) {
        FOwn.Ends.reserve(n);
        FOwn.Text.reserve(bytes);
    }
    std::string& Text() { return FOwn.Text; }
    void End() { FOwn.Ends.push_back(FOwn.Text.size()); }
    // Sets made elsewhere, read where they are (the block must outlive these sets).
    void Use(const TLabelBlock& block) { FSets = &block; }
    // After the last set: the repeated ones get their occurrence number. The sets' hashes are
    // worked out on threads threads.
    void Finish(int threads = 1) {
        const size_t n = FSets->Size();
        if (n < 2) return;
        const std::hash<std::string_view> hash;
        std::vector<uint64_t> hashes(n);
        std::vector<uint32_t> seen(n, 0); // per first set: how often its text came
        std::vector<uint32_t> occurrence(n, 0);
        // The sets fall into parts by their hashes, every set of one text into the same part:
        // each part is searched on a thread of its own, in the order of the sets, in a table
        // small enough to stay in the cache longer.
        const size_t parts = std::clamp<size_t>(n / 16384, 1, size_t(std::clamp(threads, 1, 16)));
        const auto partOf = [parts](uint64_t h) { return size_t(h >> 58) % parts; };
        std::vector<char> repeats(parts, 0);
        const auto hashSome = [&](size_t from, size_t to) {
            for (size_t i = from; i < to; ++i) hashes[i] = hash((*this)[i]);
        };
        const auto search = [&](size_t part) {
            size_t count = 0;
            for (size_t i = 0; i < n; ++i) count += partOf(hashes[i]) == part;
            // Open addressing over the sets' texts: each slot holds the first set of one text.
            size_t size = 4;
            while (size < 2 * count) size <<= 1;
            const size_t mask = size - 1;
            // A slot keeps the upper half of its text's hash beside the set's number: another
            // text there is told apart without reading it.
            constexpr uint32_t empty = UINT32_MAX;
            std::vector<std::pair<uint32_t, uint32_t>> table(size, {0, empty});
            for (size_t i = 0; i < n; ++i) {
                const uint64_t h = hashes[i];
                if (partOf(h) != part) continue;
                const std::string_view set = (*this)[i];
                const uint32_t tag = uint32_t(h >> 32);
                size_t at = size_t(h) & mask;
                while (table[at].second != empty && (table[at].first != tag || (*this)[table[at].second] != set))
                    at = (at + 1) & mask;
                if (table[at].second == empty) table[at] = {tag, uint32_t(i)};
                const uint32_t times = ++seen[table[at].second];
                if (times > 1) {
                    occurrence[i] = times;
                    repeats[part] = 1;
                }
            }
        };
        // Both steps on parts threads: the hashes of a range of sets each, then a part each.
        const auto together = [&](const std::function<void(size_t)>& step) {
            std::vector<std::future<void>> work;
            try {
                for (size_t part = 1; part < parts; ++part) work.push_back(std::async(std::launch::async, step, part));
            } catch (...) {
                for (std::future<void>& w : work) w.wait();
                throw;
            }
            try {
                step(0);
            } catch (...) {
                for (std::future<void>& w : work) w.wait();
                throw;
            }
            for (std::future<void>& w : work) w.get();
        };
        const size_t per = (n + parts - 1) / parts;
        together([&](size_t part) { hashSome(std::min(n, part * per), std::min(n, (part + 1) * per)); });
        together(search);
        const bool repeated = std::find(repeats.begin(), repeats.end(), 1) != repeats.end();
        if (!repeated) return;
        TLabelBlock marked;
        marked.Text.reserve(FSets->Text.size() + n);
        marked.Ends.reserve(n);
        for (size_t i = 0; i < n; ++i) {
            marked.Text += (*this)[i];
            if (occurrence[i] > 1) {
                marked.Text += ",duplicate=\"";
                Unsigned(marked.Text, uint64_t(occurrence[i]));
                marked.Text += '"';
            }
            marked.Ends.push_back(marked.Text.size());
        }
        FOwn = std::move(marked);
        FSets = &FOwn;
    }
    std::string_view operator[](size_t i) const { return (*FSets)[i]; }
    // The bytes of sets from to to.
    uint64_t Bytes(size_t from, size_t to) const {
        const std::vector<size_t>& ends = FSets->Ends;
        return (to == 0 ? 0 : ends[to - 1]) - (from == 0 ? 0 : ends[from - 1]);
    }

private:
    TLabelBlock FOwn;
    const TLabelBlock* FSets = &FOwn;
};

TValue Seconds(double ms) {
    TValue v;
    const double value = ms / 1000.0;
    if (!std::isfinite(value)) {
        const QByteArray text = Number(value);
        std::memcpy(v.Text, text.constData(), size_t(text.size()));
        v.Size = uint8_t(text.size());
        return v;
    }
    const auto r = std::to_chars(v.Text, v.Text + sizeof v.Text, value);
    v.Size = uint8_t(r.ptr - v.Text);
    return v;
}
TValue Count(uint64_t n) {
    TValue v;
    v.Size = uint8_t(Decimal(v.Text, n) - v.Text);
    return v;
}

// The values of one service's samples, in the order of their families; an empty one has no
// sample.
enum TServiceValue { LastValue, MinValue, MaxValue, AvgValue, SentValue, RepliesValue, TimeoutsValue, ValueKinds };

// The texts of every service's values, made once for both makings of the text.
class TServiceValues {
public:
    // Room for the values of services, made in parts of per services each.
    void Resize(size_t services, size_t per) {
        FPer = std::max<size_t>(1, per);
        FAt.resize(services);
        FTexts.assign((services + FPer - 1) / FPer, std::string());
    }
    size_t Parts() const { return FTexts.size(); }
    // Makes the values of one part; the parts can be made at once on different threads.
    void MakePart(const std::vector<TMetricsService>& services, size_t part) {
        const size_t from = part * FPer;
        const size_t to = std::min(services.size(), from + FPer);
        std::string& text = FTexts[part];
        text.reserve((to - from) * 40);
        for (size_t i = from; i < to; ++i) Add(text, FAt[i], services[i]);
    }
    // Empty: no sample.
    std::string_view Value(size_t service, TServiceValue kind) const {
        const TEntry& e = FAt[service];
        size_t from = e.At;
        for (int k = 0; k < kind; ++k) from += e.Size[k];
        return std::string_view(FTexts[service / FPer]).substr(from, e.Size[kind]);
    }
    size_t Size(size_t service, TServiceValue kind) const { return FAt[service].Size[kind]; }

private:
    struct TEntry {
        size_t At;
        uint8_t Size[ValueKinds];
    };
    static void Add(std::string& text, TEntry& e, const TMetricsService& s) {
        e.At = text.size();
        char buf[ValueKinds * 40];
        char* p = buf;
        const auto put = [&](TServiceValue kind, char* end) {
            e.Size[kind] = uint8_t(end - p);
            p = end;
        };
        if (s.LastTurnaround >= 0) put(LastValue, MillisecondsAsSeconds(p, s.LastTurnaround));
        if (s.ReplyCount > 0) {
            put(MinValue, MillisecondsAsSeconds(p, s.MinTurnaround));
            put(MaxValue, MillisecondsAsSeconds(p, s.MaxTurnaround));
            const TValue avg = Seconds(s.SumTurnaround / s.ReplyCount);
            std::memcpy(p, avg.Text, avg.Size);
            put(AvgValue, p + avg.Size);
        }
        put(SentValue, Decimal(p, s.Sent));
        put(RepliesValue, Decimal(p, s.Replies));
        put(TimeoutsValue, Decimal(p, s.Timeouts));
        text.append(buf, size_t(p - buf));
    }
    size_t FPer = 1;
    std::vector<std::string> FTexts;
    std::vector<TEntry> FAt;
};

// The label sets of every family and the services' values, made once for both makings of the
// text.
struct TPrepared {
    TLabelSets Networks;
    TLabelSets Nodes;
    TLabelSets Services;
    TServiceValues Values;
    // The status each object is shown with, 4 for one outside the four (no line of its set
    // holds), and the per-object flags as 0 or 1.
    std::vector<int8_t> NetworkStatus;
    std::vector<int8_t> NodeStatus;
    std::vector<int8_t> ServiceStatus;
    std::vector<int8_t> ConfirmedStatus;
    std::vector<int8_t> AlarmHeld;
    std::vector<int8_t> AlarmDropped;
    std::vector<int8_t> NodeBehind;
    // Per node: ,behind="name of the failed node".
    TLabelBlock Behind;
};

int8_t Shown(int status) { return int8_t(status >= 0 && status <= 3 ? status : 4); }

// The status each network and node is shown with.
void Statuses(const TMetricsData& d, TPrepared& p) {
    p.NetworkStatus.resize(d.Networks.size());
    p.NodeStatus.resize(d.Nodes.size());
    if (!d.RollUp) {
        for (size_t i = 0; i < d.Networks.size(); ++i) p.NetworkStatus[i] = Shown(d.Networks[i].Status);
        for (size_t i = 0; i < d.Nodes.size(); ++i) p.NodeStatus[i] = Shown(d.Nodes[i].Status);
        return;
    }
    constexpr int unknown = 3; // what a node without services and a network without nodes show
    std::vector<int> nodes(d.Nodes.size(), unknown);
    for (const TMetricsService& m : d.Services)
        if (m.NodeIndex >= 0 && size_t(m.NodeIndex) < d.Nodes.size()) {
            int& status = nodes[size_t(m.NodeIndex)];
            status = std::min(status, m.Confirmed);
        }
    std::vector<int> networks(d.Networks.size(), unknown);
    for (size_t i = 0; i < d.Nodes.size(); ++i) {
        const int net = d.Nodes[i].NetworkIndex;
        if (net >= 0 && size_t(net) < d.Networks.size()) {
            int& status = networks[size_t(net)];
            status = std::min(status, nodes[i]);
        }
    }
    for (size_t i = 0; i < nodes.size(); ++i) p.NodeStatus[i] = Shown(nodes[i]);
    for (size_t i = 0; i < networks.size(); ++i) p.NetworkStatus[i] = Shown(networks[i]);
}

// The services' statuses, flags and values of one part of them.
void PrepareServices(const TMetricsData& d, TPrepared& p, size_t part) {
    p.Values.MakePart(d.Services, part);
    const size_t per = (d.Services.size() + p.Values.Parts() - 1) / p.Values.Parts();
    const size_t to = std::min(d.Services.size(), (part + 1) * per);
    for (size_t i = part * per; i < to; ++i) {
        const TMetricsService& s = d.Services[i];
        p.ServiceStatus[i] = Shown(s.Status);
        p.ConfirmedStatus[i] = Shown(s.Confirmed);
        p.AlarmHeld[i] = int8_t(s.AlarmHeld);
        p.AlarmDropped[i] = int8_t(s.AlarmDropped);
    }
}

void PrepareNodes(const TMetricsData& d, TPrepared& p, int threads) {
    if (d.NodeLabels.Size() == d.Nodes.size()) {
        p.Nodes.Use(d.NodeLabels);
    } else {
        p.Nodes.Reserve(d.Nodes.size(), d.Nodes.size() * 48);
        for (const TMetricsNode& node : d.Nodes) {
            Label(p.Nodes.Text(), "network", node.Network, true);
            Label(p.Nodes.Text(), "node", node.Node);
            p.Nodes.End();
        }
    }
    p.Nodes.Finish(threads);
    p.NodeBehind.resize(d.Nodes.size());
    p.Behind.Ends.reserve(d.Nodes.size());
    p.Behind.Text.reserve(d.Nodes.size() * 11);
    for (size_t i = 0; i < d.Nodes.size(); ++i) {
        p.NodeBehind[i] = int8_t(!d.Nodes[i].Behind.isEmpty());
        Label(p.Behind.Text, "behind", d.Nodes[i].Behind);
        p.Behind.Ends.push_back(p.Behind.Text.size());
    }
}

// Everything before the first byte of the text can be sent, on a few threads: the label sets
// of the services checked for repeats, the nodes' sets, and the services' values in parts.
void Prepare(const TMetricsData& d, TPrepared& p, int threads) {
    if (d.ServiceLabels.Size() == d.Services.size()) {
        p.Services.Use(d.ServiceLabels);
    } else {
        p.Services.Reserve(d.Services.size(), d.Services.size() * 120);
        for (const TMetricsService& s : d.Services) {
            Label(p.Services.Text(), "network", s.Network, true);
            Label(p.Services.Text(), "node", s.Node);
            Label(p.Services.Text(), "address", s.Address);
            Label(p.Services.Text(), "dns_name", s.DnsName);
            Label(p.Services.Text(), "service", s.Service);
            p.Services.End();
        }
    }
    const size_t n = d.Services.size();
    p.ServiceStatus.resize(n);
    p.ConfirmedStatus.resize(n);
    p.AlarmHeld.resize(n);
    p.AlarmDropped.resize(n);
    // Parts of some thousands of services, shared out to the threads as they finish the last.
    constexpr size_t per = 8192;
    p.Values.Resize(n, per);
    std::atomic<size_t> nextPart{0};
    const auto values = [&] {
        for (size_t part; (part = nextPart.fetch_add(1)) < p.Values.Parts();) PrepareServices(d, p, part);
    };
    std::vector<std::future<void>> work;
    const auto wait = [&] {
        for (std::future<void>& w : work)
            if (w.valid()) w.wait();
    };
    if (threads <= 1) {
        // One thread: everything in turn, here.
        p.Services.Finish(1);
        PrepareNodes(d, p, 1);
        Statuses(d, p);
        for (const TMetricsNetwork& net : d.Networks) {
            Label(p.Networks.Text(), "network", net.Network, true);
            p.Networks.End();
        }
        p.Networks.Finish();
        values();
        return;
    }
    try {
        work.push_back(std::async(std::launch::async, [&p, threads] { p.Services.Finish(threads); }));
        work.push_back(std::async(std::launch::async, [&, threads] { PrepareNodes(d, p, threads); }));
        for (int i = 1; i < threads && size_t(i) < p.Values.Parts(); ++i) work.push_back(std::async(std::launch::async, values));
        Statuses(d, p);
        for (const TMetricsNetwork& net : d.Networks) {
            Label(p.Networks.Text(), "network", net.Network, true);
            p.Networks.End();
        }
        p.Networks.Finish();
        values();
    } catch (...) {
        wait();
        throw;
    }
    wait();
    for (std::future<void>& w : work) w.get();
}

// Where a few fixed lines go.
struct TStringOut {
    std::string& Text;
    void Add(std::string_view text) { Text += text; }
    void Add(char c) { Text += c; }
    bool Failed() const { return false; }
};

// A stretch of the text: fixed lines (a family's HELP and TYPE lines, or whole samples), then
// the lines of each item of a list, which can be made a range at a time and in any order.
enum class TItems { None, Status, Value, Flag, Behind };
struct TSection {
    std::string Lead;
    TItems Kind = TItems::None;
    size_t Items = 0;
    std::string Head; // the metric's name and "{"
    const TLabelSets* Sets = nullptr;
    const std::vector<int8_t>* States = nullptr; // Status, Flag, Behind
    TServiceValue Value = LastValue;
    uint64_t Bytes = 0; // of the whole stretch
};

// The length of each status set's line ends: a 0 and a 1 are as long.
constexpr uint64_t StatusTailBytes() {
    uint64_t n = 0;
    for (const auto& tails : StatusTails) n += tails[0].size();
    return n;
}

// The text as a list of stretches, each with its length: the header's length without making
// the text first, and the text made in ranges on several threads.
std::vector<TSection> Plan(const TMetricsData& d, const TPrepared& p) {
    std::vector<TSection> plan;
    std::string lead;
    TStringOut out{lead};
    std::string labels;
    Family(out, "nyvora_build_info", "gauge", "The program's version; always 1.");
    Label(labels, "version", d.Version, true);
    Sample(out, "nyvora_build_info", labels, "1");
    Family(out, "nyvora_monitored_services", "gauge", "Monitored services in the model.");
    Sample(out, "nyvora_monitored_services", {}, Count(d.Services.size()).View());
    Family(out, "nyvora_monitoring_interval_seconds", "gauge", "Time in which every monitored service is probed once.");
    Sample(out, "nyvora_monitoring_interval_seconds", {}, View(Number(d.IntervalSeconds)));
    if (d.SessionStart > 0) {
        Family(out, "nyvora_session_start_time_seconds", "gauge",
               "Start of the monitoring session, in seconds since 1970-01-01 UTC.");
        Sample(out, "nyvora_session_start_time_seconds", {}, View(Number(d.SessionStart)));
    }
    Family(out, "nyvora_icmp_socket_info", "gauge", "The kind of ICMP socket the Ping probes use; always 1.");
    labels.clear();
    Label(labels, "kind", d.IcmpSocket, true);
    Sample(out, "nyvora_icmp_socket_info", labels, "1");
    Family(out, "nyvora_log_records_written_total", "counter", "Log records written to the log file since the start.");
    Sample(out, "nyvora_log_records_written_total", {}, Count(d.LogRecords).View());
    Family(out, "nyvora_web_requests_total", "counter", "Requests received by the web status service since the start.");
    Sample(out, "nyvora_web_requests_total", {}, Count(d.WebRequests).View());

    // Each list's stretch starts with its family's lines, made into lead.
    const auto list = [&](std::string_view name, std::string_view type, std::string_view help, TItems kind,
                          const TLabelSets& sets, size_t items, const std::vector<int8_t>* states,
                          TServiceValue value = LastValue) {
        Family(out, name, type, help);
        TSection s;
        s.Lead = std::move(lead);
        lead.clear();
        s.Kind = kind;
        s.Items = items;
        s.Head = std::string(name) + '{';
        s.Sets = &sets;
        s.States = states;
        s.Value = value;
        plan.push_back(std::move(s));
    };
    list("nyvora_network_status", "gauge",
         "Status of a network (the lowest of its nodes): 1 for the status that holds, 0 for the others.", TItems::Status,
         p.Networks, d.Networks.size(), &p.NetworkStatus);
    list("nyvora_node_status", "gauge",
         "Status of a node (the lowest of its interfaces): 1 for the status that holds, 0 for the others.",
         TItems::Status, p.Nodes, d.Nodes.size(), &p.NodeStatus);
    const size_t services = d.Services.size();
    list("nyvora_service_status", "gauge",
         "Latest probe outcome of a monitored service, as the status pages show it: 1 for the status that holds, "
         "0 for the others.",
         TItems::Status, p.Services, services, &p.ServiceStatus);
    const auto values = [&](std::string_view name, std::string_view type, std::string_view help, TServiceValue kind) {
        list(name, type, help, TItems::Value, p.Services, services, nullptr, kind);
    };
    values("nyvora_service_turnaround_seconds", "gauge", "Turnaround of the latest answer.", LastValue);
    values("nyvora_service_turnaround_min_seconds", "gauge", "Shortest turnaround of the session's history.", MinValue);
    values("nyvora_service_turnaround_max_seconds", "gauge", "Longest turnaround of the session's history.", MaxValue);
    values("nyvora_service_turnaround_avg_seconds", "gauge", "Average turnaround of the session's history.", AvgValue);
    values("nyvora_service_probes_sent_total", "counter", "Probes sent since the service was set up.", SentValue);
    values("nyvora_service_replies_total", "counter", "Probes answered since the service was set up.", RepliesValue);
    values("nyvora_service_timeouts_total", "counter", "Probes without an answer in time since the service was set up.",
           TimeoutsValue);
    list("nyvora_service_confirmed_status", "gauge",
         "Status of a monitored service after its retries, the one the log, the Alarms and the mail follow and the "
         "node and network roll up: 1 for the status that holds, 0 for the others.",
         TItems::Status, p.Services, services, &p.ConfirmedStatus);
    list("nyvora_service_alarm_held", "gauge",
         "1 while the service's alarm waits until the nodes on the path to its node have been probed.", TItems::Flag,
         p.Services, services, &p.AlarmHeld);
    list("nyvora_service_alarm_dropped", "gauge",
         "1 when the alarm of the service's change to its confirmed status was dropped because its node was "
         "unreachable behind a failed node; 0 from its next change on.",
         TItems::Flag, p.Services, services, &p.AlarmDropped);
    list("nyvora_node_unreachable_behind", "gauge",
         "1 when every path from the monitor to the node passes through the failed node named by behind (its "
         "alarms are held back), 0 otherwise.",
         TItems::Behind, p.Nodes, d.Nodes.size(), &p.NodeBehind);
    Family(out, "nyvora_path_probes_sent_total", "counter",
           "Echo requests sent out of the schedule to the nodes on the path to a node whose alarm is held.");
    Sample(out, "nyvora_path_probes_sent_total", {}, Count(d.PathProbesSent).View());
    Family(out, "nyvora_path_probe_timeouts_total", "counter", "Echo requests out of the schedule left without an answer.");
    Sample(out, "nyvora_path_probe_timeouts_total", {}, Count(d.PathProbeTimeouts).View());
    Family(out, "nyvora_alarms_held", "gauge", "Alarms waiting until the nodes on the path to their node have been probed.");
    Sample(out, "nyvora_alarms_held", {}, Count(d.AlarmsHeld).View());
    Family(out, "nyvora_alarms_suppressed_total", "counter", "Alarms dropped because their node is unreachable behind a failed node.");
    Sample(out, "nyvora_alarms_suppressed_total", {}, Count(d.AlarmsSuppressed).View());
    TSection tail;
    tail.Lead = std::move(lead);
    plan.push_back(std::move(tail));

    // The lengths: every line of a list is its fixed parts, its label set and its value.
    uint64_t valueLines[ValueKinds] = {};
    uint64_t valueBytes[ValueKinds] = {};
    for (size_t i = 0; i < services; ++i) {
        const uint64_t set = p.Services.Bytes(i, i + 1);
        for (int k = 0; k < ValueKinds; ++k)
            if (const size_t v = p.Values.Size(i, TServiceValue(k))) {
                ++valueLines[k];
                valueBytes[k] += set + v;
            }
    }
    for (TSection& s : plan) {
        const uint64_t n = s.Items;
        const uint64_t head = s.Head.size();
        const uint64_t sets = s.Sets && n ? s.Sets->Bytes(0, n) : 0;
        s.Bytes = s.Lead.size();
        switch (s.Kind) {
        case TItems::None: break;
        case TItems::Status: s.Bytes += n * (4 * head + StatusTailBytes()) + 4 * sets; break;
        case TItems::Value: s.Bytes += valueLines[s.Value] * (head + std::size("} \n") - 1) + valueBytes[s.Value]; break;
        case TItems::Flag: s.Bytes += n * (head + std::size("} 0\n") - 1) + sets; break;
        case TItems::Behind: s.Bytes += n * (head + std::size("} 0\n") - 1) + sets + p.Behind.Text.size(); break;
        }
    }
    return plan;
}

// The lines of items from to to of a stretch (its lead not included).
template <class Out> void Items(const TPrepared& p, const TSection& s, size_t from, size_t to, Out& out) {
    if (s.Kind == TItems::None) return; // fixed lines only, and no sets
    const TLabelSets& sets = *s.Sets;
    const std::string_view head = s.Head;
    switch (s.Kind) {
    case TItems::None: break;
    case TItems::Status:
        for (size_t i = from; i < to && !out.Failed(); ++i) StatusSet(out, head, sets[i], (*s.States)[i]);
        break;
    case TItems::Value:
        for (size_t i = from; i < to && !out.Failed(); ++i) {
            const std::string_view v = p.Values.Value(i, s.Value);
            if (v.empty()) continue;
            out.Add(head);
            out.Add(sets[i]);
            out.Add("} ");
            out.Add(v);
            out.Add('\n');
        }
        break;
    case TItems::Flag:
    case TItems::Behind:
        for (size_t i = from; i < to && !out.Failed(); ++i) {
            out.Add(head);
            out.Add(sets[i]);
            if (s.Kind == TItems::Behind) out.Add(p.Behind[i]);
            out.Add((*s.States)[i] ? "} 1\n" : "} 0\n");
        }
        break;
    }
}

template <class Out> void Emit(const std::vector<TSection>& plan, const TPrepared& p, Out& out) {
    for (const TSection& s : plan) {
        if (out.Failed()) return;
        out.Add(s.Lead);
        Items(p, s, 0, s.Items, out);
    }
}

uint64_t Length(const std::vector<TSection>& plan) {
    uint64_t n = 0;
    for (const TSection& s : plan) n += s.Bytes;
    return n;
}
} // namespace

void Render(const TMetricsData& d, TMetricsOut& out) {
    TPrepared p;
    Prepare(d, p, 1);
    Emit(Plan(d, p), p, out);
    out.Flush();
}

QByteArray Render(const TMetricsData& data) {
    QByteArray text;
    TMetricsOut out([&](std::string_view chunk) {
        text.append(chunk.data(), qsizetype(chunk.size()));
        return true;
    });
    Render(data, out);
    return text;
}

} // namespace WebMetrics

TMetricsOut::TMetricsOut(std::function<bool(std::string_view)> deliver, size_t chunk)
    : FDeliver(std::move(deliver)), FBuffer(new char[std::max<size_t>(chunk, 64)]) {
    FEnd = FBuffer.get();
    FLimit = FEnd + std::max<size_t>(chunk, 64);
}

void TMetricsOut::AddSlow(std::string_view text) {
    // Fills the buffer, hands it on, and goes on with the rest.
    while (!text.empty()) {
        const size_t room = size_t(FLimit - FEnd);
        const size_t n = std::min(room, text.size());
        std::memcpy(FEnd, text.data(), n);
        FEnd += n;
        text.remove_prefix(n);
        if (FEnd == FLimit) Flush();
    }
}

void TMetricsOut::Flush() {
    const size_t size = size_t(FEnd - FBuffer.get());
    if (!FFailed && size > 0) {
        FTotal += size;
        if (!FDeliver(std::string_view(FBuffer.get(), size))) FFailed = true;
    }
    FEnd = FBuffer.get();
}

void TObjectIndex::Reserve(size_t n) {
    size_t size = 64;
    while (size < 2 * n) size <<= 1;
    if (size <= FSlots.size()) return;
    std::vector<std::pair<const void*, int>> old(size, {nullptr, -1});
    old.swap(FSlots);
    FCount = 0;
    for (const auto& [k, v] : old)
        if (k) Insert(k, v);
}

void TObjectIndex::Insert(const void* key, int value) {
    if (2 * (FCount + 1) > FSlots.size()) {
        // Grown to twice the size at half full, so a search ends at an empty slot soon.
        std::vector<std::pair<const void*, int>> old(std::max<size_t>(64, 2 * FSlots.size()), {nullptr, -1});
        old.swap(FSlots);
        FCount = 0;
        for (const auto& [k, v] : old)
            if (k) Insert(k, v);
    }
    const size_t mask = FSlots.size() - 1;
    for (size_t at = Slot(key, mask);; at = (at + 1) & mask) {
        if (FSlots[at].first == key) return;
        if (!FSlots[at].first) {
            FSlots[at] = {key, value};
            ++FCount;
            return;
        }
    }
}

int TObjectIndex::Find(const void* key) const {
    if (FSlots.empty() || !key) return -1;
    const size_t mask = FSlots.size() - 1;
    for (size_t at = Slot(key, mask);; at = (at + 1) & mask) {
        if (FSlots[at].first == key) return FSlots[at].second;
        if (!FSlots[at].first) return -1;
    }
}

struct TGzipOut::TState {
    z_stream Z{};
};

TGzipOut::TGzipOut(std::function<bool(std::string_view)> deliver, size_t chunk, int level)
    : FDeliver(std::move(deliver)), FBuffer(chunk), FState(std::make_unique<TState>()) {
    // 15 + 16: a gzip header and trailer around the deflate stream; memory level 8 keeps the
    // compressor's own state at some 256 KiB.
    if (deflateInit2(&FState->Z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("cannot start gzip compression");
    FState->Z.next_out = reinterpret_cast<Bytef*>(FBuffer.data());
    FState->Z.avail_out = uInt(FBuffer.size());
}

TGzipOut::~TGzipOut() { deflateEnd(&FState->Z); }

bool TGzipOut::Deflate(int flush) {
    z_stream& z = FState->Z;
    for (;;) {
        const int r = deflate(&z, flush);
        if (r == Z_STREAM_ERROR) throw std::runtime_error("gzip compression failed");
        const size_t filled = FBuffer.size() - z.avail_out;
        // Hand the buffer on when full, or with everything at the end of the stream.
        if (z.avail_out == 0 || (flush == Z_FINISH && filled > 0)) {
            FTotal += filled;
            if (!FDeliver(std::string_view(FBuffer.data(), filled))) {
                FFailed = true;
                return false;
            }
            z.next_out = reinterpret_cast<Bytef*>(FBuffer.data());
            z.avail_out = uInt(FBuffer.size());
        }
        if (flush == Z_FINISH ? r == Z_STREAM_END : (z.avail_in == 0 && z.avail_out > 0)) return true;
    }
}

bool TGzipOut::Write(std::string_view text) {
    if (FFailed) return false;
    z_stream& z = FState->Z;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = uInt(text.size());
    return Deflate(Z_NO_FLUSH);
}

bool TGzipOut::Finish() {
    if (FFailed) return false;
    FState->Z.avail_in = 0;
    return Deflate(Z_FINISH);
}

namespace WebMetrics {
namespace {
// A range of one stretch's items, made as one piece of the text.
struct TUnit {
    uint32_t Section;
    size_t From, To;
};

// Cuts the stretches into ranges of some bytes each, by their lengths: a range of items of
// about the average size of their stretch's items.
std::vector<TUnit> Units(const std::vector<TSection>& plan, size_t target) {
    std::vector<TUnit> units;
    for (uint32_t i = 0; i < plan.size(); ++i) {
        const TSection& s = plan[i];
        if (s.Items == 0) {
            units.push_back({i, 0, 0});
            continue;
        }
        const uint64_t per = std::max<uint64_t>(1, uint64_t(s.Items) * target / std::max<uint64_t>(1, s.Bytes));
        for (size_t from = 0; from < s.Items; from += size_t(per))
            units.push_back({i, from, size_t(std::min<uint64_t>(s.Items, from + per))});
    }
    return units;
}

// Where a piece goes while it is made: a string that keeps its room from piece to piece.
struct TPieceOut {
    std::string& Text;
    void Add(std::string_view text) { Text.append(text.data(), text.size()); }
    void Add(char c) { Text.push_back(c); }
    bool Failed() const { return false; }
};

// The pieces made on several threads at once and handed on in their order on the caller's: the
// text is made (and compressed) faster than a socket takes it, and while one piece is written
// the next are made. A piece is made only when fewer than Window pieces wait to be handed on,
// so the memory stays a few pieces whatever the size of the model or the speed of the reader.
class TOrderedMaker {
public:
    struct TSlot {
        std::string Text;   // the piece's text
        std::string Zipped; // compressed: the deflate blocks of the text
        uint32_t Crc = 0;
        bool Ready = false;
    };
    // threads 0: each piece made on the caller's thread when it is waited for (a small text
    // costs no thread and no hand-off).
    TOrderedMaker(const std::vector<TSection>& plan, const TPrepared& p, std::vector<TUnit> units, int threads, bool gzip)
        : FPlan(plan), FPrepared(p), FUnits(std::move(units)), FGzip(gzip), FInline(threads <= 0),
          FSlots(size_t(2 * std::max(threads, 0) + 2)) {
        if (FInline) {
            if (FGzip && deflateInit2(&FZ, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
                throw std::runtime_error("cannot start gzip compression");
            return;
        }
        try {
            for (int i = 0; i < threads; ++i) FThreads.emplace_back([this] { Run(); });
        } catch (...) {
            Stop();
            for (std::thread& t : FThreads) t.join();
            throw;
        }
    }
    ~TOrderedMaker() {
        Stop();
        for (std::thread& t : FThreads) t.join();
        if (FInline && FGzip) deflateEnd(&FZ);
    }
    size_t Count() const { return FUnits.size(); }
    // Piece k, once made; null when making failed (the failure is rethrown by Finish).
    const TSlot* Wait(size_t k) {
        if (FInline) {
            TSlot& s = FSlots[k % FSlots.size()];
            Make(k, s, FGzip ? &FZ : nullptr);
            std::lock_guard<std::mutex> g(FLock);
            s.Ready = true;
            FHeld += s.Text.size();
            FMostHeld = std::max(FMostHeld, FHeld);
            return &s;
        }
        std::unique_lock<std::mutex> g(FLock);
        TSlot& s = FSlots[k % FSlots.size()];
        FReady.wait(g, [&] { return s.Ready || FFailure; });
        return s.Ready ? &s : nullptr;
    }
    // Piece k was handed on: its slot takes another.
    void Done(size_t k) {
        {
            std::lock_guard<std::mutex> g(FLock);
            TSlot& s = FSlots[k % FSlots.size()];
            s.Ready = false;
            FHeld -= s.Text.size();
            FDelivered = k + 1;
        }
        FRoom.notify_all();
    }
    void Stop() {
        {
            std::lock_guard<std::mutex> g(FLock);
            FStopped = true;
        }
        FRoom.notify_all();
    }
    void Finish() {
        Stop();
        for (std::thread& t : FThreads) t.join();
        FThreads.clear();
        if (FFailure) std::rethrow_exception(FFailure);
    }
    // The most bytes of text made and not yet handed on at any one time.
    uint64_t MostHeld() const { return FMostHeld; }

private:
    void Run() {
        z_stream z{};
        bool zipping = false;
        try {
            if (FGzip) {
                // Raw deflate: the gzip header and trailer are written once around all pieces.
                if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
                    throw std::runtime_error("cannot start gzip compression");
                zipping = true;
            }
            for (;;) {
                size_t k;
                {
                    std::unique_lock<std::mutex> g(FLock);
                    FRoom.wait(g, [&] { return FStopped || FNext >= FUnits.size() || FNext < FDelivered + FSlots.size(); });
                    if (FStopped || FNext >= FUnits.size()) break;
                    k = FNext++;
                }
                TSlot& s = FSlots[k % FSlots.size()];
                Make(k, s, zipping ? &z : nullptr);
                {
                    std::lock_guard<std::mutex> g(FLock);
                    s.Ready = true;
                    FHeld += s.Text.size();
                    FMostHeld = std::max(FMostHeld, FHeld);
                }
                FReady.notify_all();
            }
        } catch (...) {
            {
                std::lock_guard<std::mutex> g(FLock);
                if (!FFailure) FFailure = std::current_exception();
                FStopped = true;
            }
            FReady.notify_all();
            FRoom.notify_all();
        }
        if (zipping) deflateEnd(&z);
    }

    void Make(size_t k, TSlot& s, z_stream* z) {
        const TUnit& u = FUnits[k];
        const TSection& section = FPlan[u.Section];
        s.Text.clear();
        TPieceOut out{s.Text};
        if (u.From == 0) out.Add(section.Lead);
        Items(FPrepared, section, u.From, u.To, out);
        if (!z) return;
        s.Crc = uint32_t(crc32_z(0, reinterpret_cast<const Bytef*>(s.Text.data()), s.Text.size()));
        // Each piece compressed on its own and ended on a byte boundary (a sync flush), the last
        // one closing the stream: the pieces end to end are one deflate stream.
        const bool last = k + 1 == FUnits.size();
        if (deflateReset(z) != Z_OK) throw std::runtime_error("gzip compression failed");
        s.Zipped.resize(deflateBound(z, uLong(s.Text.size())) + 16);
        z->next_in = reinterpret_cast<Bytef*>(s.Text.data());
        z->avail_in = uInt(s.Text.size());
        size_t filled = 0;
        for (;;) {
            z->next_out = reinterpret_cast<Bytef*>(s.Zipped.data() + filled);
            z->avail_out = uInt(s.Zipped.size() - filled);
            const int r = deflate(z, last ? Z_FINISH : Z_SYNC_FLUSH);
            if (r == Z_STREAM_ERROR) throw std::runtime_error("gzip compression failed");
            filled = s.Zipped.size() - z->avail_out;
            if (last ? r == Z_STREAM_END : (z->avail_in == 0 && z->avail_out > 0)) break;
            s.Zipped.resize(s.Zipped.size() * 2);
        }
        s.Zipped.resize(filled);
    }

    const std::vector<TSection>& FPlan;
    const TPrepared& FPrepared;
    const std::vector<TUnit> FUnits;
    const bool FGzip;
    const bool FInline;
    z_stream FZ{}; // the compressor of a maker without threads
    std::vector<TSlot> FSlots;
    std::vector<std::thread> FThreads;
    std::mutex FLock;
    std::condition_variable FReady, FRoom;
    size_t FNext = 0;
    size_t FDelivered = 0;
    uint64_t FHeld = 0;
    uint64_t FMostHeld = 0;
    bool FStopped = false;
    std::exception_ptr FFailure;
};

// Hands on whole buffers of a fixed size, so a socket gets few large writes.
class TBufferedOut {
public:
    TBufferedOut(const std::function<bool(std::string_view)>& deliver, size_t chunk)
        : FDeliver(deliver), FChunk(chunk) {
        FBuffer.reserve(chunk);
    }
    bool Add(std::string_view text) {
        while (!text.empty() && !FFailed) {
            const size_t n = std::min(FChunk - FBuffer.size(), text.size());
            FBuffer.append(text.data(), n);
            text.remove_prefix(n);
            if (FBuffer.size() == FChunk) Flush();
        }
        return !FFailed;
    }
    bool Flush() {
        if (!FFailed && !FBuffer.empty()) {
            FTotal += FBuffer.size();
            FFailed = !FDeliver(FBuffer);
        }
        FBuffer.clear();
        return !FFailed;
    }
    uint64_t Total() const { return FTotal; }

private:
    const std::function<bool(std::string_view)>& FDeliver;
    const size_t FChunk;
    std::string FBuffer;
    uint64_t FTotal = 0;
    bool FFailed = false;
};

void PutLittleEndian(char* to, uint32_t v) {
    for (int i = 0; i < 4; ++i) to[i] = char((v >> (8 * i)) & 0xff);
}
} // namespace
} // namespace WebMetrics

uint64_t TMetricsPage::Send(const std::function<bool(std::string_view)>& send, bool headOnly, bool gzip) const {
    using namespace WebMetrics;
    // Four threads make the text faster than a socket on this machine takes it and compress it
    // at some 1.5 GB/s; the plain text needs fewer.
    // A small model's text (a few pieces) is made on this thread alone: threads would only add
    // their start and the hand-offs, which a loaded machine makes slow.
    const unsigned cores = std::thread::hardware_concurrency();
    const bool few = Data.Services.size() + Data.Nodes.size() < 16384;
    const int helpers = Threads > 0 ? Threads : few ? 1 : int(std::clamp<unsigned>(cores, 1, 4));
    TPrepared prepared;
    std::vector<TSection> plan;
    const QByteArray head = gzip ? GzipHeader() : [&] {
        Prepare(Data, prepared, helpers);
        plan = Plan(Data, prepared);
        return Header(Length(plan));
    }();
    if (!send(View(head))) return 0;
    if (headOnly) return uint64_t(head.size());
    if (gzip) {
        Prepare(Data, prepared, helpers);
        plan = Plan(Data, prepared);
    }
    const bool small = Length(plan) < 4 * uint64_t(UnitBytes);
    const int threads = Threads > 0 ? Threads : small ? 0 : int(std::clamp<unsigned>(cores, 1, gzip ? 4 : 2));
    TOrderedMaker maker(plan, prepared, Units(plan, UnitBytes), threads, gzip);
    uint64_t total = uint64_t(head.size());
    if (!gzip) {
        // Large pieces as they are, cut when larger than a write should be; small ones (the
        // family lines, a short list, a small model's whole text) gathered into one write, so
        // a reader gets few writes and the socket few short segments.
        constexpr size_t small = 32 * 1024, gathered = 256 * 1024;
        std::string pending;
        bool gone = false;
        const auto write = [&](std::string_view text) {
            while (!text.empty() && !gone) {
                const std::string_view part = text.substr(0, 1024 * 1024);
                total += part.size();
                gone = !send(part);
                text.remove_prefix(part.size());
            }
        };
        for (size_t k = 0; k < maker.Count() && !gone; ++k) {
            const TOrderedMaker::TSlot* s = maker.Wait(k);
            if (!s) break;
            if (s->Text.size() < small) {
                pending += s->Text;
                if (pending.size() >= gathered) {
                    write(pending);
                    pending.clear();
                }
            } else {
                write(pending);
                pending.clear();
                write(s->Text);
            }
            maker.Done(k);
        }
        write(pending);
        maker.Finish();
        MostHeld = maker.MostHeld();
        return total;
    }
    // A gzip member around the pieces' deflate blocks; its check value joins those of the pieces.
    TBufferedOut out(send, 64 * 1024);
    static const char member[10] = {'\x1f', '\x8b', 8, 0, 0, 0, 0, 0, 4, 3};
    out.Add(std::string_view(member, sizeof member));
    uLong crc = crc32_z(0, nullptr, 0);
    uint64_t length = 0;
    bool ok = true;
    for (size_t k = 0; k < maker.Count() && ok; ++k) {
        const TOrderedMaker::TSlot* s = maker.Wait(k);
        if (!s) break;
        crc = crc32_combine(crc, s->Crc, z_off_t(s->Text.size()));
        length += s->Text.size();
        ok = out.Add(s->Zipped);
        maker.Done(k);
    }
    maker.Finish();
    MostHeld = maker.MostHeld();
    if (!ok) return total + out.Total();
    char trailer[8];
    PutLittleEndian(trailer, uint32_t(crc));
    PutLittleEndian(trailer + 4, uint32_t(length)); // the length modulo 2^32, as the format has it
    out.Add(std::string_view(trailer, sizeof trailer));
    out.Flush();
    return total + out.Total();
}
