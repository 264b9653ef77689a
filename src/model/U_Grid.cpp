/*
 * Rounds visible coordinates of the selected view to steps of Size counted from its margin lines,
 * and draws matching dots into an image. SnapToX and SnapToY turn the scrolled line into an
 * offset, and SnapTo does the rounding. Init replaces the dots, and Forget drops them with their
 * view.
 */
#include "model/U_Grid.h"

#include "core/U_App.h"
#include "core/U_Guard.h"
#include "model/U_FormView.h"
#include "model/U_Model.h"

#include <QImage>
#include <algorithm>

TGrid* ModelGrid() { return App && App->Model ? &App->Model->Grid : nullptr; }

int TGrid::SnapTo(int value, int offset) {
    int result = 0;
    Guard("TGrid", "SnapTo", [&] {
        int a = value + offset;
        if (Snap && App && App->State == App->Running && Size > 0) {
            const int q = a / Size;
            const int r = a - q * Size;
            a = q * Size;
            if (r > Size / 2) a += Size;
        }
        // The floor of 60 holds even with snapping off, and need not lie on a grid line.
        result = std::max(a - offset, 60);
    });
    return result;
}

int TGrid::SnapToX(int x) {
    int result = 0;
    Guard("TGrid", "SnapToX", [&] {
        TFormView* v = TFormView::GetSelected();
        const int l = v ? v->MarginRect(TFormView::TMargin::Left).x() - v->HorzPosition() : 0;
        const int s = Size > 0 ? Size : 1;
        // With Size 20 and the line at 50 the offset is 10: x 73 becomes 83, rounds to 80 and
        // returns 70, one step from the line.
        result = SnapTo(x, s - (l % s));
    });
    return result;
}

int TGrid::SnapToY(int y) {
    int result = 0;
    Guard("TGrid", "SnapToY", [&] {
        TFormView* v = TFormView::GetSelected();
        const int t = v ? v->MarginRect(TFormView::TMargin::Header).y() - v->VertPosition() : 0;
        const int s = Size > 0 ? Size : 1;
        result = SnapTo(y, s - (t % s));
    });
    return result;
}

void TGrid::Init() {
    Guard("TGrid", "Init", [&] {
        if (DotsView) DotsView->PageChanged();
        Dots = QImage();
        DotsView = nullptr;
        TFormView* v = TFormView::GetSelected();
        if (!Show || !v || Size <= 0) return;
        const QRect left = v->MarginRect(TFormView::TMargin::Left), header = v->MarginRect(TFormView::TMargin::Header);
        const int width = v->MarginRect(TFormView::TMargin::Right).x() - left.x();
        const int height = v->MarginRect(TFormView::TMargin::Bottom).y() - header.y();
        if (width <= 0 || height <= 0) return;
        QImage img(width, height, QImage::Format_RGB32);
        img.fill(Qt::white);
        const QRgb teal = qRgb(0, 128, 128);
        for (int i = 0; i <= width / Size; ++i)
            for (int j = 0; j <= height / Size; ++j) {
                const int px = i * Size, py = j * Size;
                // The loops can reach the far edge: width 40 with Size 20 gives px 40, outside the
                // image.
                if (px < width && py < height) img.setPixel(px, py, teal);
            }
        Dots = img;
        DotsPlace = QPoint(v->MarginRect(TFormView::TMargin::Top).x(), header.y());
        DotsView = v;
        v->PageChanged();
    });
}

// Compares pointers only; a DotsView left behind would be called by the next Init after its view
// is gone.
void TGrid::Forget(const TFormView* view) {
    if (view != DotsView) return;
    DotsView = nullptr;
    Dots = QImage();
}
