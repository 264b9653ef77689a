#include "model/U_FormView.h"

#include "core/U_App.h"
#include "core/U_GenProc.h"
#include "core/U_Guard.h"
#include "model/U_Balloon.h"
#include "model/U_DesignConnection.h"
#include "model/U_Frame.h"
#include "model/U_Grid.h"
#include "model/U_TreeView.h"
#include "model/U_Comments.h"
#include "model/U_Connection.h"
#include "model/U_ModelEvents.h"
#include "model/U_MomentPaint.h"
#include "model/U_Model.h"
#include "model/U_Node.h"
#include "model/U_NodeInt.h"
#include "model/U_Reachability.h"
#include "model/U_Segment.h"
#include "model/U_SegmentInt.h"
#include "model/U_Root.h"
#include "model/U_Shape.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTreeWidget>
#include <QTreeWidgetItem>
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
QPrinter* ChosenPrinter = nullptr;

bool OnDestroyedPage(const QWidget* control) {
    auto* page = dynamic_cast<const TViewPage*>(control->parentWidget());
    return page && page->View && page->View->IsDestroying();
}
struct TFreeWithPage {
    TFreeWithPage() { ControlFreedWithParent = &OnDestroyedPage; }
} FreeWithPage;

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
    TInHandler inHandler;
    const QPoint p = event->position().toPoint();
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

QPrinter* TFormView::CurrentPrinter() {
    if (!ChosenPrinter) ChosenPrinter = new QPrinter(QPrinter::HighResolution);
    return ChosenPrinter;
}

bool TFormView::PrinterChosen() {
    const QPrinter* pr = CurrentPrinter();
    return !pr->printerName().isEmpty() || !pr->outputFileName().isEmpty();
}

void TFormView::SetCurrentPrinter(QPrinter* printer) { ChosenPrinter = printer; }

TFormView::TFormView(QWidget* owner, const QString& caption, int paperSize, int orientation, bool quiet)
    : QAbstractScrollArea(nullptr) {
    Guard("TFormView", "Create", [&] {
        FPage = new TViewPage(this);
        setViewport(FPage);
        Title = new QLabel(FPage);
        Title->setTextFormat(Qt::PlainText);
        if (StatusImages) StatusImage = StatusImages->CreateImage(this, nullptr, nullptr, nullptr);
        Status = UNKNOWN;
        horizontalScrollBar()->setTracking(true);
        verticalScrollBar()->setTracking(true);
        setToolTip(HintText());

        QFont f = Title->font();
        f.setPointSize(14);
        f.setBold(true);
        Title->setFont(f);
        Title->setGeometry(60, 50, Title->width(), 40);

        // Views belong in the main window's central area wherever they are created from.
        if (!owner && App) owner = App->ViewArea;
        if (auto* stack = qobject_cast<QStackedWidget*>(owner)) {
            stack->addWidget(this);
        } else if (owner) {
            setParent(owner);
        }
        setFrameShape(QFrame::NoFrame);

        for (TShape** s : {&LeftLine, &RightLine, &TopLine, &BottomLine, &HeaderLine, &CornerMark}) *s = new TShape(FPage);
        PaperSize = std::clamp(paperSize, 0, 4);
        Orientation = orientation;
        DrawMargins();

        TreeNode = new QTreeWidgetItem;
        TreeNode->setText(0, QStringLiteral("New Network"));
        NetworkTree()->addTopLevelItem(TreeNode);
        TreeNode->setText(0, caption);
        SetItemObject(TreeNode, this);
        NetworkTree()->setCurrentItem(TreeNode);
        SetStateIndex(TreeNode, Status + 1);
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

QString TFormView::Caption() const { return windowTitle(); }

void TFormView::SetCaption(const QString& caption) {
    if (caption != windowTitle()) PictureChanged();
    setWindowTitle(caption);
    if (Title) {
        Title->setText(caption);
        Title->adjustSize();
        Title->resize(Title->width(), 40);
    }
    if (TreeNode) TreeNode->setText(0, caption);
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
        if (QTreeWidget* tree = TreeNode ? TreeNode->treeWidget() : nullptr; tree && !TreeNode->parent()) {
            // The tree's own signals would select other networks as the current item moves.
            const QSignalBlocker quiet(tree);
            FTreeWasCurrent = tree->currentItem() == TreeNode;
            tree->takeTopLevelItem(tree->indexOfTopLevelItem(TreeNode));
            FTreeTaken = true;
        }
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
        // Through the view's own items: every connection of a page ends on them, and walking
        // all connections for each page first shown would grow with the square of the model.
        const auto make = [](TRootItem* item) {
            if (auto* n = dynamic_cast<TNode*>(item)) n->MakePicture();
            if (item->Balloon) item->Balloon->MakeLabel();
            for (TRootInt* i : item->Interfaces) {
                if (auto* n = dynamic_cast<TNodeInt*>(i); n && n->Balloon) n->Balloon->MakeLabel();
                i->MakeSquare();
                if (TConnection* c = i->Connection) {
                    c->MakeLegs();
                    if (c->Balloon) c->Balloon->MakeLabel();
                }
            }
        };
        for (TNode* n : Nodes) make(n);
        for (TSegment* s : Segments) make(s);
        // The selected item's squares are in sight and in front, as its selection left them.
        if (SelectedItem && SelectedItem->View == this)
            for (TRootInt* i : SelectedItem->Interfaces)
                if (i->Control) {
                    i->Control->show();
                    i->Control->raise();
                }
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
        if (std::exchange(FTreeTaken, false) && TreeNode) {
            QTreeWidget* tree = NetworkTree();
            const QSignalBlocker quiet(tree);
            tree->addTopLevelItem(TreeNode);
            if (FTreeWasCurrent) tree->setCurrentItem(TreeNode);
        }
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
    for (TSegment* s : Segments) shift(s);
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
        if (Frame && Frame->MoveHandle && Frame->MoveHandle->parentWidget() == FPage) Frame->Park();
        if (DesignConnection && DesignConnection->HorizontalLine->parentWidget() == FPage) DesignConnection->DesignEnd();
        if (Grid && Grid->Picture && Grid->Picture->parentWidget() == FPage) {
            Grid->Picture->hide();
            Grid->Picture->setParent(App ? App->MainWindow.data() : nullptr);
        }
        QTreeWidgetItem* t = TreeNode;
        TreeNode = nullptr;
        DeleteTreeItem(t);
        ClassVar().List.Remove(this);
        if (StatusImage && StatusImages) StatusImages->DestroyImage(StatusImage);
        StatusImage = nullptr;
        if (ClassVar().Selected == this) ClassVar().Selected = nullptr;
        if (ClassVar().List.Count() > 0) ClassVar().List[0]->Select(quiet);
        Q_EMIT ModelEvents()->UpdateStatusImages();
        MarkModelChanged();
    });
    --TRoot::DestroyDepth;
    hide();
    if (ControlEventDepth > 0)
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
        if (TreeNode && TreeNode->treeWidget() && TreeNode->treeWidget()->currentItem() != TreeNode)
            TreeNode->treeWidget()->setCurrentItem(TreeNode);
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
        const int innerW = PageWidth - MarginLeft - MarginRight;
        const int innerH = PageHeight - MarginTop - MarginBottom;
        DrawMarginLine(CornerMark, PageWidth - 5, PageHeight - 5, 5, 5);
        DrawMarginLine(TopLine, MarginLeft, MarginTop, innerW, 1);
        DrawMarginLine(HeaderLine, MarginLeft, MarginTop + HeaderHeight, innerW, 1);
        DrawMarginLine(LeftLine, MarginLeft, MarginTop, 1, innerH);
        DrawMarginLine(RightLine, PageWidth - MarginRight, MarginTop, 1, innerH);
        DrawMarginLine(BottomLine, MarginLeft, PageHeight - MarginBottom, innerW, 1);
        UpdateScrollRange();
    });
}

void TFormView::DrawMarginLine(TShape* shape, int left, int top, int width, int height) {
    Guard("TFormView", "DrawMarginLine", [&] {
        if (shape->parentWidget() != FPage) shape->setParent(FPage);
        shape->SetBounds(left - HorzPosition(), top - VertPosition(), width, height);
        shape->SetColors(QColor(128, 128, 128), QColor(128, 128, 128));
        shape->show();
    });
}

void TFormView::ShowStatus() {
    Guard("TFormView", "ShowStatus", [&] {
        const int before = Status;
        Status = UNKNOWN;
        for (TNode* n : Nodes)
            if (n->Status < Status) Status = n->Status;
        SetStateIndex(TreeNode, Status + 1);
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
    Guard("TFormView", "DragOver", [&] {
        accept = false;
        if (dynamic_cast<TNodeTemplate*>(source)) {
            accept = true;
            source->setCursor(Qt::DragCopyCursor);
        } else if (dynamic_cast<TFrameImage*>(source) || dynamic_cast<TSegmentShape*>(source)) {
            accept = true;
            TheDesignConnection()->DesignContinue(x, y);
        } else if (auto* square = dynamic_cast<TRootIntShape*>(source)) {
            accept = true;
            if (square->mother) square->mother->Move(x, y);
        } else if (auto* label = dynamic_cast<TBalloonLabel*>(source)) {
            accept = true;
            if (label->Owner) label->Owner->Move(x, y);
        } else if (source && source->property("DiscoveredList").toBool()) {
            accept = true;
        }
    });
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
QRect PageRect(const QWidget* w, int h, int v, int sx, int sy) { return PageRect(w->geometry(), h, v, sx, sy); }

// A rectangle with the painter's pen and brush covering exactly the pixels of r, outline
// included.
void Rectangle(QPainter* canvas, const QRect& r) {
    if (r.width() <= 0 || r.height() <= 0) return;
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
void LabelText(QPainter* canvas, const QLabel* label, int h, int v, int sx, int sy) {
    if (label) LabelText(canvas, label->pos(), label->text(), label->font(), label->palette().color(QPalette::WindowText), h, v, sx, sy);
}
void LabelText(QPainter* canvas, const TBalloon* label, int h, int v, int sx, int sy) {
    if (label && !label->text().isEmpty())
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
        for (TShape* s : {TopLine, HeaderLine, LeftLine, RightLine, BottomLine}) Rectangle(canvas, PageRect(s, h, v, sx, sy));
        // 2. The title.
        canvas->setFont(Title->font());
        canvas->setBrush(Qt::white); // the title lies on the white page
        LabelText(canvas, Title, h, v, sx, sy);
        // 3. Nodes.
        for (TNode* n : Nodes) {
            canvas->setBrush(Qt::white);
            const QRect picture = PageRect(n->PictureRect(), h, v, sx, sy);
            canvas->drawPixmap(picture, n->PictureSource());
            if (!n->BehindNode.isEmpty()) TReachability::DrawMark(*canvas, picture);
            canvas->setBrush(Qt::white);
            LabelText(canvas, n->Balloon, h, v, sx, sy);
        }
        // 4. Segments.
        for (TSegment* s : Segments) {
            const QColor silver(192, 192, 192);
            canvas->setBrush(silver);
            canvas->setPen(silver);
            if (s->Control) Rectangle(canvas, PageRect(s->Control, h, v, sx, sy));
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
            canvas->setPen(QPen(QColor(TConnectionShape::Pen), 0));
            canvas->setBrush(QColor(TConnectionShape::Brush));
            for (const QRect& leg : {c->HorzRect, c->VertRect}) Rectangle(canvas, PageRect(leg, h, v, sx, sy));
            canvas->setBrush(Qt::white);
            LabelText(canvas, c->Balloon, h, v, sx, sy);
        }
        // 7. Memos, line by line.
        for (TComments* m : Memos) {
            ClMemo* box = m->Box();
            if (!box) continue;
            const QRect r = PageRect(box, h, v, sx, sy);
            Rectangle(canvas, r);
            canvas->setFont(box->font());
            const int size = box->font().pointSize() > 0 ? box->font().pointSize() : 8;
            const QStringList lines = box->toPlainText().split(QLatin1Char('\n'));
            const QPen pen = canvas->pen();
            canvas->setPen(box->palette().color(QPalette::Text));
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
            const QRect bottom = PageRect(BottomLine, h, v, sx, sy);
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

namespace {
// The hourglass for the length of a print job, whatever way the job ends.
struct TBusyCursor {
    TBusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};

// The paper of a view on the printer, with no margins of the printer's own: the page carries
// its margins, and the picture is placed from the paper's corner as on the screen.
void SetPaper(QPrinter* printer, const TFormView* view) {
    const TPaperRow& paper = PaperTable[std::clamp(view->PaperSize, 0, 4)];
    const QPageSize size(QSizeF(paper.WidthMm, paper.HeightMm), QPageSize::Millimeter, QString(),
                         QPageSize::FuzzyOrientationMatch);
    printer->setFullPage(true);
    printer->setPageLayout(QPageLayout(size, view->Orientation == 1 ? QPageLayout::Landscape : QPageLayout::Portrait,
                                       QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
}

QString PrinterFailure(const QPrinter* printer) {
    if (!printer->outputFileName().isEmpty())
        return QStringLiteral("Cannot print to the file \"") + printer->outputFileName() + QStringLiteral("\"");
    if (printer->printerName().isEmpty()) return QStringLiteral("No printer is set up");
    return QStringLiteral("Printer \"") + printer->printerName() + QStringLiteral("\" is not valid");
}
} // namespace

bool TFormView::PrintPage(QPrinter* printer, QString* failure) { return PrintPages({this}, printer, failure); }

bool TFormView::PrintPages(const std::vector<TFormView*>& views, QPrinter* printer, QString* failure) {
    bool result = false;
    QString reason;
    Guard("TFormView", "PrintPage", [&] {
        QPrinter* pr = printer ? printer : CurrentPrinter();
        const TBusyCursor busy;
        const bool toFile = !pr->outputFileName().isEmpty();
        QPainter p;
        for (TFormView* v : views) {
            if (!ClassVar().List.Contains(v)) continue;
            if (p.isActive()) {
                // The next page of the same document (a file): its paper may differ.
                SetPaper(pr, v);
                if (!pr->newPage()) reason = PrinterFailure(pr);
            } else {
                SetPaper(pr, v);
                if (!p.begin(pr)) reason = PrinterFailure(pr);
            }
            if (!reason.isEmpty()) break;
            const int sx = std::max(1, pr->logicalDpiX() / PixelsPerInch());
            const int sy = std::max(1, pr->logicalDpiY() / PixelsPerInch());
            v->SaveToCanvas(&p, sx, sy);
            if (!toFile && !p.end()) {
                reason = PrinterFailure(pr);
                break;
            }
        }
        if (p.isActive() && !p.end() && reason.isEmpty()) reason = PrinterFailure(pr);
        // A job that failed to begin leaves the printer "active" for good, and an active printer
        // takes no new destination: the program's printer starts afresh with the same one.
        if (pr == ChosenPrinter && pr->printerState() != QPrinter::Idle) {
            auto* fresh = new QPrinter(QPrinter::HighResolution);
            if (!pr->printerName().isEmpty()) fresh->setPrinterName(pr->printerName());
            if (!pr->outputFileName().isEmpty()) fresh->setOutputFileName(pr->outputFileName());
            ChosenPrinter = fresh;
            delete pr;
        }
        result = reason.isEmpty();
    });
    if (failure) *failure = reason;
    return result;
}

void TFormView::SaveToClipBoard() {
    Guard("TFormView", "SaveToClipBoard", [&] {
        const QImage img = PageImage();
        if (QClipboard* c = QGuiApplication::clipboard()) c->setImage(img);
    });
}
