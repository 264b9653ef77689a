#include "gui/views/U_ViewWidget.h"

#include "core/U_Guard.h"
#include "gui/views/U_Controls.h"
#include "gui/views/U_Shape.h"
#include "model/U_Balloon.h"
#include "model/U_DesignConnection.h"
#include "model/U_FormView.h"
#include "model/U_RootInt.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

// ---------------------------------------------------------------- TViewPage

TViewPage::TViewPage(TFormView* view) : QWidget(nullptr), View(view) {
    setProperty(DragBoundaryProperty, true);
    setAutoFillBackground(true);
    // The page is white paper under every theme: what is drawn on it (the title, name labels,
    // memos) takes dark text, not a dark theme's light one.
    QPalette p = palette();
    for (const QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(g, QPalette::Window, Qt::white);
        p.setColor(g, QPalette::Base, Qt::white);
        p.setColor(g, QPalette::WindowText, Qt::black);
        p.setColor(g, QPalette::Text, Qt::black);
    }
    p.setColor(QPalette::Disabled, QPalette::Window, Qt::white);
    setPalette(p);
}

void TViewPage::DragOver(QWidget* source, int x, int y, TDragState, bool& accept) {
    Guard("TViewPage", "DragOver", [&] {
        accept = false;
        if (!View) return;
        if (dynamic_cast<TNodeTemplate*>(source)) {
            accept = true;
            source->setCursor(Qt::DragCopyCursor);
        } else if (dynamic_cast<TFrameImage*>(source) || dynamic_cast<TSegmentShape*>(source)) {
            accept = true;
            TheDesignConnection()->DesignContinue(x, y);
        } else if (auto* square = dynamic_cast<TRootIntShape*>(source)) {
            accept = true;
            if (square->mother) square->mother->Move(x - DownX, y - DownY);
        } else if (auto* label = dynamic_cast<TBalloonLabel*>(source)) {
            accept = true;
            if (label->Owner) label->Owner->Move(x - DownX, y - DownY);
        } else if (source && source->property("DiscoveredList").toBool()) {
            accept = true;
        }
    });
}

void TViewPage::DragDrop(QWidget* source, int x, int y) {
    if (auto* icon = dynamic_cast<TNodeTemplate*>(source); icon && View) View->DropTemplate(icon, x, y);
}

void TViewPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The view came into sight with a window around it.
    if (View && !View->InBulk()) View->MakeControls();
}

void TViewPage::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    MouseDown(event->button(), p.x(), p.y());
}

void TViewPage::MouseDown(Qt::MouseButton button, int x, int y) {
    TInHandler inHandler;
    if (View) View->MouseDown(button, x, y);
}

// ---------------------------------------------------------------- TViewWidget

TViewWidget::TViewWidget(TFormView* view) : QAbstractScrollArea(nullptr), View(view) {
    FPage = new TViewPage(view);
    setViewport(FPage);
    horizontalScrollBar()->setTracking(true);
    verticalScrollBar()->setTracking(true);
    setToolTip(TFormView::HintText());
    setFrameShape(QFrame::NoFrame);
}

void TViewWidget::setVisible(bool visible) {
    // Made while the page is still out of sight, the controls are shown together with it.
    if (visible && View && !View->InBulk()) View->MakeControls();
    QAbstractScrollArea::setVisible(visible);
}

QSize TViewWidget::minimumSizeHint() const {
    if (!FMinimumSizeHint.isValid()) FMinimumSizeHint = QAbstractScrollArea::minimumSizeHint();
    return FMinimumSizeHint;
}

void TViewWidget::changeEvent(QEvent* event) {
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) FMinimumSizeHint = QSize();
    QAbstractScrollArea::changeEvent(event);
}

void TViewWidget::scrollContentsBy(int dx, int dy) {
    // Children live in visible coordinates: scrolling moves them all, and with them the places
    // the objects keep. A page out of sight does not scroll its children itself.
    if (FPage->isVisible()) {
        FPage->scroll(dx, dy);
    } else {
        for (QObject* o : FPage->children())
            if (auto* w = qobject_cast<QWidget*>(o)) w->move(w->pos() + QPoint(dx, dy));
    }
    if (View) View->ScrolledBy(dx, dy);
}

void TViewWidget::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollRange();
}

bool TViewWidget::viewportEvent(QEvent* event) {
    // The scroll area takes the mouse presses of its viewport (the page) for itself; hand them
    // to the page, which selects the view or opens the network menu.
    if (event->type() == QEvent::MouseButtonPress) {
        FPage->mousePressEvent(static_cast<QMouseEvent*>(event));
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void TViewWidget::paintEvent(QPaintEvent*) {
    if (!View) return;
    QPainter painter(FPage);
    View->PaintDecoration(&painter);
}

void TViewWidget::UpdateScrollRange() {
    if (!View) return;
    int right = View->PageWidth, bottom = View->PageHeight;
    const int h = View->HorzPosition(), v = View->VertPosition();
    for (QObject* o : FPage->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || w->isHidden()) continue;
        right = std::max(right, w->x() + w->width() + h);
        bottom = std::max(bottom, w->y() + w->height() + v);
    }
    horizontalScrollBar()->setRange(0, std::max(0, right - FPage->width()));
    verticalScrollBar()->setRange(0, std::max(0, bottom - FPage->height()));
    horizontalScrollBar()->setPageStep(std::max(1, FPage->width()));
    verticalScrollBar()->setPageStep(std::max(1, FPage->height()));
}
