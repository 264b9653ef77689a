#pragma once
// The snap grid: rounds object positions to a grid anchored at the selected view's left margin
// line and header line, keeps objects at least 60 pixels from the view's visible top-left
// corner, and optionally paints a dot grid on the page.
class QLabel;

class TGrid {
public:
    int Size = 20;
    bool Snap = false;
    bool Show = false;
    QLabel* Picture = nullptr;

    int SnapToX(int x);
    int SnapToY(int y);
    int SnapTo(int value, int offset);
    // Rebuilds the dot-grid picture for the selected view.
    void Init();
};

extern TGrid* Grid;
