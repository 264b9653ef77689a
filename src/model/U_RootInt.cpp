/*
 * Ties a connection to an item by entering each interface in the lists of both, and keeps the
 * place of its square. The square's page position follows from the item's place plus RelX and
 * RelY, and each change of it is passed to the view. The node level adds the monitoring settings
 * and leaves the update and Init methods to derived classes.
 */
#include "model/U_RootInt.h"

#include "core/U_App.h"
#include "core/U_Guard.h"
#include "model/U_Balloon.h"
#include "model/U_FormView.h"
#include "model/U_Connection.h"
#include "model/U_Node.h"
#include "model/U_NodeInt.h"
#include "model/U_NodeSettings.h"
#include "model/U_Segment.h"
#include "model/U_SegmentInt.h"
#include "model/U_ViewControls.h"

#include <algorithm>

// ---------------------------------------------------------------- TRootInt

TRootInt::TRootInt(TFormView* view, TRootItem* item, TConnection* connection, int x, int y) : TRoot(view) {
    Guard("TRootInt", "Create", [&] {
        Item = item;
        if (item) item->Interfaces.push_back(this);
        Connection = connection;
        if (connection) connection->Interfaces.push_back(this);
        RelX = x;
        RelY = y;
        FSquarePos = QPoint(x, y);
        // With the item at (100, 50) and an offset of (5, 3) the square starts at (105, 53).
        // Without a place to add, the offset itself is the position.
        if (QRect place; item && item->ControlPlace(place)) FSquarePos += place.topLeft();
        MarkModelChanged();
    });
}

void TRootInt::SetSquarePos(const QPoint& p) {
    FSquarePos = p;
    ViewChanged(this, TViewChange::Place);
}

void TRootInt::DoDestroy(bool quiet) {
    Guard(ClassName(), "Destroy", [&] {
        // Both lists must lose the interface before it is freed, as the item and the connection
        // walk them when drawing and destroying.
        if (Item) std::erase(Item->Interfaces, this);
        if (Connection) erase(Connection->Interfaces, this);
        MarkModelChanged();
    });
    TRoot::DoDestroy(quiet);
}

void TRootInt::Move(int x, int y) {
    Guard(ClassName(), "Move", [&] {
        // RelX and RelY are left alone, so the next Draww puts the square back at its old offset
        // unless the new one has been stored by then.
        SetSquarePos(QPoint(x, y));
        ViewChanged(this, TViewChange::Front);
        if (Connection) Connection->Draww(false);
    });
}

void TRootInt::Draww() {
    Guard(ClassName(), "Draww", [&] {
        QRect r;
        if (!Item || !Item->ControlPlace(r)) return;
        // The reduced offset is stored: on an item 60 wide a RelX of 80 becomes 60, and it stays
        // 60 if the item grows again.
        RelX = std::min(RelX, r.width());
        RelY = std::min(RelY, r.height());
        SetSquarePos(QPoint(r.left() + RelX, r.top() + RelY));
    });
}

// ---------------------------------------------------------------- TRootNodeInt

void TRootNodeInt::ServicesToMonitorCreate() {
    Guard(ClassName(), "ServicesToMonitorCreate", [&] {
        Settings = TSharedSettings::Fresh();
    });
}

void TRootNodeInt::ServicesToMonitorDestroy() {
    Guard(ClassName(), "ServicesToMonitorDestroy", [&] {
        Settings.Reset();
    });
}

bool TRootNodeInt::Selected(const TService* service) const {
    bool result = false;
    // Without settings no service counts as selected.
    Guard(ClassName(), "Selected", [&] { result = Settings && Settings->SelectedServices.Contains(service); });
    return result;
}

void TRootNodeInt::UpDateServicesTCP() {
    Guard(ClassName(), "UpDateServicesTCP", [&] { Raise(QStringLiteral("Abstract Error")); });
}

void TRootNodeInt::UpDateServicesICMP() {
    Guard(ClassName(), "UpDateServicesICMP", [&] { Raise(QStringLiteral("Abstract Error")); });
}

void TRootNodeInt::Init() {
    Guard(ClassName(), "Init", [&] { Raise(QStringLiteral("Abstract Error")); });
}
