// The metrics page: label escaping and number texts, the whole text for a small copy of a model,
// the page over a socket (on, and off like an unknown page), and the copy of a real model taken
// in slices while the model changes, checked by Prometheus' own promtool.
#include "FakeSource.h"
#include "WebClient.h"
#include "core/U_Alarms.h"
#include "core/U_GenProc.h"
#include "model/ModelTestEnv.h"
#include "model/U_Node.h"
#include "model/U_NodeSettings.h"
#include "model/U_Segment.h"
#include "model/U_ServiceToMonitor.h"
#include "model/U_Services.h"
#include "platform/P_Drag.h"
#include "web/U_TCP_Server.h"
#include "web/U_WebMetrics.h"
#include "web/U_WebModel.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>
#include <memory>

using namespace WebClient;

namespace {
QByteArray Body(const QByteArray& response) {
    const qsizetype end = response.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : response.mid(end + 4);
}

// promtool's verdict on a metrics text: its exit code and what it printed.
std::pair<int, QByteArray> Promtool(const QByteArray& text) {
    QProcess p;
    p.start(QStringLiteral("promtool"), {QStringLiteral("check"), QStringLiteral("metrics")});
    if (!p.waitForStarted()) return {-1, "promtool did not start"};
    p.write(text);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return {p.exitCode(), p.readAllStandardOutput() + p.readAllStandardError()};
}

// Many services with names of some length, a few of them repeated, and every kind of outcome.
TMetricsData ManyServices(int count) {
    TMetricsData d;
    d.Version = QStringLiteral("1.5");
    d.IcmpSocket = QStringLiteral("raw");
    d.Networks = {{QStringLiteral("Data centre \"east\""), 2}};
    for (int i = 0; i < count; ++i) {
        TMetricsService s;
        s.Network = d.Networks[0].Network;
        const int j = i % (count - 3); // the last three repeat the first
        s.Node = QStringLiteral("host-%1.example").arg(j);
        s.Address = QStringLiteral("127.%1.%2.%3").arg(j >> 16).arg((j >> 8) & 255).arg(j & 255);
        if (j % 3 == 0) s.DnsName = QStringLiteral("h%1.\u00e9xample").arg(j);
        s.Service = QStringLiteral("Ping");
        s.Status = i % 4;
        if (i % 5) {
            s.LastTurnaround = i % 997;
            s.ReplyCount = 1 + i % 7;
            s.MinTurnaround = i % 13;
            s.MaxTurnaround = 1000 + i % 17;
            s.SumTurnaround = 3.5 * s.ReplyCount + i % 11;
        }
        s.Sent = uint64_t(i) * 3;
        s.Replies = uint64_t(i) * 2;
        s.Timeouts = uint64_t(i);
        d.Services.push_back(s);
        d.Nodes.push_back({s.Network, s.Node, s.Status});
    }
    return d;
}

// A real model source that removes a node after a given slice, as the user might while a scrape
// of a large model is under way.
class TChangingSource : public TWebModelSource {
public:
    bool FillMetrics(TMetricsData& data, int64_t budgetNs) override {
        ++Calls;
        const bool done = TWebModelSource::FillMetrics(data, budgetNs);
        if (Calls == RemoveAfter && Victim) {
            Victim->Destroy(true);
            Victim = nullptr;
        }
        return done;
    }
    int Calls = 0;
    int RemoveAfter = 0;
    TNode* Victim = nullptr;
};

// Nodes on one segment, each with an interface on its own loopback address and a Ping service.
struct TNetModel : ModelTestEnv {
    TNetModel() {
        App->DefaultInterface->Settings->SelectedServices.Clear();
        App->DefaultInterface->Settings->SelectedServices.Add(ServicesList->Icmp());
        View = NewView(QStringLiteral("Net"));
        Segment = new TSegment(10, 400, 22000, 4, View, QStringLiteral("segment"), false);
    }
    TNode* Add(const QString& name, int i) {
        auto* node = new TNode(Picture(), QStringLiteral("Computer.bmp"), 20 + (i % 300) * 70, 20 + (i / 300) * 80, 32, 32,
                               name, View, true);
        static_cast<TFrameImage*>(node->Control)->MouseDown(Qt::LeftButton, {}, 10, 31);
        Drag::Over(Segment->Control, QPoint(50 + i * 20, 1));
        Drag::Drop(Segment->Control, QPoint(50 + i * 20, 1));
        auto* ni = dynamic_cast<TNodeInt*>(node->Interfaces.at(0));
        ni->SetIpAddress(QStringLiteral("127.0.%1.%2").arg(i / 250).arg(1 + i % 250));
        return node;
    }
    TFormView* View = nullptr;
    TSegment* Segment = nullptr;
};
} // namespace

class tst_WebMetrics : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void EscapeLabel_data();
    void EscapeLabel();
    void Number_data();
    void Number();
    void WholeText();
    void AcceptsGzip_data();
    void AcceptsGzip();
    void GzipStream_data();
    void GzipStream();
    void GzipStopsWhenThePeerIsGone();
    void OverSocket_data();
    void OverSocket();
    void FailedCopyClosesTheScrape();
    void SlicedCopyOfChangingModel();
    void HostileNamesPassPromtool();
    void RollUpAgreesWithServices();
};

void tst_WebMetrics::EscapeLabel_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("escaped");
    QTest::newRow("plain") << QStringLiteral("Office 1") << QByteArray("Office 1");
    QTest::newRow("backslash") << QStringLiteral("C:\\net\\") << QByteArray("C:\\\\net\\\\");
    QTest::newRow("double quote") << QStringLiteral("say \"hi\"") << QByteArray("say \\\"hi\\\"");
    QTest::newRow("line feed") << QStringLiteral("a\nb") << QByteArray("a\\nb");
    QTest::newRow("escaped sequence stays text") << QStringLiteral("\\n") << QByteArray("\\\\n");
    QTest::newRow("carriage return and tab as they are") << QStringLiteral("a\rb\tc") << QByteArray("a\rb\tc");
    QTest::newRow("non-ASCII as UTF-8") << QStringLiteral("Stra\u00dfe \u6771\u4eac") << QByteArray("Stra\xc3\x9f" "e \xe6\x9d\xb1\xe4\xba\xac");
    QTest::newRow("closing brace and comma") << QStringLiteral("x\"} 1\ny{a=\"") << QByteArray("x\\\"} 1\\ny{a=\\\"");
}

void tst_WebMetrics::EscapeLabel() {
    QFETCH(QString, value);
    QFETCH(QByteArray, escaped);
    QCOMPARE(WebMetrics::EscapeLabel(value), escaped);
}

void tst_WebMetrics::Number_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("ms to seconds") << 0.012 << QByteArray("0.012");
    QTest::newRow("whole") << 60.0 << QByteArray("60");
    QTest::newRow("time stamp") << 1797936785.25 << QByteArray("1797936785.25");
    QTest::newRow("third") << 1.0 / 3.0 << QByteArray("0.3333333333333333");
    QTest::newRow("infinite") << qInf() << QByteArray("+Inf");
}

void tst_WebMetrics::Number() {
    QFETCH(double, value);
    QFETCH(QByteArray, text);
    QCOMPARE(WebMetrics::Number(value), text);
}

void tst_WebMetrics::WholeText() {
    TMetricsData d;
    d.Version = QStringLiteral("1.5");
    d.IntervalSeconds = 30;
    d.SessionStart = 1797936785.5;
    d.IcmpSocket = QStringLiteral("datagram");
    d.LogRecords = 7;
    d.WebRequests = 12;
    d.Networks = {{QStringLiteral("Office"), 1}};
    d.Nodes = {{QStringLiteral("Office"), QStringLiteral("Server"), 0, QStringLiteral("Gate \"1\"")},
               {QStringLiteral("Office"), QStringLiteral("Server"), 2, QString()}};
    d.PathProbesSent = 3;
    d.PathProbeTimeouts = 2;
    d.AlarmsSuppressed = 4;
    d.AlarmsHeld = 1;
    TMetricsService a;
    a.Network = QStringLiteral("Office");
    a.Node = QStringLiteral("Server");
    a.Address = QStringLiteral("127.0.0.1");
    a.DnsName = QStringLiteral("localhost");
    a.Service = QStringLiteral("Ping");
    a.Status = 2;
    a.Confirmed = 0; // retries reached before the latest probe was answered
    a.AlarmDropped = true;
    a.LastTurnaround = 12;
    a.ReplyCount = 4;
    a.MinTurnaround = 10;
    a.MaxTurnaround = 250;
    a.SumTurnaround = 290;
    a.Sent = 5;
    a.Replies = 4;
    a.Timeouts = 1;
    TMetricsService b; // never answered: no turnaround samples
    b.Network = QStringLiteral("Office");
    b.Node = QStringLiteral("Server");
    b.Address = QStringLiteral("no ip address");
    b.Service = QStringLiteral("http (80)");
    b.Status = 3;
    b.Confirmed = 1;
    b.AlarmHeld = true;
    d.Services = {a, b};
    const QByteArray l1 = "network=\"Office\",node=\"Server\",address=\"127.0.0.1\",dns_name=\"localhost\",service=\"Ping\"";
    const QByteArray l2 = "network=\"Office\",node=\"Server\",address=\"no ip address\",dns_name=\"\",service=\"http (80)\"";
    const QByteArray expected =
        "# HELP nyvora_build_info The program's version; always 1.\n"
        "# TYPE nyvora_build_info gauge\n"
        "nyvora_build_info{version=\"1.5\"} 1\n"
        "# HELP nyvora_monitored_services Monitored services in the model.\n"
        "# TYPE nyvora_monitored_services gauge\n"
        "nyvora_monitored_services 2\n"
        "# HELP nyvora_monitoring_interval_seconds Time in which every monitored service is probed once.\n"
        "# TYPE nyvora_monitoring_interval_seconds gauge\n"
        "nyvora_monitoring_interval_seconds 30\n"
        "# HELP nyvora_session_start_time_seconds Start of the monitoring session, in seconds since 1970-01-01 UTC.\n"
        "# TYPE nyvora_session_start_time_seconds gauge\n"
        "nyvora_session_start_time_seconds 1797936785.5\n"
        "# HELP nyvora_icmp_socket_info The kind of ICMP socket the Ping probes use; always 1.\n"
        "# TYPE nyvora_icmp_socket_info gauge\n"
        "nyvora_icmp_socket_info{kind=\"datagram\"} 1\n"
        "# HELP nyvora_log_records_written_total Log records written to the log file since the start.\n"
        "# TYPE nyvora_log_records_written_total counter\n"
        "nyvora_log_records_written_total 7\n"
        "# HELP nyvora_web_requests_total Requests received by the web status service since the start.\n"
        "# TYPE nyvora_web_requests_total counter\n"
        "nyvora_web_requests_total 12\n"
        "# HELP nyvora_network_status Status of a network (the lowest of its nodes): 1 for the status that holds, 0 for "
        "the others.\n"
        "# TYPE nyvora_network_status gauge\n"
        "nyvora_network_status{network=\"Office\",status=\"DOWN\"} 0\n"
        "nyvora_network_status{network=\"Office\",status=\"LATE\"} 1\n"
        "nyvora_network_status{network=\"Office\",status=\"UP\"} 0\n"
        "nyvora_network_status{network=\"Office\",status=\"UNKNOWN\"} 0\n"
        "# HELP nyvora_node_status Status of a node (the lowest of its interfaces): 1 for the status that holds, 0 for "
        "the others.\n"
        "# TYPE nyvora_node_status gauge\n"
        "nyvora_node_status{network=\"Office\",node=\"Server\",status=\"DOWN\"} 1\n"
        "nyvora_node_status{network=\"Office\",node=\"Server\",status=\"LATE\"} 0\n"
        "nyvora_node_status{network=\"Office\",node=\"Server\",status=\"UP\"} 0\n"
        "nyvora_node_status{network=\"Office\",node=\"Server\",status=\"UNKNOWN\"} 0\n"
        "nyvora_node_status{network=\"Office\",node=\"Server\",duplicate=\"2\",status=\"DOWN\"} 0\n"
        "nyvora_node_status{network=\"Office\",node=\"Server\",duplicate=\"2\",status=\"LATE\"} 0\n"
        "nyvora_node_status{network=\"Office\",node=\"Server\",duplicate=\"2\",status=\"UP\"} 1\n"
        "nyvora_node_status{network=\"Office\",node=\"Server\",duplicate=\"2\",status=\"UNKNOWN\"} 0\n"
        "# HELP nyvora_service_status Latest probe outcome of a monitored service, as the status pages show it: 1 for "
        "the status that holds, 0 for the others.\n"
        "# TYPE nyvora_service_status gauge\n"
        "nyvora_service_status{" + l1 + ",status=\"DOWN\"} 0\n"
        "nyvora_service_status{" + l1 + ",status=\"LATE\"} 0\n"
        "nyvora_service_status{" + l1 + ",status=\"UP\"} 1\n"
        "nyvora_service_status{" + l1 + ",status=\"UNKNOWN\"} 0\n"
        "nyvora_service_status{" + l2 + ",status=\"DOWN\"} 0\n"
        "nyvora_service_status{" + l2 + ",status=\"LATE\"} 0\n"
        "nyvora_service_status{" + l2 + ",status=\"UP\"} 0\n"
        "nyvora_service_status{" + l2 + ",status=\"UNKNOWN\"} 1\n"
        "# HELP nyvora_service_turnaround_seconds Turnaround of the latest answer.\n"
        "# TYPE nyvora_service_turnaround_seconds gauge\n"
        "nyvora_service_turnaround_seconds{" + l1 + "} 0.012\n"
        "# HELP nyvora_service_turnaround_min_seconds Shortest turnaround of the session's history.\n"
        "# TYPE nyvora_service_turnaround_min_seconds gauge\n"
        "nyvora_service_turnaround_min_seconds{" + l1 + "} 0.01\n"
        "# HELP nyvora_service_turnaround_max_seconds Longest turnaround of the session's history.\n"
        "# TYPE nyvora_service_turnaround_max_seconds gauge\n"
        "nyvora_service_turnaround_max_seconds{" + l1 + "} 0.25\n"
        "# HELP nyvora_service_turnaround_avg_seconds Average turnaround of the session's history.\n"
        "# TYPE nyvora_service_turnaround_avg_seconds gauge\n"
        "nyvora_service_turnaround_avg_seconds{" + l1 + "} 0.0725\n"
        "# HELP nyvora_service_probes_sent_total Probes sent since the service was set up.\n"
        "# TYPE nyvora_service_probes_sent_total counter\n"
        "nyvora_service_probes_sent_total{" + l1 + "} 5\n"
        "nyvora_service_probes_sent_total{" + l2 + "} 0\n"
        "# HELP nyvora_service_replies_total Probes answered since the service was set up.\n"
        "# TYPE nyvora_service_replies_total counter\n"
        "nyvora_service_replies_total{" + l1 + "} 4\n"
        "nyvora_service_replies_total{" + l2 + "} 0\n"
        "# HELP nyvora_service_timeouts_total Probes without an answer in time since the service was set up.\n"
        "# TYPE nyvora_service_timeouts_total counter\n"
        "nyvora_service_timeouts_total{" + l1 + "} 1\n"
        "nyvora_service_timeouts_total{" + l2 + "} 0\n"
        "# HELP nyvora_service_confirmed_status Status of a monitored service after its retries, the one the log, the "
        "Alarms and the mail follow and the node and network roll up: 1 for the status that holds, 0 for the others.\n"
        "# TYPE nyvora_service_confirmed_status gauge\n"
        "nyvora_service_confirmed_status{" + l1 + ",status=\"DOWN\"} 1\n"
        "nyvora_service_confirmed_status{" + l1 + ",status=\"LATE\"} 0\n"
        "nyvora_service_confirmed_status{" + l1 + ",status=\"UP\"} 0\n"
        "nyvora_service_confirmed_status{" + l1 + ",status=\"UNKNOWN\"} 0\n"
        "nyvora_service_confirmed_status{" + l2 + ",status=\"DOWN\"} 0\n"
        "nyvora_service_confirmed_status{" + l2 + ",status=\"LATE\"} 1\n"
        "nyvora_service_confirmed_status{" + l2 + ",status=\"UP\"} 0\n"
        "nyvora_service_confirmed_status{" + l2 + ",status=\"UNKNOWN\"} 0\n"
        "# HELP nyvora_service_alarm_held 1 while the service's alarm waits until the nodes on the path to its node have "
        "been probed.\n"
        "# TYPE nyvora_service_alarm_held gauge\n"
        "nyvora_service_alarm_held{" + l1 + "} 0\n"
        "nyvora_service_alarm_held{" + l2 + "} 1\n"
        "# HELP nyvora_service_alarm_dropped 1 when the alarm of the service's change to its confirmed status was dropped "
        "because its node was unreachable behind a failed node; 0 from its next change on.\n"
        "# TYPE nyvora_service_alarm_dropped gauge\n"
        "nyvora_service_alarm_dropped{" + l1 + "} 1\n"
        "nyvora_service_alarm_dropped{" + l2 + "} 0\n"
        "# HELP nyvora_node_unreachable_behind 1 when every path from the monitor to the node passes through the failed "
        "node named by behind (its alarms are held back), 0 otherwise.\n"
        "# TYPE nyvora_node_unreachable_behind gauge\n"
        "nyvora_node_unreachable_behind{network=\"Office\",node=\"Server\",behind=\"Gate \\\"1\\\"\"} 1\n"
        "nyvora_node_unreachable_behind{network=\"Office\",node=\"Server\",duplicate=\"2\",behind=\"\"} 0\n"
        "# HELP nyvora_path_probes_sent_total Echo requests sent out of the schedule to the nodes on the path to a node "
        "whose alarm is held.\n"
        "# TYPE nyvora_path_probes_sent_total counter\n"
        "nyvora_path_probes_sent_total 3\n"
        "# HELP nyvora_path_probe_timeouts_total Echo requests out of the schedule left without an answer.\n"
        "# TYPE nyvora_path_probe_timeouts_total counter\n"
        "nyvora_path_probe_timeouts_total 2\n"
        "# HELP nyvora_alarms_held Alarms waiting until the nodes on the path to their node have been probed.\n"
        "# TYPE nyvora_alarms_held gauge\n"
        "nyvora_alarms_held 1\n"
        "# HELP nyvora_alarms_suppressed_total Alarms dropped because their node is unreachable behind a failed node.\n"
        "# TYPE nyvora_alarms_suppressed_total counter\n"
        "nyvora_alarms_suppressed_total 4\n";
    const QByteArray text = WebMetrics::Render(d);
    QCOMPARE(text, expected);
    const auto [code, said] = Promtool(text);
    QVERIFY2(code == 0 && said.isEmpty(), said.constData());
}

void tst_WebMetrics::AcceptsGzip_data() {
    QTest::addColumn<QByteArray>("headers");
    QTest::addColumn<bool>("gzip");
    QTest::newRow("none") << QByteArray("Host: x") << false;
    QTest::newRow("Prometheus") << QByteArray("Accept: text/plain\r\nAccept-Encoding: gzip") << true;
    QTest::newRow("name in any case, no blank") << QByteArray("accept-ENCODING:GZip") << true;
    QTest::newRow("among others, with a weight") << QByteArray("Accept-Encoding: br;q=1.0, gzip;q=0.5, deflate") << true;
    QTest::newRow("refused by q=0") << QByteArray("Accept-Encoding: gzip;q=0") << false;
    QTest::newRow("refused by q=0.000 though any is taken") << QByteArray("Accept-Encoding: *, gzip; q=0.000") << false;
    QTest::newRow("any coding") << QByteArray("Accept-Encoding: *") << true;
    QTest::newRow("any refused") << QByteArray("Accept-Encoding: *;q=0") << false;
    QTest::newRow("old name") << QByteArray("Accept-Encoding: x-gzip") << true;
    QTest::newRow("others only") << QByteArray("Accept-Encoding: deflate, br") << false;
    QTest::newRow("identity only") << QByteArray("Accept-Encoding: identity") << false;
    QTest::newRow("a longer coding name") << QByteArray("Accept-Encoding: gzipped") << false;
    QTest::newRow("in another header's value") << QByteArray("X-Note: Accept-Encoding: gzip") << false;
    QTest::newRow("second header line of its own") << QByteArray("Accept-Encoding: br\r\nAccept-Encoding: gzip") << true;
    QTest::newRow("bad weight") << QByteArray("Accept-Encoding: gzip;q=x") << false;
}

void tst_WebMetrics::AcceptsGzip() {
    QFETCH(QByteArray, headers);
    QFETCH(bool, gzip);
    QCOMPARE(WebMetrics::AcceptsGzip("GET /metrics HTTP/1.1\r\n" + headers + "\r\n"), gzip);
}

void tst_WebMetrics::GzipStream_data() {
    QTest::addColumn<int>("services");
    QTest::newRow("a few") << 4;
    QTest::newRow("many") << 30000;
}

void tst_WebMetrics::GzipStream() {
    QFETCH(int, services);
    TMetricsPage page;
    page.Data = ManyServices(services);
    const QByteArray plain = WebMetrics::Render(page.Data);
    QVERIFY(plain.contains(",duplicate=\"2\""));
    QList<QByteArray> sent;
    const uint64_t total = page.Send(
        [&](std::string_view chunk) {
            sent.append(QByteArray(chunk.data(), qsizetype(chunk.size())));
            return true;
        },
        false, true);
    QVERIFY(!sent.isEmpty());
    QCOMPARE(sent.front(), WebMetrics::GzipHeader());
    QByteArray zipped;
    qsizetype largest = 0;
    for (qsizetype i = 1; i < sent.size(); ++i) {
        zipped += sent[i];
        largest = std::max(largest, sent[i].size());
    }
    QCOMPARE(total, uint64_t(sent.front().size() + zipped.size()));
    const auto [text, ended] = Gunzip(zipped);
    QVERIFY(ended);
    QCOMPARE(text, plain);
    // Sent as it is made, in buffers of a size that does not grow with the model.
    QVERIFY2(largest <= 64 * 1024, qPrintable(QString::number(largest)));
    if (services > 1000) {
        QVERIFY2(sent.size() > 3, qPrintable(QString::number(sent.size())));
        QVERIFY2(zipped.size() * 8 < plain.size(), qPrintable(QStringLiteral("%1 of %2").arg(zipped.size()).arg(plain.size())));
    }
    // Without gzip: the length counted first, then the same text.
    QByteArray whole;
    page.Send([&](std::string_view chunk) {
        whole.append(chunk.data(), qsizetype(chunk.size()));
        return true;
    });
    QCOMPARE(whole, WebMetrics::Header(uint64_t(plain.size())) + plain);
    // A HEAD request: the header alone.
    sent.clear();
    page.Send(
        [&](std::string_view chunk) {
            sent.append(QByteArray(chunk.data(), qsizetype(chunk.size())));
            return true;
        },
        true, true);
    QCOMPARE(sent, QList<QByteArray>{WebMetrics::GzipHeader()});
}

void tst_WebMetrics::GzipStopsWhenThePeerIsGone() {
    TMetricsPage page;
    page.Data = ManyServices(30000);
    int calls = 0;
    page.Send([&](std::string_view) { return ++calls < 3; }, false, true);
    // The header, one buffer, then the failed one: nothing more is made or sent.
    QCOMPARE(calls, 3);
}

void tst_WebMetrics::OverSocket_data() {
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("gzip");
    QTest::newRow("on") << true << false;
    QTest::newRow("on, gzip") << true << true;
    QTest::newRow("off: an unknown page") << false << true;
}

void tst_WebMetrics::OverSocket() {
    QFETCH(bool, enabled);
    QFETCH(bool, gzip);
    TestEnv env;
    std::unique_ptr<TFakeSource> model(TFakeSource::TwoNetworks());
    TTcpServer server;
    server.Source = model.get();
    server.MetricsEnabled = enabled;
    server.Init(true, 0);
    QVERIFY(server.Listening());
    const uint16_t port = server.LocalPort();
    QVERIFY(Request(port, "GET /WindowTopPictMode0.html HTTP/1.0\r\n\r\n").contains("Nyvora 1.5"));
    // What Prometheus sends; and the same without compression.
    const QByteArray r = Request(port, QByteArray("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: Prometheus/2.42.0\r\n"
                                                  "Accept: text/plain;version=0.0.4;q=0.5,*/*;q=0.1\r\n") +
                                       (gzip ? "Accept-Encoding: gzip\r\n" : "") + "\r\n");
    QTRY_COMPARE(server.OpenConnections.size(), 0);
    server.WaitForWorkers();
    if (!enabled) {
        // Like any path that names no page: not found, and nothing for the Bugs panel.
        QVERIFY2(r.startsWith("HTTP/1.0 404 Not Found\r\n"), r.constData());
        QCOMPARE(env.BugLines(), QStringList());
        return;
    }
    QByteArray body = Body(r);
    if (gzip) {
        QCOMPARE(r.left(r.size() - body.size()),
                 QByteArray("HTTP/1.0 200 OK\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8\r\n"
                            "Content-Encoding: gzip\r\n\r\n"));
        const auto [text, ended] = Gunzip(body);
        QVERIFY(ended);
        body = text;
    } else {
        QCOMPARE(r.left(r.size() - body.size()),
                 QByteArray("HTTP/1.0 200 OK\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8\r\nContent-length: ") +
                     QByteArray::number(body.size()) + "\r\n\r\n");
    }
    QVERIFY2(body.contains("\nnyvora_web_requests_total 2\n"), body.constData());
    QVERIFY(body.contains("\nnyvora_network_status{network=\"Office\",status=\"UP\"} 1\n"));
    QVERIFY(body.contains("\nnyvora_network_status{network=\"Lab <B> & \\\"Test\\\"\",status=\"DOWN\"} 1\n"));
    QVERIFY(body.contains("\nnyvora_monitored_services 0\n"));
    QCOMPARE(env.BugLines(), QStringList());
    // Like every page: accepted, received, its bytes, done.
    QVERIFY(env.AlarmLines().last().endsWith(QStringLiteral(": Thread executed 0")));
    QVERIFY(env.AlarmLines().at(env.AlarmLines().size() - 2).endsWith(QStringLiteral(": ") + QString::number(r.size()) +
                                                                       QStringLiteral(" bytes")));
}

void tst_WebMetrics::FailedCopyClosesTheScrape() {
    struct TBroken : TFakeSource {
        bool FillMetrics(TMetricsData&, int64_t) override { throw std::runtime_error("model gone"); }
    };
    TestEnv env;
    TBroken model;
    model.Networks = std::unique_ptr<TFakeSource>(TFakeSource::TwoNetworks())->Networks;
    TTcpServer server;
    server.Source = &model;
    server.Init(true, 0);
    QCOMPARE(Request(server.LocalPort(), "GET /metrics HTTP/1.0\r\n\r\n"), QByteArray());
    QTRY_COMPARE(server.OpenConnections.size(), 0);
    QCOMPARE(env.BugLines().size(), 1);
    QVERIFY2(env.BugLines()[0].endsWith(QStringLiteral("Method:  GatherMetrics. Error: model gone")), qPrintable(env.BugLines()[0]));
    // The service goes on serving.
    QVERIFY(Request(server.LocalPort(), "GET /WindowTopPictMode0.html HTTP/1.0\r\n\r\n").contains("Nyvora 1.5"));
    server.WaitForWorkers();
}

void tst_WebMetrics::SlicedCopyOfChangingModel() {
    TNetModel m;
    std::vector<TNode*> nodes;
    for (int i = 0; i < 400; ++i) nodes.push_back(m.Add(QStringLiteral("n%1").arg(i), i));
    QCOMPARE(TServiceToMonitor::ClassVar().List.Count(), 400);
    TChangingSource source;
    source.Victim = nodes[5];
    // 400 nodes at 63 a slice take 7 slices: the 8th copies services past the victim's.
    source.RemoveAfter = 8;
    TTcpServer server;
    server.Source = &source;
    // The smallest slice: one check of the clock's worth of objects per turn.
    server.MetricsSliceUs = 0;
    server.Init(true, 0);
    QVERIFY(server.Listening());
    const QByteArray body = Body(Request(server.LocalPort(), "GET /metrics HTTP/1.0\r\n\r\n"));
    server.WaitForWorkers();
    QVERIFY2(source.Calls > 8, qPrintable(QString::number(source.Calls)));
    QVERIFY(!source.Victim);
    QVERIFY(body.contains("\nnyvora_monitored_services 399\n"));
    QVERIFY(!body.contains("node=\"n5\""));
    QVERIFY(!body.contains("duplicate="));
    const QRegularExpression up(QStringLiteral("^nyvora_service_status\\{network=\"Net\",node=\"(n\\d+)\",address=\"127\\.0\\.\\d+\\.\\d+\",dns_name=\"\",service=\"Ping\",status=\"UNKNOWN\"\\} 1$"),
                                QRegularExpression::MultilineOption);
    QSet<QString> seen;
    auto it = up.globalMatch(QString::fromUtf8(body));
    int lines = 0;
    while (it.hasNext()) {
        seen.insert(it.next().captured(1));
        ++lines;
    }
    QCOMPARE(lines, 399);
    QCOMPARE(seen.size(), 399);
    QVERIFY(seen.contains(QStringLiteral("n0")) && seen.contains(QStringLiteral("n399")));
    const auto [code, said] = Promtool(body);
    QVERIFY2(code == 0 && said.isEmpty(), said.constData());
}

void tst_WebMetrics::HostileNamesPassPromtool() {
    TNetModel m;
    m.View->SetCaption(QStringLiteral("Lab \"A\"\\B\nC \u00dcber"));
    TNode* a = m.Add(QStringLiteral("quote\" back\\slash\nline feed"), 0);
    m.Add(QStringLiteral("\u6771\u4eac \u00e9t\u00e9 \U0001F600"), 1);
    m.Add(QStringLiteral("x\"} 1\n# TYPE evil counter\nevil{a=\"1"), 2);
    // Two nodes of one name and address in one network: both stay visible.
    m.Add(QStringLiteral("twin"), 3);
    TNode* twin = m.Add(QStringLiteral("twin"), 4);
    dynamic_cast<TNodeInt*>(twin->Interfaces.at(0))->SetIpAddress(QStringLiteral("127.0.0.4"));
    dynamic_cast<TNodeInt*>(a->Interfaces.at(0))->DnsName = QStringLiteral("d\\n\"s");
    TTcpServer server;
    server.Source = WebModelSource();
    server.Init(true, 0);
    const QByteArray body = Body(Request(server.LocalPort(), "GET /metrics HTTP/1.0\r\n\r\n"));
    server.WaitForWorkers();
    const QByteArray net = "network=\"Lab \\\"A\\\"\\\\B\\nC \xc3\x9c" "ber\"";
    QVERIFY2(body.contains(QByteArray("\nnyvora_network_status{" + net + ",status=\"UNKNOWN\"} 1\n")), body.constData());
    QVERIFY(body.contains(QByteArray("\nnyvora_service_status{" + net +
                                     ",node=\"quote\\\" back\\\\slash\\nline feed\",address=\"127.0.0.1\",dns_name=\"d\\\\n\\\"s\","
                                     "service=\"Ping\",status=\"UNKNOWN\"} 1\n")));
    QVERIFY(body.contains(",node=\"\xe6\x9d\xb1\xe4\xba\xac \xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80\","));
    QVERIFY(body.contains(",node=\"twin\",address=\"127.0.0.4\",dns_name=\"\",service=\"Ping\",duplicate=\"2\",status=\"UP\"} 0\n"));
    // The names never start a line of their own.
    QVERIFY(!body.contains("\n# TYPE evil"));
    QVERIFY(!body.contains("\nevil"));
    const auto [code, said] = Promtool(body);
    QVERIFY2(code == 0 && said.isEmpty(), said.constData());
}

void tst_WebMetrics::RollUpAgreesWithServices() {
    // A service's status changes while a scrape copies the model in slices, after its node was
    // copied and before the service is: the copy's node and network still roll up from what the
    // copy holds of its services. Another service has failed its latest probe but not its retries.
    struct TStatusChangingSource : TWebModelSource {
        bool FillMetrics(TMetricsData& data, int64_t budgetNs) override {
            ++Calls;
            const bool done = TWebModelSource::FillMetrics(data, budgetNs);
            if (Calls == 8 && Changed) {
                Changed->Status = Changed->LastResult = DOWN;
                Changed->NodeInt->ShowStatus();
            }
            return done;
        }
        int Calls = 0;
        TServiceToMonitor* Changed = nullptr;
    };
    TNetModel m;
    std::vector<TNode*> nodes;
    for (int i = 0; i < 400; ++i) nodes.push_back(m.Add(QStringLiteral("n%1").arg(i), i));
    for (TServiceToMonitor* s : TServiceToMonitor::ClassVar().List) {
        s->Status = s->LastResult = UP;
        s->NodeInt->ShowStatus();
    }
    TServiceToMonitor* retrying = dynamic_cast<TNodeInt*>(nodes[7]->Interfaces.at(0))->ServicesToMonitor.at(0);
    retrying->LastResult = DOWN;
    TStatusChangingSource source;
    source.Changed = dynamic_cast<TNodeInt*>(nodes[300]->Interfaces.at(0))->ServicesToMonitor.at(0);
    TTcpServer server;
    server.Source = &source;
    server.MetricsSliceUs = 0;
    server.Init(true, 0);
    const QByteArray body = Body(Request(server.LocalPort(), "GET /metrics HTTP/1.0\r\n\r\n"));
    server.WaitForWorkers();
    QVERIFY2(source.Calls > 8, qPrintable(QString::number(source.Calls)));
    QCOMPARE(nodes[300]->Status, int(DOWN)); // changed in the model during the copy
    const QByteArray n300 = "network=\"Net\",node=\"n300\"";
    const QByteArray s300 = n300 + ",address=\"127.0.1.51\",dns_name=\"\",service=\"Ping\"";
    const QByteArray n7 = "network=\"Net\",node=\"n7\"";
    const QByteArray s7 = n7 + ",address=\"127.0.0.8\",dns_name=\"\",service=\"Ping\"";
    const QList<QByteArray> lines{
        "nyvora_service_confirmed_status{" + s300 + ",status=\"DOWN\"} 1",
        "nyvora_service_status{" + s300 + ",status=\"DOWN\"} 1",
        "nyvora_node_status{" + n300 + ",status=\"DOWN\"} 1",
        "nyvora_network_status{network=\"Net\",status=\"DOWN\"} 1",
        // Failed its latest probe, retries not reached: the latest outcome and the confirmed
        // status differ, and the node follows the confirmed one.
        "nyvora_service_status{" + s7 + ",status=\"DOWN\"} 1",
        "nyvora_service_confirmed_status{" + s7 + ",status=\"UP\"} 1",
        "nyvora_node_status{" + n7 + ",status=\"UP\"} 1",
        "nyvora_node_unreachable_behind{" + n7 + ",behind=\"\"} 0",
        "nyvora_service_alarm_held{" + s7 + "} 0",
    };
    for (const QByteArray& line : lines) QVERIFY2(body.contains(QByteArray("\n" + line + "\n")), line.constData());
    // Every node of the copy agrees with the services of the copy.
    const QRegularExpression nodeUp(QStringLiteral("^nyvora_node_status\\{network=\"Net\",node=\"n\\d+\",status=\"UP\"\\} 1$"),
                                    QRegularExpression::MultilineOption);
    int upNodes = 0;
    for (auto it = nodeUp.globalMatch(QString::fromUtf8(body)); it.hasNext(); it.next()) ++upNodes;
    QCOMPARE(upNodes, 399);
    const auto [code, said] = Promtool(body);
    QVERIFY2(code == 0 && said.isEmpty(), said.constData());
}

QTEST_MAIN(tst_WebMetrics)
#include "tst_WebMetrics.moc"
