#pragma once
// Connection drawing: the rubber band shown while the user drags from a node picture or a
// segment bar towards another node or segment.
class TShape;
class TRootItem;

class TDesignConnection {
public:
    TDesignConnection();
    ~TDesignConnection();
    TShape* HorizontalLine = nullptr;
    TShape* VerticalLine = nullptr;
    TRootItem* StartItem = nullptr;
    int StartX = 0; // view coordinates
    int StartY = 0;

    // Begins at (x, y) of item's control.
    void DesignStart(TRootItem* item, int x, int y);
    // Stretches to (x, y) in view coordinates.
    void DesignContinue(int x, int y);
    void DesignEnd();
    // Forgets a start item that goes away.
    void Forget(TRootItem* item);
};

// The one rubber band; its lines are controls, so it is made on first use.
extern TDesignConnection* DesignConnection;
TDesignConnection* TheDesignConnection();
