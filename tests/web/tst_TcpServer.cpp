// The web status service over real loopback sockets: the pages as a browser gets them, the
// Alarms and Bugs lines, the cached picture, and hostile clients.
#include "FakeSource.h"
#include "WebClient.h"
#include "core/U_Alarms.h"
#include "gui/common/U_FormError.h"
#include "support/TestEnv.h"
#include "web/U_TCP_Server.h"

#include <QGroupBox>
#include <QLabel>
#include <QTimer>
#include <QtTest>
#include <memory>
#include <thread>

using namespace WebClient;

namespace {
// The header ends at the first blank line, so the body starts 4 bytes after its index: in
// "HTTP/1.0 200\r\n\r\nabc" the index is 12 and mid(16) gives "abc". A response without a blank
// line and one with nothing after it both give an empty array, so callers that need to tell them
// apart must look at the response itself.
QByteArray Body(const QByteArray& response) {
    const qsizetype end = response.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : response.mid(end + 4);
}
// The largest gap between ticks of a 5 ms timer while it runs: how long the GUI thread stalled.
class TStallMeter {
public:
    // The timer ticks in the thread that builds the meter, and only while that thread's event loop
    // runs; work that holds the thread therefore delays the next tick and shows as a longer gap.
    TStallMeter() {
        Timer.setInterval(5);
        QObject::connect(&Timer, &QTimer::timeout, [this] {
            const qint64 t = Clock.nsecsElapsed();
            // The first tick only sets the starting point, so the time from construction to that
            // tick is not counted. Ticks at 5, 10 and 42 ms give gaps of 5 and 32 ms and leave
            // MaxGapNs at 32,000,000. The normal 5 ms interval is part of each gap, and a stall
            // counts only once a later tick has ended it.
            if (Last >= 0) MaxGapNs = std::max(MaxGapNs, t - Last);
            Last = t;
            ++Ticks;
        });
        // The clock has to run before the timer does, because the tick handler reads it.
        Clock.start();
        Timer.start();
    }
    QTimer Timer;
    QElapsedTimer Clock;
    // Negative until the first tick; no reading of Clock is negative, so the value cannot be
    // mistaken for a tick.
    qint64 Last = -1;
    qint64 MaxGapNs = 0;
    // Zero means that the event loop never delivered a tick, in which case MaxGapNs says nothing.
    int Ticks = 0;
};
} // namespace

// QtTest calls init() before and cleanup() after each test function, and again for each row of a
// _data function. Every row so gets a server, model and environment of its own, and limits that a
// test changes on Server do not carry over to the next. Counters kept outside these objects, such
// as TJpegPicture::EncodeCount, do carry over and have to be compared with a value taken at the
// start of the test.
class tst_TcpServer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void PagesOverSockets_data();
    void PagesOverSockets();
    void RootAndAlarmLines();
    void BadRequests_data();
    void BadRequests();
    void HeadGetsTheHeaderLines_data();
    void HeadGetsTheHeaderLines();
    void ListenAddresses_data();
    void ListenAddresses();
    void SplitRequest();
    void ResetBeforeRequest();
    void PortInUse();
    void InitRestartsAndDisables();
    void PictureCachedUntilPageChanges();
    void PictureCacheBoundedByBytes();
    void LongRequestLine();
    void IdleConnectionsTimeOut();
    void ConnectionCapEvictsIdle();
    void SlowClient();
    void ResetDuringPicture();
    void TenThousandIdleConnections();

private:
    // Members are destroyed in reverse order, so Server goes before the Model it points to, and
    // Env goes last. Keep this order in step with cleanup().
    std::unique_ptr<TestEnv> Env;
    std::unique_ptr<TFakeSource> Model;
    std::unique_ptr<TTcpServer> Server;
    // The port the system chose for this test's server; a test that calls Init with port 0 again
    // must read LocalPort() anew.
    uint16_t Port = 0;
};

// Source is a plain pointer, so Model is made first and must outlive Server. Port 0 lets the
// system pick a free port, which keeps test programs running side by side from colliding; the real
// number is then read back.
void tst_TcpServer::init() {
    Env = std::make_unique<TestEnv>();
    Model.reset(TFakeSource::TwoNetworks());
    Server = std::make_unique<TTcpServer>();
    Server->Source = Model.get();
    Server->Init(true, 0);
    QVERIFY(Server->Listening());
    Port = Server->LocalPort();
    QVERIFY(Port != 0);
}

// Workers are waited for while the server, the model and the environment all still exist. After
// that the server goes first, since its Source points into Model.
void tst_TcpServer::cleanup() {
    if (Server) Server->WaitForWorkers();
    Server.reset();
    Model.reset();
    Env.reset();
}

// Each row gives a path without its leading slash, how the body must start, and a piece that it
// must contain further on. The number in the path picks the network, and the pages a frame set
// names carry it on: HomeTextMode1.html must name WindowRightTextMode1.html.
void tst_TcpServer::PagesOverSockets_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("bodyStart");
    QTest::addColumn<QByteArray>("contains");
    const QByteArray f("<html><title> Nyvora </title><font FACE=\"verdana, arial, helvetica\">");
    QTest::newRow("home pict") << QByteArray("HomePictMode0.html") << f + "<FRAMESET ROWS" << QByteArray("WindowLeftPictMode0.html");
    QTest::newRow("home text") << QByteArray("HomeTextMode1.html") << f + "<FRAMESET ROWS" << QByteArray("WindowRightTextMode1.html");
    QTest::newRow("top pict") << QByteArray("WindowTopPictMode0.html") << f + "<B><font SIZE=4" << QByteArray("Nyvora 1.5");
    QTest::newRow("top text") << QByteArray("WindowTopTextMode0.html") << f + "<B><font SIZE=4" << QByteArray("Nyvora 1.5");
    // The 60 in the refresh line is the value PagesOverSockets() sets in Model->Refresh, so the
    // two must change together.
    QTest::newRow("left pict") << QByteArray("WindowLeftPictMode0.html") << f + "<META HTTP-EQUIV=\"refresh\" CONTENT=\"60; \">"
                               << QByteArray("WindowRightPictMode1.html\" TARGET=\"WindowRight\">></A>");
    // This network's caption holds markup characters; the row checks that <, >, & and quotes reach
    // the page as entities, not as tags.
    QTest::newRow("left text") << QByteArray("WindowLeftTextMode0.html") << f + "<META"
                               << QByteArray("<FONT Size=1 COLOR=\"#CC0000\"> Lab &lt;B&gt; &amp; &quot;Test&quot;<BR>");
    QTest::newRow("right pict") << QByteArray("WindowRightPictMode1.html") << f + "<META"
                                << QByteArray("<IMG SRC=\"GetPictPictMode1.jpeg\" ></html>");
    QTest::newRow("right text") << QByteArray("WindowRightTextMode0.html") << f + "<META"
                                << QByteArray("<TD><FONT Size=1 COLOR=\"#000000\">no ip address</FONT></TD>");
}

void tst_TcpServer::PagesOverSockets() {
    QFETCH(QByteArray, path);
    // Set before the request because the page takes its refresh interval from the model; the "left
    // pict" row expects this very number.
    Model->Refresh = 60;
    const QByteArray r = Request(Port, "GET /" + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    QVERIFY2(r.startsWith("HTTP/1.0 200\r\nContent-type: text/html; charset=utf-8\r\nExpires: Wed, 15 Nov 1995 06:25:24 GMT\r\nContent-length: "),
             r.constData());
    const QByteArray body = Body(r);
    // Cuts the digits out of the Content-length line. The name with its colon and space is 16
    // characters, so a line starting at 100 with the blank line at 119 gives 119 - 100 - 16 = 3
    // digits. This works only while Content-length is the last header line, so a new header after
    // it would break the comparison.
    QCOMPARE(r.mid(r.indexOf("Content-length: ") + 16, r.indexOf("\r\n\r\n") - r.indexOf("Content-length: ") - 16),
             QByteArray::number(body.size()));
    QFETCH(QByteArray, bodyStart);
    QFETCH(QByteArray, contains);
    QVERIFY2(body.startsWith(bodyStart), body.constData());
    QVERIFY2(body.contains(contains), body.constData());
    QVERIFY(body.endsWith("</html>"));
    QVERIFY(Env->BugLines().isEmpty());
    // The client can have its whole answer before the server has dropped the connection from its
    // list, so this waits instead of comparing once.
    QTRY_COMPARE(Server->OpenConnections.size(), 0);
}

// A bare "/" must give the frame set of picture mode for network 0. The whole response is compared
// byte for byte, so any change to a header line or to the frame set shows up here.
void tst_TcpServer::RootAndAlarmLines() {
    const QByteArray r = Request(Port, "GET / HTTP/1.0\r\n\r\n");
    const QByteArray body("<html><title> Nyvora </title><font FACE=\"verdana, arial, helvetica\">"
                          "<FRAMESET ROWS=\"60,*\"><FRAME SRC=\"WindowTopPictMode0.html\" NAME=\"WindowTop\">"
                          "<FRAMESET COLS=\"200,*\"><FRAME SRC=\"WindowLeftPictMode0.html\" NAME=\"WindowLeft\">"
                          "<FRAME SRC=\"WindowRightPictMode0.html\" NAME=\"WindowRight\"></FRAMESET></FRAMESET></html>");
    const QByteArray head("HTTP/1.0 200\r\nContent-type: text/html; charset=utf-8\r\nExpires: Wed, 15 Nov 1995 06:25:24 GMT\r\n"
                          "Content-length: " + QByteArray::number(body.size()) + "\r\n\r\n");
    QCOMPARE(r, head + body);
    // One request leaves four lines: accepted, received, bytes sent, thread finished. The last
    // ones may be written after the client has its answer, hence the wait.
    QTRY_COMPARE(Env->AlarmLines().size(), 4);
    const QStringList lines = Env->AlarmLines();
    // The "x" after "port" is a plain letter in the line, not a placeholder of this pattern. The
    // socket number is captured so that the next line can be tied to the same connection.
    QRegularExpression accepted(QStringLiteral(": TcpServer: Connection requested by 127\\.0\\.0\\.1 on port x, RecvSocket = (\\d+)$"));
    const auto m = accepted.match(lines[0]);
    QVERIFY2(m.hasMatch(), qPrintable(lines[0]));
    QVERIFY(lines[1].endsWith(QStringLiteral(": Received at ") + m.captured(1)));
    // The count covers the whole response, header lines included, not just the body.
    QVERIFY(lines[2].endsWith(QStringLiteral(": ") + QString::number(r.size()) + QStringLiteral(" bytes")));
    QVERIFY(lines[3].endsWith(QStringLiteral(": Thread executed 0")));
    QVERIFY(Env->BugLines().isEmpty());
}

// There are two kinds of outcome. A request that can be read but is refused gets a 404 or 405 page
// and leaves no Bugs line; bytes that cannot be read as a request get no answer at all and leave
// exactly one.
void tst_TcpServer::BadRequests_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("status"); // the status line sent; empty: nothing is sent
    QTest::addColumn<QString>("bug");       // empty: no Bugs line
    const QByteArray notFound("HTTP/1.0 404 Not Found");
    const QByteArray notAllowed("HTTP/1.0 405 Method Not Allowed");
    QTest::newRow("bad index") << QByteArray("GET /HomePictMode7.html HTTP/1.0\r\n\r\n") << notFound << "";
    QTest::newRow("no digits") << QByteArray("GET /WindowLeftTextMode.html HTTP/1.0\r\n\r\n") << notFound << "";
    QTest::newRow("HTTP before slash") << QByteArray("HTTP/1.0 GET /HomePictMode0.html\r\n\r\n") << QByteArray()
                                       << "Method:  ProcessRequest . Error: '' is not a valid integer value";
    QTest::newRow("unknown page") << QByteArray("GET /SecretsPictMode0.html HTTP/1.0\r\n\r\n") << notFound << "";
    QTest::newRow("favicon") << QByteArray("GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") << notFound << "";
    QTest::newRow("file path") << QByteArray("GET /../../etc/passwdPictMode0.html HTTP/1.0\r\n\r\n") << notFound << "";
    QTest::newRow("folder") << QByteArray("GET /etc/HomePictMode0.html HTTP/1.0\r\n\r\n") << notFound << "";
    QTest::newRow("case differs") << QByteArray("GET /homePictMode0.html HTTP/1.0\r\n\r\n") << notFound << "";
    QTest::newRow("newline in path") << QByteArray("GET /a\r\nb HTTP/1.0\r\n\r\n") << notFound << "";
    QTest::newRow("post") << QByteArray("POST /HomePictMode0.html HTTP/1.0\r\nContent-length: 0\r\n\r\n") << notAllowed << "";
    // The method is judged before the path: a POST to a page that does not exist gets 405, not
    // 404.
    QTest::newRow("post bad index") << QByteArray("POST /HomePictMode7.html HTTP/1.0\r\n\r\n") << notAllowed << "";
    QTest::newRow("put metrics") << QByteArray("PUT /metrics HTTP/1.0\r\n\r\n") << notAllowed << "";
    // Method names are case-sensitive in HTTP, so "get" counts as another method and is not
    // allowed.
    QTest::newRow("lower-case get") << QByteArray("get /HomePictMode0.html HTTP/1.0\r\n\r\n") << notAllowed << "";
}

void tst_TcpServer::BadRequests() {
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, status);
    QFETCH(QString, bug);
    const QByteArray r = Request(Port, request);
    if (status.isEmpty()) {
        // Bytes that are no request get no answer; the connection is closed.
        QCOMPARE(r, QByteArray());
    } else {
        // A short page of its own, never one of the status pages, and no login asked for.
        QVERIFY2(r.startsWith(QByteArray(status + "\r\n")), r.constData());
        // Only the status line, the Content-type, the length and the start of the text are fixed
        // here, which leaves room for an Allow line in between.
        const QByteArray body = Body(r);
        QVERIFY2(r.contains(QByteArray("\r\nContent-type: text/html; charset=utf-8\r\nContent-length: " +
                                       QByteArray::number(body.size()) + "\r\n\r\n")),
                 r.constData());
        // mid(9) drops "HTTP/1.0 ", so "HTTP/1.0 404 Not Found" becomes "404 Not Found", the text
        // the page must open with after its title.
        QVERIFY(body.startsWith(QByteArray("<html><title> Nyvora </title>" + status.mid(9))));
        QVERIFY(!body.contains("FRAME") && !body.contains("font"));
        QVERIFY(!r.contains("WWW-Authenticate"));
        // Compared as two booleans, so it checks both ways: a 405 must name the allowed methods,
        // and a 404 must not carry the line.
        QCOMPARE(r.contains("\r\nAllow: GET, HEAD\r\n"), status.contains("405"));
    }
    QTRY_COMPARE(Server->OpenConnections.size(), 0);
    // Read after the connection list has emptied, so that a report made while the connection was
    // still open is counted too.
    const QStringList bugs = Env->BugLines();
    if (bug.isEmpty()) {
        QVERIFY2(bugs.isEmpty(), qPrintable(bugs.join('\n')));
    } else {
        QCOMPARE(bugs.size(), 1);
        QVERIFY2(bugs[0].startsWith(QStringLiteral("Nyvora application error in class: TTcpServer. ")), qPrintable(bugs[0]));
        QVERIFY2(bugs[0].endsWith(bug), qPrintable(bugs[0]));
    }
    // The service goes on serving.
    QVERIFY(Request(Port, "GET /WindowTopPictMode0.html HTTP/1.0\r\n\r\n").contains("Nyvora 1.5"));
}

// The rows cover different kinds of answer: frame set, text page, picture, metrics and the 404
// page. HEAD has to follow GET for refused paths as well.
void tst_TcpServer::HeadGetsTheHeaderLines_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::newRow("frame set") << QByteArray("/");
    QTest::newRow("text page") << QByteArray("/WindowRightTextMode0.html");
    QTest::newRow("picture") << QByteArray("/GetPictPictMode0.jpeg");
    QTest::newRow("metrics") << QByteArray("/metrics");
    QTest::newRow("no page") << QByteArray("/favicon.ico");
}

void tst_TcpServer::HeadGetsTheHeaderLines() {
    QFETCH(QByteArray, path);
    // 1 << 30 ms is about 12 days, so the picture is not drawn again between the GET and the HEAD
    // and both report the length of the same bytes.
    Server->PictureRecheckMs = 1 << 30;
    const QByteArray get = Request(Port, "GET " + path + " HTTP/1.0\r\n\r\n");
    const QByteArray head = Request(Port, "HEAD " + path + " HTTP/1.0\r\n\r\n");
    // The same header lines (the length of the body a GET gets included), and nothing after them.
    QVERIFY(Body(get).size() > 0);
    QVERIFY2(head.endsWith("\r\n\r\n"), head.constData());
    // What is left after taking off the body is the header with its closing blank line, the same
    // form in which the HEAD answer must end.
    const QByteArray getHead = get.left(get.size() - Body(get).size());
    if (path == "/WindowRightTextMode0.html") {
        // The page shows the time of the request, whose text may differ in length.
        QCOMPARE(head.left(head.indexOf("Content-length")), getHead.left(getHead.indexOf("Content-length")));
    } else {
        // A full comparison, so the Content-length of a HEAD answer must be the size of the body
        // that GET sends, not 0.
        QCOMPARE(head, getHead);
    }
    QTRY_COMPARE(Server->OpenConnections.size(), 0);
    QVERIFY(Env->BugLines().isEmpty());
}

void tst_TcpServer::ListenAddresses_data() {
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<bool>("v4");
    QTest::addColumn<bool>("v6");
    QTest::addColumn<QString>("bug");
    QTest::newRow("default: every address") << QStringList() << true << true << "";
    QTest::newRow("IPv4 loopback") << QStringList{"127.0.0.1"} << true << false << "";
    QTest::newRow("IPv6 loopback") << QStringList{"[::1]"} << false << true << "";
    QTest::newRow("both, unbracketed") << QStringList{"127.0.0.1", "::1"} << true << true << "";
    QTest::newRow("every IPv4 address") << QStringList{"0.0.0.0"} << true << false << "";
    QTest::newRow("every address, written out") << QStringList{"[::]"} << true << true << "";
    // An entry that cannot be used is reported and skipped; the remaining ones must still be
    // listened on. The next row checks the same for a well-formed address that the system refuses.
    QTest::newRow("a name is no address") << QStringList{"localhost", "127.0.0.1"} << true << false
                                          << "Method:  Init. Error: not a listen address: localhost";
    QTest::newRow("not on this machine") << QStringList{"192.0.2.1", "::1"} << false << true
                                         << "Method:  Init. Error: cannot listen on 192.0.2.1: Cannot assign requested address";
}

void tst_TcpServer::ListenAddresses() {
    QFETCH(QStringList, addresses);
    QFETCH(bool, v4);
    QFETCH(bool, v6);
    QFETCH(QString, bug);
    Server->ListenAddresses = addresses;
    // The server has been listening since init(), so this second Init replaces the listening
    // sockets with those of the new list. Port 0 asks for a new port, which is why LocalPort() is
    // read again below instead of using Port.
    Server->Init(true, 0);
    QVERIFY(Server->Listening());
    const uint16_t port = Server->LocalPort();
    const QByteArray get("GET /WindowTopPictMode0.html HTTP/1.0\r\n\r\n");
    QCOMPARE(RequestAt("127.0.0.1", port, get).contains("Nyvora 1.5"), v4);
    QCOMPARE(RequestAt("::1", port, get).contains("Nyvora 1.5"), v6);
    // The accepted client's address as the Alarms line shows it.
    const QStringList accepted = Env->AlarmLines().filter(QStringLiteral("Connection requested by"));
    // An address that is not listened on must leave no accepted line either, so the counts are 1
    // or 0 along with v4 and v6.
    QCOMPARE(accepted.filter(QStringLiteral("by 127.0.0.1 on port x")).size(), v4 ? 1 : 0);
    QCOMPARE(accepted.filter(QStringLiteral("by ::1 on port x")).size(), v6 ? 1 : 0);
    const QStringList bugs = Env->BugLines();
    QCOMPARE(bugs.size(), bug.isEmpty() ? 0 : 1);
    if (!bug.isEmpty()) QVERIFY2(bugs[0].endsWith(bug), qPrintable(bugs[0]));
    // The settings store's form of the list.
    QCOMPARE(TTcpServer::SplitAddresses(QStringLiteral(" 127.0.0.1, [::1]  ::,0.0.0.0 ")),
             (QStringList{"127.0.0.1", "[::1]", "::", "0.0.0.0"}));
}

void tst_TcpServer::SplitRequest() {
    // Each read is a request of its own: the first half alone names no path and is refused.
    const QByteArray r = Run([this] {
        const int s = Connect(Port);
        SendText(s, "GET /WindowLeftPi");
        // Refused on its own: the server closes without an answer (a server that waited for
        // more would answer the rest below).
        QByteArray got = ReadAll(s, 5000);
        // The connection is closed by now, so this may fail to send; only what comes back matters.
        SendText(s, "ctMode0.html HTTP/1.0\r\n\r\n");
        got += ReadAll(s, 5000);
        ::close(s);
        return got;
    });
    QCOMPARE(r, QByteArray());
    // One report, not two: the second half must not be taken for another request.
    QCOMPARE(Env->BugLines().size(), 1);
    QVERIFY(Env->BugLines()[0].contains(QStringLiteral("Method:  ProcessRequest . Error:")));
    QTRY_COMPARE(Server->OpenConnections.size(), 0);
}

void tst_TcpServer::ResetBeforeRequest() {
    const int s = Run([this] { return Connect(Port); });
    // A connection can be complete for the client before the server has accepted it. Without this
    // wait the reset could come first, and the list would be empty for the wrong reason.
    QTRY_COMPARE(Server->OpenConnections.size(), 1);
    Reset(s);
    QTRY_COMPARE(Server->OpenConnections.size(), 0);
    const QStringList lines = Env->AlarmLines();
    QVERIFY2(lines.last().endsWith(QStringLiteral(": TTCP_Server.WMASyncSelect_Server 1, FD_CLOSE")), qPrintable(lines.join('\n')));
    QVERIFY(Env->BugLines().isEmpty());
}

// A port that is taken is reported in the error form, not by a return value or an exception, and
// leaves the second server not listening. The text is compared whole because it tells the user
// where to change the port.
void tst_TcpServer::PortInUse() {
    TTcpServer second;
    second.Source = Model.get();
    second.Init(true, Port);
    QVERIFY(!second.Listening());
    QCOMPARE(FormError->GB_Error->title(), QStringLiteral("Error Message 102"));
    QCOMPARE(FormError->L_Error->text(), QStringLiteral("Cannot use port number ") + QString::number(Port) +
                                             QStringLiteral(" as the HTTP service port. Port is probably in use by another "
                                                            "application. You may change the port number in Options | "
                                                            "Model Properties | Http."));
    // The first one is untouched.
    QVERIFY(Request(Port, "GET / HTTP/1.0\r\n\r\n").startsWith("HTTP/1.0 200"));
}

void tst_TcpServer::InitRestartsAndDisables() {
    // Init with the same values restarts the listening socket on the same port.
    Server->Init(true, Port);
    QVERIFY(Server->Listening());
    QCOMPARE(Server->LocalPort(), Port);
    QVERIFY(Request(Port, "GET / HTTP/1.0\r\n\r\n").startsWith("HTTP/1.0 200"));
    // Disabling closes waiting connections and the listening socket.
    const int idle = Connect(Port);
    // Waits for the accept, so that Init(false) really has an open connection to close.
    QTRY_COMPARE(Server->OpenConnections.size(), 1);
    Server->Init(false, Port);
    QVERIFY(!Server->Listening());
    // Compared at once, without waiting: the list must be empty by the time Init returns.
    QCOMPARE(Server->OpenConnections.size(), 0);
    // The read ends with nothing because the server closed its side, even though this client never
    // sent a request.
    QCOMPARE(Run([idle] { return ReadAll(idle, 5000); }), QByteArray());
    ::close(idle);
    QCOMPARE(Connect(Port), -1);
}

// Two counters tell the work apart: Renders counts drawings by the model, EncodeCount counts JPEG
// compressions. Each step below checks which of the two a request was allowed to cost.
void tst_TcpServer::PictureCachedUntilPageChanges() {
    Server->PictureRecheckMs = 1 << 30;
    const QByteArray get("GET /GetPictPictMode0.jpeg HTTP/1.0\r\n\r\n");
    // The counter is shared by the whole process, and other tests compress pictures too, so only
    // the difference from here on means anything.
    const int encoded = TJpegPicture::EncodeCount.load();
    const QByteArray first = Request(Port, get);
    const QByteArray head = QByteArray("HTTP/1.0 200\r\nContent-type: image/jpeg\r\nExpires: Wed, 15 Nov 1995 06:25:24 GMT\r\n"
                                       "Content-length: ") + QByteArray::number(Body(first).size()) + "\r\n\r\n";
    QVERIFY(first.startsWith(head));
    QImage picture = QImage::fromData(Body(first), "JPEG");
    QCOMPARE(picture.size(), QSize(793, 1122));
    const QColor red = picture.pixelColor(300, 350);
    // JPEG is lossy, so the colour is checked within a few steps of 200, 0, 0 and not for
    // equality.
    QVERIFY2(qAbs(red.red() - 200) < 6 && red.green() < 6 && red.blue() < 6, qPrintable(red.name()));
    QCOMPARE(picture.pixelColor(700, 1000), QColor(Qt::white));

    // Served again from the cache: the same bytes, nothing drawn or compressed.
    QCOMPARE(Request(Port, get), first);
    // The ending of the name does not matter for a picture: .html gives the same bytes as .jpeg,
    // from the same cached entry.
    QCOMPARE(Request(Port, "GET /GetPictPictMode0.html HTTP/1.0\r\n\r\n"), first);
    QCOMPARE(TJpegPicture::EncodeCount.load(), encoded + 1);
    QCOMPARE(Model->Renders, 1);

    // A changed page is drawn and compressed once, however many ask for it at the same time.
    ++Model->Version;
    const QList<QByteArray> answers = Run([this, get] {
        // Eight clients, each on a thread of its own, ask for the changed page at about the same
        // time. The futures are all started before the first get(), which would otherwise make the
        // requests run one after another.
        std::vector<std::future<QByteArray>> all;
        for (int i = 0; i < 8; ++i)
            all.push_back(std::async(std::launch::async, [this, get] {
                const int s = Connect(Port);
                SendText(s, get);
                QByteArray r = ReadAll(s);
                ::close(s);
                return r;
            }));
        QList<QByteArray> out;
        for (auto& f : all) out << f.get();
        return out;
    });
    for (const QByteArray& a : answers) QCOMPARE(a, answers[0]);
    QVERIFY(answers[0] != first);
    // One compression for the first picture and one for all eight answers together; a cache that
    // let each request do its own work would reach encoded + 9.
    QCOMPARE(TJpegPicture::EncodeCount.load(), encoded + 2);

    // A change the signature does not see shows once the page is drawn again; an unchanged
    // drawing keeps the compressed bytes.
    Server->PictureRecheckMs = 0;
    Model->Block = QColor(0, 160, 0);
    const QByteArray green = Request(Port, get);
    QCOMPARE(QImage::fromData(Body(green), "JPEG").pixelColor(300, 350).green() > 140, true);
    // With a recheck time of 0 each request draws the page again. The next one must therefore add
    // a drawing but no compression, since the drawing is unchanged: the total stays at three, for
    // the first, the changed and the green picture.
    const int renders = Model->Renders;
    QCOMPARE(Request(Port, get), green);
    QCOMPARE(Model->Renders, renders + 1);
    QCOMPARE(TJpegPicture::EncodeCount.load(), encoded + 3);
    QVERIFY(Env->BugLines().isEmpty());
}

namespace {
// The kernel gives the figure in kB: "VmRSS:   5120 kB" is cut to "5120" and returned as 5,242,880
// bytes. The result is -1 when the file cannot be opened or has no such line.
qint64 ResidentBytes() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}
} // namespace

void tst_TcpServer::PictureCacheBoundedByBytes() {
    // 120 networks of a page each (3.5 MB drawn): one picture request per network.
    for (int i = 2; i < 120; ++i) {
        // The model starts with two networks, so adding numbers 2 to 119 makes 120.
        TWebNetwork n;
        n.Caption = QStringLiteral("Net %1").arg(i);
        Model->Networks.push_back(n);
    }
    // Rechecking must stay out of the way here: the comparisons of Renders at the end take a
    // request without a new drawing as proof that the picture was still cached.
    Server->PictureRecheckMs = 1 << 30;
    Server->PictureCacheBytes = qint64(32) << 20;
    const qint64 before = ResidentBytes();
    qint64 peak = 0;
    for (int i = 0; i < 120; ++i) {
        const QByteArray answer = Request(Port, "GET /GetPictPictMode" + QByteArray::number(i) + ".jpeg HTTP/1.0\r\n\r\n");
        QVERIFY2(answer.startsWith("HTTP/1.0 200"), qPrintable(QString::number(i)));
        // Checked after every request, so the limit must hold all along and not just once the last
        // picture is in.
        QVERIFY2(Server->PictureCacheInUse() <= Server->PictureCacheBytes, qPrintable(QString::number(i)));
        peak = qMax(peak, ResidentBytes());
    }
    qInfo("120 pictures: cache %lld KB in %d pictures, resident memory %lld MB before, %lld MB at peak",
          Server->PictureCacheInUse() / 1024, Server->PicturesCached(), before >> 20, peak >> 20);
    // The pages asked for last are kept; the first ones went.
    QVERIFY(Server->PicturesCached() >= 4);
    // At 793 x 1122 pixels and 4 bytes each, a drawn page takes 3,558,984 bytes, so 32 MiB would
    // hold nine of them. The bounds of 4 and 20 leave room on both sides and still show that most
    // of the 120 pictures were dropped.
    QVERIFY(Server->PicturesCached() < 20);
    const int renders = Model->Renders;
    QVERIFY(Request(Port, "GET /GetPictPictMode119.jpeg HTTP/1.0\r\n\r\n").startsWith("HTTP/1.0 200"));
    QCOMPARE(Model->Renders, renders);
    QVERIFY(Request(Port, "GET /GetPictPictMode0.jpeg HTTP/1.0\r\n\r\n").startsWith("HTTP/1.0 200"));
    QCOMPARE(Model->Renders, renders + 1);
    QVERIFY(Env->BugLines().isEmpty());
}

void tst_TcpServer::LongRequestLine() {
    // "HTTP" starts only at byte 65,542, far beyond what one read of the request takes in.
    QByteArray huge = "GET /" + QByteArray(65536, 'A') + " HTTP/1.0\r\n\r\n";
    QCOMPARE(Request(Port, huge), QByteArray());
    // Only the first 1,000 bytes were read: no "HTTP" among them, so an empty path.
    QCOMPARE(Env->BugLines().size(), 1);
    QVERIFY(Env->BugLines()[0].contains(QStringLiteral("Method:  ProcessRequest . Error:")));
    QTRY_COMPARE(Server->OpenConnections.size(), 0);
    QVERIFY(Request(Port, "GET / HTTP/1.0\r\n\r\n").startsWith("HTTP/1.0 200"));
}

void tst_TcpServer::IdleConnectionsTimeOut() {
    // Lowered on a server that is already listening, so the limit has to apply to connections
    // accepted from now on without another Init.
    Server->IdleTimeoutMs = 300;
    const QByteArray got = Run([this] {
        const int s = Connect(Port);
        QByteArray r = ReadAll(s, 20000); // returns when the server closes
        ::close(s);
        return r;
    });
    QCOMPARE(got, QByteArray());
    QCOMPARE(Server->OpenConnections.size(), 0);
    QVERIFY(Env->BugLines().isEmpty());
}

// Ten silent connections against a limit of four: the server must drop six of them, and then make
// room once more for a client that does ask for something.
void tst_TcpServer::ConnectionCapEvictsIdle() {
    Server->MaxConnections = 4;
    std::vector<int> idle = Run([this] {
        std::vector<int> all;
        for (int i = 0; i < 10; ++i) all.push_back(Connect(Port));
        return all;
    });
    QTRY_COMPARE(Server->OpenConnections.size(), 4);
    // A real client still gets through: the oldest silent connection makes room.
    QVERIFY(Request(Port, "GET /WindowTopPictMode0.html HTTP/1.0\r\n\r\n").contains("Nyvora 1.5"));
    QVERIFY(Server->OpenConnections.size() <= 4);
    // Closes all ten client ends. Those the server dropped earlier still hold a descriptor in this
    // process.
    for (int s : idle) ::close(s);
    QTRY_COMPARE(Server->OpenConnections.size(), 0);
}

void tst_TcpServer::SlowClient() {
    // One byte now and then: the first read is a request of its own and is refused at once,
    // while others are served meanwhile.
    auto slow = std::async(std::launch::async, [this] {
        const int s = Connect(Port);
        QByteArray r;
        for (char c : QByteArray("GET / HTTP/1.0\r\n\r\n")) {
            if (!SendText(s, QByteArray(1, c))) break;
            // Gives the server time to refuse the byte and close before the next look at the
            // socket.
            QThread::msleep(1500);
            pollfd p{s, POLLIN, 0};
            // A closed connection also counts as readable, so poll reports it and ReadAll then
            // returns nothing. With the refusal after "G", the loop ends in its first round and
            // the rest of the request is never sent.
            if (::poll(&p, 1, 0) > 0) {
                r = ReadAll(s, 1000);
                break;
            }
        }
        ::close(s);
        return r;
    });
    QTRY_COMPARE(Env->BugLines().size(), 1); // its first byte was read and refused
    QVERIFY(Request(Port, "GET /WindowTopTextMode0.html HTTP/1.0\r\n\r\n").contains("Nyvora 1.5"));
    // The future has to be collected before the last comparisons, so that they see the state after
    // the slow client has closed its socket.
    const QByteArray r = Run([&slow] { return slow.get(); });
    QCOMPARE(r, QByteArray());
    QCOMPARE(Env->BugLines().size(), 1);
    QTRY_COMPARE(Server->OpenConnections.size(), 0);
}

void tst_TcpServer::ResetDuringPicture() {
    // A large page of noise compresses badly, so the response outgrows the socket buffers.
    Model->Size = QSize(2400, 2400);
    Server->PictureRecheckMs = 1 << 30;
    // Drawing and compressing happen here, and the long recheck time keeps the result cached; the
    // measured request below then only has to be sent.
    QVERIFY(Request(Port, "GET /GetPictPictMode0.jpeg HTTP/1.0\r\n\r\n").size() > 1000); // compressed now
    TStallMeter stall;
    const int got = Run([this] {
        const int s = Connect(Port, 4096);
        SendText(s, "GET /GetPictPictMode0.jpeg HTTP/1.0\r\n\r\n");
        char buf[2048];
        // At least one byte must arrive before the reset, which shows that the server had begun to
        // answer.
        const int n = int(::recv(s, buf, sizeof buf, 0));
        Reset(s);
        return n;
    });
    QVERIFY(got > 0);
    QTRY_COMPARE(Server->OpenConnections.size(), 0);
    QVERIFY(Request(Port, "GET /WindowTopPictMode0.html HTTP/1.0\r\n\r\n").contains("Nyvora 1.5"));
    qInfo("longest GUI-thread gap during the reset: %.1f ms; send errors reported: %d", stall.MaxGapNs / 1e6,
          int(Env->BugLines().size()));
    // Either the reset arrived while the worker was sending (a send error) or after it had
    // handed everything to the system; the program survives both.
    for (const QString& b : Env->BugLines())
        QVERIFY2(b.contains(QStringLiteral("Method:  Execute. Error: send error ")), qPrintable(b));
}

// Floods the server from within the same process, so the limits, the stall meter and the memory
// figure all concern one process that holds the client sockets and the server's sockets together.
void tst_TcpServer::TenThousandIdleConnections() {
    // 10,000 client sockets and up to 256 on the server's side are open at once, more than common
    // default limits on descriptors allow.
    QVERIFY(RaiseFileLimit(20000));
    Server->MaxConnections = 256;
    Server->IdleTimeoutMs = 2000;
    // The first drawing of text in a process loads its fonts; keep that out of the measurement.
    QVERIFY(Request(Port, "GET /GetPictPictMode0.jpeg HTTP/1.0\r\n\r\n").startsWith("HTTP/1.0 200"));
    TStallMeter stall;
    int maxOpen = 0;
    int maxWorkers = 0;
    QTimer sample;
    // Samples every 2 ms on the test's own event loop, so a peak between two ticks is not seen.
    connect(&sample, &QTimer::timeout, [&] {
        maxOpen = std::max(maxOpen, int(Server->OpenConnections.size()));
        maxWorkers = std::max(maxWorkers, Server->ActiveWorkers());
    });
    sample.start(2);
    auto flood = std::async(std::launch::async, [this] {
        std::vector<int> all;
        for (int i = 0; i < 10000; ++i) {
            // Non-blocking, so connect returns without waiting for the handshake and the flood
            // comes as fast as the loop runs. Its result is ignored on purpose: an attempt still
            // in progress counts as an error there.
            const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(Port);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
            all.push_back(s);
        }
        return all;
    });
    // Without this the requests below could be over before the first flood connection arrives.
    QTRY_VERIFY(!Server->OpenConnections.empty()); // the flood has begun
    // Meanwhile real clients are served.
    for (int i = 0; i < 5; ++i)
        QVERIFY(Request(Port, "GET /WindowLeftPictMode0.html HTTP/1.0\r\n\r\n").contains("Office"));
    std::vector<int> idle = Run([&flood] { return flood.get(); });
    QVERIFY(Request(Port, "GET /GetPictPictMode1.jpeg HTTP/1.0\r\n\r\n").startsWith("HTTP/1.0 200"));
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // The gap is in nanoseconds and divided by 1e6 for ms; Linux gives ru_maxrss in KiB. That
    // figure is the peak of the whole process, earlier tests included, so it is printed and not
    // checked.
    qInfo("open connections at most %d, workers at most %d, longest GUI-thread gap %.1f ms, peak memory %ld MiB",
          maxOpen, maxWorkers, stall.MaxGapNs / 1e6, long(usage.ru_maxrss / 1024));
    QVERIFY(maxOpen <= 256);
    QVERIFY(maxWorkers <= Server->MaxWorkers);
    // Shows that the event loop ran during the flood, without which the printed gap would be
    // meaningless.
    QVERIFY(stall.Ticks > 0);
    for (int s : idle) ::close(s);
    // Clearing up after so many closed connections can take longer than the usual wait, hence 30
    // s.
    QTRY_COMPARE_WITH_TIMEOUT(Server->OpenConnections.size(), 0, 30000);
}

// Unlike a test without windows, this one needs an application object with widgets and fonts:
// PortInUse() reads the labels of the error form, and the pictures contain drawn text.
QTEST_MAIN(tst_TcpServer)
#include "tst_TcpServer.moc"
