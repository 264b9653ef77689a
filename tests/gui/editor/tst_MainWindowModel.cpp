// The model in the main window: creation sets up the model container and the default
// interface, the network tree is the window's, and the first activation opens one empty network
// in the central area with the model unchanged.
#include "support/MainWindowEnv.h"
#include "core/U_Alarms.h"
#include "core/U_App.h"
#include "core/U_Dialogs.h"
#include "app/U_FormMain.h"
#include "core/U_Regis.h"
#include "model/U_FormView.h"
#include "gui/editor/U_PopupMenus.h"
#include "model/U_TreeView.h"
#include "model/U_Model.h"
#include "model/U_NodeInt.h"
#include "model/U_NodeSettings.h"
#include "model/U_Node.h"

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
};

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
    QCOMPARE(v->parentWidget(), static_cast<QWidget*>(w->ViewArea));
    QCOMPARE(w->ViewArea->currentWidget(), static_cast<QWidget*>(v));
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
    QCOMPARE(w->ViewArea->currentWidget(), static_cast<QWidget*>(TFormView::GetSelected()));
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
