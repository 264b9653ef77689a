#pragma once
// The model as it was at a past moment, for display only: every monitored service's status from
// the log index, and the interface, node, segment, network and model roll-ups worked out from
// them by the live ones' rules (U_RollUp). The drawing is the drawing of now, since the log
// holds no drawing history: an object drawn since shows what the log says of its services then
// (usually nothing, so UNKNOWN), and an object deleted since is not shown. Nothing here touches a live status, so monitoring goes on unchanged.
#include "model/U_MomentPaint.h"
#include "platform/P_Clock.h"

#include <QHash>
#include <QString>
#include <cstdint>
#include <vector>

class TFormView;
class TLogFile;
class TLogIndex;
class TNode;
class TNodeInt;
class TSegment;
class TServiceToMonitor;

struct TMoment {
    TDateTime At = 0;
    QHash<const TServiceToMonitor*, int> Services;
    QHash<const TServiceToMonitor*, TDateTime> Since; // the change that began the status; absent: none
    QHash<const TNodeInt*, int> Interfaces;
    QHash<const TNode*, int> Nodes;
    QHash<const TSegment*, int> Segments;
    QHash<const TFormView*, int> Views;
    int Model = 3;
    int Counts[4] = {}; // monitored services per status: DOWN, LATE, UP, UNKNOWN

    int ServiceStatus(const TServiceToMonitor* s) const { return Services.value(s, 3); }
    int InterfaceStatus(const TNodeInt* i) const { return Interfaces.value(i, 3); }
    int NodeStatus(const TNode* n) const { return Nodes.value(n, 3); }
    int SegmentStatus(const TSegment* s) const { return Segments.value(s, 3); }
    int ViewStatus(const TFormView* v) const { return Views.value(v, 3); }
};

// A moment that moves (playing, stepping, the slider): each move reads every monitored service's
// status from the index by a handle taken once, and works out again only the roll-ups above the
// services whose status moved. The drawing's services, their keys and the roll-ups' parts are
// taken again when the drawing changed. GUI thread (it walks the model's registries).
class TMomentTracker {
public:
    // Moves to at; with since, the moments of the changes that began the statuses as well (the
    // pages show them; a walk back over each service's records, so not for every frame). True
    // when any status differs from the last move's (always on the first and after the drawing
    // or the index changed).
    bool MoveTo(const TLogIndex* index, TDateTime at, bool since = false);
    const TMoment& Moment() const { return FMoment; }
    // The next move starts afresh.
    void Reset() { FBuilt = false; }

private:
    void Build(const TLogIndex* index);
    void ShowInterface(size_t i);
    bool FBuilt = false;
    const TLogIndex* FIndex = nullptr;
    uint64_t FDrawing = 0, FTopology = 0, FGeneration = 0, FEpoch = 0;
    TMoment FMoment;
    std::vector<const TServiceToMonitor*> FServices;
    std::vector<QByteArray> FKeys;
    std::vector<int> FHandles;
    std::vector<int> FStatuses; // the index's answer, by service
    std::vector<int> FServiceInterface; // index in FInterfaces, -1 for none
    std::vector<const TNodeInt*> FInterfaces;
    std::vector<std::vector<const TSegment*>> FInterfaceSegments;
    std::vector<char> FDirtyInterface;
};

// The live model at the index's moment at, with the moments of the changes; without an index
// nothing is known (UNKNOWN). GUI thread.
TMoment MomentAt(const TLogIndex* index, TDateTime at);
// The label colours and the mark of a moment for the page pictures.
TMomentPaint MomentPaintOf(const TMoment& moment);
// "as of <date-time>" and the hint under it.
QString MomentMarkText(TDateTime at);
QString MomentHintText();
// Reads a moment given in a link: "yyyy-MM-ddTHH:mm:ss" (or "yyyy-MM-ddTHH:mm", or the date
// alone), local time, with the colons possibly written as "%3A"; false for anything else.
bool ParseMomentParameter(const QString& text, TDateTime& at);
// The parameter text of a moment, as the pages link it.
QString MomentParameter(TDateTime at);
// Makes the program's log index and keeps it on log's file (owner: the program).
TLogIndex* InstallLogIndex(QObject* owner, TLogFile* log);
