#pragma once
// What shows the model's objects on their pages: the window layer's controls, which follow the
// objects. The window layer registers itself (a run without windows has none); the model tells
// it when an object is made, what of it changed and when it goes, and keeps every place, text,
// colour and picture itself, so nothing the model does waits for a control.
#include <QRect>
#include <Qt>

class TBalloon;
class TFormView;
class TRoot;

enum class TViewChange {
    Made,    // the object (or label) is new: it gets its controls if its view has them
    Place,   // moved or resized: the control follows the object's place
    Text,    // a label's or a memo's text
    Colour,  // a label's font colour
    Picture, // a node's icon
    Mark,    // a node's grey mark (unreachable behind a failed node) came or went
    Shown,   // an interface square is shown with its item's selection ...
    Hidden,  // ... and hidden with another's
    Front,   // the control comes in front of the others on its page
    TopLine, // a memo's box goes back to its first line
};

// What happens to a view as a whole.
enum class TViewEvent {
    Made,      // a new view: the window layer shows it
    Selected,  // the view is the one in front
    Repaint,   // something the page paints itself (title, margins, grid) changed
    BulkBegin, // objects are made in bulk: the page is out of sight ...
    BulkEnd,   // ... and back
    Going,     // the view's objects are about to go
    Gone,      // the view is freed next
};

class TViewControls {
public:
    virtual ~TViewControls() = default;
    // The view is shown for the first time: every object of it gets the controls it has not.
    virtual void MakeControls(TFormView* view) = 0;
    virtual void Changed(TRoot* object, TViewChange change) = 0;
    virtual void LabelChanged(TBalloon* label, TViewChange change) = 0;
    // The object (label) is being destroyed: its controls go with it.
    virtual void Going(TRoot* object) = 0;
    virtual void LabelGoing(TBalloon* label) = 0;
    // The rubber band of a connection being drawn on view's page (page coordinates of its two
    // legs); hidden when both are null.
    virtual void RubberBand(TFormView* view, const QRect& horizontal, const QRect& vertical) = 0;
    virtual void ViewChanged(TFormView* view, TViewEvent event) = 0;
    // Scrolls view's page to (horz, vert) as far as its widget lets it, which tells the view
    // (ScrolledBy); false when the view has no widget.
    virtual bool ScrollTo(TFormView* view, int horz, int vert) = 0;
    // Whether one of the controls' own event handlers is running: what goes now is released
    // after it returned.
    virtual bool InHandler() const = 0;
};
extern TViewControls* ViewControls;

inline void ViewChanged(TRoot* object, TViewChange change) {
    if (ViewControls) ViewControls->Changed(object, change);
}
inline void ViewEvent(TFormView* view, TViewEvent event) {
    if (ViewControls) ViewControls->ViewChanged(view, event);
}
inline void LabelViewChanged(TBalloon* label, TViewChange change) {
    if (ViewControls) ViewControls->LabelChanged(label, change);
}

// The rectangle of a line drawn from (left, top) by (width, height), either of which may be
// negative (drawn towards the mouse): it is shown from that side.
QRect ExtentRect(int left, int top, int width, int height);
