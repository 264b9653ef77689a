#pragma once
// What the model's objects announce to the windows and panels above them (the Properties
// window, the status history pictures, the edit box, the status bar, the tray icon, the alarm
// actions), and the few services of higher layers the model calls through an interface. The
// model works without any listener; a listener that is destroyed is disconnected by Qt.
#include "core/U_AppEvents.h"

#include <QObject>
#include <QString>

class QMenu;
class TRoot;
class TNode;
class TNodeInt;
class TSegment;
class TConnection;
class TFormView;
class TServiceToMonitor;
class TStatusImage;

class TModelEvents : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    // The number of history columns changed (SetHistoryColumns): the status strips and the
    // turnaround graph take it.
    void HistoryColumnsChanged(int columns);
    // The selection changed: the Properties window shows the object on its page (none clears
    // the page) or makes a sheet ("Node" or "Interface") active.
    void SelectNode(TNode* node);
    void SelectNodeInt(TNodeInt* nodeInt);
    void SelectSegment(TSegment* segment);
    void SelectConnection(TConnection* connection);
    void SelectNetwork(TFormView* view);
    void SelectService(TServiceToMonitor* service);
    void ShowPropertiesSheet(const QString& sheet);

    // The status history image: redraw it; allow or stop its updates.
    void UpdateStatusImages();
    void EnableStatusImages(bool enabled);

    // The selected monitored service changed (none: null): the history panel, the turnaround
    // graph and the status bar's service panel follow it.
    void RefreshHistory();
    void ActiveServiceChanged(TServiceToMonitor* service);
    void DisplayActive();

    // A monitored service showed a status: its strips take the colour, the graph the value.
    void ServiceShown(TServiceToMonitor* service);
    // A service's largest (newMax) or smallest turnaround of the session changed.
    void TurnaroundExtremeChanged(TServiceToMonitor* service, bool newMax);
    // A status change that raises the alarms, while the service's Status still holds the old
    // status and LastResult the new one (the alarm actions listen).
    void ServiceAlarm(TServiceToMonitor* service);

    // The in-place name editor starts renaming an object.
    void EditBoxConnect(TRoot* object);
    // Status bar: clear all panels; show a text in a panel.
    void ClearStatusPanels();
    void StatusDisplay(const QString& text, int panel);
    // The model was closed: it no longer belongs to a file.
    void ModelClosed();
    // The model's rolled-up status changed (the tray icon follows the application icon).
    void ModelStatusChanged();

    // A name look-up gave an interface this address.
    void IpAddressResolved(const QString& address);

    // A segment's discovery sweep: the Properties window's button caption ("Discover" /
    // "Stop"), a new entry with the new count, an entry that got its host name.
    void DiscoverCaption(TSegment* segment, const QString& caption);
    void DiscoveredAppended(TSegment* segment, const QString& entry, int count);
    void DiscoveredChanged(TSegment* segment, int index, const QString& entry);

    // The network tree (levels and data in U_TreeData.h): an object was added at the end of its
    // parent's entries (none come while its network is read in bulk); an object and what is
    // under it go; its text or mark changed; its state index changed; a network read in bulk
    // is complete (what is under it comes at once); the networks' order changed; the tree's
    // current entry should be this object (whenVisible: only if all above it are expanded).
    void TreeAdded(int level, void* object);
    void TreeRemoved(int level, void* object);
    void TreeChanged(int level, void* object);
    void TreeStateChanged(int level, void* object);
    void TreeNetworkFilled(TFormView* view);
    void NetworksReordered();
    void TreeCurrent(int level, void* object, bool whenVisible);
    // The model was closed: no network is left.
    void TreeCleared();
};

// The one events object of the model; it lives as long as the process.
TModelEvents* ModelEvents();

// Ends name editing in the edit box.
void DisConnectEditBox();

// The status history image's strips, made by the history layer for each view, node, interface
// and monitored service (exactly one of the owners is set). None registered: no strips.
class TStatusImageFactory {
public:
    virtual TStatusImage* CreateImage(TFormView* view, TNode* node, TNodeInt* nodeInt, TServiceToMonitor* service) = 0;
    virtual void DestroyImage(TStatusImage* image) = 0;

protected:
    ~TStatusImageFactory() = default;
};
extern TStatusImageFactory* StatusImages;

// The pop-up menus of the model objects, made by the editor.
enum class TMenuKind { Node, Network, Memo, NodeInt, Segment, SegmentInt, Connection, ClientPrograms, Tree };
class TMenuSource {
public:
    virtual QMenu* Menu(TMenuKind kind) = 0;

protected:
    ~TMenuSource() = default;
};
extern TMenuSource* MenuSource;
// The menu of that kind, or none while no editor is there.
QMenu* ModelMenu(TMenuKind kind);
// Opens the menu of that kind at a screen point.
void ShowModelMenu(TMenuKind kind, int x, int y);
