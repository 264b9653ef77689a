#include "model/U_Balloon.h"

#include "core/U_GenProc.h"
#include "core/U_Guard.h"
#include "model/U_Frame.h"
#include "model/U_Grid.h"
#include "model/U_Connection.h"
#include "model/U_ModelEvents.h"
#include "model/U_Node.h"
#include "model/U_RootInt.h"
#include "model/U_NodeInt.h"
#include "model/U_Segment.h"

#include <QFont>
#include <QHash>
#include <QMouseEvent>
#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {
// The size a label takes for a text in a font. Laying the text out is most of the cost of a
// label, and a model repeats its texts ("no ip address", the addresses set again, "lan"): each
// distinct text is measured once. Every label is set up alike (Setup), so text and font decide.
QSize FittedSize(QLabel* label, const QString& text) {
    static QHash<QString, QSize> sizes;
    // Never freed: freed at exit, after the toolkit has shut down, it would reach for a font cache
    // that is gone.
    static QFont* measuredFont = new QFont;
    if (label->font() != *measuredFont) {
        sizes.clear();
        *measuredFont = label->font();
    }
    if (auto it = sizes.constFind(text); it != sizes.constEnd()) return *it;
    label->adjustSize();
    if (sizes.size() > 100000) sizes.clear();
    sizes.insert(text, label->size());
    return label->size();
}
} // namespace

bool TBalloon::DoubleClicked = false;

void TBalloon::Setup() {
    setTextFormat(Qt::PlainText);
    setAutoFillBackground(false);
    resize(0, fontMetrics().height());
}

TBalloon::TBalloon(TRoot* namedObject, QWidget* parent) : QLabel(parent) {
    Guard("TBalloon", "Create", [&] {
        NamedObject = namedObject;
        Setup();
        if (auto* n = dynamic_cast<TNodeInt*>(namedObject)) {
            OffsetX = 5;
            OffsetY = -15;
            if (TNodeInt* sel = TNodeInt::GetSelected(); sel && sel != n && sel->Balloon) {
                OffsetX = sel->Balloon->OffsetX;
                OffsetY = sel->Balloon->OffsetY;
            }
            SetText(n->IpAddress);
        } else if (auto* c = dynamic_cast<TConnection*>(namedObject)) {
            OffsetX = 15;
            OffsetY = -15;
            SetText(c->ConnectionId);
        } else if (auto* node = dynamic_cast<TNode*>(namedObject)) {
            OffsetX = 0;
            OffsetY = (node->Control ? node->Control->height() : 0) + 5;
            if (TNode* sel = TNode::GetSelected(); sel && sel != node && sel->Balloon) {
                OffsetX = sel->Balloon->OffsetX;
                OffsetY = sel->Balloon->OffsetY;
            }
        } else if (auto* seg = dynamic_cast<TSegment*>(namedObject)) {
            OffsetX = 0;
            OffsetY = (seg->Control ? seg->Control->height() : 0) + 5;
            if (TSegment* sel = TSegment::GetSelected(); sel && sel != seg && sel->Balloon) {
                OffsetX = sel->Balloon->OffsetX;
                OffsetY = sel->Balloon->OffsetY;
            }
        }
        show();
    });
}

TBalloon::TBalloon(QWidget* icon, QWidget* parent) : QLabel(parent) {
    Guard("TBalloon", "Create", [&] {
        NamedIcon = icon;
        Setup();
        if (icon) {
            OffsetX = 0;
            OffsetY = icon->height() + 5;
            move(icon->x(), icon->y() + icon->height() + 5);
        }
        show();
    });
}

void TBalloon::SetText(const QString& text) {
    if (text != this->text()) PictureChanged();
    setText(text);
    if (text.isEmpty())
        resize(0, height());
    else
        resize(FittedSize(this, text));
}

bool TBalloon::ReferenceRect(QRect& r) const {
    if (NamedIcon) {
        r = NamedIcon->geometry();
    } else if (auto* c = dynamic_cast<TConnection*>(NamedObject)) {
        r = c->VertRect;
    } else if (auto* i = dynamic_cast<TRootInt*>(NamedObject)) {
        r = i->SquareRect();
    } else if (NamedObject && NamedObject->Control) {
        r = NamedObject->Control->geometry();
    } else {
        return false;
    }
    return true;
}

void TBalloon::Draww() {
    Guard("TBalloon", "Draww", [&] {
        QRect ref;
        if (ReferenceRect(ref) && pos() != ref.topLeft() + QPoint(OffsetX, OffsetY)) {
            move(ref.topLeft() + QPoint(OffsetX, OffsetY));
            PictureChanged();
        }
        if (auto* n = dynamic_cast<TNodeInt*>(NamedObject)) {
            if (text() != n->IpAddress) SetText(n->IpAddress);
        } else if (auto* c = dynamic_cast<TConnection*>(NamedObject)) {
            if (text() != c->ConnectionId) SetText(c->ConnectionId);
        }
        if (text().isEmpty()) resize(0, height());
    });
}

void TBalloon::Move(int x, int y) {
    Guard("TBalloon", "Move", [&] {
        // The release of a plain press (the first click of a double click) comes here at the
        // press point: the label stays where it is instead of jumping onto the grid.
        if (FPressOnly && QPoint(x - DownX, y - DownY) == pos()) return;
        FPressOnly = false;
        const int l = Grid ? Grid->SnapToX(x - DownX) : x - DownX;
        const int t = Grid ? Grid->SnapToY(y - DownY) : y - DownY;
        move(l, t);
    });
}

void TBalloon::PlaceReadable() {
    Guard("TBalloon", "Draww", [&] {
        QRect r;
        QWidget* page = parentWidget();
        if (!ReferenceRect(r) || !page || text().isEmpty() || NamedIcon) return;
        std::vector<QRect> taken;
        for (QObject* o : page->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            if (!w || w == this || w->isHidden()) continue;
            if (auto* b = dynamic_cast<TBalloon*>(w)) {
                if (!b->text().isEmpty()) taken.push_back(b->geometry());
            } else if (dynamic_cast<TFrameImage*>(w) || dynamic_cast<TSegmentShape*>(w)) {
                taken.push_back(w->geometry());
            }
        }
        const int w = width(), h = height();
        // Beside the square (or the connection's vertical leg): right of it first, above and
        // below, then left of it, a line further out each round.
        const bool connection = dynamic_cast<TConnection*>(NamedObject) != nullptr;
        const int right = connection ? 15 : 5;
        const int left = -w - (connection ? 15 : 2);
        const int below = connection ? std::min(r.height() / 2, 5 + h) : r.height() + 2;
        std::vector<QPoint> candidates{QPoint(OffsetX, OffsetY)};
        for (int k = 0; k < 4; ++k) {
            const int up = -15 - k * h, down = below + k * h;
            for (const QPoint& c : {QPoint(right, up), QPoint(right, down), QPoint(left, up), QPoint(left, down)})
                candidates.push_back(c);
        }
        for (const QPoint& c : candidates) {
            const QRect place(r.topLeft() + c, QSize(w, h));
            if (std::none_of(taken.begin(), taken.end(), [&](const QRect& t) { return t.intersects(place); })) {
                OffsetX = c.x();
                OffsetY = c.y();
                break;
            }
        }
        Draww();
        raise();
    });
}

void TBalloon::EndDrag(QWidget*, int, int) {
    TInHandler inHandler;
    Guard("TBalloon", "EndDrag", [&] {
        setEnabled(true);
        QRect ref;
        if (!ReferenceRect(ref)) return;
        const int nx = x() - ref.x();
        const int ny = y() - ref.y();
        if (std::abs(nx - OffsetX) > 3 || std::abs(ny - OffsetY) > 3) MarkModelChanged();
        OffsetX = nx;
        OffsetY = ny;
    });
}

void TBalloon::DblClick() {
    Guard("TBalloon", "DblClick", [&] {
        if (NamedObject) Q_EMIT ModelEvents()->EditBoxConnect(NamedObject);
        DoubleClicked = true;
    });
}

void TBalloon::mousePressEvent(QMouseEvent* event) {
    TInHandler inHandler;
    if (NamedIcon) {
        QLabel::mousePressEvent(event);
        return;
    }
    const QPoint p = event->position().toPoint();
    MouseDown(event->button(), p.x(), p.y());
}

void TBalloon::mouseDoubleClickEvent(QMouseEvent* event) {
    TInHandler inHandler;
    DblClick();
    // The press that comes with the double click, which the flag makes the label ignore.
    mousePressEvent(event);
}

void TBalloon::MouseDown(Qt::MouseButton button, int x, int y) {
    Guard("TBalloon", "MouseDown", [&] {
        if (DoubleClicked) {
            DoubleClicked = false;
            return;
        }
        TRoot* named = NamedObject;
        if (button == Qt::LeftButton) {
            setEnabled(false);
            DownX = x;
            DownY = y;
            FPressOnly = true;
            Drag::BeginDrag(this);
            if (auto* n = dynamic_cast<TNodeInt*>(named))
                n->SelectPlus();
            else if (auto* node = dynamic_cast<TNode*>(named))
                node->SelectPlus(false);
            else if (auto* s = dynamic_cast<TSegment*>(named))
                s->Select(false);
        } else if (button == Qt::RightButton) {
            if (auto* n = dynamic_cast<TNodeInt*>(named)) {
                ShowModelMenu(TMenuKind::NodeInt, GetCursorX(), GetCursorY());
                n->SelectPlus();
            }
        }
    });
}

bool TBalloon::SetFontColor(const QColor& color) {
    QPalette p = palette();
    if (p.color(QPalette::WindowText) == color) return false;
    p.setColor(QPalette::WindowText, color);
    setPalette(p);
    return true;
}
