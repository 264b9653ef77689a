#pragma once
// Connection drawing: the rubber band shown while the user drags from a node picture or a
// segment bar towards another node or segment. The band's two lines are drawn by the window
// layer's controls (TViewControls::RubberBand); this keeps where it starts and where it is.
#include <QRect>

class TFormView;
class TRootItem;

class TDesignConnection {
public:
    TRootItem* StartItem = nullptr;
    int StartX = 0; // view coordinates
    int StartY = 0;
    // The view the band is drawn on, and its two lines (null while hidden).
    TFormView* View = nullptr;
    QRect HorizontalLine;
    QRect VerticalLine;

    // Begins at (x, y) of item's place.
    void DesignStart(TRootItem* item, int x, int y);
    // Stretches to (x, y) in view coordinates.
    void DesignContinue(int x, int y);
    void DesignEnd();
    // Forgets a start item that goes away.
    void Forget(TRootItem* item);
};

// The one rubber band, made on first use.
extern TDesignConnection* DesignConnection;
TDesignConnection* TheDesignConnection();
