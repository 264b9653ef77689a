#include "core/U_AppEvents.h"
#include "support/MainWindowEnv.h"
#include "core/U_Alarms.h"
#include "core/U_App.h"
#include "core/U_Dialogs.h"
#include "core/U_GenProc.h"
#include "core/U_Error.h"
#include "app/U_FormMain.h"
#include "gui/views/U_ViewControls.h"
#include "app/U_Program.h"
#include "gui/panels/U_AlarmsPanel.h"
#include "gui/editor/U_Templates.h"
#include "history/U_LogFile.h"
#include "model/U_Services.h"
#include "monitor/U_Session.h"
#include "persistence/U_ModelFile.h"
#include "web/U_TCP_Server.h"
#include "gui/history/U_NodeStatistics.h"
#include "gui/history/U_ServiceHistory.h"
#include "gui/history/U_FormReports.h"
#include "gui/editor/U_StatusBar.h"
#include "gui/editor/U_TimeBar.h"
#include <memory>
#include <QRadioButton>
#include "core/U_Regis.h"
#include "model/U_FormView.h"
#include "model/U_Model.h"
#include "model/U_ModelEvents.h"
#include "model/U_Connection.h"
#include "model/U_Node.h"
#include "gui/dialogs/U_FormAbout.h"
#include "gui/dialogs/U_FormDefaultIntProperties.h"
#include "gui/dialogs/U_FormInfo.h"
#include "gui/dialogs/U_FormRequirements.h"
#include "gui/dialogs/U_FormServices.h"
#include "monitor/U_Icmp.h"
#include "model/U_NodeInt.h"
#include "model/U_NodeSettings.h"
#include "model/U_NodeInt.h"
#include "model/U_Segment.h"
#include "model/U_SegmentInt.h"
#include "gui/tree/U_TreeView.h"
#include "model/U_ServiceToMonitor.h"
#include "gui/editor/U_PopupMenus.h"
#include "history/U_LogFile.h"
#include "persistence/U_ModelFile.h"
#include "core/U_FileDialogs.h"

#include <QAction>
#include <QHelpEvent>
#include <QLineEdit>
#include <QLabel>
#include <QMenu>
#include <QToolTip>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTreeWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QScopeGuard>
#include <QTabBar>
#include <QMessageBox>
#include <QtTest>
#include <csignal>
#include <sys/stat.h>

class TestFormMain : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void createdAndWired();
    void tabCaptionsWholeWithLargeFonts_data();
    void tabCaptionsWholeWithLargeFonts();
    void settingsReadBeforeUse();
    void caption();
    void firstActivationOnlyOnce();
    void updateTimerFollowsRunState();
    void hintsToggleIsStored();
    void closes();
    void fileNewReplacesModel();
    void settingsAndInfoItems();
    void requirementsWhenNoSocket();
    void hintHidePause();
    void bottomPanelRadioButtons();
    void openShowsTheHighlightedNetwork();
    void unattendedClose_data();
    void unattendedClose();
    void recoveryFileOverALink();
    void alarmRestoresWindowAsItWas_data();
    void alarmRestoresWindowAsItWas();

private:
    // Three networks saved as a model file in Dir; the model is then opened as File|Open does.
    QString SaveAndOpenThreeNetworks();
    // Builds the main window on this test's settings file, with these values written first.
    void Start(const QVariantMap& settings = {});

private:
    QTemporaryDir Dir;
    std::unique_ptr<MainWindowEnv> Env;
    TFormMain* Main = nullptr;
};

void TestFormMain::init() {
    QFile::remove(Dir.filePath(QStringLiteral("settings.ini")));
    Start();
}

void TestFormMain::cleanup() {
    Env.reset();
    Main = nullptr;
}

void TestFormMain::Start(const QVariantMap& settings) {
    Env = std::make_unique<MainWindowEnv>(Dir.filePath(QStringLiteral("settings.ini")), settings);
    Main = Env->Main;
}

void TestFormMain::tabCaptionsWholeWithLargeFonts_data() {
    QTest::addColumn<int>("pointSize");
    for (const int size : {9, 11, 13, 16}) QTest::newRow(qPrintable(QString::number(size))) << size;
}

// The tree panel's two tabs show their captions whole with the desktop's font, however wide.
void TestFormMain::tabCaptionsWholeWithLargeFonts() {
    QFETCH(int, pointSize);
    const QFont saved = QApplication::font();
    QFont big(QStringLiteral("DejaVu Sans"));
    big.setPointSize(pointSize);
    QApplication::setFont(big);
    const auto restore = qScopeGuard([&] { QApplication::setFont(saved); });
    Env.reset();
    Start();
    Main->show();
    QVERIFY(QTest::qWaitForWindowExposed(Main));
    QTabBar* bar = Main->PC_TreeView->tabBar();
    QCOMPARE(bar->count(), 2);
    for (int i = 0; i < bar->count(); ++i) {
        const QRect tab = bar->tabRect(i);
        QVERIFY2(tab.width() > bar->fontMetrics().horizontalAdvance(bar->tabText(i)),
                 qPrintable(bar->tabText(i) + QStringLiteral(" %1").arg(tab.width())));
        QVERIFY2(bar->mapTo(Main->P_TreeView, tab.topRight()).x() < Main->P_TreeView->width(),
                 qPrintable(bar->tabText(i)));
    }
}

void TestFormMain::createdAndWired() {
    // What each step of the creation leaves for the steps after it.
    QVERIFY(App && Bugs && Alarms);
    // Bugs is built before Alarms on the bottom panel; the checked "Turnaround Times" puts the
    // graph in front at start.
    QCOMPARE(Main->BottomPanel->indexOf(Main->BugsPanel), 0);
    QCOMPARE(Main->BottomPanel->indexOf(Main->AlarmsPanel), 1);
    QVERIFY(Main->RB_NodeStatistics->isEnabled() && Main->RB_NodeStatistics->isChecked());
    QCOMPARE(Main->BottomPanel->currentWidget(), static_cast<QWidget*>(Main->NodeStatistics));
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
    QVERIFY(Main->Domain()->ModelFile && Main->Domain()->ModelFile->AutoLoadEnabled);
    QCOMPARE(Main->Domain()->ModelFile->AutoLoadFile, App->ModelsDir + QStringLiteral("Sample1.mdl"));
    QVERIFY(Main->Domain()->LogFile);
    QCOMPARE(Main->Domain()->ModelFile->LogFile, Main->Domain()->LogFile); // the model file stores the log it was handed
    // The monitoring objects and the web service exist before the windows that use them; the
    // web service has its source and stays off until a model enables it.
    QVERIFY(Session && Sequence);
    TTcpServer* TcpServer = Main->Domain()->TcpServer;
    QVERIFY(TcpServer && TcpServer->Source);
    QVERIFY(!TcpServer->Listening());
    // The tab sheets are there for the windows built into them: the tree and the icon palette.
    QVERIFY(Main->TreeView && Main->TS_Networks->isAncestorOf(static_cast<QWidget*>(Main->TreeView)));
    QCOMPARE(Main->TS_NodeIcons->findChildren<TTemplates*>().size(), 1);
    // The bottom panel's pages after the two message panels: the service history, the graph.
    QCOMPARE(Main->BottomPanel->indexOf(Main->ServiceHistory), 2);
    QCOMPARE(Main->BottomPanel->indexOf(Main->NodeStatistics), 3);
    // The windows that read the log read the program's: the service history, and each Reports
    // window the menu opens, whose model comes from the same log.
    QCOMPARE(Main->ServiceHistory->LogFile.data(), Main->Domain()->LogFile);
    // The time bar shows a past moment's counts on the window's own status bar.
    QCOMPARE(static_cast<QStatusBar*>(Main->TimeBar->StatusBar.data()), Main->StatusBar);
    QVERIFY(Main->TimeBar && Main->Domain()->LogIndex);
    QCOMPARE(Main->TimeBar->Index(), Main->Domain()->LogIndex);
    Main->findChild<QAction*>(QStringLiteral("MM_Report"))->trigger();
    TFormReports* reports = Main->findChild<TFormReports*>();
    QVERIFY(reports);
    QCOMPARE(reports->LogFile, Main->Domain()->LogFile);
    QCOMPARE(reports->ModelSource, static_cast<TReportModelSource*>(Main->Domain()->LogFile));
    delete reports;
    // The services catalogue is read before the graph is put in front.
    QVERIFY(ServicesList && ServicesList->Icmp());
    QCOMPARE(Bugs->Lines().size(), 1); // nothing went wrong while building
}

void TestFormMain::settingsReadBeforeUse() {
    // Choices stored by an earlier run reach the hints switch and the model file's start-up load.
    cleanup();
    Start({{"Hints", 0}, {"AutoLoadEnabled", 0}, {"AutoLoadFile", "/srv/models/start.mdl"}});
    QVERIFY(!Main->ShowHints);
    QVERIFY(!Main->MM_Hints->isChecked());
    QVERIFY(!Main->Domain()->ModelFile->AutoLoadEnabled);
    QCOMPARE(Main->Domain()->ModelFile->AutoLoadFile, QStringLiteral("/srv/models/start.mdl"));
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
    QObject watcher;
    QObject::connect(AppEvents(), &TAppEvents::Started, &watcher, [&] { ++starts; });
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

namespace {
QStringList Captions(const QMenu* menu) {
    QStringList texts;
    for (const QAction* a : menu->actions()) texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return texts;
}
QAction* Item(const QMenu* menu, const QString& name) {
    for (QAction* a : menu->actions())
        if (a->objectName() == name) return a;
    return nullptr;
}
} // namespace

void TestFormMain::settingsAndInfoItems() {
    QCOMPARE(Captions(Main->OptionsMenu), (QStringList{"&Requirements", "&Statistics", "-", "&Model Properties",
                                                       "&Default Interface Properties", "-", "Ser&vices"}));
    QCOMPARE(Captions(Main->HelpMenu), (QStringList{"&About", "&Hints"}));
    // The windows that live for the whole run exist from the start, hidden, owned by the main window.
    for (QWidget* w : std::initializer_list<QWidget*>{Main->FormAbout, Main->FormInfo, Main->FormDefaultIntProperties}) {
        QVERIFY(w);
        QCOMPARE(w->parentWidget(), static_cast<QWidget*>(Main));
        QVERIFY(!w->isVisible());
    }
    QCOMPARE(Main->FormInfo->ModelFile, Main->Domain()->ModelFile); // the model it names is the program's
    QCOMPARE(FormRequirements, nullptr);
    QCOMPARE(FormServices, nullptr);

    Item(Main->OptionsMenu, "MM_Requirements")->trigger();
    QVERIFY(FormRequirements && FormRequirements->isVisible());
    Item(Main->OptionsMenu, "MM_Statistics")->trigger();
    QVERIFY(Main->FormInfo->isVisible());
    QCOMPARE(Main->FormInfo->windowTitle(), QStringLiteral("Nyvora | Statistics"));
    App->DefaultInterface->Settings.Edit()->Alarm.Retries = 42;
    Item(Main->OptionsMenu, "MM_DefaultSettings")->trigger();
    QVERIFY(Main->FormDefaultIntProperties->isVisible());
    QCOMPARE(Main->FormDefaultIntProperties->E_Retries->text(), QStringLiteral("42"));
    Item(Main->OptionsMenu, "MM_Services")->trigger();
    TFormServices* services = FormServices;
    QVERIFY(services && services->isVisible());
    Item(Main->OptionsMenu, "MM_Services")->trigger();
    QCOMPARE(FormServices, services);
    QCOMPARE(Main->findChildren<TFormServices*>().size(), 1);
    bool modal = false;
    QTimer::singleShot(0, Main->FormAbout, [&] {
        modal = Main->FormAbout->isVisible() && Main->FormAbout->isModal();
        Main->FormAbout->accept();
    });
    Item(Main->HelpMenu, "MM_About")->trigger();
    QVERIFY(modal);
    QCOMPARE(Bugs->LineCount(), 1);
    // A new ping time-out stored by the default dialog redraws the bottom panel's graph.
    QVERIFY(QObject::disconnect(Main->FormDefaultIntProperties, &TFormDefaultIntProperties::TimeoutChanged,
                                Main->NodeStatistics, &TNodeStatistics::Graph));
}

void TestFormMain::requirementsWhenNoSocket() {
    // What the ICMP engine calls when no socket opens: the window opens, and without a display
    // its advice reaches the Alarms lines.
    QVERIFY(FormIcmp);
    const int before = Alarms->LineCount();
    Q_EMIT FormIcmp->RequirementsNeeded();
    QVERIFY(FormRequirements && FormRequirements->isVisible());
    const QStringList advice = FormRequirements->L_Advice->text().split('\n', Qt::SkipEmptyParts);
    QVERIFY(!advice.isEmpty());
    const QStringList lines = Alarms->Lines().mid(before);
    QCOMPARE(lines.size(), advice.size());
    for (int k = 0; k < advice.size(); ++k)
        QVERIFY2(lines[k].endsWith(QStringLiteral(": ") + advice[k].trimmed()), qPrintable(lines[k]));
    // Once more: still one window.
    Q_EMIT FormIcmp->RequirementsNeeded();
    QCOMPARE(Main->findChildren<TFormRequirements*>().size(), 1);
}

void TestFormMain::hintHidePause() {
    // A hint about to show keeps up for 100,000 ms, the tree legend as every other one.
    Main->show();
    QVERIFY(QTest::qWaitForWindowExposed(Main));
    QWidget* sheet = Main->TS_Networks;
    QCOMPARE(sheet->toolTipDuration(), -1);
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), sheet->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(sheet, &help);
    QCOMPARE(sheet->toolTipDuration(), 100000);
    QVERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), sheet->toolTip());
    QToolTip::hideText();
    QVERIFY(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000));
    // Help|Hints off still swallows every hint.
    Main->MM_Hints->trigger();
    QWidget* icons = Main->TS_NodeIcons;
    QHelpEvent again(QEvent::ToolTip, QPoint(5, 5), icons->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(icons, &again);
    QVERIFY(!QToolTip::isVisible());
    Main->MM_Hints->trigger();
}

void TestFormMain::bottomPanelRadioButtons() {
    QVERIFY(Main->ServiceHistory && Main->NodeStatistics);
    QVERIFY(Main->RB_ServiceHistory->isEnabled());
    QVERIFY(Main->NodeStatistics->Active && !Main->ServiceHistory->Active);
    QTest::mouseClick(Main->RB_ServiceHistory, Qt::LeftButton);
    QCOMPARE(Main->BottomPanel->currentWidget(), static_cast<QWidget*>(Main->ServiceHistory));
    QVERIFY(Main->ServiceHistory->Active && !Main->NodeStatistics->Active);
    QTest::mouseClick(Main->RB_Alarms, Qt::LeftButton);
    QCOMPARE(Main->BottomPanel->currentWidget(), static_cast<QWidget*>(Main->AlarmsPanel));
    QVERIFY(!Main->ServiceHistory->Active && !Main->NodeStatistics->Active);
    QTest::mouseClick(Main->RB_ServiceHistory, Qt::LeftButton);
    QVERIFY(Main->ServiceHistory->Active);
    // A new bug leaves the panel the user chose in front and marks the Bugs button, until the
    // user looks at the Bugs panel.
    Bugs->AddBug(QStringLiteral("TTest"), QStringLiteral("Method"), QStringLiteral("message"));
    QCOMPARE(Main->BottomPanel->currentWidget(), static_cast<QWidget*>(Main->ServiceHistory));
    QVERIFY(Main->RB_ServiceHistory->isChecked() && !Main->RB_Bugs->isChecked());
    QVERIFY(Main->ServiceHistory->Active);
    QVERIFY(Main->RB_Bugs->font().bold());
    QTest::mouseClick(Main->RB_Bugs, Qt::LeftButton);
    QCOMPARE(Main->BottomPanel->currentWidget(), static_cast<QWidget*>(Main->BugsPanel));
    QVERIFY(!Main->RB_Bugs->font().bold());
    QVERIFY(!Main->ServiceHistory->Active && !Main->NodeStatistics->Active);
    QTest::mouseClick(Main->RB_NodeStatistics, Qt::LeftButton);
    QCOMPARE(Main->BottomPanel->currentWidget(), static_cast<QWidget*>(Main->NodeStatistics));
    QVERIFY(Main->NodeStatistics->Active && !Main->ServiceHistory->Active);
}

QString TestFormMain::SaveAndOpenThreeNetworks() {
    Main->FormActivate();
    Main->MM_NewClick();
    Main->Domain()->LogFile->FileName = Dir.filePath(QStringLiteral("test.log"));
    TFormView* first = TFormView::ClassVar().List[0];
    first->SetCaption(QStringLiteral("First"));
    auto* node = new TNode(QPixmap(32, 32), QStringLiteral("Computer.bmp"), 100, 100, 32, 32, QStringLiteral("pc"), first, true);
    auto* lan = new TSegment(60, 300, 600, 4, first, QStringLiteral("lan"), true);
    auto* connection = new TConnection(first);
    auto* intf = new TNodeInt(node, connection, 0, 0, first, true, true);
    intf->SetIpAddress(QStringLiteral("127.0.0.1"));
    new TSegmentInt(lan, connection, 0, 0, first);
    new TFormView(QStringLiteral("Second"), 0, 0, true);
    new TFormView(QStringLiteral("Third"), 0, 0, true);
    const QString file = Dir.filePath(QStringLiteral("three.mdl"));
    QFile::remove(file);
    FileDlgAnswer = [file](const TFileDialog&) { return file; };
    Main->MM_SaveAsClick();
    App->Model->Changed = false;
    Main->MM_OpenClick();
    FileDlgAnswer = nullptr;
    return file;
}

void TestFormMain::openShowsTheHighlightedNetwork() {
    SaveAndOpenThreeNetworks();
    QCOMPARE(TFormView::ClassVar().List.Count(), 3);
    QCOMPARE(App->State, App->Running);
    // The page shown is the one the tree highlights.
    auto* shown = Views::ViewOf(Main->ViewArea->currentWidget());
    QVERIFY(shown);
    QCOMPARE(shown, TFormView::GetSelected());
    QCOMPARE(Main->TreeView->currentItem(), TreeItem(shown));
    // Clicking another network shows it; clicking the highlighted one keeps it.
    TFormView* third = TFormView::ClassVar().List[2];
    Main->show();
    QVERIFY(QTest::qWaitForWindowExposed(Main));
    const auto click = [&](TFormView* v, Qt::MouseButton button) {
        QTest::mouseClick(Main->TreeView->viewport(), button, {}, Main->TreeView->visualItemRect(TreeItem(v)).center());
    };
    click(third, Qt::LeftButton);
    QCOMPARE(Main->ViewArea->currentWidget(), static_cast<QWidget*>(Views::Widget(third)));
    click(third, Qt::LeftButton);
    QCOMPARE(Main->ViewArea->currentWidget(), static_cast<QWidget*>(Views::Widget(third)));
    // Monitoring stopped (as on a socket error): the tree still answers.
    App->Stop();
    LastPopupMenu = nullptr;
    click(third, Qt::RightButton);
    QCOMPARE(LastPopupMenu, PopupMenus()->PopupMenu5);
    Main->TreeView->expandAll();
    QCOMPARE(TNodeInt::ClassVar().List.Count(), 1);
    auto* intf = static_cast<TNodeInt*>(TNodeInt::ClassVar().List[0]);
    QVERIFY(TreeItem(intf));
    QTreeWidgetItem* service = TreeItem(intf)->child(0);
    QVERIFY(service);
    click(TFormView::ClassVar().List[0], Qt::LeftButton);
    QCOMPARE(Main->ViewArea->currentWidget(), static_cast<QWidget*>(Views::Widget(TFormView::ClassVar().List[0])));
    QTest::mouseClick(Main->TreeView->viewport(), Qt::LeftButton, {}, Main->TreeView->visualItemRect(service).center());
    QCOMPARE(static_cast<void*>(TServiceToMonitor::GetSelected()), ItemObject(service));
}

void TestFormMain::unattendedClose_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TestFormMain::unattendedClose() {
    QFETCH(int, signal);
    const QString file = SaveAndOpenThreeNetworks();
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray saved = f.readAll();
    f.close();
    const QString recovery = Dir.filePath(QStringLiteral("three.recovery.mdl"));
    QFile::remove(recovery);
    QFile::remove(Main->Domain()->LogFile->FileName);
    // An unsaved change, then the signal.
    static_cast<TNode*>(TNode::ClassVar().List[0])->SetName(QStringLiteral("renamed"));
    MarkModelChanged();
    Main->WatchTermination();
    // Nobody answers: a question would be cancelled and keep the window open.
    int questions = 0;
    MessageDlgAnswer = [&questions](const QString&) {
        ++questions;
        return QMessageBox::Cancel;
    };
    std::raise(signal);
    QVERIFY(QTest::qWaitFor([&] { return QFile::exists(recovery); }));
    MessageDlgAnswer = nullptr;
    QCOMPARE(questions, 0);
    // The model's own file is untouched; the recovery file holds the change.
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), saved);
    f.close();
    QFile r(recovery);
    QVERIFY(r.open(QIODevice::ReadOnly));
    const QByteArray recovered = r.readAll();
    QVERIFY(recovered.contains("\trenamed\t"));
    QVERIFY(!saved.contains("\trenamed\t"));
    // The closing record of the monitored service reached the log, as on a normal close.
    QFile log(Main->Domain()->LogFile->FileName);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray records = log.readAll();
    QVERIFY2(records.contains("127.0.0.1") && records.contains("UNKNOWN"), records.constData());
    // The next start says where the changes went.
    cleanup();
    Start(); // the same settings file as the session before
    Main->FormActivate();
    const QStringList alarms = Alarms->Lines();
    QVERIFY2(!alarms.filter(QStringLiteral("the unsaved changes of the last session were saved to ") + recovery).isEmpty(),
             qPrintable(alarms.join(QLatin1Char('\n'))));
    // In sight, and it stays so when a Bugs line comes.
    QCOMPARE(Main->BottomPanel->currentWidget(), static_cast<QWidget*>(Main->AlarmsPanel));
    Bugs->AddBug(QStringLiteral("TTest"), QStringLiteral("Method"), QStringLiteral("message"));
    QCOMPARE(Main->BottomPanel->currentWidget(), static_cast<QWidget*>(Main->AlarmsPanel));
    QVERIFY(Main->RB_Alarms->isChecked());
}

void TestFormMain::alarmRestoresWindowAsItWas_data() {
    QTest::addColumn<bool>("maximised");
    QTest::newRow("maximised") << true;
    QTest::newRow("normal") << false;
}

// An alarm of an interface with "Restore Window" brings the minimised window back in the state it
// had before, as the tray's own restore does.
void TestFormMain::alarmRestoresWindowAsItWas() {
    QFETCH(bool, maximised);
    Main->FormActivate();
    TFormView* v = TFormView::GetSelected();
    auto* node = new TNode(QPixmap(32, 32), "Computer.bmp", 100, 100, 32, 32, "pc", v, false);
    auto* intf = new TNodeInt(node, new TConnection(v), 0, 0, v, true, true);
    const auto freeNode = qScopeGuard([node] { node->Destroy(true); });
    intf->SetUseDefault(false);
    TSettings& s = *intf->Settings.Edit();
    s.Alarm.RestoreWindow = true;
    s.Alarm.BeepSpeaker = s.Alarm.SendMail = false;
    TServiceToMonitor* ping = intf->ServicesToMonitor.at(0);
    if (maximised)
        Main->showMaximized();
    else
        Main->showNormal();
    QVERIFY(QTest::qWaitForWindowExposed(Main));
    Main->setWindowState(Qt::WindowMinimized);
    QVERIFY(Main->isMinimized());
    QApplication::setActiveWindow(nullptr);
    ping->Status = UP;
    ping->LastResult = DOWN;
    Q_EMIT ModelEvents()->ServiceAlarm(ping);
    QVERIFY(!Main->isMinimized());
    QVERIFY(Main->isVisible());
    QCOMPARE(bool(Main->windowState() & Qt::WindowMaximized), maximised);
    Main->hide();
}

// A recovery file whose name is a link to a world-writable file (another user's trap, or an
// old copy) becomes a file of its own with the mode the umask gives; the link's target is left.
void TestFormMain::recoveryFileOverALink() {
    SaveAndOpenThreeNetworks();
    const QString recovery = Dir.filePath(QStringLiteral("three.recovery.mdl"));
    const QString target = Dir.filePath(QStringLiteral("elsewhere.mdl"));
    QFile::remove(recovery);
    {
        QFile t(target);
        QVERIFY(t.open(QIODevice::WriteOnly | QIODevice::Truncate));
        t.write("theirs");
    }
    QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0666), 0);
    QVERIFY(QFile::link(target, recovery));
    static_cast<TNode*>(TNode::ClassVar().List[0])->SetName(QStringLiteral("renamed"));
    MarkModelChanged();
    Main->WatchTermination();
    MessageDlgAnswer = [](const QString&) { return QMessageBox::Cancel; };
    const mode_t old = ::umask(077);
    std::raise(SIGTERM);
    const bool written = QTest::qWaitFor([&] { return !QFileInfo(recovery).isSymLink() && QFile::exists(recovery); });
    ::umask(old);
    MessageDlgAnswer = nullptr;
    QVERIFY(written);
    struct stat st = {};
    QCOMPARE(::lstat(QFile::encodeName(recovery).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 07777), 0600);
    QFile t(target);
    QVERIFY(t.open(QIODevice::ReadOnly));
    QCOMPARE(t.readAll(), QByteArray("theirs"));
    QCOMPARE(int(t.permissions() & (QFileDevice::WriteOther | QFileDevice::ReadOther)),
             int(QFileDevice::WriteOther | QFileDevice::ReadOther));
}

QTEST_MAIN(TestFormMain)
#include "tst_FormMain.moc"
