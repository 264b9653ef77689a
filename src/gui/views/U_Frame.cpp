/*
 * Puts five small handles round the control of the selected object and turns drags on them into
 * new bounds for it. ConnectTo finds the object's control and lays the handles round it on the
 * same page. A press stores its point in the shared DownX and DownY; each mouse move then shifts
 * the dragged handle and those tied to it, and TFrame::Draww gives the object the bounds read back
 * from the corners. The handles are children of the page, so Park must take them off before that
 * page is deleted.
 */
#include "gui/views/U_Frame.h"

#include "core/U_App.h"
#include "core/U_Guard.h"
#include "gui/common/U_WidgetProc.h"
#include "model/U_FormView.h"
#include "model/U_Grid.h"
#include "model/U_ModelEvents.h"
#include "model/U_Root.h"
#include "gui/views/U_ViewControls.h"

#include <QMouseEvent>
#include <algorithm>

TFrame* Frame = nullptr;

// Does nothing once the frame exists, so TheFrame may call it every time. With no TRootFrame
// selected, ConnectTo is not called and the handles are not made yet.
void CreateFrame() {
    if (Frame) return;
    Frame = new TFrame;
    if (auto* selected = dynamic_cast<TRootFrame*>(SelectedObject)) Frame->ConnectTo(selected);
}

namespace {
QWidget* ParkingPlace() { return MainWidget(); }
} // namespace

// ---------------------------------------------------------------- TFrameHandle

TFrameHandle::TFrameHandle(int kind, QWidget* parent, int top, int left) : TShape(parent) {
    Guard("TFrameHandle", "Create", [&] {
        Kind = kind;
        if (kind == 0) {
            SetColors(Qt::black, QColor(192, 192, 192));
            setGeometry(left, top, 8, 8);
            setCursor(Qt::DragMoveCursor);
            setToolTip(QStringLiteral("Use this handle to move the object"));
        } else {
            SetColors(Qt::black, Qt::black);
            setGeometry(left, top, 4, 4);
            setCursor(kind == 1 || kind == 3 ? Qt::SizeBDiagCursor : Qt::SizeFDiagCursor);
            setToolTip(QStringLiteral("Use this handle to size the object"));
        }
        hide();
    });
}

void TFrameHandle::mousePressEvent(QMouseEvent* event) {
    TInHandler inHandler;
    const QPoint p = event->position().toPoint();
    MouseDown(event->button(), p.x(), p.y());
}

void TFrameHandle::mouseMoveEvent(QMouseEvent* event) {
    TInHandler inHandler;
    const QPoint p = event->position().toPoint();
    MouseMove(p.x(), p.y());
}

void TFrameHandle::mouseReleaseEvent(QMouseEvent*) {
    TInHandler inHandler;
    MouseUp();
}

void TFrameHandle::MouseDown(Qt::MouseButton button, int x, int y) {
    Guard("TFrameHandle", "MouseDown", [&] {
        DisConnectEditBox();
        if (button != Qt::LeftButton) return;
        Dragging = true;
        DownX = x;
        DownY = y;
    });
}

void TFrameHandle::MouseMove(int x, int y) {
    Guard("TFrameHandle", "MouseMove", [&] {
        if (Dragging) Move(x, y);
    });
}

void TFrameHandle::MouseUp() {
    Guard("TFrameHandle", "MouseUp", [&] { Dragging = false; });
}

void TFrameHandle::Draww(int left, int top) {
    Guard("TFrameHandle", "Draww", [&] {
        move(left, top);
        update();
    });
}

// Works in the page's coordinates. With the handle at x 92, pressed at 3 and the mouse now at 13,
// mx is 92 + 13 - 3 = 102. The handle moves along, so the next event is measured from its new
// place and DownX stays as it was.
void TFrameHandle::Move(int x, int y) {
    Guard("TFrameHandle", "Move", [&] {
        if (!Frame || !Frame->FramedObject || !Views::Control(Frame->FramedObject)) return;
        TFrame& f = *Frame;
        QWidget* target = Views::Control(f.FramedObject);
        const int W = target->width();
        const int H = target->height();
        const int mx = this->x() + x - DownX;
        const int my = this->y() + y - DownY;
        // Snaps the object's corner, not the handle: the move handle sits 8 to the left of the
        // object and H below its top, so these offsets go off before snapping and on again after.
        const int nx = ModelGrid()->SnapToX(mx + 8) - 8;
        const int ny = ModelGrid()->SnapToY(my - H) + H;
        if (nx == this->x() && ny == this->y()) return;
        switch (Kind) {
        case 0:
            // For an object at 100, 50 sized 40 x 30 the move handle is at 92, 80, so the right
            // corners get x 92 + 40 + 8 = 140 and the top ones y 80 - 30 - 4 = 46.
            f.MoveHandle->Draww(nx, ny);
            f.TopRight->Draww(f.MoveHandle->x() + W + 8, f.MoveHandle->y() - H - 4);
            f.BottomRight->Draww(f.TopRight->x(), f.MoveHandle->y());
            f.BottomLeft->Draww(f.MoveHandle->x() + 4, f.MoveHandle->y());
            f.TopLeft->Draww(f.BottomLeft->x(), f.TopRight->y());
            break;
        case 1:
            // Keeping opposite corners 8 apart leaves the object at least 8 - 4 = 4 wide and high,
            // so it cannot turn inside out. The move handle stays, as the bottom-left corner does.
            f.TopRight->Draww(std::max(mx, f.TopLeft->x() + 8), std::min(my, f.BottomRight->y() - 8));
            f.BottomRight->Draww(f.TopRight->x(), f.BottomRight->y());
            f.TopLeft->Draww(f.TopLeft->x(), f.TopRight->y());
            break;
        case 2:
            f.BottomRight->Draww(std::max(mx, f.BottomLeft->x() + 8), std::max(my, f.TopRight->y() + 8));
            f.BottomLeft->Draww(f.BottomLeft->x(), f.BottomRight->y());
            f.MoveHandle->Draww(f.BottomLeft->x() - 4, f.BottomLeft->y());
            f.TopRight->Draww(f.BottomRight->x(), f.TopRight->y());
            break;
        case 3:
            f.BottomLeft->Draww(std::min(mx, f.BottomRight->x() - 8), std::max(my, f.TopLeft->y() + 8));
            f.TopLeft->Draww(f.BottomLeft->x(), f.TopLeft->y());
            f.MoveHandle->Draww(f.BottomLeft->x() - 4, f.BottomLeft->y());
            f.BottomRight->Draww(f.BottomRight->x(), f.BottomLeft->y());
            break;
        case 4:
            f.TopLeft->Draww(std::min(mx, f.TopRight->x() - 8), std::min(my, f.BottomLeft->y() - 8));
            f.MoveHandle->Draww(f.TopLeft->x() - 4, f.MoveHandle->y());
            f.TopRight->Draww(f.TopRight->x(), f.TopLeft->y());
            f.BottomLeft->Draww(f.MoveHandle->x() + 4, f.BottomLeft->y());
            break;
        default:
            return;
        }
        // The left and top corner handles start 4 before the object. Corners at x 96 and 140 give
        // left 100 and width 140 - 96 - 4 = 40.
        f.Draww(f.TopLeft->x() + 4, f.TopLeft->y() + 4, f.TopRight->x() - f.TopLeft->x() - 4,
                f.BottomLeft->y() - f.TopLeft->y() - 4);
        MarkModelChanged();
    });
}

// ---------------------------------------------------------------- TFrame

TFrame::TFrame() { SelectionFrame = this; }

void TFrame::MakeHandles() {
    if (MoveHandle) return;
    Guard("TFrame", "Create", [&] {
        MoveHandle = new TFrameHandle(0, nullptr, 0, 0);
        TopRight = new TFrameHandle(1, nullptr, 0, 0);
        BottomRight = new TFrameHandle(2, nullptr, 0, 0);
        BottomLeft = new TFrameHandle(3, nullptr, 0, 0);
        TopLeft = new TFrameHandle(4, nullptr, 0, 0);
    });
}

TFrame::~TFrame() {
    if (SelectionFrame == this) SelectionFrame = nullptr;
    for (TFrameHandle* h : {MoveHandle, TopRight, BottomRight, BottomLeft, TopLeft}) delete h;
}

// Clears Dragging too, so a drag cut short by parking does not go on when the handles come back.
void TFrame::Park() {
    for (TFrameHandle* h : {MoveHandle, TopRight, BottomRight, BottomLeft, TopLeft}) {
        if (!h) continue;
        h->hide();
        h->Dragging = false;
        if (h->parentWidget() != ParkingPlace()) h->setParent(ParkingPlace());
        h->hide();
    }
}

void TFrame::ControlsMade(TFormView* view) {
    if (FramedObject && FramedObject->View == view) ConnectTo(FramedObject);
}

void TFrame::ViewGoing(TFormView* view) {
    if (MoveHandle && view && MoveHandle->parentWidget() == Views::Page(view)) Park();
}

void TFrame::ConnectTo(TRootFrame* object) {
    Guard("TFrame", "ConnectTo", [&] {
        // Set before a control is looked for: if the object has none yet, the handles are parked
        // but the object is remembered, and ControlsMade comes back to it.
        FramedObject = object;
        // An object of a view never shown gets its controls first; one made while its view is
        // built in bulk gets the frame when the view makes its controls.
        if (object && !Views::Control(object) && object->View && !object->View->InBulk()) object->View->MakeControls();
        QWidget* c = Views::Control(object);
        if (!c || !c->parentWidget()) {
            Park();
            return;
        }
        MakeHandles();
        QWidget* parent = c->parentWidget();
        const int L = c->x(), T = c->y(), W = c->width(), H = c->height();
        const struct {
            // This H is the handle; the H in the values below is the control's height.
            TFrameHandle* H;
            int Left, Top;
        } places[] = {{MoveHandle, L - 8, T + H},
                      {TopRight, L + W, T - 4},
                      {BottomRight, L + W, T + H},
                      {BottomLeft, L - 4, T + H},
                      {TopLeft, L - 4, T - 4}};
        for (const auto& p : places) {
            // setParent hides a widget, so the handles must be shown and raised after it.
            if (p.H->parentWidget() != parent) p.H->setParent(parent);
            p.H->move(p.Left, p.Top);
            p.H->show();
            p.H->raise();
        }
    });
}

void TFrame::Draww(int left, int top, int width, int height) {
    Guard("TFrame", "Draww", [&] {
        if (!FramedObject || !Views::Control(FramedObject)) return;
        FramedObject->SetPlace(QRect(left, top, width, height));
        FramedObject->Draww();
        if (QWidget* main = MainWidget()) main->update();
    });
}
