#pragma once
// The snap grid: rounds object positions to a grid anchored at the selected view's left margin
// line and header line, keeps objects at least 60 pixels from the view's visible top-left
// corner, and optionally shows a dot grid on the selected view's page.
#include <QImage>
#include <QPoint>

class TFormView;

class TGrid {
public:
    int Size = 20;
    bool Snap = false;
    bool Show = false;
    // The dot grid of the selected view (none while the grid is not shown), where it lies on
    // that view's page (page coordinates), and the view; the page paints it under its controls.
    QImage Dots;
    QPoint DotsPlace;
    TFormView* DotsView = nullptr;

    int SnapToX(int x);
    int SnapToY(int y);
    int SnapTo(int value, int offset);
    // Rebuilds the dot grid for the selected view.
    void Init();
    // The view goes: the grid leaves it.
    void Forget(const TFormView* view);
};

// The loaded model's grid (none before the program has made its model).
TGrid* ModelGrid();
