#pragma once
// The model as it was at a past moment, for display only: every monitored service's status from
// the log index, and the interface, node, network and model roll-ups worked out from them the
// way the live ones are (the smallest status; UNKNOWN with nothing below). The drawing is the
// drawing of now, since the log holds no drawing history: an object drawn since shows what the
// log says of its services then (usually nothing, so UNKNOWN), and an object deleted since is
// not shown. Nothing here touches a live status, so monitoring goes on unchanged.
#include "model/U_MomentPaint.h"
#include "platform/P_Clock.h"

#include <QHash>
#include <QString>

class TFormView;
class TLogIndex;
class TNode;
class TNodeInt;
class TServiceToMonitor;

struct TMoment {
    TDateTime At = 0;
    QHash<const TServiceToMonitor*, int> Services;
    QHash<const TServiceToMonitor*, TDateTime> Since; // the change that began the status; absent: none
    QHash<const TNodeInt*, int> Interfaces;
    QHash<const TNode*, int> Nodes;
    QHash<const TFormView*, int> Views;
    int Model = 3;

    int ServiceStatus(const TServiceToMonitor* s) const { return Services.value(s, 3); }
    int InterfaceStatus(const TNodeInt* i) const { return Interfaces.value(i, 3); }
    int NodeStatus(const TNode* n) const { return Nodes.value(n, 3); }
    int ViewStatus(const TFormView* v) const { return Views.value(v, 3); }
};

// The live model at the index's moment at; without an index nothing is known (UNKNOWN). GUI
// thread (it walks the model's registries).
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
// Makes the program's log index and keeps it on the log's file (owner: the main window).
void InstallLogIndex(QObject* owner);
