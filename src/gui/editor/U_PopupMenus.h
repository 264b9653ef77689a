#pragma once
// The pop-up menus of the model objects and their commands: node, network, memo, interface,
// segment, segment interface and connection. Items that open windows of other parts (the
// Properties window, the port tester) are added by those parts to these menus.
#include "model/U_ModelEvents.h"

#include <QObject>
#include <QPointer>

class QMenu;
class QAction;

class TTimeBar;

class TPopupMenus : public QObject, public TMenuSource {
public:
    explicit TPopupMenus(QObject* parent = nullptr);
    ~TPopupMenus() override;

    QMenu* PopupMenu1 = nullptr; // node
    QMenu* PopupMenu2 = nullptr; // network
    QMenu* PopupMenu3 = nullptr; // memo
    QMenu* PopupMenu4 = nullptr; // status history image
    QMenu* PopupMenu5 = nullptr; // network tree
    QMenu* PopupMenu6 = nullptr; // node interface
    QMenu* PopupMenu7 = nullptr; // segment
    QMenu* PopupMenu8 = nullptr; // segment interface
    QMenu* PopupMenu9 = nullptr; // connection
    QMenu* PU_ClientPrograms = nullptr; // "&Clients", filled by the node
    // The main window's time bar: a page copied to the clipboard shows the moment it shows.
    QPointer<TTimeBar> TimeBar;

    QAction* PU_DeleteNode = nullptr;
    // Checked: the node is the one the monitor runs on (offered where no node has an address of
    // this computer, or while the node carries the mark).
    QAction* PU_MonitorHere = nullptr;
    QAction* PU2_AddSegment = nullptr;
    QAction* PU2_NewForm = nullptr;
    QAction* PU_AddMemo = nullptr;
    QAction* PU2_DeleteForm = nullptr;
    QAction* PU_CopyToClipBoard = nullptr;
    QAction* PU_DeleteMemo = nullptr;
    QAction* PU_ExpandAll = nullptr;
    QAction* Pu_DeleteNodeInt = nullptr;
    QAction* PU_DeleteSegment = nullptr;
    QAction* PU_DeleteSegmentInterface = nullptr;
    QAction* PU_DeleteConnection = nullptr;
    QAction* PU_ChangeView = nullptr;
    QAction* PU_ShowForms = nullptr;

    void PU_DeleteNodeClick();
    void PU_MonitorHereClick();
    void PU2_AddSegmentClick();
    void PU2_NewFormClick();
    void PU_AddMemoClick();
    void PU2_DeleteFormClick();
    void PU_CopyToClipBoardClick();
    void PU_DeleteMemoClick();
    void PU_ExpandAllClick();
    void Pu_DeleteNodeIntClick();
    void PU_DeleteSegmentClick();
    void PU_DeleteSegmentInterfaceClick();
    void PU_DeleteConnectionClick();
    // The status history image in front of the views, and the selected view back.
    void PU_ChangeViewClick();
    void PU_ShowFormsClick();

    // The node menu comes with its "&Clients" submenu filled afresh.
    QMenu* Menu(TMenuKind kind) override;
    // Fills the "&Clients" submenu from the catalogue; enabled only with items.
    void FillClientPrograms();
    // Runs the client program the item names for the selected node.
    void ClientProgramsClick(QAction* menuItem);

    // The keys of the selected object while the focus is on a network view (or, for Delete, the
    // network tree): Delete runs the delete item of the object's menu, Shift+F10 and the Menu key
    // open its menu (the network's menu when no object is selected).
    bool SelectedObjectKey(QWidget* focus, int key, Qt::KeyboardModifiers modifiers);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

TPopupMenus* PopupMenus();
