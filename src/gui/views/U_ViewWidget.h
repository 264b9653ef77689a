#pragma once
// A network view on the screen: the scrolling area that shows one view's page, and the page,
// the parent of every control of the network. Controls are placed in the page's visible
// (scrolled) coordinates, as the objects' places are; scrolling moves both.
#include "gui/views/P_Drag.h"

#include <QAbstractScrollArea>
#include <QSize>

class TFormView;

class TViewPage : public QWidget, public TDragClient {
public:
    explicit TViewPage(TFormView* view);
    // The view shown; cleared when it goes before its page.
    TFormView* View;
    void DragOver(QWidget* source, int x, int y, TDragState state, bool& accept) override;
    void DragDrop(QWidget* source, int x, int y) override;
    void MouseDown(Qt::MouseButton button, int x, int y);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    friend class TViewWidget;
};

class TViewWidget : public QAbstractScrollArea {
public:
    explicit TViewWidget(TFormView* view);
    TFormView* View;
    TViewPage* Page() const { return FPage; }
    // Works out how far the page scrolls: over the page and every control shown on it.
    void UpdateScrollRange();

    void setVisible(bool visible) override;
    // Kept from the first time it is asked until the style or font changes: the view area asks
    // every page for it whenever the page shown changes, and working it out anew for each page
    // made switching (and reading a model, which shows each new network) grow with the square
    // of the networks.
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    // The page's own picture (margins and title), under its controls.
    void paintEvent(QPaintEvent* event) override;

private:
    TViewPage* FPage = nullptr;
    mutable QSize FMinimumSizeHint;
};
