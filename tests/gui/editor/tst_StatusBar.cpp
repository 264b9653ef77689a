// The status bar's four panels, the selected service in panel 3 and the screen cursor; and the
// in-place name editor (the edit box) renaming nodes, segments and interfaces on the drawing.
#include "gui/views/U_ViewControls.h"
#include "gui/tree/U_TreeView.h"
#include "model/ModelTestEnv.h"

#include "core/U_Alarms.h"
#include "model/U_Balloon.h"
#include "gui/editor/U_EditBox.h"
#include "gui/editor/U_StatusBar.h"
#include "model/U_Connection.h"
#include "model/U_ModelEvents.h"
#include "model/U_Node.h"
#include "model/U_Segment.h"
#include "model/U_SegmentInt.h"
#include "model/U_ServiceToMonitor.h"

#include <QGuiApplication>
#include <QLabel>
#include <QTest>
#include <QTreeWidgetItem>

namespace {
// A node on a segment, joined by one interface with an address: what a renamed object sits in.
struct NetEnv : ModelTestEnv {
    NetEnv() {
        View = NewView(QStringLiteral("Office"));
        View->Select(true);
        Lan = new TSegment(60, 400, 600, 4, View, "lan", false);
        Node = new TNode(Picture(), "Server.bmp", 200, 200, 32, 32, "srv", View, false);
        auto* c = new TConnection(View);
        Intf = new TNodeInt(Node, c, 16, 31, View, false, true);
        Intf->SetIpAddress(QStringLiteral("10.0.0.5"));
        new TSegmentInt(Lan, c, 200, 0, View);
        c->Draww(true);
    }
    TFormView* View;
    TSegment* Lan;
    TNode* Node;
    TNodeInt* Intf;
};

QColor Base(const QWidget* w) { return w->palette().color(QPalette::Base); }
} // namespace

class tst_StatusBar : public QObject {
    Q_OBJECT
private slots:
    void panels();
    void displayActive();
    void cursor();
    void renameNode();
    void editInterface_data();
    void editInterface();
    void renameSegmentAndEnd();
};

void tst_StatusBar::panels() {
    ModelTestEnv env;
    QWidget window;
    window.resize(900, 16);
    auto* bar = new ClStatusBar(&window);
    bar->setGeometry(0, 0, 900, 16);
    bar->ConnectEvents();
    QCOMPARE(bar->toolTip(), QStringLiteral("<StatusBar>\r\n\r\nShows activity of Nyvora"));
    // Hidden, the bar shows nothing.
    Q_EMIT ModelEvents()->StatusDisplay(QStringLiteral("early"), 0);
    QVERIFY(bar->PanelText(0).isEmpty());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(bar->height(), 16);
    for (int i = 0; i < 3; ++i) QCOMPARE(bar->Panels[i]->width(), 180);
    QVERIFY(bar->Panels[3]->width() > 180);
    QVERIFY(bar->Panels[3]->x() > bar->Panels[2]->x());
    // What the probes and the model file write, through the model's events.
    const QStringList texts{"Sent Request to 10.0.0.5", "Got Reply from 10.0.0.5", "Timeout on 10.0.0.6",
                            "Loading model, please wait"};
    for (int i = 0; i < 4; ++i) Q_EMIT ModelEvents()->StatusDisplay(texts[i], i);
    for (int i = 0; i < 4; ++i) QCOMPARE(bar->PanelText(i), texts[i]);
    // A long text does not widen the fixed panels.
    bar->Display(QString(300, QLatin1Char('x')), Qt::ArrowCursor, 0);
    QCoreApplication::processEvents();
    QCOMPARE(bar->Panels[0]->width(), 180);
    QCOMPARE(bar->width(), 900);
    bar->ClearPanel(1);
    QVERIFY(bar->PanelText(1).isEmpty());
    QCOMPARE(bar->PanelText(2), texts[2]);
    // Closing the model empties every panel.
    App->Model->Close();
    for (int i = 0; i < 4; ++i) QVERIFY(bar->PanelText(i).isEmpty());
    QVERIFY(env.BugLines().isEmpty());
    bar->Display(QStringLiteral("x"), Qt::ArrowCursor, 4);
    QCOMPARE(env.BugLines().size(), 1);
    QVERIFY(env.BugLines()[0].contains("class: ClStatusBar. Method:  Display."));
    delete bar;
    // A text for a status bar that is gone reaches no one.
    Q_EMIT ModelEvents()->StatusDisplay(QStringLiteral("late"), 0);
}

void tst_StatusBar::displayActive() {
    NetEnv env;
    ClStatusBar bar(nullptr);
    bar.ConnectEvents();
    bar.show();
    QCOMPARE(env.Intf->ServicesToMonitor.size(), size_t(1));
    TServiceToMonitor::Select(env.Intf->ServicesToMonitor[0]);
    QCOMPARE(bar.PanelText(3), QStringLiteral("Interface:10.0.0.5    Service: Ping    Node: srv    Network: Office"));
    TServiceToMonitor::Select(nullptr);
    QCOMPARE(bar.PanelText(3), QStringLiteral("No Service Selected"));
    QVERIFY(env.BugLines().isEmpty());
}

void tst_StatusBar::cursor() {
    ModelTestEnv env;
    ClStatusBar bar(nullptr);
    bar.show();
    bar.Display(QStringLiteral("busy"), Qt::WaitCursor, 3);
    QVERIFY(QGuiApplication::overrideCursor());
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    bar.Display(QStringLiteral("busier"), Qt::BusyCursor, 3);
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
    bar.Display(QString(), Qt::ArrowCursor, 3);
    QVERIFY(!QGuiApplication::overrideCursor());
    // An hourglass set around a longer task (reading a model) survives the bar's messages.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    bar.Display(QStringLiteral("Loading model, please wait"), Qt::ArrowCursor, 3);
    bar.ClearPanels();
    QVERIFY(QGuiApplication::overrideCursor());
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    QGuiApplication::restoreOverrideCursor();
    QVERIFY(!QGuiApplication::overrideCursor());
}

void tst_StatusBar::renameNode() {
    NetEnv env;
    Views::Widget(env.View)->show();
    TEditBox box(env.Owner);
    box.ConnectEvents();
    // The Properties window's name field follows the typing.
    QWidget properties;
    properties.setObjectName("FormProperties");
    auto* itemName = new QLineEdit(&properties);
    itemName->setObjectName("EditItemName");
    env.Node->SelectPlus(false);
    QCOMPARE(TNodeInt::GetSelected(), env.Intf);
    App->Model->Changed = false;
    // A double click on the name label starts the edit.
    env.Node->Balloon->DblClick();
    TBalloon::DoubleClicked = false;
    QCOMPARE(box.EditTarget, static_cast<TRoot*>(env.Node));
    QVERIFY(box.isVisible());
    QCOMPARE(box.parentWidget(), static_cast<QWidget*>(Views::Page(env.View)));
    QCOMPARE(box.pos(), env.Node->Balloon->pos());
    QCOMPARE(box.text(), QStringLiteral("srv"));
    QCOMPARE(box.selectedText(), QStringLiteral("srv"));
    QCOMPARE(box.width(), env.Node->Balloon->width() + 14);
    QTest::keyClicks(&box, "mailhost.example.org");
    QCOMPARE(env.Node->Name(), QStringLiteral("mailhost.example.org"));
    QCOMPARE(itemName->text(), QStringLiteral("mailhost.example.org"));
    QCOMPARE(box.width(), env.Node->Balloon->width() + 14);
    // The node's selected first interface takes the name as its DNS name.
    QCOMPARE(env.Intf->DnsName, QStringLiteral("mailhost.example.org"));
    // The rename is a change of the model, and the tree names the node the same way.
    QVERIFY(App->Model->Changed);
    QCOMPARE(TreeItem(env.Node)->text(0), QStringLiteral("mailhost.example.org"));
    // Emptying the name turns the box yellow and keeps the last name everywhere.
    box.clear();
    QTest::keyClick(&box, Qt::Key_Delete);
    QCOMPARE(Base(&box), QColor(255, 255, 0));
    QCOMPARE(env.Node->Name(), QStringLiteral("mailhost.example.org"));
    QCOMPARE(TreeItem(env.Node)->text(0), QStringLiteral("mailhost.example.org"));
    QCOMPARE(itemName->text(), QStringLiteral("mailhost.example.org"));
    QTest::keyClicks(&box, "mailhost.example.org");
    QCOMPARE(Base(&box), QColor(255, 255, 255));
    // Escape ends the edit and keeps what was typed.
    QTest::keyClick(&box, Qt::Key_Escape);
    QVERIFY(box.isHidden());
    QCOMPARE(box.parentWidget(), env.Owner);
    QCOMPARE(env.Node->Name(), QStringLiteral("mailhost.example.org"));
    // A node that goes while its name is edited is left alone by later keys.
    box.Connect(env.Node);
    env.Node->Destroy(false);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::keyClicks(&box, "x");
    QVERIFY(env.BugLines().isEmpty());
}

void tst_StatusBar::editInterface_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("valid");
    QTest::newRow("partial") << "10.0." << "10.0.0.5" << false;
    QTest::newRow("complete") << "192.168.1.20" << "192.168.1.20" << true;
}

void tst_StatusBar::editInterface() {
    QFETCH(QString, typed);
    QFETCH(QString, address);
    QFETCH(bool, valid);
    NetEnv env;
    Views::Widget(env.View)->show();
    TEditBox box(env.Owner);
    box.ConnectEvents();
    env.Intf->SelectPlus();
    App->Model->Changed = false;
    box.Connect(env.Intf);
    QCOMPARE(box.text(), QStringLiteral("10.0.0.5"));
    QCOMPARE(box.pos(), env.Intf->Balloon->pos());
    box.clear();
    QTest::keyClicks(&box, typed);
    QCOMPARE(env.Intf->IpAddress, address);
    QCOMPARE(env.Intf->Balloon->text(), address);
    QCOMPARE(Base(&box), valid ? QColor(255, 255, 255) : QColor(255, 255, 0));
    QCOMPARE(App->Model->Changed, valid);
    QCOMPARE(box.width(), env.Intf->Balloon->width() + 14);
    QTest::keyClick(&box, Qt::Key_Return);
    QVERIFY(box.isHidden());
    // The next edit starts white again.
    box.Connect(env.Intf);
    QCOMPARE(Base(&box), QColor(255, 255, 255));
    QVERIFY(env.BugLines().isEmpty());
}

void tst_StatusBar::renameSegmentAndEnd() {
    NetEnv env;
    Views::Widget(env.View)->show();
    TEditBox box(env.Owner);
    box.ConnectEvents();
    env.Lan->Select(false);
    App->Model->Changed = false;
    box.Connect(env.Lan);
    QCOMPARE(box.text(), QStringLiteral("lan"));
    QTest::keyClicks(&box, "backbone");
    QCOMPARE(env.Lan->Name(), QStringLiteral("backbone"));
    QVERIFY(App->Model->Changed);
    QCOMPARE(box.width(), env.Lan->Balloon->width() + 14);
    // A click on the view ends the edit through the core's hook.
    env.View->MouseDown(Qt::LeftButton, 700, 700);
    QVERIFY(box.isHidden());
    QCOMPARE(box.parentWidget(), env.Owner);
    // A connection has no name to edit here: nothing is shown.
    box.Connect(env.Intf->Connection);
    QVERIFY(box.isHidden());
    // Deleting the network while editing leaves the box with its owner.
    box.Connect(env.Node);
    QVERIFY(box.isVisible());
    env.View->Destroy(true);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(box.parentWidget(), env.Owner);
    QVERIFY(box.isHidden());
    QVERIFY(env.BugLines().isEmpty());
}

QTEST_MAIN(tst_StatusBar)
#include "tst_StatusBar.moc"
