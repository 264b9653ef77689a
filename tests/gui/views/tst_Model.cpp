// The network model: registries and numbering, selection and square visibility, status roll-up,
// destruction chains, auto-connect, routing, moving connection ends, the catalogue, the model
// container and the pop-up commands. Objects are built through the calls the user's actions make.
#include "gui/views/U_Controls.h"
#include "gui/views/U_ViewControls.h"
#include "model/ModelTestEnv.h"

#include "core/U_Dialogs.h"
#include "core/U_GenProc.h"
#include "model/U_Balloon.h"
#include "model/U_DesignConnection.h"
#include "gui/views/U_Frame.h"
#include "gui/editor/U_PopupMenus.h"
#include "gui/tree/U_TreeView.h"
#include "model/U_Comments.h"
#include "model/U_Connection.h"
#include "model/U_Node.h"
#include "model/U_NodeSettings.h"
#include "model/U_Segment.h"
#include "model/U_SegmentInt.h"
#include "model/U_ServiceToMonitor.h"
#include "model/U_Services.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QScreen>
#include <QTest>
#include <QTreeWidgetItem>
#include <utility>
#include <vector>

namespace {
// The picture is 32 by 32 pixels unless a test asks otherwise, so the presses at (10, 31) used
// below land on its bottom row. The caller never deletes the node: it is listed in the view's
// Nodes and goes through Destroy().
TNode* AddNode(TFormView* v, const QString& name, int left, int top, int w = 32, int h = 32) {
    return new TNode(ModelTestEnv::Picture(), QStringLiteral("Computer.bmp"), left, top, w, h, name, v, false);
}
// The bar is always 4 pixels high here, which is why connections are drawn to y = 1 on it. Tests
// that need another height, such as an upright bar, construct TSegment themselves.
TSegment* AddSegment(TFormView* v, int left, int top, int width) {
    return new TSegment(left, top, width, 4, v, QStringLiteral("segment"), false);
}
// Presses on the start item's control at (sx, sy) and releases over target at (tx, ty), as the
// user draws a connection.
void DrawConnection(TRootItem* from, int sx, int sy, TRootItem* to, int tx, int ty) {
    // The start must be a node or a segment. A control that is not a TFrameImage is cast to
    // TSegmentShape without a check, so another kind of item needs a branch of its own.
    if (auto* p = dynamic_cast<TFrameImage*>(Views::Control(from)))
        p->MouseDown(Qt::LeftButton, {}, sx, sy);
    else
        static_cast<TSegmentShape*>(Views::Control(from))->MouseDown(Qt::LeftButton, {}, sx, sy);
    // The drop follows even where the target refused the hover. The segment to segment case in
    // drawingConnections() counts on this: no connection may come of it although Drop is called.
    Drag::Over(Views::Control(to), QPoint(tx, ty));
    Drag::Drop(Views::Control(to), QPoint(tx, ty));
}
// The item needs at least one interface. The result is null when the first one is not a node
// interface, as on a segment, so callers pass nodes that are already connected.
TNodeInt* FirstNodeInt(TRootItem* item) { return dynamic_cast<TNodeInt*>(item->Interfaces.at(0)); }
// Counts the events of one kind a widget receives: paints of a control, or the repaint requests
// of a window.
class TPaints : public QObject {
public:
    // The filter sits on this one widget, so events of its children are not counted. A paint of a
    // label therefore needs a counter on the label itself.
    explicit TPaints(QWidget* w, QEvent::Type type = QEvent::Paint) : Type(type) { w->installEventFilter(this); }
    QEvent::Type Type;
    int Count = 0;
    // Returning false passes the event on. With true the widget would never get its paint event,
    // and the counter would change the very drawing it measures.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == Type) ++Count;
        return false;
    }
};
// What the window's backing store holds (what the user sees) against a fresh rendering of it.
bool ShownAsPainted(QWidget* window) {
    // Pending repaints must reach the backing store before it is read. Both images are converted
    // to the same format because QImage's comparison also takes the format into account. Note that
    // grab() paints the widgets again, so paint counters installed on them go up with each call.
    QCoreApplication::processEvents();
    const QImage shown = window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage fresh = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    return !shown.isNull() && shown == fresh;
}
// isHidden() tells the state of the square itself. isVisible() would also be false for a square
// that is meant to show while the window around it is not on screen.
bool SquareVisible(TRootInt* i) { return !Views::Control(i)->isHidden(); }
} // namespace

// Each test builds its own ModelTestEnv. Several change App->DefaultInterface without putting it
// back, so the tests after them need a new environment to start from fresh defaults. The service
// catalogue is different: it carries over from test to test, so catalogue() and clientPrograms()
// restore what they alter. Qt Test runs the slots in the order declared, and catalogue() expects
// the built-in entries in their first order.
class tst_Model : public QObject {
    Q_OBJECT
private slots:
    void registryOrderAfterDeletion();
    void selectionAndSquares();
    void destroyingClearsSelection();
    void newInterfaceDefaults();
    void statusRollUp_data();
    void statusRollUp();
    void rollUpFollowsServices();
    void statusRepaintsWhatItChanges();
    void destroyingNodeTakesConnections();
    void autoConnect_data();
    void autoConnect();
    void routing_data();
    void routing();
    void drawingConnections();
    void dropSquare_data();
    void dropSquare();
    void useDefaultProperties();
    void catalogue();
    void clientPrograms();
    void modelCloseAndHelpers();
    void networkCommands();
};

void tst_Model::registryOrderAfterDeletion() {
    ModelTestEnv env;
    TFormView* v = env.NewView();
    TNode* a = AddNode(v, "A", 100, 100);
    TNode* b = AddNode(v, "B", 200, 100);
    TNode* c = AddNode(v, "C", 300, 100);
    // This is a reference to the live registry, so the same name shows the numbering before and
    // after the deletion.
    const auto& list = TNode::ClassVar().List;
    QCOMPARE(list.Count(), 3);
    QCOMPARE(list.IndexOf(a), 0);
    QCOMPARE(list.IndexOf(c), 2);
    // The middle node goes, so the gap has to close everywhere: C moves from 2 to 1 in the
    // registry, and to 1 in the view's Nodes and in the tree.
    b->Destroy(false);
    QCOMPARE(list.Count(), 2);
    QCOMPARE(list.IndexOf(c), 1);
    QCOMPARE(v->Nodes.size(), size_t(2));
    QCOMPARE(v->Nodes[1], c);
    QCOMPARE(TreeItem(v)->childCount(), 2);
    QCOMPARE(TreeItem(v)->child(1)->text(0), QStringLiteral("C"));
    // The addresses are compared: ClassList() must give the class's own registry through its base
    // type, not a copy with equal contents.
    QCOMPARE(&a->ClassList(), static_cast<const TRootListBase*>(&list));
    QVERIFY(env.BugLines().isEmpty());
}

void tst_Model::selectionAndSquares() {
    ModelTestEnv env;
    TFormView* v = env.NewView();
    TSegment* s = AddSegment(v, 60, 300, 600);
    TNode* a = AddNode(v, "A", 100, 100);
    TNode* b = AddNode(v, "B", 300, 100);
    // Both nodes stand above the bar, and each press and release share a column: 100 + 10 and 60 +
    // 50 are both 110, 300 + 10 and 60 + 250 are both 310.
    DrawConnection(a, 10, 31, s, 50, 1);
    DrawConnection(b, 10, 31, s, 250, 1);
    TRootInt* ai = a->Interfaces.at(0);
    TRootInt* bi = b->Interfaces.at(0);
    // A square created on the selected node stays hidden until the node is selected again.
    QVERIFY(!SquareVisible(bi));

    // Selecting one node shows its squares and hides those of the node selected before, so the
    // pair of checks is made in both directions.
    a->Select(false);
    QVERIFY(SquareVisible(ai));
    QVERIFY(!SquareVisible(bi));
    b->Select(false);
    QVERIFY(!SquareVisible(ai));
    QVERIFY(SquareVisible(bi));
    QCOMPARE(SelectedItem, static_cast<TRootItem*>(b));

    // Working on B's interface, a connection or a memo leaves B's squares visible.
    bi->Select(false);
    QVERIFY(SquareVisible(bi));
    bi->Connection->Select(false);
    // Creating the memo is enough to make it SelectedObject, without a call to Select().
    // SelectedItem stays on B all the while, so the two variables differ from here until B is
    // selected again.
    auto* memo = new TComments(400, 400, 200, 60, v, false);
    QVERIFY(SquareVisible(bi));
    QCOMPARE(SelectedItem, static_cast<TRootItem*>(b));
    QCOMPARE(SelectedObject, static_cast<TRoot*>(memo));
    QCOMPARE(TheFrame()->FramedObject, static_cast<TRootFrame*>(memo));
    b->Select(false);
    QVERIFY(SquareVisible(bi));
    QCOMPARE(TNode::GetSelected(), b);
    QCOMPARE(TheFrame()->FramedObject, static_cast<TRootFrame*>(b));
    // The handle hangs under the lower left corner, 8 pixels further left. For B at (300, 100)
    // with a height of 32 that is (292, 132).
    QCOMPARE(TheFrame()->MoveHandle->pos(), QPoint(Views::Control(b)->x() - 8, Views::Control(b)->y() + Views::Control(b)->height()));
}

void tst_Model::destroyingClearsSelection() {
    ModelTestEnv env;
    TFormView* v = env.NewView();
    TNode* a = AddNode(v, "A", 100, 100);
    TNode* b = AddNode(v, "B", 300, 100);
    auto* memo1 = new TComments(100, 400, 200, 60, v, false);
    // The memo made last is the selected one, which leaves memo1 as the one that is not selected.
    auto* memo2 = new TComments(400, 400, 200, 60, v, false);
    // A memo that is not selected goes without touching the selection.
    memo1->Destroy(false);
    QCOMPARE(SelectedObject, static_cast<TRoot*>(memo2));
    QCOMPARE(TheFrame()->FramedObject, static_cast<TRootFrame*>(memo2));
    // A node that is not selected still detaches the frame and clears SelectedObject; the
    // other node stays.
    a->Destroy(false);
    QCOMPARE(SelectedObject, static_cast<TRoot*>(nullptr));
    QCOMPARE(TheFrame()->FramedObject, static_cast<TRootFrame*>(nullptr));
    QCOMPARE(TNode::ClassVar().List.Count(), 1);
    QCOMPARE(TNode::ClassVar().List[0], b);
    QCOMPARE(TComments::ClassVar().List.Count(), 1);
    QCOMPARE(v->Memos.size(), size_t(1));
    // A right click selects first, then opens the editor's menu; a left click opens none.
    TPopupMenus* menus = PopupMenus();
    // Cleared first, so that a menu opened earlier cannot pass for the result of these clicks.
    LastPopupMenu = nullptr;
    Views::Box(memo2)->MouseDown(Qt::LeftButton, {}, 1, 1);
    QVERIFY(!LastPopupMenu);
    Views::Control(b)->setProperty("x", 0);
    static_cast<TFrameImage*>(Views::Control(b))->MouseDown(Qt::RightButton, {}, 3, 3);
    Drag::Cancel();
    QCOMPARE(LastPopupMenu, menus->PopupMenu1);
    QCOMPARE(SelectedObject, static_cast<TRoot*>(b));
}

// One interface is followed from its creation with the defaults through a series of address
// changes. The values checked first are those that drawing a connection gives it, without any call
// to fill them in.
void tst_Model::newInterfaceDefaults() {
    ModelTestEnv env;
    TFormView* v = env.NewView();
    TSegment* s = AddSegment(v, 60, 300, 600);
    TNode* a = AddNode(v, "A", 100, 100);
    DrawConnection(a, 10, 31, s, 50, 1);
    TNodeInt* i = FirstNodeInt(a);
    QCOMPARE(i->IpAddress, QStringLiteral("no ip address"));
    QCOMPARE(i->Balloon->text(), QStringLiteral("no ip address"));
    QCOMPARE(TreeItem(i)->text(0), QStringLiteral("no ip address"));
    QCOMPARE(TreeItem(i)->parent(), TreeItem(a));
    QCOMPARE(i->SettingsSource, static_cast<TRootNodeInt*>(App->DefaultInterface));
    QVERIFY(i->Monitor);
    // Active() is true although the address is still the text "no ip address", and false further
    // down once the address is empty. It therefore does not tell whether a probe can go out;
    // RequestSent does that.
    QVERIFY(i->Active());
    QCOMPARE(i->Settings->Alarm.Retries, 3);
    QCOMPARE(i->Settings->Ping.Timeout, 1000);
    QCOMPARE(i->ServicesToMonitor.size(), size_t(1));
    TServiceToMonitor* ping = i->ServicesToMonitor[0];
    QCOMPARE(ping->Description(), QStringLiteral("Ping"));
    QCOMPARE(ping->Service, static_cast<TService*>(ServicesList->Icmp()));
    QCOMPARE(TreeItem(ping)->parent(), TreeItem(i));
    // The turnaround history is made with its first entry, every column reading 0 until then.
    QVERIFY(ping->Turnarounds.empty());
    QCOMPARE(ping->TurnaroundAt(1440), 0);
    ping->SetTurnaround(1440, 7);
    // Columns run from 0 to 1440, which makes 1441 entries. Writing the last one creates the whole
    // history at once, and the write to 1441 then falls just outside it.
    QCOMPARE(int(ping->Turnarounds.size()), 1441);
    QCOMPARE(ping->TurnaroundAt(1440), 7);
    QCOMPARE(ping->TurnaroundAt(0), 0);
    ping->SetTurnaround(1441, 8); // past the end: left alone
    QCOMPARE(int(ping->Turnarounds.size()), 1441);
    QCOMPARE(i->Status, int(UNKNOWN));
    // The tree's state index is the status plus one. That puts UNKNOWN at 3, and DOWN, LATE and UP
    // at 0, 1 and 2, so in the roll-ups checked below the lowest value present wins.
    QCOMPARE(StateIndex(TreeItem(i)), 4);
    QCOMPARE(TNodeInt::GetSelected(), i);
    // An interface without Init (as the file reader makes it) holds zeros and no services.
    auto* c = new TConnection(v);
    auto* bare = new TNodeInt(a, c, 0, 0, v, true, false);
    // The zeros contrast with the drawn interface above, which got 3 retries and a Ping from the
    // defaults. A reader that makes interfaces this way has to fill in the settings and services
    // itself.
    QCOMPARE(bare->Settings->Alarm.Retries, 0);
    QVERIFY(!bare->Settings->Alarm.BeepSpeaker);
    QVERIFY(bare->Settings->Mail.ToAddresses.isEmpty());
    QCOMPARE(bare->ServicesToMonitor.size(), size_t(0));
    // An empty address makes the label zero wide and the tree text empty.
    i->SetIpAddress(QString());
    QCOMPARE(i->Balloon->width(), 0);
    QCOMPARE(TreeItem(i)->text(0), QString());
    QVERIFY(!i->Active());
    // Whether a probe goes out follows each new address, there and back.
    const std::pair<const char*, bool> addresses[] = {{"10.0.0.5", true},      {"10.0.0", false},
                                                      {"10.0.0.256", false},   {"10.0.0.6", true},
                                                      {"no ip address", false}, {"   ", false}};
    for (const auto& [address, probeable] : addresses) {
        i->SetIpAddress(QLatin1String(address));
        ping->SendIcmpRequest();
        QVERIFY2(ping->RequestSent == probeable, address);
    }
    // A label takes the width its text needs, the same each time a text comes back.
    i->SetIpAddress(QStringLiteral("10.0.0.5"));
    const QSize shortSize = i->Balloon->size();
    QCOMPARE(shortSize, Views::Label(i->Balloon)->sizeHint());
    i->SetIpAddress(QStringLiteral("10.100.200.250"));
    QVERIFY(i->Balloon->width() > shortSize.width());
    QCOMPARE(i->Balloon->size(), Views::Label(i->Balloon)->sizeHint());
    i->SetIpAddress(QStringLiteral("10.0.0.5"));
    QCOMPARE(i->Balloon->size(), shortSize);
    QVERIFY(env.BugLines().isEmpty());
}

void tst_Model::rollUpFollowsServices() {
    // Services show their outcomes one by one; the interface and its node follow each step,
    // also where the worst status leaves the service that held it, or that service goes.
    ModelTestEnv env;
    // With nothing selected in the defaults, drawing the connection adds no Ping. The interface
    // then has exactly the three services made below, which the indexes in the steps depend on.
    App->DefaultInterface->Settings.Edit()->SelectedServices.Clear();
    App->DefaultInterface->Settings.Edit()->Alarm.Retries = 0; // a time-out counts at once
    TFormView* v = env.NewView();
    TSegment* seg = AddSegment(v, 60, 300, 600);
    TNode* a = AddNode(v, "A", 100, 100);
    DrawConnection(a, 10, 31, seg, 50, 1);
    TNodeInt* i = FirstNodeInt(a);
    std::vector<TServiceToMonitor*> s;
    for (int k = 0; k < 3; ++k) s.push_back(new TServiceToMonitorICMP(i, ServicesList->Icmp()));
    // The outcome is stored in LastResult and takes effect only through ShowStatus(). The roll-up
    // has to follow from that one call, since the test never calls ShowStatus() on the interface
    // or the node.
    const auto show = [&](int k, int result) {
        s[size_t(k)]->LastResult = result;
        s[size_t(k)]->ShowStatus();
    };
    // Each row is service, outcome and expected interface status, and the services keep their
    // outcomes from row to row. After service 2 goes DOWN, service 0 turning LATE changes nothing.
    // When service 2 comes back UP, the LATE of service 0 shows, and only when that one is UP too
    // does the interface return to UP.
    const struct {
        int service, result, interface;
    } steps[] = {{0, UP, UP},   {1, LATE, LATE}, {1, UP, UP},     {2, DOWN, DOWN}, {0, LATE, DOWN},
                 {2, UP, LATE}, {0, UP, UP},     {1, LATE, LATE}, {1, LATE, LATE}};
    for (const auto& step : steps) {
        show(step.service, step.result);
        QCOMPARE(i->Status, step.interface);
        QCOMPARE(a->Status, step.interface);
        QCOMPARE(StateIndex(TreeItem(i)), step.interface + 1);
        QCOMPARE(Views::Label(i->Balloon)->palette().color(QPalette::WindowText), StatusColor(step.interface));
    }
    // The LATE service goes: the next outcome of another one, unchanged as it is, shows UP.
    s[1]->Destroy();
    show(0, UP);
    QCOMPARE(i->Status, int(UP));
    QCOMPARE(a->Status, int(UP));
    QVERIFY(env.BugLines().isEmpty());
}

void tst_Model::statusRepaintsWhatItChanges() {
    // A status that changes the labels' colour repaints the labels in sight; one out of sight
    // is painted right when it comes into sight, and a status that changes nothing repaints
    // nothing. The window always shows what a fresh painting of it shows.
    ModelTestEnv env;
    App->DefaultInterface->Settings.Edit()->SelectedServices.Clear();
    TFormView* v = env.NewView();
    // The window has to be exposed, as widgets in a window that is not on screen get no paint
    // events and all the counts would stay 0.
    Views::Widget(v)->show();
    QVERIFY(QTest::qWaitForWindowExposed(Views::Widget(v)));
    TSegment* seg = AddSegment(v, 60, 300, 600);
    TNode* nearNode = AddNode(v, "Near", 100, 100);
    DrawConnection(nearNode, 10, 31, seg, 50, 1);
    // This pair lies about 2000 pixels further down, out of sight until the view is scrolled, with
    // the same arrangement as the near one so that only visibility differs.
    TSegment* farSeg = AddSegment(v, 60, 2300, 600);
    TNode* farNode = AddNode(v, "Far", 100, 2100);
    DrawConnection(farNode, 10, 31, farSeg, 50, 1);
    TNodeInt* nearInt = FirstNodeInt(nearNode);
    TNodeInt* farInt = FirstNodeInt(farNode);
    auto* nearService = new TServiceToMonitorICMP(nearInt, ServicesList->Icmp());
    auto* farService = new TServiceToMonitorICMP(farInt, ServicesList->Icmp());
    // The first paints are done here, before the counters exist. Made afterwards, this call would
    // itself add paints through its fresh rendering.
    QVERIFY(ShownAsPainted(Views::Widget(v)));
    TPaints nearLabel(Views::Label(nearInt->Balloon)), farLabel(Views::Label(farInt->Balloon));
    TPaints nearName(Views::Label(nearNode->Balloon)), farName(Views::Label(farNode->Balloon));
    // Paints of the four labels (interface near, node near, interface far, node far) from here.
    const auto painted = [&] {
        QCoreApplication::processEvents();
        const QList<int> counts{nearLabel.Count, nearName.Count, farLabel.Count, farName.Count};
        nearLabel.Count = nearName.Count = farLabel.Count = farName.Count = 0;
        return counts;
    };
    const auto show = [](TServiceToMonitor* s, int result) {
        s->LastResult = result;
        s->ShowStatus();
    };
    QCOMPARE(painted(), QList<int>({0, 0, 0, 0}));

    // Out of sight the new colour asks the window for nothing at all.
    TPaints requests(Views::Widget(v), QEvent::UpdateRequest);
    show(farService, UP);
    QCOMPARE(painted(), QList<int>({0, 0, 0, 0}));
    QCOMPARE(requests.Count, 0);
    show(nearService, UP);
    QCOMPARE(painted(), QList<int>({1, 1, 0, 0}));
    QVERIFY(requests.Count > 0);
    // The label already has the new colour although nothing was painted. That is what makes it
    // right when it is scrolled into sight later.
    QCOMPARE(Views::Label(farInt->Balloon)->palette().color(QPalette::WindowText), StatusColor(UP));
    QVERIFY(ShownAsPainted(Views::Widget(v)));
    painted();

    // The same outcomes again: both labels keep their colour, so neither the near nor the far pair
    // may be painted.
    show(nearService, UP);
    show(farService, UP);
    QCOMPARE(painted(), QList<int>({0, 0, 0, 0}));

    show(nearService, LATE);
    QCOMPARE(painted(), QList<int>({1, 1, 0, 0}));
    QVERIFY(ShownAsPainted(Views::Widget(v)));
    painted();

    // The far node at 2100 now lies 300 pixels below the top edge. Scrolling may take more than
    // one round of events, hence the wait until both far labels have been painted.
    v->SetScrollPositions(0, 1800);
    QVERIFY(QTest::qWaitFor([&] { return farLabel.Count > 0 && farName.Count > 0; }));
    QVERIFY(ShownAsPainted(Views::Widget(v)));
    painted();
    show(farService, LATE); // in sight now
    QCOMPARE(painted(), QList<int>({0, 0, 1, 1}));
    QCOMPARE(Views::Label(farInt->Balloon)->palette().color(QPalette::WindowText), StatusColor(LATE));
    QVERIFY(ShownAsPainted(Views::Widget(v)));
    QVERIFY(env.BugLines().isEmpty());
}

// Each row gives the services of two interfaces of node A and the status of node B, then the
// expected status of the first interface, of A and of the network. At each level the worst wins in
// the order DOWN, LATE, UP, UNKNOWN. In "up beats unknown" the first interface stays UNKNOWN while
// the second one lifts the node and the network to UP.
void tst_Model::statusRollUp_data() {
    // Service statuses of interface 1 and interface 2 of a node, then a second node's status.
    QTest::addColumn<QList<int>>("first");
    QTest::addColumn<QList<int>>("second");
    QTest::addColumn<int>("otherNode");
    QTest::addColumn<int>("int1");
    QTest::addColumn<int>("node");
    QTest::addColumn<int>("view");
    QTest::newRow("down wins over up") << QList<int>{DOWN, UP} << QList<int>{UP} << int(UP) << int(DOWN) << int(DOWN)
                                       << int(DOWN);
    QTest::newRow("late wins over up") << QList<int>{LATE, UP} << QList<int>{UP} << int(UP) << int(LATE) << int(LATE)
                                       << int(LATE);
    QTest::newRow("nothing monitored") << QList<int>{} << QList<int>{} << int(UNKNOWN) << int(UNKNOWN) << int(UNKNOWN)
                                       << int(UNKNOWN);
    QTest::newRow("up beats unknown") << QList<int>{UNKNOWN} << QList<int>{UP} << int(UNKNOWN) << int(UNKNOWN)
                                      << int(UP) << int(UP);
    QTest::newRow("other node down") << QList<int>{UP} << QList<int>{UP} << int(DOWN) << int(UP) << int(UP)
                                     << int(DOWN);
}

void tst_Model::statusRollUp() {
    QFETCH(QList<int>, first);
    QFETCH(QList<int>, second);
    QFETCH(int, otherNode);
    QFETCH(int, int1);
    QFETCH(int, node);
    QFETCH(int, view);
    ModelTestEnv env;
    // No services from the defaults: each interface gets exactly the services of the row.
    App->DefaultInterface->Settings.Edit()->SelectedServices.Clear();
    TFormView* v = env.NewView();
    TFormView* quietView = env.NewView(QStringLiteral("Quiet"));
    TSegment* s = AddSegment(v, 60, 300, 600);
    TNode* a = AddNode(v, "A", 100, 100);
    TNode* b = AddNode(v, "B", 300, 100);
    DrawConnection(a, 10, 31, s, 50, 1);
    // A second connection to the same segment gives node A its second interface, which the column
    // "second" fills.
    DrawConnection(a, 20, 31, s, 60, 1);
    DrawConnection(b, 10, 31, s, 250, 1);
    // The statuses are set directly and shown by one call on the interface. The node, the network
    // and the model are never told separately, so their values further down come from the roll-up.
    auto fill = [](TNodeInt* i, const QList<int>& statuses) {
        for (int st : statuses) {
            auto* m = new TServiceToMonitorICMP(i, ServicesList->Icmp());
            m->Status = st;
        }
        i->ShowStatus();
    };
    TNodeInt* i1 = FirstNodeInt(a);
    TNodeInt* i2 = dynamic_cast<TNodeInt*>(a->Interfaces.at(1));
    fill(i1, first);
    fill(i2, second);
    TNodeInt* bi = FirstNodeInt(b);
    // An interface without services is UNKNOWN already, so nothing needs to be added for that
    // value.
    if (otherNode != UNKNOWN) fill(bi, {otherNode});
    QCOMPARE(i1->Status, int1);
    QCOMPARE(a->Status, node);
    QCOMPARE(StateIndex(TreeItem(a)), node + 1);
    QCOMPARE(Views::Label(a->Balloon)->palette().color(QPalette::WindowText), StatusColor(node));
    QCOMPARE(Views::Label(i1->Balloon)->palette().color(QPalette::WindowText), StatusColor(int1));
    QCOMPARE(v->Status, view);
    QCOMPARE(StateIndex(TreeItem(v)), view + 1);
    // The other network is empty: UNKNOWN, so the model follows this one.
    QCOMPARE(quietView->Status, int(UNKNOWN));
    // The model takes the worst of its networks by the same order, and UNKNOWN is the weakest
    // status, so the empty network does not hide the state of this one.
    QCOMPARE(App->Model->Status, view);
    // Without node A the network shows B's status.
    a->Destroy(false);
    QCOMPARE(v->Status, b->Status);
    QCOMPARE(App->Model->Status, b->Status);
    // Without the network the model shows the other one's.
    v->Destroy(false);
    QCOMPARE(App->Model->Status, int(UNKNOWN));
    QVERIFY(env.BugLines().isEmpty());
}

// X has one connection to the segment and one to Y, so its removal has to clean up at both kinds
// of other end while the connections of Y and Z to the segment stay.
void tst_Model::destroyingNodeTakesConnections() {
    ModelTestEnv env;
    TFormView* v = env.NewView();
    TSegment* s = AddSegment(v, 60, 400, 700);
    TNode* x = AddNode(v, "X", 100, 100);
    TNode* y = AddNode(v, "Y", 400, 100);
    TNode* z = AddNode(v, "Z", 600, 200);
    DrawConnection(z, 5, 31, s, 540, 1); // s interface 0
    DrawConnection(x, 5, 31, s, 40, 1);  // s interface 1 (X)
    DrawConnection(y, 5, 31, s, 340, 1); // s interface 2
    DrawConnection(x, 31, 5, y, 0, 5);   // X to Y
    // The four connections have eight ends: two on X, two on Y, one on Z and three on the segment.
    // That gives five node interfaces, each with its default Ping, and so five monitored services.
    QCOMPARE(x->Interfaces.size(), size_t(2));
    QCOMPARE(TConnection::ClassVar().List.Count(), 4);
    QCOMPARE(TNodeInt::ClassVar().List.Count(), 5);
    // These three are the interfaces that must survive. Keeping the pointers shows that the very
    // same objects remain in their order, which the counts alone would not.
    TRootInt* s0 = s->Interfaces[0];
    TRootInt* s2 = s->Interfaces[2];
    TRootInt* y0 = y->Interfaces[0];
    const int servicesBefore = TServiceToMonitor::ClassVar().List.Count();
    QCOMPARE(servicesBefore, 5);

    x->Destroy(false);
    // X takes two connections with it, its own two interfaces, one on the segment and one on Y.
    // What remains is one node interface and one service each for Y and Z.
    QCOMPARE(TConnection::ClassVar().List.Count(), 2);
    QCOMPARE(TNodeInt::ClassVar().List.Count(), 2);
    QCOMPARE(TSegmentInt::ClassVar().List.Count(), 2);
    QCOMPARE(TServiceToMonitor::ClassVar().List.Count(), 2);
    QCOMPARE(s->Interfaces.size(), size_t(2));
    QCOMPARE(s->Interfaces[0], s0);
    QCOMPARE(s->Interfaces[1], s2);
    QCOMPARE(y->Interfaces.size(), size_t(1));
    QCOMPARE(y->Interfaces[0], y0);
    QCOMPARE(TreeItem(y)->childCount(), 1);
    QCOMPARE(TreeItem(v)->childCount(), 2);
    QCOMPARE(SelectedObject, static_cast<TRoot*>(nullptr));
    // The segment goes with its remaining connections; the nodes keep nothing.
    s->Destroy(false);
    QCOMPARE(TConnection::ClassVar().List.Count(), 0);
    QCOMPARE(TNodeInt::ClassVar().List.Count(), 0);
    QCOMPARE(TServiceToMonitor::ClassVar().List.Count(), 0);
    // Y itself still exists but has lost its last interface with the segment, so it falls back to
    // UNKNOWN.
    QCOMPARE(y->Interfaces.size(), size_t(0));
    QCOMPARE(TreeItem(z)->childCount(), 0);
    QCOMPARE(y->Status, int(UNKNOWN));
    QVERIFY(env.BugLines().isEmpty());
}

void tst_Model::autoConnect_data() {
    // Node picture (left, top), two segment bars (left, top, width); expected segment index.
    QTest::addColumn<QPoint>("node");
    QTest::addColumn<QRect>("seg0");
    QTest::addColumn<QRect>("seg1");
    QTest::addColumn<int>("expected");
    // The distance is taken between the same edges of picture and bar, and only where the two
    // overlap in the other direction. Here the tops differ by 15 (300 - 285) and the left edges by
    // 200 (500 - 300), so the first segment wins.
    QTest::newRow("15 above beats 200 beside") << QPoint(300, 285) << QRect(100, 300, 600, 4)
                                               << QRect(500, 260, 300, 60) << 0;
    QTest::newRow("beside the end, no overlap") << QPoint(800, 100) << QRect(100, 300, 400, 4)
                                                << QRect(100, 500, 400, 4) << -1;
    // The tops lie 100 pixels apart either way, 400 - 300 and 500 - 400, so a later segment must
    // be strictly nearer to take over. In the next row the distances are 180 and 20.
    QTest::newRow("tie keeps the first") << QPoint(300, 400) << QRect(100, 300, 600, 4) << QRect(100, 500, 600, 4)
                                         << 0;
    QTest::newRow("nearer second wins") << QPoint(300, 480) << QRect(100, 300, 600, 4) << QRect(100, 500, 600, 4)
                                        << 1;
    // The picture spans rows 110 to 142, inside both upright bars, so the left edges count: 900 -
    // 150 is 750 and 200 - 150 is 50.
    QTest::newRow("vertical overlap, left edges") << QPoint(150, 110) << QRect(900, 60, 40, 300)
                                                  << QRect(200, 100, 40, 300) << 1;
}

void tst_Model::autoConnect() {
    QFETCH(QPoint, node);
    QFETCH(QRect, seg0);
    QFETCH(QRect, seg1);
    QFETCH(int, expected);
    ModelTestEnv env;
    TFormView* v = env.NewView();
    v->Select(true);
    TSegment* segs[2] = {new TSegment(seg0.x(), seg0.y(), seg0.width(), seg0.height(), v, "s0", false),
                         new TSegment(seg1.x(), seg1.y(), seg1.width(), seg1.height(), v, "s1", false)};
    TNode* n = AddNode(v, "N", node.x(), node.y());
    n->AutoConnect();
    // The value -1 stands for no connection. Returning here also keeps it from being used as an
    // index into segs below.
    if (expected < 0) {
        QCOMPARE(n->Interfaces.size(), size_t(0));
        QCOMPARE(TConnection::ClassVar().List.Count(), 0);
        return;
    }
    QCOMPARE(n->Interfaces.size(), size_t(1));
    QCOMPARE(segs[expected]->Interfaces.size(), size_t(1));
    QCOMPARE(segs[1 - expected]->Interfaces.size(), size_t(0));
    // Both ends must hold the same connection object. The next check shows that an interface made
    // this way gets the default Ping just like a drawn one.
    QCOMPARE(n->Interfaces[0]->Connection, segs[expected]->Interfaces[0]->Connection);
    QCOMPARE(FirstNodeInt(n)->ServicesToMonitor.size(), size_t(1));
}

void tst_Model::routing_data() {
    // Node picture bounds and segment bar bounds; expected square positions after routing
    // (node interface, segment interface) and whether the segment's interface comes first.
    QTest::addColumn<QRect>("node");
    QTest::addColumn<QRect>("bar");
    QTest::addColumn<QPoint>("nodeSquare");
    QTest::addColumn<QPoint>("barSquare");
    QTest::addColumn<bool>("segmentFirst");
    // The square goes to half the picture's width, 100 + 32 / 2 = 116, and 4 pixels inside the
    // lower edge, 132 - 4 = 128. The bar's square takes the same column at the bar's top. With a
    // width of 31 the half is cut to 15, which gives 115.
    QTest::newRow("node above bar") << QRect(100, 100, 32, 32) << QRect(60, 300, 400, 4) << QPoint(116, 128)
                                    << QPoint(116, 300) << false;
    QTest::newRow("half cut off") << QRect(100, 100, 31, 32) << QRect(60, 300, 400, 4) << QPoint(115, 128)
                                  << QPoint(115, 300) << false;
    QTest::newRow("bar above node") << QRect(100, 300, 32, 32) << QRect(60, 100, 400, 4) << QPoint(116, 300)
                                    << QPoint(116, 100) << true;
    QTest::newRow("bar right of node") << QRect(100, 100, 32, 32) << QRect(300, 60, 4, 400) << QPoint(128, 116)
                                       << QPoint(300, 116) << false;
    // Picture and bar share neither rows nor columns, so no straight line is possible. The squares
    // stay where the connection was drawn: 100 + 5 on the node, and 300 + 5 and 300 + 1 on the
    // bar.
    QTest::newRow("diagonal stays") << QRect(100, 100, 32, 32) << QRect(300, 300, 200, 4) << QPoint(105, 105)
                                    << QPoint(305, 301) << false;
}

void tst_Model::routing() {
    QFETCH(QRect, node);
    QFETCH(QRect, bar);
    QFETCH(QPoint, nodeSquare);
    QFETCH(QPoint, barSquare);
    QFETCH(bool, segmentFirst);
    ModelTestEnv env;
    TFormView* v = env.NewView();
    TSegment* s = new TSegment(bar.x(), bar.y(), bar.width(), bar.height(), v, "s", false);
    TNode* n = AddNode(v, "N", node.x(), node.y(), node.width(), node.height());
    DrawConnection(n, 5, 5, s, 5, 1);
    TConnection* c = TConnection::ClassVar().List[0];
    TRootInt* ni = n->Interfaces[0];
    TRootInt* si = s->Interfaces[0];
    QCOMPARE(Views::Control(ni)->pos(), nodeSquare);
    QCOMPARE(Views::Control(si)->pos(), barSquare);
    QCOMPARE(c->Interfaces[0], segmentFirst ? si : ni);
    // The offsets kept in the interface follow the routed place and not the point of the press,
    // which was (5, 5) in each row.
    QCOMPARE(ni->RelX, nodeSquare.x() - node.x());
    QCOMPARE(ni->RelY, nodeSquare.y() - node.y());
    // The legs run between the squares' top-left corners: first the row, then the column.
    const QPoint p = Views::Control(c->Interfaces[0])->pos(), q = Views::Control(c->Interfaces[1])->pos();
    // On a straight connection one leg has no length: from (116, 128) to (116, 300) the row is 0
    // wide and the column 172 high. On the diagonal from (105, 105) to (305, 301) the row is 200
    // wide at y = 105 and the column 196 high at x = 305.
    QCOMPARE(Views::HorzBar(c)->geometry(), QRect(std::min(p.x(), q.x()), p.y(), std::abs(q.x() - p.x()), 1));
    QCOMPARE(Views::VertBar(c)->geometry(), QRect(q.x(), std::min(p.y(), q.y()), 1, std::abs(q.y() - p.y())));
    // A second connection between the same two items is not straightened, nor is the first
    // one any more.
    DrawConnection(n, 9, 9, s, 40, 1);
    TConnection* c2 = TConnection::ClassVar().List[1];
    // Each of the two counts the other one, so a connection that is alone between its items has 0
    // to report. The second square stays at its press point (9, 9) within the node.
    QCOMPARE(c->Parallel(), 1);
    QCOMPARE(Views::Control(n->Interfaces[1])->pos(), QPoint(node.x() + 9, node.y() + 9));
    // Another Draww() must leave the first square at the place it got while it was the only
    // connection.
    n->Draww();
    QCOMPARE(Views::Control(n->Interfaces[0])->pos(), nodeSquare);
    QCOMPARE(c2->Parallel(), 1);
}

void tst_Model::drawingConnections() {
    ModelTestEnv env;
    TFormView* v = env.NewView();
    TSegment* s1 = AddSegment(v, 60, 300, 300);
    TSegment* s2 = AddSegment(v, 60, 500, 300);
    TNode* a = AddNode(v, "A", 100, 100);
    TNode* b = AddNode(v, "B", 400, 160);
    // Reset after the items are made, so from here on the flag speaks only of the connections
    // drawn.
    App->Model->Changed = false;
    // Same node: nothing, and the model stays unchanged.
    DrawConnection(a, 5, 5, a, 9, 9);
    QCOMPARE(TConnection::ClassVar().List.Count(), 0);
    QVERIFY(!App->Model->Changed);
    // Segment to segment: the bar refuses the drop.
    DrawConnection(s1, 5, 1, s2, 5, 1);
    QCOMPARE(TConnection::ClassVar().List.Count(), 0);
    // Node to node: interfaces at the press and release points (diagonal items stay put).
    DrawConnection(a, 7, 9, b, 3, 4);
    QCOMPARE(TConnection::ClassVar().List.Count(), 1);
    QCOMPARE(a->Interfaces[0]->RelX, 7);
    QCOMPARE(a->Interfaces[0]->RelY, 9);
    QCOMPARE(Views::Control(b->Interfaces[0])->pos(), QPoint(Views::Control(b)->x() + 3, Views::Control(b)->y() + 4));
    QVERIFY(App->Model->Changed);
    // Segment to node.
    DrawConnection(s2, 200, 1, b, 2, 2);
    QCOMPARE(TConnection::ClassVar().List.Count(), 2);
    QCOMPARE(s2->Interfaces.size(), size_t(1));
    QCOMPARE(b->Interfaces.size(), size_t(2));
    // Once the drag is over, the line that followed the mouse must no longer belong to a page.
    QVERIFY(!Views::RubberLine(false)->parentWidget());
    QVERIFY(env.BugLines().isEmpty());
}

void tst_Model::dropSquare_data() {
    QTest::addColumn<QString>("target");
    QTest::newRow("segment bar") << "segment";
    QTest::newRow("other node") << "node";
    QTest::newRow("own node") << "own";
    QTest::newRow("empty view") << "view";
}

// The square of B's interface is picked up and dropped on four kinds of target. The connection
// object survives the first three, while the interface at its end is replaced, carried over in
// part or left as it was.
void tst_Model::dropSquare() {
    QFETCH(QString, target);
    ModelTestEnv env;
    TFormView* v = env.NewView();
    TSegment* s = AddSegment(v, 60, 400, 600);
    TNode* a = AddNode(v, "A", 100, 100);
    TNode* b = AddNode(v, "B", 400, 100);
    DrawConnection(a, 31, 5, b, 0, 5);
    TConnection* c = TConnection::ClassVar().List[0];
    auto* bi = dynamic_cast<TNodeInt*>(b->Interfaces[0]);
    bi->SetIpAddress(QStringLiteral("10.1.2.3"));
    // These values differ from those of a new interface, so the branch for the other node can tell
    // what moves along. The address and the label's offset do; the interface name does not.
    bi->Balloon->OffsetX = 9;
    bi->Balloon->OffsetY = -20;
    bi->InterfaceName = QStringLiteral("eth7");
    auto* square = static_cast<TRootIntShape*>(Views::Control(bi));
    square->MouseDown(Qt::LeftButton, {}, 1, 1);
    // While the square is dragged, it and the connection's bars are disabled. Every outcome that
    // keeps the connection has to enable the bars again.
    QVERIFY(!square->isEnabled());
    QVERIFY(!Views::HorzBar(c)->isEnabled());
    if (target == "segment") {
        Drag::Over(Views::Control(s), QPoint(100, 1));
        Drag::Drop(Views::Control(s), QPoint(100, 1));
        QCOMPARE(TConnection::ClassVar().List.Count(), 1);
        QCOMPARE(b->Interfaces.size(), size_t(0));
        QCOMPARE(s->Interfaces.size(), size_t(1));
        QCOMPARE(s->Interfaces[0]->Connection, c);
        // Only A's node interface is left: the end at B has become a segment interface on the same
        // connection, so bi and square must not be used after this drop.
        QCOMPARE(TNodeInt::ClassVar().List.Count(), 1);
        QVERIFY(Views::HorzBar(c)->isEnabled());
    } else if (target == "node") {
        TNode* d = AddNode(v, "D", 400, 250);
        Drag::Over(Views::Control(d), QPoint(6, 7));
        Drag::Drop(Views::Control(d), QPoint(6, 7));
        QCOMPARE(b->Interfaces.size(), size_t(0));
        QCOMPARE(d->Interfaces.size(), size_t(1));
        // D gets a new interface object on the old connection. The count of 2 below is A's and
        // D's, so here too bi is gone after the drop.
        auto* di = dynamic_cast<TNodeInt*>(d->Interfaces[0]);
        QCOMPARE(di->Connection, c);
        QCOMPARE(di->IpAddress, QStringLiteral("10.1.2.3"));
        QCOMPARE(di->Balloon->OffsetX, 9);
        QCOMPARE(di->Balloon->OffsetY, -20);
        QCOMPARE(di->InterfaceName, QString());
        QCOMPARE(di->ServicesToMonitor.size(), size_t(1));
        QCOMPARE(TNodeInt::ClassVar().List.Count(), 2);
    } else if (target == "own") {
        Drag::Over(Views::Control(b), QPoint(20, 20));
        Drag::Drop(Views::Control(b), QPoint(20, 20));
        // Dropped on its own node, the interface stays the same object, which is why bi and square
        // may still be used here.
        QCOMPARE(b->Interfaces[0], static_cast<TRootInt*>(bi));
        QVERIFY(square->isEnabled());
        QVERIFY(Views::HorzBar(c)->isEnabled());
    } else {
        Drag::Over(Views::Page(v), QPoint(700, 700));
        Drag::Drop(Views::Page(v), QPoint(700, 700));
        // Not inside the handler: at the next tick of the release timer.
        QCOMPARE(TConnection::ClassVar().List.Count(), 1);
        QVERIFY(GarbageList->Contains(c));
        // Does at once what the timer would do at its next tick, so the test can check the removal
        // without waiting. Until then the connection still counts as present.
        GarbageList->Release();
        QCOMPARE(TConnection::ClassVar().List.Count(), 0);
        QCOMPARE(a->Interfaces.size(), size_t(0));
        QCOMPARE(b->Interfaces.size(), size_t(0));
    }
    // Objects given to deleteLater() are destroyed here, so that a failure in their destruction is
    // on record before the bug lines are read.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(env.BugLines().isEmpty());
}

void tst_Model::useDefaultProperties() {
    ModelTestEnv env;
    TFormView* v = env.NewView();
    TSegment* s = AddSegment(v, 60, 300, 600);
    TNode* a = AddNode(v, "A", 100, 100);
    DrawConnection(a, 10, 31, s, 50, 1);
    TNodeInt* i = FirstNodeInt(a);
    QCOMPARE(i->ServicesToMonitor.size(), size_t(1));
    // Own settings with an empty selection: every monitored service goes.
    i->Settings.Edit()->SelectedServices.Clear();
    i->SetUseDefault(false);
    QCOMPARE(i->ServicesToMonitor.size(), size_t(0));
    QCOMPARE(i->Status, int(UNKNOWN));
    // Own selection of http and Ping, in catalogue order of creation.
    TServiceTcp* http = ServicesList->FindTcp(QStringLiteral("http"));
    i->Settings.Edit()->SelectedServices.Add(http);
    i->Settings.Edit()->SelectedServices.Add(ServicesList->Icmp());
    // TCP services and Ping are brought up to date by separate calls. The TCP call comes first,
    // which puts http at index 0 and Ping at 1.
    i->UpDateServicesTCP();
    i->UpDateServicesICMP();
    QCOMPARE(i->ServicesToMonitor.size(), size_t(2));
    QCOMPARE(i->ServicesToMonitor[0]->Description(), QStringLiteral("http (80)"));
    QCOMPARE(i->ActiveTcp(http), i->ServicesToMonitor[0]);
    // The service keeps its own list of where it is monitored. That list has to empty again when
    // the interface returns to the defaults.
    QCOMPARE(http->BeingMonitored().size(), size_t(1));
    // Back to the defaults (Ping alone).
    i->SetUseDefault(true);
    QCOMPARE(i->ServicesToMonitor.size(), size_t(1));
    QCOMPARE(i->ServicesToMonitor[0]->Description(), QStringLiteral("Ping"));
    QCOMPARE(http->BeingMonitored().size(), size_t(0));
    // Adding something that is not a catalogue service is refused and reported.
    i->Settings.Edit()->SelectedServices.Add(nullptr);
    QCOMPARE(i->Settings->SelectedServices.Count(), 2);
    QVERIFY(env.BugLines().join("\n").contains("wrong object type"));
}

void tst_Model::catalogue() {
    ModelTestEnv env;
    QStringList names;
    for (TService* s : *ServicesList) names << s->Description();
    const QStringList builtIn{"echo (7)",   "ftp (21)",  "telnet (23)", "smtp (25)",  "dns (53)", "http (80)",
                              "pop3 (110)", "nntp (119)", "imap (143)", "ldap (389)", "Ping"};
    QCOMPARE(names, builtIn);
    QCOMPARE(ServicesList->FindTcp("ftp")->Commands.size(), 10);
    QCOMPARE(ServicesList->FindTcp("ftp")->ClientProgram, QStringLiteral("ftp.exe"));
    QCOMPARE(ServicesList->FindTcp("smtp")->Commands.at(1), QStringLiteral("Mail from: <fromaddress>"));
    // An interface watching http and a default selection naming it.
    TFormView* v = env.NewView();
    TNode* a = AddNode(v, "A", 100, 100);
    TSegment* s = AddSegment(v, 60, 300, 600);
    DrawConnection(a, 10, 31, s, 50, 1);
    TNodeInt* i = FirstNodeInt(a);
    // The own selection already holds Ping, so this makes two entries. The defaults get http as
    // well, because the clearing below has to reach selections that are in use and those that are
    // not.
    i->Settings.Edit()->SelectedServices.Add(ServicesList->FindTcp("http"));
    App->DefaultInterface->Settings.Edit()->SelectedServices.Add(ServicesList->FindTcp("http"));
    i->SetUseDefault(false);
    QCOMPARE(i->ServicesToMonitor.size(), size_t(2));
    AddUdpServices();
    // Eleven entries were there before, so the three UDP services take the indexes 11 to 13.
    QCOMPARE(ServicesList->Count(), 14);
    QVERIFY(dynamic_cast<TServiceUdp*>((*ServicesList)[11]));
    QCOMPARE((*ServicesList)[12]->Description(), QStringLiteral("daytime (13)"));
    ClearTcpUdpServices();
    QCOMPARE(ServicesList->Count(), 1);
    QCOMPARE((*ServicesList)[0], static_cast<TService*>(ServicesList->Icmp()));
    // The entries that went are no longer selected or monitored anywhere.
    QCOMPARE(i->Settings->SelectedServices.Count(), 1);
    QCOMPARE(App->DefaultInterface->Settings->SelectedServices.Count(), 1);
    QCOMPARE(i->ServicesToMonitor.size(), size_t(1));
    QCOMPARE(i->ServicesToMonitor[0]->Description(), QStringLiteral("Ping"));
    QCOMPARE(TServiceToMonitor::ClassVar().List.Count(), 1);
    // Rebuild the built-in entries for the tests that follow in this program.
    AddServices();
    TService* ping = ServicesList->Icmp();
    // Ping survived the clearing and now stands first, with the others behind it, whereas it was
    // last at the start. Tests that run after this one must not expect the first order.
    QCOMPARE(ServicesList->IndexOf(ping), 0);
}

void tst_Model::clientPrograms() {
    ModelTestEnv env;
    QTemporaryDir dir;
    const QString out = dir.filePath("args.txt");
    const QString script = dir.filePath("client.sh");
    {
        QFile f(script);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/bin/sh\necho \"$#:$1\" > '%1'\n").arg(out).toUtf8());
    }
    QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    TServiceTcp* telnet = ServicesList->FindTcp("telnet");
    TServiceTcp* ftp = ServicesList->FindTcp("ftp");
    // The catalogue outlives this test, so both programs are kept here and put back at the end.
    const QString oldTelnet = telnet->ClientProgram, oldFtp = ftp->ClientProgram;
    telnet->ClientProgram = script;
    TFormView* v = env.NewView();
    TSegment* s = AddSegment(v, 60, 300, 600);
    TNode* a = AddNode(v, "A", 100, 100);
    PopupMenus()->FillClientPrograms();
    QMenu* clients = PopupMenus()->PU_ClientPrograms;
    QStringList captions;
    for (QAction* act : clients->actions()) captions << act->text();
    // The menu follows the catalogue's order, which puts telnet at index 1. The clicks below rely
    // on that position.
    QCOMPARE(captions, QStringList({"ftp", "telnet"}));
    QVERIFY(clients->isEnabled());

    // The old output goes first, so the wait can only end with the new run. The shell creates the
    // file before echo writes to it, hence a second wait for its size. A failed check returns from
    // the lambda only, not from the test.
    const auto run = [&](const QString& expected) {
        QFile::remove(out);
        a->Select(true);
        PopupMenus()->ClientProgramsClick(clients->actions().at(1));
        QTRY_VERIFY(QFile::exists(out));
        QTRY_VERIFY(QFileInfo(out).size() > 0);
        QFile f(out);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(f.readAll()).trimmed(), expected);
    };
    // No interface, then the placeholder address: nothing is passed on.
    run(QStringLiteral("0:"));
    DrawConnection(a, 10, 31, s, 50, 1);
    run(QStringLiteral("0:"));
    FirstNodeInt(a)->SetIpAddress(QStringLiteral("127.0.0.1"));
    run(QStringLiteral("1:127.0.0.1"));
    // An address that carries a second word is not passed on either.
    FirstNodeInt(a)->SetIpAddress(QStringLiteral("127.0.0.1 -e"));
    run(QStringLiteral("0:"));
    // A "&" in the service's name is no accelerator mark: the menu shows it, and the item
    // still finds its service.
    const QString oldName = telnet->Name;
    // A single "&" in an action's text would be taken as a shortcut mark, so it is doubled for
    // display. The plain name is kept in the action's data, which is how a click can still find
    // the service.
    telnet->Name = QStringLiteral("R&D");
    PopupMenus()->FillClientPrograms();
    QCOMPARE(clients->actions().at(1)->text(), QStringLiteral("R&&D"));
    FirstNodeInt(a)->SetIpAddress(QStringLiteral("127.0.0.2"));
    run(QStringLiteral("1:127.0.0.2"));
    telnet->Name = oldName;

    telnet->ClientProgram.clear();
    ftp->ClientProgram.clear();
    PopupMenus()->FillClientPrograms();
    QVERIFY(clients->actions().isEmpty());
    QVERIFY(!clients->isEnabled());
    // The node's menu comes with the submenu filled from the catalogue as it is now.
    telnet->ClientProgram = script;
    // FillClientPrograms() is not called after the change of program: asking for the node's menu
    // must fill the submenu by itself. It has one entry now, as ftp has no program.
    QCOMPARE(ModelMenu(TMenuKind::Node), PopupMenus()->PopupMenu1);
    QCOMPARE(clients->actions().size(), 1);
    QCOMPARE(clients->actions().at(0)->data().toString(), telnet->Name);
    QVERIFY(clients->isEnabled());
    telnet->ClientProgram = oldTelnet;
    ftp->ClientProgram = oldFtp;
}

void tst_Model::modelCloseAndHelpers() {
    ModelTestEnv env;
    TFormView* v = env.NewView();
    TSegment* s = AddSegment(v, 60, 300, 600);
    TNode* a = AddNode(v, "A", 100, 100);
    DrawConnection(a, 10, 31, s, 50, 1);
    new TComments(300, 500, 200, 60, v, false);
    env.NewView(QStringLiteral("Second"));
    // The defaults hold mail addresses before the model is closed, which gives the check for an
    // empty list afterwards its meaning.
    QVERIFY(!App->DefaultInterface->Settings->Mail.ToAddresses.isEmpty());
    App->Model->Close();
    QCOMPARE(TFormView::ClassVar().List.Count(), 0);
    QCOMPARE(TFormView::GetSelected(), static_cast<TFormView*>(nullptr));
    QCOMPARE(TNode::ClassVar().List.Count(), 0);
    QCOMPARE(TSegment::ClassVar().List.Count(), 0);
    QCOMPARE(TNodeInt::ClassVar().List.Count(), 0);
    QCOMPARE(TSegmentInt::ClassVar().List.Count(), 0);
    QCOMPARE(TConnection::ClassVar().List.Count(), 0);
    QCOMPARE(TComments::ClassVar().List.Count(), 0);
    QCOMPARE(TServiceToMonitor::ClassVar().List.Count(), 0);
    QCOMPARE(NetworkTree()->topLevelItemCount(), 0);
    QVERIFY(App->DefaultInterface->Settings->Mail.ToAddresses.isEmpty());
    QCOMPARE(App->DefaultInterface->Settings->Ping.Timeout, 1000);
    QCOMPARE(App->State, App->Stopped);
    // Showing the status of a model without networks must work and give UNKNOWN.
    App->Model->ShowStatus();
    QCOMPARE(App->Model->Status, int(UNKNOWN));

    TModel& m = *App->Model;
    m.Changed = false;
    QLineEdit edit(QStringLiteral("same"));
    QString text = QStringLiteral("same");
    // The SetValue functions return whether the target took a new value, and mark the model as
    // changed only then. Equal text therefore leaves both the result and the flag false.
    QVERIFY(!m.SetValue3(edit.text(), text));
    QVERIFY(!m.Changed);
    edit.setText(QStringLiteral("other"));
    QVERIFY(m.SetValue3(edit.text(), text));
    QCOMPARE(text, QStringLiteral("other"));
    QVERIFY(m.Changed);
    int number = 5;
    m.Changed = false;
    edit.setText(QStringLiteral("x5"));
    // Text that is not a number leaves the target at 5 and the model unchanged, and adds one bug
    // line. That this is the only line also shows that closing the model reported nothing.
    QVERIFY(!m.SetValue2(edit.text(), number));
    QCOMPARE(number, 5);
    QVERIFY(!m.Changed);
    QCOMPARE(env.BugLines().size(), 1);
    QCheckBox box;
    bool flag = false;
    box.setChecked(true);
    QVERIFY(m.SetValue1(box.isChecked(), flag));
    QVERIFY(flag);
    int o1 = 0, o2 = 0;
    const QList<void*> list{&o2, &o1};
    QList<void*> objects{&o1, &o2};
    m.Changed = false;
    // Both lists hold the same two objects in a different order, which counts as no change. With
    // one object removed they differ, and the target then takes over the list together with its
    // order.
    QVERIFY(!m.SetValue5(list, objects));
    QVERIFY(!m.Changed);
    objects.removeLast();
    QVERIFY(m.SetValue5(list, objects));
    QCOMPARE(objects, (QList<void*>{&o2, &o1}));
}

// The commands are started through the menu's actions, as a user would, with PopupPoint as the
// place of the click and MessageDlgAnswer in place of the dialogs.
void tst_Model::networkCommands() {
    ModelTestEnv env;
    TFormView* first = env.NewView(QStringLiteral("First"));
    TPopupMenus* menus = PopupMenus();
    QCOMPARE(menus->PopupMenu2->actions().at(0)->text(), QStringLiteral("Add &Segment"));
    // Add Segment left of the visible edge: the snap floor puts it at 60.
    PopupPoint = QPoint(20, 200);
    menus->PU2_AddSegment->trigger();
    QCOMPARE(first->Segments.size(), size_t(1));
    QCOMPARE(Views::Control(first->Segments[0])->geometry(), QRect(60, 200, 400, 4));
    QCOMPARE(first->Segments[0]->Name(), QStringLiteral("segment"));
    PopupPoint = QPoint(300, 200);
    menus->PU_AddMemo->trigger();
    QCOMPARE(first->Memos.size(), size_t(1));
    QCOMPARE(Views::Control(first->Memos[0])->geometry(), QRect(300, 200, 200, 60));
    // The memo just made is still selected, and the command works on that selection.
    menus->PU_DeleteMemo->trigger();
    QCOMPARE(first->Memos.size(), size_t(0));
    // Answering No keeps the network.
    MessageDlgAnswer = [](const QString&) { return MsgDlg::No; };
    menus->PU2_DeleteForm->trigger();
    QCOMPARE(TFormView::ClassVar().List.Count(), 1);
    MessageDlgAnswer = [](const QString&) { return MsgDlg::Yes; };
    menus->PU2_DeleteForm->trigger();
    // The count stays 1 because deleting the last network brings a new empty one. The caption and
    // the missing segment show that it is not the old one.
    QCOMPARE(TFormView::ClassVar().List.Count(), 1);
    TFormView* fresh = TFormView::ClassVar().List[0];
    QCOMPARE(fresh->Caption(), QStringLiteral("New Network"));
    QCOMPARE(TFormView::GetSelected(), fresh);
    QCOMPARE(TSegment::ClassVar().List.Count(), 0);
    menus->PU2_NewForm->trigger();
    QCOMPARE(TFormView::ClassVar().List.Count(), 2);
    QCOMPARE(TFormView::GetSelected(), TFormView::ClassVar().List[1]);
    // Destroying the selected view selects the first remaining one.
    TFormView::ClassVar().List[1]->Destroy(false);
    QCOMPARE(TFormView::GetSelected(), fresh);
    QCOMPARE(NetworkTree()->topLevelItemCount(), 1);
    // This hook is global, so it is cleared to keep later dialogs from being answered by it.
    MessageDlgAnswer = nullptr;
    QVERIFY(env.BugLines().isEmpty());
}

QTEST_MAIN(tst_Model)
#include "tst_Model.moc"
