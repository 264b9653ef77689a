// The metrics page of the program as a Prometheus server sees it: `nyvora --headless` with the
// sample model (and with one of hostile names) on loopback, its /metrics checked by promtool,
// scraped by a real Prometheus of the test's own (temporary data folder, own port), and the
// statuses Prometheus stored compared with what the status pages show.
#include "WebClient.h"
#include "WebTls.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>
#include <csignal>

using namespace WebClient;

using TReplacements = QList<QPair<QByteArray, QByteArray>>;

namespace {
uint16_t FreePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QByteArray Body(const QByteArray& response) {
    const qsizetype end = response.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : response.mid(end + 4);
}

QByteArray Get(uint16_t port, const QByteArray& path) {
    return Request(port, "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
}

// Passes connections on to the program and keeps each answer, so a test sees the bytes a real
// client was sent.
class TRecordingProxy : public QObject {
public:
    explicit TRecordingProxy(uint16_t target) : Target(target) {
        Server.listen(QHostAddress::LocalHost, 0);
        connect(&Server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* client = Server.nextPendingConnection()) {
                auto* upstream = new QTcpSocket(client);
                const qsizetype index = Answers.size();
                Answers.append(QByteArray());
                connect(client, &QTcpSocket::readyRead, upstream, [client, upstream] { upstream->write(client->readAll()); });
                connect(upstream, &QTcpSocket::readyRead, client, [this, index, client, upstream] {
                    const QByteArray bytes = upstream->readAll();
                    Answers[index] += bytes;
                    client->write(bytes);
                });
                connect(upstream, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
                connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
                upstream->connectToHost(QHostAddress::LocalHost, Target);
            }
        });
    }
    uint16_t Port() const { return Server.serverPort(); }
    QTcpServer Server;
    uint16_t Target;
    QList<QByteArray> Answers;
};

// A process of the test's own, ended (SIGTERM, then SIGKILL) whatever way the test leaves.
struct TChild {
    QProcess P;
    ~TChild() { Stop(); }
    void Stop() {
        if (P.state() == QProcess::NotRunning) return;
        ::kill(pid_t(P.processId()), SIGTERM);
        if (!P.waitForFinished(20000)) {
            P.kill();
            P.waitForFinished(5000);
        }
    }
};

// The sample model on its own web port, a 10 s interval and the log in the test's folder;
// replacements turn it into another model.
QString WriteModel(const QTemporaryDir& dir, uint16_t port, const TReplacements& replacements = {}) {
    QFile sample(QStringLiteral(NYVORA_SOURCE_DIR "/dist/Models/Sample1.mdl"));
    if (!sample.open(QIODevice::ReadOnly)) return QString();
    QByteArray model = sample.readAll();
    model.replace("Interval=60000", "Interval=10000");
    model.replace("HttpPortNumber=8080", QByteArray("HttpPortNumber=" + QByteArray::number(port)));
    model.replace("LogFile=\r\n", QByteArray("LogFile=" + dir.filePath(QStringLiteral("nyvora.log")).toUtf8() + "\r\n"));
    for (const auto& [from, to] : replacements) {
        if (!model.contains(from)) return QString();
        model.replace(from, to);
    }
    const QString path = dir.filePath(QStringLiteral("model.mdl"));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly)) return QString();
    out.write(model);
    return path;
}

bool StartNyvora(TChild& c, const QTemporaryDir& dir, const QString& model, const QStringList& more = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    c.P.setProcessEnvironment(env);
    c.P.start(QString::fromLocal8Bit(qgetenv("NYVORA_BIN")), QStringList{QStringLiteral("--headless"), model} + more);
    return c.P.waitForStarted();
}

// node|address|service -> status, from the text page of network 0: each service's cell
// colour, as a browser shows it.
QMap<QString, QString> PageStatuses(const QByteArray& page) {
    static const QMap<QString, QString> colours{{QStringLiteral("#CC0000"), QStringLiteral("DOWN")},
                                                {QStringLiteral("#0000FF"), QStringLiteral("LATE")},
                                                {QStringLiteral("#008080"), QStringLiteral("UP")},
                                                {QStringLiteral("#000000"), QStringLiteral("UNKNOWN")}};
    static const QRegularExpression cell(QStringLiteral("<TD><FONT +Size=1 COLOR=\"(#[0-9A-F]{6})\">([^<]*)</FONT></TD>"));
    QMap<QString, QString> result;
    const QString text = QString::fromUtf8(page);
    const qsizetype table = text.indexOf(QLatin1String("<TABLE>"));
    if (table < 0) return result;
    QString node, address;
    // Every service ends its row; a row may first name a node and an address, or an address.
    for (const QString& row : text.mid(table).split(QStringLiteral("</TR>"))) {
        QList<QPair<QString, QString>> cells;
        for (auto it = cell.globalMatch(row); it.hasNext();) {
            const auto m = it.next();
            cells.append({m.captured(1), m.captured(2)});
        }
        if (cells.size() < 2) continue;
        if (cells.size() == 4) node = cells[0].second;
        if (cells.size() >= 3) address = cells[cells.size() - 3].second;
        const auto& service = cells[cells.size() - 2];
        result.insert(node + QLatin1Char('|') + address + QLatin1Char('|') + service.second, colours.value(service.first));
    }
    return result;
}

QJsonObject Query(uint16_t port, const QString& query) {
    const QByteArray path = "/api/v1/query?query=" + QUrl::toPercentEncoding(query);
    return QJsonDocument::fromJson(Body(Get(port, path))).object();
}

QByteArray RunPromtool(const QByteArray& text) {
    QProcess p;
    p.start(QStringLiteral("promtool"), {QStringLiteral("check"), QStringLiteral("metrics")});
    if (!p.waitForStarted()) return "promtool did not start";
    p.write(text);
    p.closeWriteChannel();
    if (!p.waitForFinished(60000)) return "promtool did not finish";
    const QByteArray said = p.readAllStandardOutput() + p.readAllStandardError();
    return p.exitCode() == 0 ? said : said + "\nexit code " + QByteArray::number(p.exitCode());
}
} // namespace

class tst_Prometheus : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void PromtoolAcceptsTheOutput_data();
    void PromtoolAcceptsTheOutput();
    void OffForThisModelInTheSettingsStore();
    void ScrapedByPrometheus();
    void ScrapedOverTlsWithLogin();
};

void tst_Prometheus::PromtoolAcceptsTheOutput_data() {
    QTest::addColumn<TReplacements>("replacements");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("sample") << TReplacements{}
                            << QByteArray("\nnyvora_service_status{network=\"This machine\",node=\"localhost\","
                                          "address=\"127.0.0.1\",dns_name=\"localhost\",service=\"Ping\",status=\"");
    // Quotes, backslashes and text outside ASCII as a model file carries them (line feeds cannot
    // be in a model file's names; the unit test of the page has them).
    QTest::newRow("hostile names")
        << TReplacements{{"[Forms]\r\nThis machine\t", "[Forms]\r\nLab \"A\" \\ C:\\x\\ \xc3\x9c" "ber\t"},
                                                {"\t37\tlocalhost\t220\t", "\t37\tsay \"hi\"} 1 \\\t220\t"},
                                                {"\t37\tloopback two\t", "\t37\t\xe6\x9d\xb1\xe4\xba\xac \xf0\x9f\x98\x80\t"}}
        << QByteArray("\nnyvora_service_status{network=\"Lab \\\"A\\\" \\\\ C:\\\\x\\\\ \xc3\x9c" "ber\","
                      "node=\"say \\\"hi\\\"} 1 \\\\\",address=\"127.0.0.1\",dns_name=\"localhost\",service=\"Ping\",status=\"");
}

void tst_Prometheus::PromtoolAcceptsTheOutput() {
    QFETCH(TReplacements, replacements);
    QFETCH(QByteArray, expected);
    QTemporaryDir dir;
    const uint16_t port = FreePort();
    const QString model = WriteModel(dir, port, replacements);
    QVERIFY(!model.isEmpty());
    TChild nyvora;
    QVERIFY(StartNyvora(nyvora, dir, model));
    QByteArray response;
    // The service answers as soon as [Properties] is read; the model's services follow.
    QVERIFY(QTest::qWaitFor(
        [&] {
            response = Get(port, "/metrics");
            return response.startsWith("HTTP/1.0 200 OK\r\n") && response.contains("\nnyvora_monitored_services 9\n");
        },
        30000));
    QVERIFY(response.contains("\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8\r\n"));
    const QByteArray body = Body(response);
    QVERIFY2(body.contains(expected), body.constData());
    QVERIFY(body.contains("\nnyvora_monitored_services 9\n"));
    QCOMPARE(RunPromtool(body), QByteArray());
    nyvora.Stop();
    QCOMPARE(nyvora.P.exitCode(), 0);
    const QByteArray err = nyvora.P.readAllStandardError();
    QVERIFY2(!err.contains("Nyvora application error"), err.constData());
}

void tst_Prometheus::OffForThisModelInTheSettingsStore() {
    QTemporaryDir dir;
    const uint16_t port = FreePort();
    const QString model = WriteModel(dir, port);
    QVERIFY(!model.isEmpty());
    // The settings store as the model properties dialog leaves it for this model.
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("config/Keltra"))));
    QFile settings(dir.filePath(QStringLiteral("config/Keltra/Nyvora.conf")));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write("[1.5]\nHints=1\nModels\\1\\File=" + model.toUtf8() + "\nModels\\1\\MetricsEnabled=0\nModels\\size=1\n");
    settings.close();
    TChild nyvora;
    QVERIFY(StartNyvora(nyvora, dir, model));
    QVERIFY(QTest::qWaitFor([&] { return Get(port, "/WindowTopPictMode0.html").contains("Nyvora 1.5"); }, 30000));
    // Like any page the service does not know: not found, and nothing for the Bugs panel.
    QVERIFY(Get(port, "/metrics").startsWith("HTTP/1.0 404 Not Found\r\n"));
    QVERIFY(Get(port, "/WindowTopPictMode0.html").contains("Nyvora 1.5"));
    nyvora.Stop();
    const QByteArray err = nyvora.P.readAllStandardError();
    QVERIFY2(!err.contains("Nyvora application error in class: TTcpServer"), err.constData());
}

void tst_Prometheus::ScrapedByPrometheus() {
    QTemporaryDir dir;
    const uint16_t port = FreePort();
    const QString model = WriteModel(dir, port);
    QVERIFY(!model.isEmpty());
    TChild nyvora;
    QVERIFY(StartNyvora(nyvora, dir, model));

    // Prometheus scrapes through a proxy that keeps what the program sent it.
    TRecordingProxy proxy(port);
    QVERIFY(proxy.Server.isListening());
    const uint16_t promPort = FreePort();
    QFile config(dir.filePath(QStringLiteral("prometheus.yml")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write("global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
                 "scrape_configs:\n  - job_name: nyvora\n    static_configs:\n      - targets: ['127.0.0.1:" +
                 QByteArray::number(proxy.Port()) + "']\n");
    config.close();
    TChild prometheus;
    prometheus.P.setProcessChannelMode(QProcess::MergedChannels);
    prometheus.P.start(QStringLiteral("prometheus"),
                       {QStringLiteral("--config.file=") + config.fileName(),
                        QStringLiteral("--storage.tsdb.path=") + dir.filePath(QStringLiteral("data")),
                        QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(promPort)});
    QVERIFY(prometheus.P.waitForStarted());

    // The first pass gives every service of the sample an outcome; from then on each pass gives
    // the same ones.
    QMap<QString, QString> page;
    QVERIFY(QTest::qWaitFor(
        [&] {
            page = PageStatuses(Get(port, "/WindowRightTextMode0.html"));
            return page.size() == 9 && !page.values().contains(QStringLiteral("UNKNOWN"));
        },
        60000));
    const double settled = QDateTime::currentMSecsSinceEpoch() / 1000.0;

    // A scrape after that, as Prometheus stored it. A scrape may come from just before a status
    // changed (a very busy machine makes a Ping LATE for a pass), so the query is repeated until
    // it and the page agree; a metrics page that gave other statuses never would.
    QMap<QString, QString> stored;
    QByteArray storedJson;
    bool same = false;
    const bool agreed = QTest::qWaitFor(
                 [&] {
                     const QMap<QString, QString> before = PageStatuses(Get(port, "/WindowRightTextMode0.html"));
                     // One query for the statuses and the time of the scrape they come from (the
                     // timestamp of a stored sample; that of a comparison's result would be now).
                     const QJsonObject r = Query(promPort, QStringLiteral("timestamp(nyvora_service_status) and nyvora_service_status == 1"));
                     storedJson = QJsonDocument(r).toJson(QJsonDocument::Compact);
                     const QMap<QString, QString> after = PageStatuses(Get(port, "/WindowRightTextMode0.html"));
                     stored.clear();
                     const QJsonArray result = r.value(QStringLiteral("data")).toObject().value(QStringLiteral("result")).toArray();
                     bool fresh = !result.isEmpty();
                     for (const QJsonValue& v : result) {
                         const QJsonObject m = v.toObject().value(QStringLiteral("metric")).toObject();
                         const QString key = m.value(QStringLiteral("node")).toString() + QLatin1Char('|') +
                                             m.value(QStringLiteral("address")).toString() + QLatin1Char('|') +
                                             m.value(QStringLiteral("service")).toString();
                         stored.insert(key, m.value(QStringLiteral("status")).toString());
                         fresh = fresh && m.value(QStringLiteral("network")).toString() == QLatin1String("This machine") &&
                                 v.toObject().value(QStringLiteral("value")).toArray().at(1).toString().toDouble() > settled;
                     }
                     // Pages read before and after the query that agree: no status changed meanwhile.
                     same = before == after;
                     page = after;
                     return fresh && same && stored == page;
                 },
                 60000);
    QVERIFY2(stored.size() == 9, storedJson.constData());
    QCOMPARE(stored, page);
    QVERIFY2(agreed, qPrintable(QString::fromUtf8(prometheus.P.readAll())));
    // This machine answers Ping (late, when the machine is very busy).
    QVERIFY(QStringList({QStringLiteral("UP"), QStringLiteral("LATE")}).contains(stored.value(QStringLiteral("localhost|127.0.0.1|Ping"))));

    // Prometheus found the target healthy, and the counters went up with the probes.
    const QJsonArray up =
        Query(promPort, QStringLiteral("up{job=\"nyvora\"}")).value(QStringLiteral("data")).toObject().value(QStringLiteral("result")).toArray();
    QCOMPARE(up.size(), 1);
    QCOMPARE(up.at(0).toObject().value(QStringLiteral("value")).toArray().at(1).toString(), QStringLiteral("1"));
    const QJsonArray sent = Query(promPort, QStringLiteral("nyvora_service_probes_sent_total >= 1"))
                                .value(QStringLiteral("data")).toObject().value(QStringLiteral("result")).toArray();
    QCOMPARE(sent.size(), 9);
    const QJsonArray replies =
        Query(promPort, QStringLiteral("nyvora_service_replies_total{service=\"Ping\"} >= 1"))
            .value(QStringLiteral("data")).toObject().value(QStringLiteral("result")).toArray();
    QCOMPARE(replies.size(), 2);

    prometheus.Stop();
    // Prometheus asks for gzip: the answers it stored came compressed, and each complete one
    // holds the whole text.
    int zipped = 0;
    for (const QByteArray& answer : proxy.Answers) {
        const QByteArray head = answer.left(answer.indexOf("\r\n\r\n") + 4);
        if (!head.startsWith("HTTP/1.0 200 OK\r\n")) continue;
        QVERIFY2(head.contains("\r\nContent-Encoding: gzip\r\n") && !head.contains("Content-length"), head.constData());
        const auto [text, ended] = Gunzip(answer.mid(head.size()));
        if (!ended) continue; // a scrape Prometheus gave up on
        QVERIFY(text.startsWith("# HELP nyvora_build_info "));
        QVERIFY(text.endsWith("\n") && text.contains("\nnyvora_service_timeouts_total{"));
        ++zipped;
    }
    QVERIFY2(zipped >= 2, qPrintable(QString::number(proxy.Answers.size())));
    nyvora.Stop();
    QCOMPARE(nyvora.P.exitCode(), 0);
    // Nothing went wrong but, at most, a scrape Prometheus gave up on (its time-out, on a very
    // busy machine), whose answer then found the connection closed.
    const QByteArray err = nyvora.P.readAllStandardError();
    for (const QByteArray& line : err.split('\n'))
        if (line.contains("Nyvora application error"))
            QVERIFY2(line.contains("TTcpThreadMetrics. Method:  Execute. Error: send error "), err.constData());
}

void tst_Prometheus::ScrapedOverTlsWithLogin() {
    QTemporaryDir dir;
    const uint16_t port = FreePort();
    const QString model = WriteModel(dir, port);
    QVERIFY(!model.isEmpty());
    WebTls::TCert cert;
    QVERIFY2(cert.Ok(), qPrintable(cert.Error));
    const QString web = cert.Config(QStringLiteral("web.yml"), "  prometheus: " + WebTls::Bcrypt("scrape me") + "\n");
    TChild nyvora;
    // As the system service runs it: the web configuration on the command line.
    QVERIFY(StartNyvora(nyvora, dir, model, {QStringLiteral("--web-config"), web}));

    // Three jobs on the same service: with the login over IPv4 and over IPv6 (the service
    // listens on both), and one without the login.
    const uint16_t promPort = FreePort();
    QFile config(dir.filePath(QStringLiteral("prometheus.yml")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    const QByteArray tls = "    scheme: https\n    tls_config:\n      ca_file: " + cert.Cert.toUtf8() + "\n";
    const QByteArray login = "    basic_auth:\n      username: prometheus\n      password: scrape me\n";
    const QByteArray p = QByteArray::number(port);
    config.write("global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\nscrape_configs:\n"
                 "  - job_name: login\n" + tls + login + "    static_configs:\n      - targets: ['127.0.0.1:" + p + "']\n"
                 "  - job_name: login6\n" + tls + login + "    static_configs:\n      - targets: ['[::1]:" + p + "']\n"
                 "  - job_name: nologin\n" + tls + "    static_configs:\n      - targets: ['127.0.0.1:" + p + "']\n");
    config.close();
    TChild prometheus;
    prometheus.P.setProcessChannelMode(QProcess::MergedChannels);
    prometheus.P.start(QStringLiteral("prometheus"),
                       {QStringLiteral("--config.file=") + config.fileName(),
                        QStringLiteral("--storage.tsdb.path=") + dir.filePath(QStringLiteral("data")),
                        QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(promPort)});
    QVERIFY(prometheus.P.waitForStarted());

    // Prometheus stored what only the login could read: the model's services, from both jobs.
    QJsonArray services;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     services = Query(promPort, QStringLiteral("nyvora_monitored_services == 9"))
                                    .value(QStringLiteral("data")).toObject().value(QStringLiteral("result")).toArray();
                     return services.size() == 2;
                 },
                 60000),
             qPrintable(QString::fromUtf8(prometheus.P.readAll())));
    QMap<QString, QString> up;
    QVERIFY(QTest::qWaitFor(
        [&] {
            up.clear();
            for (const QJsonValue& v : Query(promPort, QStringLiteral("up")).value(QStringLiteral("data")).toObject()
                                           .value(QStringLiteral("result")).toArray())
                up.insert(v.toObject().value(QStringLiteral("metric")).toObject().value(QStringLiteral("job")).toString(),
                          v.toObject().value(QStringLiteral("value")).toArray().at(1).toString());
            return up.size() == 3;
        },
        30000));
    QCOMPARE(up.value(QStringLiteral("login")), QStringLiteral("1"));
    QCOMPARE(up.value(QStringLiteral("login6")), QStringLiteral("1"));
    // Without the login the scrape fails (401): nothing of the model reached Prometheus.
    QCOMPARE(up.value(QStringLiteral("nologin")), QStringLiteral("0"));
    const QJsonArray leaked = Query(promPort, QStringLiteral("nyvora_build_info{job=\"nologin\"}"))
                                  .value(QStringLiteral("data")).toObject().value(QStringLiteral("result")).toArray();
    QCOMPARE(leaked.size(), 0);
    // And plain http gets nothing from the service.
    QVERIFY(!Get(port, "/metrics").contains("HTTP/"));

    prometheus.Stop();
    nyvora.Stop();
    QCOMPARE(nyvora.P.exitCode(), 0);
    const QByteArray err = nyvora.P.readAllStandardError();
    for (const QByteArray& line : err.split('\n'))
        if (line.contains("Nyvora application error"))
            QVERIFY2(line.contains("TTcpThreadMetrics. Method:  Execute. Error: send error "), err.constData());
}

QTEST_GUILESS_MAIN(tst_Prometheus)
#include "tst_Prometheus.moc"
