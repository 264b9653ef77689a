/*
 * Keeps the registry and the selection of the squares on segment bars in step with each square's
 * life, and leaves geometry and drawing to TRootInt. Construction enters the square in the class
 * list before ViewChanged announces it. Selecting puts it in the one slot the class has for its
 * selected square, and destruction empties that slot before the base teardown runs.
 */
#include "model/U_SegmentInt.h"

#include "core/U_Guard.h"
#include "model/U_FormView.h"
#include "model/U_ModelEvents.h"
#include "model/U_Segment.h"
#include "model/U_ViewControls.h"

TClassVar<TSegmentInt>& TSegmentInt::ClassVar() {
    static TClassVar<TSegmentInt> cv;
    return cv;
}

TSegmentInt::TSegmentInt(TSegment* segment, TConnection* connection, int x, int y, TFormView* view)
    : TRootInt(view, segment, connection, x, y) {
    ClassVar().List.Add(this);
    Guard("TSegmentInt", "Create", [&] {
        ViewChanged(this, TViewChange::Made);
    });
}

void TSegmentInt::Unregister() { ClassVar().List.Remove(this); }

// The unchecked cast holds because the constructor accepts only a TSegment as the item it hands to
// TRootInt.
TSegment* TSegmentInt::Segment() const { return static_cast<TSegment*>(Item); }

void TSegmentInt::DoDestroy(bool quiet) {
    Guard("TSegmentInt", "Destroy", [&] {
        // Tested first, so that destroying one square leaves the selection of another alone.
        if (ClassVar().Selected == this) ClassVar().Selected = nullptr;
    });
    TRootInt::DoDestroy(quiet);
}

void TSegmentInt::Select(bool quiet) {
    Guard("TSegmentInt", "Select", [&] {
        TRootInt::Select(quiet);
        ClassVar().Selected = this;
    });
}

void TSegmentInt::SelectDestroy(bool quiet) {
    Guard("TSegmentInt", "SelectDestroy", [&] { TRootInt::SelectDestroy(quiet); });
}

void TSegmentInt::ShowPopUp(int x, int y) {
    Guard("TSegmentInt", "ShowPopUp", [&] { ShowModelMenu(TMenuKind::SegmentInt, x, y); });
}

void TSegmentInt::Move(int x, int y) {
    Guard("TSegmentInt", "Move", [&] { TRootInt::Move(x, y); });
}

void TSegmentInt::Draww() {
    Guard("TSegmentInt", "Draww", [&] { TRootInt::Draww(); });
}
