/*
 * Holds the program-wide selection and the change counters, and gives drawn objects their common
 * life cycle. Destroy runs the DoDestroy chain from the derived class down to TRoot, which lets
 * the controls go and takes the object off its class list, and only then frees the memory.
 * Selection climbs through the same layers: TRoot records the object, TRootFrame moves the
 * selection frame, and TRootItem swaps which interface squares are shown. Each layer drops its own
 * reference to an object that is going, so none is left pointing at freed memory.
 */
#include "model/U_Root.h"

#include "core/U_App.h"
#include "core/U_GenProc.h"
#include "core/U_Guard.h"
#include "model/U_Balloon.h"
#include "model/U_FormView.h"
#include "model/U_Connection.h"
#include "model/U_ModelEvents.h"
#include "model/U_Model.h"
#include "model/U_RootInt.h"
#include "model/U_ViewControls.h"

#include <utility>

TRoot* SelectedObject = nullptr;
TSelectionFrame* SelectionFrame = nullptr;
TViewControls* ViewControls = nullptr;
TRootItem* SelectedItem = nullptr;

uint64_t ModelRevision = 0;
uint64_t ColourRevision = 0;
uint64_t TopologyRevision = 0;

// The picture counter moves even when no model is loaded; only the Changed flag needs App and its
// model.
void MarkModelChanged() {
    PictureChanged();
    if (App && App->Model) App->Model->Changed = true;
}

// ---------------------------------------------------------------- TRoot

// Creating any model object changes what the model file would store.
TRoot::TRoot(TFormView* view) : View(view) {
    MarkModelChanged();
    ++TopologyRevision;
}

TRoot::~TRoot() {
    // Whatever still refers to a freed object would act on garbage; the references go with it.
    if (SelectedObject == this) SelectedObject = nullptr;
}

int TRoot::DestroyDepth = 0;

void TRoot::Destroy(bool quiet) {
    // Teardown can come back to this object through what hangs on it. The flag is set before
    // DoDestroy, so such a nested call returns here instead of deleting the object twice.
    if (FDestroying) return;
    FDestroying = true;
    ++TopologyRevision;
    // A counter rather than a flag, because one Destroy can run others inside it: the depth
    // returns to 0 only when the outermost has finished its teardown.
    ++DestroyDepth;
    DoDestroy(quiet);
    --DestroyDepth;
    delete this;
}

bool TRoot::ControlPlace(QRect&) const { return false; }

// Turns a rectangle with a negative extent into the same area with positive sizes. With left 100
// and width -30, left becomes 70 and width 30; top and height work alike.
QRect ExtentRect(int left, int top, int width, int height) {
    if (width < 0) {
        left += width;
        width = -width;
    }
    if (height < 0) {
        top += height;
        height = -height;
    }
    return QRect(left, top, width, height);
}

void TRoot::DoDestroy(bool) {
    Guard(ClassName(), "Destroy", [&] {
        // The controls are let go while the object is still whole and registered; after this level
        // returns, Destroy frees it.
        if (ViewControls) ViewControls->Going(this);
        Unregister();
        MarkModelChanged();
    });
}

void TRoot::Select(bool) {
    Guard(ClassName(), "Select", [&] { SelectedObject = this; });
}

void TRoot::SelectDestroy(bool) {
    Guard(ClassName(), "SelectDestroy", [&] { SelectedObject = nullptr; });
}

void TRoot::ShowPopUp(int, int) {
    Guard(ClassName(), "ShowPopUp", [&] { Raise(QStringLiteral("Abstract Error")); });
}

void TRoot::InhMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers, int, int) {
    Guard(ClassName(), "InhMouseDown", [&] {
        if (button == Qt::RightButton) ShowPopUp(GetCursorX(), GetCursorY());
    });
}

// ---------------------------------------------------------------- TRootFrame

TRootFrame::TRootFrame(TFormView* view) : TRoot(view) {}

void TRootFrame::SetPlace(const QRect& r) {
    // Only a real change of place counts as a new picture, but the view is told in either case.
    if (r != FPlace) PictureChanged();
    FPlace = r;
    ViewChanged(this, TViewChange::Place);
}

bool TRootFrame::ControlPlace(QRect& r) const {
    r = FPlace;
    return true;
}

void TRootFrame::DoDestroy(bool quiet) {
    Guard(ClassName(), "Destroy", [&] {
        // The frame is detached before TRoot's level lets the controls go. The test keeps the
        // frame where it is when some other object is selected.
        if (SelectedObject == this) {
            SelectedObject = nullptr;
            if (SelectionFrame) SelectionFrame->ConnectTo(nullptr);
        }
    });
    TRoot::DoDestroy(quiet);
}

void TRootFrame::Select(bool quiet) {
    Guard(ClassName(), "Select", [&] {
        DisConnectEditBox();
        TRoot::Select(quiet);
        if (SelectionFrame) SelectionFrame->ConnectTo(this);
    });
}

void TRootFrame::SelectDestroy(bool quiet) {
    Guard(ClassName(), "SelectDestroy", [&] {
        if (SelectionFrame) SelectionFrame->ConnectTo(nullptr);
        TRoot::SelectDestroy(quiet);
    });
}

// ---------------------------------------------------------------- TRootItem

TRootItem::TRootItem(TFormView* view) : TRootFrame(view) {}

void TRootItem::CreateBalloon() {
    Guard(ClassName(), "Create", [&] { Balloon = new TBalloon(this); });
}

// Empty without a label, which is also the answer once teardown has removed the label.
QString TRootItem::Name() const { return Balloon ? Balloon->text() : QString(); }

void TRootItem::SetName(const QString& name) {
    if (!Balloon) return;
    Balloon->SetText(name);
}

void TRootItem::DoDestroy(bool quiet) {
    // Destroying a connection also takes its interfaces out of this list, so the walk runs from
    // the end and checks the index again. If a connection had both its ends here, at positions 1
    // and 2 of three, i = 2 would remove both, i = 1 would be skipped and i = 0 handled as usual.
    for (int i = int(Interfaces.size()) - 1; i >= 0; --i) {
        if (i >= int(Interfaces.size())) continue;
        TRootInt* intf = Interfaces[size_t(i)];
        const QString name = Name();
        // The report names the item rather than the exception.
        GuardAs(ClassName(), "Destroy 1 ", name, [&] {
            // An interface without a connection is reported under the item's name, and the loop
            // goes on with the next one.
            if (!intf || !intf->Connection) Raise(name);
            intf->Connection->Destroy(quiet);
        });
    }
    Guard(ClassName(), "Destroy 2", [&] {
        Interfaces.clear();
        // Balloon is null before the label's destructor runs, so Name called meanwhile gives an
        // empty string instead of reading a dying label.
        delete std::exchange(Balloon, nullptr);
    });
    if (SelectedItem == this) SelectedItem = nullptr;
    TRootFrame::DoDestroy(quiet);
}

void TRootItem::Draww() {
    Guard(ClassName(), "Draw", [&] {
        if (Balloon) Balloon->Draww();
        for (size_t i = 0; i < Interfaces.size(); ++i) {
            TRootInt* intf = Interfaces[i];
            // The square is put in place first, so the connection is redrawn with its end already
            // where it belongs.
            intf->Draww();
            if (intf->Connection) intf->Connection->Draww(true);
        }
    });
}

void TRootItem::Select(bool quiet) {
    Guard(ClassName(), "Select", [&] {
        TRootFrame::Select(quiet);
        TRootItem* previous = SelectedItem;
        // SelectedItem is switched before the views are told, so whoever reacts to Hidden or Shown
        // already finds the new item. Selecting the same item again hides nothing.
        SelectedItem = this;
        if (previous && previous != this) {
            Guard(ClassName(), "Select 1", [&] {
                for (TRootInt* intf : previous->Interfaces) ViewChanged(intf, TViewChange::Hidden);
            });
        }
        Guard(ClassName(), "Select 2", [&] {
            for (TRootInt* intf : Interfaces) ViewChanged(intf, TViewChange::Shown);
        });
    });
}

void TRootItem::SelectDestroy(bool quiet) {
    Guard(ClassName(), "SelectDestroy", [&] {
        if (SelectedItem == this) SelectedItem = nullptr;
        TRootFrame::SelectDestroy(quiet);
    });
}
