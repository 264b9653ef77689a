// The web status service against real clients: curl for the raw responses, headless Chromium
// for the frame set, the picture and the switch to the table.
#include "FakeSource.h"
#include "WebTls.h"
#include "support/TestEnv.h"
#include "web/U_TCP_Server.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>
#include <memory>

namespace {
// Runs a program while the event loop keeps turning (the server lives on this thread).
// tempDir, when given, is its home and temporary folder, so what it keeps there goes with the test.
QByteArray RunProgram(const QString& program, const QStringList& args, int timeoutMs = 60000,
                      const QString& tempDir = QString()) {
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    if (!tempDir.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"HOME", "TMPDIR", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) env.insert(QLatin1String(name), tempDir);
        p.setProcessEnvironment(env);
    }
    p.start(program, args);
    if (!p.waitForStarted(10000)) return QByteArray("not started");
    QElapsedTimer t;
    t.start();
    while (p.state() != QProcess::NotRunning && t.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        p.waitForFinished(5);
    }
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
    }
    return p.readAllStandardOutput();
}

int CountPixels(const QImage& img, const std::function<bool(QColor)>& match) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (match(img.pixelColor(x, y))) ++n;
    return n;
}
} // namespace

class tst_WebBrowser : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void Curl_data();
    void Curl();
    void ChromiumShowsPictureAndTable();
    void ChromiumReadsUtf8();
    void ChromiumOverTlsWithLogin();
    void CurlOverTls_data();
    void CurlOverTls();

private:
    std::unique_ptr<TestEnv> Env;
    std::unique_ptr<TFakeSource> Model;
    std::unique_ptr<TTcpServer> Server;
    QString Base;
};

void tst_WebBrowser::init() {
    Env = std::make_unique<TestEnv>();
    Model.reset(TFakeSource::TwoNetworks());
    Server = std::make_unique<TTcpServer>();
    Server->Source = Model.get();
    Server->Init(true, 0);
    QVERIFY(Server->Listening());
    Base = QStringLiteral("http://127.0.0.1:") + QString::number(Server->LocalPort()) + QStringLiteral("/");
}

void tst_WebBrowser::cleanup() {
    if (Server) Server->WaitForWorkers();
    Server.reset();
    Model.reset();
    Env.reset();
}

void tst_WebBrowser::Curl_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("contains");
    QTest::newRow("root") << "" << QByteArray("text/html") << QByteArray("<FRAME SRC=\"WindowTopPictMode0.html\"");
    QTest::newRow("left") << "WindowLeftPictMode0.html" << QByteArray("text/html") << QByteArray("> Office<BR>");
    QTest::newRow("right text") << "WindowRightTextMode0.html" << QByteArray("text/html")
                                << QByteArray("<TD><FONT Size=1 COLOR=\"#CC0000\">127.0.0.1</FONT></TD>");
    QTest::newRow("picture") << "GetPictPictMode1.jpeg" << QByteArray("image/jpeg") << QByteArray("\xff\xd8\xff");
}

void tst_WebBrowser::Curl() {
    if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty()) QSKIP("curl is not installed");
    QFETCH(QString, path);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, contains);
    const QByteArray out = RunProgram(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-i"),
                                                               QStringLiteral("--max-time"), QStringLiteral("20"), Base + path});
    const QByteArray head = QByteArray("HTTP/1.0 200\r\nContent-type: ") + contentType +
                            (contentType == "text/html" ? QByteArray("; charset=utf-8") : QByteArray()) +
                            QByteArray("\r\nExpires: Wed, 15 Nov 1995 06:25:24 GMT\r\nContent-length: ");
    QVERIFY2(out.startsWith(head),
             out.left(200).constData());
    const QByteArray body = out.mid(out.indexOf("\r\n\r\n") + 4);
    const QByteArray length = QByteArray("Content-length: ") + QByteArray::number(body.size()) + QByteArray("\r\n\r\n");
    QVERIFY(out.contains(length));
    QVERIFY2(body.contains(contains), body.left(300).constData());
    if (contentType == "image/jpeg") QCOMPARE(QImage::fromData(body, "JPEG").size(), QSize(793, 1122));
    QVERIFY(Env->BugLines().isEmpty());
}

namespace {
QString Chromium() {
    QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromium.isEmpty()) chromium = QStandardPaths::findExecutable(QStringLiteral("chromium-browser"));
    return chromium;
}

// A screenshot of url by headless Chromium, its profile and home in dir.
QImage Shoot(const QString& chromium, const QTemporaryDir& dir, const QString& url, const QString& file,
             const QStringList& extra = {}) {
    // No network beyond this machine's loopback: every name fails without asking a resolver,
    // no proxy is looked for, and none of the browser's own services (updates, sync,
    // safe browsing, metrics, translation) starts.
    QStringList args{QStringLiteral("--headless"), QStringLiteral("--disable-gpu"),
                     QStringLiteral("--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1"), QStringLiteral("--no-proxy-server"),
                     QStringLiteral("--disable-background-networking"), QStringLiteral("--disable-component-update"),
                     QStringLiteral("--disable-sync"), QStringLiteral("--disable-default-apps"),
                     QStringLiteral("--disable-extensions"), QStringLiteral("--disable-domain-reliability"),
                     QStringLiteral("--disable-client-side-phishing-detection"), QStringLiteral("--disable-breakpad"),
                     QStringLiteral("--metrics-recording-only"), QStringLiteral("--no-default-browser-check"),
                     QStringLiteral("--disable-features=Translate,MediaRouter,OptimizationHints,DnsOverHttps,"
                                    "AutofillServerCommunication,CertificateTransparencyComponentUpdater"),
                     QStringLiteral("--no-first-run"), QStringLiteral("--hide-scrollbars"),
                     QStringLiteral("--user-data-dir=") + dir.filePath(QStringLiteral("profile-") + file),
                     QStringLiteral("--window-size=1200,900"), QStringLiteral("--virtual-time-budget=8000"),
                     QStringLiteral("--screenshot=") + dir.filePath(file)};
    args += extra;
    args << url;
    if (QString::fromLocal8Bit(qgetenv("USER")) == QLatin1String("root") || ::getuid() == 0)
        args.prepend(QStringLiteral("--no-sandbox"));
    RunProgram(chromium, args, 90000, dir.path());
    const QImage shot(dir.filePath(file));
    if (!shot.isNull() && !qEnvironmentVariableIsEmpty("NYVORA_KEEP_SCREENSHOTS"))
        shot.save(qEnvironmentVariable("NYVORA_KEEP_SCREENSHOTS") + QLatin1Char('/') + file);
    return shot;
}

bool BlockRed(QColor c) { return qAbs(c.red() - 200) < 12 && c.green() < 16 && c.blue() < 16; }
bool TextRed(QColor c) { return c.red() > 140 && c.green() < 90 && c.blue() < 90; }
} // namespace

void tst_WebBrowser::ChromiumShowsPictureAndTable() {
    const QString chromium = Chromium();
    if (chromium.isEmpty()) QSKIP("chromium is not installed");
    QTemporaryDir dir;

    // The frame set: the left list, the right page and in it the picture of network 0.
    const QImage pict = Shoot(chromium, dir, Base, QStringLiteral("pict.png"));
    QVERIFY2(!pict.isNull(), "no screenshot");
    QVERIFY(Model->Fills >= 2); // the left list and the right page asked for the networks
    QVERIFY(Model->Renders >= 1);
    QVERIFY2(CountPixels(pict, BlockRed) > 50000, "the picture's red block is not on the screen");

    // "Switch to Text" leads to the table of the network's nodes.
    const QImage text = Shoot(chromium, dir, Base + QStringLiteral("HomeTextMode0.html"), QStringLiteral("text.png"));
    QVERIFY(!text.isNull());
    QVERIFY(Model->DetailFills >= 1);
    QVERIFY2(CountPixels(text, BlockRed) < 5000, "a picture where the table belongs");
    QVERIFY2(CountPixels(text, TextRed) > 20, "no DOWN-coloured text in the table");
    // The browser's own /favicon.ico is not found, and is no fault of the program.
    QVERIFY2(Env->BugLines().isEmpty(), qPrintable(Env->BugLines().join('\n')));
}

void tst_WebBrowser::ChromiumReadsUtf8() {
    const QString chromium = Chromium();
    if (chromium.isEmpty()) QSKIP("chromium is not installed");
    Model->Networks[0].Caption = QStringLiteral("loopback zwei \u00fc \u6771\u4eac");
    QTemporaryDir dir;
    QStringList args{QStringLiteral("--headless"), QStringLiteral("--disable-gpu"), QStringLiteral("--no-proxy-server"),
                     QStringLiteral("--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1"),
                     QStringLiteral("--disable-background-networking"), QStringLiteral("--disable-component-update"),
                     QStringLiteral("--no-first-run"), QStringLiteral("--user-data-dir=") + dir.filePath(QStringLiteral("profile")),
                     QStringLiteral("--dump-dom"), Base + QStringLiteral("WindowLeftPictMode0.html")};
    if (::getuid() == 0) args.prepend(QStringLiteral("--no-sandbox"));
    // The page as the browser decoded it, written out again as UTF-8.
    const QByteArray dom = RunProgram(chromium, args, 90000, dir.path());
    QVERIFY2(dom.contains("> loopback zwei \xc3\xbc \xe6\x9d\xb1\xe4\xba\xac<br>"), dom.constData());
    QVERIFY(!dom.contains("\xc3\x83\xc2\xbc")); // "Ã¼": the UTF-8 bytes read as Latin-1
}

void tst_WebBrowser::ChromiumOverTlsWithLogin() {
    const QString chromium = Chromium();
    if (chromium.isEmpty()) QSKIP("chromium is not installed");
    WebTls::TCert cert(QStringLiteral("rsa:2048"));
    QVERIFY2(cert.Ok(), qPrintable(cert.Error));
    Server->WebConfigFile = cert.Config(QStringLiteral("web.yml"), "  alice: " + WebTls::Bcrypt("wonder land") + "\n");
    Server->Init(true, Server->Port);
    QVERIFY(Server->Listening());
    const QString https = QStringLiteral("https://127.0.0.1:%1/").arg(Server->LocalPort());
    QTemporaryDir dir;
    // The browser trusts the test's certificate and no other.
    const QStringList trust{QStringLiteral("--ignore-certificate-errors-spki-list=") + QString::fromLatin1(cert.SpkiHash())};

    // Without a login the page load fails (headless Chromium has nobody to ask): the model is
    // never read, and whatever the browser shows holds no picture.
    const int before = Model->Fills + Model->Renders;
    const QImage refused = Shoot(chromium, dir, https, QStringLiteral("refused.png"), trust);
    QCOMPARE(Model->Fills + Model->Renders, before);
    QVERIFY(refused.isNull() || CountPixels(refused, BlockRed) < 100);
    QVERIFY(Env->AlarmLines().filter(QStringLiteral(": TcpServer: Connection requested by 127.0.0.1")).size() >= 1);

    // With the login in the address the frame set, the network list and the picture come over
    // TLS: the browser sends the login again for each frame and the picture.
    QString login = https;
    login.insert(8, QStringLiteral("alice:wonder%20land@"));
    const QImage pict = Shoot(chromium, dir, login, QStringLiteral("tls-pict.png"), trust);
    QVERIFY2(!pict.isNull(), "no screenshot");
    QVERIFY(Model->Fills >= 2);
    QVERIFY(Model->Renders >= 1);
    QVERIFY2(CountPixels(pict, BlockRed) > 50000, "the picture's red block is not on the screen");

    // A certificate the browser was not told to trust gets no page: it refuses the connection.
    WebTls::TCert stranger(QStringLiteral("ec"));
    QVERIFY(stranger.Ok());
    const int fills = Model->Fills;
    const QImage untrusted = Shoot(chromium, dir, login, QStringLiteral("untrusted.png"),
                                   {QStringLiteral("--ignore-certificate-errors-spki-list=") + QString::fromLatin1(stranger.SpkiHash())});
    QVERIFY(untrusted.isNull() || CountPixels(untrusted, BlockRed) < 100);
    QCOMPARE(Model->Fills, fills);
    QVERIFY2(Env->BugLines().isEmpty(), qPrintable(Env->BugLines().join('\n')));
}

void tst_WebBrowser::CurlOverTls_data() {
    QTest::addColumn<QStringList>("login");
    QTest::addColumn<QByteArray>("status");
    QTest::newRow("no login") << QStringList() << QByteArray("HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"Nyvora\"");
    QTest::newRow("wrong login") << QStringList{"-u", "alice:wonderland"} << QByteArray("HTTP/1.0 401 Unauthorized\r\n");
    QTest::newRow("login") << QStringList{"-u", "alice:wonder land"} << QByteArray("HTTP/1.0 200\r\nContent-type: text/html; charset=utf-8\r\n");
}

void tst_WebBrowser::CurlOverTls() {
    if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty()) QSKIP("curl is not installed");
    QFETCH(QStringList, login);
    QFETCH(QByteArray, status);
    WebTls::TCert cert;
    QVERIFY2(cert.Ok(), qPrintable(cert.Error));
    Server->WebConfigFile = cert.Config(QStringLiteral("web.yml"), "  alice: " + WebTls::Bcrypt("wonder land") + "\n");
    Server->Init(true, Server->Port);
    const QString https = QStringLiteral("https://127.0.0.1:%1/WindowLeftPictMode0.html").arg(Server->LocalPort());
    const QByteArray out = RunProgram(QStringLiteral("curl"), QStringList{"-s", "-i", "--max-time", "20", "--cacert", cert.Cert} + login + QStringList{https});
    QVERIFY2(out.startsWith(status), out.left(300).constData());
    QCOMPARE(out.contains("> Office<BR>"), status.contains("200"));
    // Plain http on the same port gets no page at all.
    const QByteArray plain = RunProgram(QStringLiteral("curl"), QStringList{"-s", "-i", "--max-time", "20"} + login +
                                                                    QStringList{QString(https).replace(QStringLiteral("https:"), QStringLiteral("http:"))});
    QVERIFY2(!plain.contains("HTTP/") && !plain.contains("Office"), plain.constData());
}

QTEST_MAIN(tst_WebBrowser)
#include "tst_WebBrowser.moc"
