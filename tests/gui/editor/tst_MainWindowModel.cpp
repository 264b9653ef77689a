// The model in the main window: creation sets up the model container and the default
// interface, the network tree is the window's, and the first activation opens one empty network
// in the central area with the model unchanged.
#include "support/MainWindowEnv.h"
#include "gui/views/U_ViewControls.h"
#include "core/U_Alarms.h"
#include "core/U_GenProc.h"
#include "core/U_App.h"
#include "core/U_Dialogs.h"
#include "app/U_FormMain.h"
#include "core/U_Regis.h"
#include "model/U_FormView.h"
#include "gui/editor/U_PopupMenus.h"
#include "gui/tree/U_TreeView.h"
#include "model/U_Model.h"
#include "model/U_NodeInt.h"
#include "model/U_NodeSettings.h"
#include "model/U_Node.h"
#include "model/U_Connection.h"
#include "model/U_ServiceToMonitor.h"
#include "gui/tray/U_TrayIcon.h"

#include <QApplication>

#include <QImage>
#include <QSettings>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidgetItem>

class tst_MainWindowModel : public QObject {
    Q_OBJECT
private slots:
    void firstActivationOpensOneNetwork();
    void newModelIsUnknown();
    void collapsedNetworkShowsExpandButton();
};

namespace {
// The pixels left of an item's text that differ from the tree's background: its expand button.
int ButtonPixels(QTreeWidget* tree, QTreeWidgetItem* item) {
    const QImage img = tree->viewport()->grab().toImage();
    const QRect r = tree->visualItemRect(item);
    const QRgb background = img.pixel(1, r.center().y());
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = 0; x < r.left() && x < img.width(); ++x)
            if (img.pixel(x, y) != background) ++n;
    return n;
}
} // namespace

// A collapsed network that holds nodes shows the button that expands it; one without nodes
// shows none.
void tst_MainWindowModel::collapsedNetworkShowsExpandButton() {
    MainWindowEnv env({}, {{"AutoLoadEnabled", 0}, {"AutoLoadFile", ""}});
    TFormMain* w = env.Main;
    w->FormActivate();
    TFormView* full = TFormView::GetSelected();
    new TNode(QPixmap(32, 32), "Computer.bmp", 100, 100, 32, 32, "pc", full, false);
    PopupMenus()->PU2_NewForm->trigger();
    QTreeWidget* tree = w->TreeView;
    QCOMPARE(tree->topLevelItemCount(), 2);
    QTreeWidgetItem* withNodes = tree->topLevelItem(0);
    QTreeWidgetItem* empty = tree->topLevelItem(1);
    QCOMPARE(withNodes->childCount(), 1);
    QCOMPARE(empty->childCount(), 0);
    withNodes->setExpanded(false);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QVERIFY2(ButtonPixels(tree, withNodes) > 4, "no expand button");
    QCOMPARE(ButtonPixels(tree, empty), 0);
    w->hide();
}

// File > New after a model with a failed service: the empty model is UNKNOWN, and the window's
// and the tray's icon say so.
void tst_MainWindowModel::newModelIsUnknown() {
    MainWindowEnv env({}, {{"AutoLoadEnabled", 0}, {"AutoLoadFile", ""}});
    TFormMain* w = env.Main;
    w->FormActivate();
    QVERIFY(App->TrayIcon);
    TFormView* v = TFormView::GetSelected();
    auto* node = new TNode(QPixmap(32, 32), "Computer.bmp", 100, 100, 32, 32, "pc", v, false);
    auto* intf = new TNodeInt(node, new TConnection(v), 0, 0, v, true, true);
    QCOMPARE(intf->ServicesToMonitor.size(), size_t(1));
    intf->ServicesToMonitor[0]->Status = DOWN;
    intf->ShowStatus();
    QCOMPARE(App->Model->Status, int(DOWN));
    QCOMPARE(QApplication::windowIcon().cacheKey(), TModel::AppIcon(DOWN).cacheKey());
    QCOMPARE(App->TrayIcon->Icon().cacheKey(), TModel::AppIcon(DOWN).cacheKey());
    w->MM_NewClick();
    QCOMPARE(TFormView::ClassVar().List.Count(), 1);
    QCOMPARE(App->Model->Status, int(UNKNOWN));
    QCOMPARE(QApplication::windowIcon().cacheKey(), TModel::AppIcon(UNKNOWN).cacheKey());
    QCOMPARE(App->TrayIcon->Icon().cacheKey(), TModel::AppIcon(UNKNOWN).cacheKey());
}

void tst_MainWindowModel::firstActivationOpensOneNetwork() {
    // Auto-load off: the first activation opens an empty network instead of a model.
    MainWindowEnv env({}, {{"Hints", 1}, {"AutoLoadEnabled", 0}, {"AutoLoadFile", ""}});
    TFormMain* w = env.Main;
    QVERIFY(App && App->Model && App->DefaultInterface);
    QCOMPARE(App->DefaultInterface->Settings->Ping.Timeout, 1000);
    QCOMPARE(static_cast<QTreeWidget*>(NetworkTree()), w->TreeView);
    w->FormActivate();
    QCOMPARE(TFormView::ClassVar().List.Count(), 1);
    TFormView* v = TFormView::GetSelected();
    QCOMPARE(v->Caption(), QStringLiteral("New Network"));
    QCOMPARE(Views::Widget(v)->parentWidget(), static_cast<QWidget*>(w->ViewArea));
    QCOMPARE(w->ViewArea->currentWidget(), static_cast<QWidget*>(Views::Widget(v)));
    QCOMPARE(w->TreeView->topLevelItemCount(), 1);
    QCOMPARE(w->TreeView->topLevelItem(0)->text(0), QStringLiteral("New Network"));
    QVERIFY(!App->Model->Changed);
    QCOMPARE(App->State, App->Running);
    // A second activation does nothing.
    w->FormActivate();
    QCOMPARE(TFormView::ClassVar().List.Count(), 1);
    // Adding a network puts it into the same central area.
    PopupMenus()->PU2_NewForm->trigger();
    QCOMPARE(w->ViewArea->count(), 2);
    QCOMPARE(w->ViewArea->currentWidget(), static_cast<QWidget*>(Views::Widget(TFormView::GetSelected())));
    new TNode(QPixmap(32, 32), "Computer.bmp", 100, 100, 32, 32, "pc", TFormView::GetSelected(), false);
    QCOMPARE(w->TreeView->topLevelItem(1)->childCount(), 1);
    App->Model->Close();
    QCOMPARE(w->ViewArea->count(), 0);
    QCOMPARE(w->TreeView->topLevelItemCount(), 0);
    QCOMPARE(App->State, App->Stopped);
    QVERIFY(Bugs->Lines().size() <= 1);
}

QTEST_MAIN(tst_MainWindowModel)
#include "tst_MainWindowModel.moc"
