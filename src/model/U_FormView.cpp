/*
 * Holds one network's page: its nodes, segments and memos, its scroll position, status and
 * selection. The objects' places are kept as scrolled, so ScrolledBy shifts them along with the
 * page, and painting adds the scroll position back. Filling a page goes between BeginBulk and
 * EndBulk, and MakeControls has its controls made once. Destroy empties the page, leaves the
 * registry and then deletes the object. SaveToCanvas paints from the model objects alone, and
 * PageImage and SaveToClipBoard build on it.
 */
#include "model/U_FormView.h"

#include "core/U_App.h"
#include "core/U_GenProc.h"
#include "core/U_Guard.h"
#include "model/U_Balloon.h"
#include "model/U_DesignConnection.h"
#include "model/U_Grid.h"
#include "model/U_TreeData.h"
#include "model/U_Comments.h"
#include "model/U_Connection.h"
#include "model/U_ModelEvents.h"
#include "model/U_MomentPaint.h"
#include "model/U_Model.h"
#include "model/U_Node.h"
#include "model/U_NodeInt.h"
#include "model/U_Reachability.h"
#include "model/U_RollUp.h"
#include "model/U_Segment.h"
#include "model/U_SegmentInt.h"
#include "model/U_Root.h"
#include "model/U_ViewControls.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <utility>

// Set by a right click on the page before its menu opens.
QPoint PopupPoint;

// PaperSize is an index into this table, so the order of the rows must stay. A row added at the
// end also needs the clamps to 4 in the constructor and DrawMargins raised.
const TPaperRow PaperTable[5] = {{"A4 (210 x 297 mm)", 210, 297},
                                 {"A3 (297 x 420 mm)", 297, 420},
                                 {"Letter (8.5 x 11 inch)", 216, 279},
                                 {"Legal (8.5 x 14 inch)", 216, 356},
                                 {"B (11 x 17 inch)", 279, 432}};

namespace {
// The interface's connection if the interface is its first end, so that a walk over the
// interfaces meets each connection once.
TConnection* ConnectionOnce(const TRootInt* i) {
    TConnection* c = i->Connection;
    return c && !c->Interfaces.empty() && c->Interfaces.front() == i ? c : nullptr;
}
} // namespace

// ---------------------------------------------------------------- TFormView

TClassVar<TFormView>& TFormView::ClassVar() {
    static TClassVar<TFormView> cv;
    return cv;
}

QString TFormView::HintText() {
    return QStringLiteral("<NetworkView>\r\n\r\nContains the view of the selected network.\r\n\r\nTo add another "
                          "network, use right mouse button and select Add Network.\r\n\r\nTo switch to another "
                          "network, select the network in the <Networks Tabsheet>.\r\n\r\n") +
           QStringLiteral("To add a node, drag a template from the <Templates Tabsheet> to the network.") +
           QStringLiteral("\r\n\r\n") + QStringLiteral("To add a segment, use right mouse button and select Add Segment.");
}

int TFormView::PixelsPerInch() {
    const QScreen* s = QGuiApplication::primaryScreen();
    const int dpi = s ? int(s->logicalDotsPerInch()) : 96;
    // Without a screen, or with a resolution of 0, 96 is used; a 0 would shrink the page to
    // nothing.
    return dpi > 0 ? dpi : 96;
}

TFormView::TFormView(const QString& caption, int paperSize, int orientation, bool quiet) {
    Guard("TFormView", "Create", [&] {
        if (StatusImages) StatusImage = StatusImages->CreateImage(this, nullptr, nullptr, nullptr);
        Status = UNKNOWN;
        PaperSize = std::clamp(paperSize, 0, 4);
        Orientation = orientation;
        // Needs PaperSize and Orientation, so it follows them.
        DrawMargins();

        // The tree hears of the network before SetCaption below sends TreeChanged for it.
        Q_EMIT ModelEvents()->TreeAdded(TreeData::Network, this);
        Q_EMIT ModelEvents()->TreeCurrent(TreeData::Network, this, false);
        Q_EMIT ModelEvents()->UpdateStatusImages();

        ClassVar().List.Add(this);
        SetCaption(caption);
        // Shown in the main window's view area, where there is one.
        ViewEvent(this, TViewEvent::Made);
        Select(quiet);
        MarkModelChanged();
    });
}

TFormView::~TFormView() {
    // Views are freed through Destroy; a view freed otherwise still leaves the registry.
    if (!FDestroying) {
        ClassVar().List.Remove(this);
        if (ClassVar().Selected == this) ClassVar().Selected = nullptr;
    }
}

QString TFormView::Caption() const { return FCaption; }

void TFormView::SetCaption(const QString& caption) {
    const bool changed = caption != FCaption;
    FCaption = caption;
    if (changed) {
        PictureChanged();
        ViewEvent(this, TViewEvent::Repaint);
    }
    // Sent even when the caption is the same, unlike the repaint.
    Q_EMIT ModelEvents()->TreeChanged(TreeData::Network, this);
}

void TFormView::SetScrollPositions(int horz, int vert) {
    // When the window does the scrolling, nothing more is done here.
    if (ViewControls && ViewControls->ScrollTo(this, horz, vert)) return;
    // No window limits it: the page does.
    horz = std::clamp(horz, 0, std::max(0, PageWidth));
    vert = std::clamp(vert, 0, std::max(0, PageHeight));
    // The contents move against the scroll: going from 0 to 100 passes dx = -100, and ScrolledBy
    // then sets FHorz to 0 + 100.
    ScrolledBy(FHorz - horz, FVert - vert);
}

void TFormView::ScrolledBy(int dx, int dy) {
    if (dx == 0 && dy == 0) return;
    FHorz -= dx;
    FVert -= dy;
    // ConnectionOnce keeps a connection between two items of this page from being shifted twice,
    // once from each end.
    const auto shift = [&](TRootItem* item) {
        for (TRootInt* i : item->Interfaces) {
            i->ScrolledBy(dx, dy);
            if (TConnection* c = ConnectionOnce(i)) c->ScrolledBy(dx, dy);
        }
    };
    for (TNode* n : Nodes) {
        n->ScrolledBy(dx, dy);
        shift(n);
    }
    for (TSegment* s : Segments) {
        s->ScrolledBy(dx, dy);
        shift(s);
    }
    for (TComments* m : Memos) m->ScrolledBy(dx, dy);
    for (TBalloon* b : Labels()) b->ScrolledBy(dx, dy);
}

void TFormView::BeginBulk() {
    // Calls may nest; only the outermost one announces the start. Clearing FControlsMade lets
    // MakeControls run again for the page once it is filled.
    if (FBulk++ == 0) {
        FControlsMade = false;
        ViewEvent(this, TViewEvent::BulkBegin);
    }
}

void TFormView::MakeControls() {
    if (FControlsMade) return;
    // Set before the work, so a call arriving meanwhile returns at once.
    FControlsMade = true;
    Guard("TFormView", "MakeControls", [&] {
        if (ViewControls) ViewControls->MakeControls(this);
        // The selection frame goes round the object selected last.
        if (SelectionFrame) SelectionFrame->ControlsMade(this);
    });
}

// Lists the labels of the nodes with their interfaces and connections, then those of the segments.
// A connection's label comes from its first end only, so it is not listed twice.
std::vector<TBalloon*> TFormView::Labels() const {
    std::vector<TBalloon*> labels;
    const auto add = [&](TRootItem* item) {
        if (item->Balloon) labels.push_back(item->Balloon);
        for (TRootInt* i : item->Interfaces) {
            if (auto* n = dynamic_cast<TNodeInt*>(i); n && n->Balloon) labels.push_back(n->Balloon);
            if (TConnection* c = ConnectionOnce(i); c && c->Balloon) labels.push_back(c->Balloon);
        }
    };
    for (TNode* n : Nodes) add(n);
    for (TSegment* s : Segments) add(s);
    return labels;
}

void TFormView::EndBulk() {
    // An EndBulk without its BeginBulk is ignored, so the count does not go below 0. The tree is
    // told first, then the window layer.
    if (FBulk > 0 && --FBulk == 0) {
        Q_EMIT ModelEvents()->TreeNetworkFilled(this);
        // The window layer makes the controls of a page in sight, each shown and announced on
        // its own, and shows the page again.
        ViewEvent(this, TViewEvent::BulkEnd);
    }
}

void TFormView::Destroy(bool quiet) {
    // A call that comes back here while the view is being destroyed does nothing.
    if (FDestroying) return;
    FDestroying = true;
    // Raised outside the Guard and lowered after it, so the depth is balanced even if a step in
    // between fails.
    ++TRoot::DestroyDepth;
    ViewEvent(this, TViewEvent::Going);
    Guard("TFormView", "Destroy", [&] {
        // Works on copies of the lists, because an object takes itself out of the view's list as
        // it goes (a memo does so in its DoDestroy), which would upset a walk over the list
        // itself.
        for (auto nodes = Nodes; !nodes.empty(); nodes.pop_back()) nodes.back()->Destroy(quiet);
        for (auto memos = Memos; !memos.empty(); memos.pop_back()) memos.back()->Destroy(quiet);
        for (auto segs = Segments; !segs.empty(); segs.pop_back()) segs.back()->Destroy(quiet);
        Nodes.clear();
        Memos.clear();
        Segments.clear();
        // What the view lent its page to must survive it (the edit box leaves its parent).
        DisConnectEditBox();
        if (SelectionFrame) SelectionFrame->ViewGoing(this);
        if (DesignConnection && DesignConnection->View == this) DesignConnection->DesignEnd();
        if (ModelGrid()) ModelGrid()->Forget(this);
        Q_EMIT ModelEvents()->TreeRemoved(TreeData::Network, this);
        // Must come before the model's status is worked out and before the first remaining view is
        // selected below, or this view could still be counted or be selected again.
        ClassVar().List.Remove(this);
        // The model's status follows its networks' changes; a network gone is one too (one that
        // said nothing cannot have decided it).
        if (App && App->Model && Status != UNKNOWN) App->Model->ShowStatus();
        if (StatusImage && StatusImages) StatusImages->DestroyImage(StatusImage);
        StatusImage = nullptr;
        if (ClassVar().Selected == this) ClassVar().Selected = nullptr;
        if (ClassVar().List.Count() > 0) ClassVar().List[0]->Select(quiet);
        Q_EMIT ModelEvents()->UpdateStatusImages();
        MarkModelChanged();
    });
    --TRoot::DestroyDepth;
    ViewEvent(this, TViewEvent::Gone);
    // The object ends here; a caller must not use its pointer after Destroy.
    delete this;
}

void TFormView::Close() {
    Guard("TFormView", "Close", [&] {
        // The count is read anew on each round, since Destroy takes the view out of the list.
        // Going from the end leaves the first view, which Destroy selects after each removal,
        // until last.
        while (ClassVar().List.Count() > 0) {
            TFormView* v = ClassVar().List[ClassVar().List.Count() - 1];
            v->Destroy(true);
        }
        ClassVar().List.Clear();
        ClassVar().Selected = nullptr;
    });
}

void TFormView::Select(bool quiet) {
    Guard("TFormView", "Select", [&] {
        ClassVar().Selected = this;
        ViewEvent(this, TViewEvent::Selected);
        // The tree highlights the network that is shown, whoever selected it.
        Q_EMIT ModelEvents()->TreeCurrent(TreeData::Network, this, false);
        // Quiet holds back only SelectNetwork and the grid's setup; the window layer and the tree
        // are told either way.
        if (!quiet) {
            Q_EMIT ModelEvents()->SelectNetwork(this);
            if (ModelGrid()) ModelGrid()->Init();
        }
    });
}

void TFormView::DrawMargins() {
    Guard("TFormView", "DrawMargins", [&] {
        const TPaperRow& paper = PaperTable[std::clamp(PaperSize, 0, 4)];
        const double ppi = PixelsPerInch();
        // Millimetres to pixels, cut to whole ones: A4 at 96 pixels per inch is 210 * 96 / 25.4 =
        // 793 wide and 1122 high.
        PageWidth = int(std::trunc(paper.WidthMm * ppi / 25.4));
        PageHeight = int(std::trunc(paper.HeightMm * ppi / 25.4));
        // Orientation 1 lays the page on its side, so that A4 becomes 1122 by 793; other values
        // leave it upright.
        if (Orientation == 1) std::swap(PageWidth, PageHeight);
        ViewEvent(this, TViewEvent::Repaint);
    });
}

// The lines are in unscrolled page coordinates, and whoever paints them on a scrolled page must
// shift them. On a page smaller than its margins the lengths stop at 0 instead of turning
// negative.
QRect TFormView::MarginRect(TMargin line) const {
    const int innerW = PageWidth - MarginLeft - MarginRight;
    const int innerH = PageHeight - MarginTop - MarginBottom;
    switch (line) {
    case TMargin::Left: return QRect(MarginLeft, MarginTop, 1, std::max(0, innerH));
    case TMargin::Right: return QRect(PageWidth - MarginRight, MarginTop, 1, std::max(0, innerH));
    case TMargin::Top: return QRect(MarginLeft, MarginTop, std::max(0, innerW), 1);
    case TMargin::Bottom: return QRect(MarginLeft, PageHeight - MarginBottom, std::max(0, innerW), 1);
    case TMargin::Header: return QRect(MarginLeft, MarginTop + HeaderHeight, std::max(0, innerW), 1);
    case TMargin::Corner: return QRect(PageWidth - 5, PageHeight - 5, 5, 5);
    }
    return QRect();
}

void TFormView::PageChanged() { ViewEvent(this, TViewEvent::Repaint); }

QFont TFormView::TitleFont() {
    QFont f = QGuiApplication::font();
    f.setPointSize(14);
    f.setBold(true);
    return f;
}

QRect TFormView::TitleRect() const {
    const QFontMetrics fm(TitleFont());
    // Only the width follows the caption. The measuring rectangle just has to be roomy; the
    // title's corner and its height of 40 are fixed.
    return QRect(60, 50, fm.boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft, FCaption).width(), 40);
}

void TFormView::PaintDecoration(QPainter* painter) const {
    // Margins, title and grid dots are kept unscrolled, so they are moved back by the scroll
    // position here.
    const QPoint scrolled(-HorzPosition(), -VertPosition());
    // The grid has one dot image, made for a single view, so other views skip it. It is painted
    // first and lies under the lines and the title.
    if (const TGrid* grid = ModelGrid(); grid && grid->DotsView == this && !grid->Dots.isNull())
        painter->drawImage(grid->DotsPlace + scrolled, grid->Dots);
    const QColor grey(128, 128, 128);
    for (TMargin m : {TMargin::Left, TMargin::Right, TMargin::Top, TMargin::Bottom, TMargin::Header, TMargin::Corner})
        painter->fillRect(MarginRect(m).translated(scrolled), grey);
    painter->setFont(TitleFont());
    painter->setPen(Qt::black);
    painter->drawText(TitleRect().translated(scrolled), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, FCaption);
}

void TFormView::ShowStatus() {
    Guard("TFormView", "ShowStatus", [&] {
        const int before = Status;
        // The function passed in picks which status of a node counts; here it is the present one.
        Status = ViewRollUp(*this, [](const TNode* n) { return n->Status; });
        Q_EMIT ModelEvents()->TreeStateChanged(TreeData::Network, this);
        // As with a node's: the model's status can only move with a network's, and walking all
        // networks for every node that changed would grow with their product.
        if (App && App->Model && Status != before) App->Model->ShowStatus();
    });
}

void TFormView::MouseDown(Qt::MouseButton button, int x, int y) {
    Guard("TFormView", "MouseDown", [&] {
        // The edit box is let go before the selection changes or a menu opens, so it does not stay
        // on the object it was editing.
        DisConnectEditBox();
        if (button == Qt::LeftButton) {
            Select(false);
        } else if (button == Qt::RightButton) {
            // The click is kept in the page's coordinates, while the menu opens at the cursor's
            // position.
            PopupPoint = QPoint(x, y);
            ShowModelMenu(TMenuKind::Network, GetCursorX(), GetCursorY());
        }
    });
}

void TFormView::DropTemplate(const TNodeTemplate* icon, int x, int y) {
    Guard("TFormView", "DragDrop", [&] {
        if (!icon) return;
        const QSize size = icon->TemplateSize();
        auto* node = new TNode(icon->TemplatePicture(), icon->TemplateFile(), x, y, size.width(), size.height(),
                               icon->TemplateName(), this, false);
        node->AutoConnect();
        node->Draww();
        node->SelectPlus(false);
        Q_EMIT ModelEvents()->EditBoxConnect(static_cast<TRoot*>(node));
    });
}

void TFormView::DropDiscovered(const QString& entry, const TNodeTemplate* icon, int x, int y) {
    Guard("TFormView", "DragDrop", [&] {
        if (!icon) return;
        // The entry is an address and a name parted by a space, with the parts counted from 1.
        // With an empty name the node keeps the template's.
        const QString address = GetSubString(entry, 1, QLatin1Char(' '));
        const QString name = GetSubString(entry, 2, QLatin1Char(' '));
        const QSize size = icon->TemplateSize();
        auto* node = new TNode(icon->TemplatePicture(), icon->TemplateFile(), x, y, size.width(), size.height(),
                               icon->TemplateName(), this, true);
        if (!name.isEmpty()) node->SetName(name);
        auto* connection = new TConnection(this);
        // The connection is made first because the interfaces' constructors take it and enter
        // themselves in it. The node's interface is thus the first end and the selected segment's
        // the second.
        auto* intf = new TNodeInt(node, connection, 0, 0, this, true, true);
        intf->SetIpAddress(address);
        intf->DnsName = name;
        if (intf->Balloon) intf->Balloon->Draww();
        if (TSegment* s = TSegment::GetSelected()) new TSegmentInt(s, connection, 0, 0, this);
        if (connection->Balloon) connection->Balloon->Draww();
        // Routing comes before PlaceLabels, because the labels look for free room beside squares
        // and legs that must already be in place.
        connection->Draww(true);
        connection->PlaceLabels();
        node->Draww();
    });
}

namespace {
// The page rectangle of a control, scaled: left and right by sx, top and bottom by sy.
QRect PageRect(const QRect& g, int h, int v, int sx, int sy) {
    // Adding the scroll position gives the place on the unscrolled page: x = 10 on a page scrolled
    // by 100 is 110, and with sx = 3 it is drawn at 330.
    const int l = (g.left() + h) * sx, t = (g.top() + v) * sy;
    const int r = (g.left() + g.width() + h) * sx, b = (g.top() + g.height() + v) * sy;
    return QRect(l, t, r - l, b - t);
}

// Whether anything drawn in r (page coordinates) can show: a picture mended in places clips
// the painter to them, and what lies outside is not even laid out.
bool InClip(QPainter* canvas, const QRect& r) {
    // The rectangle is widened by 2 pixels each way, so that something right at the border of the
    // clip is still drawn.
    return !canvas->hasClipping() || canvas->clipBoundingRect().intersects(QRectF(r.adjusted(-2, -2, 2, 2)));
}

// A rectangle with the painter's pen and brush covering exactly the pixels of r, outline
// included.
void Rectangle(QPainter* canvas, const QRect& r) {
    if (r.width() <= 0 || r.height() <= 0 || !InClip(canvas, r)) return;
    // An outline one pixel wide adds a pixel to the size, so one is taken off: 10 pixels are
    // passed as 9. A leg one pixel thick passes 0 there and consists of its outline alone.
    canvas->drawRect(QRect(r.left(), r.top(), r.width() - 1, r.height() - 1));
}

void LabelText(QPainter* canvas, const QPoint& topLeft, const QString& text, const QFont& font, const QColor& color,
               int h, int v, int sx, int sy) {
    if (text.isEmpty()) return;
    const QPoint at((topLeft.x() + h) * sx, (topLeft.y() + v) * sy);
    canvas->setFont(font);
    canvas->setBackgroundMode(Qt::OpaqueMode);
    // The paper behind the letters takes the current brush's colour, so a caller must set the
    // brush before calling; the steps of SaveToCanvas set white. The scale moves the text's place
    // but does not enlarge its font.
    canvas->setBackground(canvas->brush().color());
    // Text takes the font's colour; the pen the steps draw with stays as it was.
    const QPen pen = canvas->pen();
    canvas->setPen(color);
    // drawText takes the baseline, so the ascent is added to reach it from the top.
    canvas->drawText(at + QPoint(0, canvas->fontMetrics().ascent()), text);
    canvas->setPen(pen);
}
void LabelText(QPainter* canvas, const TBalloon* label, int h, int v, int sx, int sy, const TMomentPaint* moment) {
    if (label && !label->text().isEmpty() && InClip(canvas, PageRect(label->geometry(), h, v, sx, sy)))
        LabelText(canvas, label->pos(), label->text(), label->font(),
                  moment ? moment->Colours.value(label, label->FontColor()) : label->FontColor(), h, v, sx, sy);
}
// The mark of a past moment over the page's top right corner, where no reader can miss it.
void MomentMark(QPainter* canvas, const TMomentPaint& m, int pageWidth, int sx, int sy) {
    QFont big = QGuiApplication::font();
    big.setBold(true);
    big.setPointSize(14);
    QFont small = QGuiApplication::font();
    small.setPointSize(8);
    const QFontMetrics fb(big), fs(small);
    const int width = std::max(fb.horizontalAdvance(m.Mark), fs.horizontalAdvance(m.Hint)) + 16;
    // The box is as wide as the longer line plus 8 on each side and keeps 8 from the page's right
    // edge: on a page of 793, a width of 200 starts at 585. On a narrow page the left edge stops
    // at 8.
    const QRect box(std::max(8, pageWidth - width - 8) * sx, 8 * sy, width * sx, (fb.height() + fs.height() + 12) * sy);
    canvas->setPen(QPen(QColor(200, 0, 0), 2 * sx));
    canvas->setBrush(QColor(255, 255, 200));
    canvas->drawRect(box);
    canvas->setBackgroundMode(Qt::TransparentMode);
    canvas->setFont(big);
    canvas->drawText(QPoint(box.left() + 8 * sx, box.top() + (4 + fb.ascent()) * sy), m.Mark);
    canvas->setPen(Qt::black);
    canvas->setFont(small);
    canvas->drawText(QPoint(box.left() + 8 * sx, box.top() + (6 + fb.height() + fs.ascent()) * sy), m.Hint);
}
} // namespace

void TFormView::SaveToCanvas(QPainter* canvas, int sx, int sy, const TMomentPaint* moment) {
    Guard("TFormView", "SaveToCanvas", [&] {
        const int h = HorzPosition(), v = VertPosition();
        // Pen, brush, font and background change throughout the steps; the restore at the end
        // gives the caller its painter back as it was.
        canvas->save();
        // 1. The decoration.
        canvas->setBrush(QColor(128, 128, 128));
        for (TMargin m : {TMargin::Top, TMargin::Header, TMargin::Left, TMargin::Right, TMargin::Bottom})
            Rectangle(canvas, PageRect(MarginRect(m), 0, 0, sx, sy));
        // 2. The title.
        canvas->setFont(TitleFont());
        canvas->setBrush(Qt::white); // the title lies on the white page
        LabelText(canvas, TitleRect().topLeft(), FCaption, TitleFont(), Qt::black, 0, 0, sx, sy);
        // 3. Nodes.
        for (TNode* n : Nodes) {
            canvas->setBrush(Qt::white);
            const QRect picture = PageRect(n->PictureRect(), h, v, sx, sy);
            if (InClip(canvas, picture)) canvas->drawPixmap(picture, n->PictureSource());
            // Drawn after the picture so that the mark lies on top of it.
            if (!n->BehindNode.isEmpty()) TReachability::DrawMark(*canvas, picture);
            canvas->setBrush(Qt::white);
            LabelText(canvas, n->Balloon, h, v, sx, sy, moment);
        }
        // 4. Segments.
        for (TSegment* s : Segments) {
            // A bar is light grey unless the past moment holds a colour for it. Pen and brush are
            // the same, so no outline shows.
            const QColor bar = moment ? moment->Bars.value(s, QColor(192, 192, 192)) : QColor(192, 192, 192);
            canvas->setBrush(bar);
            canvas->setPen(bar);
            Rectangle(canvas, PageRect(s->Place(), h, v, sx, sy));
            canvas->setBrush(Qt::white);
            LabelText(canvas, s->Balloon, h, v, sx, sy, moment);
        }
        // 5. Node interface labels of this view (squares are not drawn).
        for (TNodeInt* i : TNodeInt::ClassVar().List) {
            // The registry holds the interfaces of every view, so those of other pages are passed
            // over; the connections below are treated likewise.
            if (i->View != this) continue;
            canvas->setBrush(Qt::white);
            LabelText(canvas, i->Balloon, h, v, sx, sy, moment);
        }
        // 6. Connections whose legs lie on this view.
        for (TConnection* c : TConnection::ClassVar().List) {
            if (c->View != this) continue;
            // A pen of width 0 is one pixel wide whatever the painter's transformation.
            canvas->setPen(QPen(QColor(TConnection::Pen), 0));
            canvas->setBrush(QColor(TConnection::Brush));
            for (const QRect& leg : {c->HorzRect, c->VertRect}) Rectangle(canvas, PageRect(leg, h, v, sx, sy));
            canvas->setBrush(Qt::white);
            LabelText(canvas, c->Balloon, h, v, sx, sy, moment);
        }
        // 7. Memos, line by line.
        for (TComments* m : Memos) {
            const QRect r = PageRect(m->Place(), h, v, sx, sy);
            Rectangle(canvas, r);
            const QFont font = TComments::Font();
            canvas->setFont(font);
            // A font sized in pixels reports a point size of -1, and 8 is used for the line
            // spacing then.
            const int size = font.pointSize() > 0 ? font.pointSize() : 8;
            const QStringList lines = m->Text().split(QLatin1Char('\n'));
            const QPen pen = canvas->pen();
            canvas->setPen(TComments::TextColor());
            canvas->setBackgroundMode(Qt::OpaqueMode);
            canvas->setBackground(canvas->brush().color());
            for (int i = 0; i < lines.size(); ++i) {
                const int x = r.left() + 2 * sx;
                // Each line is the font size plus 5 below the last, after a gap of 2: with size 9
                // the lines start at 2, 16 and 30, times sy. Text breaks only at its newlines, so
                // a long line is not wrapped to the memo's width.
                const int y = r.top() + ((size + 5) * i + 2) * sy;
                canvas->drawText(QPoint(x, y + canvas->fontMetrics().ascent()), lines[i]);
            }
            canvas->setPen(pen);
        }
        // 8. The legend of the grey mark, when a node of this view carries it.
        if (std::any_of(Nodes.begin(), Nodes.end(), [](const TNode* n) { return !n->BehindNode.isEmpty(); })) {
            const QRect bottom = PageRect(MarginRect(TMargin::Bottom), 0, 0, sx, sy);
            // The 16-pixel box starts 22 above the bottom margin line, which leaves 6 between
            // them.
            const QRect box(bottom.left() + 8 * sx, bottom.top() - 22 * sy, 16 * sx, 16 * sy);
            canvas->setPen(Qt::black);
            canvas->setBrush(Qt::white);
            canvas->drawRect(box);
            TReachability::DrawMark(*canvas, box);
            // The search cannot fail, since the condition above has just found such a node, so the
            // result is used without a check. The legend borrows that node's label font if it has
            // a label.
            const auto marked = std::find_if(Nodes.begin(), Nodes.end(), [](const TNode* n) { return !n->BehindNode.isEmpty(); });
            if ((*marked)->Balloon) canvas->setFont((*marked)->Balloon->font());
            canvas->setBackgroundMode(Qt::TransparentMode);
            canvas->drawText(QPoint(box.right() + 6 * sx, box.bottom() - 3 * sy),
                             QStringLiteral("Unreachable behind a failed node (its alarms are held back)"));
        }
        // Comes last, so that nothing on the page covers it.
        if (moment && !moment->Mark.isEmpty()) MomentMark(canvas, *moment, PageWidth, sx, sy);
        canvas->restore();
    });
}

QImage TFormView::PageImage(const TMomentPaint* moment) {
    // At least one pixel each way, because an image without size is null and cannot be painted on.
    // The format has no transparency, so the white fill is the paper.
    QImage img(std::max(1, PageWidth), std::max(1, PageHeight), QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    SaveToCanvas(&p, 1, 1, moment);
    // Painting is finished before the image is handed out.
    p.end();
    return img;
}

void TFormView::SaveToClipBoard(const TMomentPaint* moment) {
    Guard("TFormView", "SaveToClipBoard", [&] {
        const QImage img = PageImage(moment);
        if (QClipboard* c = QGuiApplication::clipboard()) c->setImage(img);
    });
}
