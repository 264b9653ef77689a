#include "web/U_WebMetrics.h"

#include <QList>
#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <zlib.h>

namespace WebMetrics {

QByteArray EscapeLabel(const QString& value) {
    const QByteArray utf8 = value.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + 4);
    for (char c : utf8) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        default: out += c;
        }
    }
    return out;
}

QByteArray Number(double value) {
    if (std::isnan(value)) return QByteArrayLiteral("NaN");
    if (std::isinf(value)) return value > 0 ? QByteArrayLiteral("+Inf") : QByteArrayLiteral("-Inf");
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
const char* const StatusNames[4] = {"DOWN", "LATE", "UP", "UNKNOWN"};

// Where the count of the text's bytes goes: the text is made twice, once to count for the
// header and once to send, and counting copies nothing.
struct TCountOut {
    uint64_t Total = 0;
    void Add(std::string_view text) { Total += text.size(); }
    void Add(char) { ++Total; }
    bool Failed() const { return false; }
};

// A sample's value, made without an allocation.
struct TValue {
    char Text[40];
    uint8_t Size = 0; // 0: no sample
    std::string_view View() const { return {Text, Size}; }
};

std::string_view View(const QByteArray& b) { return {b.constData(), size_t(b.size())}; }

void Unsigned(std::string& out, uint64_t v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, size_t(r.ptr - buf));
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

// One sample per status value, 1 for the one that holds: a set of states Prometheus can sum,
// alert on and graph without knowing the numbering.
template <class Out> void StatusSet(Out& out, std::string_view name, std::string_view labels, int status) {
    for (int s = 0; s < 4; ++s) {
        out.Add(name);
        out.Add('{');
        out.Add(labels);
        out.Add(",status=\"");
        out.Add(StatusNames[s]);
        out.Add("\"} ");
        out.Add(s == status ? '1' : '0');
        out.Add('\n');
    }
}

void Label(std::string& out, const char* name, const QString& value, bool first = false) {
    if (!first) out += ',';
    out += name;
    out += "=\"";
    out += View(EscapeLabel(value));
    out += '"';
}

// The label sets of one metric family, kept end to end in one block of memory.
// Two objects with the same names (two nodes called "Server" in one network, say) would give two
// samples of one series, and Prometheus keeps only one of them: the later ones get a label
// with their occurrence number, so every object stays visible.
class TLabelSets {
public:
    void Reserve(size_t n, size_t bytes) {
        FEnds.reserve(n);
        FText.reserve(bytes);
    }
    std::string& Text() { return FText; }
    void End() { FEnds.push_back(FText.size()); }
    // After the last set: the repeated ones get their occurrence number.
    void Finish() {
        std::vector<int> occurrence(FEnds.size(), 0);
        bool repeated = false;
        {
            std::unordered_map<std::string_view, int> seen;
            seen.reserve(FEnds.size());
            for (size_t i = 0; i < FEnds.size(); ++i) {
                const int n = ++seen[(*this)[i]];
                if (n > 1) {
                    occurrence[i] = n;
                    repeated = true;
                }
            }
        }
        if (!repeated) return;
        std::string text;
        std::vector<size_t> ends;
        text.reserve(FText.size() + FEnds.size());
        ends.reserve(FEnds.size());
        for (size_t i = 0; i < FEnds.size(); ++i) {
            text += (*this)[i];
            if (occurrence[i] > 1) {
                text += ",duplicate=\"";
                Unsigned(text, uint64_t(occurrence[i]));
                text += '"';
            }
            ends.push_back(text.size());
        }
        FText.swap(text);
        FEnds.swap(ends);
    }
    std::string_view operator[](size_t i) const {
        const size_t from = i == 0 ? 0 : FEnds[i - 1];
        return std::string_view(FText).substr(from, FEnds[i] - from);
    }

private:
    std::string FText;
    std::vector<size_t> FEnds;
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
    const auto r = std::to_chars(v.Text, v.Text + sizeof v.Text, n);
    v.Size = uint8_t(r.ptr - v.Text);
    return v;
}

// The label sets of every family, made once for both makings of the text.
struct TPrepared {
    TLabelSets Networks;
    TLabelSets Nodes;
    TLabelSets Services;
};

void Prepare(const TMetricsData& d, TPrepared& p) {
    for (const TMetricsNetwork& net : d.Networks) {
        Label(p.Networks.Text(), "network", net.Network, true);
        p.Networks.End();
    }
    p.Networks.Finish();
    p.Nodes.Reserve(d.Nodes.size(), d.Nodes.size() * 48);
    for (const TMetricsNode& node : d.Nodes) {
        Label(p.Nodes.Text(), "network", node.Network, true);
        Label(p.Nodes.Text(), "node", node.Node);
        p.Nodes.End();
    }
    p.Nodes.Finish();
    p.Services.Reserve(d.Services.size(), d.Services.size() * 120);
    for (const TMetricsService& s : d.Services) {
        Label(p.Services.Text(), "network", s.Network, true);
        Label(p.Services.Text(), "node", s.Node);
        Label(p.Services.Text(), "address", s.Address);
        Label(p.Services.Text(), "dns_name", s.DnsName);
        Label(p.Services.Text(), "service", s.Service);
        p.Services.End();
    }
    p.Services.Finish();
}

template <class Out> void Emit(const TMetricsData& d, const TPrepared& p, Out& out) {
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

    Family(out, "nyvora_network_status", "gauge",
           "Status of a network (the lowest of its nodes): 1 for the status that holds, 0 for the others.");
    for (size_t i = 0; i < d.Networks.size() && !out.Failed(); ++i)
        StatusSet(out, "nyvora_network_status", p.Networks[i], d.Networks[i].Status);
    Family(out, "nyvora_node_status", "gauge",
           "Status of a node (the lowest of its interfaces): 1 for the status that holds, 0 for the others.");
    for (size_t i = 0; i < d.Nodes.size() && !out.Failed(); ++i)
        StatusSet(out, "nyvora_node_status", p.Nodes[i], d.Nodes[i].Status);

    const TLabelSets& sets = p.Services;
    Family(out, "nyvora_service_status", "gauge",
           "Latest probe outcome of a monitored service, as the status pages show it: 1 for the status that holds, "
           "0 for the others.");
    for (size_t i = 0; i < d.Services.size() && !out.Failed(); ++i)
        StatusSet(out, "nyvora_service_status", sets[i], d.Services[i].Status);

    const auto perService = [&](std::string_view name, std::string_view type, std::string_view help, auto&& value) {
        Family(out, name, type, help);
        for (size_t i = 0; i < d.Services.size() && !out.Failed(); ++i) {
            const TValue v = value(d.Services[i]);
            if (v.Size) Sample(out, name, sets[i], v.View());
        }
    };
    perService("nyvora_service_turnaround_seconds", "gauge", "Turnaround of the latest answer.",
               [](const TMetricsService& s) { return s.LastTurnaround >= 0 ? Seconds(s.LastTurnaround) : TValue(); });
    perService("nyvora_service_turnaround_min_seconds", "gauge", "Shortest turnaround of the session's history.",
               [](const TMetricsService& s) { return s.ReplyCount > 0 ? Seconds(s.MinTurnaround) : TValue(); });
    perService("nyvora_service_turnaround_max_seconds", "gauge", "Longest turnaround of the session's history.",
               [](const TMetricsService& s) { return s.ReplyCount > 0 ? Seconds(s.MaxTurnaround) : TValue(); });
    perService("nyvora_service_turnaround_avg_seconds", "gauge", "Average turnaround of the session's history.",
               [](const TMetricsService& s) {
                   return s.ReplyCount > 0 ? Seconds(s.SumTurnaround / s.ReplyCount) : TValue();
               });
    perService("nyvora_service_probes_sent_total", "counter", "Probes sent since the service was set up.",
               [](const TMetricsService& s) { return Count(s.Sent); });
    perService("nyvora_service_replies_total", "counter", "Probes answered since the service was set up.",
               [](const TMetricsService& s) { return Count(s.Replies); });
    perService("nyvora_service_timeouts_total", "counter", "Probes without an answer in time since the service was set up.",
               [](const TMetricsService& s) { return Count(s.Timeouts); });

    Family(out, "nyvora_service_confirmed_status", "gauge",
           "Status of a monitored service after its retries, the one the log, the Alarms and the mail follow and the "
           "node and network roll up: 1 for the status that holds, 0 for the others.");
    for (size_t i = 0; i < d.Services.size() && !out.Failed(); ++i)
        StatusSet(out, "nyvora_service_confirmed_status", sets[i], d.Services[i].Confirmed);
    perService("nyvora_service_alarm_held", "gauge",
               "1 while the service's alarm waits until the nodes on the path to its node have been probed.",
               [](const TMetricsService& s) { return Count(s.AlarmHeld ? 1 : 0); });
    perService("nyvora_service_alarm_dropped", "gauge",
               "1 when the alarm of the service's change to its confirmed status was dropped because its node was "
               "unreachable behind a failed node; 0 from its next change on.",
               [](const TMetricsService& s) { return Count(s.AlarmDropped ? 1 : 0); });
    Family(out, "nyvora_node_unreachable_behind", "gauge",
           "1 when every path from the monitor to the node passes through the failed node named by behind (its "
           "alarms are held back), 0 otherwise.");
    for (size_t i = 0; i < d.Nodes.size() && !out.Failed(); ++i) {
        labels.assign(p.Nodes[i]);
        Label(labels, "behind", d.Nodes[i].Behind);
        Sample(out, "nyvora_node_unreachable_behind", labels, d.Nodes[i].Behind.isEmpty() ? "0" : "1");
    }
    Family(out, "nyvora_path_probes_sent_total", "counter",
           "Echo requests sent out of the schedule to the nodes on the path to a node whose alarm is held.");
    Sample(out, "nyvora_path_probes_sent_total", {}, Count(d.PathProbesSent).View());
    Family(out, "nyvora_path_probe_timeouts_total", "counter", "Echo requests out of the schedule left without an answer.");
    Sample(out, "nyvora_path_probe_timeouts_total", {}, Count(d.PathProbeTimeouts).View());
    Family(out, "nyvora_alarms_held", "gauge", "Alarms waiting until the nodes on the path to their node have been probed.");
    Sample(out, "nyvora_alarms_held", {}, Count(d.AlarmsHeld).View());
    Family(out, "nyvora_alarms_suppressed_total", "counter", "Alarms dropped because their node is unreachable behind a failed node.");
    Sample(out, "nyvora_alarms_suppressed_total", {}, Count(d.AlarmsSuppressed).View());
}
} // namespace

void Render(const TMetricsData& d, TMetricsOut& out) {
    TPrepared p;
    Prepare(d, p);
    Emit(d, p, out);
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
    : FDeliver(std::move(deliver)), FChunk(chunk) {
    FBuffer.reserve(chunk + 4096);
}

void TMetricsOut::Flush() {
    if (!FFailed && !FBuffer.empty()) {
        FTotal += FBuffer.size();
        if (!FDeliver(FBuffer)) FFailed = true;
    }
    FBuffer.clear();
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

uint64_t TMetricsPage::Send(const std::function<bool(std::string_view)>& send, bool headOnly, bool gzip) const {
    if (gzip) {
        const QByteArray head = WebMetrics::GzipHeader();
        if (!send(WebMetrics::View(head))) return 0;
        if (headOnly) return uint64_t(head.size());
        TGzipOut zipped(send);
        TMetricsOut out([&](std::string_view chunk) { return zipped.Write(chunk); }, 64 * 1024);
        WebMetrics::Render(Data, out);
        if (!out.Failed()) zipped.Finish();
        return uint64_t(head.size()) + zipped.Total();
    }
    WebMetrics::TPrepared prepared;
    WebMetrics::Prepare(Data, prepared);
    WebMetrics::TCountOut count;
    WebMetrics::Emit(Data, prepared, count);
    const QByteArray head = WebMetrics::Header(count.Total);
    if (!send(WebMetrics::View(head))) return 0;
    if (headOnly) return uint64_t(head.size());
    TMetricsOut out(send);
    WebMetrics::Emit(Data, prepared, out);
    out.Flush();
    return uint64_t(head.size()) + out.Total();
}
