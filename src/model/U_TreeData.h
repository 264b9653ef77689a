#pragma once
// What the network tree shows, as the model keeps it: the networks in their order, under each its
// nodes, under a node its interfaces, under an interface its monitored services, each with a
// text, a state index (status + 1: 1 DOWN, 2 LATE, 3 UP, 4 UNKNOWN) and, for a node behind a
// failed one, a hint. The window layer's tree builds its items from this and follows the Tree*
// signals of ModelEvents(); nothing here needs a tree to exist. An entry is a level (0 network
// TFormView, 1 node TNode, 2 interface TNodeInt, 3 monitored service TServiceToMonitor) and the
// object.
#include <QString>
#include <vector>

class TFormView;

namespace TreeData {
enum TLevel { Network = 0, Node = 1, Interface = 2, Service = 3 };

struct TEntry {
    int Level = -1;
    void* Object = nullptr;
    friend bool operator==(const TEntry&, const TEntry&) = default;
};

QString Text(const TEntry& entry);
int State(const TEntry& entry);
// Empty for anything but a node marked as unreachable behind a failed node.
QString Hint(const TEntry& entry);
bool Marked(const TEntry& entry);
// What the entry is under (none for a network).
TEntry Parent(const TEntry& entry);
// What is under the entry, in the tree's order.
std::vector<TEntry> Children(const TEntry& entry);
// The networks in their order (that of the views' registry: web pages, model file, reports).
std::vector<TFormView*> Networks();
// Whether the entry's network is being read in bulk: its items come at once when it ends.
bool InBulk(const TEntry& entry);
} // namespace TreeData

// Moves network s just before network t in the networks' order (the tree follows); the model
// changed. Nothing happens for s == t or a view that is not registered.
void MoveNetwork(TFormView* s, TFormView* t);
