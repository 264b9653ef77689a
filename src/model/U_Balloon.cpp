#include "model/U_Balloon.h"

#include "core/U_GenProc.h"
#include "core/U_Guard.h"
#include "model/U_Grid.h"
#include "model/U_Connection.h"
#include "model/U_FormView.h"
#include "model/U_ModelEvents.h"
#include "model/U_Node.h"
#include "model/U_RootInt.h"
#include "model/U_NodeInt.h"
#include "model/U_Segment.h"
#include "model/U_ViewControls.h"

#include <QGuiApplication>
#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {
// The size a label's control takes for a text in a font: the text's bounding box as a plain-text
// label lays it out, tabs expanded, one line per line break. Laying the text out is most of the
// cost of a label, and a model repeats its texts ("no ip address", the addresses set again,
// "lan"): each distinct text is measured once, and only when something asks for the size.
QSize FittedSize(const QFont& font, const QString& text) {
    static QHash<QString, QSize> sizes;
    // Never freed: freed at exit, after the toolkit has shut down, they would reach for a font
    // cache that is gone.
    static QFont* measuredFont = new QFont;
    static QFontMetrics* metrics = new QFontMetrics(*measuredFont);
    if (font != *measuredFont) {
        sizes.clear();
        *measuredFont = font;
        *metrics = QFontMetrics(font);
    }
    if (text.isEmpty()) return QSize(0, metrics->height());
    if (auto it = sizes.constFind(text); it != sizes.constEnd()) return *it;
    const QSize size = metrics->boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft | Qt::TextExpandTabs, text).size();
    if (sizes.size() > 100000) sizes.clear();
    sizes.insert(text, size);
    return size;
}
} // namespace

// One flag for all balloons: a double click sets it, and the next MouseDown clears it and does
// nothing else.
bool TBalloon::DoubleClicked = false;

// ---------------------------------------------------------------- TBalloon

TBalloon::TBalloon(TRoot* namedObject) : NamedObject(namedObject) {
    Guard("TBalloon", "Create", [&] {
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
            OffsetY = node->PictureRect().height() + 5;
            if (TNode* sel = TNode::GetSelected(); sel && sel != node && sel->Balloon) {
                OffsetX = sel->Balloon->OffsetX;
                OffsetY = sel->Balloon->OffsetY;
            }
        } else if (auto* seg = dynamic_cast<TSegment*>(namedObject)) {
            OffsetX = 0;
            OffsetY = seg->Place().height() + 5;
            if (TSegment* sel = TSegment::GetSelected(); sel && sel != seg && sel->Balloon) {
                OffsetX = sel->Balloon->OffsetX;
                OffsetY = sel->Balloon->OffsetY;
            }
        }
        LabelViewChanged(this, TViewChange::Made);
    });
}

TBalloon::~TBalloon() {
    if (ViewControls) ViewControls->LabelGoing(this);
}

QFont TBalloon::font() const {
    // An object's label is written in the application's font, control or not.
    return QGuiApplication::font();
}

QSize TBalloon::size() const { return FittedSize(font(), FText); }

QColor TBalloon::FontColor() const {
    if (FColor.isValid()) return FColor;
    // The page is white paper with black text under every theme.
    return Qt::black;
}

void TBalloon::SetText(const QString& text) {
    if (text == FText) return;
    PictureChanged();
    FText = text;
    LabelViewChanged(this, TViewChange::Text);
}

void TBalloon::MoveTo(const QPoint& p) {
    FPos = p;
    LabelViewChanged(this, TViewChange::Place);
}

bool TBalloon::ReferenceRect(QRect& r) const {
    if (auto* c = dynamic_cast<TConnection*>(NamedObject)) {
        r = c->VertRect;
    } else if (auto* i = dynamic_cast<TRootInt*>(NamedObject)) {
        r = i->SquareRect();
    } else if (!NamedObject || !NamedObject->ControlPlace(r)) {
        return false;
    }
    return true;
}

void TBalloon::Draww() {
    Guard("TBalloon", "Draww", [&] {
        QRect ref;
        // With the item's corner at (100, 50) and an offset of (5, -15) the label belongs at (105,
        // 35). A label already there causes no redraw.
        if (ReferenceRect(ref) && FPos != ref.topLeft() + QPoint(OffsetX, OffsetY)) {
            MoveTo(ref.topLeft() + QPoint(OffsetX, OffsetY));
            PictureChanged();
        }
        if (auto* n = dynamic_cast<TNodeInt*>(NamedObject))
            SetText(n->IpAddress);
        else if (auto* c = dynamic_cast<TConnection*>(NamedObject))
            SetText(c->ConnectionId);
    });
}

void TBalloon::Move(int left, int top) {
    Guard("TBalloon", "Move", [&] {
        // The release of a plain press (the first click of a double click) comes here at the
        // press point: the label stays where it is instead of jumping onto the grid.
        if (FPressOnly && QPoint(left, top) == FPos) return;
        FPressOnly = false;
        const int l = ModelGrid() ? ModelGrid()->SnapToX(left) : left;
        const int t = ModelGrid() ? ModelGrid()->SnapToY(top) : top;
        MoveTo(QPoint(l, t));
    });
}

void TBalloon::PlaceReadable() {
    Guard("TBalloon", "Draww", [&] {
        QRect r;
        TFormView* view = NamedObject ? NamedObject->View : nullptr;
        if (!ReferenceRect(r) || !view || FText.isEmpty()) return;
        // What the label must not cover: the view's node pictures, segment bars and the other
        // labels with a text, whether or not they have controls yet.
        std::vector<QRect> taken;
        const auto item = [&](TRootItem* i) {
            if (QRect place; i->ControlPlace(place)) taken.push_back(place);
        };
        for (TNode* n : view->Nodes) item(n);
        for (TSegment* s : view->Segments) item(s);
        for (const TBalloon* b : view->Labels())
            if (b != this && !b->text().isEmpty()) taken.push_back(b->geometry());
        const QSize sz = size();
        const int w = sz.width(), h = sz.height();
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
        LabelViewChanged(this, TViewChange::Front);
    });
}

void TBalloon::EndDrag() {
    Guard("TBalloon", "EndDrag", [&] {
        QRect ref;
        if (!ReferenceRect(ref)) return;
        const int nx = FPos.x() - ref.x();
        const int ny = FPos.y() - ref.y();
        // Compared before the new offsets are stored. A shift of up to 3 pixels each way is taken
        // over but does not mark the model as changed.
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

void TBalloon::MouseDown(Qt::MouseButton button) {
    Guard("TBalloon", "MouseDown", [&] {
        TRoot* named = NamedObject;
        if (button == Qt::LeftButton) {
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
    if (FontColor() == color) return false;
    FColor = color;
    LabelViewChanged(this, TViewChange::Colour);
    return true;
}
