#pragma once
// The main window: the frame of the whole program. It has the program's domain objects built in
// their fixed order when created (app/U_Program.h) and its windows on top, starts monitoring on
// its first activation and asks before it closes.
#include <QMainWindow>
#include <QStringList>
#include <vector>

class QAction;
class QMenu;
class QRadioButton;
class QSplitter;
class QStackedWidget;
class QStatusBar;
class QTabWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class TAlarmsPanel;
class TFormAbout;
class TFormInfo;
class TFormDefaultIntProperties;
class TFormModelProperties;
class TNodeStatistics;
class TServiceHistory;
class TTemplates;
class TEditBox;
class TProgram;
class TTimeBar;

class TFormMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TFormMain(QWidget* parent = nullptr);
    // The domain objects under the windows (for the entry routine, which hands them on).
    TProgram* Domain() const { return Program; }
    ~TFormMain() override;

    void FormCreate();
    void FormShow();
    void FormActivate();
    bool FormCloseQuery();
    void UpdateCaption();
    // SIGTERM, SIGINT and the end of the desktop session: the window closes as after File|Exit
    // but asks nothing; unsaved changes go to a recovery file beside the model.
    void CloseUnattended();
    // Lets the signals and the session manager close the window that way.
    void WatchTermination();
    // The recovery file for the model file name (empty: a model that has no file yet).
    static QString RecoveryFileFor(const QString& modelFile);

    void MM_NewClick();
    void MM_OpenClick();
    void MM_SaveClick();
    void MM_SaveAsClick();
    void MM_PrintAllClick();
    void MM_PrintPageClick();
    void MM_PrintSetupClick();
    void MM_ExitClick();
    void MM_HintsClick();
    void MM_PropertiesClick();
    void RB_NodeStatisticsClick();
    void RB_ServiceHistoryClick();
    void RB_AlarmsClick();
    void RB_BugsClick();
    void UpdateTimerTimer();
    void PU_PortTesterClick();
    void PU_SnmpManagerClick(); // its item is hidden
    void PC_TreeViewChange();
    void Splitter1Moved();

    // The model file's name, shown in the caption (empty: no file).
    QString ModelFileName;
    bool FirstActivated = false;
    bool ShowHints = true;

    QWidget* P_TreeView = nullptr;
    QTabWidget* PC_TreeView = nullptr;
    QWidget* TS_Networks = nullptr;
    QWidget* TS_NodeIcons = nullptr;
    QSplitter* Splitter1 = nullptr;
    QStackedWidget* ViewArea = nullptr;
    QSplitter* VertSplitter = nullptr;
    QWidget* BottomPanelLarge = nullptr;
    QWidget* Panel1 = nullptr;
    QStackedWidget* BottomPanel = nullptr;
    QWidget* StatusBarPanel = nullptr;
    QStatusBar* StatusBar = nullptr;
    // The panels that show the Bugs and Alarms lists.
    TAlarmsPanel* BugsPanel = nullptr;
    TAlarmsPanel* AlarmsPanel = nullptr;
    // Under the view area; the print jobs show the moment it shows.
    TTimeBar* TimeBar = nullptr;
    QRadioButton* RB_NodeStatistics = nullptr;
    QRadioButton* RB_ServiceHistory = nullptr;
    QRadioButton* RB_Alarms = nullptr;
    QRadioButton* RB_Bugs = nullptr;
    QMenu* FileMenu = nullptr;
    QMenu* OptionsMenu = nullptr;
    QMenu* ReportsMenu = nullptr;
    QMenu* HelpMenu = nullptr;
    QAction* MM_New = nullptr;
    QAction* MM_Open = nullptr;
    QAction* MM_Save = nullptr;
    QAction* MM_SaveAs = nullptr;
    QAction* MM_PrintAll = nullptr;
    QAction* MM_PrintPage = nullptr;
    QAction* MM_PrintSetup = nullptr;
    QAction* MM_Exit = nullptr;
    QAction* MM_Hints = nullptr;
    QAction* MM_Properties = nullptr;
    QAction* PU_PortTester = nullptr;
    QAction* PU_SnmpManager = nullptr;
    QTimer* TimerGarb = nullptr;
    QTimer* UpdateTimer = nullptr;
    // The network tree on the "Networks" sheet; its top visible row is watched by UpdateTimer.
    QTreeWidget* TreeView = nullptr;
    // Edits the name of a node, segment or interface in place.
    TEditBox* EditBox = nullptr;
    // The node icons' palette on the "Node Icons" sheet.
    TTemplates* Templates = nullptr;
    // The bottom panel's turnaround graph and status history, made with the layout.
    TNodeStatistics* NodeStatistics = nullptr;
    TServiceHistory* ServiceHistory = nullptr;
    // The windows that live as long as this one, made in FormCreate and opened by the menus.
    TFormAbout* FormAbout = nullptr;
    TFormInfo* FormInfo = nullptr;
    TFormDefaultIntProperties* FormDefaultIntProperties = nullptr;
    TFormModelProperties* FormModelProperties = nullptr;

    static QString NetworksHint();
    static QString NodeIconsHint();

Q_SIGNALS:
    // The tree's top visible row changed: the status history rows follow it.
    void TopItemChanged();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildLayout();
    void BuildMenus();
    // The node menu's items that open the tools' windows.
    void AddToolMenuItems();
    // The print dialog on the program's printer; true when the user accepted it.
    bool RunPrintDialog(const QString& title);
    // Prints views; a failure of the printer or the file is told in a message box.
    void PrintViews(const std::vector<class TFormView*>& views);
    // The domain objects under the windows.
    TProgram* Program = nullptr;
    QTreeWidgetItem* FTopItem = nullptr;
    bool FShown = false;
    bool FUnattended = false;
    // The close query agreed and wrote the closing records: later close events only accept.
    bool FClosed = false;
};

