#include "gui/tree/U_TreeView.h"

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
ClTreeView* Installed = nullptr;
ClTreeView* Own = nullptr;
constexpr int ObjectRole = Qt::UserRole;
constexpr int StateRole = Qt::UserRole + 1;
// The grey of a node behind a failed one, as on its picture.
const QColor MarkGrey(128, 128, 128);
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
    TModelEvents* events = ModelEvents();
    connect(events, &TModelEvents::TreeAdded, this, [this](int level, void* object) { Added(level, object); });
    connect(events, &TModelEvents::TreeRemoved, this, [this](int, void* object) { Removed(object); });
    connect(events, &TModelEvents::TreeChanged, this, [this](int level, void* object) { Changed(level, object); });
    connect(events, &TModelEvents::TreeStateChanged, this,
            [this](int level, void* object) { StateChanged(level, object); });
    connect(events, &TModelEvents::TreeNetworkFilled, this, [this](TFormView* view) { Filled(view); });
    connect(events, &TModelEvents::NetworksReordered, this, [this] { Reordered(); });
    connect(events, &TModelEvents::TreeCurrent, this,
            [this](int, void* object, bool whenVisible) { Current(object, whenVisible); });
    connect(events, &TModelEvents::TreeCleared, this, [this] { Cleared(); });
    Rebuild();
}

QTreeWidgetItem* ClTreeView::Make(const TreeData::TEntry& entry) {
    auto* item = new TStateItem;
    item->setText(0, TreeData::Text(entry));
    SetItemObject(item, entry.Object);
    item->SetState(TreeData::State(entry));
    if (TreeData::Marked(entry)) {
        item->setForeground(0, QBrush(MarkGrey));
        item->setToolTip(0, TreeData::Hint(entry));
    }
    FItems.insert(entry.Object, item);
    const std::vector<TreeData::TEntry> children = TreeData::Children(entry);
    if (!children.empty()) {
        QList<QTreeWidgetItem*> made;
        made.reserve(qsizetype(children.size()));
        for (const TreeData::TEntry& c : children)
            if (!FItems.contains(c.Object)) made.append(Make(c));
        // One insertion for all: each on its own would be one change notice apiece.
        item->addChildren(made);
    }
    return item;
}

void ClTreeView::Forget(QTreeWidgetItem* item, bool self) {
    if (!item) return;
    QList<QTreeWidgetItem*> todo;
    if (self)
        todo.append(item);
    else
        for (int c = 0; c < item->childCount(); ++c) todo.append(item->child(c));
    while (!todo.isEmpty()) {
        QTreeWidgetItem* i = todo.takeLast();
        const auto it = FItems.constFind(ItemObject(i));
        if (it != FItems.cend() && it.value() == i) FItems.erase(it);
        for (int c = 0; c < i->childCount(); ++c) todo.append(i->child(c));
    }
}

void ClTreeView::Rebuild() {
    Guard("ClTreeView", "Rebuild", [&] {
        const QSignalBlocker quiet(this);
        FItems.clear();
        clear();
        QList<QTreeWidgetItem*> made;
        for (TFormView* v : TreeData::Networks()) made.append(Make({TreeData::Network, v}));
        addTopLevelItems(made);
        if (QTreeWidgetItem* item = Item(TFormView::GetSelected())) setCurrentItem(item);
    });
}

void ClTreeView::Added(int level, void* object) {
    Guard("ClTreeView", "Added", [&] {
        if (!object || FItems.contains(object)) return;
        const TreeData::TEntry entry{level, object};
        if (level == TreeData::Network) {
            addTopLevelItem(Make(entry));
            return;
        }
        // Under an object the tree does not show (a network still being read), nothing either.
        if (QTreeWidgetItem* parent = Item(TreeData::Parent(entry).Object)) parent->addChild(Make(entry));
    });
}

void ClTreeView::Removed(void* object) {
    Guard("ClTreeView", "Removed", [&] {
        QTreeWidgetItem* item = Item(object);
        if (!item) return;
        Forget(item, true);
        delete item;
    });
}

void ClTreeView::Changed(int level, void* object) {
    Guard("ClTreeView", "Changed", [&] {
        QTreeWidgetItem* item = Item(object);
        if (!item) return;
        const TreeData::TEntry entry{level, object};
        item->setText(0, TreeData::Text(entry));
        const bool marked = TreeData::Marked(entry);
        item->setForeground(0, marked ? QBrush(MarkGrey) : QBrush());
        item->setToolTip(0, TreeData::Hint(entry));
    });
}

void ClTreeView::StateChanged(int level, void* object) {
    if (QTreeWidgetItem* item = Item(object)) SetStateIndex(item, TreeData::State({level, object}));
}

void ClTreeView::Filled(TFormView* view) {
    Guard("ClTreeView", "Filled", [&] {
        QTreeWidgetItem* item = Item(view);
        if (!item) return Added(TreeData::Network, view);
        // What was made before the bulk reading began is made again with the rest, in order.
        Forget(item, false);
        qDeleteAll(item->takeChildren());
        QList<QTreeWidgetItem*> made;
        for (const TreeData::TEntry& c : TreeData::Children({TreeData::Network, view})) made.append(Make(c));
        item->addChildren(made);
    });
}

void ClTreeView::Reordered() {
    Guard("ClTreeView", "Reordered", [&] {
        QTreeWidgetItem* current = currentItem();
        int row = 0;
        {
            // The current item leaving the tree for a moment is no choice of the user's.
            const QSignalBlocker quiet(this);
            for (TFormView* v : TreeData::Networks()) {
                QTreeWidgetItem* item = Item(v);
                if (!item) continue;
                if (topLevelItem(row) != item) {
                    const bool expanded = item->isExpanded();
                    takeTopLevelItem(indexOfTopLevelItem(item));
                    insertTopLevelItem(row, item);
                    item->setExpanded(expanded);
                }
                ++row;
            }
            if (current && current->treeWidget() == this) setCurrentItem(current);
        }
        Q_EMIT RowsChanged();
    });
}

void ClTreeView::Current(void* object, bool whenVisible) {
    QTreeWidgetItem* item = Item(object);
    if (!item) return;
    if (whenVisible)
        Select(item);
    else if (currentItem() != item)
        setCurrentItem(item);
}

void ClTreeView::Cleared() {
    FItems.clear();
    clear();
}

void ClTreeView::Expanded() {
    Guard("ClTreeView", "Expanded", [&] {
        if (FExpandedOn) Q_EMIT RowsChanged();
    });
}

void ClTreeView::Collapsed() {
    Guard("ClTreeView", "Collapsed", [&] { Q_EMIT RowsChanged(); });
}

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
        Q_EMIT RowsChanged();
        SetExpandedHandler(true);
    });
}

bool ClTreeView::HistoryShown = false;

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
        const QPoint p = viewport()->mapFrom(this, QPoint(x, y));
        QTreeWidgetItem* item = itemAt(p);
        accept = item && ItemLevel(item) == 0;
    });
}

void ClTreeView::DragDrop(QWidget* source, int x, int y) {
    Guard("ClTreeView", "DragDrop", [&] {
        if (source != this) return;
        MoveNetwork(currentItem(), itemAt(viewport()->mapFrom(this, QPoint(x, y))));
    });
}

void ClTreeView::MoveNetwork(QTreeWidgetItem* s, QTreeWidgetItem* t) {
    Guard("ClTreeView", "MoveNetwork", [&] {
        if (!s || !t || s == t || ItemLevel(s) != 0 || ItemLevel(t) != 0) return;
        ::MoveNetwork(static_cast<TFormView*>(ItemObject(s)), static_cast<TFormView*>(ItemObject(t)));
    });
}

ClTreeView* NetworkTree() {
    if (Installed) return Installed;
    if (!Own) Own = new ClTreeView(nullptr);
    return Own;
}

QTreeWidgetItem* TreeItem(const void* object) { return NetworkTree()->Item(object); }

void SetNetworkTree(ClTreeView* tree) { Installed = tree; }

void SetItemObject(QTreeWidgetItem* item, void* object) {
    if (item) item->setData(0, ObjectRole, QVariant::fromValue(object));
}

void* ItemObject(const QTreeWidgetItem* item) { return item ? item->data(0, ObjectRole).value<void*>() : nullptr; }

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
        p.end();
        bullets[index] = QIcon(pm);
    }
    return bullets[index];
}

QVariant TStateItem::data(int column, int role) const {
    if (column == 0 && role == StateRole) return FState;
    if (column == 0 && role == Qt::DecorationRole && FState >= 1 && FState <= 4)
        return QVariant::fromValue(StateBullet(FState));
    return QTreeWidgetItem::data(column, role);
}

void TStateItem::SetState(int index) {
    if (index == FState) return;
    FState = index;
    emitDataChanged();
}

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

int ItemLevel(const QTreeWidgetItem* item) {
    int level = -1;
    for (; item; item = item->parent()) ++level;
    return level;
}
