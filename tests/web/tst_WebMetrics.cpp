// The metrics page: label escaping and number texts, the whole text for a small copy of a model,
// the page over a socket (on, and off like an unknown page), and the copy of a real model taken
// in slices while the model changes, checked by Prometheus' own promtool.
#include "FakeSource.h"
#include "WebClient.h"
#include "core/U_Alarms.h"
#include "core/U_GenProc.h"
#include "gui/views/U_Controls.h"
#include "gui/views/U_ViewControls.h"
#include "model/ModelTestEnv.h"
#include "model/U_Node.h"
#include "model/U_NodeSettings.h"
#include "model/U_Segment.h"
#include "model/U_ServiceToMonitor.h"
#include "model/U_Services.h"
#include "gui/views/P_Drag.h"
#include "web/U_TCP_Server.h"
#include "web/U_WebMetrics.h"
#include "web/U_WebModel.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>
#include <charconv>
#include <limits>
#include <memory>
#include <thread>

using namespace WebClient;

namespace {
// Finds the first blank line and returns what comes after its four bytes. An answer without one,
// such as that of a connection closed early, gives an empty body.
QByteArray Body(const QByteArray& response) {
    const qsizetype end = response.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : response.mid(end + 4);
}

// Everything Send hands on, joined.
QByteArray Sent(const TMetricsPage& page, bool gzip) {
    QByteArray all;
    // The callback returns true for every chunk, which tells Send that the peer took it; false
    // would end the sending. A chunk is only a view of bytes owned by Send, so they are copied
    // during the call. The header is part of what is returned, so callers cut it off with Body or
    // by its length.
    page.Send(
        [&](std::string_view chunk) {
            all.append(chunk.data(), qsizetype(chunk.size()));
            return true;
        },
        false, gzip);
    return all;
}

// promtool's verdict on a metrics text: its exit code and what it printed.
std::pair<int, QByteArray> Promtool(const QByteArray& text) {
    QProcess p;
    p.start(QStringLiteral("promtool"), {QStringLiteral("check"), QStringLiteral("metrics")});
    // -1 is not a code that promtool can end with, so a machine without the tool gives a failure
    // with a clear text and not a verdict on the metrics.
    if (!p.waitForStarted()) return {-1, "promtool did not start"};
    p.write(text);
    // promtool reads its input to the end before it judges it. Without closing the channel it
    // would wait for more text until the minute below is over.
    p.closeWriteChannel();
    p.waitForFinished(60000);
    // Both outputs are joined, and the tests ask for exit code 0 and no text at all: a mere remark
    // on a name or a help text fails them too.
    return {p.exitCode(), p.readAllStandardOutput() + p.readAllStandardError()};
}

// Many services with names of some length, a few of them repeated, and every kind of outcome.
TMetricsData ManyServices(int count) {
    // count must be above 3, as the remainder below is taken by count - 3. With count 40 the
    // services 37, 38 and 39 repeat the names of 0, 1 and 2; with 4 all four have the same names.
    TMetricsData d;
    d.Version = QStringLiteral("1.5");
    d.IcmpSocket = QStringLiteral("raw");
    d.Networks = {{QStringLiteral("Data centre \"east\""), 2}};
    for (int i = 0; i < count; ++i) {
        TMetricsService s;
        s.Network = d.Networks[0].Network;
        // Names and addresses follow from j, but status and counters from i. A repeated service
        // thus has the same labels as the first one and different values, so the two can be told
        // apart only by their occurrence number.
        const int j = i % (count - 3); // the last three repeat the first
        s.Node = QStringLiteral("host-%1.example").arg(j);
        // j is spread over the last three numbers of the address, 8 bits each in the last two: j =
        // 300 gives 127.0.1.44.
        s.Address = QStringLiteral("127.%1.%2.%3").arg(j >> 16).arg((j >> 8) & 255).arg(j & 255);
        if (j % 3 == 0) s.DnsName = QStringLiteral("h%1.\u00e9xample").arg(j);
        s.Service = QStringLiteral("Ping");
        s.Status = i % 4;
        // Every fifth service keeps the defaults and counts as never answered, so the turnaround
        // lists are shorter than the others. For i = 1 the values are: latest 1, 2 replies,
        // shortest 1, longest 1001 and sum 3.5 * 2 + 1 = 8, an average of 4 ms.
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
        // Each service has a node of the same index and name, so the node list has the same three
        // repetitions as the service list.
        d.Nodes.push_back({s.Network, s.Node, s.Status, QString(), -1});
    }
    return d;
}

// A real model source that removes a node after a given slice, as the user might while a scrape
// of a large model is under way.
class TChangingSource : public TWebModelSource {
public:
    // The real copy of the slice comes first and the node is destroyed afterwards, so the next
    // slice meets a model that no longer has it. Setting Victim to null keeps it from being
    // destroyed twice and tells the test that the removal took place.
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
    // Compared with Calls after it was raised, so 1 means after the first slice and 0 means never.
    int RemoveAfter = 0;
    // Points to a node of the model and is set by the test; it is valid until the removal.
    TNode* Victim = nullptr;
};

// Nodes on one segment, each with an interface on its own loopback address and a Ping service.
struct TNetModel : ModelTestEnv {
    TNetModel() {
        // The default interface's selection is cut down to Ping before the first node is added.
        // Each node then brings just one service, and the tests can count on as many services as
        // nodes.
        App->DefaultInterface->Settings.Edit()->SelectedServices.Clear();
        App->DefaultInterface->Settings.Edit()->SelectedServices.Add(ServicesList->Icmp());
        View = NewView(QStringLiteral("Net"));
        // The segment is 22,000 wide, enough for the places where Add drops the nodes: node 399
        // lands at 50 + 399 * 20 = 8,030.
        Segment = new TSegment(10, 400, 22000, 4, View, QStringLiteral("segment"), false);
    }
    TNode* Add(const QString& name, int i) {
        // Nodes stand in rows of 300, 70 apart across and 80 down. Number 299 is at x = 20,950 and
        // number 300 begins the second row at x = 20, y = 100.
        auto* node = new TNode(Picture(), QStringLiteral("Computer.bmp"), 20 + (i % 300) * 70, 20 + (i / 300) * 80, 32, 32,
                               name, View, true);
        // The three steps are a drag by hand: press on the node, move over the segment and drop
        // there, which connects the two. Every node has a drop point of its own.
        static_cast<TFrameImage*>(Views::Control(node))->MouseDown(Qt::LeftButton, {}, 10, 31);
        Drag::Over(Views::Control(Segment), QPoint(50 + i * 20, 1));
        Drag::Drop(Views::Control(Segment), QPoint(50 + i * 20, 1));
        // The interface is taken only after the drop has connected the node to the segment.
        auto* ni = dynamic_cast<TNodeInt*>(node->Interfaces.at(0));
        ni->SetIpAddress(QStringLiteral("127.0.%1.%2").arg(i / 250).arg(1 + i % 250));
        return node;
    }
    TFormView* View = nullptr;
    TSegment* Segment = nullptr;
};
} // namespace

// The tests go from the small parts to the whole: single texts and labels first, then the complete
// page made by Render, then the same bytes made in pieces, compressed and sent, and last the copy
// of a live model through a server. Render serves as the yardstick for the later ones, so when
// many fail at once WholeText is the place to look first.
class tst_WebMetrics : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void EscapeLabel_data();
    void EscapeLabel();
    void Number_data();
    void Number();
    void WholeText();
    void SecondsText_data();
    void SecondsText();
    void SecondsTextAgreesWithTheLibrary();
    void DecimalText_data();
    void DecimalText();
    void LabelsOfTrickyNames_data();
    void LabelsOfTrickyNames();
    void ManyRepeatedLabelSets();
    void RepeatedLabelSetsInParts();
    void AcceptsGzip_data();
    void AcceptsGzip();
    void GzipStream_data();
    void GzipStream();
    void GzipStopsWhenThePeerIsGone();
    void PiecesMakeThePlainText_data();
    void PiecesMakeThePlainText();
    void SlowReaderKeepsAFewPieces_data();
    void SlowReaderKeepsAFewPieces();
    void SmallTextInOneWrite();
    void PlainStopsWhenThePeerIsGone();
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
    // The value is a backslash and the letter n, not a line feed. Only the backslash is doubled,
    // so a reader gets the two characters back and does not see a line feed.
    QTest::newRow("escaped sequence stays text") << QStringLiteral("\\n") << QByteArray("\\\\n");
    // The text format knows escapes for the backslash, the double quote and the line feed only;
    // other control characters go out unchanged.
    QTest::newRow("carriage return and tab as they are") << QStringLiteral("a\rb\tc") << QByteArray("a\rb\tc");
    QTest::newRow("non-ASCII as UTF-8") << QStringLiteral("Stra\u00dfe \u6771\u4eac") << QByteArray("Stra\xc3\x9f" "e \xe6\x9d\xb1\xe4\xba\xac");
    // The quote is at index 127, the backslash at 254 and the line feed at 255, the last places
    // before 128 and 256. An escaper that works through the text in blocks has to find them at the
    // very end of a block, and the following run of 300 plain characters spans further blocks.
    QTest::newRow("long, escapes at the ends of blocks")
        << QString(QString(127, QLatin1Char('a')) + QStringLiteral("\"") + QString(126, QLatin1Char('b')) + QStringLiteral("\\\n") +
                   QString(300, QLatin1Char('c')) + QStringLiteral("\u00e9\"d"))
        << QByteArray(QByteArray(127, 'a') + "\\\"" + QByteArray(126, 'b') + "\\\\\\n" + QByteArray(300, 'c') + "\xc3\xa9\\\"d");
    // Unescaped, this value would close its label, end the line and begin a sample of its own.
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
    // The shorter of the two notations is used: 13 characters here against 17 for
    // 1.79793678525e+09.
    QTest::newRow("time stamp") << 1797936785.25 << QByteArray("1797936785.25");
    // The fewest digits that still give back exactly the same double when read.
    QTest::newRow("third") << 1.0 / 3.0 << QByteArray("0.3333333333333333");
    // The Prometheus text format spells infinity this way, with its sign.
    QTest::newRow("infinite") << qInf() << QByteArray("+Inf");
}

void tst_WebMetrics::Number() {
    QFETCH(double, value);
    QFETCH(QByteArray, text);
    QCOMPARE(WebMetrics::Number(value), text);
}

// Fixes the complete page, byte for byte: the order of the lists, their HELP and TYPE lines, the
// order of the labels and the samples. Any change to a name or text of a metric has to be made
// here as well, and it also changes what queries on the monitoring side see.
void tst_WebMetrics::WholeText() {
    TMetricsData d;
    d.Version = QStringLiteral("1.5");
    d.IntervalSeconds = 30;
    d.SessionStart = 1797936785.5;
    d.IcmpSocket = QStringLiteral("datagram");
    d.LogRecords = 7;
    d.WebRequests = 12;
    // The network is LATE here although its nodes are DOWN and UP. The page writes the status the
    // data holds and works out none of its own, so the roll-up has to be right before the text is
    // made.
    d.Networks = {{QStringLiteral("Office"), 1}};
    // Two nodes of the same name: the second one gets duplicate="2" in every node list, or the
    // page would have two samples with the same labels. The statuses 0, 1, 2 and 3 are written as
    // DOWN, LATE, UP and UNKNOWN.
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
    // The average is worked out when the text is made: 290 / 4 = 72.5 ms, written as 0.0725
    // seconds.
    a.SumTurnaround = 290;
    a.Sent = 5;
    a.Replies = 4;
    a.Timeouts = 1;
    TMetricsService b; // never answered: no turnaround samples
    b.Network = QStringLiteral("Office");
    b.Node = QStringLiteral("Server");
    b.Address = QStringLiteral("no ip address");
    b.Service = QStringLiteral("http (80)");
    // This service has no line in the four turnaround lists, since there is nothing to report. Its
    // counters are there with 0, so their series exist from the start.
    b.Status = 3;
    b.Confirmed = 1;
    b.AlarmHeld = true;
    d.Services = {a, b};
    // The labels in the order the page gives them. An unknown DNS name stays in as an empty label,
    // so every service has the same set of labels.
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
    // The comparison above fixes the text as written here; promtool shows that Prometheus itself
    // can read that text.
    const auto [code, said] = Promtool(text);
    QVERIFY2(code == 0 && said.isEmpty(), said.constData());
}

// The expected text is the shorter one of fixed and exponent notation, and the fixed one when both
// are equally long. The table has cases on both sides of each point where the choice turns.
void tst_WebMetrics::SecondsText_data() {
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("zero") << qint64(0) << QByteArray("0");
    // 0.001 and 1e-03 both have five characters.
    QTest::newRow("one ms: fixed point wins the tie") << qint64(1) << QByteArray("0.001");
    QTest::newRow("ten ms") << qint64(10) << QByteArray("0.01");
    QTest::newRow("some ms") << qint64(12) << QByteArray("0.012");
    QTest::newRow("just under a second") << qint64(999) << QByteArray("0.999");
    QTest::newRow("one second") << qint64(1000) << QByteArray("1");
    QTest::newRow("trailing zeros of the ms go") << qint64(1500) << QByteArray("1.5");
    QTest::newRow("a minute") << qint64(60000) << QByteArray("60");
    // 10000 and 1e+04 are equally long, so the fixed text stays. One zero more makes it 100000
    // against 1e+05, and in the next row the exponent wins.
    QTest::newRow("fixed as long as the exponent") << qint64(10000000) << QByteArray("10000");
    QTest::newRow("exponent shorter") << qint64(100000000) << QByteArray("1e+05");
    // 1200000 and 1.2e+06 both have seven characters; for ten times as much the fixed text has
    // eight and loses.
    QTest::newRow("fixed wins the tie with digits") << qint64(1200000000) << QByteArray("1200000");
    QTest::newRow("exponent with digits") << qint64(12000000000) << QByteArray("1.2e+07");
    QTest::newRow("many digits stay fixed") << qint64(123456789) << QByteArray("123456.789");
    QTest::newRow("largest int") << qint64(std::numeric_limits<int>::max()) << QByteArray("2147483.647");
    QTest::newRow("negative") << qint64(-5) << QByteArray("-0.005");
    // A value that the fast way does not cover still has to give the same text as the general
    // conversion.
    QTest::newRow("beyond the hand-made range") << qint64(5000000000000) << QByteArray("5e+09");
}

void tst_WebMetrics::SecondsText() {
    QFETCH(qint64, ms);
    QFETCH(QByteArray, text);
    char buf[32];
    // The function returns the place behind the last character and the tests rely on no
    // terminating NUL: the length comes from the difference of the two pointers.
    QCOMPARE(QByteArray(buf, qsizetype(WebMetrics::MillisecondsAsSeconds(buf, ms) - buf)), text);
    // The text the general conversion gives for the same number.
    QCOMPARE(WebMetrics::Number(double(ms) / 1000.0), text);
}

void tst_WebMetrics::SecondsTextAgreesWithTheLibrary() {
    // Every turnaround of up to 20 minutes, and then steps through the range of an int: the
    // hand-made text is the one the library's shortest conversion makes of ms / 1000.
    const auto check = [](qint64 ms) {
        // Both buffers have 32 characters, more than the longest shortest text of a double needs.
        char ours[32], theirs[32];
        const char* end = WebMetrics::MillisecondsAsSeconds(ours, ms);
        const auto r = std::to_chars(theirs, theirs + sizeof theirs, double(ms) / 1000.0);
        // Compares length and contents, so a text that is merely the beginning of the other one
        // does not pass.
        return std::string_view(ours, size_t(end - ours)) == std::string_view(theirs, size_t(r.ptr - theirs));
    };
    for (qint64 ms = 0; ms <= 1200000; ++ms)
        if (!check(ms)) QFAIL(qPrintable(QString::number(ms)));
    // Each step multiplies by 1.5 and adds 7, which gives odd-looking values up to about 10^12.
    // The same value rounded down to whole seconds and to hundreds of seconds brings in the
    // trailing zeros: 4050032 is tried as 4050.032, 4050 and 4000 seconds.
    for (qint64 ms = 1200000; ms <= 999999999999; ms = ms * 3 / 2 + 7)
        for (qint64 m : {ms, ms / 1000 * 1000, ms / 100000 * 100000})
            if (!check(m)) QFAIL(qPrintable(QString::number(m)));
}

void tst_WebMetrics::DecimalText_data() {
    QTest::addColumn<quint64>("value");
    QTest::newRow("zero") << quint64(0);
    QTest::newRow("one digit") << quint64(7);
    QTest::newRow("two digits") << quint64(10);
    QTest::newRow("three digits") << quint64(999);
    // Seven digits here and eight in the next row: where digits are written in pairs, an odd count
    // leaves a single one at the front.
    QTest::newRow("odd count of digits") << quint64(1234567);
    QTest::newRow("even count of digits") << quint64(12345678);
    QTest::newRow("a power of ten") << quint64(10000000000ull);
    // 18446744073709551615 has 20 digits, so the 24 characters of the buffer in DecimalText are
    // enough for every value.
    QTest::newRow("largest") << std::numeric_limits<quint64>::max();
}

void tst_WebMetrics::DecimalText() {
    QFETCH(quint64, value);
    char buf[24];
    QCOMPARE(QByteArray(buf, qsizetype(WebMetrics::Decimal(buf, value) - buf)), QByteArray::number(value));
}

// The labels column holds the service's labels without the service name, which the test appends
// for each of its two services. The names are put into a real model and read back through its
// copy, so what the model does with them is covered as well.
void tst_WebMetrics::LabelsOfTrickyNames_data() {
    QTest::addColumn<QString>("network");
    QTest::addColumn<QString>("node");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("dns");
    QTest::addColumn<QByteArray>("labels"); // of the service; the node's are the first two
    QTest::newRow("plain") << QStringLiteral("Office") << QStringLiteral("Server") << QStringLiteral("127.0.0.1")
                           << QString() << QByteArray("network=\"Office\",node=\"Server\",address=\"127.0.0.1\",dns_name=\"\"");
    QTest::newRow("quotes and backslashes")
        << QStringLiteral("Lab \"A\"\\B") << QStringLiteral("say \"hi\" \\o/") << QStringLiteral("127.0.0.2")
        << QStringLiteral("d\\n\"s")
        << QByteArray("network=\"Lab \\\"A\\\"\\\\B\",node=\"say \\\"hi\\\" \\\\o/\",address=\"127.0.0.2\","
                      "dns_name=\"d\\\\n\\\"s\"");
    // The line feed has to be escaped, as a sample ends at the end of its line; carriage return
    // and tab go out as they are.
    QTest::newRow("line feed, carriage return and tab")
        << QStringLiteral("a\nb") << QStringLiteral("c\rd\te\n") << QStringLiteral("127.0.0.3") << QString()
        << QByteArray("network=\"a\\nb\",node=\"c\rd\te\\n\",address=\"127.0.0.3\",dns_name=\"\"");
    // The escapes come after characters that take two bytes in UTF-8 but one in the QString, so
    // positions in the two texts no longer agree when the first escape is reached.
    QTest::newRow("escapes after characters outside ASCII")
        << QStringLiteral("\u00dcber") << QStringLiteral("\u00e9t\u00e9 \"x\"\\\n\u6771\u4eac")
        << QStringLiteral("127.0.0.4") << QStringLiteral("h\u00f6st.example")
        << QByteArray("network=\"\xc3\x9c" "ber\",node=\"\xc3\xa9t\xc3\xa9 \\\"x\\\"\\\\\\n\xe6\x9d\xb1\xe4\xba\xac\","
                      "address=\"127.0.0.4\",dns_name=\"h\xc3\xb6st.example\"");
    // In the QString this character is a pair of 16-bit units, which must become one sequence of
    // four bytes and not two of three.
    QTest::newRow("a character beyond 16 bits") << QStringLiteral("Net") << QStringLiteral("\U0001F600 ok")
                                                << QStringLiteral("127.0.0.5") << QString()
                                                << QByteArray("network=\"Net\",node=\"\xf0\x9f\x98\x80 ok\",address=\"127.0.0.5\",dns_name=\"\"");
    // 200 plain characters before the first escape: the name does not fit into a small fixed
    // space, and its escapes come after a long run that needs none.
    QTest::newRow("long node name") << QStringLiteral("Net") << QString(QString(200, QLatin1Char('n')) + QStringLiteral("\"\u00fc\\"))
                                    << QStringLiteral("127.0.0.8") << QString()
                                    << QByteArray("network=\"Net\",node=\"" + QByteArray(200, 'n') +
                                                  "\\\"\xc3\xbc\\\\\",address=\"127.0.0.8\",dns_name=\"\"");
    QTest::newRow("IPv6 address") << QStringLiteral("Net") << QStringLiteral("v6") << QStringLiteral("2001:db8::17")
                                  << QStringLiteral("v6.example")
                                  << QByteArray("network=\"Net\",node=\"v6\",address=\"2001:db8::17\",dns_name=\"v6.example\"");
    QTest::newRow("IPv6 link-local with its zone") << QStringLiteral("Net") << QStringLiteral("ll") << QStringLiteral("fe80::1%lo")
                                                   << QString()
                                                   << QByteArray("network=\"Net\",node=\"ll\",address=\"fe80::1%lo\",dns_name=\"\"");
    // The blanks around an address are not part of it and are left out of the label.
    QTest::newRow("address with blanks around") << QStringLiteral("Net") << QStringLiteral("b") << QStringLiteral(" 127.0.0.6  ")
                                                << QString()
                                                << QByteArray("network=\"Net\",node=\"b\",address=\"127.0.0.6\",dns_name=\"\"");
    // A missing address is written as a fixed text, not as an empty label like a missing DNS name.
    QTest::newRow("no address") << QStringLiteral("Net") << QStringLiteral("n") << QString() << QString()
                                << QByteArray("network=\"Net\",node=\"n\",address=\"no ip address\",dns_name=\"\"");
    QTest::newRow("empty names") << QString() << QString() << QStringLiteral("127.0.0.7") << QString()
                                 << QByteArray("network=\"\",node=\"\",address=\"127.0.0.7\",dns_name=\"\"");
}

void tst_WebMetrics::LabelsOfTrickyNames() {
    QFETCH(QString, network);
    QFETCH(QString, node);
    QFETCH(QString, address);
    QFETCH(QString, dns);
    QFETCH(QByteArray, labels);
    TNetModel m;
    m.View->SetCaption(network);
    TNode* n = m.Add(node, 0);
    // Ensures that the model kept the name as given, line feeds included; otherwise the expected
    // labels would be compared with something else.
    QCOMPARE(n->Name(), node);
    auto* ni = dynamic_cast<TNodeInt*>(n->Interfaces.at(0));
    // Replaces the loopback address that Add has set.
    ni->SetIpAddress(address);
    ni->DnsName = dns;
    // A second service on the interface, of another catalogue entry.
    new TServiceToMonitorTCP(ni, AddService(TServiceClass::Tcp, QStringLiteral("w\"eb"), {}, QString(), 8080));
    TMetricsPage page;
    // FillMetrics returns false as long as something is left to copy. The budget of 2^40 ns is
    // about 18 minutes, so time is no reason to stop early here, but the loop keeps to the rule
    // that a caller goes on until it gets true.
    while (!WebModelSource()->FillMetrics(page.Data, int64_t(1) << 40)) {
    }
    const QByteArray text = WebMetrics::Render(page.Data);
    // The node lists carry just the network and the node, which is the part before the address.
    const QByteArray nodeLabels = labels.left(labels.indexOf(",address="));
    const QByteArray ping = labels + ",service=\"Ping\"";
    // A TCP service is shown with its port after the name, and the quote in the name is escaped as
    // in every label.
    const QByteArray web = labels + ",service=\"w\\\"eb (8080)\"";
    // Each line is looked for with a line feed before and after it, so that it has to be a whole
    // line and not a part of a longer one. Nothing has been probed yet, which is why the services
    // are UNKNOWN and their counters 0.
    for (const QByteArray& line : QList<QByteArray>{
             "nyvora_node_status{" + nodeLabels + ",status=\"UNKNOWN\"} 1", "nyvora_node_unreachable_behind{" + nodeLabels + ",behind=\"\"} 0",
          "nyvora_service_status{" + ping + ",status=\"UNKNOWN\"} 1", "nyvora_service_alarm_held{" + ping + "} 0",
          "nyvora_service_probes_sent_total{" + web + "} 0", "nyvora_service_confirmed_status{" + web + ",status=\"DOWN\"} 0"})
        QVERIFY2(text.contains(QByteArray("\n" + line + "\n")), QByteArray(line + "\n---\n" + text).constData());
    // The same text as the writer makes from the names themselves (without the copy's label
    // block): both ways of escaping agree to the byte.
    TMetricsData named = page.Data;
    // The copy brings its labels ready made. With these two cleared, Render has to build them from
    // the name fields, which are filled in below with the raw names.
    named.NodeLabels.Clear();
    named.ServiceLabels.Clear();
    named.Nodes[0].Network = named.Services[0].Network = named.Services[1].Network = network;
    named.Nodes[0].Node = named.Services[0].Node = named.Services[1].Node = node;
    // The copy trims the address and replaces an empty one, so the same has to be done by hand for
    // the second way.
    named.Services[0].Address = named.Services[1].Address = address.trimmed().isEmpty() ? QStringLiteral("no ip address") : address.trimmed();
    named.Services[0].DnsName = named.Services[1].DnsName = dns;
    named.Services[0].Service = QStringLiteral("Ping");
    named.Services[1].Service = QStringLiteral("w\"eb (8080)");
    QCOMPARE(WebMetrics::Render(named), text);
    const auto [code, said] = Promtool(text);
    QVERIFY2(code == 0 && said.isEmpty(), said.constData());
}

// 3,000 nodes share seven names, so each name comes 428 or 429 times, far more often than in a
// sensible model.
void tst_WebMetrics::ManyRepeatedLabelSets() {
    // Nodes of a few names in one network: every repetition of a name gets its occurrence
    // number, in the order of the nodes, however the sets fall in the table that finds them.
    TMetricsData d;
    d.Networks = {{QStringLiteral("Net"), 2}};
    const int count = 3000;
    for (int i = 0; i < count; ++i) {
        TMetricsNode n;
        n.Network = QStringLiteral("Net");
        n.Node = QStringLiteral("n%1").arg(i % 7);
        n.Status = 2;
        d.Nodes.push_back(n);
    }
    const QByteArray text = WebMetrics::Render(d);
    int occurrence[7] = {};
    QByteArray expected;
    for (int i = 0; i < count; ++i) {
        // The first node of a name gets no duplicate label and the second one gets 2: node 7 is
        // the second n0 and carries duplicate="2".
        const int o = ++occurrence[i % 7];
        expected += "nyvora_node_unreachable_behind{network=\"Net\",node=\"n" + QByteArray::number(i % 7) + "\"" +
                    (o > 1 ? ",duplicate=\"" + QByteArray::number(o) + "\"" : QByteArray()) + ",behind=\"\"} 0\n";
    }
    // The expected lines have to follow the TYPE line directly and be followed by the next HELP,
    // so the list has these lines in this order and no others.
    QVERIFY(text.contains(QByteArray("# TYPE nyvora_node_unreachable_behind gauge\n" + expected + "# HELP")));
}

void tst_WebMetrics::RepeatedLabelSetsInParts() {
    // Enough sets for the search for repeats to be shared out to four threads by their hashes:
    // the occurrence numbers are those of the search on one thread, in the order of the sets.
    TMetricsPage page;
    TMetricsData& d = page.Data;
    d.Networks = {{QStringLiteral("Net"), 2}};
    const int count = 70000;
    for (int i = 0; i < count; ++i) {
        // Every seventh node has a name of its own, such as n7 or n14, and the rest share n1 to
        // n6. Of the 70,000 nodes 10,000 fall to each shared name, which gives the highest number
        // expected below.
        d.Nodes.push_back({QStringLiteral("Net"), QStringLiteral("n%1").arg(i % 7 == 0 ? i : i % 7), 2, QString(), 0});
        TMetricsService s;
        s.Network = QStringLiteral("Net");
        // Services are mixed with another period: s1 to s4 come 14,000 times each, and every fifth
        // service has a name that is not repeated.
        s.Node = QStringLiteral("s%1").arg(i % 5 == 0 ? i : i % 5);
        s.Service = QStringLiteral("Ping");
        d.Services.push_back(s);
    }
    page.Threads = 4;
    const QByteArray text = WebMetrics::Render(d);
    // Render makes the yardstick, and Send makes the same text with the four threads set above.
    // Equal bytes mean equal numbers on every one of the repeated sets.
    QVERIFY(Body(Sent(page, false)) == text);
    // The last of each repeated name has the highest number.
    QVERIFY(text.contains("\nnyvora_node_status{network=\"Net\",node=\"n6\",duplicate=\"10000\",status=\"UP\"} 1\n"));
    QVERIFY(text.contains("\nnyvora_service_alarm_held{network=\"Net\",node=\"s4\",address=\"\",dns_name=\"\","
                          "service=\"Ping\",duplicate=\"14000\"} 0\n"));
    // A name that occurs once must not get a number, even if its hash falls together with that of
    // a repeated one.
    QVERIFY(!text.contains("node=\"n7\",duplicate"));
}

void tst_WebMetrics::AcceptsGzip_data() {
    // The rule for the rows: gzip is used only if the client names it, its old name or any coding,
    // with a weight above 0. In doubt the page goes out uncompressed, which every client can read.
    QTest::addColumn<QByteArray>("headers");
    QTest::addColumn<bool>("gzip");
    QTest::newRow("none") << QByteArray("Host: x") << false;
    QTest::newRow("Prometheus") << QByteArray("Accept: text/plain\r\nAccept-Encoding: gzip") << true;
    QTest::newRow("name in any case, no blank") << QByteArray("accept-ENCODING:GZip") << true;
    QTest::newRow("among others, with a weight") << QByteArray("Accept-Encoding: br;q=1.0, gzip;q=0.5, deflate") << true;
    QTest::newRow("refused by q=0") << QByteArray("Accept-Encoding: gzip;q=0") << false;
    // The coding named by itself counts more than the star, although the star comes first and
    // would allow it.
    QTest::newRow("refused by q=0.000 though any is taken") << QByteArray("Accept-Encoding: *, gzip; q=0.000") << false;
    QTest::newRow("any coding") << QByteArray("Accept-Encoding: *") << true;
    QTest::newRow("any refused") << QByteArray("Accept-Encoding: *;q=0") << false;
    QTest::newRow("old name") << QByteArray("Accept-Encoding: x-gzip") << true;
    QTest::newRow("others only") << QByteArray("Accept-Encoding: deflate, br") << false;
    QTest::newRow("identity only") << QByteArray("Accept-Encoding: identity") << false;
    // The name has to match as a whole, not just by its beginning.
    QTest::newRow("a longer coding name") << QByteArray("Accept-Encoding: gzipped") << false;
    // The header's name counts only at the start of a line, not within the value of another one.
    QTest::newRow("in another header's value") << QByteArray("X-Note: Accept-Encoding: gzip") << false;
    // A header given in several lines counts as one list, so the second line still matters after
    // the first has offered nothing of use.
    QTest::newRow("second header line of its own") << QByteArray("Accept-Encoding: br\r\nAccept-Encoding: gzip") << true;
    QTest::newRow("bad weight") << QByteArray("Accept-Encoding: gzip;q=x") << false;
}

void tst_WebMetrics::AcceptsGzip() {
    QFETCH(QByteArray, headers);
    QFETCH(bool, gzip);
    // The request line goes in front, as in a real request, so the search has to step over it. The
    // headers end with a line end but no blank line.
    QCOMPARE(WebMetrics::AcceptsGzip("GET /metrics HTTP/1.1\r\n" + headers + "\r\n"), gzip);
}

void tst_WebMetrics::GzipStream_data() {
    QTest::addColumn<int>("services");
    // Four services are the smallest number ManyServices can make, and all of them have the same
    // names; the occurrence numbers go up to 4.
    QTest::newRow("a few") << 4;
    QTest::newRow("many") << 30000;
}

void tst_WebMetrics::GzipStream() {
    QFETCH(int, services);
    TMetricsPage page;
    page.Data = ManyServices(services);
    const QByteArray plain = WebMetrics::Render(page.Data);
    // Makes sure that the data has repeated label sets at all, so that the comparison below covers
    // them.
    QVERIFY(plain.contains(",duplicate=\"2\""));
    QList<QByteArray> sent;
    const uint64_t total = page.Send(
        [&](std::string_view chunk) {
            sent.append(QByteArray(chunk.data(), qsizetype(chunk.size())));
            return true;
        },
        false, true);
    QVERIFY(!sent.isEmpty());
    // The header goes out as a chunk of its own, which lets the loop below start at 1 and join
    // only compressed bytes.
    QCOMPARE(sent.front(), WebMetrics::GzipHeader());
    QByteArray zipped;
    qsizetype largest = 0;
    for (qsizetype i = 1; i < sent.size(); ++i) {
        zipped += sent[i];
        largest = std::max(largest, sent[i].size());
    }
    // The result of Send counts the header too, not just the body.
    QCOMPARE(total, uint64_t(sent.front().size() + zipped.size()));
    const auto [text, ended] = Gunzip(zipped);
    // The text alone would not be enough: the stream also has to be brought to its proper end, or
    // a client would take the page for cut off.
    QVERIFY(ended);
    QCOMPARE(text, plain);
    // Sent as it is made, in buffers of a size that does not grow with the model.
    QVERIFY2(largest <= 64 * 1024, qPrintable(QString::number(largest)));
    if (services > 1000) {
        // More than three chunks show that a large page is really sent in parts and not collected
        // first.
        QVERIFY2(sent.size() > 3, qPrintable(QString::number(sent.size())));
        // The lines of a page are much alike, so it has to shrink to less than an eighth.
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
    // The first flag asks for the header alone. With gzip the header has no length, so nothing has
    // to be made in order to answer.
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
    // Accepts two chunks and refuses the third, as a socket does when the client has gone away.
    page.Send([&](std::string_view) { return ++calls < 3; }, false, true);
    // The header, one buffer, then the failed one: nothing more is made or sent.
    QCOMPARE(calls, 3);
}

namespace {
// Every kind of line of a list with something odd: a status outside the four, services never
// answered and a turnaround past the hand-made numbers' range, names repeated and outside
// ASCII, a node behind a failed one with a name to escape, a network without nodes.
TMetricsData OddServices() {
    // 40 services are enough to give each oddity an entry of its own, and the last three still
    // repeat the first ones. The values are not meant to be sensible: they are there to show that
    // pieces and threads treat them just as the plain formatter does.
    TMetricsData d = ManyServices(40);
    d.SessionStart = 1797936785.25;
    d.Networks.push_back({QStringLiteral("empty \\ net"), 7});
    d.Services[0].Status = 9;
    d.Services[1].Confirmed = -2;
    // This service would have had answers, since 2 is no multiple of 5. Without a latest
    // turnaround and replies it drops out of the lists in between others that stay.
    d.Services[2].LastTurnaround = -1;
    d.Services[2].ReplyCount = 0;
    // The largest int in milliseconds is written as 2147483.647 seconds.
    d.Services[3].LastTurnaround = std::numeric_limits<int>::max();
    // With five replies the average is worked out and is infinite as well, so this value goes
    // through the general conversion and comes out as +Inf.
    d.Services[4].SumTurnaround = std::numeric_limits<double>::infinity();
    d.Services[5].AlarmHeld = d.Services[6].AlarmDropped = true;
    // Changes the labels of this service alone, with a character beyond 16 bits directly before
    // the three characters that need escaping.
    d.Services[7].Service = QStringLiteral("\U0001F600\"\\\n");
    d.Nodes[3].Behind = QStringLiteral("Gate \"1\"\n\u00e9");
    d.Nodes[4].Status = -1;
    return d;
}
} // namespace

// The unit is the size at which a piece of text is closed, and the number of threads says how many
// make pieces. The rows run from one piece per list to one per line, because mistakes in joining
// show at the borders between pieces.
void tst_WebMetrics::PiecesMakeThePlainText_data() {
    QTest::addColumn<int>("services"); // 0: OddServices
    QTest::addColumn<int>("unitBytes");
    QTest::addColumn<int>("threads");
    // -1 stands for data with nothing but a version: lists without any line still have to come out
    // the same way.
    QTest::newRow("an empty model") << -1 << 256 * 1024 << 0;
    QTest::newRow("odd values, one piece per list") << 0 << (1 << 30) << 1;
    // A limit of one byte is passed by every single line, so each one becomes a piece of its own,
    // first on one thread and in the next row on four.
    QTest::newRow("odd values, a line per piece, one thread") << 0 << 1 << 1;
    QTest::newRow("odd values, a line per piece, four threads") << 0 << 1 << 4;
    QTest::newRow("odd values, the default: on the calling thread") << 0 << 256 * 1024 << 0;
    QTest::newRow("many, the default: on threads") << 30000 << 256 * 1024 << 0;
    QTest::newRow("many, small pieces, three threads") << 5000 << 3000 << 3;
    // Pieces of 4 MiB are more than one write takes, so they have to be cut up again on their way
    // out.
    QTest::newRow("many, pieces larger than a write") << 30000 << 4 * 1024 * 1024 << 2;
}

void tst_WebMetrics::PiecesMakeThePlainText() {
    QFETCH(int, services);
    QFETCH(int, unitBytes);
    QFETCH(int, threads);
    TMetricsPage page;
    if (services < 0) page.Data.Version = QStringLiteral("1.5");
    else page.Data = services == 0 ? OddServices() : ManyServices(services);
    page.UnitBytes = size_t(unitBytes);
    page.Threads = threads;
    // The text made in one go, in order, by the formatter alone.
    const QByteArray plain = WebMetrics::Render(page.Data);
    // The last line of the last list shows that the yardstick itself is complete.
    QVERIFY(plain.endsWith("nyvora_alarms_suppressed_total 0\n"));
    // Made in pieces on several threads: the same bytes, and the length the header announced.
    const QByteArray whole = Sent(page, false);
    // The length has to be known before the first byte of the text goes out, so this also shows
    // that the count made ahead agrees with the text made afterwards.
    QCOMPARE(whole.left(whole.indexOf("\r\n\r\n") + 4), WebMetrics::Header(uint64_t(plain.size())));
    QVERIFY(Body(whole) == plain);
    // Compressed piece by piece: one gzip stream of the same text, its check value and length
    // right (the decoder checks both).
    const QByteArray zipped = Sent(page, true);
    QVERIFY(zipped.startsWith(WebMetrics::GzipHeader()));
    // The header is cut off by its own length, as the compressed bytes after it might contain
    // anything, a blank line included.
    const auto [text, ended] = Gunzip(zipped.mid(WebMetrics::GzipHeader().size()));
    QVERIFY(ended);
    QVERIFY(text == plain);
}

void tst_WebMetrics::SlowReaderKeepsAFewPieces_data() {
    QTest::addColumn<bool>("gzip");
    QTest::newRow("plain") << false;
    QTest::newRow("gzip") << true;
}

void tst_WebMetrics::SlowReaderKeepsAFewPieces() {
    QFETCH(bool, gzip);
    TMetricsPage page;
    page.Data = ManyServices(5000);
    // Small pieces make the text consist of many more of them than may wait at one time; with few
    // large pieces the limit below would never be reached.
    page.UnitBytes = 16 * 1024;
    page.Threads = 4;
    const QByteArray plain = WebMetrics::Render(page.Data);
    // A reader that takes its time over every write: the makers could run far ahead of it.
    QByteArray all;
    page.Send(
        [&](std::string_view chunk) {
            all.append(chunk.data(), qsizetype(chunk.size()));
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            return true;
        },
        false, gzip);
    // The compressed answer is unpacked first, so both rows are compared with the same plain text.
    const QByteArray body = gzip ? Gunzip(all.mid(WebMetrics::GzipHeader().size())).first : Body(all);
    QVERIFY(body == plain);
    // What waits to be written stays a few pieces (ten of them for four makers, each a list's
    // lines of some 16 KiB), whatever the length of the text.
    const uint64_t held = page.MostHeld;
    // The limit is 10 * 20 * 1024 = 204,800 bytes, with room for pieces that run a little over 16
    // KiB. The text has to be over 40 times as long, about 8 MB, so keeping all of it would
    // clearly break the limit.
    QVERIFY2(held > 0 && held <= 10 * 20 * 1024 && plain.size() > 40 * 10 * 20 * 1024,
             qPrintable(QStringLiteral("%1 bytes held of %2").arg(held).arg(plain.size())));
}

void tst_WebMetrics::SmallTextInOneWrite() {
    // A small model's text, made of a piece per list, reaches the socket in one write after the
    // header: a reader that stops after the first lines (curl | grep -q) has all of it by then.
    TMetricsPage page;
    page.Data = OddServices();
    QList<QByteArray> writes;
    page.Send([&](std::string_view chunk) {
        writes.append(QByteArray(chunk.data(), qsizetype(chunk.size())));
        return true;
    });
    // One write is the header and the other the whole text, although the text has several lists
    // and each is made as a piece of its own.
    QCOMPARE(writes.size(), 2);
    QCOMPARE(writes[1], WebMetrics::Render(page.Data));
}

void tst_WebMetrics::PlainStopsWhenThePeerIsGone() {
    TMetricsPage page;
    page.Data = ManyServices(30000);
    // The text is made on a thread of its own ahead of the writes: once a write fails, it stops
    // too, and nothing more is written.
    for (const int good : {1, 2, 5}) {
        int calls = 0;
        qsizetype largest = 0;
        // The callback takes as many chunks as good says and refuses the next. With 1 only the
        // header gets through; 2 and 5 stop it further into the text, while other pieces are still
        // being made.
        page.Send([&](std::string_view piece) {
            largest = std::max(largest, qsizetype(piece.size()));
            return ++calls <= good;
        });
        // The refused call has to be the last one: pieces that are ready by then are thrown away
        // and not offered.
        QCOMPARE(calls, good + 1);
        // No single write is larger than 1 MiB, however much text there is, so the failure of a
        // client is noticed soon.
        QVERIFY2(largest <= 1024 * 1024, qPrintable(QString::number(largest)));
    }
}

void tst_WebMetrics::OverSocket_data() {
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("gzip");
    QTest::newRow("on") << true << false;
    QTest::newRow("on, gzip") << true << true;
    // gzip is asked for here as well, to show that a page that is turned off is refused whatever
    // the headers say.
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
    // This first request is also counted, which is why the metrics page further down reports two.
    QVERIFY(Request(port, "GET /WindowTopPictMode0.html HTTP/1.0\r\n\r\n").contains("Nyvora 1.5"));
    // What Prometheus sends; and the same without compression.
    const QByteArray r = Request(port, QByteArray("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: Prometheus/2.42.0\r\n"
                                                  "Accept: text/plain;version=0.0.4;q=0.5,*/*;q=0.1\r\n") +
                                       (gzip ? "Accept-Encoding: gzip\r\n" : "") + "\r\n");
    // The answer can arrive before the server has finished with the connection. Only when that is
    // done and the worker has ended are its lines complete in the log.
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
        // The compressed answer has no length: it is sent while it is being made, and the end of
        // the connection marks its end.
        QCOMPARE(r.left(r.size() - body.size()),
                 QByteArray("HTTP/1.0 200 OK\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8\r\n"
                            "Content-Encoding: gzip\r\n\r\n"));
        const auto [text, ended] = Gunzip(body);
        QVERIFY(ended);
        body = text;
    } else {
        // Without compression the header announces the length, which has to be that of the body
        // received.
        QCOMPARE(r.left(r.size() - body.size()),
                 QByteArray("HTTP/1.0 200 OK\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8\r\nContent-length: ") +
                     QByteArray::number(body.size()) + "\r\n\r\n");
    }
    QVERIFY2(body.contains("\nnyvora_web_requests_total 2\n"), body.constData());
    QVERIFY(body.contains("\nnyvora_network_status{network=\"Office\",status=\"UP\"} 1\n"));
    // Only the quotes are escaped. The angle brackets and the ampersand stay as they are, for this
    // page is plain text and not HTML.
    QVERIFY(body.contains("\nnyvora_network_status{network=\"Lab <B> & \\\"Test\\\"\",status=\"DOWN\"} 1\n"));
    QVERIFY(body.contains("\nnyvora_monitored_services 0\n"));
    QCOMPARE(env.BugLines(), QStringList());
    // Like every page: accepted, received, its bytes, done.
    QVERIFY(env.AlarmLines().last().endsWith(QStringLiteral(": Thread executed 0")));
    // The count in the log covers header and body, as sent: with gzip it is the compressed size.
    // It stands in the line just before the last one.
    QVERIFY(env.AlarmLines().at(env.AlarmLines().size() - 2).endsWith(QStringLiteral(": ") + QString::number(r.size()) +
                                                                       QStringLiteral(" bytes")));
}

void tst_WebMetrics::FailedCopyClosesTheScrape() {
    // Stands for a model that fails while it is being copied. The exception must not leave the
    // server's event loop, where it would end the program.
    struct TBroken : TFakeSource {
        bool FillMetrics(TMetricsData&, int64_t) override { throw std::runtime_error("model gone"); }
    };
    TestEnv env;
    TBroken model;
    // The temporary source lives until the end of the statement, long enough for its networks to
    // be taken over; the ordinary pages need them later on.
    model.Networks = std::unique_ptr<TFakeSource>(TFakeSource::TwoNetworks())->Networks;
    TTcpServer server;
    server.Source = &model;
    server.Init(true, 0);
    // No status line either: a scraper sees a failed scrape, whereas a page with half the services
    // would look like a valid one.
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
    // One service for each node. The numbers of slices worked out below rest on that.
    QCOMPARE(TServiceToMonitor::ClassVar().List.Count(), 400);
    TChangingSource source;
    // Node 5 is among the first in the list, so its node and its service have both been copied
    // when it is destroyed. The copy has to give them up again.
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
    // More than 8 slices mean that the removal came in the middle of the copy and not after it.
    QVERIFY2(source.Calls > 8, qPrintable(QString::number(source.Calls)));
    QVERIFY(!source.Victim);
    QVERIFY(body.contains("\nnyvora_monitored_services 399\n"));
    QVERIFY(!body.contains("node=\"n5\""));
    // Removing an entry moves the later ones forward in the model's list. A copy that went on by
    // its old position could skip one or take one twice, and a second copy would show as a
    // duplicate.
    QVERIFY(!body.contains("duplicate="));
    // In multiline mode ^ and $ match at every line of the page. The pattern asks for the one
    // status line with 1 of each service and captures the node's name.
    const QRegularExpression up(QStringLiteral("^nyvora_service_status\\{network=\"Net\",node=\"(n\\d+)\",address=\"127\\.0\\.\\d+\\.\\d+\",dns_name=\"\",service=\"Ping\",status=\"UNKNOWN\"\\} 1$"),
                                QRegularExpression::MultilineOption);
    QSet<QString> seen;
    auto it = up.globalMatch(QString::fromUtf8(body));
    int lines = 0;
    while (it.hasNext()) {
        seen.insert(it.next().captured(1));
        ++lines;
    }
    // The two counts belong together: 399 lines mean that none is missing and 399 different names
    // that none is there twice.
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
    // Written without escaping, this name would end its own sample and add a metric with a TYPE
    // line of its own.
    m.Add(QStringLiteral("x\"} 1\n# TYPE evil counter\nevil{a=\"1"), 2);
    // Two nodes of one name and address in one network: both stay visible.
    m.Add(QStringLiteral("twin"), 3);
    TNode* twin = m.Add(QStringLiteral("twin"), 4);
    dynamic_cast<TNodeInt*>(twin->Interfaces.at(0))->SetIpAddress(QStringLiteral("127.0.0.4"));
    // The text has a backslash followed by n, not a line feed. The expected line has the backslash
    // doubled.
    dynamic_cast<TNodeInt*>(a->Interfaces.at(0))->DnsName = QStringLiteral("d\\n\"s");
    TTcpServer server;
    server.Source = WebModelSource();
    server.Init(true, 0);
    const QByteArray body = Body(Request(server.LocalPort(), "GET /metrics HTTP/1.0\r\n\r\n"));
    server.WaitForWorkers();
    // The network's name is part of nearly every line, so its escaped form is written out once;
    // its line feed must appear as a backslash and n.
    const QByteArray net = "network=\"Lab \\\"A\\\"\\\\B\\nC \xc3\x9c" "ber\"";
    QVERIFY2(body.contains(QByteArray("\nnyvora_network_status{" + net + ",status=\"UNKNOWN\"} 1\n")), body.constData());
    QVERIFY(body.contains(QByteArray("\nnyvora_service_status{" + net +
                                     ",node=\"quote\\\" back\\\\slash\\nline feed\",address=\"127.0.0.1\",dns_name=\"d\\\\n\\\"s\","
                                     "service=\"Ping\",status=\"UNKNOWN\"} 1\n")));
    QVERIFY(body.contains(",node=\"\xe6\x9d\xb1\xe4\xba\xac \xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80\","));
    // The second twin is kept apart by its number alone. The label comes after the service's name
    // and before the status.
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
            // The 400 nodes have been copied after seven slices and the eighth has begun on the
            // services. Node 300 is therefore already in the copy as UP, while its service is
            // still to come.
            if (Calls == 8 && Changed) {
                // Both the confirmed status and the latest result are set, as after a failure with
                // the retries used up. ShowStatus then passes the change on to the node in the
                // model, which the test checks afterwards.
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
        // Services start as UNKNOWN. All are set to UP so that the two changed ones are the only
        // differences and the counts below are exact.
        s->Status = s->LastResult = UP;
        s->NodeInt->ShowStatus();
    }
    TServiceToMonitor* retrying = dynamic_cast<TNodeInt*>(nodes[7]->Interfaces.at(0))->ServicesToMonitor.at(0);
    // Only the latest result changes and ShowStatus is not called: the service has missed one
    // probe but is not yet held to be down, so its node has to stay UP.
    retrying->LastResult = DOWN;
    TStatusChangingSource source;
    // Number 300 lies far behind the services copied in the eighth slice, so the change surely
    // comes before its turn.
    source.Changed = dynamic_cast<TNodeInt*>(nodes[300]->Interfaces.at(0))->ServicesToMonitor.at(0);
    TTcpServer server;
    server.Source = &source;
    server.MetricsSliceUs = 0;
    server.Init(true, 0);
    const QByteArray body = Body(Request(server.LocalPort(), "GET /metrics HTTP/1.0\r\n\r\n"));
    server.WaitForWorkers();
    QVERIFY2(source.Calls > 8, qPrintable(QString::number(source.Calls)));
    // Shows that the change did reach the model's node; without it the page could agree only
    // because nothing had happened.
    QCOMPARE(nodes[300]->Status, int(DOWN)); // changed in the model during the copy
    const QByteArray n300 = "network=\"Net\",node=\"n300\"";
    const QByteArray s300 = n300 + ",address=\"127.0.1.51\",dns_name=\"\",service=\"Ping\"";
    const QByteArray n7 = "network=\"Net\",node=\"n7\"";
    const QByteArray s7 = n7 + ",address=\"127.0.0.8\",dns_name=\"\",service=\"Ping\"";
    // The first four lines follow the change of node 300 from the service up to the network. The
    // copy has to work out node and network again from its services, because the node's status
    // that it took over earlier was still UP.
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
    // 400 nodes less number 300. Number 7 is among those that are UP, as its retries are not used
    // up.
    QCOMPARE(upNodes, 399);
    const auto [code, said] = Promtool(body);
    QVERIFY2(code == 0 && said.isEmpty(), said.constData());
}

// The tests with a model use real views, so they need the application object that this macro
// creates before it runs the slots.
QTEST_MAIN(tst_WebMetrics)
#include "tst_WebMetrics.moc"
