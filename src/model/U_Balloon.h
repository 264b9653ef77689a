#pragma once
// Name labels: the small transparent text next to a node, segment, node interface, connection
// or palette icon. A label can be dragged to another offset, double-clicked to rename its object
// in place, and right-clicked (an interface's) for the interface menu.
#include "platform/P_Drag.h"

#include <QLabel>

class TRoot;

class TBalloon : public QLabel, public TDragClient {
public:
    // For a model object; parent is its view's page.
    TBalloon(TRoot* namedObject, QWidget* parent);
    // For a palette icon; parent is the palette.
    TBalloon(QWidget* icon, QWidget* parent);

    TRoot* NamedObject = nullptr;
    QWidget* NamedIcon = nullptr;
    int OffsetX = 0;
    int OffsetY = 0;

    void SetText(const QString& text);
    // The label's font colour; true when it changed.
    bool SetFontColor(const QColor& color);
    // Places the label at its reference control plus the offsets and refreshes its text.
    void Draww();
    void Move(int x, int y);
    // Moves the label to the first place beside its object (the current offsets first) where it
    // covers no node picture, segment bar or other label; where none is free it stays.
    void PlaceReadable();
    void EndDrag(QWidget* target, int x, int y) override;
    void DblClick();
    void MouseDown(Qt::MouseButton button, int x, int y);
    // Where the thing the offsets are measured from is (the object's control, an interface's
    // square, a connection's vertical leg); false when there is none.
    bool ReferenceRect(QRect& r) const;

    // The single program-wide double-click flag.
    static bool DoubleClicked;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void Setup();
    // A press has not been followed by a move away from its point yet.
    bool FPressOnly = false;
};
