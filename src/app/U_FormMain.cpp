#include "app/U_FormMain.h"
#include "app/U_Program.h"

#include "core/U_Alarms.h"
#include "gui/panels/U_AlarmsPanel.h"
#include "core/U_App.h"
#include "core/U_Guard.h"
#include "gui/dialogs/U_FormAbout.h"
#include "gui/dialogs/U_FormDefaultIntProperties.h"
#include "gui/dialogs/U_FormInfo.h"
#include "gui/dialogs/U_FormModelProperties.h"
#include "gui/dialogs/U_FormProperties.h"
#include "gui/dialogs/U_FormRequirements.h"
#include "gui/dialogs/U_FormServices.h"
#include "core/U_Dialogs.h"
#include "gui/common/U_Hint.h"
#include "monitor/U_Icmp.h"
#include "monitor/U_Session.h"
#include "core/U_Regis.h"
#include "gui/history/U_FormReports.h"
#include "gui/history/U_ImageBox.h"
#include "gui/history/U_NodeStatistics.h"
#include "gui/history/U_ServiceHistory.h"
#include "gui/editor/U_PopupMenus.h"
#include "history/U_LogFile.h"
#include "gui/tray/U_TrayIcon.h"
#include "gui/editor/U_TimeBar.h"
#include "core/U_AppEvents.h"
#include "model/U_ModelEvents.h"
#include "tools/U_Arp.h"
#include "gui/tools/U_FormPortTester.h"
#include "gui/tools/U_FormSnmpMan.h"
#include "gui/editor/U_EditBox.h"
#include "model/U_FormView.h"
#include "gui/views/U_Frame.h"
#include "gui/editor/U_StatusBar.h"
#include "gui/editor/U_Templates.h"
#include "gui/views/U_PagePrint.h"
#include "gui/views/U_ViewControls.h"
#include "history/U_CalcUpTimes.h"
#include "gui/tree/U_TreeView.h"
#include "model/U_Model.h"
#include "model/U_NodeInt.h"
#include "model/U_ServicesFile.h"
#include "persistence/U_ModelFile.h"
#include "web/U_TCP_Server.h"
#include "web/U_WebModel.h"

#include "platform/P_Signals.h"

#include <QApplication>
#include <QLabel>
#include <QDir>
#include <QPointer>
#include <QPrintDialog>
#include <QSessionManager>
#include <QStandardPaths>
#include <cstdio>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QRadioButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// One level of the tree hint: a heading, the four bullet lines in the order red, blue, green,
// black, and an empty line that sets it off from the next block.
QString HintBlock(const char* level, const char* red, const char* blue, const char* green, const char* black) {
    QString s = QLatin1String(level) + QStringLiteral("\r\n");
    for (const char* line : {red, blue, green, black}) s += QLatin1String(line) + QStringLiteral("\r\n");
    return s + QStringLiteral("\r\n");
}
} // namespace

QString TFormMain::NetworksHint() {
    return QStringLiteral("<NetworksTabsheet> \r\n\r\nContains a tree with four levels:\r\n\r\n") +
           HintBlock("level 1 : all networks.", "  red bullet   : at least one of the nodes of this network is Red.",
                     "  blue bullet  : at least one of the nodes of this network is Blue.",
                     "  green bullet : all nodes of this network are Green.",
                     "  black bullet : no monitored nodes on this network.") +
           HintBlock("level 2 : all nodes per network.",
                     "  red bullet   : at least one of the interfaces of this node is Red.",
                     "  blue bullet  : at least one of the interfaces of this node is Blue.",
                     "  green bullet : all interfaces of this node are Green.",
                     "  black bullet : no monitored interfaces of this node.") +
           HintBlock("level 3 : all interfaces per node.",
                     "  red bullet   : at least one of the services of this interface is Red (no reponse).",
                     "  blue bullet  : at least one of the services of this interface is Blue (response, but later "
                     "then Timeout Interval).",
                     "  green bullet : all services of this  interface are Green (response within Timeout Interval).",
                     "  black bullet : no monitored services of this interface.") +
           HintBlock("level 4 : all services per interface.", "  red bullet   : the service is Down (no reponse).",
                     "  blue bullet  : the service is Late (response, but later then Timeout Interval).",
                     "  green bullet : the service is Up (response within Timeout Interval).",
                     "  black bullet : service not monitored.");
}

QString TFormMain::NodeIconsHint() {
    return QStringLiteral("<NodeIconsTabsheet>\r\n\r\nContains all available Node Icons.\r\n\r\nTo add a Node to a "
                          "Network, drag an Icon to the <NetworkView>.\r\n\r\n") +
           QStringLiteral("Nodes are automatically connected to the nearest segment.") + QStringLiteral("\r\n\r\n") +
           QStringLiteral("You may add your own icons by adding them to the ...\\Bitmaps directory") +
           QStringLiteral("\r\n") + QStringLiteral("as 32x32 .bmp files.");
}

namespace {
// The settings and information windows: the ones that live for the whole run are created here,
// the others by their menu items; the ICMP engine opens the requirements window when it finds
// no socket. The Options and Help items go where the menus show them.
void AddSettingsAndInfoWindows(TFormMain* w) {
    Guard("TFormMain", "FormCreate", [&] {
        InstallHintHidePause();
        w->FormAbout = new TFormAbout(w);
        w->FormInfo = new TFormInfo(w);
        w->FormInfo->ModelFile = w->Domain()->ModelFile;
        w->FormDefaultIntProperties = new TFormDefaultIntProperties(w);
        w->FormModelProperties = new TFormModelProperties(w);
        w->FormModelProperties->TcpServer = w->Domain()->TcpServer;
        w->FormModelProperties->LogFile = w->Domain()->LogFile;
        w->FormModelProperties->ModelFile = w->Domain()->ModelFile;
        QObject::connect(w->FormDefaultIntProperties, &TFormDefaultIntProperties::TimeoutChanged, w->NodeStatistics,
                         &TNodeStatistics::Graph);
        const auto item = [w](const char* name, const char* caption, const char* method, auto body) {
            auto* a = new QAction(QString::fromUtf8(caption), w);
            a->setObjectName(QLatin1String(name));
            QObject::connect(a, &QAction::triggered, w, [method, body] { Guard("TFormMain", method, body); });
            return a;
        };
        QAction* first = w->OptionsMenu->actions().value(0);
        w->OptionsMenu->insertAction(first, item("MM_Requirements", "&Requirements", "MM_RequirementsClick",
                                                 [w] { TFormRequirements::Open(w); }));
        w->OptionsMenu->insertAction(first, item("MM_Statistics", "&Statistics", "MM_StatisticsClick", [w] {
            w->FormInfo->setWindowTitle(QStringLiteral("Nyvora | Statistics"));
            w->FormInfo->show();
            w->FormInfo->raise();
        }));
        if (!first || !first->isSeparator()) w->OptionsMenu->insertSeparator(first);
        w->OptionsMenu->addAction(item("MM_DefaultSettings", "&Default Interface Properties", "MM_DefaultSettingsClick",
                                       [w] { w->FormDefaultIntProperties->ShowForm(); }));
        w->OptionsMenu->addSeparator();
        w->OptionsMenu->addAction(
            item("MM_Services", "Ser&vices", "MM_ServicesClick", [w] { TFormServices::Open(w, w->FormDefaultIntProperties); }));
        w->OptionsMenu->menuAction()->setVisible(true);
        w->HelpMenu->insertAction(w->MM_Hints, item("MM_About", "&About", "MM_AboutClick", [w] { w->FormAbout->exec(); }));
        if (FormIcmp)
            QObject::connect(FormIcmp, &TFormIcmp::RequirementsNeeded, w, [w] {
                TFormRequirements* r = TFormRequirements::Open(w);
                // Without a display nobody reads the window: its advice goes to the Alarms lines.
                if (NoInteraction() && Alarms && r)
                    for (const QString& line : r->L_Advice->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                        Alarms->Info(line.trimmed());
            });
    });
}
} // namespace

TFormMain::TFormMain(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("FormMain"));
    setWindowTitle(QStringLiteral("Qorvin"));
    resize(1024, 720);
    // The pages' selection frame comes with the windows.
    CreateFrame();
    BuildLayout();
    BuildMenus();
    FormCreate();
    AddSettingsAndInfoWindows(this);
}

TFormMain::~TFormMain() {
    // The program's objects go first (the log, the model, the engines), while the pages and
    // panels they are drawn on still exist.
    delete Program;
    Program = nullptr;
    // The selection handles rest on this window between uses, but they belong to the frame,
    // which outlives the window.
    if (App && App->MainWindow == this) App->MainWindow = nullptr;
    if (Frame) Frame->Park();
    SetNetworkTree(nullptr);
}

// Builds the fixed skeleton: tree panel and view area side by side, the bottom area under them
// behind a second splitter, and a strip for the status bar. Most containers stay empty here;
// FormCreate fills them.
void TFormMain::BuildLayout() {
    auto* central = new QWidget(this);
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    VertSplitter = new QSplitter(Qt::Vertical, central);
    VertSplitter->setObjectName(QStringLiteral("VertSplitter"));
    // The user can make a part small but cannot drag it away completely.
    VertSplitter->setChildrenCollapsible(false);

    Splitter1 = new QSplitter(Qt::Horizontal, VertSplitter);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setChildrenCollapsible(false);
    P_TreeView = new QWidget(Splitter1);
    P_TreeView->setObjectName(QStringLiteral("P_TreeView"));
    P_TreeView->setMinimumWidth(100);
    auto* treeLayout = new QVBoxLayout(P_TreeView);
    treeLayout->setContentsMargins(0, 0, 0, 0);
    PC_TreeView = new QTabWidget(P_TreeView);
    PC_TreeView->setObjectName(QStringLiteral("PC_TreeView"));
    // Both tab captions fit the panel's initial width of 145 pixels.
    PC_TreeView->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 3px 5px; }"));
    treeLayout->addWidget(PC_TreeView);
    ViewArea = new QStackedWidget(Splitter1);
    ViewArea->setObjectName(QStringLiteral("ViewArea"));
    // When the window gets wider the view area takes the extra width and the tree panel keeps its
    // own.
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({145, 1000});

    BottomPanelLarge = new QWidget(VertSplitter);
    BottomPanelLarge->setObjectName(QStringLiteral("BottomPanelLarge"));
    auto* bottomLayout = new QHBoxLayout(BottomPanelLarge);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    bottomLayout->setSpacing(0);
    Panel1 = new QWidget(BottomPanelLarge);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    // Same width as the tree panel starts with, so the two left columns line up until the splitter
    // is moved.
    Panel1->setFixedWidth(145);
    auto* radios = new QVBoxLayout(Panel1);
    radios->setContentsMargins(6, 2, 2, 2);
    radios->setSpacing(0);
    RB_NodeStatistics = new QRadioButton(QStringLiteral("Turnaround Times"), Panel1);
    RB_ServiceHistory = new QRadioButton(QStringLiteral("Service History"), Panel1);
    RB_Alarms = new QRadioButton(QStringLiteral("Alarms"), Panel1);
    RB_Bugs = new QRadioButton(QStringLiteral("Bugs"), Panel1);
    RB_NodeStatistics->setObjectName(QStringLiteral("RB_NodeStatistics"));
    RB_ServiceHistory->setObjectName(QStringLiteral("RB_ServiceHistory"));
    RB_Alarms->setObjectName(QStringLiteral("RB_Alarms"));
    RB_Bugs->setObjectName(QStringLiteral("RB_Bugs"));
    for (QRadioButton* rb : {RB_NodeStatistics, RB_ServiceHistory, RB_Alarms, RB_Bugs}) radios->addWidget(rb);
    radios->addStretch();
    // The service history panel is not part of this build yet.
    connect(RB_NodeStatistics, &QRadioButton::clicked, this, &TFormMain::RB_NodeStatisticsClick);
    // clicked comes from a click and not from setChecked, so code that checks one of these buttons
    // has to switch the panel itself, as the end of FormCreate does.
    connect(RB_ServiceHistory, &QRadioButton::clicked, this, &TFormMain::RB_ServiceHistoryClick);
    connect(RB_Alarms, &QRadioButton::clicked, this, &TFormMain::RB_AlarmsClick);
    connect(RB_Bugs, &QRadioButton::clicked, this, &TFormMain::RB_BugsClick);
    bottomLayout->addWidget(Panel1);
    BottomPanel = new QStackedWidget(BottomPanelLarge);
    BottomPanel->setObjectName(QStringLiteral("BottomPanel"));
    bottomLayout->addWidget(BottomPanel, 1);
    VertSplitter->setStretchFactor(0, 1);
    // Starting sizes only. The limits below are applied when the user drags, since setSizes does
    // not emit splitterMoved; for the same reason the correction does not call the handler again.
    VertSplitter->setSizes({600, 84});
    // The bottom area stays between 90 and 200 pixels when the user drags the splitter.
    connect(VertSplitter, &QSplitter::splitterMoved, this, [this] {
        const QList<int> sizes = VertSplitter->sizes();
        const int total = sizes.value(0) + sizes.value(1);
        // Example: with 684 pixels in total and the bottom dragged to 250, the result is 200 for
        // the bottom and 484 for the top.
        const int bottom = qBound(90, sizes.value(1), 200);
        if (bottom != sizes.value(1)) VertSplitter->setSizes({total - bottom, bottom});
    });
    outer->addWidget(VertSplitter, 1);

    StatusBarPanel = new QWidget(central);
    StatusBarPanel->setObjectName(QStringLiteral("StatusBarPanel"));
    StatusBarPanel->setFixedHeight(20);
    auto* statusLayout = new QHBoxLayout(StatusBarPanel);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    // The status bar itself is created with the core objects (FormCreate).
    outer->addWidget(StatusBarPanel);
    setCentralWidget(central);
}

void TFormMain::BuildMenus() {
    FileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    OptionsMenu = menuBar()->addMenu(QStringLiteral("&Options"));
    ReportsMenu = menuBar()->addMenu(QStringLiteral("&Reports"));
    HelpMenu = menuBar()->addMenu(QStringLiteral("&Help"));
    const auto item = [this](QMenu* menu, const char* name, const QString& caption, void (TFormMain::*handler)()) {
        QAction* a = menu->addAction(caption, this, handler);
        a->setObjectName(QLatin1String(name));
        return a;
    };
    MM_New = item(FileMenu, "MM_New", QStringLiteral("&New"), &TFormMain::MM_NewClick);
    MM_Open = item(FileMenu, "MM_Open", QStringLiteral("&Open..."), &TFormMain::MM_OpenClick);
    MM_Save = item(FileMenu, "MM_Save", QStringLiteral("&Save"), &TFormMain::MM_SaveClick);
    MM_SaveAs = item(FileMenu, "MM_SaveAs", QStringLiteral("Save &As..."), &TFormMain::MM_SaveAsClick);
    FileMenu->addSeparator();
    MM_PrintAll = item(FileMenu, "MM_PrintAll", QStringLiteral("Print &All"), &TFormMain::MM_PrintAllClick);
    MM_PrintPage = item(FileMenu, "MM_PrintPage", QStringLiteral("Print &Page"), &TFormMain::MM_PrintPageClick);
    MM_PrintSetup = item(FileMenu, "MM_PrintSetup", QStringLiteral("P&rint Setup..."), &TFormMain::MM_PrintSetupClick);
    FileMenu->addSeparator();
    MM_Exit = FileMenu->addAction(QStringLiteral("E&xit"), this, &TFormMain::MM_ExitClick);
    MM_Exit->setObjectName(QStringLiteral("MM_Exit"));
    MM_Hints = HelpMenu->addAction(QStringLiteral("&Hints"), this, &TFormMain::MM_HintsClick);
    MM_Hints->setObjectName(QStringLiteral("MM_Hints"));
    MM_Hints->setCheckable(true);
    ReportsMenu->addAction(QStringLiteral("Reports"), this, [this] { TFormReports::Open(this, Program->LogFile, Program->LogFile); })
        ->setObjectName(QStringLiteral("MM_Report"));
    OptionsMenu->addSeparator();
    MM_Properties = item(OptionsMenu, "MM_Properties", QStringLiteral("&Model Properties"), &TFormMain::MM_PropertiesClick);
    // Menus that have no entries yet stay out of the menu bar.
    for (QMenu* m : {OptionsMenu, ReportsMenu})
        m->menuAction()->setVisible(!m->actions().isEmpty());
}

void TFormMain::FormCreate() {
    // The pages' controls follow the model's objects from the first view on.
    Views::Install();
    Views::SetArea(ViewArea);
    Program = new TProgram(this);
    Program->Create(this);
    TimerGarb = Program->TimerGarb;
    Guard("TFormMain", "FormCreate", [&] {
        App->TrayIcon = new TTrayIcon(this, this);
        connect(ModelEvents(), &TModelEvents::ModelStatusChanged, this, [] {
            if (App && App->TrayIcon) App->TrayIcon->IconModify();
        });
        connect(AppEvents(), &TAppEvents::ModelFileNameChanged, this, [this](const QString& fileName) {
            ModelFileName = fileName;
            UpdateCaption();
        });
        TimeBar = InstallTimeBar(Program->LogIndex, Splitter1, ViewArea, ReportsMenu, menuBar());
        PopupMenus()->TimeBar = TimeBar;
        UpdateCaption();
        connect(AppEvents(), &TAppEvents::BeepWanted, this, [] { QApplication::beep(); });
        connect(AppEvents(), &TAppEvents::RestoreWindowWanted, this, [this] {
            if (QApplication::activeWindow()) return;
            // Back in the state it had before it was minimised, as the tray's own restore does.
            if (isMinimized() || isHidden()) {
                if (App && App->TrayIcon)
                    App->TrayIcon->DblClick();
                else
                    showNormal();
            }
            raise();
            activateWindow();
        });
        BugsPanel = new TAlarmsPanel(Bugs, this, BottomPanel);
        BugsPanel->RB_Bugs = RB_Bugs;
        AlarmsPanel = new TAlarmsPanel(Alarms, this, BottomPanel);

        TS_Networks = new QWidget(PC_TreeView);
        TS_Networks->setObjectName(QStringLiteral("TS_Networks"));
        TS_Networks->setToolTip(NetworksHint());
        auto* networksLayout = new QVBoxLayout(TS_Networks);
        networksLayout->setContentsMargins(0, 0, 0, 0);
        auto* tree = new ClTreeView(TS_Networks);
        networksLayout->addWidget(tree);
        TreeView = tree;
        SetNetworkTree(tree);
        PC_TreeView->addTab(TS_Networks, QStringLiteral("Networks"));
        TS_NodeIcons = new QWidget(PC_TreeView);
        TS_NodeIcons->setObjectName(QStringLiteral("TS_NodeIcons"));
        TS_NodeIcons->setToolTip(NodeIconsHint());
        PC_TreeView->addTab(TS_NodeIcons, QStringLiteral("Node Icons"));
        PC_TreeView->setCurrentWidget(TS_Networks);
        // Both captions whole under any theme and font: the panel is at least as wide as its tabs.
        PC_TreeView->tabBar()->setElideMode(Qt::ElideNone);
        const int tabsWidth = PC_TreeView->tabBar()->sizeHint().width() + 4;
        P_TreeView->setMinimumWidth(std::max(P_TreeView->minimumWidth(), tabsWidth));
        if (Splitter1->sizes().value(0) < tabsWidth) Splitter1->setSizes({tabsWidth, 1000});

        ShowHints = TRegis::GetBool(QStringLiteral("Hints"));
        MM_Hints->setChecked(ShowHints);
        SetHintsShown(ShowHints);

        // The status history image waits hidden in the view area until "&Show Statistics".
        auto* imageBox = new ClImageBox(ViewArea);
        imageBox->hide();
        imageBox->FollowTree(tree);
        imageBox->PopupMenu = PopupMenus()->PopupMenu4;
        imageBox->ConnectEvents();
        connect(this, &TFormMain::TopItemChanged, imageBox, [imageBox] { imageBox->ImageUpdate(); });
        auto* palette = Templates = new TTemplates(TS_NodeIcons);
        // The Properties window's icon field offers the palette's selected icon.
        TFormProperties::SelectedTemplate = [p = QPointer<TTemplates>(palette)]() -> const TNodeTemplate* {
            return p ? p->SelectedIcon : nullptr;
        };
        auto* iconsLayout = new QVBoxLayout(TS_NodeIcons);
        iconsLayout->setContentsMargins(0, 0, 0, 0);
        iconsLayout->addWidget(palette);
        connect(PC_TreeView, &QTabWidget::currentChanged, this, &TFormMain::PC_TreeViewChange);
        connect(Splitter1, &QSplitter::splitterMoved, this, &TFormMain::Splitter1Moved);
        auto* history = ServiceHistory = new TServiceHistory(BottomPanel);
        history->LogFile = Program->LogFile;
        BottomPanel->addWidget(history);
        history->ConnectEvents();
        // Alarms or Bugs in front (also when a new bug brings Bugs there): the graph and the
        // history stop working.
        connect(AppEvents(), &TAppEvents::PanelActivated, this, [this] {
            NodeStatistics->Deactivate();
            ServiceHistory->Deactivate();
        });
        auto* graph = NodeStatistics = new TNodeStatistics(BottomPanel);
        BottomPanel->addWidget(graph);
        graph->ConnectEvents();
        auto* statusBar = new ClStatusBar(StatusBarPanel);
        statusBar->ConnectEvents();
        TimeBar->StatusBar = statusBar;
        StatusBarPanel->layout()->addWidget(statusBar);
        StatusBar = statusBar;
        EditBox = new TEditBox(this);
        EditBox->ConnectEvents();
        AddToolMenuItems();
        // A click on the sheets' tabs or opening a menu ends name editing.
        connect(PC_TreeView->tabBar(), &QTabBar::tabBarClicked, this, [] { DisConnectEditBox(); });
        for (QMenu* m : {FileMenu, OptionsMenu, HelpMenu}) connect(m, &QMenu::aboutToShow, this, [] { DisConnectEditBox(); });

        UpdateTimer = new QTimer(this);
        UpdateTimer->setInterval(1000);
        connect(UpdateTimer, &QTimer::timeout, this, &TFormMain::UpdateTimerTimer);
        UpdateTimer->start();
        connect(AppEvents(), &TAppEvents::Started, UpdateTimer, qOverload<>(&QTimer::start));
        connect(AppEvents(), &TAppEvents::Stopped, UpdateTimer, &QTimer::stop);
        connect(AppEvents(), &TAppEvents::NetworksSheetWanted, this, [this] { PC_TreeView->setCurrentWidget(TS_Networks); });

        RB_NodeStatistics->setChecked(true);
        RB_NodeStatisticsClick();
        FirstActivated = false;
    });
}

// Builds the title from the program's name and version, followed by the model's file name without
// its folder: "/home/net/office.mdl" adds " - office.mdl". A model without a file name adds
// nothing.
void TFormMain::UpdateCaption() {
    Guard("TFormMain", "UpdateCaption", [&] {
        QString caption = App->AppName + QLatin1Char(' ') + App->AppVersion;
        if (!ModelFileName.isEmpty()) caption += QStringLiteral(" - ") + QFileInfo(ModelFileName).fileName();
        setWindowTitle(caption);
        App->Title = caption;
    });
}

// A window gets a show event each time it is shown again, for instance after being hidden; FShown
// limits FormShow to the first one.
void TFormMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!FShown) {
        FShown = true;
        FormShow();
    }
}

void TFormMain::FormShow() {
    if (Program) Program->InitMonitoring();
}

// ActivationChange comes both when the window gains and when it loses activation; isActiveWindow
// picks out the gain.
void TFormMain::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

void TFormMain::FormActivate() {
    Guard("TFormMain", "FormActivate", [&] {
        if (FirstActivated || !App || App->State != App->Starting) return;
        FirstActivated = true;
        Program->LoadFirstModel();
        if (Templates) Templates->Initialize();
        if (ImageBox) ImageBox->UpdateEnabled = true;
        Program->StartMonitoring();
        // The recovery notice is in sight when the window comes up.
        if (Program->RecoveryReported && RB_Alarms) {
            RB_Alarms->setChecked(true);
            RB_AlarmsClick();
        }
    });
}

bool TFormMain::FormCloseQuery() {
    if (FClosed) return true;
    bool result = true;
    // A failure here is reported and the window closes.
    Guard("TFormMain", "FormCloseQuery", [&] {
        if (FUnattended)
            Program->SaveRecovery();
        else
            result = !Program || !Program->ModelFile || Program->ModelFile->DlgClose();
        if (result && Program && Program->LogFile) Program->LogFile->WriteCloseToLog();
    });
    FClosed = result;
    return result;
}

QString TFormMain::RecoveryFileFor(const QString& modelFile) { return TProgram::RecoveryFileFor(modelFile); }

void TFormMain::CloseUnattended() {
    Guard("TFormMain", "CloseUnattended", [&] {
        // A load in progress is abandoned first; the close follows once the reader has stopped.
        if (Program && Program->ModelFile && Program->ModelFile->Loading()) {
            Program->ModelFile->AbandonLoad();
            QTimer::singleShot(10, this, [this] { CloseUnattended(); });
            return;
        }
        FUnattended = true;
        if (close()) QCoreApplication::quit();
        FUnattended = false;
    });
}

// Connects the two ways in which the program can be ended from outside: a termination signal, and
// the session manager at logout.
void TFormMain::WatchTermination() {
    Guard("TFormMain", "WatchTermination", [&] {
        // The handler is not tied to the window's lifetime the way a Qt connection is, so it holds
        // a QPointer, which turns null when the window is destroyed.
        Signals::OnTerminate([window = QPointer<TFormMain>(this)] {
            if (window) window->CloseUnattended();
        });
        connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
            // A session manager that lets the program ask gets the normal question; one that does
            // not (or a logout that cannot wait) gets the unattended close.
            if (manager.allowsInteraction()) {
                const bool mayClose = FormCloseQuery();
                // Ends the interaction as soon as the question is answered, so the session manager
                // can let other programs ask theirs.
                manager.release();
                if (!mayClose) {
                    // Stops the logout, since the user chose to keep the program open.
                    manager.cancel();
                    return;
                }
                // Does not ask a second time, because FormCloseQuery has remembered the yes.
                close();
                QCoreApplication::quit();
            } else {
                CloseUnattended();
            }
        });
    });
}

// The window's close button, the Exit item and calls of close() all come through here, so the
// query cannot be passed by.
void TFormMain::closeEvent(QCloseEvent* event) {
    if (FormCloseQuery())
        event->accept();
    else
        event->ignore();
}

void TFormMain::MM_PropertiesClick() {
    Guard("TFormMain", "MM_PropertiesClick", [&] {
        if (!FormModelProperties) return;
        // The three calls together also bring the form to the front when it is already open behind
        // another window.
        FormModelProperties->show();
        FormModelProperties->raise();
        FormModelProperties->activateWindow();
    });
}

void TFormMain::MM_NewClick() {
    Guard("TFormMain", "MM_NewClick", [&] {
        if (!Program->ModelFile->DlgClose()) return;
        App->Model->Close();
        new TFormView(QStringLiteral("New Network"), 0, 0, false);
        App->Start();
        App->Model->Changed = false;
    });
}

void TFormMain::MM_OpenClick() {
    Guard("TFormMain", "MM_OpenClick", [&] {
        Program->ModelFile->DlgOpen();
        App->Start();
    });
}

void TFormMain::MM_SaveClick() {
    Guard("TFormMain", "MM_SaveClick", [&] { Program->ModelFile->DlgSave(); });
}

void TFormMain::MM_SaveAsClick() {
    Guard("TFormMain", "MM_SaveAsClick", [&] { Program->ModelFile->DlgSaveAs(); });
}

void TFormMain::MM_PrintAllClick() {
    Guard("TFormMain", "MM_PrintAllClick", [&] {
        // One print job per network, in the order of the network list.
        PrintViews(TFormView::ClassVar().List.Snapshot());
    });
}

void TFormMain::MM_PrintPageClick() {
    Guard("TFormMain", "MM_PrintPageClick", [&] {
        if (TFormView* v = TFormView::GetSelected()) PrintViews({v});
    });
}

void TFormMain::MM_PrintSetupClick() {
    Guard("TFormMain", "MM_PrintSetupClick", [&] { RunPrintDialog(QStringLiteral("Print Setup")); });
}

bool TFormMain::RunPrintDialog(const QString& title) {
    QPrintDialog dialog(PagePrint::CurrentPrinter(), this);
    dialog.setWindowTitle(title);
    return dialog.exec() == QDialog::Accepted;
}

void TFormMain::PrintViews(const std::vector<TFormView*>& views) {
    // Without a queue or a file there is nowhere to print: the user chooses one first.
    if (!PagePrint::PrinterChosen() && !RunPrintDialog(QStringLiteral("Print"))) return;
    QString failure;
    if (!PagePrint::PrintPages(views, nullptr, &failure, TimeBar ? TimeBar->PictureMoment() : nullptr) && !failure.isEmpty())
        MessageDlg(this, QMessageBox::Warning, App->AppName, QStringLiteral("Nothing could be printed: ") + failure + QStringLiteral("."),
                   QMessageBox::Ok, QMessageBox::Ok);
}

void TFormMain::MM_ExitClick() {
    Guard("TFormMain", "MM_ExitClick", [&] { close(); });
}

void TFormMain::MM_HintsClick() {
    Guard("TFormMain", "MM_HintsClick", [&] {
        // The action toggled its own check mark before this handler ran.
        ShowHints = MM_Hints->isChecked();
        SetHintsShown(ShowHints);
        // FormCreate reads this value back at the next start.
        TRegis::RegistryPutBool(QStringLiteral("Hints"), ShowHints);
    });
}

// Starts the graph and stops the history. Either pointer may still be null, and is then skipped.
void TFormMain::RB_NodeStatisticsClick() {
    Guard("TFormMain", "BottomPanelRadioButton", [&] {
        if (NodeStatistics) NodeStatistics->Activate();
        if (ServiceHistory) ServiceHistory->Deactivate();
    });
}

void TFormMain::RB_ServiceHistoryClick() {
    Guard("TFormMain", "RB_ServiceHistoryClick", [&] {
        // The panel being left is stopped before the new one is started.
        if (NodeStatistics) NodeStatistics->Deactivate();
        if (ServiceHistory) ServiceHistory->Activate();
    });
}

void TFormMain::RB_AlarmsClick() {
    Guard("TFormMain", "RB_AlarmsClick", [&] {
        if (NodeStatistics) NodeStatistics->Deactivate();
        if (ServiceHistory) ServiceHistory->Deactivate();
        Alarms->Activate();
    });
}

void TFormMain::RB_BugsClick() {
    Guard("TFormMain", "RB_BugsClick", [&] {
        if (NodeStatistics) NodeStatistics->Deactivate();
        if (ServiceHistory) ServiceHistory->Deactivate();
        Bugs->Activate();
    });
}

// Adds the window's tools to PopupMenu1, a menu made elsewhere; the entries sit there, but their
// handlers belong to this window.
void TFormMain::AddToolMenuItems() {
    QMenu* node = PopupMenus()->PopupMenu1;
    node->addSeparator();
    PU_PortTester = node->addAction(QStringLiteral("&Port Tester"), this, &TFormMain::PU_PortTesterClick);
    PU_PortTester->setObjectName(QStringLiteral("PU_PortTester"));
    PU_SnmpManager = node->addAction(QStringLiteral("&Snmp Manager"), this, &TFormMain::PU_SnmpManagerClick);
    PU_SnmpManager->setObjectName(QStringLiteral("PU_SnmpManager"));
    // Starts hidden, so the entry appears only after some code makes it visible.
    PU_SnmpManager->setVisible(false);
}

// Each click opens another tester, so several can be open side by side. No pointer is kept; this
// window is the parent and owns them.
void TFormMain::PU_PortTesterClick() {
    Guard("TFormMain", "PU_PortTesterClick", [&] {
        auto* tester = new TFormPortTester(this);
        tester->Init();
        tester->show();
    });
}

void TFormMain::PU_SnmpManagerClick() {
    Guard("TFormMain", "PU_SnmpManagerClick", [&] { (new TFormSnmpMan(this))->show(); });
}

// Runs once a second and compares the item at the tree's top left corner with the one seen last
// time. Scrolling, as well as adding or removing items, can change it; polling notices each of
// these within a second. Null stands for an empty tree or no tree.
void TFormMain::UpdateTimerTimer() {
    Guard("TFormMain", "UpdateTimerTimer", [&] {
        QTreeWidgetItem* top = TreeView ? TreeView->itemAt(0, 0) : nullptr;
        if (top != FTopItem) {
            FTopItem = top;
            Q_EMIT TopItemChanged();
        }
    });
}

void TFormMain::PC_TreeViewChange() {
    Guard("TFormMain", "PC_TreeViewChange", [&] {
        // Only the switch to the icon sheet needs work; going back to Networks changes nothing
        // here.
        if (PC_TreeView->currentWidget() != TS_NodeIcons) return;
        // The sheet may have got another width while it was hidden, so the icons are laid out
        // anew.
        if (Templates) Templates->Arrange();
        // Icons can only be dropped on a view that is in front.
        if (TFormView* v = TFormView::GetSelected()) {
            v->Select(true);
            // The selected network view has just been brought to the front, so the flag that says
            // the history is shown is cleared with it.
            ClTreeView::HistoryShown = false;
        }
    });
}

// Dragging the splitter changes the width of the icon sheet, and the icons have to be laid out for
// the new width.
void TFormMain::Splitter1Moved() {
    Guard("TFormMain", "Splitter1Moved", [&] {
        if (Templates) Templates->Arrange();
    });
}
