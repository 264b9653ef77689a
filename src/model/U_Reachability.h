#pragma once
// The drawing read as a dependency graph. Nodes and segments are vertices, connections join them;
// the monitor's home is every node with an interface on one of this computer's own addresses, or
// the node the user marked as the one the monitor runs on. A node is unreachable behind a failed
// node U when every monitored service of U is DOWN and every path from the home to the node
// passes through U; its alarms can then be held back so that only U's alarm reaches the user.
//
// The switch and the marked home nodes belong to the user's settings store, per model file,
// not to the model file: group "Dependencies/<model file path, percent-encoded>", values
// "SuppressBehindFailed" (1/0) and "HomeNodes" (lines of network caption, tab, node name).
#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QPainter>
#include <QStringList>
#include <cstdint>
#include <vector>

class TNode;
class TRootItem;
class TServiceToMonitor;

// The dominators of an undirected graph, from a set of home vertices.
class TDependencyGraph {
public:
    void Reset(int vertices);
    void AddEdge(int a, int b);
    void AddHome(int v);
    // Idom[v]: the vertex closest to v that every path from a home to v passes through; -1 for
    // a home and for a vertex no home reaches. Order: the reached vertices, each after its Idom.
    void Solve();
    int Count() const { return N; }
    std::vector<int> Idom;
    std::vector<int> Order;

private:
    int N = 0;
    std::vector<std::pair<int, int>> Edges;
    std::vector<int> Homes;
};

class TReachability : public QObject {
public:
    TReachability();

    // "Suppress alarms behind a failed node"; off by default. Saved for the current model file.
    bool Suppress() const { return FSuppress; }
    void SetSuppress(bool on);
    // The node the monitor runs on, marked by hand (for drawings without a local address).
    bool MarkedHome(const TNode* node) const;
    void SetMarkedHome(TNode* node, bool on);
    // Whether a node of the drawing has an interface on one of this computer's addresses.
    bool HasLocalHome();
    // The model file the settings above belong to (empty: a model not yet saved).
    void SetModelFile(const QString& fileName);

    // Every monitored service of the node is DOWN; with pending, a latest probe outcome of DOWN
    // counts too (a status change being decided, or retries still running).
    static bool Failed(const TNode* node, bool pending);
    // The failed node closest to the home that the node is unreachable behind, or none.
    TNode* FailedAbove(TNode* node, bool pending);
    // The nodes every path from the home to the node passes through, the nearest first (no home).
    std::vector<TNode*> PathTo(TNode* node);
    // The nodes whose every path from the home passes through the node, in drawing order.
    std::vector<TNode*> NodesBehind(TNode* node);
    // Marks each node that is unreachable behind a failed node (page, tree, hint); clears the
    // rest. Runs after status changes, at most once per turn of the event loop.
    void RefreshMarks();
    void ScheduleRefresh();
    bool RefreshPending() const { return FRefreshPending; }

    // Draws the mark over a node picture.
    static void DrawMark(QPainter& painter, const QRect& picture);
    static QString MarkMeaning();
    // The hint of a node marked behind the failed node behind (empty: no mark, no hint).
    static QString MarkHint(const QString& behind);

    // Whether an Alarms line already named the node as unreachable behind its failed node.
    bool Announced(const TNode* node) const;
    void SetAnnounced(const TNode* node);

private:
    void Build();
    int IndexOf(const TNode* node) const;
    void Load();
    void Save() const;
    static QString Key(const TNode* node);

    bool FSuppress = false;
    QStringList FHomes;
    QString FFileName;
    bool FRefreshPending = false;
    uint64_t FRevision = 0;
    bool FBuilt = false;
    QElapsedTimer FBuiltAt;
    TDependencyGraph FGraph;
    std::vector<TRootItem*> FItems; // vertex index -> node or segment
    std::vector<bool> FIsHome;
    QSet<QString> FAnnounced;
};

// The one instance; it follows the model file name and the shown statuses from its creation.
TReachability* Reachability();
