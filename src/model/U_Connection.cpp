/*
 * Draws and routes the line between two interfaces. Draww reads the squares' places and derives
 * both legs from them; with routing it first lets Optimize move the squares to facing edges,
 * unless Parallel finds another connection between the same items. The label follows the legs, so
 * it is placed after them. Destroying a connection destroys its interfaces, and the registry's
 * Selected pointer is cleared on the way.
 */
#include "model/U_Connection.h"

#include "core/U_App.h"
#include "core/U_Guard.h"
#include "model/U_Balloon.h"
#include "model/U_NodeInt.h"
#include "model/U_FormView.h"
#include "model/U_ModelEvents.h"
#include "model/U_RootInt.h"
#include "model/U_ViewControls.h"

#include <algorithm>
#include <cmath>
#include <utility>

TClassVar<TConnection>& TConnection::ClassVar() {
    static TClassVar<TConnection> cv;
    return cv;
}

TConnection::TConnection(TFormView* view) : TRoot(view) {
    ClassVar().List.Add(this);
    Guard("TConnection", "Create", [&] {
        Interfaces.clear();
        ViewChanged(this, TViewChange::Made);
        Balloon = new TBalloon(this);
    });
}

void TConnection::ScrolledBy(int dx, int dy) {
    HorzRect.translate(dx, dy);
    VertRect.translate(dx, dy);
}

void TConnection::Unregister() { ClassVar().List.Remove(this); }

void TConnection::DoDestroy(bool quiet) {
    // A connection waiting for the release timer may go earlier with one of its items.
    if (GarbageList) GarbageList->Remove(this);
    Guard("TConnection", "Destroy 1", [&] {
        SelectDestroy(quiet);
        if (ViewControls) ViewControls->Going(this);
        delete std::exchange(Balloon, nullptr);
    });
    Guard("TConnection", "Destroy 2", [&] {
        // Walks backwards by index and checks the size again on each round, because destroying an
        // interface can shorten this list while the loop runs.
        for (int i = int(Interfaces.size()) - 1; i >= 0; --i) {
            if (i >= int(Interfaces.size())) continue;
            TRootInt* intf = Interfaces[size_t(i)];
            if (!intf) {
                ReportBug("TConnection", "Destroy 6", QStringLiteral("missing interface"));
                Interfaces.erase(Interfaces.begin() + i);
                continue;
            }
            Guard("TConnection", "Destroy 4", [&] { intf->Destroy(quiet); });
        }
    });
    Guard("TConnection", "Destroy 3", [&] {
        Interfaces.clear();
        Q_EMIT ModelEvents()->UpdateStatusImages();
    });
    TRoot::DoDestroy(quiet);
}

void TConnection::Select(bool quiet) {
    Guard("TConnection", "Select", [&] {
        ClassVar().Selected = this;
        TRoot::Select(quiet);
        if (!quiet) Q_EMIT ModelEvents()->SelectConnection(this);
    });
}

void TConnection::SelectDestroy(bool quiet) {
    Guard("TConnection", "SelectDestroy", [&] {
        // Another connection's selection is left alone; only a pointer to this one is cleared,
        // before the object goes.
        if (ClassVar().Selected == this) ClassVar().Selected = nullptr;
        if (!quiet) Q_EMIT ModelEvents()->SelectConnection(static_cast<TConnection*>(nullptr));
        TRoot::SelectDestroy(quiet);
    });
}

void TConnection::ShowPopUp(int x, int y) {
    Guard("TConnection", "ShowPopUp", [&] { ShowModelMenu(TMenuKind::Connection, x, y); });
}

void TConnection::Draww(bool routing) {
    Guard("TConnection", "Draww", [&] {
        if (routing) Optimize();
        // Both squares are read below, so a connection with fewer than two ends stops here, before
        // its legs change.
        if (Interfaces.size() < 2) Raise(QStringLiteral("connection without two interfaces"));
        const QPoint p = Interfaces[0]->SquarePos();
        const QPoint q = Interfaces[1]->SquarePos();
        const QRect before = HorzRect;
        const QRect beforeV = VertRect;
        // The L turns at the second square's x and the first one's y. Squares at (10, 20) and (50,
        // 80) give a horizontal leg from (10, 20) with extent 40 and a vertical one from (50, 20)
        // with extent 60. The extents are negative when the second square lies to the left or
        // above.
        HorzRect = ExtentRect(p.x(), p.y(), q.x() - p.x(), 1);
        VertRect = ExtentRect(q.x(), p.y(), 1, q.y() - p.y());
        FLegsPlaced = true;
        ViewChanged(this, TViewChange::Place);
        // Redrawing without a move leaves the page picture as it is.
        if (HorzRect != before || VertRect != beforeV) PictureChanged();
        if (Balloon) Balloon->Draww();
    });
}

namespace {
struct TBounds {
    int Left, Top, Right, Bottom;
};
// Right and Bottom are one past the last pixel, as left plus width. The item must exist and have a
// place, which Optimize checks before calling.
TBounds BoundsOf(const TRootInt* intf) {
    QRect g;
    intf->Item->ControlPlace(g);
    return {g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
}
} // namespace

void TConnection::PlaceLabels() {
    Guard("TConnection", "Draww", [&] {
        for (TRootInt* i : Interfaces)
            if (auto* n = dynamic_cast<TNodeInt*>(i); n && n->Balloon) n->Balloon->PlaceReadable();
        if (Balloon) Balloon->PlaceReadable();
    });
}

void TConnection::Optimize() {
    Guard("TConnection", "Optimize", [&] {
        if (Interfaces.size() < 2) return;
        // One end without a place ends the routing before anything is swapped or moved.
        for (TRootInt* i : Interfaces)
            if (QRect place; !i || !i->Item || !i->Item->ControlPlace(place)) return;
        TBounds a = BoundsOf(Interfaces[0]);
        TBounds b = BoundsOf(Interfaces[1]);
        const bool bAbove = b.Left < a.Right && a.Left < b.Right && b.Bottom < a.Top;
        const bool bLeft = b.Top < a.Bottom && a.Top < b.Bottom && b.Right < a.Left;
        // Puts the upper or left item first, since the branches below handle only that order. The
        // bounds are read again afterwards because the ends may have changed places.
        if (bAbove || bLeft) std::swap(Interfaces[0], Interfaces[1]);
        a = BoundsOf(Interfaces[0]);
        b = BoundsOf(Interfaces[1]);
        // With a parallel connection the squares stay where they are, so that the lines are not
        // laid over each other; the swap above remains in force.
        if (Parallel() != 0) return;
        TRootInt* i0 = Interfaces[0];
        TRootInt* i1 = Interfaces[1];
        if (b.Left < a.Right && a.Left < b.Right && a.Bottom < b.Top) {
            // The middle of the stretch both items share: with a from 10 to 60 and b from 40 to
            // 100, it is (60 + 40) / 2 = 50. Both squares get this x, so the line runs straight
            // down.
            const int x = int(std::trunc((std::min(a.Right, b.Right) + std::max(a.Left, b.Left)) / 2.0));
            // The first square starts 4 pixels inside its item's edge, the second right at the
            // facing edge. RelX and RelY hold the same places measured from each item's corner,
            // and must be set together with SquarePos.
            i0->SetSquarePos(QPoint(x, a.Bottom - 4));
            i0->RelX = x - a.Left;
            i0->RelY = a.Bottom - a.Top - 4;
            i1->SetSquarePos(QPoint(x, b.Top));
            i1->RelX = x - b.Left;
            i1->RelY = 0;
        } else if (b.Top < a.Bottom && a.Top < b.Bottom && a.Right < b.Left) {
            const int y = int(std::trunc((std::min(a.Bottom, b.Bottom) + std::max(a.Top, b.Top)) / 2.0));
            i0->SetSquarePos(QPoint(a.Right - 4, y));
            i0->RelY = y - a.Top;
            i0->RelX = a.Right - a.Left - 4;
            i1->SetSquarePos(QPoint(b.Left, y));
            i1->RelY = y - b.Top;
            i1->RelX = 0;
        }
    });
}

int TConnection::Parallel() const {
    int count = 0;
    const bool ok = Guard("TConnection", "Parallel", [&] {
        if (Interfaces.size() < 2) return;
        const TRootItem* mine0 = Interfaces[0]->Item;
        const TRootItem* mine1 = Interfaces[1]->Item;
        if (!mine0) return;
        // Every connection joining the two items ends on the first one, so its interfaces are
        // the only place to look (each such connection counted once).
        std::vector<const TConnection*> seen;
        for (const TRootInt* i : mine0->Interfaces) {
            const TConnection* c = i->Connection;
            if (!c || c->Interfaces.size() < 2 || std::find(seen.begin(), seen.end(), c) != seen.end()) continue;
            seen.push_back(c);
            const TRootItem* c0 = c->Interfaces[0]->Item;
            const TRootItem* c1 = c->Interfaces[1]->Item;
            // Either end may come first, as Optimize can swap them.
            if ((c0 == mine0 && c1 == mine1) || (c0 == mine1 && c1 == mine0)) ++count;
        }
    });
    // The count includes this connection itself, hence the one taken off: three connections
    // between the same items give 2. A failure gives 0, the same as no parallel.
    return ok && count > 0 ? count - 1 : 0;
}
