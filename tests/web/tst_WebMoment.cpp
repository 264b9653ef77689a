// The web pages and the page picture at a past moment ("?at="): the statuses come from the log
// (a node that never logged is UNKNOWN, closing records make everything UNKNOWN), every link of
// such a page keeps the moment, the picture colours the node labels as they were and carries the
// mark, and the live pages and picture stay exactly as they are, also while the desktop shows a
// past moment.
#include "WebClient.h"
#include "core/U_GenProc.h"
#include "gui/views/U_Controls.h"
#include "gui/views/U_ViewControls.h"
#include "history/U_LogIndex.h"
#include "history/U_LogModel.h"
#include "history/U_Moment.h"
#include "model/ModelTestEnv.h"
#include "model/U_Balloon.h"
#include "model/U_Node.h"
#include "model/U_NodeSettings.h"
#include "model/U_Segment.h"
#include "model/U_ServiceToMonitor.h"
#include "model/U_Services.h"
#include "monitor/U_Session.h"
#include "gui/views/P_Drag.h"
#include "web/U_TCP_Server.h"
#include "web/U_WebModel.h"
#include "history/LogFixture.h"

#include <QtTest>
#include <memory>

using namespace WebClient;

namespace {
// Returns what follows the blank line that ends the headers, so pages and pictures are compared
// without them.
QByteArray Body(const QByteArray& response) { return response.mid(response.indexOf("\r\n\r\n") + 4); }

// The status colour of the text inside a label's place on the picture: the colour most of its
// coloured pixels have, black when none is coloured (lines crossing the place are black too).
QString Ink(const QImage& image, const QRect& place) {
    // Dark pixels are counted apart from the coloured ones, because they decide only when hardly
    // any colour is found.
    int red = 0, green = 0, blue = 0, dark = 0;
    for (int y = place.top(); y <= place.bottom(); ++y)
        for (int x = place.left(); x <= place.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int r = c.red(), g = c.green(), b = c.blue();
            // A channel must stand clearly above both others: #CC0000 is 204, 0, 0 and counts as
            // red. White and silver have level channels and are too bright for dark, so they count
            // nowhere, and a place with nothing else gives "none".
            if (r > g + 80 && r > b + 80) ++red;
            else if (g > r + 40 && g > b + 40) ++green;
            else if (b > r + 80 && b > g + 80) ++blue;
            else if (r < 90 && g < 90 && b < 90) ++dark;
        }
    const int most = std::max({red, green, blue});
    // One or two coloured pixels are taken as JPEG noise: 2 red and 50 dark ones give "black". On
    // a tie red wins over green and green over blue.
    if (most >= 3) return most == red ? QStringLiteral("red") : most == green ? QStringLiteral("green") : QStringLiteral("blue");
    return dark ? QStringLiteral("black") : QStringLiteral("none");
}

// Creates a node at height 120 and connects it to the segment by a simulated drag. Returns null
// when that did not give exactly one interface, so callers must check before using the node.
TNode* NodeOn(TFormView* view, TSegment* segment, const QString& name, int x, const QString& ip) {
    auto* node = new TNode(ModelTestEnv::Picture(), QStringLiteral("Computer.bmp"), x, 120, 32, 32, name, view, false);
    static_cast<TFrameImage*>(Views::Control(node))->MouseDown(Qt::LeftButton, {}, 10, 31);
    // The drop point is counted from the segment's left end: 90, 290 and 490 for nodes at 100, 300
    // and 500. The strip from 150 to 189 that picture() samples lies between the first two; keep
    // that gap when moving nodes.
    Drag::Over(Views::Control(segment), QPoint(x - 10, 1));
    Drag::Drop(Views::Control(segment), QPoint(x - 10, 1));
    if (node->Interfaces.size() != 1) return nullptr;
    dynamic_cast<TNodeInt*>(node->Interfaces[0])->SetIpAddress(ip);
    return node;
}

// Relies on the ping being the only selected service and thus the first one of the interface; at()
// throws when there is none.
TServiceToMonitor* PingOf(TNode* node) { return dynamic_cast<TNodeInt*>(node->Interfaces[0])->ServicesToMonitor.at(0); }
// The label's present position is right for past pictures too, since a moment changes colours and
// not places.
QRect LabelPlace(const TNode* node) { return QRect(node->Balloon->pos(), node->Balloon->size()); }
} // namespace

// One model, one log and one server are built in initTestCase and shared by all the tests, which
// only read from them. A test that changed a status or a name would alter what the later ones
// expect.
class tst_WebMoment : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<ModelTestEnv> Env;
    // Filled only when no global Sequence existed, so it also tells cleanupTestCase whether the
    // global is ours to clear.
    std::unique_ptr<TSequence> OwnSequence;
    std::unique_ptr<TLogIndex> Index;
    // The pages' source, handed the index as the program hands its own.
    TWebModelSource Source;
    // Holds a plain pointer to Source, which therefore has to live longer than the server.
    std::unique_ptr<TTcpServer> Server;
    TFormView* Office = nullptr;
    TNode *Alpha = nullptr, *Beta = nullptr, *Gamma = nullptr;
    TSegment* Lan = nullptr;
    uint16_t Port = 0;

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void textPages_data();
    void textPages();
    void picture_data();
    void picture();
    void livePagesUnchanged();
    void badMoment();
};

// The live statuses are chosen to contradict the log: at 12:00 Alpha was up and Beta down, now it
// is the other way round, and Gamma is up but was never logged. A page that mixes up the two
// sources shows a wrong colour at once.
void tst_WebMoment::initTestCase() {
    QLocale::setDefault(QLocale::c());
    ResetDateTimeFormat();
    Env = std::make_unique<ModelTestEnv>();
    App->DefaultInterface->Settings.Edit()->SelectedServices.Clear();
    App->DefaultInterface->Settings.Edit()->SelectedServices.Add(ServicesList->Icmp());
    Office = Env->NewView(QStringLiteral("Office"));
    auto* segment = new TSegment(60, 300, 700, 4, Office, QStringLiteral("segment"), false);
    Lan = segment;
    Alpha = NodeOn(Office, segment, QStringLiteral("Alpha"), 100, QStringLiteral("127.0.0.1"));
    Beta = NodeOn(Office, segment, QStringLiteral("Beta"), 300, QStringLiteral("127.0.0.2"));
    Gamma = NodeOn(Office, segment, QStringLiteral("Gamma"), 500, QStringLiteral("127.0.0.3"));
    QVERIFY(Alpha && Beta && Gamma);
    // Now: Alpha is down, the others up.
    for (auto [node, status] : {std::pair{Alpha, DOWN}, std::pair{Beta, UP}, std::pair{Gamma, UP}}) {
        // All three fields are set before ShowStatus, which passes the new status on to what is
        // drawn.
        PingOf(node)->LastResult = status;
        PingOf(node)->Status = status;
        PingOf(node)->StatusSince = Day(2026, 12, 23, 8);
        dynamic_cast<TNodeInt*>(node->Interfaces[0])->ShowStatus();
    }
    const TLogService a = LogServiceOf(PingOf(Alpha)), b = LogServiceOf(PingOf(Beta));
    const QString name = App->ModelsDir + QStringLiteral("Moment.log");
    // The log in time order: both up at 10:00, Beta down at 11:00, both back to UNKNOWN at 13:00
    // as when monitoring closes. Each record's old status is the new status of the one before it
    // for that service.
    QVERIFY(WriteLog(name, {Rec(a, UNKNOWN, UP, Day(2026, 12, 22, 10)), Rec(b, UNKNOWN, UP, Day(2026, 12, 22, 10)),
                            Rec(b, UP, DOWN, Day(2026, 12, 22, 11)), Rec(a, UP, UNKNOWN, Day(2026, 12, 22, 13)),
                            Rec(b, DOWN, UNKNOWN, Day(2026, 12, 22, 13))}));
    Index = std::make_unique<TLogIndex>();
    Index->Start(name);
    // The index must have read the whole log before the first request, otherwise a page could show
    // a past that is still incomplete.
    QVERIFY(Index->CatchUp(10000));
    Source.Index = Index.get();

    if (!Sequence) {
        OwnSequence = std::make_unique<TSequence>();
        Sequence = OwnSequence.get();
    }
    Sequence->MasterTimer->setInterval(30000);
    Server = std::make_unique<TTcpServer>();
    Server->Source = &Source;
    // Keeps the timed recheck out of the test run, so pictures differ only by model and moment.
    Server->PictureRecheckMs = 1 << 30;
    Server->Init(true, 0);
    QVERIFY(Server->Listening());
    Port = Server->LocalPort();
}

// Takes things down in the reverse order of their use: the server, whose workers read the index
// and the model, goes first, then the index, and the model last. The global Sequence is cleared
// before its object is destroyed.
void tst_WebMoment::cleanupTestCase() {
    if (Server) Server->WaitForWorkers();
    Server.reset();
    Index.reset();
    if (OwnSequence) Sequence = nullptr;
    OwnSequence.reset();
    Env.reset();
}

void tst_WebMoment::textPages_data() {
    // The value goes into the request line as it stands, so any escaping has to be written in the
    // row itself.
    QTest::addColumn<QByteArray>("at");
    QTest::addColumn<QByteArray>("network"); // its colour on the left page
    QTest::addColumn<QByteArray>("rows");    // the right page's table rows
    QTest::addColumn<QByteArray>("mark");
    // Teal stands for UP, red for DOWN and black for UNKNOWN. Each piece includes the closing
    // quote and bracket, so it fits straight after COLOR=.
    const QByteArray teal = "\"#008080\">", red = "\"#CC0000\">", black = "\"#000000\">";
    // Builds one expected table row. The stated return type makes a real QByteArray of the sum,
    // even where Qt's string builder lets + return a temporary expression.
    const auto row = [](const QByteArray& colour, const char* node, const char* ip, const char* since) -> QByteArray {
        return "<TR><TD><FONT  Size=1 COLOR=" + colour + node + "</FONT></TD><TD><FONT Size=1 COLOR=" + colour + ip +
               "</FONT></TD><TD><FONT Size=1 COLOR=" + colour + "Ping</FONT></TD><TD><FONT Size=1 COLOR=" + colour +
               since + "</FONT></TD></TR>";
    };
    // 10:30 lies after the first two records and before Beta's failure. Gamma has no record, so it
    // is black with an empty date, yet it does not keep the view from being teal.
    QTest::newRow("all up that were logged") << QByteArray("2026-12-22T10:30:00") << teal
                                             << row(teal, "Alpha", "127.0.0.1", "22 Dec 2026 10:00:00") +
                                                    row(teal, "Beta", "127.0.0.2", "22 Dec 2026 10:00:00") +
                                                    row(black, "Gamma", "127.0.0.3", "")
                                             << QByteArray("as of 22 Dec 2026 10:30:00");
    // %3A is an escaped colon and must be read as 12:00:00. Beta's 11:00 record now applies, and
    // its red also colours the whole view.
    QTest::newRow("one down, colons escaped") << QByteArray("2026-12-22T12%3A00%3A00") << red
                                              << row(teal, "Alpha", "127.0.0.1", "22 Dec 2026 10:00:00") +
                                                     row(red, "Beta", "127.0.0.2", "22 Dec 2026 11:00:00") +
                                                     row(black, "Gamma", "127.0.0.3", "")
                                              << QByteArray("as of 22 Dec 2026 12:00:00");
    // The seconds may be left out; the mark then shows them as 00. An UNKNOWN service has no date
    // in its last cell.
    QTest::newRow("after the closing records") << QByteArray("2026-12-22T13:30") << black
                                               << row(black, "Alpha", "127.0.0.1", "") + row(black, "Beta", "127.0.0.2", "") +
                                                      row(black, "Gamma", "127.0.0.3", "")
                                               << QByteArray("as of 22 Dec 2026 13:30:00");
    // A date alone is accepted as well. The mark is only searched for within the page, so the row
    // does not settle whether a time follows the date.
    QTest::newRow("before the log") << QByteArray("2026-12-01") << black
                                    << row(black, "Alpha", "127.0.0.1", "") + row(black, "Beta", "127.0.0.2", "") +
                                           row(black, "Gamma", "127.0.0.3", "")
                                    << QByteArray("as of 1 Dec 2026");
}

void tst_WebMoment::textPages() {
    QFETCH(QByteArray, at);
    QFETCH(QByteArray, network);
    QFETCH(QByteArray, rows);
    QFETCH(QByteArray, mark);
    const QByteArray left = Body(Request(Port, "GET /WindowLeftTextMode0.html?at=" + at + " HTTP/1.0\r\n\r\n"));
    // The search starts at TARGET because the link before it carries the moment. Going on to the
    // name ties the colour to Office and to no other entry.
    QVERIFY2(left.contains(QByteArray(QByteArray("TARGET=\"WindowRight\">></A></FONT><FONT Size=1 COLOR=") + network + " Office<BR>")),
             left.constData());
    const QByteArray right = Body(Request(Port, "GET /WindowRightTextMode0.html?at=" + at + " HTTP/1.0\r\n\r\n"));
    // With both TABLE tags in the search text, a missing, extra or reordered row fails.
    QVERIFY2(right.contains(QByteArray(QByteArray("<TABLE>") + rows + "</TABLE>")), right.constData());
    QVERIFY2(right.contains(mark), right.constData());
    QVERIFY(right.contains("objects drawn or deleted since are shown as they are now"));
    // The way back to the page at the same moment, and to now.
    QVERIFY2(right.contains("<A HREF=\"HomePictMode0.html?at="), right.constData());
    QVERIFY(right.contains("<A HREF=\"HomeTextMode0.html\" TARGET=\"_top\">Now</A>"));
    const QByteArray home = Body(Request(Port, "GET /HomePictMode0.html?at=" + at + " HTTP/1.0\r\n\r\n"));
    // Only the part of the moment common to all the data rows is checked, which leaves open how
    // the page writes the rest, such as colons or seconds.
    QVERIFY2(home.contains("<FRAME SRC=\"WindowRightPictMode0.html?at=2026-12-"), home.constData());
    const QByteArray pict = Body(Request(Port, "GET /WindowRightPictMode0.html?at=" + at + " HTTP/1.0\r\n\r\n"));
    QVERIFY2(pict.contains("<IMG SRC=\"GetPictPictMode0.jpeg?at=2026-12-"), pict.constData());
}

void tst_WebMoment::picture_data() {
    QTest::addColumn<QByteArray>("at");
    QTest::addColumn<QStringList>("inks"); // Alpha, Beta, Gamma
    QTest::addColumn<QString>("bar");      // the segment of the three: silver now, the worst of them then
    // The only row without a moment, so it expects the live colours. Silver counts as no ink,
    // hence "none" for the bar.
    QTest::newRow("now") << QByteArray() << QStringList{"red", "green", "green"} << QStringLiteral("none");
    QTest::newRow("all up that were logged") << QByteArray("2026-12-22T10:30:00") << QStringList{"green", "green", "black"}
                                             << QStringLiteral("green");
    // Of up, down and unknown the bar takes the down, as the view does on the text page.
    QTest::newRow("one down") << QByteArray("2026-12-22T12:00:00") << QStringList{"green", "red", "black"}
                              << QStringLiteral("red");
    // Exactly the second of the closing records: a record already applies at its own time, so
    // everything is black.
    QTest::newRow("closed") << QByteArray("2026-12-22T13:00:00") << QStringList{"black", "black", "black"}
                            << QStringLiteral("black");
}

void tst_WebMoment::picture() {
    QFETCH(QByteArray, at);
    QFETCH(QStringList, inks);
    QFETCH(QString, bar);
    const QByteArray path = at.isEmpty() ? QByteArray("/GetPictPictMode0.jpeg") : "/GetPictPictMode0.jpeg?at=" + at;
    const QImage image = QImage::fromData(Body(Request(Port, "GET " + path + " HTTP/1.0\r\n\r\n")), "JPEG");
    QCOMPARE(image.size(), QSize(Office->PageWidth, Office->PageHeight));
    if (!qEnvironmentVariableIsEmpty("NYVORA_KEEP_SCREENSHOTS"))
        image.save(qEnvironmentVariable("NYVORA_KEEP_SCREENSHOTS") + "/moment-" + QString::fromLatin1(QTest::currentDataTag()) + ".png");
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas.
    QCOMPARE((QStringList{Ink(image, LabelPlace(Alpha)), Ink(image, LabelPlace(Beta)), Ink(image, LabelPlace(Gamma))}), inks);
    // The bar's middle, clear of the legs that meet it.
    QCOMPARE(Ink(image, QRect(Views::Control(Lan)->x() + 150, Views::Control(Lan)->y() + 1, 40, 2)), bar);
    // The mark's pale yellow box at the top right, only on a past moment.
    const QColor box = image.pixelColor(Office->PageWidth - 12, 12);
    // Pale yellow has high red and green but less blue; plain white fails the last condition, so
    // an unmarked page gives false.
    const bool yellow = box.red() > 230 && box.green() > 230 && box.blue() < 225;
    QCOMPARE(yellow, !at.isEmpty());
}

void tst_WebMoment::livePagesUnchanged() {
    // The same live answers with and without a moment shown on the desktop, and the live colours
    // of the model untouched by the pages at a moment.
    const QByteArray before = Request(Port, "GET /WindowLeftTextMode0.html HTTP/1.0\r\n\r\n");
    const QByteArray pictBefore = Body(Request(Port, "GET /GetPictPictMode0.jpeg HTTP/1.0\r\n\r\n"));
    const TMomentPaint desktop = MomentPaintOf(MomentAt(Index.get(), Day(2026, 12, 22, 12)));
    // The answer is dropped on purpose. The request is made for its side effects: none may be left
    // in the live pages and the model compared below.
    Request(Port, "GET /GetPictPictMode0.jpeg?at=2026-12-22T12:00:00 HTTP/1.0\r\n\r\n");
    // This compares the complete response, headers included, so a header that changes from one
    // request to the next would fail here.
    QCOMPARE(Request(Port, "GET /WindowLeftTextMode0.html HTTP/1.0\r\n\r\n"), before);
    QCOMPARE(Body(Request(Port, "GET /GetPictPictMode0.jpeg HTTP/1.0\r\n\r\n")), pictBefore);
    QVERIFY(before.contains("COLOR=\"#CC0000\"> Office<BR>"));
    // The model must still hold the present: at the requested moment Alpha was up and Beta down,
    // so a status written back by the drawing would show as the opposite value.
    QCOMPARE(Alpha->Status, int(DOWN));
    QCOMPARE(PingOf(Beta)->Status, int(UP));
    QCOMPARE(Alpha->Balloon->FontColor(), StatusColor(DOWN));
    // The desktop's moment is what its own picture (print, clipboard) shows.
    const QImage page = Office->PageImage(&desktop);
    // The live label is red, as checked above, and the same label is green here: the colour comes
    // from the paint handed to PageImage and not from the label.
    QCOMPARE(Ink(page, LabelPlace(Alpha)), QStringLiteral("green"));
    QCOMPARE(Ink(page, LabelPlace(Beta)), QStringLiteral("red"));
}

// A moment that cannot be read gives 404 and no fallback to the live page, which could be mistaken
// for the past. The cases are a word, month 13, an empty value and hour 25; an empty "at" is thus
// not the same as none.
void tst_WebMoment::badMoment() {
    for (const char* at : {"yesterday", "2026-13-01", "", "2026-12-22T25:00:00"})
        QVERIFY2(Request(Port, QByteArray("GET /WindowRightTextMode0.html?at=") + at + " HTTP/1.0\r\n\r\n")
                     .startsWith("HTTP/1.0 404 Not Found\r\n"),
                 at);
}

QTEST_MAIN(tst_WebMoment)
#include "tst_WebMoment.moc"
