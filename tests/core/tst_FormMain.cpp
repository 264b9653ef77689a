#include "core/U_Alarms.h"
#include "core/U_App.h"
#include "core/U_Dialogs.h"
#include "core/U_FormError.h"
#include "app/U_FormMain.h"
#include "editor/U_Templates.h"
#include "history/U_LogFile.h"
#include "model/U_Services.h"
#include "monitor/U_Session.h"
#include "persistence/U_ModelFile.h"
#include "web/U_TCP_Server.h"
#include "history/U_NodeStatistics.h"
#include <QRadioButton>
#include "core/U_Regis.h"
#include "model/U_FormView.h"
#include "model/U_Model.h"
#include "model/U_Node.h"

#include <QAction>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTreeWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

class TestFormMain : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void createdAndWired();
    void settingsReadBeforeUse();
    void caption();
    void firstActivationOnlyOnce();
    void updateTimerFollowsRunState();
    void hintsToggleIsStored();
    void closes();
    void fileNewReplacesModel();

private:
    QTemporaryDir Dir;
    TFormMain* Main = nullptr;
};

void TestFormMain::init() {
    TRegis::SettingsFile = Dir.filePath(QStringLiteral("settings.ini"));
    QFile::remove(TRegis::SettingsFile);
    GarbageList = new TGarbageList;
    Error = new TError;
    NoInteraction = true;
    Main = new TFormMain;
    FormError = new TFormError(Main);
}

void TestFormMain::cleanup() {
    delete Main;
    Main = nullptr;
    Bugs = nullptr;
    Alarms = nullptr;
    FormError = nullptr;
    delete App;
    App = nullptr;
    delete Error;
    Error = nullptr;
    delete GarbageList;
    GarbageList = nullptr;
}

void TestFormMain::createdAndWired() {
    // What each step of the creation leaves for the steps after it.
    QVERIFY(App && Bugs && Alarms);
    // Bugs is built before Alarms on the bottom panel; the checked "Turnaround Times" puts the
    // graph in front at start.
    QCOMPARE(Main->BottomPanel->indexOf(Bugs), 0);
    QCOMPARE(Main->BottomPanel->indexOf(Alarms), 1);
    QVERIFY(Main->RB_NodeStatistics->isEnabled() && Main->RB_NodeStatistics->isChecked());
    QCOMPARE(Main->BottomPanel->currentWidget(), static_cast<QWidget*>(NodeStatistics));
    QCOMPARE(Bugs->LineCount(), 1);
    QCOMPARE(Main->PC_TreeView->count(), 2);
    QCOMPARE(Main->PC_TreeView->tabText(0), QStringLiteral("Networks"));
    QCOMPARE(Main->PC_TreeView->tabText(1), QStringLiteral("Node Icons"));
    QCOMPARE(Main->PC_TreeView->currentIndex(), 0);
    QVERIFY(Main->TS_Networks->toolTip().startsWith(QStringLiteral("<NetworksTabsheet> \r\n\r\nContains a tree with four levels:\r\n\r\nlevel 1 : all networks.\r\n")));
    QVERIFY(Main->TS_Networks->toolTip().endsWith(QStringLiteral("  black bullet : service not monitored.\r\n\r\n")));
    QVERIFY(Main->TS_NodeIcons->toolTip().endsWith(QStringLiteral("...\\Bitmaps directory\r\nas 32x32 .bmp files.")));
    QCOMPARE(Main->StatusBarPanel->height(), 20);
    QVERIFY(Main->TimerGarb->isActive());
    QCOMPARE(Main->TimerGarb->interval(), 1000);
    QCOMPARE(App->State, App->Starting);
    // The settings file is first written once the application object knows its folders.
    QVERIFY(ModelFile && ModelFile->AutoLoadEnabled);
    QCOMPARE(ModelFile->AutoLoadFile, App->ModelsDir + QStringLiteral("Sample1.mdl"));
    QVERIFY(LogFile);
    // The monitoring objects and the web service exist before the windows that use them; the
    // web service has its source and stays off until a model enables it.
    QVERIFY(Session && Sequence);
    QVERIFY(TcpServer && TcpServer->Source);
    QVERIFY(!TcpServer->Listening());
    // The tab sheets are there for the windows built into them: the tree and the icon palette.
    QVERIFY(Main->TreeView && Main->TS_Networks->isAncestorOf(static_cast<QWidget*>(Main->TreeView)));
    QCOMPARE(Main->TS_NodeIcons->findChildren<TTemplates*>().size(), 1);
    QCOMPARE(Main->BottomPanel->indexOf(NodeStatistics), 2);
    // The services catalogue is read before the graph is put in front.
    QVERIFY(ServicesList && ServicesList->Icmp());
    QCOMPARE(Bugs->Lines().size(), 1); // nothing went wrong while building
}

void TestFormMain::settingsReadBeforeUse() {
    // Choices stored by an earlier run reach the hints switch and the model file's start-up load.
    cleanup();
    Error = new TError;
    TRegis::RegistryPutBool(QStringLiteral("Hints"), false);
    TRegis::RegistryPutBool(QStringLiteral("AutoLoadEnabled"), false);
    TRegis::RegistryPutSTring(QStringLiteral("AutoLoadFile"), QStringLiteral("/srv/models/start.mdl"));
    GarbageList = new TGarbageList;
    Main = new TFormMain;
    FormError = new TFormError(Main);
    QVERIFY(!Main->ShowHints);
    QVERIFY(!Main->MM_Hints->isChecked());
    QVERIFY(!ModelFile->AutoLoadEnabled);
    QCOMPARE(ModelFile->AutoLoadFile, QStringLiteral("/srv/models/start.mdl"));
    QCOMPARE(Bugs->Lines().size(), 1);
}

void TestFormMain::caption() {
    QCOMPARE(Main->windowTitle(), QStringLiteral("Nyvora 1.5"));
    Main->ModelFileName = QStringLiteral("/home/ops/models/Sample1.mdl");
    Main->UpdateCaption();
    QCOMPARE(Main->windowTitle(), QStringLiteral("Nyvora 1.5 - Sample1.mdl"));
    QCOMPARE(App->Title, Main->windowTitle());
    Main->ModelFileName.clear();
    Main->UpdateCaption();
    QCOMPARE(Main->windowTitle(), QStringLiteral("Nyvora 1.5"));
}

void TestFormMain::firstActivationOnlyOnce() {
    int starts = 0;
    App->StartActions.push_back([&] { ++starts; });
    Main->FormActivate();
    QCOMPARE(App->State, App->Running);
    QCOMPARE(starts, 1);
    App->Stop();
    Main->FormActivate(); // a second activation does nothing
    QCOMPARE(App->State, App->Stopped);
    QCOMPARE(starts, 1);
}

void TestFormMain::updateTimerFollowsRunState() {
    QVERIFY(Main->UpdateTimer->isActive());
    App->Stop();
    QVERIFY(!Main->UpdateTimer->isActive());
    App->Start();
    QVERIFY(Main->UpdateTimer->isActive());
}

void TestFormMain::hintsToggleIsStored() {
    QVERIFY(Main->MM_Hints->isChecked()); // first start: hints on
    Main->MM_Hints->trigger();
    QVERIFY(!Main->MM_Hints->isChecked());
    QVERIFY(!TRegis::GetBool(QStringLiteral("Hints")));
    Main->MM_Hints->trigger();
    QVERIFY(TRegis::GetBool(QStringLiteral("Hints")));
}

void TestFormMain::closes() {
    Main->show();
    QVERIFY(Main->close());
}

void TestFormMain::fileNewReplacesModel() {
    Main->FormActivate();
    Main->MM_New->trigger();
    QCOMPARE(TFormView::ClassVar().List.Count(), 1);
    TFormView* first = TFormView::ClassVar().List[0];
    QCOMPARE(first->Caption(), QStringLiteral("New Network"));
    QCOMPARE(App->State, App->Running);
    QVERIFY(!App->Model->Changed);
    new TNode(QPixmap(32, 32), QStringLiteral("Computer.bmp"), 100, 100, 32, 32, QStringLiteral("pc"), first, false);
    QVERIFY(App->Model->Changed);
    // Cancelling the save question keeps the model.
    MessageDlgAnswer = [](const QString&) { return QMessageBox::Cancel; };
    Main->MM_New->trigger();
    QCOMPARE(TNode::ClassVar().List.Count(), 1);
    // Not saving replaces it with one empty network.
    MessageDlgAnswer = [](const QString&) { return QMessageBox::No; };
    Main->MM_New->trigger();
    MessageDlgAnswer = nullptr;
    QCOMPARE(TNode::ClassVar().List.Count(), 0);
    QCOMPARE(TFormView::ClassVar().List.Count(), 1);
    QVERIFY(!App->Model->Changed);
    QCOMPARE(App->State, App->Running);
}

QTEST_MAIN(TestFormMain)
#include "tst_FormMain.moc"
