/*
 * Answers the tree's questions straight from the model objects, keeping no copy of its own, so an
 * answer is as current as the model. An entry's Level decides which type its untyped Object is
 * cast to, so the two must be set together and the object must still exist. Parent and Children
 * walk the same links in opposite directions. MoveNetwork is the one function here that changes
 * the model.
 */
#include "model/U_TreeData.h"

#include "core/U_Guard.h"
#include "model/U_FormView.h"
#include "model/U_ModelEvents.h"
#include "model/U_Node.h"
#include "model/U_NodeInt.h"
#include "model/U_Reachability.h"
#include "model/U_Root.h"
#include "model/U_ServiceToMonitor.h"

namespace TreeData {

QString Text(const TEntry& e) {
    if (!e.Object) return QString();
    switch (e.Level) {
    case Network: return static_cast<const TFormView*>(e.Object)->Caption();
    case Node: return static_cast<const TNode*>(e.Object)->Name();
    case Interface: return static_cast<const TNodeInt*>(e.Object)->IpAddress;
    case Service: return static_cast<const TServiceToMonitor*>(e.Object)->Description();
    default: return QString();
    }
}

// The status is raised by one so that 0 is left to mean no state, as for an entry without an
// object: status 2 gives index 3.
int State(const TEntry& e) {
    if (!e.Object) return 0;
    switch (e.Level) {
    case Network: return static_cast<const TFormView*>(e.Object)->Status + 1;
    case Node: return static_cast<const TNode*>(e.Object)->Status + 1;
    case Interface: return static_cast<const TNodeInt*>(e.Object)->Status + 1;
    // A service's bullet shows its latest outcome, before the retries turn it DOWN.
    case Service: return static_cast<const TServiceToMonitor*>(e.Object)->LastResult + 1;
    default: return 0;
    }
}

bool Marked(const TEntry& e) {
    return e.Level == Node && e.Object && !static_cast<const TNode*>(e.Object)->BehindNode.isEmpty();
}

QString Hint(const TEntry& e) {
    return Marked(e) ? TReachability::MarkHint(static_cast<const TNode*>(e.Object)->BehindNode) : QString();
}

TEntry Parent(const TEntry& e) {
    if (!e.Object) return {};
    switch (e.Level) {
    case Node: return {Network, static_cast<const TNode*>(e.Object)->View};
    // An interface may belong to an item that is not a TNode; the cast then gives null, and the
    // result is a Node entry without an object, which the other functions answer with empty
    // values.
    case Interface: return {Node, dynamic_cast<TNode*>(static_cast<const TNodeInt*>(e.Object)->Item)};
    case Service: return {Interface, static_cast<const TServiceToMonitor*>(e.Object)->NodeInt};
    default: return {};
    }
}

std::vector<TEntry> Children(const TEntry& e) {
    std::vector<TEntry> children;
    if (!e.Object) return children;
    switch (e.Level) {
    case Network:
        for (TNode* n : static_cast<const TFormView*>(e.Object)->Nodes) children.push_back({Node, n});
        break;
    case Node:
        // Interfaces of other kinds are left out. The cast also yields the exact TNodeInt pointer
        // that the later cast back from void* relies on.
        for (TRootInt* i : static_cast<const TNode*>(e.Object)->Interfaces)
            if (auto* n = dynamic_cast<TNodeInt*>(i)) children.push_back({Interface, n});
        break;
    case Interface:
        for (TServiceToMonitor* s : static_cast<const TNodeInt*>(e.Object)->ServicesToMonitor)
            children.push_back({Service, s});
        break;
    default: break;
    }
    return children;
}

std::vector<TFormView*> Networks() {
    std::vector<TFormView*> views;
    for (TFormView* v : TFormView::ClassVar().List) views.push_back(v);
    return views;
}

// Climbs from the entry to its network view. A missing link on the way, such as an interface
// without an item, counts as not in bulk.
bool InBulk(const TEntry& e) {
    if (!e.Object) return false;
    const TFormView* view = nullptr;
    switch (e.Level) {
    case Network: view = static_cast<const TFormView*>(e.Object); break;
    case Node: view = static_cast<const TNode*>(e.Object)->View; break;
    case Interface: {
        const TRootItem* item = static_cast<const TNodeInt*>(e.Object)->Item;
        view = item ? item->View : nullptr;
        break;
    }
    case Service: {
        const TNodeInt* i = static_cast<const TServiceToMonitor*>(e.Object)->NodeInt;
        view = i && i->Item ? i->Item->View : nullptr;
        break;
    }
    default: break;
    }
    return view && view->InBulk();
}

} // namespace TreeData

void MoveNetwork(TFormView* s, TFormView* t) {
    Guard("TreeData", "MoveNetwork", [&] {
        if (!s || !t || s == t) return;
        auto& views = TFormView::ClassVar().List;
        int c = views.IndexOf(t);
        const int d = views.IndexOf(s);
        if (c < 0 || d < 0) return;
        // Taking s out from ahead of t moves t one place down. With A B C D, moving A before C has
        // d = 0 and c = 2, so c becomes 1 and the order B A C D. Moving D before B has c = 1 below
        // d = 3 and needs no correction.
        if (c > d) c = c - 1;
        // Dropped just before the network that follows it, it stays where it is: no change.
        if (c == d) return;
        views.Move(d, c);
        // The signal goes out after the move, so a listener that calls Networks() reads the new
        // order.
        Q_EMIT ModelEvents()->NetworksReordered();
        MarkModelChanged();
    });
}
