#pragma once
// Name labels: the small transparent text next to a node, segment, node interface, connection
// or palette icon. A label can be dragged to another offset, double-clicked to rename its object
// in place, and right-clicked (an interface's) for the interface menu.
//
// A label is a plain object that keeps its text, place, size and font colour itself; its
// control (TBalloonLabel) shows them. A model object's label gets its control with the other
// controls of its view: at once on a view in sight, when the view is first shown otherwise, so
// that reading a large model makes no control for the pages nobody looks at. The page picture
// draws labels from the objects, control or not.
#include "platform/P_Drag.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPointer>
#include <QRect>

class TRoot;
class TBalloon;

// The control of a label, on its page.
class TBalloonLabel : public QLabel, public TDragClient {
public:
    TBalloonLabel(TBalloon* owner, QWidget* parent);
    // The label shown; cleared when the label goes before its control.
    TBalloon* Owner = nullptr;
    void EndDrag(QWidget* target, int x, int y) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

class TBalloon {
public:
    // For a model object; page is its view's page. The control comes now when the view wants
    // controls, otherwise with MakeLabel.
    TBalloon(TRoot* namedObject, QWidget* page);
    // For a palette icon; parent is the palette. Always has its control.
    TBalloon(QWidget* icon, QWidget* parent);
    // Frees the control with FreeControl.
    ~TBalloon();
    TBalloon(const TBalloon&) = delete;
    TBalloon& operator=(const TBalloon&) = delete;

    TRoot* NamedObject = nullptr;
    QWidget* NamedIcon = nullptr;
    int OffsetX = 0;
    int OffsetY = 0;

    // The label's control; none while its view has not been shown.
    TBalloonLabel* Label() const { return FLabel.data(); }
    // Makes the control if there is none yet.
    void MakeLabel();

    // What the label shows and where, in its page's (visible) coordinates, as its control
    // has them.
    const QString& text() const { return FText; }
    QPoint pos() const { return FPos; }
    int x() const { return FPos.x(); }
    int y() const { return FPos.y(); }
    QSize size() const;
    int width() const { return size().width(); }
    int height() const { return size().height(); }
    QRect geometry() const { return QRect(FPos, size()); }
    QFont font() const;
    // The colour of the text (the page's text colour until one is set).
    QColor FontColor() const;

    void SetText(const QString& text);
    // The label's font colour; true when it changed.
    bool SetFontColor(const QColor& color);
    // Puts the label at p (page coordinates).
    void MoveTo(const QPoint& p);
    // The page scrolled by (dx, dy); the control, if any, was moved with it.
    void ScrolledBy(int dx, int dy) { FPos += QPoint(dx, dy); }
    // Places the label at its reference control plus the offsets and refreshes its text.
    void Draww();
    // Follows the mouse during a drag (page coordinates of the pointer).
    void Move(int x, int y);
    // Moves the label to the first place beside its object (the current offsets first) where it
    // covers no node picture, segment bar or other label; where none is free it stays.
    void PlaceReadable();
    void EndDrag();
    void DblClick();
    void MouseDown(Qt::MouseButton button, int x, int y);
    // Where the thing the offsets are measured from is (the object's control, an interface's
    // square, a connection's vertical leg); false when there is none.
    bool ReferenceRect(QRect& r) const;

    // The single program-wide double-click flag.
    static bool DoubleClicked;

private:
    QWidget* FPage = nullptr;
    // Guarded: a palette page may free its children before the icons that own the labels.
    QPointer<TBalloonLabel> FLabel;
    QString FText;
    QColor FColor; // invalid: the page's text colour
    QPoint FPos;
    // A press has not been followed by a move away from its point yet.
    bool FPressOnly = false;
};
