#pragma once
// The controls that show a network's objects on its page: node picture, name label, interface
// square, connection leg, segment bar and memo box. Each follows its object (TViewControls) and
// hands the mouse and drags to the model's actions: select, move, rename, connect, pop-up menu.
#include "gui/views/U_Shape.h"
#include "gui/views/P_Drag.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPixmap>

class TBalloon;
class TComments;
class TConnection;
class TFormView;
class TNode;
class TRootInt;
class TSegment;

// A node's picture: its icon, stretched to its place, with the grey mark of a node behind a
// failed one.
class TFrameImage : public QLabel, public TDragClient {
public:
    TFrameImage(TNode* node, TFormView* view);
    TNode* Node = nullptr;
    QPixmap Source; // the picture as loaded; shown stretched

    void SetPicture(const QPixmap& picture);
    // Shows the grey mark's reason in the hint.
    void SetMarked();
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void DragOver(QWidget* source, int x, int y, TDragState state, bool& accept) override;
    void EndDrag(QWidget* target, int x, int y) override;
    void DragDrop(QWidget* source, int x, int y) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

// A name label's control.
class TBalloonLabel : public QLabel, public TDragClient {
public:
    TBalloonLabel(TBalloon* owner, QWidget* parent);
    // The label shown; cleared when the label goes before its control.
    TBalloon* Owner = nullptr;
    void MouseDown(Qt::MouseButton button, int x, int y);
    void EndDrag(QWidget* target, int x, int y) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

// The 4 x 4 square of an interface; shown while its item is selected.
class TRootIntShape : public TShape, public TDragClient {
public:
    TRootIntShape(TFormView* view, TRootInt* intf);
    TRootInt* mother = nullptr;

    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void EndDrag(QWidget* target, int x, int y) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
};

class TNodeIntShape : public TRootIntShape {
public:
    TNodeIntShape(TFormView* view, TRootInt* intf);
};

class TSegmentIntShape : public TRootIntShape {
public:
    using TRootIntShape::TRootIntShape;
};

// One leg of a connection.
class TConnectionShape : public TShape {
public:
    TConnectionShape(TFormView* view, TConnection* connection);
    TConnection* mother = nullptr;
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
};

// A segment's bar.
class TSegmentShape : public TShape, public TDragClient {
public:
    TSegmentShape(TFormView* view, TSegment* segment);
    TSegment* mother = nullptr;

    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void DragOver(QWidget* source, int x, int y, TDragState state, bool& accept) override;
    void EndDrag(QWidget* target, int x, int y) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// A memo's text box; what is typed is the memo's text.
class ClMemo : public QPlainTextEdit {
public:
    ClMemo(TFormView* view, TComments* memo);
    TComments* mother = nullptr;
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void KeyUp();
    // Back to the first line; the text is unchanged.
    void FirstLineAtTop();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
};
