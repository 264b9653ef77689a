// The web pages of a real model: views, nodes, interfaces and monitored services as the model
// objects hold them, and the page picture drawn by the view itself.
#include "WebClient.h"
#include "core/U_GenProc.h"
#include "gui/views/U_Controls.h"
#include "gui/views/U_ViewControls.h"
#include "model/ModelTestEnv.h"
#include "model/U_Node.h"
#include "model/U_NodeSettings.h"
#include "model/U_Segment.h"
#include "model/U_ServiceToMonitor.h"
#include "model/U_Services.h"
#include "monitor/U_Session.h"
#include "gui/views/P_Drag.h"
#include "web/U_TCP_Server.h"
#include "web/U_WebModel.h"
#include "model/U_Reachability.h"

#include <QTimer>
#include <QtTest>
#include <memory>

using namespace WebClient;

namespace {
// Cuts the response after the first blank line, the four bytes \r\n\r\n that end the HTTP headers.
// With no blank line indexOf gives -1 and mid starts at 3, so nearly the whole response comes back
// and is shown in the message of a failing check.
QByteArray Body(const QByteArray& response) { return response.mid(response.indexOf("\r\n\r\n") + 4); }
}

// Each test builds its own model in a ModelTestEnv, starts a TTcpServer on it and reads the pages
// back over real HTTP requests. Statuses are written straight into the model objects, so the
// expected colours and dates don't depend on a real ping.
class tst_WebModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void PagesOfTheModel();
    void MarkBehindFailedNode();
};

// Follows one DOWN service through the text pages and then the picture, with a second, empty view
// beside it to show that the two don't mix.
void tst_WebModel::PagesOfTheModel() {
    QLocale::setDefault(QLocale::c()); // dates as in the expected pages
    ResetDateTimeFormat();
    ModelTestEnv env;
    // The selection has to be set before the node is connected: the interface made by the drop
    // below takes its services from it, and the test counts on exactly one, the ping.
    App->DefaultInterface->Settings.Edit()->SelectedServices.Clear();
    App->DefaultInterface->Settings.Edit()->SelectedServices.Add(ServicesList->Icmp());
    TFormView* office = env.NewView(QStringLiteral("Office"));
    env.NewView(QStringLiteral("Lab <x>"));
    auto* segment = new TSegment(60, 300, 600, 4, office, QStringLiteral("segment"), false);
    auto* node = new TNode(ModelTestEnv::Picture(), QStringLiteral("Computer.bmp"), 100, 120, 32, 32,
                           QStringLiteral("Server & Co"), office, false);
    // Connecting is done as a user would do it: a press on the bottom row of the 32 pixel high
    // picture (y = 31), then a drag over the segment and a drop on it. The drop creates the
    // interface checked next.
    static_cast<TFrameImage*>(Views::Control(node))->MouseDown(Qt::LeftButton, {}, 10, 31);
    Drag::Over(Views::Control(segment), QPoint(50, 1));
    Drag::Drop(Views::Control(segment), QPoint(50, 1));
    QCOMPARE(node->Interfaces.size(), size_t(1));
    auto* nodeInt = dynamic_cast<TNodeInt*>(node->Interfaces[0]);
    QVERIFY(nodeInt);
    nodeInt->SetIpAddress(QStringLiteral("127.0.0.1"));
    QCOMPARE(nodeInt->ServicesToMonitor.size(), size_t(1));
    TServiceToMonitor* ping = nodeInt->ServicesToMonitor[0];
    // Both the last result and the status are set, and ShowStatus then carries them up to the
    // view. Without that call the check of office->Status would have nothing to see.
    ping->LastResult = DOWN;
    ping->Status = DOWN;
    ping->StatusSince = StrToDateTime(QStringLiteral("22 Dec 2026 10:00:00"));
    nodeInt->ShowStatus();
    QCOMPARE(office->Status, int(DOWN));

    // The pages need the global Sequence. One is made here only when none exists, and the local
    // pointer owns it, so the last line of the test has to clear the global again.
    std::unique_ptr<TSequence> sequence;
    if (!Sequence) {
        sequence = std::make_unique<TSequence>();
        Sequence = sequence.get();
    }
    // 30000 ms is what the left page turns into its refresh time of 30 seconds.
    Sequence->MasterTimer->setInterval(30000);

    TTcpServer server;
    server.Source = WebModelSource();
    // 1 << 30 ms is more than twelve days, so no timed recheck falls into the test and a new
    // picture can only come from a change of the model.
    server.PictureRecheckMs = 1 << 30;
    // Port 0 lets the system choose a free port, which is why the real one is read back with
    // LocalPort.
    server.Init(true, 0);
    QVERIFY(server.Listening());
    const uint16_t port = server.LocalPort();

    const QByteArray left = Body(Request(port, "GET /WindowLeftTextMode0.html HTTP/1.0\r\n\r\n"));
    QVERIFY2(left.contains("<META HTTP-EQUIV=\"refresh\" CONTENT=\"30; \">"), left.constData());
    // The number in the link is the view's place in the order of creation: Office is 0 and Lab is
    // 1. Office is red because of its failed ping, while the empty Lab stays black and has its
    // angle brackets escaped.
    QVERIFY(left.contains("<A HREF=\"WindowRightTextMode0.html\" TARGET=\"WindowRight\">></A></FONT>"
                          "<FONT Size=1 COLOR=\"#CC0000\"> Office<BR></FONT>"));
    QVERIFY(left.contains("<A HREF=\"WindowRightTextMode1.html\" TARGET=\"WindowRight\">></A></FONT>"
                          "<FONT Size=1 COLOR=\"#000000\"> Lab &lt;x&gt;<BR></FONT>"));

    const QByteArray right = Body(Request(port, "GET /WindowRightTextMode0.html HTTP/1.0\r\n\r\n"));
    // The match is byte for byte, including the double space after FONT in the node's cell. The
    // table closes right after the first row, so an extra row would fail too.
    const QByteArray table = "<B><FONT Size=2 COLOR=\"#CC0000\">Office</FONT></B><TABLE>"
                             "<TR><TD><FONT  Size=1 COLOR=\"#CC0000\">Server &amp; Co</FONT></TD>"
                             "<TD><FONT Size=1 COLOR=\"#CC0000\">127.0.0.1</FONT></TD>"
                             "<TD><FONT Size=1 COLOR=\"#CC0000\">Ping</FONT></TD>"
                             "<TD><FONT Size=1 COLOR=\"#CC0000\">22 Dec 2026 10:00:00</FONT></TD></TR></TABLE>";
    QVERIFY2(right.contains(table), right.constData());

    // The picture is the view's own page, PageWidth x PageHeight, with its header line.
    const QByteArray first = Body(Request(port, "GET /GetPictPictMode0.jpeg HTTP/1.0\r\n\r\n"));
    const QImage picture = QImage::fromData(first, "JPEG");
    QCOMPARE(picture.size(), QSize(office->PageWidth, office->PageHeight));
    const QColor line = picture.pixelColor(office->PageWidth / 2, office->MarginTop + office->HeaderHeight);
    // The limits are loose because JPEG is lossy: the header line only has to be clearly dark, and
    // the page six pixels below it nearly white.
    QVERIFY2(line.lightness() < 160, qPrintable(line.name()));
    QVERIFY(picture.pixelColor(office->PageWidth / 2, office->MarginTop + office->HeaderHeight + 6).lightness() > 240);
    QCOMPARE(Body(Request(port, "GET /GetPictPictMode0.jpeg HTTP/1.0\r\n\r\n")), first);

    // Renaming the node changes the page: the next request shows it.
    const int encoded = TJpegPicture::EncodeCount.load();
    node->SetName(QStringLiteral("Renamed node with a long name"));
    const QByteArray renamed = Body(Request(port, "GET /GetPictPictMode0.jpeg HTTP/1.0\r\n\r\n"));
    QVERIFY(renamed != first);
    if (!qEnvironmentVariableIsEmpty("NYVORA_KEEP_SCREENSHOTS"))
        QImage::fromData(renamed, "JPEG").save(qEnvironmentVariable("NYVORA_KEEP_SCREENSHOTS") + "/model.png");
    // One change of the model and one request must cost exactly one encoding. The counter was read
    // after the two equal requests above, so theirs are not included.
    QCOMPARE(TJpegPicture::EncodeCount.load(), encoded + 1);

    // A view that goes away is no longer served: not found, and nothing for the Bugs panel (a
    // browser's old link is no fault of the program).
    QVERIFY(Request(port, "GET /WindowRightPictMode2.html HTTP/1.0\r\n\r\n").startsWith("HTTP/1.0 404 Not Found\r\n"));
    // Requests may still be finishing in the workers; waiting first makes sure that whatever they
    // report is in BugLines before it is compared.
    server.WaitForWorkers();
    QCOMPARE(env.BugLines(), QStringList());
    if (sequence) Sequence = nullptr;
}

// The network is a chain: monitor, segment home, router, segment far, host. With the router down
// there is no other way to the host, so the host must carry the mark and the router must not.
void tst_WebModel::MarkBehindFailedNode() {
    ModelTestEnv env;
    App->DefaultInterface->Settings.Edit()->SelectedServices.Clear();
    App->DefaultInterface->Settings.Edit()->SelectedServices.Add(ServicesList->Icmp());
    TFormView* view = env.NewView(QStringLiteral("Net"));
    auto* home = new TSegment(60, 200, 600, 4, view, QStringLiteral("home"), false);
    auto* far = new TSegment(60, 400, 600, 4, view, QStringLiteral("far"), false);
    // A plain white picture leaves the sampled pixel white unless something is drawn over it.
    QPixmap white(32, 32);
    white.fill(Qt::white);
    // Creates a node and connects it to one or two segments; a null segment is skipped. Each drop
    // appends an interface, so back() is the one just made. The router gets two, both with the
    // same address.
    auto add = [&](const QString& name, int left, int top, TSegment* a, TSegment* b, const QString& address) {
        auto* n = new TNode(white, QStringLiteral("Computer.bmp"), left, top, 32, 32, name, view, false);
        for (TSegment* s : {a, b}) {
            if (!s) continue;
            static_cast<TFrameImage*>(Views::Control(n))->MouseDown(Qt::LeftButton, {}, 10, 31);
            Drag::Over(Views::Control(s), QPoint(left, 1));
            Drag::Drop(Views::Control(s), QPoint(left, 1));
            dynamic_cast<TNodeInt*>(n->Interfaces.back())->SetIpAddress(address);
        }
        return n;
    };
    add(QStringLiteral("monitor"), 100, 100, home, nullptr, QStringLiteral("127.0.0.1"));
    TNode* router = add(QStringLiteral("router"), 300, 300, home, far, QStringLiteral("10.9.0.2"));
    TNode* host = add(QStringLiteral("host"), 500, 500, far, nullptr, QStringLiteral("10.9.1.2"));
    // The services of both router interfaces are put down, while those of the host are left alone:
    // its mark has to come from the router's state.
    for (TRootInt* ri : router->Interfaces)
        for (TServiceToMonitor* s : dynamic_cast<TNodeInt*>(ri)->ServicesToMonitor) s->Status = s->LastResult = DOWN;

    std::unique_ptr<TSequence> sequence;
    if (!Sequence) {
        sequence = std::make_unique<TSequence>();
        Sequence = sequence.get();
    }
    TTcpServer server;
    server.Source = WebModelSource();
    server.PictureRecheckMs = 1 << 30;
    server.Init(true, 0);
    QVERIFY(server.Listening());
    const uint16_t port = server.LocalPort();
    // The sample point is near the picture's top right corner. For a 32 x 32 picture at 500, 500
    // right() is 531, so the pixel read is 527, 505.
    const QRect p = Views::Picture(host)->geometry();
    auto discLightness = [&] {
        const QImage picture = QImage::fromData(Body(Request(port, "GET /GetPictPictMode0.jpeg HTTP/1.0\r\n\r\n")), "JPEG");
        return picture.pixelColor(p.right() - 4, p.top() + 5).lightness();
    };
    QVERIFY(discLightness() > 240); // switch off: no mark
    QVERIFY(!Body(Request(port, "GET /WindowRightTextMode0.html HTTP/1.0\r\n\r\n")).contains("unreachable"));

    Reachability()->SetSuppress(true);
    const int grey = discLightness();
    // Middle grey has a lightness of 128; the range around it leaves room for JPEG loss and still
    // excludes the white measured before.
    QVERIFY2(grey > 100 && grey < 160, qPrintable(QString::number(grey)));
    const QByteArray right = Body(Request(port, "GET /WindowRightTextMode0.html HTTP/1.0\r\n\r\n"));
    QVERIFY2(right.contains("<TR><TD><FONT  Size=1 COLOR=\"#000000\">host</FONT> <FONT Size=1 COLOR=\"#808080\">"
                            "[unreachable behind router]</FONT></TD>"),
             right.constData());
    QVERIFY(right.contains("[unreachable behind X]: every path from the monitor to the node passes through the failed node X"));
    // The failed node itself gets no second FONT after its name: it is the cause, not something
    // behind it.
    QVERIFY(!right.contains("router</FONT> <FONT"));
    // The switch is put back so that it does not stay on for code that runs later in the same
    // process.
    Reachability()->SetSuppress(false);
    server.WaitForWorkers();
    QCOMPARE(env.BugLines(), QStringList());
    if (sequence) Sequence = nullptr;
}

QTEST_MAIN(tst_WebModel)
#include "tst_WebModel.moc"
