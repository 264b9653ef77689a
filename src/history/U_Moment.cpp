/*
 * Works out every status of the drawing as of a past moment and keeps it up to date while that
 * moment moves. Build takes the model's registries into parallel vectors and sets everything to
 * UNKNOWN; MoveTo then asks the index for the service statuses and carries the differences upwards
 * through interfaces, segments, nodes, views and the model. The rest turns a moment into paint
 * colours and texts, reads and writes it as a link parameter, and keeps the log index on the log's
 * current file.
 */
#include "history/U_Moment.h"

#include "core/U_GenProc.h"
#include "history/U_LogFile.h"
#include "history/U_LogIndex.h"
#include "history/U_LogModel.h"
#include "model/U_Balloon.h"
#include "model/U_FormView.h"
#include "model/U_Node.h"
#include "model/U_NodeInt.h"
#include "model/U_RollUp.h"
#include "model/U_Segment.h"
#include "model/U_ServiceToMonitor.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>
#include <algorithm>

// FServices, FKeys, FHandles, FStatuses and FServiceInterface share one position per service, and
// FInterfaces, FInterfaceSegments and FDirtyInterface one per interface. They must be filled
// together, since MoveTo goes from one to another by position alone.
void TMomentTracker::Build(const TLogIndex* index) {
    FIndex = index;
    FDrawing = DrawingRevision();
    FTopology = TopologyRevision;
    FGeneration = index ? index->Generation() : 0;
    const TDateTime at = FMoment.At;
    FMoment = TMoment();
    FMoment.At = at;
    FServices.clear();
    FKeys.clear();
    for (const TServiceToMonitor* s : TServiceToMonitor::ClassVar().List) {
        FServices.push_back(s);
        FKeys.push_back(LogIndexKey(LogServiceOf(s)));
    }
    // Without an index each handle is -1, so the vector still has one entry per service.
    FHandles = index ? index->Handles(FKeys, FEpoch) : std::vector<int>(FKeys.size(), -1);
    FInterfaces.clear();
    QHash<const TNodeInt*, int> place;
    for (const TNodeInt* i : TNodeInt::ClassVar().List) {
        place.insert(i, int(FInterfaces.size()));
        FInterfaces.push_back(i);
    }
    FInterfaceSegments.assign(FInterfaces.size(), {});
    for (const TSegment* s : TSegment::ClassVar().List)
        ForSegmentInterfaces(*s, [&](const TNodeInt* ni) {
            // Interfaces outside the registry have no place and are passed over. The search below
            // keeps a segment from being listed twice for an interface that is visited twice.
            if (const auto it = place.constFind(ni); it != place.constEnd()) {
                auto& list = FInterfaceSegments[size_t(*it)];
                if (std::find(list.begin(), list.end(), s) == list.end()) list.push_back(s);
            }
        });
    FServiceInterface.assign(FServices.size(), -1);
    for (size_t k = 0; k < FServices.size(); ++k)
        FServiceInterface[k] = place.value(FServices[k]->NodeInt, -1);
    // Everything starts UNKNOWN, so the first move shows every status the index knows.
    FStatuses.assign(FServices.size(), UNKNOWN);
    for (const TServiceToMonitor* s : FServices) FMoment.Services.insert(s, UNKNOWN);
    FMoment.Counts[UNKNOWN] = int(FServices.size());
    for (const TNodeInt* i : FInterfaces) FMoment.Interfaces.insert(i, UNKNOWN);
    for (const TNode* n : TNode::ClassVar().List) FMoment.Nodes.insert(n, UNKNOWN);
    for (const TSegment* s : TSegment::ClassVar().List) FMoment.Segments.insert(s, UNKNOWN);
    for (const TFormView* v : TFormView::ClassVar().List) FMoment.Views.insert(v, UNKNOWN);
    FMoment.Model = UNKNOWN;
    FDirtyInterface.assign(FInterfaces.size(), 0);
    FBuilt = true;
}

bool TMomentTracker::MoveTo(const TLogIndex* index, TDateTime at, bool since) {
    bool changed = false;
    // The cached raw pointers are followed further down, so a changed drawing or topology must
    // lead to a rebuild before any of them is used.
    if (!FBuilt || index != FIndex || FDrawing != DrawingRevision() || FTopology != TopologyRevision) {
        Build(index);
        changed = true;
    } else if (index && index->Generation() != FGeneration) {
        // New records: services first logged since get their handles.
        FGeneration = index->Generation();
        FHandles = index->Handles(FKeys, FEpoch);
    }
    FMoment.At = at;
    std::vector<int> statuses;
    std::vector<int64_t> began;
    if (!index) {
        statuses.assign(FServices.size(), UNKNOWN);
        // INT64_MIN stands for no known beginning; such services get no entry in Since.
        began.assign(FServices.size(), INT64_MIN);
    } else if (!index->StatusesAt(FHandles, FEpoch, at, statuses, since ? &began : nullptr)) {
        // The log was read anew meanwhile.
        FHandles = index->Handles(FKeys, FEpoch);
        // One retry with fresh handles. If that fails too, every service counts as UNKNOWN for
        // this move, which also keeps a half-filled began out of Since.
        if (!index->StatusesAt(FHandles, FEpoch, at, statuses, since ? &began : nullptr))
            statuses.assign(FServices.size(), UNKNOWN);
    }
    if (since) {
        FMoment.Since.clear();
        for (size_t k = 0; k < FServices.size() && k < began.size(); ++k)
            if (statuses[k] != UNKNOWN && began[k] != INT64_MIN) FMoment.Since.insert(FServices[k], TLogIndex::FromMs(began[k]));
    }
    // Only the roll-ups above the services that moved are worked out again.
    std::vector<size_t> dirty;
    for (size_t k = 0; k < FServices.size(); ++k) {
        const int st = statuses[k];
        if (st == FStatuses[k]) continue;
        // Each change takes one from the old status and adds one to the new, so the counts keep
        // adding up to the number of services. A value outside 0 to 3 counts at the nearer end,
        // for example 5 as 3; FStatuses keeps the raw value, so the later subtraction hits the
        // same slot.
        --FMoment.Counts[std::clamp(FStatuses[k], 0, 3)];
        ++FMoment.Counts[std::clamp(st, 0, 3)];
        FStatuses[k] = st;
        FMoment.Services[FServices[k]] = st;
        changed = true;
        const int i = FServiceInterface[k];
        // The flag puts an interface on the list once, however many of its services moved.
        if (i >= 0 && !FDirtyInterface[size_t(i)]) {
            FDirtyInterface[size_t(i)] = 1;
            dirty.push_back(size_t(i));
        }
    }
    // The result can still be true here: after a rebuild, or when the services that moved belong
    // to no listed interface.
    if (dirty.empty()) return changed;
    const auto serviceStatus = [this](const TServiceToMonitor* s) { return FMoment.ServiceStatus(s); };
    const auto interfaceStatus = [this](const TNodeInt* i) { return FMoment.InterfaceStatus(i); };
    const auto nodeStatus = [this](const TNode* n) { return FMoment.NodeStatus(n); };
    const auto viewStatus = [this](const TFormView* v) { return FMoment.ViewStatus(v); };
    std::vector<const TNode*> nodes;
    std::vector<const TSegment*> segments;
    for (size_t i : dirty) {
        FDirtyInterface[i] = 0;
        const TNodeInt* ni = FInterfaces[i];
        const int st = InterfaceRollUp(*ni, serviceStatus);
        int& shown = FMoment.Interfaces[ni];
        // An interface whose roll-up comes out the same ends the climb here, and its node and
        // segments are not queued on its account.
        if (st == shown) continue;
        shown = st;
        if (const TNode* n = ni->Node(); n && std::find(nodes.begin(), nodes.end(), n) == nodes.end()) nodes.push_back(n);
        for (const TSegment* s : FInterfaceSegments[i])
            if (std::find(segments.begin(), segments.end(), s) == segments.end()) segments.push_back(s);
    }
    // Has to wait until all dirty interfaces are done, because the roll-up reads their new
    // statuses through FMoment. Nodes, views and the model follow for the same reason, each level
    // after the one below it.
    for (const TSegment* s : segments) FMoment.Segments[s] = SegmentRollUp(*s, interfaceStatus);
    std::vector<const TFormView*> views;
    for (const TNode* n : nodes) {
        const int st = NodeRollUp(*n, interfaceStatus);
        int& shown = FMoment.Nodes[n];
        if (st == shown) continue;
        shown = st;
        if (n->View && std::find(views.begin(), views.end(), n->View) == views.end()) views.push_back(n->View);
    }
    if (views.empty()) return changed;
    for (const TFormView* v : views) FMoment.Views[v] = ViewRollUp(*v, nodeStatus);
    FMoment.Model = ModelRollUp(TFormView::ClassVar().List, viewStatus);
    return changed;
}

// A tracker for one use: its first move always builds, and asking for since fills in the
// beginnings of the statuses.
TMoment MomentAt(const TLogIndex* index, TDateTime at) {
    TMomentTracker tracker;
    tracker.MoveTo(index, at, true);
    return tracker.Moment();
}

TMomentPaint MomentPaintOf(const TMoment& moment) {
    TMomentPaint p;
    // Nodes and interfaces are coloured through their balloon, so those without one are left out.
    // Segments are keyed by themselves below.
    for (auto it = moment.Nodes.constBegin(); it != moment.Nodes.constEnd(); ++it)
        if (it.key()->Balloon) p.Colours.insert(it.key()->Balloon, StatusColor(it.value()));
    for (auto it = moment.Interfaces.constBegin(); it != moment.Interfaces.constEnd(); ++it)
        if (it.key()->Balloon) p.Colours.insert(it.key()->Balloon, StatusColor(it.value()));
    for (auto it = moment.Segments.constBegin(); it != moment.Segments.constEnd(); ++it)
        p.Bars.insert(it.key(), StatusColor(it.value()));
    p.Mark = MomentMarkText(moment.At);
    p.Hint = MomentHintText();
    return p;
}

QString MomentMarkText(TDateTime at) { return QStringLiteral("as of ") + DateTimeToStr(at); }

QString MomentHintText() {
    return QStringLiteral("Statuses from the log; objects drawn or deleted since are shown as they are now.");
}

// Tries the longest format first, and each must match the whole text. "2024-03-05T14%3A30" becomes
// "2024-03-05T14:30", fails the first format and is read by the second; "2024-03-05" reaches the
// third and means midnight. On failure at is left untouched.
bool ParseMomentParameter(const QString& text, TDateTime& at) {
    QString t = text;
    t.replace(QStringLiteral("%3A"), QStringLiteral(":"), Qt::CaseInsensitive);
    for (const char* format : {"yyyy-MM-ddTHH:mm:ss", "yyyy-MM-ddTHH:mm", "yyyy-MM-dd"}) {
        const QDateTime dt = QDateTime::fromString(t, QLatin1String(format));
        if (dt.isValid()) {
            at = ToDateTime(dt);
            return true;
        }
    }
    return false;
}

QString MomentParameter(TDateTime at) { return ToWallClock(at).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")); }

TLogIndex* InstallLogIndex(QObject* owner, TLogFile* log) {
    auto* index = new TLogIndex(owner);
    // The log is held through a QPointer, so once it is deleted the check does nothing and the
    // index stays on its last file. Start is called only when the names differ, not on every tick.
    const auto follow = [index, log = QPointer<TLogFile>(log)] {
        if (log && index->FileName() != log->FileName) index->Start(log->FileName);
    };
    follow();
    // The model names its log when it is read; the index follows the name.
    auto* timer = new QTimer(index);
    timer->setInterval(1000);
    QObject::connect(timer, &QTimer::timeout, index, follow);
    timer->start();
    return index;
}
