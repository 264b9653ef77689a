/*
 * Creates the context menus for the drawing and the network tree and carries out their commands. A
 * menu is requested by kind through Menu; its actions are connected to handlers that work on the
 * object selected at that moment, so the selection has to be made before a menu opens. An
 * application-wide event filter adds the keyboard route: Delete triggers the same action as the
 * menu would, and the menu keys open the menu of the selected object. PopupPoint carries the place
 * where new items go from the opening of the menu to its handlers.
 */
#include "gui/editor/U_PopupMenus.h"

#include "gui/common/U_WidgetProc.h"
#include "gui/editor/U_TimeBar.h"
#include "gui/history/U_ImageBox.h"
#include "gui/views/U_ViewControls.h"

#include "core/U_Dialogs.h"
#include "core/U_App.h"
#include "core/U_AppEvents.h"
#include "core/U_Guard.h"
#include <QTabWidget>
#include "model/U_FormView.h"
#include "gui/tree/U_TreeView.h"
#include "model/U_Comments.h"
#include "model/U_Connection.h"
#include "model/U_Node.h"
#include "model/U_Reachability.h"
#include "model/U_NodeInt.h"
#include "model/U_Segment.h"
#include "model/U_SegmentInt.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QMenu>
#include <QMessageBox>
#include <QStackedWidget>


namespace {
// The shared instance, created by PopupMenus() on first use and reset by the destructor, so a
// later call would build a new one instead of returning a dangling pointer.
TPopupMenus* Menus = nullptr;

QWidget* MainWindow() { return MainWidget(); }
QStackedWidget* ViewOwner() { return Views::Area(); }
} // namespace

TPopupMenus* PopupMenus() {
    if (!Menus) Menus = new TPopupMenus(MainWindow());
    return Menus;
}

TPopupMenus::TPopupMenus(QObject* parent) : QObject(parent) {
    // The menus are children of the main window and not of this object, which the destructor has
    // to take into account.
    const auto menu = [](const char* name) {
        auto* m = new QMenu(MainWindow());
        m->setObjectName(QLatin1String(name));
        return m;
    };
    // The menu owns the action; the returned pointer is kept so that the key handling and the
    // state updates can reach it.
    const auto item = [this](QMenu* m, const char* name, const char* caption, void (TPopupMenus::*handler)()) {
        QAction* a = m->addAction(QString::fromUtf8(caption));
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    PopupMenu1 = menu("PopupMenu1");
    PU_DeleteNode = item(PopupMenu1, "PU_DeleteNode", "&Delete Node", &TPopupMenus::PU_DeleteNodeClick);
    PU_MonitorHere = item(PopupMenu1, "PU_MonitorHere", "&Monitor runs on this node", &TPopupMenus::PU_MonitorHereClick);
    PU_MonitorHere->setCheckable(true);
    // The tick and the visibility are worked out at each opening, as the selection and the mark
    // can change in between. If node A is marked, the item appears ticked on A; on an unmarked
    // node B it is hidden as long as there is a local home. setChecked does not emit triggered, so
    // this does not run PU_MonitorHereClick.
    connect(PopupMenu1, &QMenu::aboutToShow, this, [this] {
        TNode* n = TNode::GetSelected();
        const bool marked = Reachability()->MarkedHome(n);
        PU_MonitorHere->setChecked(marked);
        PU_MonitorHere->setVisible(n && (marked || !Reachability()->HasLocalHome()));
    });
    PopupMenu1->addSeparator();
    // The submenu starts empty; FillClientPrograms fills it when the node menu is requested.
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
    MenuSource = this;
    // Installed on the application, the filter sees the key presses of all its widgets, so it must
    // return false for whatever it does not use. Qt drops the filter by itself when this object is
    // destroyed.
    if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
}

bool TPopupMenus::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    // Once per key, at the widget that has the focus (the event passes its parents after it).
    QWidget* focus = QApplication::focusWidget();
    // With no focus widget there is nothing to act on, and a key press seen at any other object is
    // passed through unchanged.
    if (watched != focus || !focus) return false;
    const auto* k = static_cast<QKeyEvent*>(event);
    return SelectedObjectKey(focus, k->key(), k->modifiers());
}

// Returns true when the key was used, which stops it from reaching the focus widget. A return
// inside the guarded lambda leaves only the lambda, so the result travels in handled.
bool TPopupMenus::SelectedObjectKey(QWidget* focus, int key, Qt::KeyboardModifiers modifiers) {
    bool handled = false;
    Guard("TPopupMenus", "SelectedObjectKey", [&] {
        // Delete on the numeric keypad arrives with the keypad modifier; once that is removed it
        // counts as a plain Delete. Shift+Delete still has a modifier and is not taken.
        modifiers &= ~Qt::KeypadModifier;
        const bool del = key == Qt::Key_Delete && modifiers == Qt::NoModifier;
        const bool menu = (key == Qt::Key_Menu && modifiers == Qt::NoModifier) ||
                          (key == Qt::Key_F10 && modifiers == Qt::ShiftModifier);
        if (!del && !menu) return;
        // isAncestorOf does not count the widget itself, hence the separate comparison.
        const auto within = [focus](QWidget* area) { return area && (area == focus || area->isAncestorOf(focus)); };
        TFormView* view = Views::ViewOf(focus);
        const bool onDrawing = view;
        // On a drawing both Delete and the menu keys work; in the network tree only Delete does.
        // Elsewhere the key is left alone.
        if (!onDrawing && !(del && within(NetworkTree()))) return;
        // Typing keeps its Delete.
        if (del) {
            // The parents are searched too, because the focus may be on a widget inside an editor.
            // Read-only fields do not hold the key back, as Delete has no use in them.
            for (QWidget* w = focus; w; w = w->parentWidget()) {
                if (auto* e = qobject_cast<QLineEdit*>(w); e && !e->isReadOnly()) return;
                if (auto* e = qobject_cast<QPlainTextEdit*>(w); e && !e->isReadOnly()) return;
            }
        }
        TRoot* object = SelectedObject;
        // Never an object of another network than the one in front of the user.
        if (object && onDrawing && object->View != view) object = nullptr;
        // Delete goes through the menu's own action, so the key and the menu share one handler and
        // one enabled state.
        if (del) {
            QAction* item = nullptr;
            if (dynamic_cast<TNode*>(object)) item = PU_DeleteNode;
            else if (dynamic_cast<TSegment*>(object)) item = PU_DeleteSegment;
            else if (dynamic_cast<TComments*>(object)) item = PU_DeleteMemo;
            else if (dynamic_cast<TConnection*>(object)) item = PU_DeleteConnection;
            else if (dynamic_cast<TNodeInt*>(object)) item = Pu_DeleteNodeInt;
            else if (dynamic_cast<TSegmentInt*>(object)) item = PU_DeleteSegmentInterface;
            // Triggering a disabled action would do nothing, but returning here also leaves
            // handled false, so the key goes on to the focus widget.
            if (!item || !item->isEnabled()) return;
            item->trigger();
            handled = true;
            return;
        }
        // There is no mouse position for a menu opened by key, so it appears at the centre of the
        // object's control, or of the focus widget if there is no object or it has no control.
        QWidget* at = object && Views::Control(object) ? Views::Control(object) : focus;
        const QPoint p = at->mapToGlobal(at->rect().center());
        if (object) {
            object->ShowPopUp(p.x(), p.y());
        } else if (onDrawing) {
            // The network menu's commands use the selected view and PopupPoint, so both are set
            // before it opens. The point is converted from screen to page coordinates, since new
            // segments and memos are placed with it.
            view->Select(false);
            PopupPoint = Views::Page(view)->mapFromGlobal(p);
            ShowModelMenu(TMenuKind::Network, p.x(), p.y());
        } else {
            return;
        }
        handled = true;
    });
    return handled;
}

// The globals are reset only if they still refer to this object, so that another instance's
// registration survives.
TPopupMenus::~TPopupMenus() {
    if (Menus == this) Menus = nullptr;
    if (MenuSource == this) MenuSource = nullptr;
    // With a main window the menus are its children and are deleted by it. Without one they have
    // no parent and are deleted here; the Clients submenu belongs to PopupMenu1 and goes with it.
    if (!MainWindow())
        for (QMenu* m : {PopupMenu1, PopupMenu2, PopupMenu3, PopupMenu4, PopupMenu5, PopupMenu6, PopupMenu7, PopupMenu8, PopupMenu9}) delete m;
}

QMenu* TPopupMenus::Menu(TMenuKind kind) {
    switch (kind) {
    case TMenuKind::Node:
        // The client programs are listed anew for each request, so the submenu matches the node
        // selected now.
        FillClientPrograms();
        return PopupMenu1;
    case TMenuKind::Network: return PopupMenu2;
    case TMenuKind::Memo: return PopupMenu3;
    case TMenuKind::Tree: return PopupMenu5;
    case TMenuKind::NodeInt: return PopupMenu6;
    case TMenuKind::Segment: return PopupMenu7;
    case TMenuKind::SegmentInt: return PopupMenu8;
    case TMenuKind::Connection: return PopupMenu9;
    case TMenuKind::ClientPrograms: return PU_ClientPrograms;
    }
    return nullptr;
}

void TPopupMenus::FillClientPrograms() {
    Guard("TPopupMenus", "FillClientPrograms", [&] {
        QMenu* clients = PU_ClientPrograms;
        if (!clients) return;
        // A copy of the list, because removeAction changes the menu's own list during the loop.
        const QList<QAction*> old = clients->actions();
        for (qsizetype i = old.size() - 1; i >= 0; --i) {
            clients->removeAction(old[i]);
            delete old[i];
        }
        // For example "R&D" becomes the caption "R&&D", which is displayed as "R&D", while the
        // action's data keeps the plain name for ClientProgramsClick.
        for (const QString& name : TNode::ClientPrograms()) {
            // A "&" in a name is shown as itself, not taken as the item's accelerator mark.
            QAction* a = clients->addAction(QString(name).replace(QLatin1Char('&'), QStringLiteral("&&")));
            a->setData(name);
            // With the action as context, the connection disappears when the next filling deletes
            // the action.
            connect(a, &QAction::triggered, a, [this, a] { ClientProgramsClick(a); });
        }
        // With no programs the submenu is greyed out instead of opening empty.
        clients->setEnabled(!clients->actions().isEmpty());
    });
}

void TPopupMenus::ClientProgramsClick(QAction* menuItem) {
    Guard("TPopupMenus", "ClientProgramsClick", [&] {
        // The name comes from the action's data; the caption is the fallback for an action that
        // carries none.
        if (!menuItem) return;
        // The item carries the service's name itself: its caption has the accelerator marks.
        TNode::RunClientProgram(menuItem->data().isValid() ? menuItem->data().toString() : menuItem->text());
    });
}

void TPopupMenus::PU_MonitorHereClick() {
    Guard("TPopupMenus", "PU_MonitorHereClick", [&] {
        // A checkable action switches its tick before it emits triggered, so isChecked() is
        // already the state the user wants: ticked marks the node, unticked takes the mark away.
        if (TNode* n = TNode::GetSelected()) Reachability()->SetMarkedHome(n, PU_MonitorHere->isChecked());
    });
}

void TPopupMenus::PU_DeleteNodeClick() {
    Guard("TPopupMenus", "PU_DeleteNodeClick", [&] {
        if (TNode* n = TNode::GetSelected()) n->Destroy(false);
    });
}

void TPopupMenus::PU2_AddSegmentClick() {
    Guard("TPopupMenus", "PU2_AddSegmentClick", [&] {
        if (TFormView* v = TFormView::GetSelected())
            new TSegment(PopupPoint.x(), PopupPoint.y(), 400, 4, v, QStringLiteral("segment"), false);
    });
}

void TPopupMenus::PU2_NewFormClick() {
    Guard("TPopupMenus", "PU2_NewFormClick", [&] { new TFormView(QStringLiteral("New Network"), 0, 0, false); });
}

void TPopupMenus::PU_AddMemoClick() {
    Guard("TPopupMenus", "PU_AddMemoClick", [&] {
        if (TFormView* v = TFormView::GetSelected()) new TComments(PopupPoint.x(), PopupPoint.y(), 200, 60, v, false);
    });
}

void TPopupMenus::PU2_DeleteFormClick() {
    Guard("TPopupMenus", "PU2_DeleteFormClick", [&] {
        // The default answer is No, so pressing Enter in the question keeps the network.
        TFormView* v = TFormView::GetSelected();
        if (!v) return;
        const auto answer = MessageDlg(MainWindow(), QMessageBox::Warning, QStringLiteral("Warning"),
                                       QStringLiteral("Are you sure to delete this entire network ?"),
                                       QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes) return;
        v->Destroy(false);
        // Deleting the last network creates a new empty one, so the user is not left without a
        // view to draw on.
        if (TFormView::ClassVar().List.Count() == 0)
            new TFormView(QStringLiteral("New Network"), 0, 0, false);
    });
}

void TPopupMenus::PU_CopyToClipBoardClick() {
    Guard("TPopupMenus", "PU_CopyToClipBoardClick", [&] {
        // Without a time bar the picture is made with no moment given.
        if (TFormView* v = TFormView::GetSelected()) v->SaveToClipBoard(TimeBar ? TimeBar->PictureMoment() : nullptr);
    });
}

void TPopupMenus::PU_DeleteMemoClick() {
    Guard("TPopupMenus", "PU_DeleteMemoClick", [&] {
        // The kind of the object is not tested here: the command relies on the memo being selected
        // when its menu opens. SelectedObjectKey tests the kind before it triggers this.
        if (SelectedObject) SelectedObject->Destroy(false);
    });
}

void TPopupMenus::PU_ExpandAllClick() { NetworkTree()->ExpandAll(); }

void TPopupMenus::Pu_DeleteNodeIntClick() {
    Guard("TPopupMenus", "Pu_DeleteNodeIntClick", [&] {
        // The interface is removed by way of its connection, which is what gets destroyed. An
        // interface that has no connection is left as it is.
        if (TNodeInt* i = TNodeInt::GetSelected(); i && i->Connection) i->Connection->Destroy(false);
    });
}

void TPopupMenus::PU_DeleteSegmentClick() {
    Guard("TPopupMenus", "PU_DeleteSegmentClick", [&] {
        if (SelectedObject) SelectedObject->Destroy(false);
    });
}

void TPopupMenus::PU_DeleteSegmentInterfaceClick() {
    Guard("TPopupMenus", "PU_DeleteSegmentInterfaceClick", [&] {
        // As with node interfaces, it is the connection that is destroyed, and nothing happens
        // without one.
        if (TSegmentInt* i = TSegmentInt::GetSelected(); i && i->Connection) i->Connection->Destroy(false);
    });
}

void TPopupMenus::PU_DeleteConnectionClick() {
    Guard("TPopupMenus", "PU_DeleteConnectionClick", [&] {
        if (TConnection* c = TConnection::GetSelected()) c->Destroy(false);
    });
}

void TPopupMenus::PU_ChangeViewClick() {
    Guard("TPopupMenus", "PU_ChangeViewClick", [&] {
        // Without an image box there are no statistics to show, so the request for the networks
        // sheet is not sent either.
        if (!ImageBox) return;
        ImageBox->ShowStatistics(ViewOwner());
        Q_EMIT AppEvents()->NetworksSheetWanted();
    });
}

void TPopupMenus::PU_ShowFormsClick() {
    Guard("TPopupMenus", "PU_ShowFormsClick", [&] {
        if (ImageBox) ImageBox->ShowNetworks(ViewOwner());
    });
}
