#pragma once
// Name labels: the small transparent text next to a node, segment, node interface or
// connection. A label can be dragged to another offset, double-clicked to rename its object
// in place, and right-clicked (an interface's) for the interface menu.
//
// A label is a plain object that keeps its text, place, size and font colour itself; the window
// layer's control shows them, made with the other controls of its view: at once on a view in
// sight, when the view is first shown otherwise, so that reading a large model makes no control
// for the pages nobody looks at. The page picture draws labels from the objects.
#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>
#include <Qt>

class TRoot;

class TBalloon {
public:
    // For a model object. Its control comes with the other controls of the object's view.
    explicit TBalloon(TRoot* namedObject);
    // Lets its control go.
    ~TBalloon();
    TBalloon(const TBalloon&) = delete;
    TBalloon& operator=(const TBalloon&) = delete;

    TRoot* NamedObject = nullptr;
    int OffsetX = 0;
    int OffsetY = 0;

    // What the label shows and where, in its page's (visible) coordinates.
    const QString& text() const { return FText; }
    QPoint pos() const { return FPos; }
    int x() const { return FPos.x(); }
    int y() const { return FPos.y(); }
    QSize size() const;
    int width() const { return size().width(); }
    int height() const { return size().height(); }
    QRect geometry() const { return QRect(FPos, size()); }
    QFont font() const;
    // The colour of the text (the page's black until one is set).
    QColor FontColor() const;

    void SetText(const QString& text);
    // The label's font colour; true when it changed.
    bool SetFontColor(const QColor& color);
    // Puts the label at p (page coordinates).
    void MoveTo(const QPoint& p);
    // The page scrolled by (dx, dy); the control, if any, was moved with it.
    void ScrolledBy(int dx, int dy) { FPos += QPoint(dx, dy); }
    // Places the label at its reference place plus the offsets and refreshes its text.
    void Draww();
    // Follows the mouse during a drag: (left, top) is where the label's corner would go, before
    // snapping to the grid.
    void Move(int left, int top);
    // Moves the label to the first place beside its object (the current offsets first) where it
    // covers no node picture, segment bar or other label; where none is free it stays.
    void PlaceReadable();
    void EndDrag();
    void DblClick();
    // A press on the label's control: a left one starts dragging it (its control calls
    // DragStarted first) and selects the object, a right one opens an interface's menu.
    void MouseDown(Qt::MouseButton button);
    void DragStarted() { FPressOnly = true; }
    // Where the thing the offsets are measured from is (the object's place, an interface's
    // square, a connection's vertical leg); false when there is none.
    bool ReferenceRect(QRect& r) const;

    // The single program-wide double-click flag.
    static bool DoubleClicked;

private:
    QString FText;
    QColor FColor; // invalid: the page's text colour
    QPoint FPos;
    // A press has not been followed by a move away from its point yet.
    bool FPressOnly = false;
};
