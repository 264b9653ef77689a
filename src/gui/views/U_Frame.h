#pragma once
// The selection frame: one shared set of five handles around the selected node, segment or
// memo. Four corner handles resize the object, the larger one below its bottom-left corner moves
// it (onto the grid). The model tells it what is selected through TSelectionFrame.
#include "model/U_Root.h"
#include "gui/views/U_Shape.h"

class TRootFrame;
class TFrame;

class TFrameHandle : public TShape {
public:
    TFrameHandle(int kind, QWidget* parent, int top, int left);
    int Kind = 0;
    bool Dragging = false;

    void MouseDown(Qt::MouseButton button, int x, int y);
    void MouseMove(int x, int y);
    void MouseUp();
    // Follow the mouse (x, y in the handle's coordinates).
    void Move(int x, int y);
    void Draww(int left, int top);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class TFrame : public TSelectionFrame {
public:
    // Registers itself as the model's selection frame.
    TFrame();
    ~TFrame() override;
    TRootFrame* FramedObject = nullptr;
    TFrameHandle* MoveHandle = nullptr;
    TFrameHandle* TopRight = nullptr;
    TFrameHandle* BottomRight = nullptr;
    TFrameHandle* BottomLeft = nullptr;
    TFrameHandle* TopLeft = nullptr;

    // Attaches the frame to object, or parks it out of sight with none.
    void ConnectTo(TRootFrame* object) override;
    void ControlsMade(TFormView* view) override;
    void ViewGoing(TFormView* view) override;
    // Gives the framed object's control these bounds and lets the object redraw.
    void Draww(int left, int top, int width, int height);
    // Takes the handles off a view that is going away.
    void Park();

private:
    // The handles are controls: they are made when the frame first goes round a control, so a
    // program that shows no page has none.
    void MakeHandles();
};

// The one selection frame of the windows, made with them (a run without windows has none); it
// goes round the object selected when it is made.
extern TFrame* Frame;
void CreateFrame();
inline TFrame* TheFrame() {
    CreateFrame();
    return Frame;
}
