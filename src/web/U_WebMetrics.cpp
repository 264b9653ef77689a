#include "web/U_WebMetrics.h"

#include "web/U_WebPages.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <unordered_map>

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

QByteArray Header() {
    // The charset is named so that a browser shows names outside ASCII as typed.
    return QByteArrayLiteral("HTTP/1.0 200 OK\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8\r\n");
}

namespace {
const char* const StatusNames[4] = {"DOWN", "LATE", "UP", "UNKNOWN"};

void Family(QByteArray& out, const char* name, const char* type, const char* help) {
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

void Sample(QByteArray& out, const char* name, const QByteArray& labels, const QByteArray& value) {
    out += name;
    if (!labels.isEmpty()) {
        out += '{';
        out += labels;
        out += '}';
    }
    out += ' ';
    out += value;
    out += '\n';
}

void Unsigned(QByteArray& out, uint64_t v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, int(r.ptr - buf));
}

// One sample per status value, 1 for the one that holds: a set of states Prometheus can sum,
// alert on and graph without knowing the numbering.
void StatusSet(QByteArray& out, const char* name, const QByteArray& labels, int status) {
    for (int s = 0; s < 4; ++s) {
        out += name;
        out += '{';
        out += labels;
        out += ",status=\"";
        out += StatusNames[s];
        out += "\"} ";
        out += s == status ? '1' : '0';
        out += '\n';
    }
}

void Label(QByteArray& out, const char* name, const QString& value) {
    if (!out.isEmpty()) out += ',';
    out += name;
    out += "=\"";
    out += EscapeLabel(value);
    out += '"';
}

// Two objects with the same names (two nodes called "Server" in one network, say) would give two
// samples of one series, and Prometheus keeps only one of them: the later ones get a label
// with their occurrence number, so every object stays visible.
class TUnique {
public:
    void Make(QByteArray& labels) {
        int& seen = FSeen[std::string(labels.constData(), size_t(labels.size()))];
        if (++seen > 1) {
            labels += ",duplicate=\"";
            Unsigned(labels, uint64_t(seen));
            labels += '"';
        }
    }

private:
    std::unordered_map<std::string, int> FSeen;
};

QByteArray Seconds(double ms) { return Number(ms / 1000.0); }
} // namespace

QByteArray Render(const TMetricsData& d) {
    QByteArray out;
    out.reserve(4096 + qsizetype(d.Nodes.size()) * 400 + qsizetype(d.Services.size()) * 1500);

    Family(out, "nyvora_build_info", "gauge", "The program's version; always 1.");
    QByteArray version;
    Label(version, "version", d.Version);
    Sample(out, "nyvora_build_info", version, "1");
    Family(out, "nyvora_monitored_services", "gauge", "Monitored services in the model.");
    Sample(out, "nyvora_monitored_services", {}, QByteArray::number(qulonglong(d.Services.size())));
    Family(out, "nyvora_monitoring_interval_seconds", "gauge", "Time in which every monitored service is probed once.");
    Sample(out, "nyvora_monitoring_interval_seconds", {}, Number(d.IntervalSeconds));
    if (d.SessionStart > 0) {
        Family(out, "nyvora_session_start_time_seconds", "gauge",
               "Start of the monitoring session, in seconds since 1970-01-01 UTC.");
        Sample(out, "nyvora_session_start_time_seconds", {}, Number(d.SessionStart));
    }
    Family(out, "nyvora_icmp_socket_info", "gauge", "The kind of ICMP socket the Ping probes use; always 1.");
    QByteArray kind;
    Label(kind, "kind", d.IcmpSocket);
    Sample(out, "nyvora_icmp_socket_info", kind, "1");
    Family(out, "nyvora_log_records_written_total", "counter", "Log records written to the log file since the start.");
    QByteArray n;
    Unsigned(n, d.LogRecords);
    Sample(out, "nyvora_log_records_written_total", {}, n);
    Family(out, "nyvora_web_requests_total", "counter", "Requests received by the web status service since the start.");
    n.clear();
    Unsigned(n, d.WebRequests);
    Sample(out, "nyvora_web_requests_total", {}, n);

    Family(out, "nyvora_network_status", "gauge",
           "Status of a network (the lowest of its nodes): 1 for the status that holds, 0 for the others.");
    {
        TUnique unique;
        for (const TMetricsNetwork& net : d.Networks) {
            QByteArray labels;
            Label(labels, "network", net.Network);
            unique.Make(labels);
            StatusSet(out, "nyvora_network_status", labels, net.Status);
        }
    }
    Family(out, "nyvora_node_status", "gauge",
           "Status of a node (the lowest of its interfaces): 1 for the status that holds, 0 for the others.");
    {
        TUnique unique;
        for (const TMetricsNode& node : d.Nodes) {
            QByteArray labels;
            Label(labels, "network", node.Network);
            Label(labels, "node", node.Node);
            unique.Make(labels);
            StatusSet(out, "nyvora_node_status", labels, node.Status);
        }
    }

    std::vector<QByteArray> labels(d.Services.size());
    {
        TUnique unique;
        for (size_t i = 0; i < d.Services.size(); ++i) {
            const TMetricsService& s = d.Services[i];
            QByteArray& l = labels[i];
            Label(l, "network", s.Network);
            Label(l, "node", s.Node);
            Label(l, "address", s.Address);
            Label(l, "dns_name", s.DnsName);
            Label(l, "service", s.Service);
            unique.Make(l);
        }
    }
    Family(out, "nyvora_service_status", "gauge",
           "Latest probe outcome of a monitored service, as the status pages show it: 1 for the status that holds, "
           "0 for the others.");
    for (size_t i = 0; i < d.Services.size(); ++i) StatusSet(out, "nyvora_service_status", labels[i], d.Services[i].Status);

    const auto perService = [&](const char* name, const char* type, const char* help, auto&& value) {
        Family(out, name, type, help);
        for (size_t i = 0; i < d.Services.size(); ++i) {
            const QByteArray v = value(d.Services[i]);
            if (!v.isNull()) Sample(out, name, labels[i], v);
        }
    };
    const auto count = [](uint64_t v) {
        QByteArray b;
        Unsigned(b, v);
        return b;
    };
    perService("nyvora_service_turnaround_seconds", "gauge", "Turnaround of the latest answer.",
               [](const TMetricsService& s) { return s.LastTurnaround >= 0 ? Seconds(s.LastTurnaround) : QByteArray(); });
    perService("nyvora_service_turnaround_min_seconds", "gauge", "Shortest turnaround of the session's history.",
               [](const TMetricsService& s) { return s.ReplyCount > 0 ? Seconds(s.MinTurnaround) : QByteArray(); });
    perService("nyvora_service_turnaround_max_seconds", "gauge", "Longest turnaround of the session's history.",
               [](const TMetricsService& s) { return s.ReplyCount > 0 ? Seconds(s.MaxTurnaround) : QByteArray(); });
    perService("nyvora_service_turnaround_avg_seconds", "gauge", "Average turnaround of the session's history.",
               [](const TMetricsService& s) {
                   return s.ReplyCount > 0 ? Seconds(s.SumTurnaround / s.ReplyCount) : QByteArray();
               });
    perService("nyvora_service_probes_sent_total", "counter", "Probes sent since the service was set up.",
               [&](const TMetricsService& s) { return count(s.Sent); });
    perService("nyvora_service_replies_total", "counter", "Probes answered since the service was set up.",
               [&](const TMetricsService& s) { return count(s.Replies); });
    perService("nyvora_service_timeouts_total", "counter", "Probes without an answer in time since the service was set up.",
               [&](const TMetricsService& s) { return count(s.Timeouts); });
    return out;
}

} // namespace WebMetrics

const QByteArray& TMetricsPage::Response() {
    std::call_once(FOnce, [this] {
        FResponse = WebPages::Response(WebMetrics::Header(), WebMetrics::Render(Data));
        // The copy is not needed any more; it goes now, on the worker, not with the last reference.
        Data = TMetricsData();
    });
    return FResponse;
}
