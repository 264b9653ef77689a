/*
 * Finds the nodes that can be reached only through a failed node and marks them. Build turns
 * nodes, segments and two-ended connections into a TDependencyGraph, whose Solve gives each vertex
 * its immediate dominator. FailedAbove and PathTo climb the Idom chain towards the home, while
 * NodesBehind and RefreshMarks run down Order once. The graph is cached, and vertex numbers hold
 * only for the last Build, so the queries call Build before they look up an index. Status changes
 * reach the marks through ScheduleRefresh; Load and Save keep the switch and the marked homes per
 * model file.
 */
#include "model/U_Reachability.h"

#include "core/U_AppEvents.h"
#include "core/U_GenProc.h"
#include "core/U_Guard.h"
#include "core/U_Regis.h"
#include "model/U_Connection.h"
#include "model/U_FormView.h"
#include "model/U_ModelEvents.h"
#include "model/U_Node.h"
#include "model/U_NodeInt.h"
#include "model/U_Segment.h"
#include "model/U_ServiceToMonitor.h"
#include "model/U_TreeData.h"
#include "platform/P_Socket.h"

#include <QHash>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <algorithm>

// ---------------------------------------------------------------- dominators

void TDependencyGraph::Reset(int vertices) {
    N = vertices;
    Edges.clear();
    Homes.clear();
    Idom.assign(size_t(N), -1);
    Order.clear();
}

void TDependencyGraph::AddEdge(int a, int b) {
    // An edge from a vertex to itself opens no new path. Parallel edges may stay, as Solve tells
    // edges apart by id.
    if (a != b) Edges.emplace_back(a, b);
}

void TDependencyGraph::AddHome(int v) { Homes.push_back(v); }

void TDependencyGraph::Solve() {
    // One depth-first pass from a virtual root joined to every home. In an undirected graph a
    // tree parent p separates v's subtree from the root exactly when no edge of the subtree
    // climbs above p (low[v] >= disc[p]); otherwise v shares p's block and p's dominator.
    const int root = N;
    const int total = N + 1;
    // Neighbours lie in flat arrays: those of v run from target[start[v]] up to, not including,
    // target[start[v + 1]]. Counting one slot higher lets the running sum turn counts into starts:
    // with N = 2, edge 0-1 and home 0, the degrees 2, 1, 1 give start = 0, 2, 3, 4.
    std::vector<int> start(size_t(total) + 1, 0);
    for (const auto& [a, b] : Edges) {
        ++start[size_t(a) + 1];
        ++start[size_t(b) + 1];
    }
    start[size_t(root) + 1] += int(Homes.size());
    for (int h : Homes) ++start[size_t(h) + 1];
    for (int v = 0; v < total; ++v) start[size_t(v) + 1] += start[size_t(v)];
    std::vector<int> target(static_cast<size_t>(start[size_t(total)])), edgeId(target.size());
    std::vector<int> fill(start.begin(), start.end() - 1);
    int id = 0;
    // Each edge is filed at both ends under the same id, so the search can recognise the edge it
    // arrived by.
    for (const auto& [a, b] : Edges) {
        target[size_t(fill[size_t(a)])] = b;
        edgeId[size_t(fill[size_t(a)]++)] = id;
        target[size_t(fill[size_t(b)])] = a;
        edgeId[size_t(fill[size_t(b)]++)] = id;
        ++id;
    }
    for (int h : Homes) {
        target[size_t(fill[size_t(root)])] = h;
        edgeId[size_t(fill[size_t(root)]++)] = id;
        target[size_t(fill[size_t(h)])] = root;
        edgeId[size_t(fill[size_t(h)]++)] = id++;
    }

    std::vector<int> disc(size_t(total), -1), low(size_t(total), 0), parent(size_t(total), -1),
        parentEdge(size_t(total), -1), next(size_t(total), 0), preorder;
    preorder.reserve(size_t(total));
    std::vector<int> stack{root};
    int counter = 0;
    disc[size_t(root)] = low[size_t(root)] = counter++;
    next[size_t(root)] = start[size_t(root)];
    preorder.push_back(root);
    // The explicit stack spares the call stack on long chains; next[v] remembers where the scan of
    // v's neighbours resumes.
    while (!stack.empty()) {
        const int v = stack.back();
        if (next[size_t(v)] < start[size_t(v) + 1]) {
            const int k = next[size_t(v)]++;
            const int w = target[size_t(k)];
            if (edgeId[size_t(k)] == parentEdge[size_t(v)]) continue;
            if (disc[size_t(w)] < 0) {
                parent[size_t(w)] = v;
                parentEdge[size_t(w)] = edgeId[size_t(k)];
                disc[size_t(w)] = low[size_t(w)] = counter++;
                next[size_t(w)] = start[size_t(w)];
                preorder.push_back(w);
                stack.push_back(w);
            } else {
                low[size_t(v)] = std::min(low[size_t(v)], disc[size_t(w)]);
            }
        } else {
            stack.pop_back();
            // v is finished, so its low value is final and can be handed up to its parent.
            if (const int p = parent[size_t(v)]; p >= 0) low[size_t(p)] = std::min(low[size_t(p)], low[size_t(v)]);
        }
    }
    std::vector<int> idom(size_t(total), -1);
    Order.clear();
    // Preorder puts p before v, so idom[p] is ready. Take home 0 and edges 0-1, 1-2: disc is 1, 2,
    // 3, and low[2] = 3 >= disc[1] = 2 makes 1 the dominator of 2. An added edge 2-0 lowers low[2]
    // to 1, so 2 takes over 1's dominator, 0.
    for (int v : preorder) {
        if (v == root) continue;
        const int p = parent[size_t(v)];
        idom[size_t(v)] = low[size_t(v)] >= disc[size_t(p)] ? p : idom[size_t(p)];
        Order.push_back(v);
    }
    // The virtual root turns into -1, which ends every climb. A vertex that two homes reach by
    // separate paths therefore also gets -1, although it is in Order; an unreached vertex is not.
    for (int v = 0; v < N; ++v) Idom[size_t(v)] = idom[size_t(v)] == root ? -1 : idom[size_t(v)];
}

// ---------------------------------------------------------------- the model's graph

namespace {
QHash<const TRootItem*, int>& Index() {
    static QHash<const TRootItem*, int> index;
    return index;
}

// An address starting with 127. counts as local without being in the list, provided ValidIp
// accepts it; others must match an entry exactly once trimmed.
bool IsLocal(const QString& address, const QStringList& local) {
    const QString a = address.trimmed();
    return a.startsWith(QLatin1String("127.")) ? ValidIp(a) : local.contains(a);
}

QColor MarkGrey() { return QColor(128, 128, 128); }
} // namespace

TReachability::TReachability() {
    connect(AppEvents(), &TAppEvents::ModelFileNameChanged, this, &TReachability::SetModelFile);
    // The name, switch and homes must all be emptied: SetModelFile takes any left over as settings
    // to carry to the next file name.
    connect(ModelEvents(), &TModelEvents::ModelClosed, this, [this] {
        FFileName.clear();
        FSuppress = false;
        FHomes.clear();
        FAnnounced.clear();
        FBuilt = false;
    });
    // A node that starts or stops failing moves the marks of the nodes behind it.
    connect(ModelEvents(), &TModelEvents::ServiceShown, this, [this](TServiceToMonitor* service) {
        // FailedShown is not followed while the switch is off; SetSuppress works it out again for
        // every node.
        if (!FSuppress || !service || !service->NodeInt) return;
        TNode* node = service->NodeInt->Node();
        if (!node) return;
        const bool failed = Failed(node, false);
        if (failed == node->FailedShown) return;
        node->FailedShown = failed;
        ScheduleRefresh();
    });
}

TReachability* Reachability() {
    static TReachability* instance = new TReachability; // lives as long as the process
    return instance;
}

// The key follows the texts, not the object: after a rename, an entry under the old key no longer
// matches.
QString TReachability::Key(const TNode* node) {
    return (node->View ? node->View->Caption() : QString()) + QLatin1Char('\t') + node->Name();
}

void TReachability::SetSuppress(bool on) {
    Guard("TReachability", "SetSuppress", [&] {
        if (on == FSuppress) return;
        FSuppress = on;
        FAnnounced.clear();
        for (TNode* n : TNode::ClassVar().List) n->FailedShown = Failed(n, false);
        Save();
        RefreshMarks();
    });
}

bool TReachability::MarkedHome(const TNode* node) const { return node && FHomes.contains(Key(node)); }

void TReachability::SetMarkedHome(TNode* node, bool on) {
    Guard("TReachability", "SetMarkedHome", [&] {
        if (!node || MarkedHome(node) == on) return;
        if (on)
            FHomes << Key(node);
        else
            FHomes.removeAll(Key(node));
        // Marking a home changes neither the revision nor the age that Build checks, so without
        // this the old homes could stay in use until the graph ages out.
        FBuilt = false;
        Save();
        RefreshMarks();
    });
}

bool TReachability::HasLocalHome() {
    const QStringList local = Sock::InterfaceAddresses();
    for (TNodeInt* i : TNodeInt::ClassVar().List)
        if (i->Node() && IsLocal(i->IpAddress, local)) return true;
    return false;
}

void TReachability::SetModelFile(const QString& fileName) {
    Guard("TReachability", "SetModelFile", [&] {
        if (fileName == FFileName) return;
        // A new name for the model that is open (saved for the first time, or saved under
        // another name) takes its settings along; a model just loaded reads its own.
        const bool carry = !FFileName.isEmpty() || FSuppress || !FHomes.isEmpty();
        // Save and Load both derive their settings group from FFileName, so it has to be set
        // first.
        FFileName = fileName;
        if (fileName.isEmpty()) return;
        if (carry)
            Save();
        else
            Load();
        FBuilt = false;
        for (TNode* n : TNode::ClassVar().List) n->FailedShown = Failed(n, false);
        ScheduleRefresh();
    });
}

void TReachability::Load() {
    // Percent-encoding turns the slashes of the path into %2F, so the whole path stays one level
    // of the settings key.
    const QString group = QStringLiteral("Dependencies/") + QString::fromLatin1(QUrl::toPercentEncoding(FFileName)) + QLatin1Char('/');
    FSuppress = TRegis::GetString(group + QStringLiteral("SuppressBehindFailed")) == QLatin1String("1");
    const QString homes = TRegis::GetString(group + QStringLiteral("HomeNodes"));
    // Splitting an empty text would give a list with one empty entry, and SetModelFile would then
    // see homes to carry.
    FHomes = homes.isEmpty() ? QStringList() : homes.split(QLatin1Char('\n'));
}

void TReachability::Save() const {
    if (FFileName.isEmpty()) return; // kept until the model gets a file
    const QString group = QStringLiteral("Dependencies/") + QString::fromLatin1(QUrl::toPercentEncoding(FFileName)) + QLatin1Char('/');
    TRegis::RegistryPutSTring(group + QStringLiteral("SuppressBehindFailed"), FSuppress ? QStringLiteral("1") : QStringLiteral("0"));
    TRegis::RegistryPutSTring(group + QStringLiteral("HomeNodes"), FHomes.join(QLatin1Char('\n')));
}

void TReachability::Build() {
    // The computer's own addresses may change without the drawing: looked at again now and then.
    if (FBuilt && FRevision == TopologyRevision && FBuiltAt.elapsed() < 10000) return;
    const QStringList local = Sock::InterfaceAddresses();
    FRevision = TopologyRevision;
    FBuilt = true;
    FBuiltAt.start();
    QHash<const TRootItem*, int>& index = Index();
    index.clear();
    FItems.clear();
    for (TNode* n : TNode::ClassVar().List) {
        // The size before the push is the position the item gets, so index and FItems stay each
        // other's inverse.
        index.insert(n, int(FItems.size()));
        FItems.push_back(n);
    }
    for (TSegment* s : TSegment::ClassVar().List) {
        index.insert(s, int(FItems.size()));
        FItems.push_back(s);
    }
    FGraph.Reset(int(FItems.size()));
    for (TConnection* c : TConnection::ClassVar().List) {
        // Only a connection with two ends makes an edge; below, an end that is no listed node or
        // segment gives -1 and is left out.
        if (c->Interfaces.size() != 2) continue;
        const int a = index.value(c->Interfaces[0]->Item, -1), b = index.value(c->Interfaces[1]->Item, -1);
        if (a >= 0 && b >= 0) FGraph.AddEdge(a, b);
    }
    FIsHome.assign(FItems.size(), false);
    for (TNodeInt* i : TNodeInt::ClassVar().List) {
        TNode* n = i->Node();
        if (n && IsLocal(i->IpAddress, local)) FIsHome[size_t(index.value(n))] = true;
    }
    for (TNode* n : TNode::ClassVar().List)
        if (MarkedHome(n)) FIsHome[size_t(index.value(n))] = true;
    // Homes are added from the flags, so a node that is both local and marked is added once.
    for (size_t v = 0; v < FIsHome.size(); ++v)
        if (FIsHome[v]) FGraph.AddHome(int(v));
    FGraph.Solve();
}

int TReachability::IndexOf(const TNode* node) const { return Index().value(node, -1); }

bool TReachability::Failed(const TNode* node, bool pending) {
    // Stays false when no active interface has a service, so an unmonitored node never counts as
    // failed.
    bool any = false;
    for (TRootInt* ri : node->Interfaces) {
        auto* ni = dynamic_cast<TNodeInt*>(ri);
        if (!ni || !ni->Active()) continue; // an interface left unwatched says nothing
        for (TServiceToMonitor* s : ni->ServicesToMonitor) {
            // One service that is not DOWN settles the answer. With pending, a service whose
            // Status is still something else but whose LastResult is DOWN does not stop the
            // search.
            if (s->Status != DOWN && !(pending && s->LastResult == DOWN)) return false;
            any = true;
        }
    }
    return any;
}

TNode* TReachability::FailedAbove(TNode* node, bool pending) {
    TNode* result = nullptr;
    Guard("TReachability", "FailedAbove", [&] {
        Build();
        const int v = IndexOf(node);
        if (v < 0 || FIsHome[size_t(v)]) return;
        // The climb does not stop at the first failed node: later hits overwrite earlier ones, so
        // the one closest to the home wins. If 5 has the chain 3, 1 and both have failed, the
        // result is 1. Segments fail the cast and are passed over.
        for (int u = FGraph.Idom[size_t(v)]; u >= 0; u = FGraph.Idom[size_t(u)]) {
            if (FIsHome[size_t(u)]) break;
            auto* n = dynamic_cast<TNode*>(FItems[size_t(u)]);
            if (n && Failed(n, pending)) result = n;
        }
    });
    return result;
}

std::vector<TNode*> TReachability::PathTo(TNode* node) {
    std::vector<TNode*> result;
    Guard("TReachability", "PathTo", [&] {
        Build();
        const int v = IndexOf(node);
        if (v < 0 || FIsHome[size_t(v)]) return;
        for (int u = FGraph.Idom[size_t(v)]; u >= 0 && !FIsHome[size_t(u)]; u = FGraph.Idom[size_t(u)])
            if (auto* n = dynamic_cast<TNode*>(FItems[size_t(u)])) result.push_back(n);
    });
    return result;
}

std::vector<TNode*> TReachability::NodesBehind(TNode* node) {
    std::vector<TNode*> result;
    Guard("TReachability", "NodesBehind", [&] {
        Build();
        const int u = IndexOf(node);
        if (u < 0 || FIsHome[size_t(u)]) return; // the home never counts as failed
        std::vector<bool> behind(FItems.size(), false);
        // Order lists a vertex after its Idom, so behind[d] is final when read. With u = 1,
        // Idom[2] = 1 and Idom[3] = 2, vertex 2 is marked directly and 3 through 2. Unreached
        // vertices stay false.
        for (int v : FGraph.Order) {
            const int d = FGraph.Idom[size_t(v)];
            behind[size_t(v)] = d >= 0 && (d == u || behind[size_t(d)]);
        }
        for (TNode* n : TNode::ClassVar().List)
            if (const int v = IndexOf(n); v >= 0 && behind[size_t(v)]) result.push_back(n);
    });
    return result;
}

void TReachability::ScheduleRefresh() {
    if (FRefreshPending) return;
    FRefreshPending = true;
    // The zero timer fires after the current handler returns, so a burst of status changes costs
    // one pass.
    QTimer::singleShot(0, this, [this] { RefreshMarks(); });
}

void TReachability::RefreshMarks() {
    Guard("TReachability", "RefreshMarks", [&] {
        // Cleared before the work, so a change that arrives while the marks are being set can
        // schedule another run.
        FRefreshPending = false;
        std::vector<int> top;
        if (FSuppress) {
            Build();
            top.assign(FItems.size(), -1);
            std::vector<signed char> failed(FItems.size(), -1); // -1: not yet asked
            auto isFailed = [&](int u) {
                if (failed[size_t(u)] < 0) {
                    auto* n = dynamic_cast<TNode*>(FItems[size_t(u)]);
                    failed[size_t(u)] = n && !FIsHome[size_t(u)] && Failed(n, false);
                }
                return failed[size_t(u)] == 1;
            };
            for (int v : FGraph.Order) {
                const int d = FGraph.Idom[size_t(v)];
                if (d < 0) continue;
                // What d inherited goes before d itself, which keeps the failed node closest to
                // the home: in a chain 1, 2, 3 with 1 and 2 failed, top[2] = 1 and top[3] = 1, not
                // 2.
                top[size_t(v)] = top[size_t(d)] >= 0 ? top[size_t(d)] : (isFailed(d) ? d : -1);
            }
        }
        for (TNode* n : TNode::ClassVar().List) {
            // With the switch off, top is empty, every node gets an empty text and old marks
            // disappear.
            const int v = top.empty() ? -1 : IndexOf(n);
            const int u = v >= 0 ? top[size_t(v)] : -1;
            const QString behind = u >= 0 ? static_cast<TNode*>(FItems[size_t(u)])->Name() : QString();
            // A node that is no longer behind a failed one drops its announcement, so a later
            // failure can be announced again.
            if (behind.isEmpty() && !FAnnounced.isEmpty()) FAnnounced.remove(Key(n));
            if (behind == n->BehindNode) continue;
            n->SetBehindNode(behind);
            Q_EMIT ModelEvents()->TreeChanged(TreeData::Node, n);
            PictureChanged();
        }
    });
}

void TReachability::DrawMark(QPainter& painter, const QRect& picture) {
    painter.save();
    painter.setBackgroundMode(Qt::TransparentMode); // the hatch lets the icon show through
    painter.setPen(Qt::NoPen);
    painter.setBrush(QBrush(MarkGrey(), Qt::BDiagPattern));
    painter.drawRect(picture);
    // A grey disc with a white rim in the top-right corner, visible on any icon.
    const int d = std::max(8, picture.width() / 3);
    // QRect::right() is left + width - 1, hence the + 1: for left 0, width 48 and d 16 the disc
    // spans 32 to 47.
    const QRect disc(picture.right() - d + 1, picture.top(), d, d);
    painter.setBrush(MarkGrey());
    painter.setPen(QPen(Qt::white, 1));
    // The one-pixel outline reaches a pixel further right and down than the rectangle, so that is
    // shrunk to keep the rim inside.
    painter.drawEllipse(disc.adjusted(0, 0, -1, -1));
    painter.restore();
}

QString TReachability::MarkHint(const QString& behind) {
    return behind.isEmpty() ? QString() : QStringLiteral("Unreachable behind ") + behind + QStringLiteral(": ") + MarkMeaning();
}

QString TReachability::MarkMeaning() {
    return QStringLiteral("every path from the monitor to this node passes through a failed node; its alarms are held back");
}

bool TReachability::Announced(const TNode* node) const { return FAnnounced.contains(Key(node)); }

void TReachability::SetAnnounced(const TNode* node) {
    // Held in memory only: Save does not write it, and closing the model or flipping the switch
    // empties the set.
    FAnnounced.insert(Key(node));
}
