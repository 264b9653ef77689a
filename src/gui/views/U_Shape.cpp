#include "gui/views/U_Shape.h"

#include "model/U_ViewControls.h"

#include <QPainter>

int ControlEventDepth = 0;
int DownX = 0;
int DownY = 0;

TShape::TShape(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TShape::SetColors(const QColor& pen, const QColor& brush) {
    if (pen == PenColor && brush == BrushColor) return;
    PenColor = pen;
    BrushColor = brush;
    if (InSight(this)) update();
}

bool InSight(const QWidget* control) {
    if (!control || !control->isVisible()) return false;
    QRect r = control->rect();
    for (const QWidget* w = control; !w->isWindow(); w = w->parentWidget()) {
        const QWidget* parent = w->parentWidget();
        if (!parent) break;
        r = r.translated(w->pos()) & parent->rect();
        if (r.isEmpty()) return false;
    }
    return !r.isEmpty();
}

void TShape::SetBounds(int left, int top, int width, int height) {
    setGeometry(left, top, qMax(0, width), qMax(0, height));
}

void TShape::SetExtent(int left, int top, int width, int height) { setGeometry(Extent(left, top, width, height)); }

QRect TShape::Extent(int left, int top, int width, int height) { return ExtentRect(left, top, width, height); }

void TShape::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect();
    p.fillRect(r, BrushColor);
    // The outline as filled strips one unit wide: a drawn line of one unit falls between the
    // device pixels at fractional scales (1.25, 1.5) and a one-unit leg would not show at all.
    if (r.width() <= 2 || r.height() <= 2) {
        p.fillRect(r, PenColor);
        return;
    }
    p.fillRect(QRect(r.left(), r.top(), r.width(), 1), PenColor);
    p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), PenColor);
    p.fillRect(QRect(r.left(), r.top(), 1, r.height()), PenColor);
    p.fillRect(QRect(r.right(), r.top(), 1, r.height()), PenColor);
}

void SetControlPalette(QWidget* control, const QPalette& palette) {
    if (!control) return;
    if (InSight(control)) return control->setPalette(palette);
    // The flag setUpdatesEnabled sets, without the repaint that clearing it through there asks.
    const bool disabled = control->testAttribute(Qt::WA_UpdatesDisabled);
    control->setAttribute(Qt::WA_UpdatesDisabled, true);
    control->setPalette(palette);
    control->setAttribute(Qt::WA_UpdatesDisabled, disabled);
}

bool (*ControlFreedWithParent)(const QWidget* control) = nullptr;

void FreeControl(QWidget* control) {
    if (!control) return;
    // A page that goes as a whole frees its controls at once, which is much cheaper than one
    // by one.
    if (ControlFreedWithParent && ControlFreedWithParent(control)) return;
    control->hide();
    if (ControlEventDepth > 0)
        control->deleteLater();
    else
        delete control;
}
