// The network editor: page geometry, snapping, the selection frame, name labels, palette drops,
// the renderer (picture, clipboard, PDF) and the tree items of a small network.
#include "core/U_Dialogs.h"
#include "gui/views/U_Controls.h"
#include "gui/views/U_ViewControls.h"
#include "model/ModelTestEnv.h"

#include "core/U_GenProc.h"
#include "model/U_Balloon.h"
#include "model/U_NodeIcons.h"
#include "gui/editor/U_PopupMenus.h"
#include "gui/tree/U_TreeView.h"
#include "gui/views/U_Frame.h"
#include "gui/views/U_PagePrint.h"
#include "model/U_Comments.h"
#include "model/U_Connection.h"
#include "model/U_ModelEvents.h"
#include "model/U_Node.h"
#include "model/U_NodeSettings.h"
#include "model/U_Segment.h"
#include "model/U_SegmentInt.h"
#include "model/U_ServiceToMonitor.h"

#include "model/U_Reachability.h"

#include <QAccessible>
#include <QClipboard>
#include <QScopeGuard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPrinter>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidgetItem>
#include <cmath>

namespace {
// A palette icon as the views see it.
class TTestIcon : public QLabel, public TNodeTemplate {
public:
    // Widget and picture are 32 by 32 here, while TemplateSize() gives 40 by 36. The two differ,
    // so a dropped node that measures 40 by 36 can only have taken its size from the template. The
    // picture is public, so a test can put another one in an icon before it starts a drag.
    TTestIcon() {
        Img = QPixmap::fromImage(NodeIconImage(QStringLiteral("Router")));
        resize(32, 32);
    }
    QPixmap TemplatePicture() const override { return Img; }
    QString TemplateFile() const override { return QStringLiteral("Router.bmp"); }
    QString TemplateName() const override { return QStringLiteral("Router"); }
    QSize TemplateSize() const override { return QSize(40, 36); }
    QPixmap Img;
};

// The picture box is fixed at 32 by 32, which the press points in the tests rely on: 31 is the
// last row or column, so (10, 31) is on the lower edge and (31, 5) on the right edge. With
// snapping on, left and top are only a wish, and the node may end up on a nearby grid point.
TNode* AddNode(TFormView* v, const QString& kind, const QString& name, int left, int top) {
    return new TNode(QPixmap::fromImage(NodeIconImage(kind)), kind + ".bmp", left, top, 32, 32, name, v, false);
}
// Plays the mouse by hand: a press on the source's control starts the drag, then Over and Drop on
// the target finish it. All points are relative to the control they belong to. The source must be
// a node or a segment, since whatever is not a TFrameImage is cast to TSegmentShape unchecked.
void DrawConnection(TRootItem* from, int sx, int sy, TRootItem* to, int tx, int ty) {
    if (auto* p = dynamic_cast<TFrameImage*>(Views::Control(from)))
        p->MouseDown(Qt::LeftButton, {}, sx, sy);
    else
        static_cast<TSegmentShape*>(Views::Control(from))->MouseDown(Qt::LeftButton, {}, sx, sy);
    // The answer of Over is not looked at here, so a refused connection shows only in the caller's
    // later checks, for example as an interface list that stayed empty.
    Drag::Over(Views::Control(to), QPoint(tx, ty));
    Drag::Drop(Views::Control(to), QPoint(tx, ty));
}
// The folder is made below the working directory of the test run. mkpath also succeeds when it
// already exists, so each caller may ask for it again. The pictures and the PDF stay there after
// the run for a look by eye.
QString OutDir() {
    const QString d = QDir::currentPath() + QStringLiteral("/editor_out");
    QDir().mkpath(d);
    return d;
}
// QRect's right() and bottom() are the last pixels inside, hence the <= in both loops. The limit
// of 100 counts black text but not the silver bar (grey 192) or a line of grey 128. A grid dot of
// (0, 128, 128) has grey 84 and would count. The rectangle must lie inside the image, as
// QImage::pixel has no valid result outside it.
int DarkPixels(const QImage& img, const QRect& r) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (qGray(img.pixel(x, y)) < 100) ++n;
    return n;
}
} // namespace

// Qt Test runs the private slots in the order of their declaration. A slot ending in _data is not
// a test itself but fills the rows that QFETCH reads, and its test runs once for each row. Every
// test builds its own ModelTestEnv as its first model object. The grid and the drag manager are
// reached through globals, so tests that change grid settings put them back at the end.
class tst_Editor : public QObject {
    Q_OBJECT
private slots:
    void pageGeometry();
    void snapping_data();
    void snapping();
    void frameMoveAndResize();
    void labelDrag_data();
    void labelDrag();
    void labelDoubleClick();
    void labelPressWithSnapping();
    void newLabelsReadable();
    void paletteDrops();
    void discoveredDrop_data();
    void discoveredDrop();
    void dotGrid();
    void realMouseDrag();
    void treeSelection();
    void reorderNetworks_data();
    void reorderNetworks();
    void memoTypingAndFirstLine();
    void tabLeavesTheMemo();
    void selectedObjectKeys();
    void darkThemeTextsOnThePage();
    void legsAtFractionalScales_data();
    void legsAtFractionalScales();
    void accessibleNames();
    void renderSmallNetwork();
    void printPageToPdf();
    void monitorHereItem();
};

// The page is 210 by 297 mm turned into pixels and cut off, not rounded: at 96 pixels per inch 210
// * 96 / 25.4 is 793.7 and gives 793, and 297 * 96 / 25.4 is 1122.5 and gives 1122. The fixed
// numbers are checked only at 96, the formula at whatever the screen reports.
void tst_Editor::pageGeometry() {
    ModelTestEnv env;
    TFormView* v = env.NewView();
    const int ppi = TFormView::PixelsPerInch();
    QCOMPARE(v->PageWidth, int(std::trunc(210 * double(ppi) / 25.4)));
    QCOMPARE(v->PageHeight, int(std::trunc(297 * double(ppi) / 25.4)));
    if (ppi == 96) {
        QCOMPARE(v->PageWidth, 793);
        QCOMPARE(v->PageHeight, 1122);
    }
    QCOMPARE(v->MarginRect(TFormView::TMargin::Header).y(), 90);
    // The right margin line stands 50 pixels in from the page edge and leaves 40 free above and
    // below. For a page of 793 by 1122 that is x 743, from y 40, with a height of 1042.
    QCOMPARE(v->MarginRect(TFormView::TMargin::Right), QRect(v->PageWidth - 50, 40, 1, v->PageHeight - 80));
    QCOMPARE(v->MarginRect(TFormView::TMargin::Corner), QRect(v->PageWidth - 5, v->PageHeight - 5, 5, 5));
    // With orientation 1 the width comes from the 297 mm side. DrawMargins runs after the change
    // and before the sizes and margin lines are read again. The distances of 50 from the right and
    // 40 from the bottom are the same as before.
    v->Orientation = 1;
    v->DrawMargins();
    QCOMPARE(v->PageWidth, int(std::trunc(297 * double(ppi) / 25.4)));
    QCOMPARE(v->MarginRect(TFormView::TMargin::Right).x(), v->PageWidth - 50);
    QCOMPARE(v->MarginRect(TFormView::TMargin::Bottom).y(), v->PageHeight - 40);
    QCOMPARE(v->TitleRect().topLeft(), QPoint(60, 50));
    QCOMPARE(TFormView::TitleFont().pointSize(), 14);
    QCOMPARE(StateIndex(TreeItem(v)), 4);
}

// The vertical grid lines are 20 apart starting from the left margin at 50, so 70 and 90 are
// neighbours. 61 is 9 from 70 and 11 from 50 and goes to 70, while 81 goes to 90. 80 is equally
// far from 70 and 90 and takes the lower one. 55 would snap to 50, but the floor of 60 wins,
// although 60 is not on a grid line itself.
void tst_Editor::snapping_data() {
    QTest::addColumn<bool>("snap");
    QTest::addColumn<int>("in");
    QTest::addColumn<int>("out");
    QTest::newRow("61") << true << 61 << 70;
    QTest::newRow("79") << true << 79 << 70;
    QTest::newRow("81") << true << 81 << 90;
    QTest::newRow("half rounds down") << true << 80 << 70;
    QTest::newRow("floor") << true << 55 << 60;
    QTest::newRow("off, floor") << false << 30 << 60;
    QTest::newRow("off") << false << 75 << 75;
}

void tst_Editor::snapping() {
    QFETCH(bool, snap);
    QFETCH(int, in);
    QFETCH(int, out);
    ModelTestEnv env;
    TFormView* v = env.NewView();
    v->Select(true);
    // The expected values of all rows hang on this left margin. If it moved, the grid lines would
    // move with it and the table would no longer fit.
    QCOMPARE(v->MarginRect(TFormView::TMargin::Left).x(), 50);
    ModelGrid()->Snap = snap;
    QCOMPARE(ModelGrid()->SnapToX(in), out);
    // While a model is read the state is Stopped: no rounding, only the floor.
    App->State = App->Stopped;
    // In this state 61 comes back as 61 even in the rows with snapping on, while 55 and 30 are
    // still lifted to 60.
    QCOMPARE(ModelGrid()->SnapToX(in), std::max(in, 60));
    ModelGrid()->Snap = false;
}

void tst_Editor::frameMoveAndResize() {
    ModelTestEnv env;
    TFormView* v = env.NewView();
    v->Select(true);
    // The grid lies at x and y congruent to 10 modulo 20 (margin line 50, header line 90).
    ModelGrid()->Snap = true;
    // The wished place is off the grid in both directions. Across, 104 lies between 90 and 110 and
    // goes to 110; down, 97 lies between 90 and 110 and goes to 90.
    TNode* n = AddNode(v, "Server", "srv", 104, 97);
    QCOMPARE(Views::Control(n)->geometry(), QRect(110, 90, 32, 32));
    // Selecting the node puts the frame around it. The move handle hangs at the lower left corner,
    // 8 pixels to the left: 110 - 8 = 102 and 90 + 32 = 122. The size handle starts right at the
    // lower right corner, at 110 + 32 = 142.
    n->Select(false);
    TFrame* f = TheFrame();
    QCOMPARE(f->MoveHandle->pos(), QPoint(102, 122));
    QCOMPARE(f->BottomRight->pos(), QPoint(142, 122));
    // Clears what the set-up may have left in the flag, so that the checks below see only what the
    // drag does to it.
    App->Model->Changed = false;
    // A move that keeps the snapped position changes nothing.
    f->MoveHandle->MouseDown(Qt::LeftButton, 2, 2);
    f->MoveHandle->MouseMove(3, 3);
    QCOMPARE(Views::Control(n)->geometry(), QRect(110, 90, 32, 32));
    QVERIFY(!App->Model->Changed);
    // Moving puts the top-left corner on the grid.
    f->MoveHandle->MouseMove(2 + 45, 2 + 33);
    f->MoveHandle->MouseUp();
    QCOMPARE(Views::Control(n)->geometry(), QRect(150, 130, 32, 32));
    QCOMPARE(n->Balloon->pos(), QPoint(150, 130 + 37));
    QCOMPARE(f->MoveHandle->pos(), QPoint(142, 162));
    QVERIFY(App->Model->Changed);
    // Dragging a size handle past the opposite corner stops 8 pixels before it: 4 x 4.
    ModelGrid()->Snap = false;
    f->BottomRight->MouseDown(Qt::LeftButton, 1, 1);
    f->BottomRight->MouseMove(-300, -300);
    f->BottomRight->MouseUp();
    QCOMPARE(Views::Control(n)->geometry(), QRect(150, 130, 4, 4));
    // Starts from the 4 by 4 left by the drag before. The travel is 60 and 40, so the size becomes
    // 64 by 44 while the top left corner stays, and the geometry is checked before the button is
    // released.
    f->BottomRight->MouseDown(Qt::LeftButton, 1, 1);
    f->BottomRight->MouseMove(1 + 60, 1 + 40);
    QCOMPARE(Views::Control(n)->geometry(), QRect(150, 130, 64, 44));
}

// A label follows the mouse by any distance, but the model counts as changed only from 4 pixels on
// in either direction. The row with (3, -3) has both directions just under the limit, the other
// two reach it in one direction each.
void tst_Editor::labelDrag_data() {
    QTest::addColumn<QPoint>("delta");
    QTest::addColumn<bool>("changed");
    QTest::newRow("3 and 3") << QPoint(3, -3) << false;
    QTest::newRow("4 across") << QPoint(4, 0) << true;
    QTest::newRow("4 down") << QPoint(0, -4) << true;
}

void tst_Editor::labelDrag() {
    QFETCH(QPoint, delta);
    QFETCH(bool, changed);
    ModelTestEnv env;
    TFormView* v = env.NewView();
    v->Select(true);
    TNode* n = AddNode(v, "Printer", "lp", 100, 100);
    TBalloon* label = n->Balloon;
    QCOMPARE(label->pos(), QPoint(100, 137));
    App->Model->Changed = false;
    Views::Label(label)->MouseDown(Qt::LeftButton, 2, 2);
    QVERIFY(!Views::Label(label)->isEnabled());
    // The label keeps the point where it was grabbed under the mouse. The drop point is therefore
    // the label's corner plus the press point (2, 2) plus the wanted shift, and the label's corner
    // moves by exactly delta.
    const QPoint at = label->pos() + QPoint(2, 2) + delta;
    Drag::Over(Views::Page(v), at);
    Drag::Drop(Views::Page(v), at);
    QVERIFY(Views::Label(label)->isEnabled());
    QCOMPARE(label->pos(), QPoint(100, 137) + delta);
    // The offsets hold the label's place relative to its node and not to the page. They start as
    // (0, 37), the picture height of 32 plus 5, and with a delta of (3, -3) they become (3, 34).
    QCOMPARE(QPoint(label->OffsetX, label->OffsetY), QPoint(0, 37) + delta);
    QCOMPARE(App->Model->Changed, changed);
    // The next node takes the selected node's label offsets.
    TNode* m = AddNode(v, "Hub", "hub", 300, 100);
    QCOMPARE(QPoint(m->Balloon->OffsetX, m->Balloon->OffsetY), QPoint(0, 37) + delta);
}

// The window has to be shown and exposed first, because this test sends mouse events through Qt
// instead of calling the label's methods. The request to edit arrives as the EditBoxConnect signal
// with the object to edit, which must be the node and not its label.
void tst_Editor::labelDoubleClick() {
    ModelTestEnv env;
    TFormView* v = env.NewView();
    Views::Widget(v)->show();
    QVERIFY(QTest::qWaitForWindowExposed(Views::Widget(v)));
    TNode* n = AddNode(v, "Computer", "pc", 100, 100);
    TRoot* edited = nullptr;
    QObject watcher;
    QObject::connect(ModelEvents(), &TModelEvents::EditBoxConnect, &watcher, [&](TRoot* o) { edited = o; });
    QTest::mouseDClick(Views::Label(n->Balloon), Qt::LeftButton, {}, QPoint(3, 3));
    // The lambda writes to a local variable, so the link is cut as soon as the double click is
    // done. Nothing that happens later in the test or while the model is torn down can then change
    // what was caught.
    QObject::disconnect(ModelEvents(), nullptr, &watcher, nullptr);
    QCOMPARE(edited, static_cast<TRoot*>(n));
    // The press that came with the double click started no drag.
    QVERIFY(!Drag::Dragging());
    QVERIFY(!TBalloon::DoubleClicked);
}

void tst_Editor::labelPressWithSnapping() {
    ModelTestEnv env;
    TFormView* v = env.NewView();
    Views::Widget(v)->show();
    QVERIFY(QTest::qWaitForWindowExposed(Views::Widget(v)));
    TNode* n = AddNode(v, "Computer", "pc", 100, 100);
    TBalloon* label = n->Balloon;
    // The label sits off the grid (picture height + 5 below a snapped picture).
    ModelGrid()->Snap = true;
    const QPoint at = label->pos();
    // A precondition for the rest of the test: for a label at y 137 the distance to the header
    // line is 47, which leaves 7 over a multiple of 20. On a grid point, a label that was wrongly
    // snapped by a mere press would not move, and the checks below would prove nothing.
    QVERIFY((at.y() - 90) % 20 != 0);
    // A press and a release on the spot leave it there, and so does a double click, which
    // starts the edit on the label where it is.
    QTest::mousePress(Views::Label(label), Qt::LeftButton, {}, QPoint(3, 3));
    QTest::mouseRelease(Views::Label(label), Qt::LeftButton, {}, QPoint(3, 3));
    QCOMPARE(label->pos(), at);
    TRoot* edited = nullptr;
    QObject watcher;
    QObject::connect(ModelEvents(), &TModelEvents::EditBoxConnect, &watcher, [&](TRoot* o) { edited = o; });
    QTest::mouseClick(Views::Label(label), Qt::LeftButton, {}, QPoint(3, 3));
    QTest::mouseDClick(Views::Label(label), Qt::LeftButton, {}, QPoint(3, 3));
    QObject::disconnect(ModelEvents(), nullptr, &watcher, nullptr);
    QCOMPARE(edited, static_cast<TRoot*>(n));
    QCOMPARE(label->pos(), at);
    // The flag is static and so shared by all labels. It is cleared by hand to let the move below
    // start from a known state.
    TBalloon::DoubleClicked = false;
    // A real move still lands on the grid.
    Views::Label(label)->MouseDown(Qt::LeftButton, 3, 3);
    // The travel is 47 across and 31 down. From (100, 137) that gives (147, 168), which snaps to
    // (150, 170). The two checks that follow ask only for a place on the grid, counted from the
    // margin lines at 50 and 90.
    Drag::Over(Views::Page(v), at + QPoint(3 + 47, 3 + 31));
    Drag::Drop(Views::Page(v), at + QPoint(3 + 47, 3 + 31));
    QCOMPARE((label->x() - 50) % 20, 0);
    QCOMPARE((label->y() - 90) % 20, 0);
    ModelGrid()->Snap = false;
    QVERIFY(env.BugLines().isEmpty());
}

// Every interface gets its own label, and labels on the same node compete for room: the first two
// connections leave the lower edge only 10 pixels apart. The test gathers the labels of both nodes
// and demands that none covers a picture, the bar or another label.
void tst_Editor::newLabelsReadable() {
    ModelTestEnv env;
    TFormView* v = env.NewView();
    v->Select(true);
    TSegment* s = new TSegment(60, 400, 600, 4, v, "lan", false);
    TNode* n = AddNode(v, "Server", "srv", 200, 150);
    // Two connections from the node's lower edge to the bar, one from its side to another node.
    DrawConnection(n, 10, 31, s, 150, 1);
    DrawConnection(n, 20, 31, s, 250, 1);
    TNode* m = AddNode(v, "Computer", "pc", 500, 150);
    DrawConnection(n, 31, 5, m, 1, 5);
    std::vector<TBalloon*> labels;
    for (TRootInt* i : n->Interfaces) labels.push_back(static_cast<TNodeInt*>(i)->Balloon);
    for (TRootInt* i : m->Interfaces) labels.push_back(static_cast<TNodeInt*>(i)->Balloon);
    // Three interfaces on n and one on m. Without this count, a connection that was not made would
    // shorten the list, and the loops below would pass with less to compare.
    QCOMPARE(labels.size(), size_t(4));
    // The inner loop starts at a + 1, so each of the six pairs is compared once and no label with
    // itself. The text check comes first because an empty label could keep clear of everything
    // without being readable.
    for (size_t a = 0; a < labels.size(); ++a) {
        QVERIFY(!labels[a]->text().isEmpty());
        QVERIFY2(!labels[a]->geometry().intersects(Views::Control(n)->geometry()), qPrintable(QString::number(a)));
        QVERIFY2(!labels[a]->geometry().intersects(Views::Control(m)->geometry()), qPrintable(QString::number(a)));
        QVERIFY(!labels[a]->geometry().intersects(Views::Control(s)->geometry()));
        for (size_t b = a + 1; b < labels.size(); ++b)
            QVERIFY2(!labels[a]->geometry().intersects(labels[b]->geometry()), qPrintable(QStringLiteral("%1 %2").arg(a).arg(b)));
    }
    // The labels stay with their squares when the node moves.
    auto* first = static_cast<TNodeInt*>(n->Interfaces[0]);
    // The distance is taken before the move and compared after it. The node is shifted by 40 with
    // SetPlace and then redrawn with Draww before the positions are read again.
    const QPoint offset = first->Balloon->pos() - Views::Control(first)->pos();
    n->SetPlace(n->Place().translated(40, 0));
    n->Draww();
    QCOMPARE(first->Balloon->pos() - Views::Control(first)->pos(), offset);
    const QImage img = v->PageImage();
    img.save(OutDir() + QStringLiteral("/labels.png"));
    QVERIFY(env.BugLines().isEmpty());
}

// Goes through the drop of an icon on three targets: on the page it makes a node, on a node it
// changes the picture, on a memo it does nothing. The icons are local objects that the drag refers
// to, so they have to live until their drag has ended.
void tst_Editor::paletteDrops() {
    ModelTestEnv env;
    TFormView* v = env.NewView();
    v->Select(true);
    TSegment* s = new TSegment(60, 400, 600, 4, v, "lan", false);
    TTestIcon icon;
    TRoot* edited = nullptr;
    QObject watcher;
    QObject::connect(ModelEvents(), &TModelEvents::EditBoxConnect, &watcher, [&](TRoot* o) { edited = o; });
    Drag::BeginDrag(&icon);
    QVERIFY(Drag::Over(Views::Page(v), QPoint(200, 250)));
    Drag::Drop(Views::Page(v), QPoint(200, 250));
    QObject::disconnect(ModelEvents(), nullptr, &watcher, nullptr);
    QCOMPARE(v->Nodes.size(), size_t(1));
    TNode* n = v->Nodes[0];
    QCOMPARE(n->Name(), QStringLiteral("Router"));
    QCOMPARE(n->IconFile, QStringLiteral("Router.bmp"));
    QCOMPARE(Views::Control(n)->geometry(), QRect(200, 250, 40, 36));
    QCOMPARE(edited, static_cast<TRoot*>(n));
    // Connected to the segment below, straight down.
    QCOMPARE(s->Interfaces.size(), size_t(1));
    // The drop point (200, 250) becomes the node's corner, and the connection starts at the middle
    // of its width, 200 + 40 / 2 = 220. The node's square sits inside the lower edge, 4 pixels up:
    // 250 + 36 - 4 = 282. The square on the segment has the same x, which makes the line run
    // straight.
    QCOMPARE(Views::Control(n->Interfaces[0])->pos(), QPoint(220, 250 + 36 - 4));
    QCOMPARE(Views::Control(s->Interfaces[0])->pos(), QPoint(220, 400));
    QCOMPARE(TNode::GetSelected(), n);
    // Dropped on a node: a new picture, same size and name.
    TTestIcon other;
    other.Img = QPixmap::fromImage(NodeIconImage(QStringLiteral("Printer")));
    Drag::BeginDrag(&other);
    QVERIFY(Drag::Over(Views::Control(n), QPoint(3, 3)));
    Drag::Drop(Views::Control(n), QPoint(3, 3));
    QCOMPARE(v->Nodes.size(), size_t(1));
    QCOMPARE(Views::Control(n)->geometry(), QRect(200, 250, 40, 36));
    QCOMPARE(n->Name(), QStringLiteral("Router"));
    // Both pictures are brought to one format first. QImage's comparison takes the format into
    // account, and an image that comes out of a pixmap need not have the format it went in with.
    QCOMPARE(Views::Picture(n)->Source.toImage().convertToFormat(QImage::Format_RGB32),
             other.Img.toImage().convertToFormat(QImage::Format_RGB32));
    // A drop on a memo is refused.
    auto* memo = new TComments(400, 200, 200, 60, v, false);
    Drag::BeginDrag(&icon);
    QVERIFY(!Drag::Over(Views::Control(memo), QPoint(3, 3)));
    // The drop is sent even though Over said no. It must end the drag without effect, so the node
    // count is still 1 afterwards.
    Drag::Drop(Views::Control(memo), QPoint(3, 3));
    QCOMPARE(v->Nodes.size(), size_t(1));
    QVERIFY(env.BugLines().isEmpty());
}

// An entry is an address, optionally followed by a blank and a host name. With a name, the node
// and the interface's DnsName take it. Without one, the node is called after the icon's template,
// here Router, and DnsName stays empty.
void tst_Editor::discoveredDrop_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("address");
    QTest::newRow("with name") << "10.0.0.5 host.example" << "host.example" << "10.0.0.5";
    QTest::newRow("address only") << "10.0.0.6" << "Router" << "10.0.0.6";
}

void tst_Editor::discoveredDrop() {
    QFETCH(QString, entry);
    QFETCH(QString, name);
    QFETCH(QString, address);
    ModelTestEnv env;
    TFormView* v = env.NewView();
    v->Select(true);
    TSegment* s = new TSegment(60, 400, 600, 4, v, "lan", false);
    TTestIcon icon;
    QLabel list;
    // A plain label with this property is enough for the page to accept the drag. The drag is
    // cancelled after that check, and the node is made by calling DropDiscovered directly with the
    // entry's text and the icon.
    list.setProperty("DiscoveredList", true);
    Drag::BeginDrag(&list);
    QVERIFY(Drag::Over(Views::Page(v), QPoint(200, 200)));
    Drag::Cancel();
    v->DropDiscovered(entry, &icon, 200, 200);
    QCOMPARE(v->Nodes.size(), size_t(1));
    TNode* n = v->Nodes[0];
    QCOMPARE(n->Name(), name);
    auto* i = static_cast<TNodeInt*>(n->Interfaces.at(0));
    QCOMPARE(i->IpAddress, address);
    QCOMPARE(i->DnsName, name == "Router" ? QString() : name);
    QCOMPARE(i->ServicesToMonitor.size(), size_t(1));
    QCOMPARE(s->Interfaces.size(), size_t(1));
    // Both ends hold the same connection object, which shows that the new node was joined to this
    // segment and not merely placed above it.
    QCOMPARE(s->Interfaces[0]->Connection, i->Connection);
    // Not selected: the segment stays the selected object.
    QCOMPARE(TSegment::GetSelected(), s);
    QVERIFY(env.BugLines().isEmpty());
}

void tst_Editor::dotGrid() {
    ModelTestEnv env;
    TFormView* v = env.NewView();
    ModelGrid()->Show = true;
    // A wide grid keeps the number of dots small enough to count. At 96 pixels per inch the grid
    // area is 743 - 50 = 693 wide and 1082 - 90 = 992 high. That gives 693 / 400 + 1 = 2 columns
    // and 992 / 400 + 1 = 3 rows, so 6 dots. The + 1 stands for the dot at 0.
    ModelGrid()->Size = 400;
    v->Select(false);
    QCOMPARE(ModelGrid()->DotsView, v);
    const QImage img = ModelGrid()->Dots;
    QCOMPARE(img.size(), QSize(v->MarginRect(TFormView::TMargin::Right).x() - v->MarginRect(TFormView::TMargin::Left).x(),
                               v->MarginRect(TFormView::TMargin::Bottom).y() - v->MarginRect(TFormView::TMargin::Header).y()));
    QCOMPARE(ModelGrid()->DotsPlace, QPoint(50, 90));
    QList<QPoint> dots;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelColor(x, y) == QColor(0, 128, 128)) dots << QPoint(x, y);
    const int rows = img.height() / 400 + 1, columns = img.width() / 400 + 1;
    QCOMPARE(dots.size(), rows * columns);
    QVERIFY(dots.contains(QPoint(400, 0)));
    if (TFormView::PixelsPerInch() == 96) QCOMPARE(dots.size(), 6);
    // The page shows the dots under its controls and over nothing but the paper: the dot at
    // (400, 0) of the grid is on the screen, the margin lines stay above the grid.
    Views::Widget(v)->show();
    QVERIFY(QTest::qWaitForWindowExposed(Views::Widget(v)));
    const QImage screen = Views::Page(v)->grab().toImage();
    // Grid coordinates plus (50, 90) are page coordinates, and less the scroll position they are
    // coordinates of the grabbed widget. Grid dot (400, 400) is at (450, 490) on the page and
    // shows its own colour. Grid dot (400, 0) falls on the header line at y 90, where the grey of
    // the line is seen instead.
    QCOMPARE(screen.pixelColor(QPoint(50 + 400, 90 + 400) - QPoint(v->HorzPosition(), v->VertPosition())), QColor(0, 128, 128));
    QCOMPARE(screen.pixelColor(QPoint(50 + 400, 90) - QPoint(v->HorzPosition(), v->VertPosition())), QColor(128, 128, 128));
    // Switched off: no dots after the next rebuild; a view that goes leaves the grid.
    ModelGrid()->Show = false;
    // Changing Show alone is followed by Init each time, which rebuilds the dots. With the grid
    // off, both the image and the link to the view are gone.
    ModelGrid()->Init();
    QVERIFY(ModelGrid()->Dots.isNull());
    QVERIFY(!ModelGrid()->DotsView);
    ModelGrid()->Show = true;
    ModelGrid()->Init();
    QCOMPARE(ModelGrid()->DotsView, v);
    // The grid keeps a pointer to the view it was built for. It has to let go when the view is
    // destroyed, or the next rebuild would work on a view that no longer exists.
    v->Destroy(false);
    QVERIFY(!ModelGrid()->DotsView);
    ModelGrid()->Show = false;
    ModelGrid()->Init();
    // Back to the spacing that the snapping tests count with, whose expected places are multiples
    // of 20 from the margin lines.
    ModelGrid()->Size = 20;
}

void tst_Editor::realMouseDrag() {
    // The whole path of the mouse: press on a picture, moves over the page and another node,
    // release there; the drag manager finds the controls under the mouse itself.
    ModelTestEnv env;
    TFormView* v = env.NewView();
    // Large enough for the points used below, up to (600, 600), to lie in the visible part of the
    // page.
    Views::Widget(v)->resize(800, 800);
    Views::Widget(v)->show();
    QVERIFY(QTest::qWaitForWindowExposed(Views::Widget(v)));
    TNode* a = AddNode(v, "Computer", "a", 100, 100);
    TNode* b = AddNode(v, "Computer", "b", 400, 300);
    QTest::mousePress(Views::Control(a), Qt::LeftButton, {}, QPoint(31, 5));
    QVERIFY(Drag::Dragging());
    QTest::mouseMove(Views::Page(v), QPoint(250, 200));
    QTest::mouseMove(Views::Control(b), QPoint(3, 4));
    QTest::mouseRelease(Views::Control(b), Qt::LeftButton, {}, QPoint(3, 4));
    QVERIFY(!Drag::Dragging());
    QCOMPARE(TConnection::ClassVar().List.Count(), 1);
    // The ends remember where the mouse went down and up, relative to their own picture: x 31 on a
    // for the press, (3, 4) on b for the release.
    QCOMPARE(a->Interfaces[0]->RelX, 31);
    QCOMPARE(b->Interfaces[0]->RelX, 3);
    QCOMPARE(b->Interfaces[0]->RelY, 4);
    // Dragging b's square (disabled while it moves) and releasing on empty page space deletes
    // the connection at the next release tick.
    b->Select(false);
    QWidget* square = Views::Control(b->Interfaces[0]);
    QVERIFY(square->isVisible());
    QTest::mousePress(square, Qt::LeftButton, {}, QPoint(1, 1));
    QVERIFY(!square->isEnabled());
    QTest::mouseMove(Views::Page(v), QPoint(600, 600));
    // The square was grabbed at (1, 1), so with the mouse at (600, 600) its corner is at (599,
    // 599).
    QCOMPARE(square->pos(), QPoint(599, 599));
    QTest::mouseRelease(Views::Page(v), Qt::LeftButton, {}, QPoint(600, 600));
    // The release only puts the connection on the garbage list; it is still in the class list at
    // this point. Release() then really destroys it, which is why the count is read only
    // afterwards. The line after that runs any pending deleteLater calls, which would otherwise
    // wait for an event loop.
    QVERIFY(GarbageList->Contains(TConnection::ClassVar().List[0]));
    GarbageList->Release();
    QCOMPARE(TConnection::ClassVar().List.Count(), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A palette icon released over a memo is refused by the memo; over the page it lands.
    auto* memo = new TComments(300, 500, 200, 60, v, false);
    TTestIcon icon; // in the same window, as the palette is
    // The icon becomes a child of the view's widget but is also a local object. It is declared
    // after env and so goes first, and a QWidget takes itself out of its parent when destroyed, so
    // it is not deleted twice.
    icon.setParent(Views::Widget(v));
    icon.hide();
    Drag::BeginDrag(&icon);
    // These calls take screen positions and no target, so the control is found from the position
    // alone. Over the memo the node count stays at 2; over the page the third node appears with
    // its corner at the drop point.
    Drag::MouseMove(Views::Control(memo)->mapToGlobal(QPoint(50, 30)));
    Drag::MouseUp(Views::Control(memo)->mapToGlobal(QPoint(50, 30)));
    QCOMPARE(v->Nodes.size(), size_t(2));
    Drag::BeginDrag(&icon);
    Drag::MouseMove(Views::Page(v)->mapToGlobal(QPoint(600, 200)));
    Drag::MouseUp(Views::Page(v)->mapToGlobal(QPoint(600, 200)));
    QCOMPARE(v->Nodes.size(), size_t(3));
    QCOMPARE(Views::Control(v->Nodes[2])->pos(), QPoint(600, 200));
    QVERIFY(env.BugLines().isEmpty());
}

// Follows the link between tree and model both ways: items mirror views, nodes, interfaces and
// services, a change of the current item selects the object behind it, and objects that vanish
// take their items and the selection with them. Everything is drawn on the second view, which
// makes its items children of top-level item 1.
void tst_Editor::treeSelection() {
    ModelTestEnv env;
    TFormView* v1 = env.NewView(QStringLiteral("One"));
    TFormView* v2 = env.NewView(QStringLiteral("Two"));
    v2->Select(true);
    TSegment* s = new TSegment(60, 400, 600, 4, v2, "lan", false);
    TNode* n = AddNode(v2, "Server", "srv", 100, 100);
    DrawConnection(n, 5, 31, s, 45, 1);
    DrawConnection(n, 20, 31, s, 60, 1);
    ClTreeView* tree = NetworkTree();
    QCOMPARE(tree->topLevelItemCount(), 2);
    QCOMPARE(tree->topLevelItem(1)->child(0), TreeItem(n));
    QCOMPARE(TreeItem(n)->childCount(), 2);
    auto* second = static_cast<TNodeInt*>(n->Interfaces[1]);
    QCOMPARE(ItemObject(TreeItem(second)), static_cast<void*>(second));
    QCOMPARE(TreeItem(second)->child(0)->text(0), QStringLiteral("Ping"));
    QCOMPARE(StateIndex(TreeItem(second)->child(0)), 4);
    // A network item selects its view; an interface item its interface with its node.
    tree->setCurrentItem(TreeItem(v1));
    QCOMPARE(TFormView::GetSelected(), v1);
    tree->expandAll();
    // Selects the other interface first, so that the step to the second one is a real change and
    // the check cannot pass on a selection left from drawing.
    static_cast<TNodeInt*>(n->Interfaces[0])->Select(true);
    tree->setCurrentItem(TreeItem(second));
    QCOMPARE(TNodeInt::GetSelected(), second);
    QCOMPARE(TNode::GetSelected(), n);
    QCOMPARE(TServiceToMonitor::GetSelected(), second->ServicesToMonitor[0]);
    // "&Expand All" from a network's menu expands everything below it, redrawing the history
    // image once.
    TPopupMenus* menus = PopupMenus();
    tree->collapseAll();
    int redraws = 0;
    QObject watcher;
    QObject::connect(tree, &ClTreeView::RowsChanged, &watcher, [&] { ++redraws; });
    // The press is given in the tree's viewport coordinates, which is what visualItemRect returns.
    // The network's row is a top-level one and keeps its rectangle even with everything collapsed.
    tree->MouseDown(Qt::RightButton, tree->visualItemRect(TreeItem(v2)).center().x(),
                    tree->visualItemRect(TreeItem(v2)).center().y());
    QCOMPARE(LastPopupMenu, menus->PopupMenu5);
    QCOMPARE(tree->currentItem(), TreeItem(v2));
    PopupMenus()->PU_ExpandAll->trigger();
    QObject::disconnect(tree, nullptr, &watcher, nullptr);
    // Several items open in this step, each of which could announce changed rows on its own. One
    // signal in total shows that they are gathered into a single redraw.
    QCOMPARE(redraws, 1);
    QVERIFY(TreeItem(n)->isExpanded());
    QVERIFY(TreeItem(second)->isExpanded());
    // Select leaves an item inside a collapsed network alone.
    tree->collapseItem(TreeItem(v2));
    tree->Select(TreeItem(n));
    QVERIFY(tree->currentItem() != TreeItem(n));
    // Destroying a monitored service withdraws the service selection.
    second->Settings.Edit()->SelectedServices.Clear();
    second->SetUseDefault(false);
    QCOMPARE(TServiceToMonitor::GetSelected(), static_cast<TServiceToMonitor*>(nullptr));
    QCOMPARE(TreeItem(second)->childCount(), 0);
    // Closing while an interface item is current leaves no selection behind: the tree's
    // current item moves as items vanish, and that must not select what is being destroyed.
    tree->expandAll();
    tree->setCurrentItem(n->Interfaces[0] ? TreeItem(n->Interfaces[0]) : nullptr);
    // After Close the nodes and interfaces are gone, so n, s and second must not be used any more.
    // The checks read only the static selections.
    App->Model->Close();
    QCOMPARE(TNode::GetSelected(), static_cast<TNode*>(nullptr));
    QCOMPARE(TNodeInt::GetSelected(), static_cast<TNodeInt*>(nullptr));
    QCOMPARE(SelectedItem, static_cast<TRootItem*>(nullptr));
    QVERIFY(env.BugLines().isEmpty());
}

// The dragged network takes the place just before the target. C dropped on A gives CAB. A dropped
// on C gives BAC and not BCA, since A goes in front of C. Dropped on itself, it changes neither
// the order nor the Changed flag.
void tst_Editor::reorderNetworks_data() {
    QTest::addColumn<int>("dragged");
    QTest::addColumn<int>("target");
    QTest::addColumn<QString>("order");
    QTest::newRow("third on first") << 2 << 0 << "CAB";
    QTest::newRow("first on third") << 0 << 2 << "BAC";
    QTest::newRow("on itself") << 1 << 1 << "ABC";
}

void tst_Editor::reorderNetworks() {
    QFETCH(int, dragged);
    QFETCH(int, target);
    QFETCH(QString, order);
    ModelTestEnv env;
    for (const char* c : {"A", "B", "C"}) env.NewView(QString::fromLatin1(c));
    ClTreeView* tree = NetworkTree();
    tree->resize(200, 300);
    // visualItemRect counts from the viewport, while Over and Drop are given points of the tree
    // widget itself, so the point is mapped over. MouseDown below takes viewport coordinates and
    // uses the rectangle as it is.
    const auto itemPoint = [&](int i) {
        return tree->viewport()->mapTo(tree, tree->visualItemRect(tree->topLevelItem(i)).center());
    };
    App->Model->Changed = false;
    tree->MouseDown(Qt::LeftButton, tree->visualItemRect(tree->topLevelItem(dragged)).center().x(),
                    tree->visualItemRect(tree->topLevelItem(dragged)).center().y());
    QVERIFY(Drag::Dragging());
    const QPoint at = itemPoint(target);
    QVERIFY(Drag::Over(tree, at));
    Drag::Drop(tree, at);
    // The order is read from the model's list and from the tree separately. A move must reach
    // both, or the tree would show the networks in another order than the model holds them.
    QString views, items;
    for (TFormView* v : TFormView::ClassVar().List) views += v->Caption();
    for (int i = 0; i < tree->topLevelItemCount(); ++i) items += tree->topLevelItem(i)->text(0);
    QCOMPARE(views, order);
    QCOMPARE(items, order);
    QCOMPARE(App->Model->Changed, dragged != target);
}

void tst_Editor::memoTypingAndFirstLine() {
    ModelTestEnv env;
    TFormView* v = env.NewView();
    Views::Widget(v)->show();
    QVERIFY(QTest::qWaitForWindowExposed(Views::Widget(v)));
    auto* memo = new TComments(100, 100, 200, 60, v, false);
    App->Model->Changed = false;
    Views::Box(memo)->setFocus();
    QTest::keyClick(Views::Box(memo), Qt::Key_A);
    QVERIFY(App->Model->Changed);
    QCOMPARE(memo->Text(), QStringLiteral("a"));
    QStringList lines;
    // Forty lines cannot fit in a box 60 pixels high, so the scroll bar gets a range. The check
    // that its value is above 0 makes sure there is something for FirstLineAtTopAll to undo.
    for (int i = 0; i < 40; ++i) lines << QStringLiteral("line %1").arg(i);
    memo->SetText(lines.join('\n'));
    QScrollBar* bar = Views::Box(memo)->verticalScrollBar();
    bar->setValue(bar->maximum());
    QVERIFY(bar->value() > 0);
    TComments::FirstLineAtTopAll();
    QCOMPARE(bar->value(), 0);
    QCOMPARE(memo->Text(), lines.join('\n'));
}

// Tab moves on from a memo to the next control and types nothing; Ctrl+Tab types a tab.
void tst_Editor::tabLeavesTheMemo() {
    ModelTestEnv env;
    TFormView* v = env.NewView();
    Views::Widget(v)->show();
    QVERIFY(QTest::qWaitForWindowExposed(Views::Widget(v)));
    auto* memo = new TComments(100, 100, 200, 60, v, false);
    // Gives Tab a control to move on to. Its text is checked as well, to see that the key was not
    // typed there instead.
    auto* other = new TComments(100, 300, 200, 60, v, false);
    memo->SetText(QStringLiteral("note"));
    Views::Widget(v)->activateWindow();
    Views::Box(memo)->setFocus();
    // A window gets active and focused only after the window system has answered, so the check
    // waits and repeats instead of looking once.
    QTRY_VERIFY(Views::Box(memo)->hasFocus());
    QTest::keyClick(Views::Box(memo), Qt::Key_Tab);
    QCOMPARE(memo->Text(), QStringLiteral("note"));
    QVERIFY(!Views::Box(memo)->hasFocus());
    QVERIFY(other->Text().isEmpty());
    // A tab character on purpose.
    Views::Box(memo)->setFocus();
    QTRY_VERIFY(Views::Box(memo)->hasFocus());
    // Puts the cursor behind the text, so that the tab character is expected at the end, as note
    // followed by a tab.
    Views::Box(memo)->moveCursor(QTextCursor::End);
    QTest::keyClick(Views::Box(memo), Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(memo->Text(), QStringLiteral("note\t"));
    QVERIFY(Views::Box(memo)->hasFocus());
}

// With the focus on a view: Shift+F10 and the Menu key open the selected object's menu (the
// network's with none), Delete runs the menu's delete item; in a memo Delete still edits.
void tst_Editor::selectedObjectKeys() {
    ModelTestEnv env;
    TPopupMenus* menus = PopupMenus();
    TFormView* v = env.NewView();
    Views::Widget(v)->show();
    QVERIFY(QTest::qWaitForWindowExposed(Views::Widget(v)));
    TNode* a = AddNode(v, "Router", "a", 100, 100);
    AddNode(v, "Router", "b", 300, 100);
    auto* memo = new TComments(100, 300, 200, 60, v, false);
    memo->SetText(QStringLiteral("abc"));
    Views::Widget(v)->activateWindow();
    // Brings the focus to the given widget, waits until it has arrived and then sends the key.
    // LastPopupMenu is cleared just before, so a menu left from an earlier step cannot be taken
    // for the answer to this one.
    const auto key = [&](QWidget* to, Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        to->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), to);
        LastPopupMenu = nullptr;
        QTest::keyClick(to, k, m);
    };
    // One key press and the menu it should open. No Selected means that nothing is selected, and
    // no Menu that none may open: plain F10 without Shift must do nothing even with a node
    // selected.
    struct TCase {
        TRoot* Selected;
        Qt::Key Key;
        Qt::KeyboardModifiers Mods;
        QMenu* Menu;
    };
    for (const TCase& c : {TCase{a, Qt::Key_Menu, Qt::NoModifier, menus->PopupMenu1},
                           TCase{a, Qt::Key_F10, Qt::ShiftModifier, menus->PopupMenu1},
                           TCase{memo, Qt::Key_F10, Qt::ShiftModifier, menus->PopupMenu3},
                           TCase{nullptr, Qt::Key_Menu, Qt::NoModifier, menus->PopupMenu2},
                           TCase{a, Qt::Key_F10, Qt::NoModifier, nullptr}}) {
        if (c.Selected)
            c.Selected->Select(true);
        else
            SelectedObject->SelectDestroy(true);
        QCOMPARE(SelectedObject, c.Selected);
        key(Views::Widget(v), c.Key, c.Mods);
        QCOMPARE(LastPopupMenu, c.Menu);
    }
    // Delete in the memo's text deletes a character.
    memo->Select(true);
    Views::Box(memo)->moveCursor(QTextCursor::Start);
    key(Views::Box(memo), Qt::Key_Delete);
    QCOMPARE(memo->Text(), QStringLiteral("bc"));
    QCOMPARE(TComments::ClassVar().List.Count(), 1);
    // On the view it deletes the selected node, and nothing without a selection.
    a->Select(true);
    // From here on a points to a destroyed node; only b is left in the list, and it is reached
    // through the list.
    key(Views::Widget(v), Qt::Key_Delete);
    QCOMPARE(TNode::ClassVar().List.Count(), 1);
    QCOMPARE(TNode::ClassVar().List[0]->Name(), QStringLiteral("b"));
    TNode::ClassVar().List[0]->Select(true);
    TFormView* other = env.NewView(QStringLiteral("Other"));
    Views::Widget(other)->show();
    QVERIFY(QTest::qWaitForWindowExposed(Views::Widget(other)));
    Views::Widget(other)->activateWindow();
    key(Views::Widget(other), Qt::Key_Delete); // the selected node is on another network
    QCOMPARE(TNode::ClassVar().List.Count(), 1);
    // With nothing selected, Delete must also leave the network itself alone, although the menu
    // key falls back to the network's menu in that state. The counts of nodes, memos and views
    // show that nothing went.
    SelectedObject->SelectDestroy(true);
    Views::Widget(v)->activateWindow();
    key(Views::Widget(v), Qt::Key_Delete);
    QCOMPARE(TNode::ClassVar().List.Count(), 1);
    QCOMPARE(TComments::ClassVar().List.Count(), 1);
    QCOMPARE(TFormView::ClassVar().List.Count(), 2);
}

// Under a dark theme (light text colours) the page stays white paper: its title, the segment's
// name and a memo's text are drawn dark, on screen and in the page picture.
void tst_Editor::darkThemeTextsOnThePage() {
    const QPalette saved = QApplication::palette();
    QPalette dark(QColor(53, 53, 53), QColor(42, 42, 42));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    QApplication::setPalette(dark);
    // A failed check leaves the test function early, and the guard puts the palette back then too.
    // It is declared before env, so the views are gone before the old palette returns.
    const auto restore = qScopeGuard([&] { QApplication::setPalette(saved); });
    ModelTestEnv env;
    TFormView* v = env.NewView(QStringLiteral("Head Office"));
    v->Select(true);
    TSegment* s = new TSegment(80, 300, 600, 4, v, "backbone 10.0.0.0", false);
    auto* memo = new TComments(380, 420, 220, 70, v, false);
    memo->SetText(QStringLiteral("Rack 2, room 114"));
    Views::Widget(v)->show();
    QVERIFY(QTest::qWaitForWindowExposed(Views::Widget(v)));
    const QImage screen = Views::Page(v)->grab().toImage();
    const QImage picture = v->PageImage();
    // The box is narrowed to the area of the first text line. The few pixels taken off the left,
    // top and right keep the memo's border from being counted as text.
    const QRect memoText(Views::Box(memo)->geometry().adjusted(4, 2, -4, -40));
    // Light text of grey 230 would give no dark pixels at all, so the low limits are enough to
    // tell the two apart. The screen and the page picture are measured at the same places, as the
    // page has not been scrolled.
    for (const QImage& img : {screen, picture}) {
        QVERIFY(DarkPixels(img, v->TitleRect()) > 50);
        QVERIFY(DarkPixels(img, s->Balloon->geometry()) > 10);
        QVERIFY(DarkPixels(img, memoText) > 10);
    }
}

// Whole numbers serve as the comparison, the others put the edges of thin lines between device
// pixels, where rounding could make a line vanish.
void tst_Editor::legsAtFractionalScales_data() {
    QTest::addColumn<double>("scale");
    for (const double s : {1.0, 1.25, 1.5, 1.75, 2.0, 2.5}) QTest::newRow(qPrintable(QString::number(s))) << s;
}

// The page painted at the screen's scale shows every connection leg from node to segment, also
// at scales between whole numbers.
void tst_Editor::legsAtFractionalScales() {
    QFETCH(double, scale);
    ModelTestEnv env;
    TFormView* v = env.NewView();
    v->Select(true);
    TSegment* bar = new TSegment(80, 300, 600, 4, v, "backbone", false);
    TNode* server = AddNode(v, "Router", "server", 160, 160);
    TNode* pc = AddNode(v, "Router", "pc", 403, 420);
    // The ends are drawn at different x: 160 + 10 = 170 on the server against 80 + 50 = 130 on the
    // bar, and 403 + 11 = 414 on the other node against 380. The connections therefore need a
    // horizontal leg besides the vertical one.
    DrawConnection(server, 10, 31, bar, 50, 1);
    DrawConnection(pc, 11, 1, bar, 300, 1);
    Views::Widget(v)->show();
    QVERIFY(QTest::qWaitForWindowExposed(Views::Widget(v)));
    QWidget* page = Views::Page(v);
    // The image has as many pixels as the page has at this scale, and its device pixel ratio lets
    // the page paint in its usual coordinates. Without the ratio the page would be painted at
    // scale 1 into a corner.
    QImage img((QSizeF(page->size()) * scale).toSize(), QImage::Format_RGB32);
    img.setDevicePixelRatio(scale);
    img.fill(Qt::white);
    page->render(&img);
    QCOMPARE(TConnection::ClassVar().List.Count(), 2);
    for (TConnection* c : TConnection::ClassVar().List) {
        // Along each leg, every device pixel row (or column) the leg crosses holds a dark pixel.
        for (const QRect& whole : {c->HorzRect, c->VertRect}) {
            if (whole.width() < 3 && whole.height() < 3) continue; // no length to show
            // Its ends lie under the interface square and the bar.
            const QRect leg = whole.width() <= whole.height() ? whole.adjusted(0, 1, 0, -1) : whole.adjusted(1, 0, -1, 0);
            // Turns the leg into the device pixels it touches: the start rounded down, the end
            // rounded up. right() is the last pixel inside, hence the + 1. A vertical leg one
            // pixel wide at x 130 covers 162.5 to 163.75 at scale 1.25, which gives pixels 162 and
            // 163.
            const QRect d(QPoint(int(std::floor(leg.left() * scale)), int(std::floor(leg.top() * scale))),
                          QPoint(int(std::ceil((leg.right() + 1) * scale)) - 1, int(std::ceil((leg.bottom() + 1) * scale)) - 1));
            const bool vertical = leg.width() <= leg.height();
            int missing = 0;
            const int n = vertical ? d.height() : d.width();
            // Walks along the leg pixel by pixel and looks across its width for one that is dark.
            // One is enough, because at a fractional scale the line may fill only part of the
            // pixels it touches. A gap at any step adds 1 to missing.
            for (int i = 0; i < n; ++i) {
                bool dark = false;
                const int across = vertical ? d.width() : d.height();
                for (int k = 0; k < across && !dark; ++k) {
                    const QPoint at = vertical ? QPoint(d.left() + k, d.top() + i) : QPoint(d.left() + i, d.top() + k);
                    dark = qGray(img.pixel(at)) < 100;
                }
                missing += !dark;
            }
            QVERIFY2(missing == 0, qPrintable(QStringLiteral("%1 of %2 pixels of a leg missing at %3, %4 %5x%6")
                                                  .arg(missing).arg(n).arg(leg.x()).arg(leg.y()).arg(leg.width()).arg(leg.height())));
        }
    }
}

// Node pictures read as their node's name and status; the tree is "Networks", its hidden
// header too.
void tst_Editor::accessibleNames() {
    ModelTestEnv env;
    TFormView* v = env.NewView();
    Views::Widget(v)->show();
    QVERIFY(QTest::qWaitForWindowExposed(Views::Widget(v)));
    TNode* n = AddNode(v, "Router", "gateway", 100, 100);
    // The interface belongs to Qt and is not deleted here. It is kept and asked again after
    // SetName, so the new name must come through the interface that a screen reader already holds.
    QAccessibleInterface* picture = QAccessible::queryAccessibleInterface(Views::Control(n));
    QVERIFY(picture);
    QCOMPARE(picture->text(QAccessible::Name), QStringLiteral("Node gateway"));
    QCOMPARE(picture->text(QAccessible::Description), QStringLiteral("UNKNOWN"));
    QCOMPARE(picture->role(), QAccessible::Graphic);
    n->SetName(QStringLiteral("edge router"));
    QCOMPARE(picture->text(QAccessible::Name), QStringLiteral("Node edge router"));
    ClTreeView* tree = NetworkTree();
    QVERIFY(tree);
    QAccessibleInterface* t = QAccessible::queryAccessibleInterface(tree);
    QCOMPARE(t->text(QAccessible::Name), QStringLiteral("Networks"));
    QCOMPARE(tree->headerItem()->text(0), QStringLiteral("Networks"));
}

void tst_Editor::renderSmallNetwork() {
    ModelTestEnv env;
    TFormView* v = env.NewView(QStringLiteral("Head Office"));
    v->Select(true);
    TSegment* s1 = new TSegment(80, 300, 600, 4, v, "backbone 10.0.0.0", false);
    TSegment* s2 = new TSegment(80, 600, 600, 4, v, "office 10.0.1.0", false);
    TNode* router = AddNode(v, "Router", "gateway", 360, 430);
    TNode* server = AddNode(v, "Server", "files", 160, 160);
    TNode* printer = AddNode(v, "Printer", "printer", 560, 700);
    TNode* pc = AddNode(v, "Computer", "desk", 200, 700);
    DrawConnection(server, 10, 31, s1, 50, 1);
    DrawConnection(router, 10, 1, s1, 300, 1);
    DrawConnection(router, 10, 31, s2, 300, 1);
    DrawConnection(printer, 10, 1, s2, 500, 1);
    DrawConnection(pc, 10, 1, s2, 100, 1);
    static_cast<TNodeInt*>(server->Interfaces[0])->SetIpAddress("10.0.0.2");
    static_cast<TNodeInt*>(pc->Interfaces[0])->SetIpAddress("10.0.1.20");
    TConnection::ClassVar().List[0]->ConnectionId = QStringLiteral("fibre");
    // The connection's name is set as a plain field, and the redraw after it brings the connection
    // up to date before the picture is taken.
    TConnection::ClassVar().List[0]->Draww(true);
    auto* memo = new TComments(380, 120, 220, 70, v, false);
    memo->SetText(QStringLiteral("Rack 2, room 114\nUPS checked monthly\nCall 4417"));
    // A node of another network at the memo's place must not appear in this picture.
    TFormView* other = env.NewView(QStringLiteral("Other"));
    other->Select(true);
    TNode* stranger = AddNode(other, "Hub", "stranger", 160, 500);
    new TSegment(60, 560, 300, 4, other, "x", false);
    DrawConnection(stranger, 5, 31, other->Segments[0], 30, 1);
    // Back to the first view, since drawing the stranger needed the other one selected. Both
    // networks are now filled, and only the first may show in the picture.
    v->Select(true);

    // Taken before the first picture. The same value is expected after painting and scrolling, so
    // that neither counts as a change of the model, and a different one after a change of status.
    const uint64_t revision = ModelRevision;
    const QImage img = v->PageImage();
    QCOMPARE(img.size(), QSize(v->PageWidth, v->PageHeight));
    const QString png = OutDir() + QStringLiteral("/small_network.png");
    QVERIFY(img.save(png));
    // The segment bar is silver, the one-pixel margin lines show the canvas's pen, the title
    // is dark.
    QCOMPARE(img.pixelColor(300, 302), QColor(192, 192, 192));
    // The left margin line is one pixel wide at x 50, so x 49 is still white paper. In the page
    // picture the line is black, while the page on screen shows its margin lines in grey.
    QCOMPARE(qGray(img.pixel(50, 500)), 0);
    QCOMPARE(qGray(img.pixel(49, 500)), 255);
    QVERIFY(DarkPixels(img, QRect(60, 50, 200, 30)) > 50);
    // The legs of the server's connection run straight down from the picture to the bar.
    const QPoint sq = Views::Control(server->Interfaces[0])->pos();
    QCOMPARE(qGray(img.pixel(sq.x(), (sq.y() + 300) / 2)), 0);
    // Node pictures are drawn, labels too; the other network's node is not.
    QVERIFY(DarkPixels(img, QRect(360, 430, 32, 32)) > 20);
    QVERIFY(DarkPixels(img, server->Balloon->geometry()) > 10);
    // This is exactly the place of the stranger's picture in its own view, and it is empty in this
    // one.
    QCOMPARE(DarkPixels(img, QRect(160, 500, 32, 32)), 0);
    // Memo lines at 2 + (size + 5) * i below the memo's top.
    const int size = Views::Box(memo)->font().pointSize();
    const QRect box = Views::Control(memo)->geometry();
    for (int i = 0; i < 3; ++i) {
        // With a font of 9 points, for example, the three lines would start 2, 16 and 30 pixels
        // below the memo's top.
        const int y = box.top() + (size + 5) * i + 2;
        QVERIFY2(DarkPixels(img, QRect(box.left() + 2, y, 100, size)) > 5, qPrintable(QString::number(i)));
    }
    // A scrolled view gives the same picture, and scrolling changes nothing a picture shows.
    Views::Widget(v)->resize(300, 300);
    // The window was made small first so that there is room to scroll. The controls themselves
    // move by the scroll position, here from 160 to 90, so the picture has to work that out again
    // to come out identical.
    v->SetScrollPositions(70, 130);
    QCOMPARE(v->HorzPosition(), 70);
    QCOMPARE(Views::Control(server)->x(), 160 - 70);
    QCOMPARE(v->PageImage(), img);
    QCOMPARE(ModelRevision, revision);
    v->SaveToClipBoard();
    QCOMPARE(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32), img);
    // A new status colour does.
    auto* serverInt = static_cast<TNodeInt*>(server->Interfaces[0]);
    // The status is written straight into the service, and ShowStatus then passes it on. It
    // reaches the view, whose status becomes DOWN too, and raises the revision because the colours
    // of the picture change.
    serverInt->ServicesToMonitor[0]->Status = DOWN;
    serverInt->ShowStatus();
    QVERIFY(ModelRevision != revision);
    QCOMPARE(v->Status, int(DOWN));
    QVERIFY(env.BugLines().isEmpty());
}

void tst_Editor::printPageToPdf() {
    ModelTestEnv env;
    TFormView* v = env.NewView(QStringLiteral("Printed"));
    v->Select(true);
    TSegment* s = new TSegment(80, 300, 600, 4, v, "lan", false);
    TNode* n = AddNode(v, "Workstation", "ws", 200, 150);
    DrawConnection(n, 10, 31, s, 50, 1);
    const QString pdf = OutDir() + QStringLiteral("/printed.pdf");
    // Removes the result of an earlier run, so that the checks below cannot pass on an old file.
    QFile::remove(pdf);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    QVERIFY(PagePrint::PrintPage(v, &printer));
    QFile f(pdf);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray data = f.readAll();
    // Every PDF file starts with these characters. The size check after it rules out a file that
    // holds hardly more than its header.
    QVERIFY(data.startsWith("%PDF"));
    QVERIFY(data.size() > 1000);
    QVERIFY(env.BugLines().isEmpty());
}

void tst_Editor::monitorHereItem() {
    ModelTestEnv env;
    TFormView* v = env.NewView(QStringLiteral("One"));
    TSegment* s = new TSegment(60, 400, 600, 4, v, "lan", false);
    TNode* a = AddNode(v, "Server", "a", 100, 100);
    TNode* b = AddNode(v, "Server", "b", 300, 100);
    DrawConnection(a, 5, 31, s, 45, 1);
    DrawConnection(b, 5, 31, s, 245, 1);
    static_cast<TNodeInt*>(a->Interfaces[0])->SetIpAddress(QStringLiteral("10.9.0.9"));
    static_cast<TNodeInt*>(b->Interfaces[0])->SetIpAddress(QStringLiteral("10.9.0.10"));
    TPopupMenus* menus = PopupMenus();
    // Sends the menu's aboutToShow signal instead of opening the menu, which is enough to bring
    // its items up to date and needs no popup on the screen. The state is worked out for the node
    // selected at that moment, so open has to be called again after each change before the item is
    // looked at.
    auto open = [&](TNode* n) {
        n->Select(true);
        Q_EMIT menus->PopupMenu1->aboutToShow();
    };
    // No node on an address of this computer: the item is offered, and marks the node.
    open(a);
    QVERIFY(menus->PU_MonitorHere->isVisible());
    QVERIFY(!menus->PU_MonitorHere->isChecked());
    menus->PU_MonitorHere->trigger();
    QVERIFY(Reachability()->MarkedHome(a));
    // With a node on loopback drawn, only the node that carries the mark still shows it.
    static_cast<TNodeInt*>(b->Interfaces[0])->SetIpAddress(QStringLiteral("127.0.0.1"));
    open(b);
    QVERIFY(!menus->PU_MonitorHere->isVisible());
    open(a);
    QVERIFY(menus->PU_MonitorHere->isVisible());
    QVERIFY(menus->PU_MonitorHere->isChecked());
    menus->PU_MonitorHere->trigger();
    QVERIFY(!Reachability()->MarkedHome(a));
}

// Supplies main() with the application object that the widgets need and runs the slots of the
// class. As the class with Q_OBJECT is declared in a .cpp file, its moc output has to be included
// here, after the declaration.
QTEST_MAIN(tst_Editor)
#include "tst_Editor.moc"
