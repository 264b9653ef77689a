// The web status service against real clients: curl for the raw responses, headless Chromium
// for the frame set, the picture and the switch to the table.
#include "FakeSource.h"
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
        // Starting from the system environment keeps PATH and the rest; only the four folder
        // variables are replaced.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"HOME", "TMPDIR", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) env.insert(QLatin1String(name), tempDir);
        p.setProcessEnvironment(env);
    }
    p.start(program, args);
    // The text returned here is not empty, so it turns up in the message of a check that prints
    // the output, as Curl's first one does.
    if (!p.waitForStarted(10000)) return QByteArray("not started");
    QElapsedTimer t;
    t.start();
    // processEvents lets the server accept and answer, and returns as soon as nothing is pending.
    // The short waitForFinished then keeps the loop from spinning. A single long wait would stall
    // the server and leave the client without its answer.
    while (p.state() != QProcess::NotRunning && t.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        p.waitForFinished(5);
    }
    // On a timeout the program is killed and reaped before p is destroyed. The caller still gets
    // whatever was written up to then.
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
    }
    // Standard error stays in its own channel, so diagnostics never mix with the bytes the caller
    // compares. The exit code is not passed on.
    return p.readAllStandardOutput();
}

// A null image has no rows and counts as 0. It would therefore pass an upper limit, so callers
// check isNull() first.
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

private:
    // Members are destroyed in reverse order, so Server goes before the Model it points to, as in
    // cleanup().
    std::unique_ptr<TestEnv> Env;
    std::unique_ptr<TFakeSource> Model;
    std::unique_ptr<TTcpServer> Server;
    QString Base;
};

// Qt Test runs this before each test function and each data row, so every row of Curl gets a new
// server and a model with fresh counters.
void tst_WebBrowser::init() {
    Env = std::make_unique<TestEnv>();
    Model.reset(TFakeSource::TwoNetworks());
    Server = std::make_unique<TTcpServer>();
    // This is a plain pointer to an object that Model owns. It is set before Init, so the source
    // is in place once the server listens.
    Server->Source = Model.get();
    Server->Init(true, 0);
    QVERIFY(Server->Listening());
    // The port is read back from the listening server, so this has to follow Init.
    Base = QStringLiteral("http://127.0.0.1:") + QString::number(Server->LocalPort()) + QStringLiteral("/");
}

void tst_WebBrowser::cleanup() {
    // Workers finish first, while the server and its source still exist. The rest is then taken
    // down in the reverse order of init().
    if (Server) Server->WaitForWorkers();
    Server.reset();
    Model.reset();
    Env.reset();
}

void tst_WebBrowser::Curl_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("contains");
    // The path is appended to Base, which already ends in a slash, so the empty path requests "/".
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
    // With -i curl writes the response headers ahead of the body, so one array holds both. Its 20
    // second limit ends a stuck request well before RunProgram's 60 seconds.
    const QByteArray out = RunProgram(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-i"),
                                                               QStringLiteral("--max-time"), QStringLiteral("20"), Base + path});
    // Pins the status line and the headers byte for byte, including their order. It stops before
    // the length, which differs from row to row.
    const QByteArray head = QByteArray("HTTP/1.0 200\r\nContent-type: ") + contentType +
                            QByteArray("\r\nExpires: Wed, 15 Nov 1995 06:25:24 GMT\r\nContent-length: ");
    QVERIFY2(out.startsWith(head),
             out.left(200).constData());
    // The body begins after the first blank line, and 4 is the length of "\r\n\r\n". If there were
    // no blank line, the length check below would fail, since it looks for one too.
    const QByteArray body = out.mid(out.indexOf("\r\n\r\n") + 4);
    // For a body of 1234 bytes this is "Content-length: 1234" and a blank line. It fails on a
    // wrong or cut-off body, and also if another header follows the length.
    const QByteArray length = QByteArray("Content-length: ") + QByteArray::number(body.size()) + QByteArray("\r\n\r\n");
    QVERIFY(out.contains(length));
    QVERIFY2(body.contains(contains), body.left(300).constData());
    // Decodes the picture as well, since the row's marker bytes alone don't prove a usable image.
    // Data that can't be decoded gives an empty size and fails.
    if (contentType == "image/jpeg") QCOMPARE(QImage::fromData(body, "JPEG").size(), QSize(793, 1122));
    QVERIFY(Env->BugLines().isEmpty());
}

void tst_WebBrowser::ChromiumShowsPictureAndTable() {
    QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromium.isEmpty()) chromium = QStandardPaths::findExecutable(QStringLiteral("chromium-browser"));
    if (chromium.isEmpty()) QSKIP("chromium is not installed");
    QTemporaryDir dir;
    // Takes a screenshot of url in a browser of its own and loads it; the image is null if no file
    // was written. Each call needs a different file name, because the name also selects the
    // profile folder (profile-pict.png, profile-text.png) and an earlier picture could otherwise
    // be read again.
    auto shoot = [&](const QString& url, const QString& file) {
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
                         QStringLiteral("--screenshot=") + dir.filePath(file), url};
        // Chromium refuses to start as root with its sandbox on, as is common in containers.
        if (QString::fromLocal8Bit(qgetenv("USER")) == QLatin1String("root") || ::getuid() == 0)
            args.prepend(QStringLiteral("--no-sandbox"));
        RunProgram(chromium, args, 90000, dir.path());
        return QImage(dir.filePath(file));
    };
    // Accepts red from 189 to 211 with green and blue below 16, which leaves room for small shifts
    // from JPEG compression.
    auto blockRed = [](QColor c) { return qAbs(c.red() - 200) < 12 && c.green() < 16 && c.blue() < 16; };
    // Wider than blockRed, because smoothed glyph edges blend with the background. The table's
    // #CC0000 (204, 0, 0) satisfies both.
    auto textRed = [](QColor c) { return c.red() > 140 && c.green() < 90 && c.blue() < 90; };

    // The frame set: the left list, the right page and in it the picture of network 0.
    const QImage pict = shoot(Base, QStringLiteral("pict.png"));
    QVERIFY2(!pict.isNull(), "no screenshot");
    // The variable names a folder for copies that outlive the temporary one, which is removed when
    // the test ends.
    if (!qEnvironmentVariableIsEmpty("NYVORA_KEEP_SCREENSHOTS")) pict.save(qEnvironmentVariable("NYVORA_KEEP_SCREENSHOTS") + "/pict.png");
    QVERIFY(Model->Fills >= 2); // the left list and the right page asked for the networks
    QVERIFY(Model->Renders >= 1);
    // The window has 1200 x 900 = 1,080,000 pixels, so the block must cover nearly 5 percent of
    // it.
    QVERIFY2(CountPixels(pict, blockRed) > 50000, "the picture's red block is not on the screen");

    // "Switch to Text" leads to the table of the network's nodes.
    const QImage text = shoot(Base + QStringLiteral("HomeTextMode0.html"), QStringLiteral("text.png"));
    QVERIFY(!text.isNull());
    if (!qEnvironmentVariableIsEmpty("NYVORA_KEEP_SCREENSHOTS")) text.save(qEnvironmentVariable("NYVORA_KEEP_SCREENSHOTS") + "/text.png");
    QVERIFY(Model->DetailFills >= 1);
    // The limit is not zero because solid parts of red letters match blockRed too.
    QVERIFY2(CountPixels(text, blockRed) < 5000, "a picture where the table belongs");
    QVERIFY2(CountPixels(text, textRed) > 20, "no DOWN-coloured text in the table");
    QVERIFY2(Env->BugLines().isEmpty(), qPrintable(Env->BugLines().join('\n')));
}

// Supplies main() with the application object whose events RunProgram processes. The moc include
// after it is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(tst_WebBrowser)
#include "tst_WebBrowser.moc"
