// A router that fails at any moment of the monitoring interval, in networks of namespaces:
// monitor | router | two hosts behind it, Ping every 10 s, Retries 1, alarm mail to aiosmtpd.
// With "Suppress alarms behind a failed node" on, every moment gives exactly one DOWN mail, the
// router's, naming both hosts; with it off, three. The moments are spread over sets of
// namespaces that run side by side. A real Prometheus with an alerting rule on the metrics the
// program adds fires for the router only.
#include "SmtpPeer.h"
#include "NetNs.h"
#include "RoutedNet.h"
#include "core/U_Alarms.h"
#include "core/U_GenProc.h"
#include "history/U_LogFile.h"
#include "model/ModelTestEnv.h"
#include "model/U_Node.h"
#include "model/U_NodeInt.h"
#include "model/U_NodeSettings.h"
#include "model/U_Reachability.h"
#include "model/U_Segment.h"
#include "model/U_ServiceToMonitor.h"
#include "monitor/U_Icmp.h"
#include "monitor/U_MonitorProbes.h"
#include "monitor/U_PathCheck.h"
#include "monitor/U_SMTP_Client.h"
#include "monitor/U_Session.h"
#include "gui/views/P_Drag.h"
#include "web/U_TCP_Server.h"
#include "web/U_WebModel.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <csignal>
#include <memory>

namespace {
// The log the test makes and hands to what reads it, as the program hands its own.
TLogFile* LogFile = nullptr;

// The mails' subjects as "node STATUS", whatever the header's spelling.
QStringList Subjects(const QStringList& mails) {
    static const QRegularExpression subject(QStringLiteral("^subject: *Nyvora 1\\.5 : (\\S+) Net (\\S+)\\r?$"),
                                            QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
    QStringList r;
    for (const QString& m : mails) {
        const auto match = subject.match(m);
        r << (match.hasMatch() ? match.captured(1) + QLatin1Char(' ') + match.captured(2) : QStringLiteral("?"));
    }
    r.sort();
    return r;
}

// A child process of this test program in a set's home namespace; its output is kept.
struct TChild {
    std::unique_ptr<QProcess> P = std::make_unique<QProcess>();
    QByteArray Out;
};

void StartChild(TChild& c, const TRoutedNet& set, const QString& function, const QString& argument) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NYVORA_NETNS_CHILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("NYVORA_ICMP_KIND"), QStringLiteral("raw"));
    env.insert(QStringLiteral("NYVORA_ROUTER_NS"), set.Router);
    env.insert(QStringLiteral("NYVORA_MOMENTS"), argument);
    c.P->setProcessEnvironment(env);
    c.P->setProcessChannelMode(QProcess::MergedChannels);
    c.P->start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("exec"), set.Home,
                                      QCoreApplication::applicationFilePath(), function});
}

bool FinishChild(TChild& c) {
    c.P->waitForFinished(900000);
    c.Out = c.P->readAll();
    return c.P->exitStatus() == QProcess::NormalExit && c.P->exitCode() == 0 && !c.Out.contains("SKIP ");
}

QByteArray HttpGet(uint16_t port, const QByteArray& path) {
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!s.waitForConnected(5000)) return {};
    s.write("GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray r;
    while (s.waitForReadyRead(5000)) r += s.readAll();
    r += s.readAll();
    const qsizetype end = r.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : r.mid(end + 4);
}

// The monitored network of one set in this process (the child), with its mail server.
struct TLiveNet : ModelTestEnv {
    TLiveNet() {
        TSmtpClient::ServerPort = Peer.Port;
        App->MainWindow = &MainWindow;
        LogFile = new TLogFile;
        LogFile->FileName = HomeDir() + QStringLiteral("routed.log");
        TSettings& d = *App->DefaultInterface->Settings.Edit();
        d.Alarm = TAlarmSettings{};
        d.Alarm.AddToWindow = true;
        d.Alarm.SendMail = true;
        d.Alarm.Retries = 1;
        d.Mail.ToAddresses = {QStringLiteral("ops@x.test")};
        d.Mail.FromAddress = QStringLiteral("nyvora@x.test");
        d.Mail.SmtpClientAddress = QStringLiteral("monitor.test");
        d.Mail.SmtpServerAddress = QStringLiteral("127.0.0.1");
        FormIcmp = new TFormIcmp;
        FormIcmp->InitWinsock();
        WireMonitoredServices(FormIcmp);
        TFormView* view = NewView(QStringLiteral("Net"));
        auto* home = new TSegment(40, 200, 500, 4, view, QStringLiteral("home"), false);
        auto* far = new TSegment(40, 500, 500, 4, view, QStringLiteral("far"), false);
        auto node = [&](const QString& name, int left, int top) {
            return new TNode(Picture(), QStringLiteral("Computer.bmp"), left, top, 32, 32, name, view, false);
        };
        Router = node(QStringLiteral("router"), 240, 320);
        Monitor = node(QStringLiteral("monitor"), 80, 80);
        Host1 = node(QStringLiteral("host1"), 120, 620);
        Host2 = node(QStringLiteral("host2"), 360, 620);
        // Probe order: host1, router, monitor, host2; the router fails before, between and after them.
        Ok = Wire(Host1, far, 80, QStringLiteral("10.212.1.2")) && Wire(Router, home, 200, QStringLiteral("10.212.0.2"));
        TNodeInt* routerFar = Ok ? Wire(Router, far, 200, QStringLiteral("10.212.1.1")) : nullptr;
        Ok = routerFar && Wire(Monitor, home, 40, QStringLiteral("10.212.0.1")) && Wire(Host2, far, 320, QStringLiteral("10.212.1.3"));
        if (routerFar) routerFar->Monitor = false; // one monitored interface: the router is one alarm of its own
        TSequence::Probes = MonitoredServicesProbes();
        Session = new TSession;
        Sequence = new TSequence;
        Sequence->MasterTimer->setInterval(10000);
        Session->Start();
    }
    ~TLiveNet() {
        delete Sequence;
        Sequence = nullptr;
        delete Session;
        Session = nullptr;
        TSequence::Probes = nullptr;
        Reachability()->SetSuppress(false);
        TFormView::Close();
        delete FormIcmp;
        FormIcmp = nullptr;
        delete LogFile;
        LogFile = nullptr;
        QTest::qWait(0);
        GarbageList->Release();
        App->MainWindow = nullptr;
    }
    bool All(int status) const {
        for (const TNode* n : {Router, Host1, Host2})
            if (n->Status != status) return false;
        return true;
    }
    bool MailsDone() {
        for (TSmtpClient* c : MainWindow.findChildren<TSmtpClient*>())
            if (!c->Finished) return false;
        return true;
    }
    bool RouterLink(bool up) {
        return NetNs::Run({QStringLiteral("ip"), QStringLiteral("-n"), qEnvironmentVariable("NYVORA_ROUTER_NS"), QStringLiteral("link"),
                           QStringLiteral("set"), QStringLiteral("r_h"), up ? QStringLiteral("up") : QStringLiteral("down")});
    }
    // One failure of the router offset ms into a pass, and its return; the DOWN mails it gave.
    QStringList FailAt(int offset) {
        const int before = int(Peer.Record().Data.size());
        Session->Start(); // a pass starts now
        bool failed = false;
        QTimer::singleShot(offset, [&] { failed = RouterLink(false); });
        if (!QTest::qWaitFor([&] { return failed && All(DOWN) && PathCheck()->HeldCount() == 0 && MailsDone(); }, 90000))
            return {QStringLiteral("never decided")};
        QTest::qWait(2000); // a mail that would still come
        if (!QTest::qWaitFor([&] { return MailsDone(); }, 30000)) return {QStringLiteral("mail never finished")};
        ProbesDown = PathCheck()->ProbesSent;
        const QStringList downs = Peer.Record().Data.mid(before);
        // Back: every node UP again and its UP mails in before the next moment.
        if (!RouterLink(true)) return {QStringLiteral("router link not restored")};
        const int expected = before + int(downs.size()) + 3;
        if (!QTest::qWaitFor([&] { return All(UP) && PathCheck()->HeldCount() == 0 && MailsDone() && Peer.Record().Data.size() >= expected; },
                             90000))
            return {QStringLiteral("never came back")};
        return downs;
    }
    TPeer Peer{QStringLiteral("aiosmtpd")};
    QWidget MainWindow; // the mail clients' owner, so the test sees when they are done
    TNode *Router = nullptr, *Monitor = nullptr, *Host1 = nullptr, *Host2 = nullptr;
    bool Ok = false;
    uint64_t ProbesDown = 0; // the path probes sent until the failure's alarms were decided
};

// The moments spread over the 10 s interval (in ms after the pass starts); the probes of a pass
// go out 1.25 s apart from 1.25 s on, each timed out 5 s later.
QList<int> Moments() {
    QList<int> m;
    for (int i = 0; i < 20; ++i) m << 250 + i * 500;
    return m;
}
constexpr int Sets = 10;
} // namespace

class tst_RouterFailure : public QObject {
    Q_OBJECT
private slots:
    void OneMailWhateverTheMoment_data();
    void OneMailWhateverTheMoment();
    void AlertRuleFiresForTheRouterOnly();
};

void tst_RouterFailure::OneMailWhateverTheMoment_data() {
    QTest::addColumn<bool>("suppress");
    QTest::newRow("held back") << true;
    QTest::newRow("every node") << false;
}

void tst_RouterFailure::OneMailWhateverTheMoment() {
    QFETCH(bool, suppress);
    if (!NetNs::IsChild()) {
        QVERIFY2(NetNs::IsRoot(), "the routed test networks need root (the test command runs as root)");
        QElapsedTimer took;
        took.start();
        std::vector<std::unique_ptr<TRoutedNet>> sets;
        std::vector<TChild> children(Sets);
        const QList<int> moments = Moments();
        for (int k = 0; k < Sets; ++k) {
            sets.push_back(std::make_unique<TRoutedNet>(QStringLiteral("nyv_f%1_%2").arg(QCoreApplication::applicationPid()).arg(k)));
            QVERIFY2(sets.back()->Ok, "cannot set up a routed test network");
            QStringList mine;
            for (int i = k; i < moments.size(); i += Sets) mine << QString::number(moments[i]);
            StartChild(children[size_t(k)], *sets.back(), QStringLiteral("OneMailWhateverTheMoment:") + QString::fromLatin1(QTest::currentDataTag()),
                       mine.join(QLatin1Char(',')));
        }
        bool ok = true;
        for (TChild& c : children) {
            const bool passed = FinishChild(c);
            if (!passed) qInfo().noquote() << c.Out;
            for (const QByteArray& line : c.Out.split('\n'))
                if (passed && line.contains("router down at")) qInfo().noquote() << line.mid(line.indexOf("router down at"));
            ok = ok && passed;
        }
        qInfo("%d moments in %lld s", int(moments.size()), took.elapsed() / 1000);
        QVERIFY2(ok, "a child test failed (output above)");
        return;
    }
    TLiveNet net;
    QVERIFY(net.Peer.Port > 0);
    QVERIFY(net.Ok);
    Reachability()->SetSuppress(suppress);
    QVERIFY2(QTest::qWaitFor([&] { return net.All(UP) && net.Monitor->Status == UP; }, 30000), "the network never came up");
    for (const QString& moment : qEnvironmentVariable("NYVORA_MOMENTS").split(QLatin1Char(','))) {
        const uint64_t probesBefore = PathCheck()->ProbesSent;
        const QStringList mails = net.FailAt(moment.toInt());
        const QStringList subjects = Subjects(mails);
        qInfo().noquote() << "router down at" << moment << "ms:" << subjects.join(QStringLiteral(", "))
                          << "; path probes until decided" << net.ProbesDown - probesBefore << ", on its return"
                          << PathCheck()->ProbesSent - net.ProbesDown;
        if (suppress) {
            QCOMPARE(subjects, QStringList{QStringLiteral("router DOWN")});
            QVERIFY2(mails[0].contains(QLatin1String("Unreachable behind this node:\r\n  host1\r\n  host2\r\n")), qPrintable(mails[0]));
        } else {
            QCOMPARE(subjects, (QStringList{"host1 DOWN", "host2 DOWN", "router DOWN"}));
        }
        QCOMPARE(net.Monitor->Status, int(UP));
    }
    QCOMPARE(net.BugLines(), QStringList());
}

void tst_RouterFailure::AlertRuleFiresForTheRouterOnly() {
    if (!NetNs::IsChild()) {
        QVERIFY2(NetNs::IsRoot(), "the routed test network needs root (the test command runs as root)");
        TRoutedNet set(QStringLiteral("nyv_f%1_%2").arg(QCoreApplication::applicationPid()).arg(Sets));
        QVERIFY2(set.Ok, "cannot set up the routed test network");
        TChild child;
        // Just after the router's own probe: its hosts fail first.
        StartChild(child, set, QStringLiteral("AlertRuleFiresForTheRouterOnly"), QStringLiteral("2700"));
        const bool passed = FinishChild(child);
        if (!passed) qInfo().noquote() << child.Out;
        QVERIFY2(passed, "the child test failed (output above)");
        return;
    }
    TLiveNet net;
    QVERIFY(net.Peer.Port > 0);
    QVERIFY(net.Ok);
    Reachability()->SetSuppress(true);
    TTcpServer server;
    server.Source = WebModelSource();
    server.Init(true, 0);
    QVERIFY(server.Listening());

    QTemporaryDir dir;
    QFile rules(dir.filePath(QStringLiteral("rules.yml")));
    QVERIFY(rules.open(QIODevice::WriteOnly));
    // A node is down for the pager when a service of it is DOWN after its retries, unless the
    // node is unreachable behind a failed one, or the service's alarm still waits for the path
    // to be probed or was dropped for it (until the service changes again).
    rules.write("groups:\n  - name: nyvora\n    rules:\n      - alert: NodeDown\n        expr: >-\n"
                "          nyvora_service_confirmed_status{status=\"DOWN\"} == 1\n"
                "          unless on(network, node) nyvora_node_unreachable_behind == 1\n"
                "          unless on(network, node, address, dns_name, service)\n"
                "          (nyvora_service_alarm_held == 1 or nyvora_service_alarm_dropped == 1)\n");
    rules.close();
    QFile config(dir.filePath(QStringLiteral("prometheus.yml")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write("global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n  evaluation_interval: 1s\nrule_files: ['" +
                 rules.fileName().toUtf8() + "']\nscrape_configs:\n  - job_name: nyvora\n    static_configs:\n      - targets: ['127.0.0.1:" +
                 QByteArray::number(server.LocalPort()) + "']\n");
    config.close();
    const uint16_t promPort = 9190;
    QProcess prometheus;
    prometheus.setProcessChannelMode(QProcess::MergedChannels);
    prometheus.start(QStringLiteral("prometheus"), {QStringLiteral("--config.file=") + config.fileName(),
                                                    QStringLiteral("--storage.tsdb.path=") + dir.filePath(QStringLiteral("data")),
                                                    QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(promPort)});
    QVERIFY(prometheus.waitForStarted());
    auto query = [&](const QString& q) {
        return QJsonDocument::fromJson(HttpGet(promPort, "/api/v1/query?query=" + QUrl::toPercentEncoding(q)))
            .object().value(QStringLiteral("data")).toObject().value(QStringLiteral("result")).toArray();
    };
    auto stop = qScopeGuard([&] {
        ::kill(pid_t(prometheus.processId()), SIGTERM);
        if (!prometheus.waitForFinished(20000)) prometheus.kill();
    });
    QVERIFY2(QTest::qWaitFor([&] { return net.All(UP); }, 30000), "the network never came up");
    // Scraped with everything UP before the router fails.
    QVERIFY2(QTest::qWaitFor([&] { return query(QStringLiteral("nyvora_service_confirmed_status{status=\"UP\"} == 1")).size() >= 4; }, 60000),
             prometheus.readAll().constData());
    const QStringList mails = net.FailAt(qEnvironmentVariable("NYVORA_MOMENTS").toInt());
    QCOMPARE(Subjects(mails), QStringList{QStringLiteral("router DOWN")});
    // Everything Prometheus evaluated meanwhile: the alerts that fired at any time.
    QStringList fired;
    QVERIFY(QTest::qWaitFor(
        [&] {
            fired.clear();
            for (const QJsonValue& v : query(QStringLiteral("max_over_time(ALERTS{alertname=\"NodeDown\",alertstate=\"firing\"}[10m])")))
                fired << v.toObject().value(QStringLiteral("metric")).toObject().value(QStringLiteral("node")).toString();
            return !fired.isEmpty();
        },
        30000));
    QCOMPARE(fired, QStringList{QStringLiteral("router")});
    // And the hosts were DOWN there, held back and then behind the router.
    const QJsonArray behind = query(QStringLiteral("max_over_time(nyvora_node_unreachable_behind{behind=\"router\"}[10m]) == 1"));
    QCOMPARE(behind.size(), 2);
    QVERIFY(query(QStringLiteral("max_over_time(nyvora_path_probes_sent_total[10m]) >= 1")).size() == 1);
    server.WaitForWorkers();
    QCOMPARE(net.BugLines(), QStringList());
}

QTEST_MAIN(tst_RouterFailure)
#include "tst_RouterFailure.moc"
