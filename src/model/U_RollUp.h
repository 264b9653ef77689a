#pragma once
// The one roll-up rule of the model: a status that sums up others is the smallest status of its
// parts (DOWN < LATE < UP < UNKNOWN), UNKNOWN without any part. The parts are an interface's
// monitored services, a node's node interfaces, a network's nodes, the model's networks, and a
// segment's node interfaces: those at the far end of the connections of its segment interfaces.
// Each function takes how to read a part's status, so the live statuses (the parts' own) and
// those of a past moment (the log's) come out of the same code.
#include "core/U_GenProc.h"
#include "model/U_Connection.h"
#include "model/U_Node.h"
#include "model/U_NodeInt.h"
#include "model/U_Segment.h"

#include <algorithm>

template <class Parts, class StatusOf> int RollUp(const Parts& parts, StatusOf&& statusOf) {
    int status = UNKNOWN;
    for (const auto& part : parts) {
        const int s = statusOf(part);
        if (s < status) status = s;
    }
    return status;
}

// serviceStatus(const TServiceToMonitor*)
template <class StatusOf> int InterfaceRollUp(const TNodeInt& i, StatusOf&& serviceStatus) {
    return RollUp(i.ServicesToMonitor, serviceStatus);
}

// Calls f(const TNodeInt*) for each of a node's node interfaces.
template <class F> void ForNodeInterfaces(const TNode& n, F&& f) {
    for (const TRootInt* ri : n.Interfaces)
        if (auto* ni = dynamic_cast<const TNodeInt*>(ri)) f(ni);
}

// interfaceStatus(const TNodeInt*)
template <class StatusOf> int NodeRollUp(const TNode& n, StatusOf&& interfaceStatus) {
    int status = UNKNOWN;
    ForNodeInterfaces(n, [&](const TNodeInt* ni) { status = std::min(status, int(interfaceStatus(ni))); });
    return status;
}

// Calls f(const TNodeInt*) for each node interface at the far end of one of the segment's
// connections (a connection to another segment adds nothing: a segment has no status of its own
// to pass on).
template <class F> void ForSegmentInterfaces(const TSegment& s, F&& f) {
    for (const TRootInt* si : s.Interfaces) {
        if (!si->Connection) continue;
        for (const TRootInt* end : si->Connection->Interfaces)
            if (end != si)
                if (auto* ni = dynamic_cast<const TNodeInt*>(end)) f(ni);
    }
}

// interfaceStatus(const TNodeInt*)
template <class StatusOf> int SegmentRollUp(const TSegment& s, StatusOf&& interfaceStatus) {
    int status = UNKNOWN;
    ForSegmentInterfaces(s, [&](const TNodeInt* ni) { status = std::min(status, int(interfaceStatus(ni))); });
    return status;
}

// A network (TFormView) from its nodes; nodeStatus(const TNode*).
template <class View, class StatusOf> int ViewRollUp(const View& v, StatusOf&& nodeStatus) {
    return RollUp(v.Nodes, nodeStatus);
}

// The model from its networks; viewStatus(const TFormView*).
template <class Views, class StatusOf> int ModelRollUp(const Views& views, StatusOf&& viewStatus) {
    return RollUp(views, viewStatus);
}
