/*
 * Shows the networks as a tree and turns clicks and drags in it into selections and a new order in
 * the model. An item carries a bare object pointer, and its depth, from ItemLevel, decides the
 * type that pointer is cast to, so depth and object must agree. Any change of the current item
 * runs Change; a mouse press first gets Qt's own handling, which may run Change, and then
 * MouseDown. A network drag starts there and ends in DragDrop, where MoveNetwork reorders the view
 * registry and the items together.
 */
#include "model/U_TreeView.h"

#include "core/U_App.h"
#include "core/U_GenProc.h"
#include "core/U_Guard.h"
#include "model/U_FormView.h"
#include "model/U_NodeInt.h"
#include "model/U_ModelEvents.h"
#include "model/U_Root.h"

#include "model/U_ServiceToMonitor.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

namespace {
// NetworkTree() prefers the installed tree. Without one it creates a parentless tree on first use
// and keeps it, so callers get a tree even when no window has set one. Items are not carried over
// from one to the other.
ClTreeView* Installed = nullptr;
ClTreeView* Own = nullptr;
constexpr int ObjectRole = Qt::UserRole;
constexpr int StateRole = Qt::UserRole + 1;
} // namespace

ClTreeView::ClTreeView(QWidget* parent) : QTreeWidget(parent) {
    setObjectName(QStringLiteral("TreeView"));
    setHeaderHidden(true);
    setColumnCount(1);
    // Assistive tools read the hidden header too: it names the tree, not the column number.
    setHeaderLabel(QStringLiteral("Networks"));
    setAccessibleName(QStringLiteral("Networks"));
        // A collapsed network or node shows the button that opens it: without one nothing tells
    // that it holds anything.
    setRootIsDecorated(true);
    setItemsExpandable(true);
    setIndentation(12);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) { Change(item); });
    connect(this, &QTreeWidget::itemExpanded, this, [this] { Expanded(); });
    connect(this, &QTreeWidget::itemCollapsed, this, [this] { Collapsed(); });
}

void ClTreeView::Expanded() {
    Guard("ClTreeView", "Expanded", [&] {
        if (FExpandedOn) Q_EMIT ModelEvents()->UpdateStatusImages();
    });
}

void ClTreeView::Collapsed() {
    Guard("ClTreeView", "Collapsed", [&] { Q_EMIT ModelEvents()->UpdateStatusImages(); });
}

// Opens the current item and all that lies below it, not the whole tree. The expansion handler is
// off meanwhile, so the status images are updated once at the end and not again for each opened
// item.
void ClTreeView::ExpandAll() {
    Guard("ClTreeView", "ExpandAll", [&] {
        QTreeWidgetItem* item = currentItem();
        if (!item) return;
        setUpdatesEnabled(false);
        SetExpandedHandler(false);
        QList<QTreeWidgetItem*> todo{item};
        while (!todo.isEmpty()) {
            QTreeWidgetItem* i = todo.takeLast();
            i->setExpanded(true);
            for (int c = 0; c < i->childCount(); ++c) todo.append(i->child(c));
        }
        setUpdatesEnabled(true);
        Q_EMIT ModelEvents()->UpdateStatusImages();
        SetExpandedHandler(true);
    });
}

// While this is set, choosing a network in the tree leaves the selected view as it is; choosing an
// interface still selects it.
bool ClTreeView::HistoryShown = false;

// Acts on networks and interfaces only; a monitored service is selected by MouseDown. The item's
// pointer is looked up in the registry before it is used, so an item whose object is no longer
// registered does nothing. Comparing with the present selection keeps Select and Change from
// calling each other in circles.
void ClTreeView::Change(QTreeWidgetItem* item) {
    Guard("ClTreeView", "Change", [&] {
        // Items vanish while objects are destroyed; the current item moving then is no choice
        // of the user's.
        if (!item || !App || App->State == App->Starting || TRoot::DestroyDepth > 0) return;
        const int level = ItemLevel(item);
        if (level == 0 && !HistoryShown) {
            auto* view = static_cast<TFormView*>(ItemObject(item));
            // Selecting a view while it is being created makes its item current: nothing to do.
            if (view && TFormView::ClassVar().List.Contains(view) && TFormView::GetSelected() != view) view->Select(false);
        } else if (level == 2) {
            auto* intf = static_cast<TNodeInt*>(ItemObject(item));
            if (intf && TNodeInt::ClassVar().List.Contains(intf) && TNodeInt::GetSelected() != intf) intf->SelectPlus();
        }
    });
}

// Does nothing for an item of another tree or one inside a collapsed branch, so the current item
// is not moved to a place the user cannot see.
void ClTreeView::Select(QTreeWidgetItem* item) {
    Guard("ClTreeView", "Select", [&] {
        if (!item || item->treeWidget() != this) return;
        for (QTreeWidgetItem* p = item->parent(); p; p = p->parent())
            if (!p->isExpanded()) return;
        setCurrentItem(item);
    });
}

void ClTreeView::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    // The item under the mouse becomes current through the tree's own handling first.
    QTreeWidget::mousePressEvent(event);
    MouseDown(event->button(), p.x(), p.y());
}

void ClTreeView::MouseDown(Qt::MouseButton button, int x, int y) {
    Guard("ClTreeView", "MouseDown", [&] {
        // This comes before the checks below, so a press on empty space or during start-up also
        // disconnects the edit box.
        DisConnectEditBox();
        // Monitoring may have stopped on a socket error; the model can still be looked at and
        // edited, so only the start-up keeps the tree from acting.
        if (!App || App->State == App->Starting) return;
        QTreeWidgetItem* item = itemAt(x, y);
        if (!item) return;
        if (button == Qt::RightButton) {
            setCurrentItem(item);
            ShowModelMenu(TMenuKind::Tree, GetCursorX(), GetCursorY());
            return;
        }
        if (button != Qt::LeftButton) return;
        setCurrentItem(item);
        const int level = ItemLevel(item);
        if (level == 0) {
            // A press on the network already highlighted shows it too.
            auto* view = static_cast<TFormView*>(ItemObject(item));
            // Qt reports no change when the pressed item is already current, so Change does not
            // run and the view has to be selected here.
            if (!HistoryShown && view && TFormView::ClassVar().List.Contains(view) && TFormView::GetSelected() != view)
                view->Select(false);
            Drag::BeginDrag(this);
        }
        else if (level == 3)
            TServiceToMonitor::Select(static_cast<TServiceToMonitor*>(ItemObject(item)));
    });
}

void ClTreeView::DragOver(QWidget*, int x, int y, TDragState, bool& accept) {
    Guard("ClTreeView", "DragOver", [&] {
        // The position is relative to the whole widget, while itemAt expects viewport coordinates.
        const QPoint p = viewport()->mapFrom(this, QPoint(x, y));
        QTreeWidgetItem* item = itemAt(p);
        accept = item && ItemLevel(item) == 0;
    });
}

void ClTreeView::DragDrop(QWidget* source, int x, int y) {
    Guard("ClTreeView", "DragDrop", [&] {
        if (source != this) return;
        // The press that began the drag made the dragged network current, so the current item is
        // the one to move.
        MoveNetwork(currentItem(), itemAt(viewport()->mapFrom(this, QPoint(x, y))));
    });
}

void ClTreeView::MoveNetwork(QTreeWidgetItem* s, QTreeWidgetItem* t) {
    Guard("ClTreeView", "DragDrop", [&] {
        if (!s || !t || s == t || ItemLevel(s) != 0 || ItemLevel(t) != 0) return;
        auto& views = TFormView::ClassVar().List;
        int c = views.IndexOf(static_cast<TFormView*>(ItemObject(t)));
        const int d = views.IndexOf(static_cast<TFormView*>(ItemObject(s)));
        if (c < 0 || d < 0) return;
        // The target's index drops by one once a network ahead of it is taken out: moving index 0
        // before index 3 makes the new index 2.
        if (c > d) c = c - 1;
        views.Move(d, c);
        const bool wasCurrent = currentItem() == s;
        const bool expanded = s->isExpanded();
        takeTopLevelItem(indexOfTopLevelItem(s));
        // The target's index is read after s has left the tree, so it needs no correction like the
        // one for the registry. Taking s out also loses its expansion and its place as current
        // item, which is why both were noted beforehand.
        insertTopLevelItem(indexOfTopLevelItem(t), s);
        s->setExpanded(expanded);
        if (wasCurrent) setCurrentItem(s);
        MarkModelChanged();
    });
}

ClTreeView* NetworkTree() {
    if (Installed) return Installed;
    if (!Own) Own = new ClTreeView(nullptr);
    return Own;
}

void SetNetworkTree(ClTreeView* tree) { Installed = tree; }

// Keeps the pointer without owning the object. It must be passed as the type that belongs to the
// item's level, since readers cast straight back from void*.
void SetItemObject(QTreeWidgetItem* item, void* object) {
    if (item) item->setData(0, ObjectRole, QVariant::fromValue(object));
}

void* ItemObject(const QTreeWidgetItem* item) { return item ? item->data(0, ObjectRole).value<void*>() : nullptr; }

// Draws a bullet on first use and keeps it for later calls. Index 3 takes the colour of status 2;
// an index outside 1 to 4 gives an empty icon.
QIcon StateBullet(int index) {
    static QIcon bullets[5];
    if (index < 1 || index > 4) return QIcon();
    if (bullets[index].isNull()) {
        QPixmap pm(12, 12);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(StatusColor(index - 1));
        p.drawEllipse(QRectF(2, 2, 8, 8));
        // Painting has to end before the pixmap is copied into the icon.
        p.end();
        bullets[index] = QIcon(pm);
    }
    return bullets[index];
}

// Both the state number and the bullet are derived from FState, so no icon is stored in the item.
QVariant TStateItem::data(int column, int role) const {
    if (column == 0 && role == StateRole) return FState;
    if (column == 0 && role == Qt::DecorationRole && FState >= 1 && FState <= 4)
        return QVariant::fromValue(StateBullet(FState));
    return QTreeWidgetItem::data(column, role);
}

void TStateItem::SetState(int index) {
    if (index == FState) return;
    FState = index;
    // FState changes without setData, so the view must be told to repaint.
    emitDataChanged();
}

// A TStateItem keeps its own state; any other item holds the index under StateRole and its bullet
// as a stored icon. An unset role reads 0, so setting 0 on a new plain item changes nothing.
void SetStateIndex(QTreeWidgetItem* item, int index) {
    if (!item) return;
    if (item->type() == TStateItem::ItemType) return static_cast<TStateItem*>(item)->SetState(index);
    if (item->data(0, StateRole).toInt() == index) return;
    item->setData(0, StateRole, index);
    item->setIcon(0, StateBullet(index));
}

int StateIndex(const QTreeWidgetItem* item) {
    if (item && item->type() == TStateItem::ItemType) return static_cast<const TStateItem*>(item)->State();
    return item ? item->data(0, StateRole).toInt() : 0;
}

// Counts the steps up to the top: a network gives 0, an interface 2 and a null item -1.
int ItemLevel(const QTreeWidgetItem* item) {
    int level = -1;
    for (; item; item = item->parent()) ++level;
    return level;
}

void DeleteTreeItem(QTreeWidgetItem* item) {
    if (!item) return;
    // Children belong to objects of their own that delete them; they leave the item first.
    while (item->childCount() > 0) item->takeChild(item->childCount() - 1);
    delete item;
}
