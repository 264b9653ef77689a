/*
 * Draws coloured history strips beside the rows of the network tree, with a time scale above them,
 * and answers hints and clicks on them. The strips belong to views, nodes, interfaces and
 * services; layout only assigns them a top position and a visible flag, and the canvas paints from
 * those. Monitor results arrive as model events and colour one column at a time, going from the
 * service up to its view. Scrolling, clearing and resizing go through the class lists, so strips
 * outside the visible rows keep the same column positions as those on screen. ConnectEvents has to
 * run before model and monitor events reach the area.
 */
#include "gui/history/U_ImageBox.h"
#include "gui/views/U_ViewControls.h"

#include "core/U_Alarms.h"
#include "core/U_App.h"
#include "core/U_Dialogs.h"
#include "core/U_Guard.h"
#include "model/U_FormView.h"
#include "core/U_Dialogs.h"
#include "gui/tree/U_TreeView.h"
#include "history/U_StatusImage.h"
#include "gui/history/U_TimeScale.h"
#include "model/U_ModelEvents.h"
#include "model/U_Node.h"
#include "model/U_NodeInt.h"
#include "model/U_ServiceToMonitor.h"
#include "monitor/U_Session.h"

#include <QCursor>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>
#include <algorithm>

// The constructor sets this pointer and the destructor resets it, so it is null before an area
// exists and after it is gone.
ClImageBox* ImageBox = nullptr;

namespace {
constexpr int StripLeft = 5; // strips begin 5 pixels right of the time scale's left edge
constexpr int RowHeight = 16;
// Added to row * RowHeight, with rows counted from 1: the first row's strip has its top at 1 * 16
// + 14 = 30, the second at 46.
constexpr int RowOffset = 14;

// Milliseconds between master timer ticks, used to turn columns into times. Without a sequence or
// its timer it falls back to 60000, one minute, so callers need no null check.
int IntervalMs() { return Sequence && Sequence->MasterTimer ? Sequence->MasterTimer->interval() : 60000; }
} // namespace

// The surface the strips are painted on; the time scale is its child at the top.
class TImageCanvas : public QWidget {
public:
    TImageCanvas(ClImageBox* box, QWidget* parent) : QWidget(parent), FBox(box) {
        setAutoFillBackground(true);
    }

protected:
    // Paints just the columns inside the clip rectangle, which keeps the one-column updates made
    // by Repaint cheap.
    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        const QRect clip = event->rect();
        const auto paint = [&](TStatusImage* s) {
            if (!s || !s->Visible) return;
            const QRect r(StripLeft, s->Top, s->Width(), TStatusImage::Height);
            if (!r.intersects(clip)) return;
            // One rectangle per run of equal columns.
            int x = std::max(0, clip.left() - StripLeft);
            // QRect::right() is the last pixel inside the rectangle, hence the + 1 for an
            // exclusive end. A clip from 0 to 104 gives columns 0 up to, but not including, 100.
            const int end = std::min(s->Width(), clip.right() - StripLeft + 1);
            while (x < end) {
                const uint8_t v = s->At(x);
                int e = x + 1;
                while (e < end && s->At(e) == v) ++e;
                p.fillRect(StripLeft + x, s->Top, e - x, TStatusImage::Height, TStatusImage::ColorOf(v));
                x = e;
            }
        };
        // View strips come from the class list because ImageUpdate keeps them out of FShown;
        // having them in both would paint them twice.
        for (TFormView* v : TFormView::ClassVar().List) paint(v->StatusImage);
        for (TStatusImage* s : FBox->FShown) paint(s);
    }
    void mousePressEvent(QMouseEvent* event) override {
        const QPoint pos = event->position().toPoint();
        FBox->CanvasMouseDown(event->button(), pos.x(), pos.y());
    }
    // The hint depends on what lies under the mouse: a strip tells what strips show.
    bool event(QEvent* event) override {
        if (event->type() != QEvent::ToolTip) return QWidget::event(event);
        const auto* help = static_cast<QHelpEvent*>(event);
        QString text = FBox->HintAt(help->pos().x(), help->pos().y());
        // QToolTip breaks lines at a plain newline, while the hint texts use carriage return plus
        // newline.
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        QToolTip::showText(help->globalPos(), text, this);
        return true;
    }

private:
    ClImageBox* FBox;
};

ClImageBox::ClImageBox(QWidget* parent) : QScrollArea(parent) {
    Guard("ClImageBox", "Create", [&] {
        setObjectName(QStringLiteral("ClImageBox"));
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The canvas keeps the size this code gives it, so SetColumns, ImageUpdate and resizeEvent
        // each have to resize it themselves.
        setWidgetResizable(false);
        setToolTip(Hint());
        FCanvas = new TImageCanvas(this, this);
        FCanvas->setObjectName(QStringLiteral("ImageCanvas"));
        TimeScale = new TTimeScale(FCanvas, TStatusImage::Silver, 0);
        TimeScale->Columns = TServiceToMonitor::HistoryColumns;
        TimeScale->Panel->resize(TimeScale->Columns, TTimeScale::BandHeight);
        // The width leaves StripLeft pixels free on both sides: 600 columns would need a canvas
        // 610 wide.
        FCanvas->resize(TimeScale->Columns + 2 * StripLeft, 600);
        setWidget(FCanvas);
        ImageBox = this;
    });
}

ClImageBox::~ClImageBox() {
    if (ImageBox == this) ImageBox = nullptr;
    // This body runs before the QScrollArea base class destroys the canvas, so the canvas the
    // scale was built on still exists here.
    delete TimeScale;
}

QString ClImageBox::Hint() {
    return QStringLiteral("<NodesStatusArea>\r\n\r\nShows status of all monitored interfaces, nodes and networks");
}

namespace {
// The model's strips are made through the area; a strip released after the area is gone (on
// shutdown) is only freed.
class TAreaImages : public TStatusImageFactory {
public:
    TStatusImage* CreateImage(TFormView* v, TNode* n, TNodeInt* i, TServiceToMonitor* s) override {
        // Returns null when there is no area, which is one reason why the loops over the class
        // lists test each strip before using it.
        return ImageBox ? ImageBox->CreateImage(v, n, i, s) : nullptr;
    }
    void DestroyImage(TStatusImage* s) override {
        if (ImageBox)
            ImageBox->DestroyImage(s);
        else
            delete s;
    }
};
} // namespace

// Call this once per area. A second call would connect each signal again, and one ScrolledLeft
// would then move the strips twice.
void ClImageBox::ConnectEvents() {
    Guard("ClImageBox", "ConnectEvents", [&] {
        // Static because StatusImages keeps a plain pointer to the factory, which must outlive
        // this call and the area itself.
        static TAreaImages images;
        StatusImages = &images;
        TModelEvents* model = ModelEvents();
        connect(model, &TModelEvents::UpdateStatusImages, this, &ClImageBox::ImageUpdate);
        connect(model, &TModelEvents::HistoryColumnsChanged, this, &ClImageBox::SetColumns);
        // This only sets the flag. Switching updates back on does not lay out the strips; that
        // waits for the next call of ImageUpdate.
        connect(model, &TModelEvents::EnableStatusImages, this, [this](bool on) { UpdateEnabled = on; });
        connect(model, &TModelEvents::ServiceShown, this, &ClImageBox::AddColors);
        TMonitorEvents* monitor = MonitorEvents();
        connect(monitor, &TMonitorEvents::HistoryCleared, this, &ClImageBox::Initialize);
        connect(monitor, &TMonitorEvents::TimeScalesMoved, this,
                [this](int intervalMs, TDateTime origin) { TimeScale->Draww(intervalMs, origin); });
        connect(monitor, &TMonitorEvents::ScrolledLeft, this, [this] { ToTheLeft(); });
    });
}

TStatusImage* ClImageBox::CreateImage(TFormView* view, TNode* node, TNodeInt* nodeInt, TServiceToMonitor* service) {
    TStatusImage* image = nullptr;
    Guard("TStatusImage", "Create", [&] {
        // A new strip takes the scale's current column count, so it lines up with existing strips
        // even after SetColumns changed the width.
        image = new TStatusImage(TimeScale->Columns);
        image->View = view;
        image->Node = node;
        image->NodeInt = nodeInt;
        image->Service = service;
    });
    return image;
}

// Frees the strip and accepts null. The owner's own pointer to it is not reset here.
void ClImageBox::DestroyImage(TStatusImage* image) {
    Guard("TStatusImage", "Destroy", [&] {
        if (!image) return;
        auto it = std::find(FShown.begin(), FShown.end(), image);
        // FShown holds plain pointers that painting and hit testing follow, so the strip must
        // leave the list before it is deleted.
        if (it != FShown.end()) FShown.erase(it);
        if (image->Visible) FCanvas->update(StripLeft, image->Top, image->Width(), TStatusImage::Height);
        delete image;
    });
}

// Gives the scale, the canvas and the strips of all four classes the same width; a count of zero
// or less is ignored. Hidden strips are resized too, because AddColors writes to them whether or
// not they are on screen.
void ClImageBox::SetColumns(int columns) {
    Guard("ClImageBox", "SetColumns", [&] {
        if (columns <= 0) return;
        TimeScale->Columns = columns;
        TimeScale->Panel->resize(columns, TTimeScale::BandHeight);
        FCanvas->resize(columns + 2 * StripLeft, FCanvas->height());
        const auto resize = [columns](TStatusImage* s) {
            if (s) s->Resize(columns);
        };
        for (TFormView* v : TFormView::ClassVar().List) resize(v->StatusImage);
        for (TNode* n : TNode::ClassVar().List) resize(n->StatusImage);
        for (TNodeInt* i : TNodeInt::ClassVar().List) resize(i->StatusImage);
        for (TServiceToMonitor* s : TServiceToMonitor::ClassVar().List) resize(s->StatusImage);
        if (Session) TimeScale->Draww(IntervalMs(), Session->TimeOrigin);
        FCanvas->update();
    });
}

QString ClImageBox::HintAt(int x, int y) const { return ImageAt(x, y) ? TStatusImage::Hint() : Hint(); }

void ClImageBox::Initialize() {
    Guard("ClImageBox", "Initialize", [&] {
        const auto clear = [](TStatusImage* s) {
            if (s) s->Fill();
        };
        for (TFormView* v : TFormView::ClassVar().List) clear(v->StatusImage);
        for (TNode* n : TNode::ClassVar().List) clear(n->StatusImage);
        for (TNodeInt* i : TNodeInt::ClassVar().List) clear(i->StatusImage);
        for (TServiceToMonitor* s : TServiceToMonitor::ClassVar().List) clear(s->StatusImage);
        // After clearing, the scale starts at the session's start time, whereas SetColumns redraws
        // it from the current time origin. Without a session the origin is 0.
        TimeScale->Draww(IntervalMs(), Session ? Session->StartTime : 0);
        FCanvas->update();
    });
}

void ClImageBox::ToTheLeft() {
    Guard("ClImageBox", "ToTheLeft", [&] {
        // One shift, taken from the scale, is applied to every strip, so a given column stands for
        // the same moment in each of them.
        const int shift = TimeScale->Shift;
        const auto move = [shift](TStatusImage* s) {
            if (s) s->ShiftLeft(shift);
        };
        for (TServiceToMonitor* s : TServiceToMonitor::ClassVar().List) move(s->StatusImage);
        for (TNodeInt* i : TNodeInt::ClassVar().List) move(i->StatusImage);
        for (TFormView* v : TFormView::ClassVar().List) move(v->StatusImage);
        for (TNode* n : TNode::ClassVar().List) move(n->StatusImage);
        FCanvas->update();
    });
}

// Updates a single pixel column, the session's current one: with Column at 120 that is x = 125.
// Nothing is requested while the area is not showing; ShowStatistics repaints the whole canvas
// when it returns.
void ClImageBox::Repaint(TStatusImage* image) {
    if (image && image->Visible && Showing && Session)
        FCanvas->update(StripLeft + Session->Column, image->Top, 1, TStatusImage::Height);
}

void ClImageBox::AddColors(TServiceToMonitor* service) {
    Guard("ClImageBox", "AddColors", [&] {
        if (!service || !Session) return;
        const int column = Session->Column;
        TNodeInt* i = service->NodeInt;
        // The chain upwards may end early. Each missing parent becomes null, and the loop below
        // skips null strips.
        TNode* n = i ? i->Node() : nullptr;
        TFormView* v = n ? n->View : nullptr;
        for (TStatusImage* s : {service->StatusImage, i ? i->StatusImage : nullptr, n ? n->StatusImage : nullptr,
                                v ? v->StatusImage : nullptr}) {
            // AddColor is called even for strips that are not visible, so their history is
            // complete when their row appears; its result decides whether a repaint is needed.
            if (s && s->AddColor(column)) Repaint(s);
        }
    });
}

void ClImageBox::FollowTree(ClTreeView* tree) {
    // Dropping the old connections first stops a former tree from triggering layouts, and keeps a
    // repeated call with the same tree from connecting it twice.
    if (Tree) disconnect(Tree, nullptr, this, nullptr);
    Tree = tree;
    if (tree) connect(tree, &ClTreeView::RowsChanged, this, &ClImageBox::ImageUpdate);
}

// Matches strips to the tree rows now in view: first hides those of the last layout, then walks
// down from the top row. While updates are disabled or the application is not running, the
// previous layout stays as it is.
void ClImageBox::ImageUpdate() {
    if (!UpdateEnabled || !App || App->State != App->Running) return;
    Guard("ClImageBox", "ImageUpdate 1", [&] {
        for (TStatusImage* s : FShown) s->Visible = false;
        FShown.clear();
    });
    Guard("ClImageBox", "ImageUpdate End", [&] {
        if (!Tree) FollowTree(NetworkTree());
        QTreeWidget* tree = Tree;
        if (!tree) return;
        // Limits the walk to the rows that fit the tree's height: 400 pixels give 25 rows.
        const int rows = tree->height() / RowHeight;
        // The item at the viewport's top left is the first one in view, so a scrolled tree starts
        // there. An empty tree gives null and the loop does not run.
        QTreeWidgetItem* item = tree->itemAt(0, 0);
        int bottom = RowOffset + TStatusImage::Height;
        for (int row = 1; item && row <= rows; ++row, item = tree->itemBelow(item)) {
            const int level = ItemLevel(item);
            static const char* const names[] = {"ImageUpdate Level 0", "ImageUpdate Level 1", "ImageUpdate Level 2",
                                                "ImageUpdate Level 3"};
            if (level < 0 || level > 3) continue;
            Guard("ClImageBox", names[level], [&] {
                // The item stores an untyped pointer, and its level alone decides the cast. Level
                // and object type must therefore stay paired as in this switch: view, node,
                // interface, service.
                void* object = ItemObject(item);
                TStatusImage* s = nullptr;
                switch (level) {
                case 0: s = object ? static_cast<TFormView*>(object)->StatusImage : nullptr; break;
                case 1: s = object ? static_cast<TNode*>(object)->StatusImage : nullptr; break;
                case 2: s = object ? static_cast<TNodeInt*>(object)->StatusImage : nullptr; break;
                default:
                    if (!object) {
                        Alarms->Info(QStringLiteral("Data nil"));
                        // Leaves only the guarded body for this row; the loop goes on with the
                        // next item.
                        return;
                    }
                    s = static_cast<TServiceToMonitor*>(object)->StatusImage;
                    if (!s) {
                        Alarms->Info(QStringLiteral("Image nil"));
                        return;
                    }
                }
                if (!s) return;
                s->Top = row * RowHeight + RowOffset;
                s->Visible = true;
                if (level > 0) FShown.push_back(s);
                bottom = std::max(bottom, s->Top + TStatusImage::Height);
            });
        }
        // The canvas only grows here, so a shorter list of rows does not make it smaller.
        if (FCanvas->height() < bottom) FCanvas->resize(FCanvas->width(), bottom);
        FCanvas->update();
    });
}

// Finds the strip under a canvas position, or null in the left margin, between strips or past
// their last column. The lower edge is exclusive: y equal to Top + Height is already outside.
TStatusImage* ClImageBox::ImageAt(int x, int y) const {
    if (x < StripLeft) return nullptr;
    const auto hit = [&](TStatusImage* s) {
        return s && s->Visible && y >= s->Top && y < s->Top + TStatusImage::Height && x - StripLeft < s->Width();
    };
    for (TStatusImage* s : FShown)
        if (hit(s)) return s;
    for (TFormView* v : TFormView::ClassVar().List)
        if (hit(v->StatusImage)) return v->StatusImage;
    return nullptr;
}

void ClImageBox::MouseDown(Qt::MouseButton button) {
    Guard("ClImageBox", "MouseDown", [&] {
        if (button == Qt::RightButton && PopupMenu) {
            // The menu opens at the global cursor position, so callers need not translate their
            // own widget coordinates.
            const QPoint p = QCursor::pos();
            ::PopupMenu(PopupMenu, p.x(), p.y());
        }
    });
}

void ClImageBox::CanvasMouseDown(Qt::MouseButton button, int x, int y) {
    TStatusImage* s = ImageAt(x, y);
    if (!s) {
        MouseDown(button);
        return;
    }
    Guard("TStatusImage", "MouseDown", [&] {
        if (button == Qt::RightButton) {
            MouseDown(button);
            return;
        }
        if (button != Qt::LeftButton || !Session) return;
        const int column = x - StripLeft;
        // Columns after the current one have no result yet. With Session->Column at 120, a click
        // at x = 125 is column 120 and gets its text, while x = 126 gets the message.
        if (column > Session->Column) {
            MessageDlg(this, QMessageBox::Information, QStringLiteral("Nyvora"),
                       QStringLiteral("To know the future you have to be patient"), QMessageBox::Ok, QMessageBox::Ok);
            return;
        }
        MessageDlg(this, QMessageBox::Information, QStringLiteral("Nyvora"),
                   s->ClickText(column, Session->TimeOrigin, IntervalMs()), QMessageBox::Ok, QMessageBox::Ok);
    });
}

// Handles presses on the part of the viewport the canvas does not cover; the canvas handles its
// own presses and does not pass them on.
void ClImageBox::mousePressEvent(QMouseEvent* event) { MouseDown(event->button()); }

void ClImageBox::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    // Keeps the canvas at least as tall as the viewport. The new layout afterwards may extend it
    // further.
    if (FCanvas->height() < viewport()->height()) FCanvas->resize(FCanvas->width(), viewport()->height());
    ImageUpdate();
}

void ClImageBox::ShowStatistics(QStackedWidget* stack) {
    Guard("ClImageBox", "ShowStatistics", [&] {
        ImageUpdate();
        if (stack) {
            // The area joins the stack on first use only, so this can be called repeatedly.
            if (stack->indexOf(this) < 0) stack->addWidget(this);
            stack->setCurrentWidget(this);
        }
        Showing = true;
        ClTreeView::HistoryShown = true;
        // Colours added while the area was not showing requested no repaint, so the whole canvas
        // is redrawn.
        FCanvas->update();
    });
}

void ClImageBox::ShowNetworks(QStackedWidget* stack) {
    Guard("ClImageBox", "ShowNetworks", [&] {
        if (TFormView* v = TFormView::GetSelected()) {
            // Switches only to a view widget already in the stack. The flags below are reset even
            // when no view is selected or its widget is not there.
            if (QWidget* w = Views::Widget(v); stack && w && stack->indexOf(w) >= 0) stack->setCurrentWidget(w);
        }
        Showing = false;
        ClTreeView::HistoryShown = false;
    });
}
