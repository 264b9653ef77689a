/*
 * Tracks the band from a fixed start point to the mouse, as an L of two lines. DesignStart sets
 * the view and the start, DesignContinue recomputes both lines from it, and DesignEnd hides them;
 * each passes the result to ViewControls if there is one.
 */
#include "model/U_DesignConnection.h"

#include "core/U_Guard.h"
#include "model/U_FormView.h"
#include "model/U_Root.h"
#include "model/U_ViewControls.h"

TDesignConnection* DesignConnection = nullptr;

TDesignConnection* TheDesignConnection() {
    if (!DesignConnection) DesignConnection = new TDesignConnection;
    return DesignConnection;
}

void TDesignConnection::DesignStart(TRootItem* item, int x, int y) {
    Guard("TDesignConnection", "DesignStart", [&] {
        TFormView* view = TFormView::GetSelected();
        // The item's own view wins over the selected one.
        if (item && item->View) view = item->View;
        View = view;
        HorizontalLine = VerticalLine = QRect();
        if (ViewControls) ViewControls->RubberBand(View, HorizontalLine, VerticalLine);
        StartItem = item;
        // An item at (100, 50) pressed at (8, 8) starts the band at (108, 58).
        StartX = x + (item ? item->Place().x() : 0);
        StartY = y + (item ? item->Place().y() : 0);
    });
}

void TDesignConnection::DesignContinue(int x, int y) {
    Guard("TDesignConnection", "DesignContinue", [&] {
        HorizontalLine = ExtentRect(StartX, StartY, x - StartX, 1);
        VerticalLine = ExtentRect(x, StartY, 1, y - StartY);
        if (ViewControls) ViewControls->RubberBand(View, HorizontalLine, VerticalLine);
    });
}

void TDesignConnection::DesignEnd() {
    Guard("TDesignConnection", "DesignEnd", [&] {
        HorizontalLine = VerticalLine = QRect();
        if (ViewControls) ViewControls->RubberBand(nullptr, HorizontalLine, VerticalLine);
        // StartItem and the start point stay readable after the band is gone.
        View = nullptr;
    });
}

void TDesignConnection::Forget(TRootItem* item) {
    if (StartItem == item) StartItem = nullptr;
}
