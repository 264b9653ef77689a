/*
 * Draws a filled rectangle with an outline and disposes of controls, holding back the deletion
 * while an event handler may still be using one.
 */
#include "model/U_Shape.h"

#include <QPainter>

int ControlEventDepth = 0;

TShape::TShape(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TShape::SetColors(const QColor& pen, const QColor& brush) {
    PenColor = pen;
    BrushColor = brush;
    update();
}

void TShape::SetBounds(int left, int top, int width, int height) {
    setGeometry(left, top, qMax(0, width), qMax(0, height));
}

void TShape::SetExtent(int left, int top, int width, int height) { setGeometry(Extent(left, top, width, height)); }

// A negative size extends to the left or upwards: left 50 with width -20 gives left 30 and width
// 20. SetBounds instead cuts such a size to 0.
QRect TShape::Extent(int left, int top, int width, int height) {
    if (width < 0) {
        left += width;
        width = -width;
    }
    if (height < 0) {
        top += height;
        height = -height;
    }
    return QRect(left, top, width, height);
}

void TShape::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect();
    p.fillRect(r, BrushColor);
    p.setPen(PenColor);
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(0, 0, -1, -1));
}

bool (*ControlFreedWithParent)(const QWidget* control) = nullptr;

void FreeControl(QWidget* control) {
    if (!control) return;
    // A page that goes as a whole frees its controls at once, which is much cheaper than one
    // by one.
    if (ControlFreedWithParent && ControlFreedWithParent(control)) return;
    control->hide();
    // Inside an event the control may be the one whose handler is still running, so its deletion
    // waits for Qt's event loop.
    if (ControlEventDepth > 0)
        control->deleteLater();
    else
        delete control;
}
