/*
 * Creates, selects and destroys segments on top of the item behaviour of TRootItem. The
 * constructor registers the segment, gives it a place and a label and selects it; teardown ends
 * the discovery work first, then runs the base levels, and deletes the timer last. Selection also
 * keeps the class's own selected segment and, unless quiet, announces it through ModelEvents.
 */
#include "model/U_Segment.h"

#include "core/U_App.h"
#include "core/U_Guard.h"
#include "model/U_Balloon.h"
#include "model/U_DesignConnection.h"
#include "model/U_FormView.h"
#include "model/U_Grid.h"
#include "model/U_Connection.h"
#include "model/U_ModelEvents.h"
#include "model/U_Node.h"
#include "model/U_NodeInt.h"
#include "model/U_SegmentInt.h"
#include "model/U_ViewControls.h"

#include <QTimer>
#include <algorithm>

TClassVar<TSegment>& TSegment::ClassVar() {
    // Built at the first call, so a segment can register whatever the order in which static
    // objects are set up.
    static TClassVar<TSegment> cv;
    return cv;
}

TSegment::TSegment(int left, int top, int width, int height, TFormView* view, const QString& name, bool quiet)
    : TRootItem(view) {
    ClassVar().List.Add(this);
    Guard("TSegment", "Create", [&] {
        // Left and top snap to the grid if there is one; a negative width or height becomes 0.
        FPlace = QRect(ModelGrid() ? ModelGrid()->SnapToX(left) : left, ModelGrid() ? ModelGrid()->SnapToY(top) : top, std::max(0, width),
                       std::max(0, height));
        ViewChanged(this, TViewChange::Made);
        // The label has to exist before SetName, which does nothing without it.
        CreateBalloon();
        SetName(name);
        Draww();
        if (view) view->Segments.push_back(this);
        Discovered.clear();
        // The timer is neither connected nor started here; StartDiscover does both.
        DiscoverTimer = new QTimer;
        DiscoverTimer->setInterval(100);
        Select(quiet);
        MarkModelChanged();
    });
}

void TSegment::Unregister() { ClassVar().List.Remove(this); }

QString TSegment::HintText() {
    return QStringLiteral("<Segment>\r\n\r\nUse right mouse button to show segment properties or to delete the segment");
}

void TSegment::DoDestroy(bool quiet) {
    Guard("TSegment", "Destroy", [&] {
        // A running sweep ends with its segment, and so do its reverse look-ups.
        StopLookUps();
        StopDiscover();
        SelectDestroy(quiet);
        if (View) std::erase(View->Segments, this);
        Discovered.clear();
        if (DesignConnection) DesignConnection->Forget(this);
    });
    TRootItem::DoDestroy(quiet);
    Guard("TSegment", "Destroy", [&] {
        // The timer's connection holds a pointer to this segment and goes with the timer, so no
        // tick can reach the freed object.
        delete DiscoverTimer;
        DiscoverTimer = nullptr;
        MarkModelChanged();
    });
}

void TSegment::Select(bool quiet) {
    Guard("TSegment", "Select", [&] {
        // Set before the event goes out, so receivers that ask GetSelected get this segment.
        ClassVar().Selected = this;
        TRootItem::Select(quiet);
        if (!quiet) Q_EMIT ModelEvents()->SelectSegment(this);
    });
}

void TSegment::SelectDestroy(bool quiet) {
    Guard("TSegment", "SelectDestroy", [&] {
        ClassVar().Selected = nullptr;
        if (!quiet) Q_EMIT ModelEvents()->SelectSegment(static_cast<TSegment*>(nullptr));
        TRootItem::SelectDestroy(quiet);
    });
}

void TSegment::ShowPopUp(int x, int y) {
    Guard("TSegment", "ShowPopUp", [&] { ShowModelMenu(TMenuKind::Segment, x, y); });
}

void TSegment::Draww() {
    Guard("TSegment", "draww", [&] { TRootItem::Draww(); });
}
