#pragma once
// An in-process drag manager between our own controls, in the classic form: a control starts a
// drag of itself; while the mouse moves, the control under it is asked whether it accepts the
// source (DragOver); on release, an accepting target gets DragDrop, and the source always gets
// EndDrag with the target (or none). Disabled and hidden controls are looked through, so a
// source can step out of the way of the controls beneath it.
#include <QPoint>

class QWidget;

enum class TDragState { Enter, Leave, Move };

// Mixed into a QWidget-derived control that takes part in drags.
class TDragClient {
public:
    virtual ~TDragClient() = default;
    // x, y in this control's coordinates; set accept to take the drop.
    virtual void DragOver(QWidget* source, int x, int y, TDragState state, bool& accept) {}
    virtual void DragDrop(QWidget* source, int x, int y) {}
    // The drag of this control ended; target is the accepting control or none, x and y are in
    // the target's coordinates (0, 0 without one).
    virtual void EndDrag(QWidget* target, int x, int y) {}
};

// A widget with this property set true is a drag boundary: its children are controls of their
// own, and one that is no TDragClient refuses what is dragged over it.
inline constexpr const char* DragBoundaryProperty = "DragBoundary";

namespace Drag {
// Starts dragging source at once (no movement threshold). A drag already running is cancelled.
void BeginDrag(QWidget* source);
bool Dragging();
QWidget* Source();

// The mouse moved to a screen position: finds the control beneath it and asks it.
void MouseMove(const QPoint& globalPos);
// The button was released at a screen position: drops and ends the drag.
void MouseUp(const QPoint& globalPos);

// The same steps with the target given directly (x, y in the target's coordinates); used where
// the control under the mouse is already known, and by tests.
bool Over(QWidget* target, const QPoint& local);
void Drop(QWidget* target, const QPoint& local);
// Ends the drag without a drop: the source gets EndDrag(none).
void Cancel();

// The topmost visible, enabled control of root's window at a screen position.
QWidget* ControlAt(QWidget* root, const QPoint& globalPos);
} // namespace Drag
