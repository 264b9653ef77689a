#pragma once
// A connection: the line between two interfaces, drawn as an L of a horizontal and a vertical
// one-pixel leg from the first square to the second, with a label showing its Id. It owns its
// interfaces and destroys them with itself.
#include "model/U_RareText.h"
#include "model/U_Root.h"
#include "model/U_SmallList.h"

#include <vector>

class TConnection : public TRoot {
public:
    explicit TConnection(TFormView* view);

    // The two ends once complete; filled by the interfaces' constructors; owned.
    TSmallList<TRootInt*, 2> Interfaces;
    TBalloon* Balloon = nullptr; // shows ConnectionId
    TRareText ConnectionId; // empty for most connections
    // Where the legs are on the page; their controls (none on a view never shown) follow.
    QRect HorzRect;
    QRect VertRect;
    // Every leg is drawn in these.
    static constexpr Qt::GlobalColor Pen = Qt::black;
    static constexpr Qt::GlobalColor Brush = Qt::white;
    // Whether the legs have been placed (they are shown from then on).
    bool LegsPlaced() const { return FLegsPlaced; }
    // The page scrolled by (dx, dy), which moved the legs' controls if they have them.
    void ScrolledBy(int dx, int dy);

    static TClassVar<TConnection>& ClassVar();
    static TConnection* GetSelected() { return ClassVar().Selected; }
    static void SetSelected(TConnection* c) { ClassVar().Selected = c; }
    const TRootListBase& ClassList() const override { return ClassVar().List; }
    const char* ClassName() const override { return "TConnection"; }

    void Select(bool quiet) override;
    void SelectDestroy(bool quiet) override;
    void ShowPopUp(int x, int y) override;
    // Places both legs; with routing, Optimize first.
    void Draww(bool routing);
    // Places both squares on the facing edges of their items where the items allow it.
    void Optimize();
    // After the user made the connection: its interfaces' address labels and its Id label go
    // where they cover no picture, bar or other label.
    void PlaceLabels();
    // How many other connections join the same two items.
    int Parallel() const;

protected:
    void DoDestroy(bool quiet) override;
    void Unregister() override;

private:
    bool FLegsPlaced = false;
};
