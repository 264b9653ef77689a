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

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTextBlock>
#include <algorithm>
#include <cmath>
#include <utility>

QPoint PopupPoint;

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

void TViewPage::DragOver(QWidget* source, int x, int y, TDragState, bool& accept) { View->DragOver(source, x, y, accept); }

void TViewPage::DragDrop(QWidget* source, int x, int y) { View->DragDrop(source, x, y); }

void TViewPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The view came into sight with a window around it.
    if (View && View->FBulk == 0) View->MakeControls();
}

void TViewPage::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (ViewControls)
        ViewControls->PagePressed(View, event->button(), p.x(), p.y());
    else
        View->MouseDown(event->button(), p.x(), p.y());
}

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
    return dpi > 0 ? dpi : 96;
}

TFormView::TFormView(QWidget* owner, const QString& caption, int paperSize, int orientation, bool quiet)
    : QAbstractScrollArea(nullptr) {
    Guard("TFormView", "Create", [&] {
        FPage = new TViewPage(this);
        setViewport(FPage);
        if (StatusImages) StatusImage = StatusImages->CreateImage(this, nullptr, nullptr, nullptr);
        Status = UNKNOWN;
        horizontalScrollBar()->setTracking(true);
        verticalScrollBar()->setTracking(true);
        setToolTip(HintText());

        // Views belong in the main window's central area wherever they are created from.
        if (!owner && App) owner = App->ViewArea;
        if (auto* stack = qobject_cast<QStackedWidget*>(owner)) {
            stack->addWidget(this);
        } else if (owner) {
            setParent(owner);
        }
        setFrameShape(QFrame::NoFrame);

        PaperSize = std::clamp(paperSize, 0, 4);
        Orientation = orientation;
        DrawMargins();

        Q_EMIT ModelEvents()->TreeAdded(TreeData::Network, this);
        Q_EMIT ModelEvents()->TreeCurrent(TreeData::Network, this, false);
        Q_EMIT ModelEvents()->UpdateStatusImages();

        ClassVar().List.Add(this);
        SetCaption(caption);
        show();
        Select(quiet);
        MarkModelChanged();
    });
}

TFormView::~TFormView() {
    // Views are freed through Destroy; a view freed by its owner still leaves the registry.
    if (!FDestroying) {
        ClassVar().List.Remove(this);
        if (ClassVar().Selected == this) ClassVar().Selected = nullptr;
    }
}

QString TFormView::Caption() const { return FCaption; }

void TFormView::SetCaption(const QString& caption) {
    if (caption != FCaption) {
        PictureChanged();
        if (FPage) FPage->update();
    }
    FCaption = caption;
    setWindowTitle(caption);
    Q_EMIT ModelEvents()->TreeChanged(TreeData::Network, this);
}

int TFormView::HorzPosition() const { return horizontalScrollBar()->value(); }

int TFormView::VertPosition() const { return verticalScrollBar()->value(); }

void TFormView::SetScrollPositions(int horz, int vert) {
    UpdateScrollRange();
    horizontalScrollBar()->setValue(horz);
    verticalScrollBar()->setValue(vert);
}

void TFormView::BeginBulk() {
    if (FBulk++ == 0) {
        FPage->hide();
        FControlsMade = false;
    }
}

void TFormView::setVisible(bool visible) {
    // Made while the page is still out of sight, the controls are shown together with it.
    if (visible && FBulk == 0) MakeControls();
    QAbstractScrollArea::setVisible(visible);
}

void TFormView::MakeControls() {
    if (FControlsMade) return;
    FControlsMade = true;
    Guard("TFormView", "MakeControls", [&] {
        if (ViewControls) ViewControls->MakeControls(this);
        // The selection frame goes round the object selected last.
        if (SelectionFrame) SelectionFrame->ControlsMade(this);
        UpdateScrollRange();
    });
}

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
    if (FBulk > 0 && --FBulk == 0) {
        Q_EMIT ModelEvents()->TreeNetworkFilled(this);
        // Controls made on a page in sight are each shown and announced on their own.
        if (isVisible()) MakeControls();
        FPage->show();
        UpdateScrollRange();
    }
}

QSize TFormView::minimumSizeHint() const {
    if (!FMinimumSizeHint.isValid()) FMinimumSizeHint = QAbstractScrollArea::minimumSizeHint();
    return FMinimumSizeHint;
}

void TFormView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) FMinimumSizeHint = QSize();
    QAbstractScrollArea::changeEvent(event);
}

void TFormView::scrollContentsBy(int dx, int dy) {
    // Children live in visible coordinates: scrolling moves them all, and with them the places
    // of the squares and legs kept with their objects.
    // A page out of sight does not scroll its children itself.
    if (FPage->isVisible()) {
        FPage->scroll(dx, dy);
    } else {
        for (QObject* o : FPage->children())
            if (auto* w = qobject_cast<QWidget*>(o)) w->move(w->pos() + QPoint(dx, dy));
    }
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

void TFormView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollRange();
}

bool TFormView::viewportEvent(QEvent* event) {
    // The scroll area takes the mouse presses of its viewport (the page) for itself; hand them
    // to the page, which selects the view or opens the network menu.
    if (event->type() == QEvent::MouseButtonPress) {
        FPage->mousePressEvent(static_cast<QMouseEvent*>(event));
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void TFormView::paintEvent(QPaintEvent*) {
    QPainter painter(FPage);
    PaintDecoration(&painter);
}

void TFormView::UpdateScrollRange() {
    int right = PageWidth, bottom = PageHeight;
    const int h = HorzPosition(), v = VertPosition();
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

void TFormView::Destroy(bool quiet) {
    if (FDestroying) return;
    FDestroying = true;
    ++TRoot::DestroyDepth;
    // Out of sight while its objects go, so that removing each control costs nothing more;
    // the controls' queued events are delivered first, or each control's release would search
    // the whole event queue.
    FPage->hide();
    QCoreApplication::sendPostedEvents();
    Guard("TFormView", "Destroy", [&] {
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
        if (Grid) Grid->Forget(this);
        Q_EMIT ModelEvents()->TreeRemoved(TreeData::Network, this);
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
    hide();
    if (ViewControls && ViewControls->InHandler())
        deleteLater();
    else
        delete this;
}

void TFormView::Close() {
    Guard("TFormView", "Close", [&] {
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
        if (auto* stack = qobject_cast<QStackedWidget*>(parentWidget()))
            stack->setCurrentWidget(this);
        else if (!isWindow())
            raise();
        // The tree highlights the network that is shown, whoever selected it.
        Q_EMIT ModelEvents()->TreeCurrent(TreeData::Network, this, false);
        if (!quiet) {
            Q_EMIT ModelEvents()->SelectNetwork(this);
            if (Grid) Grid->Init();
        }
    });
}

void TFormView::DrawMargins() {
    Guard("TFormView", "DrawMargins", [&] {
        const TPaperRow& paper = PaperTable[std::clamp(PaperSize, 0, 4)];
        const double ppi = PixelsPerInch();
        PageWidth = int(std::trunc(paper.WidthMm * ppi / 25.4));
        PageHeight = int(std::trunc(paper.HeightMm * ppi / 25.4));
        if (Orientation == 1) std::swap(PageWidth, PageHeight);
        if (FPage) FPage->update();
        UpdateScrollRange();
    });
}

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

void TFormView::PageChanged() {
    if (FPage) FPage->update();
}

QFont TFormView::TitleFont() {
    QFont f = QGuiApplication::font();
    f.setPointSize(14);
    f.setBold(true);
    return f;
}

QRect TFormView::TitleRect() const {
    const QFontMetrics fm(TitleFont());
    return QRect(60, 50, fm.boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft, FCaption).width(), 40);
}

void TFormView::PaintDecoration(QPainter* painter) const {
    const QPoint scrolled(-HorzPosition(), -VertPosition());
    if (Grid && Grid->DotsView == this && !Grid->Dots.isNull()) painter->drawImage(Grid->DotsPlace + scrolled, Grid->Dots);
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
        Status = ViewRollUp(*this, [](const TNode* n) { return n->Status; });
        Q_EMIT ModelEvents()->TreeStateChanged(TreeData::Network, this);
        // As with a node's: the model's status can only move with a network's, and walking all
        // networks for every node that changed would grow with their product.
        if (App && App->Model && Status != before) App->Model->ShowStatus();
    });
}

void TFormView::MouseDown(Qt::MouseButton button, int x, int y) {
    Guard("TFormView", "MouseDown", [&] {
        DisConnectEditBox();
        if (button == Qt::LeftButton) {
            Select(false);
        } else if (button == Qt::RightButton) {
            PopupPoint = QPoint(x, y);
            ShowModelMenu(TMenuKind::Network, GetCursorX(), GetCursorY());
        }
    });
}

void TFormView::DragOver(QWidget* source, int x, int y, bool& accept) {
    Guard("TFormView", "DragOver", [&] { accept = ViewControls && ViewControls->PageDragOver(this, source, x, y); });
}

void TFormView::DragDrop(QWidget* source, int x, int y) {
    Guard("TFormView", "DragDrop", [&] {
        if (auto* icon = dynamic_cast<TNodeTemplate*>(source)) {
            const QSize size = icon->TemplateSize();
            auto* node = new TNode(icon->TemplatePicture(), icon->TemplateFile(), x, y, size.width(), size.height(),
                                   icon->TemplateName(), this, false);
            node->AutoConnect();
            node->Draww();
            node->SelectPlus(false);
            Q_EMIT ModelEvents()->EditBoxConnect(static_cast<TRoot*>(node));
        }
    });
}

void TFormView::DropDiscovered(const QString& entry, const TNodeTemplate* icon, int x, int y) {
    Guard("TFormView", "DragDrop", [&] {
        if (!icon) return;
        const QString address = GetSubString(entry, 1, QLatin1Char(' '));
        const QString name = GetSubString(entry, 2, QLatin1Char(' '));
        const QSize size = icon->TemplateSize();
        auto* node = new TNode(icon->TemplatePicture(), icon->TemplateFile(), x, y, size.width(), size.height(),
                               icon->TemplateName(), this, true);
        if (!name.isEmpty()) node->SetName(name);
        auto* connection = new TConnection(this);
        auto* intf = new TNodeInt(node, connection, 0, 0, this, true, true);
        intf->SetIpAddress(address);
        intf->DnsName = name;
        if (intf->Balloon) intf->Balloon->Draww();
        if (TSegment* s = TSegment::GetSelected()) new TSegmentInt(s, connection, 0, 0, this);
        if (connection->Balloon) connection->Balloon->Draww();
        connection->Draww(true);
        connection->PlaceLabels();
        node->Draww();
    });
}

namespace {
// The page rectangle of a control, scaled: left and right by sx, top and bottom by sy.
QRect PageRect(const QRect& g, int h, int v, int sx, int sy) {
    const int l = (g.left() + h) * sx, t = (g.top() + v) * sy;
    const int r = (g.left() + g.width() + h) * sx, b = (g.top() + g.height() + v) * sy;
    return QRect(l, t, r - l, b - t);
}

// Whether anything drawn in r (page coordinates) can show: a picture mended in places clips
// the painter to them, and what lies outside is not even laid out.
bool InClip(QPainter* canvas, const QRect& r) {
    return !canvas->hasClipping() || canvas->clipBoundingRect().intersects(QRectF(r.adjusted(-2, -2, 2, 2)));
}

// A rectangle with the painter's pen and brush covering exactly the pixels of r, outline
// included.
void Rectangle(QPainter* canvas, const QRect& r) {
    if (r.width() <= 0 || r.height() <= 0 || !InClip(canvas, r)) return;
    canvas->drawRect(QRect(r.left(), r.top(), r.width() - 1, r.height() - 1));
}

void LabelText(QPainter* canvas, const QPoint& topLeft, const QString& text, const QFont& font, const QColor& color,
               int h, int v, int sx, int sy) {
    if (text.isEmpty()) return;
    const QPoint at((topLeft.x() + h) * sx, (topLeft.y() + v) * sy);
    canvas->setFont(font);
    canvas->setBackgroundMode(Qt::OpaqueMode);
    canvas->setBackground(canvas->brush().color());
    // Text takes the font's colour; the pen the steps draw with stays as it was.
    const QPen pen = canvas->pen();
    canvas->setPen(color);
    canvas->drawText(at + QPoint(0, canvas->fontMetrics().ascent()), text);
    canvas->setPen(pen);
}
void LabelText(QPainter* canvas, const TBalloon* label, int h, int v, int sx, int sy) {
    if (label && !label->text().isEmpty() && InClip(canvas, PageRect(label->geometry(), h, v, sx, sy)))
        LabelText(canvas, label->pos(), label->text(), label->font(),
                  PaintMoment ? PaintMoment->Colours.value(label, label->FontColor()) : label->FontColor(), h, v, sx, sy);
}
// The mark of a past moment over the page's top right corner, where no reader can miss it.
void MomentMark(QPainter* canvas, const TMomentPaint& m, int pageWidth, int sx, int sy) {
    QFont big = QApplication::font();
    big.setBold(true);
    big.setPointSize(14);
    QFont small = QApplication::font();
    small.setPointSize(8);
    const QFontMetrics fb(big), fs(small);
    const int width = std::max(fb.horizontalAdvance(m.Mark), fs.horizontalAdvance(m.Hint)) + 16;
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

void TFormView::SaveToCanvas(QPainter* canvas, int sx, int sy) {
    Guard("TFormView", "SaveToCanvas", [&] {
        const int h = HorzPosition(), v = VertPosition();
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
            if (!n->BehindNode.isEmpty()) TReachability::DrawMark(*canvas, picture);
            canvas->setBrush(Qt::white);
            LabelText(canvas, n->Balloon, h, v, sx, sy);
        }
        // 4. Segments.
        for (TSegment* s : Segments) {
            const QColor bar = PaintMoment ? PaintMoment->Bars.value(s, QColor(192, 192, 192)) : QColor(192, 192, 192);
            canvas->setBrush(bar);
            canvas->setPen(bar);
            Rectangle(canvas, PageRect(s->Place(), h, v, sx, sy));
            canvas->setBrush(Qt::white);
            LabelText(canvas, s->Balloon, h, v, sx, sy);
        }
        // 5. Node interface labels of this view (squares are not drawn).
        for (TNodeInt* i : TNodeInt::ClassVar().List) {
            if (i->View != this) continue;
            canvas->setBrush(Qt::white);
            LabelText(canvas, i->Balloon, h, v, sx, sy);
        }
        // 6. Connections whose legs lie on this view.
        for (TConnection* c : TConnection::ClassVar().List) {
            if (c->View != this) continue;
            canvas->setPen(QPen(QColor(TConnection::Pen), 0));
            canvas->setBrush(QColor(TConnection::Brush));
            for (const QRect& leg : {c->HorzRect, c->VertRect}) Rectangle(canvas, PageRect(leg, h, v, sx, sy));
            canvas->setBrush(Qt::white);
            LabelText(canvas, c->Balloon, h, v, sx, sy);
        }
        // 7. Memos, line by line.
        for (TComments* m : Memos) {
            const QRect r = PageRect(m->Place(), h, v, sx, sy);
            Rectangle(canvas, r);
            const QFont font = TComments::Font();
            canvas->setFont(font);
            const int size = font.pointSize() > 0 ? font.pointSize() : 8;
            const QStringList lines = m->Text().split(QLatin1Char('\n'));
            const QPen pen = canvas->pen();
            canvas->setPen(TComments::TextColor());
            canvas->setBackgroundMode(Qt::OpaqueMode);
            canvas->setBackground(canvas->brush().color());
            for (int i = 0; i < lines.size(); ++i) {
                const int x = r.left() + 2 * sx;
                const int y = r.top() + ((size + 5) * i + 2) * sy;
                canvas->drawText(QPoint(x, y + canvas->fontMetrics().ascent()), lines[i]);
            }
            canvas->setPen(pen);
        }
        // 8. The legend of the grey mark, when a node of this view carries it.
        if (std::any_of(Nodes.begin(), Nodes.end(), [](const TNode* n) { return !n->BehindNode.isEmpty(); })) {
            const QRect bottom = PageRect(MarginRect(TMargin::Bottom), 0, 0, sx, sy);
            const QRect box(bottom.left() + 8 * sx, bottom.top() - 22 * sy, 16 * sx, 16 * sy);
            canvas->setPen(Qt::black);
            canvas->setBrush(Qt::white);
            canvas->drawRect(box);
            TReachability::DrawMark(*canvas, box);
            const auto marked = std::find_if(Nodes.begin(), Nodes.end(), [](const TNode* n) { return !n->BehindNode.isEmpty(); });
            if ((*marked)->Balloon) canvas->setFont((*marked)->Balloon->font());
            canvas->setBackgroundMode(Qt::TransparentMode);
            canvas->drawText(QPoint(box.right() + 6 * sx, box.bottom() - 3 * sy),
                             QStringLiteral("Unreachable behind a failed node (its alarms are held back)"));
        }
        if (PaintMoment && !PaintMoment->Mark.isEmpty()) MomentMark(canvas, *PaintMoment, PageWidth, sx, sy);
        canvas->restore();
    });
}

QImage TFormView::PageImage() {
    QImage img(std::max(1, PageWidth), std::max(1, PageHeight), QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    SaveToCanvas(&p, 1, 1);
    p.end();
    return img;
}

void TFormView::SaveToClipBoard() {
    Guard("TFormView", "SaveToClipBoard", [&] {
        const QImage img = PageImage();
        if (QClipboard* c = QGuiApplication::clipboard()) c->setImage(img);
    });
}
