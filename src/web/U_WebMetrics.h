#pragma once
// The metrics page of the web status service: the model's statuses, turnarounds and probe
// counts in Prometheus' text exposition format (version 0.0.4), for a Prometheus server that
// scrapes the program on the port of the status pages. The GUI thread copies what is shown into
// a TMetricsData, a slice per turn of its event loop; a worker writes the text from that copy.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <mutex>
#include <vector>

struct TMetricsNetwork {
    QString Network;
    int Status = 3;
};

struct TMetricsNode {
    QString Network;
    QString Node;
    int Status = 3;
};

struct TMetricsService {
    QString Network;
    QString Node;
    QString Address;
    QString DnsName;
    QString Service;
    int Status = 3;          // the latest outcome, as the status pages colour it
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
};

struct TMetricsData {
    QString Version;
    double IntervalSeconds = 60;
    double SessionStart = 0; // seconds since 1970 UTC; 0: no session yet
    QString IcmpSocket;      // "raw", "datagram" or "none"
    uint64_t LogRecords = 0;
    uint64_t WebRequests = 0;
    std::vector<TMetricsNetwork> Networks;
    std::vector<TMetricsNode> Nodes;
    std::vector<TMetricsService> Services;
    TMetricsWalk Walk;
};

namespace WebMetrics {
// A label value as the format wants it: backslash, double quote and line feed escaped, UTF-8.
QByteArray EscapeLabel(const QString& value);
// Seconds with the fewest digits that read back as the same number.
QByteArray Number(double value);
// The body: every metric family with its HELP and TYPE lines.
QByteArray Render(const TMetricsData& data);
QByteArray Header();
} // namespace WebMetrics

// One copy of the model and its response, written once by the first worker that needs it and
// sent to every scrape that asked while the copy was taken.
class TMetricsPage {
public:
    TMetricsData Data;
    // GUI thread only: the connections (socket, serial) waiting for this copy.
    std::vector<std::pair<int, uint64_t>> Waiting;
    const QByteArray& Response();

private:
    std::once_flag FOnce;
    QByteArray FResponse;
};
