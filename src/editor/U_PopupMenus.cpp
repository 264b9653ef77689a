/*
 * Builds the editor's nine context menus once and carries out their commands. PopupMenus() makes
 * the shared TPopupMenus on first use, and its constructor creates the menus and ties their
 * actions to handler methods. A caller opens a menu with Popup(); the action chosen there later
 * runs its handler. Handlers that act on an existing object look up the selection at that moment,
 * so what they change depends on what is selected when the action fires, not when the menu opened.
 * Those that add a segment or a memo also read PopupPoint, which Popup() leaves as it is.
 */
#include "editor/U_PopupMenus.h"

#include "history/U_ImageBox.h"

#include "core/U_Dialogs.h"
#include "app/U_FormMain.h"
#include "core/U_Guard.h"
#include <QTabWidget>
#include "model/U_FormView.h"
#include "model/U_TreeView.h"
#include "model/U_Comments.h"
#include "model/U_Connection.h"
#include "model/U_Node.h"
#include "model/U_NodeInt.h"
#include "model/U_Segment.h"
#include "model/U_SegmentInt.h"

#include <QAction>
#include <QMenu>
#include <QStackedWidget>

// Written on each Popup() call, even for a null menu or one that is not shown, so it tells which
// menu was last asked for, not which is on screen.
QMenu* TPopupMenus::LastPopup = nullptr;

namespace {
TPopupMenus* Menus = nullptr;

QWidget* ViewOwner() { return FormMain ? static_cast<QWidget*>(FormMain->ViewArea) : nullptr; }
} // namespace

TPopupMenus* PopupMenus() {
    // FormMain is read at this first call and becomes the parent. Since the destructor clears
    // Menus, a call after the object has gone builds a fresh set instead of returning a dangling
    // pointer.
    if (!Menus) Menus = new TPopupMenus(FormMain);
    return Menus;
}

TPopupMenus::TPopupMenus(QObject* parent) : QObject(parent) {
    const auto menu = [](const char* name) {
        // With no main window the menu gets a null parent and nothing in Qt owns it; the
        // destructor deals with that case.
        auto* m = new QMenu(FormMain);
        m->setObjectName(QLatin1String(name));
        return m;
    };
    // Adds one action and connects it with this object as the receiver, so the connection ends
    // with TPopupMenus even if the menu outlives it.
    const auto item = [this](QMenu* m, const char* name, const char* caption, void (TPopupMenus::*handler)()) {
        QAction* a = m->addAction(QString::fromUtf8(caption));
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    PopupMenu1 = menu("PopupMenu1");
    PU_DeleteNode = item(PopupMenu1, "PU_DeleteNode", "&Delete Node", &TPopupMenus::PU_DeleteNodeClick);
    PopupMenu1->addSeparator();
    // A submenu rather than an action: it has no handler, and the constructor leaves it empty.
    PU_ClientPrograms = PopupMenu1->addMenu(QStringLiteral("&Clients"));
    PU_ClientPrograms->setObjectName(QStringLiteral("PU_ClientPrograms"));

    PopupMenu2 = menu("PopupMenu2");
    PU2_AddSegment = item(PopupMenu2, "PU2_AddSegment", "Add &Segment", &TPopupMenus::PU2_AddSegmentClick);
    PU2_NewForm = item(PopupMenu2, "PU2_NewForm", "Add &Network", &TPopupMenus::PU2_NewFormClick);
    PU_AddMemo = item(PopupMenu2, "PU_AddMemo", "Add &Memo", &TPopupMenus::PU_AddMemoClick);
    PopupMenu2->addSeparator();
    PU2_DeleteForm = item(PopupMenu2, "PU2_DeleteForm", "&Delete Network", &TPopupMenus::PU2_DeleteFormClick);
    PopupMenu2->addSeparator();
    PU_CopyToClipBoard =
        item(PopupMenu2, "PU_CopyToClipBoard", "&Copy to Clipboard", &TPopupMenus::PU_CopyToClipBoardClick);

    PopupMenu2->addSeparator();
    PU_ChangeView = item(PopupMenu2, "PU_ChangeView", "&Show Statistics", &TPopupMenus::PU_ChangeViewClick);
    PopupMenu4 = menu("PopupMenu4");
    PU_ShowForms = item(PopupMenu4, "PU_ShowForms", "&Show Networks", &TPopupMenus::PU_ShowFormsClick);
    PopupMenu3 = menu("PopupMenu3");
    PU_DeleteMemo = item(PopupMenu3, "PU_DeleteMemo", "&Delete Memo", &TPopupMenus::PU_DeleteMemoClick);
    PopupMenu5 = menu("PopupMenu5");
    PU_ExpandAll = item(PopupMenu5, "PU_ExpandAll", "&Expand All", &TPopupMenus::PU_ExpandAllClick);
    PopupMenu6 = menu("PopupMenu6");
    Pu_DeleteNodeInt = item(PopupMenu6, "Pu_DeleteNodeInt", "&Delete Interface", &TPopupMenus::Pu_DeleteNodeIntClick);
    PopupMenu7 = menu("PopupMenu7");
    PU_DeleteSegment = item(PopupMenu7, "PU_DeleteSegment", "&Delete Segment", &TPopupMenus::PU_DeleteSegmentClick);
    PopupMenu8 = menu("PopupMenu8");
    PU_DeleteSegmentInterface = item(PopupMenu8, "PU_DeleteSegmentInterface", "&Delete Interface",
                                     &TPopupMenus::PU_DeleteSegmentInterfaceClick);
    PopupMenu9 = menu("PopupMenu9");
    PU_DeleteConnection =
        item(PopupMenu9, "PU_DeleteConnection", "&Delete Connection", &TPopupMenus::PU_DeleteConnectionClick);
}

TPopupMenus::~TPopupMenus() {
    // Forgets the shared pointer just when it is this object, so deleting a separately made
    // instance leaves the shared one registered.
    if (Menus == this) Menus = nullptr;
    // While FormMain exists the menus are left to it, as their parent widget; without it they are
    // deleted here.
    if (!FormMain)
        for (QMenu* m : {PopupMenu1, PopupMenu2, PopupMenu3, PopupMenu4, PopupMenu5, PopupMenu6, PopupMenu7, PopupMenu8, PopupMenu9}) delete m;
}

void TPopupMenus::Popup(QMenu* menu, int x, int y) {
    // Recorded before the test below, so LastPopup is up to date even while NoInteraction keeps
    // menus off the screen.
    LastPopup = menu;
    // QMenu::popup takes global screen coordinates and returns at once, so the handlers run later
    // from the event loop, not inside this call.
    if (menu && !NoInteraction) menu->popup(QPoint(x, y));
}

void TPopupMenus::PU_DeleteNodeClick() {
    Guard("TFormMain", "PU_DeleteNodeClick", [&] {
        if (TNode* n = TNode::GetSelected()) n->Destroy(false);
    });
}

void TPopupMenus::PU2_AddSegmentClick() {
    Guard("TFormMain", "PU2_Addsegment", [&] {
        // The segment belongs to the selected network and is placed at PopupPoint; with no network
        // selected nothing is made.
        if (TFormView* v = TFormView::GetSelected())
            new TSegment(PopupPoint.x(), PopupPoint.y(), 400, 4, v, QStringLiteral("segment"), false);
    });
}

void TPopupMenus::PU2_NewFormClick() {
    Guard("TFormMain", "PU2_NewFormClick", [&] { new TFormView(ViewOwner(), QStringLiteral("New Network"), 0, 0, false); });
}

void TPopupMenus::PU_AddMemoClick() {
    Guard("TFormMain", "PU_AddMemoClick", [&] {
        if (TFormView* v = TFormView::GetSelected()) new TComments(PopupPoint.x(), PopupPoint.y(), 200, 60, v, false);
    });
}

void TPopupMenus::PU2_DeleteFormClick() {
    Guard("TFormMain", "PU2_DeleteFormClick", [&] {
        TFormView* v = TFormView::GetSelected();
        if (!v) return;
        // No is the default button, so pressing Enter without reading the question keeps the
        // network.
        const auto answer = MessageDlg(FormMain, QMessageBox::Warning, QStringLiteral("Warning"),
                                       QStringLiteral("Are you sure to delete this entire network ?"),
                                       QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes) return;
        v->Destroy(false);
        // Counted after Destroy so that the editor is not left without a network: when the last
        // one has gone from List, the count is 0 and an empty "New Network" takes its place.
        if (TFormView::ClassVar().List.Count() == 0)
            new TFormView(ViewOwner(), QStringLiteral("New Network"), 0, 0, false);
    });
}

void TPopupMenus::PU_CopyToClipBoardClick() {
    Guard("TFormMain", "PU_CopyToClipBoardClick", [&] {
        if (TFormView* v = TFormView::GetSelected()) v->SaveToClipBoard();
    });
}

void TPopupMenus::PU_DeleteMemoClick() {
    Guard("TFormMain", "PU_DeleteMemoClick", [&] {
        // SelectedObject is destroyed whatever its type, so the memo has to be the selected object
        // when this runs. PU_DeleteSegmentClick works the same way for a segment.
        if (SelectedObject) SelectedObject->Destroy(false);
    });
}

void TPopupMenus::PU_ExpandAllClick() { NetworkTree()->ExpandAll(); }

void TPopupMenus::Pu_DeleteNodeIntClick() {
    Guard("TFormMain", "PU_DeleteNodeIntClick", [&] {
        // The interface is not destroyed directly: the command goes to its Connection, and an
        // interface without one is left alone. PU_DeleteSegmentInterfaceClick does the same from
        // the segment's end.
        if (TNodeInt* i = TNodeInt::GetSelected(); i && i->Connection) i->Connection->Destroy(false);
    });
}

void TPopupMenus::PU_DeleteSegmentClick() {
    Guard("TFormMain", "PU_DeleteSegmentClick", [&] {
        if (SelectedObject) SelectedObject->Destroy(false);
    });
}

void TPopupMenus::PU_DeleteSegmentInterfaceClick() {
    Guard("TFormMain", "PU_DeleteSegmentInterfaceClick", [&] {
        if (TSegmentInt* i = TSegmentInt::GetSelected(); i && i->Connection) i->Connection->Destroy(false);
    });
}

void TPopupMenus::PU_DeleteConnectionClick() {
    Guard("TFormMain", "PU_DeleteConnectionClick", [&] {
        if (TConnection* c = TConnection::GetSelected()) c->Destroy(false);
    });
}

void TPopupMenus::PU_ChangeViewClick() {
    Guard("TPopupMenus", "PU_ChangeViewClick", [&] {
        if (!ImageBox) return;
        ImageBox->ShowStatistics(FormMain ? FormMain->ViewArea : nullptr);
        // Brings the networks page of the tree's tab control to the front once the statistics are
        // asked for. The test covers a main window whose tabs are not there; the statistics are
        // shown either way.
        if (FormMain && FormMain->PC_TreeView && FormMain->TS_Networks)
            FormMain->PC_TreeView->setCurrentWidget(FormMain->TS_Networks);
    });
}

void TPopupMenus::PU_ShowFormsClick() {
    Guard("TPopupMenus", "PU_ShowFormsClick", [&] {
        if (ImageBox) ImageBox->ShowNetworks(FormMain ? FormMain->ViewArea : nullptr);
    });
}
