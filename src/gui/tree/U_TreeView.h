#pragma once
// The network tree: networks, their nodes, the nodes' interfaces and their monitored services,
// each item with a bullet for its status (state image index status + 1: 1 DOWN red, 2 LATE blue,
// 3 UP green, 4 UNKNOWN black). Each item's data refers to the object it stands for. The model
// keeps what the tree shows (model/U_TreeData.h); a tree builds its items from it when made and
// follows the model's Tree* signals, keeping the map from objects to items itself.
#include "model/U_TreeData.h"
#include "gui/views/P_Drag.h"

#include <QHash>
#include <QTreeWidget>

class ClTreeView : public QTreeWidget, public TDragClient {
    Q_OBJECT
public:
    // Shows the model as it is and follows it from then on.
    explicit ClTreeView(QWidget* parent);
    // The item of a network, node, interface or monitored service (none: not in the tree).
    QTreeWidgetItem* Item(const void* object) const { return FItems.value(object, nullptr); }
    // Makes item the selection, but only when it is visible (all ancestors expanded).
    void Select(QTreeWidgetItem* item);
    // The selection changed: a network selects its view, an interface selects itself with its
    // node. Ignored while the program starts.
    void Change(QTreeWidgetItem* item);
    // While true, Change leaves the views alone (the status history image is shown instead).
    static bool HistoryShown;

    // Mouse press at (x, y) of the item area: a network item starts a drag (to reorder the
    // networks), a monitored service item selects the service.
    void MouseDown(Qt::MouseButton button, int x, int y);
    void DragOver(QWidget* source, int x, int y, TDragState state, bool& accept) override;
    void DragDrop(QWidget* source, int x, int y) override;
    // Moves network s just before network t in the model's order, which the tree follows.
    void MoveNetwork(QTreeWidgetItem* s, QTreeWidgetItem* t);
    // Expanding or collapsing redraws the status history image, whose rows follow the tree;
    // "&Expand All" switches that off while it works.
    void Expanded();
    void Collapsed();
    void SetExpandedHandler(bool on) { FExpandedOn = on; }
    // Expands the current item and all below it, redrawing the history image once.
    void ExpandAll();

Q_SIGNALS:
    // Rows came into sight or left it, or moved, by the tree's own doing (expanding, collapsing,
    // networks reordered): the status history image, whose strips follow the rows, redraws.
    void RowsChanged();

private:
    bool FExpandedOn = true;
    QHash<const void*, QTreeWidgetItem*> FItems;
    // An item for the entry with every item under it, registered, in no tree yet.
    QTreeWidgetItem* Make(const TreeData::TEntry& entry);
    // Forgets the items under item (and item itself when self).
    void Forget(QTreeWidgetItem* item, bool self);
    void Rebuild();
    // What the model announces.
    void Added(int level, void* object);
    void Removed(void* object);
    void Changed(int level, void* object);
    void StateChanged(int level, void* object);
    void Filled(TFormView* view);
    void Reordered();
    void Current(void* object, bool whenVisible);
    void Cleared();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// The tree of the main window; without one (tests, tools) a hidden tree of its own, made on the
// first call. A program without windows never asks, so it has no tree.
ClTreeView* NetworkTree();
// NetworkTree()'s item of an object (none: not in the tree).
QTreeWidgetItem* TreeItem(const void* object);
// Installs the main window's tree.
void SetNetworkTree(ClTreeView* tree);

// An item whose bullet is drawn from its state index: a change of state is one change notice to
// the tree instead of one for the index and one for the icon, which counts with many thousand
// monitored services.
class TStateItem : public QTreeWidgetItem {
public:
    static constexpr int ItemType = QTreeWidgetItem::UserType + 1;
    TStateItem() : QTreeWidgetItem(ItemType) {}
    QVariant data(int column, int role) const override;
    void SetState(int index);
    int State() const { return FState; }

private:
    int FState = 0;
};

// The object an item stands for, and the item's state image index (0: none).
void SetItemObject(QTreeWidgetItem* item, void* object);
void* ItemObject(const QTreeWidgetItem* item);
void SetStateIndex(QTreeWidgetItem* item, int index);
int StateIndex(const QTreeWidgetItem* item);
// The bullet of a state image index 1..4 (the ImageList1 pictures).
QIcon StateBullet(int index);
// The item's level: 0 network, 1 node, 2 interface, 3 monitored service.
int ItemLevel(const QTreeWidgetItem* item);
