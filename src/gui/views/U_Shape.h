#pragma once
// A plain rectangle control with a pen (one-pixel outline) and a brush (fill): the interface
// squares, segment bars, connection legs, page decoration and frame handles are all of this kind.
#include <QColor>
#include <QRect>
#include <QWidget>

class TShape : public QWidget {
public:
    explicit TShape(QWidget* parent);
    QColor PenColor = Qt::black;
    QColor BrushColor = Qt::white;
    void SetColors(const QColor& pen, const QColor& brush);
    void SetBounds(int left, int top, int width, int height);
    // A line drawn towards the mouse may have a negative extent: it is shown from that side.
    void SetExtent(int left, int top, int width, int height);
    // The rectangle SetExtent gives the control.
    static QRect Extent(int left, int top, int width, int height);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The press point on a handle, a name label or an interface square, in that control's
// coordinates; shared, as only one such drag runs at a time.
extern int DownX;
extern int DownY;

// Depth of our controls' own event handlers on the stack; a control freed while it is
// non-zero is released after the handler returned.
extern int ControlEventDepth;
struct TInHandler {
    TInHandler() { ++ControlEventDepth; }
    ~TInHandler() { --ControlEventDepth; }
    TInHandler(const TInHandler&) = delete;
    TInHandler& operator=(const TInHandler&) = delete;
};

// Whether some part of the control can be seen: it is shown and lies at least partly inside each
// of its parents. A control out of sight is painted afresh when it comes into sight (scrolled in,
// or its page shown), so a change it shows needs no repaint before that. Asking costs a few
// rectangles; a repaint asked for costs the toolkit a walk over every control above it on the page.
bool InSight(const QWidget* control);
// setPalette, asking for a repaint only when the control is in sight.
void SetControlPalette(QWidget* control, const QPalette& palette);

// Hides an object's control and frees it, at once or after the running handler.
void FreeControl(QWidget* control);
// Whether a control is freed with its parent instead (a view that is being destroyed).
extern bool (*ControlFreedWithParent)(const QWidget* control);
