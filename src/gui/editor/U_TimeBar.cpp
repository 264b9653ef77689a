/*
 * Lets the user see the network as the log has it at an earlier time. The slider, the date field,
 * the step buttons and the play timer all lead to TTimeBar::ShowMoment, which limits the time and
 * calls Recompute. That moves the tracker to the moment and passes the result to the overlay above
 * the page, the tree's delegate and the status bar. GoNow takes all of it back and returns to
 * live. The receivers hold pointers into the bar's own members, not copies. FUpdating marks the
 * bar's own writes to its slider and field, so that they are not taken for the user's.
 */
#include "gui/editor/U_TimeBar.h"

#include "core/U_GenProc.h"
#include "gui/editor/U_StatusBar.h"
#include "history/U_LogIndex.h"
#include "history/U_LogModel.h"
#include "model/U_Balloon.h"
#include "model/U_FormView.h"
#include "model/U_ModelEvents.h"
#include "model/U_Node.h"
#include "model/U_NodeInt.h"
#include "model/U_Root.h"
#include "model/U_Segment.h"
#include "model/U_ServiceToMonitor.h"
#include "gui/tree/U_TreeView.h"
#include "gui/views/U_ViewControls.h"

#include <QAction>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QShowEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {
constexpr double SecondsPerDay = 86400.0;
// Seconds of log played per second of real time; SetSpeed accepts only these values.
const int Speeds[] = {1, 10, 60, 600, 3600};

QFont MarkFont(const QFont& base, bool big) {
    QFont f = base;
    f.setBold(big);
    f.setPointSize(big ? 14 : 8);
    return f;
}

// The mark's box of the view area, fixed at its top right corner whatever the scrolling.
QRect MarkBox(const QFont& base, const QRect& area, const QString& mark, const QString& hint) {
    const QFontMetrics fb(MarkFont(base, true)), fs(MarkFont(base, false));
    // The 16 is 8 pixels on either side of the wider line, matching the text offset in DrawMark.
    // With a right edge of 799 and a text 200 wide, w is 216 and the box starts at 571. In a very
    // narrow area the left limit wins and the box runs out at the right.
    const int w = std::max(fb.horizontalAdvance(mark), fs.horizontalAdvance(hint)) + 16;
    return QRect(std::max(area.left() + 4, area.right() - w - 12), area.top() + 8, w, fb.height() + fs.height() + 12);
}

void DrawMark(QPainter& p, const QRect& area, const QString& mark, const QString& hint) {
    const QFont big = MarkFont(p.font(), true), small = MarkFont(p.font(), false);
    const QFontMetrics fb(big), fs(small);
    // A painter opened on a widget starts with the widget's font, so this box is the same one
    // MarkRect works out from font().
    const QRect box = MarkBox(p.font(), area, mark, hint);
    p.setPen(QPen(QColor(200, 0, 0), 2));
    p.setBrush(QColor(255, 255, 200));
    p.drawRect(box);
    p.setFont(big);
    p.drawText(QPoint(box.left() + 8, box.top() + 4 + fb.ascent()), mark);
    p.setPen(Qt::black);
    p.setFont(small);
    p.drawText(QPoint(box.left() + 8, box.top() + 6 + fb.height() + fs.ascent()), hint);
}
} // namespace

// A child of the stack but not one of its pages, so it can lie above whichever page is current.
// The view area owns it, not the time bar.
TMomentOverlay::TMomentOverlay(QStackedWidget* viewArea) : QWidget(viewArea), FViewArea(viewArea) {
    setObjectName(QStringLiteral("MomentOverlay"));
    // Clicks, the wheel and the scroll bars reach the live page underneath, so a node can be
    // selected for stepping and the page scrolled while the past is shown.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // It paints every pixel itself, so the live page beneath is not painted again for each frame.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    hide();
}

TFormView* TMomentOverlay::CurrentView() const { return Views::ViewOf(FViewArea->currentWidget()); }

// A fingerprint of what lies beneath: drawing, topology, view and scroll position. An equal key
// means the cached picture can be kept; a different one means the whole page is drawn again.
// FCachedShown uses 0 for a cache that holds nothing usable.
uint64_t TMomentOverlay::ShownKey() const {
    // Status colours of now do not count: the overlay draws the moment's.
    const TFormView* v = CurrentView();
    uint64_t k = DrawingRevision() * 1000003u ^ TopologyRevision * 7919u ^ uint64_t(reinterpret_cast<uintptr_t>(v));
    // The horizontal position fills the upper 32 bits and the vertical one the lower, so a scroll
    // to (3, 5) mixes in 0x0000000300000005. The step through uint32_t keeps a negative vertical
    // value from spreading into the upper half.
    if (v) k ^= uint64_t(uint32_t(v->HorzPosition())) << 32 ^ uint32_t(v->VertPosition());
    return k;
}

bool TMomentOverlay::CacheValid() const {
    return !FCache.isNull() && FCache.size() == size() && FCachedShown == FShown && FPaint;
}

QRect TMomentOverlay::MarkRect() const {
    // Grown by 2 pixels because the frame's pen is 2 wide and paints outside the box.
    return FPaint ? MarkBox(font(), rect(), FMark, FHint).adjusted(-2, -2, 2, 2) : QRect();
}

// Keeps only the pointer, so the paint must live until the next call replaces it. The new colours
// are compared with those in the cache: either the whole page is drawn again or just the places
// that differ are added to FStale.
void TMomentOverlay::SetPaint(const TMomentPaint* paint, const QString& mark, const QString& hint) {
    FPaint = paint;
    FMark = mark;
    FHint = hint;
    FShown = ShownKey();
    if (!isVisible() || !paint) {
        FCachedShown = 0; // what the cache holds may be of another moment by the next showing
        return;
    }
    // A different count means that objects came or went. An exchange of one object for another
    // keeps the count and is caught in the loops below, where the new object has no cached entry.
    if (!CacheValid() || FCachedColours.size() != paint->Colours.size() || FCachedBars.size() != paint->Bars.size()) {
        FCachedShown = 0; // drawn anew as a whole
        update();
        return;
    }
    // The same objects as in the cache (the drawing has not moved): only those whose colour
    // changed are drawn again. Their places come from the live objects, which are all there.
    for (auto it = paint->Colours.constBegin(); it != paint->Colours.constEnd(); ++it) {
        const auto was = FCachedColours.constFind(it.key());
        if (was == FCachedColours.constEnd()) {
            FCachedShown = 0;
            update();
            return;
        }
        // FStale is added to, not replaced: several calls may come before one paint, and the
        // cached colours change only when it is painted.
        if (*was != *it) FStale += it.key()->geometry().adjusted(-2, -2, 2, 2);
    }
    for (auto it = paint->Bars.constBegin(); it != paint->Bars.constEnd(); ++it) {
        const auto was = FCachedBars.constFind(it.key());
        if (was == FCachedBars.constEnd()) {
            FCachedShown = 0;
            update();
            return;
        }
        // A segment without a control has no place to redraw and is passed over.
        if (*was != *it && Views::Control(it.key())) FStale += Views::Control(it.key())->geometry().adjusted(-1, -1, 1, 1);
    }
    const QRect markNow = MarkRect();
    // The mark's old place is included because its text, and with it the box, may have become
    // narrower.
    update(FStale.united(FMarkShown).united(markNow));
}

// Lays the overlay exactly over the current page, or over the whole view area when there is none.
// Called at each recomputation and by the follow timer, so it repaints only when the key has
// changed.
void TMomentOverlay::Follow() {
    if (!isVisible()) return;
    TFormView* v = CurrentView();
    QWidget* page = Views::Page(v);
    const QRect place = page ? QRect(page->mapTo(FViewArea, QPoint(0, 0)), page->size()) : FViewArea->rect();
    if (geometry() != place) setGeometry(place);
    raise();
    const uint64_t shown = ShownKey();
    if (shown != FShown) {
        // The cache was drawn under the old key, so this alone makes CacheValid fail and the next
        // paint draws the whole page.
        FShown = shown;
        update();
    }
}

// Brings the cached page up to date, either as a whole or at the stale places, and then copies it
// to the screen. The frame and the mark go on top and never into the cache, so a new time in the
// mark costs no drawing of the page.
void TMomentOverlay::paintEvent(QPaintEvent*) {
    TFormView* v = CurrentView();
    // The cache holds the page as the view shows it: the part in view, scrolled as it is.
    const auto draw = [&](QPainter& c) {
        if (!v || !FPaint) return;
        c.translate(-v->HorzPosition(), -v->VertPosition());
        v->SaveToCanvas(&c, 1, 1, FPaint);
    };
    if (!CacheValid()) {
        FCache = QImage(size(), QImage::Format_RGB32);
        FCache.fill(Qt::white);
        QPainter c(&FCache);
        draw(c);
        FCachedShown = FShown;
        FStale = QRegion();
    } else if (!FStale.isEmpty()) {
        // Place by place: the page's objects outside the one place drawn are passed over, which
        // places spread over the page together would not allow.
        QPainter c(&FCache);
        for (const QRect& r : FStale) {
            // The restore takes back the clip and also the scroll offset that draw applies;
            // without it the offsets would add up from place to place.
            c.save();
            c.setClipRect(r);
            c.fillRect(r, Qt::white);
            draw(c);
            c.restore();
        }
        FStale = QRegion();
    }
    // The cache now matches FPaint, so these colours are what the next SetPaint has to compare
    // with.
    FCachedColours = FPaint ? FPaint->Colours : QHash<const TBalloon*, QColor>();
    FCachedBars = FPaint ? FPaint->Bars : QHash<const TSegment*, QColor>();
    QPainter p(this);
    p.drawImage(0, 0, FCache);
    p.setPen(QPen(QColor(200, 0, 0), 4));
    p.setBrush(Qt::NoBrush);
    // The pen is 4 wide, and the inset of 2 keeps the whole frame inside the widget.
    p.drawRect(rect().adjusted(2, 2, -2, -2));
    if (FPaint) {
        DrawMark(p, rect(), FMark, FHint);
        FMarkShown = MarkRect();
    }
}

// Gives the state number for an item's bullet: its own one when live or when the object is in none
// of the moment's tables, otherwise the moment's status plus 1, so status 2 gives 3.
int TMomentTreeDelegate::ShownState(const QModelIndex& index) const {
    const int own = index.data(Qt::UserRole + 1).toInt();
    if (!FMoment) return own;
    // The item's object is a view, node, interface or service; only its own table can hold it.
    const void* object = index.data(Qt::UserRole).value<void*>();
    // The casts serve only to look the address up as a key; the object is not read, so trying the
    // wrong type is harmless.
    if (auto it = FMoment->Views.constFind(static_cast<const TFormView*>(object)); it != FMoment->Views.constEnd()) return *it + 1;
    if (auto it = FMoment->Nodes.constFind(static_cast<const TNode*>(object)); it != FMoment->Nodes.constEnd()) return *it + 1;
    if (auto it = FMoment->Interfaces.constFind(static_cast<const TNodeInt*>(object)); it != FMoment->Interfaces.constEnd())
        return *it + 1;
    if (auto it = FMoment->Services.constFind(static_cast<const TServiceToMonitor*>(object)); it != FMoment->Services.constEnd())
        return *it + 1;
    return own;
}

void TMomentTreeDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    // The base class fills in the icon from the model, so it has to run before the bullet replaces
    // it.
    QStyledItemDelegate::initStyleOption(option, index);
    if (FMoment && index.column() == 0) option->icon = StateBullet(ShownState(index));
}

TTimeBar::TTimeBar(QStackedWidget* viewArea, QWidget* parent) : QWidget(parent), FViewArea(viewArea) {
    setObjectName(QStringLiteral("TimeBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    Slider = new QSlider(Qt::Horizontal, this);
    Slider->setObjectName(QStringLiteral("TB_Slider"));
    Slider->setToolTip(QStringLiteral("The moment shown, over the span of the log"));
    E_Moment = new QDateTimeEdit(this);
    E_Moment->setObjectName(QStringLiteral("TB_Moment"));
    E_Moment->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    E_Moment->setTimeSpec(Qt::UTC); // wall-clock fields, as the log writes them
    B_Previous = new QToolButton(this);
    B_Previous->setObjectName(QStringLiteral("TB_Previous"));
    B_Previous->setText(QStringLiteral("|<"));
    B_Previous->setToolTip(QStringLiteral("Previous status change"));
    B_Next = new QToolButton(this);
    B_Next->setObjectName(QStringLiteral("TB_Next"));
    B_Next->setText(QStringLiteral(">|"));
    B_Next->setToolTip(QStringLiteral("Next status change"));
    CB_Scope = new QComboBox(this);
    CB_Scope->setObjectName(QStringLiteral("TB_Scope"));
    CB_Scope->addItems({QStringLiteral("Whole model"), QStringLiteral("Selected node")});
    B_Play = new QToolButton(this);
    B_Play->setObjectName(QStringLiteral("TB_Play"));
    B_Play->setText(QStringLiteral("Play"));
    B_Play->setCheckable(true);
    CB_Speed = new QComboBox(this);
    CB_Speed->setObjectName(QStringLiteral("TB_Speed"));
    for (int s : Speeds) CB_Speed->addItem(QString::number(s) + QStringLiteral("x"), s);
    // Entry 2 is 60x. The signal that sets FSpeed is connected further down, so FSpeed's starting
    // value has to agree with this choice.
    CB_Speed->setCurrentIndex(2);
    B_Now = new QPushButton(QStringLiteral("Now"), this);
    B_Now->setObjectName(QStringLiteral("TB_Now"));
    L_Info = new QLabel(this);
    L_Info->setObjectName(QStringLiteral("TB_Info"));
    L_Info->setTextFormat(Qt::PlainText);
    row->addWidget(B_Previous);
    row->addWidget(Slider, 1);
    row->addWidget(B_Next);
    row->addWidget(CB_Scope);
    row->addWidget(E_Moment);
    row->addWidget(B_Play);
    row->addWidget(CB_Speed);
    row->addWidget(B_Now);
    row->addWidget(L_Info);

    Overlay = new TMomentOverlay(viewArea);
    FPlayTimer = new QTimer(this);
    FPlayTimer->setInterval(16); // about the display's frame rate
    FFollowTimer = new QTimer(this);
    // Scrolling, a change of page and edits are noticed by looking ten times a second; little is
    // done when nothing has moved.
    FFollowTimer->setInterval(100);

    connect(Slider, &QSlider::valueChanged, this, [this](int v) {
        // The slider counts whole seconds from FFirst, and times are in days: position 90 is
        // FFirst plus 90/86400.
        if (!FUpdating) ShowMoment(FFirst + v / SecondsPerDay);
    });
    connect(E_Moment, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& dt) {
        if (FUpdating) return;
        // Only the date and time digits are taken over, so the field's UTC setting shifts nothing:
        // 14:00 entered stays 14:00.
        const QDateTime local(dt.date(), dt.time());
        ShowMoment(ToDateTime(local));
    });
    connect(B_Previous, &QToolButton::clicked, this, [this] { StepChange(false); });
    connect(B_Next, &QToolButton::clicked, this, [this] { StepChange(true); });
    connect(B_Play, &QToolButton::toggled, this, [this](bool on) { SetPlaying(on); });
    connect(CB_Speed, &QComboBox::currentIndexChanged, this, [this](int i) { FSpeed = CB_Speed->itemData(i).toInt(); });
    connect(B_Now, &QPushButton::clicked, this, [this] { GoNow(); });
    // The moment's tables are keyed by pointers to model objects, so the past must not stay on
    // show when the model closes.
    connect(ModelEvents(), &TModelEvents::ModelClosed, this, [this] { GoNow(); });
    connect(FPlayTimer, &QTimer::timeout, this, [this] { PlayTick(); });
    connect(FFollowTimer, &QTimer::timeout, this, [this] {
        UpdateSpan();
        // Objects drawn or deleted meanwhile: the moment is worked out again for the drawing of
        // now (the tracker sees that the drawing moved).
        if (FPast) Recompute();
        Overlay->Follow();
    });
    UpdateSpan();
}

void TTimeBar::SetIndex(TLogIndex* index) {
    // Without this the index used before would go on driving the bar. A null index is allowed: the
    // span shrinks to the present and the label reads "no log".
    disconnect(FIndexChanged);
    FIndex = index;
    if (index)
        FIndexChanged = connect(index, &TLogIndex::Changed, this, [this] {
            UpdateSpan();
            if (FPast) Recompute();
        });
    UpdateSpan();
}

// The tree and the status bar can outlive the bar, and both hold a pointer to the tracker's
// moment, which goes with it.
TTimeBar::~TTimeBar() {
    FPictureMoment = nullptr;
    if (FTreeDelegate) FTreeDelegate->SetMoment(nullptr);
    if (StatusBar) StatusBar->ShowMoment(nullptr);
}

void TTimeBar::showEvent(QShowEvent* event) {
    // The span and the live clock in the field follow while the bar is in view.
    FFollowTimer->start();
    UpdateSpan();
    QWidget::showEvent(event);
}

void TTimeBar::hideEvent(QHideEvent* event) {
    // A hidden bar leaves nothing of the past on the screen.
    if (!event->spontaneous()) {
        GoNow();
        FFollowTimer->stop();
    }
    QWidget::hideEvent(event);
}

// Fits the slider to the log's span and puts it at the moment shown, or at the present when live.
// It runs often, also while playing, so it must not change FAt.
void TTimeBar::UpdateSpan() {
    TDateTime first = 0, last = 0;
    const TDateTime now = Clock::Now();
    if (!FIndex || !FIndex->Span(first, last)) first = last = now;
    // The right end is at least the present, so dragging the slider fully to the right leads back
    // to live.
    last = std::max(last, now);
    FFirst = first;
    FLast = last;
    // setRange and setValue both emit valueChanged, which would otherwise start a ShowMoment from
    // here.
    FUpdating = true;
    // A log of 2.5 days gives a range of 216000 seconds; the cap keeps a longer span within an
    // int.
    Slider->setRange(0, int(std::min(double(INT32_MAX), std::round((FLast - FFirst) * SecondsPerDay))));
    Slider->setValue(int(std::round(((FPast ? FAt : now) - FFirst) * SecondsPerDay)));
    // While the past is shown the field is left alone, so that the chosen time is not replaced by
    // the clock.
    if (!FPast) E_Moment->setDateTime(ToWallClock(now));
    FUpdating = false;
    if (!FIndex)
        L_Info->setText(QStringLiteral("no log"));
    else if (!FIndex->Ready())
        L_Info->setText(QStringLiteral("reading the log..."));
    else
        L_Info->setText(FPast ? QStringLiteral("past") : QStringLiteral("live"));
}

// The one entry for every change of the time shown. The present or anything later means live,
// which is also how playing ends.
void TTimeBar::ShowMoment(TDateTime at) {
    const TDateTime now = Clock::Now();
    if (at >= now) return GoNow();
    // One second before the first record is allowed, so the state ahead of any record can be seen:
    // with a first record at 10:00:00, earlier times become 09:59:59. The slider stays at 0 there.
    FAt = std::max(at, FFirst - 1.0 / SecondsPerDay);
    FPast = true;
    Recompute();
    // The slider holds whole seconds. Were its signal followed, FAt would lose its fraction, and
    // slow playing advances by fractions of a second.
    FUpdating = true;
    Slider->setValue(int(std::round((FAt - FFirst) * SecondsPerDay)));
    E_Moment->setDateTime(ToWallClock(FAt));
    FUpdating = false;
    L_Info->setText(QStringLiteral("past"));
}

void TTimeBar::Recompute() {
    // From one frame to the next only the services whose status moved are worked out again, and
    // the pictures and the tree are touched only when a status shown changed.
    const bool changed = FTracker.MoveTo(FIndex, FAt) || !FPainted;
    // A reference into the tracker, whose address is handed on below, so the tracker has to live
    // as long as the past is shown.
    const TMoment& moment = FTracker.Moment();
    if (changed) {
        FPaint = MomentPaintOf(moment);
        // Two versions are kept: FPaint with the mark in it and this one without, since the
        // overlay would otherwise show the mark twice.
        FShownPaint = FPaint;
        FShownPaint.Mark.clear(); // the overlay keeps its own mark in view
        FPainted = true;
    }
    // Renewed on every call, as the time moves on even when no status does.
    FPaint.Mark = MomentMarkText(FAt);
    if (ClTreeView* tree = NetworkTree()) {
        if (!FTreeDelegate) {
            // Made once, when a tree is first there. A view does not own its delegate, so the tree
            // is made its parent.
            FTreeDelegate = new TMomentTreeDelegate(tree);
            tree->setItemDelegate(FTreeDelegate);
        }
        FTreeDelegate->SetMoment(&moment);
        if (changed) tree->viewport()->update();
    }
    FPictureMoment = &FPaint;
    Overlay->setToolTip(FPaint.Mark + QStringLiteral("\n") + FPaint.Hint);
    Overlay->show();
    Overlay->Follow();
    // Comes after show and Follow: on a hidden overlay SetPaint only voids the cache, and its size
    // has to be final before the cache is checked against it.
    Overlay->SetPaint(&FShownPaint, FPaint.Mark, FPaint.Hint);
    if (StatusBar) StatusBar->ShowMoment(&moment, FIndex);
}

// Ends the past everywhere and can be called when already live, as the Now button, hiding the bar
// and closing the model do.
void TTimeBar::GoNow() {
    // Playing is stopped first, or the next tick would lead straight back into the past.
    SetPlaying(false);
    FPast = false;
    // Makes the next Recompute build the paint even if the tracker reports no change.
    FPainted = false;
    if (StatusBar) StatusBar->ShowMoment(nullptr);
    FPictureMoment = nullptr;
    if (FTreeDelegate) {
        FTreeDelegate->SetMoment(nullptr);
        if (QWidget* tree = qobject_cast<QWidget*>(FTreeDelegate->parent())) tree->update();
        // The rows are painted on the viewport, so an update of the tree widget alone would leave
        // the old bullets.
        if (ClTreeView* tree = NetworkTree()) tree->viewport()->update();
    }
    Overlay->SetPaint(nullptr);
    Overlay->hide();
    // Needs FPast to be false already: it then sets the slider and the field to the present and
    // the label to live.
    UpdateSpan();
}

// One key for each monitored service on the selected node's interfaces, built the same way as the
// status bar's lookup. The list is empty when no node is selected.
std::vector<QByteArray> TTimeBar::SelectedNodeKeys() const {
    std::vector<QByteArray> keys;
    const TNode* node = TNode::ClassVar().Selected;
    if (!node) return keys;
    for (const TRootInt* ri : node->Interfaces)
        if (auto* ni = dynamic_cast<const TNodeInt*>(ri))
            for (const TServiceToMonitor* s : ni->ServicesToMonitor) keys.push_back(LogIndexKey(LogServiceOf(s)));
    return keys;
}

bool TTimeBar::StepChange(bool next) {
    if (!FIndex) return false;
    // From live the search starts at the present, so the first step back lands on the latest
    // change in the log.
    const TDateTime from = FPast ? FAt : Clock::Now();
    TDateTime change = 0;
    bool found;
    if (CB_Scope->currentIndex() == 1) {
        const std::vector<QByteArray> keys = SelectedNodeKeys();
        found = next ? FIndex->NextChange(keys, from, change) : FIndex->PreviousChange(keys, from, change);
    } else {
        found = next ? FIndex->NextChange(from, change) : FIndex->PreviousChange(from, change);
    }
    // When nothing is found the moment shown stays as it is and the caller gets false.
    if (found) ShowMoment(change);
    return found;
}

// Chooses a speed through the list, whose signal sets FSpeed. A factor that is not listed is
// ignored: 60 picks entry 2, 100 changes nothing.
void TTimeBar::SetSpeed(int factor) {
    const int i = CB_Speed->findData(factor);
    if (i >= 0) CB_Speed->setCurrentIndex(i);
}

// The button's checked state is the one record of whether the bar plays, so a call that differs
// from it goes through the button first and does the work on the second pass.
void TTimeBar::SetPlaying(bool on) {
    if (B_Play->isChecked() != on) {
        B_Play->setChecked(on); // comes back here through toggled
        return;
    }
    if (on) {
        // Started from live, playing begins at the start of the span; started in the past, it goes
        // on from the moment shown.
        if (!FPast) ShowMoment(FFirst);
        FPlayClock.start();
        FPlayTimer->start();
    } else {
        FPlayTimer->stop();
    }
}

void TTimeBar::PlayTick() {
    QElapsedTimer step;
    step.start();
    // The time really passed is used, not the timer's 16 ms, so a slow frame makes a larger step
    // and the pace holds.
    const qint64 ms = FPlayClock.restart();
    // 16 ms at 60x advance the log by 0.96 seconds, at 3600x by 57.6.
    ShowMoment(FAt + double(ms) * FSpeed / 1000.0 / SecondsPerDay);
    LongestStepNs = std::max(LongestStepNs, step.nsecsElapsed());
}

QIcon TimeBarIcon() {
    QIcon icon;
    for (int size : {16, 24, 32}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        // All measures are for a 16-pixel grid and scaled by u, so at 32 pixels the face's radius
        // of 5.8 becomes 11.6.
        const double u = size / 16.0;
        const QColor ink(0, 128, 128);
        p.setPen(QPen(ink, 1.5 * u));
        p.setBrush(Qt::white);
        const QPointF centre(8.5 * u, 8.5 * u);
        p.drawEllipse(centre, 5.8 * u, 5.8 * u);
        // The hands at ten to two.
        p.drawLine(centre, centre + QPointF(0, -3.8 * u));
        p.drawLine(centre, centre + QPointF(-2.8 * u, -1.2 * u));
        // A backward arrow round the left of the face: the moment is one gone by.
        p.setPen(QPen(QColor(200, 0, 0), 1.4 * u));
        p.setBrush(Qt::NoBrush);
        // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock: this one
        // runs from 100 to 210 degrees, from just left of the top to the lower left.
        p.drawArc(QRectF(1.0 * u, 1.0 * u, 15.0 * u, 15.0 * u), 100 * 16, 110 * 16);
        p.setBrush(QColor(200, 0, 0));
        const QPointF tip(2.2 * u, 5.0 * u);
        p.drawPolygon(QPolygonF({tip, tip + QPointF(-1.6 * u, 2.4 * u), tip + QPointF(2.2 * u, 1.6 * u)}));
        // Ended before the pixmap is copied into the icon, so that no painter is still active on
        // it.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

// Puts the view area and a new, hidden time bar into one column and adds the menu item that shows
// it. The view area must already be in the splitter, since its index there is needed. The column
// owns the bar that is returned.
TTimeBar* InstallTimeBar(TLogIndex* index, QSplitter* splitter, QStackedWidget* viewArea, QMenu* menu,
                         QMenuBar* menuBar) {
    const int at = splitter->indexOf(viewArea);
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("ViewColumn"));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The column takes over the place and size of the view area, which is left without a parent
    // until the layout adopts it on the next line. The exchange has to come first, while the index
    // still holds.
    splitter->replaceWidget(at, column);
    layout->addWidget(viewArea, 1);
    auto* bar = new TTimeBar(viewArea, column);
    bar->SetIndex(index);
    layout->addWidget(bar);
    // An explicit hide keeps the bar from appearing together with its parent; it then waits for
    // the menu item.
    bar->hide();
    QAction* item = menu->addAction(QStringLiteral("&Time Bar"));
    item->setObjectName(QStringLiteral("MM_TimeBar"));
    item->setCheckable(true);
    item->setIcon(TimeBarIcon());
    // The icon is meant for the corner button, which takes it from this item.
    item->setIconVisibleInMenu(false);
    // The button shows the item's tooltip (it follows the item's changes).
    item->setToolTip(QStringLiteral("Time Bar (Ctrl+T): the map at a past moment, from the log"));
    item->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    // Unchecking hides the bar, and its hideEvent then returns everything to live.
    QObject::connect(item, &QAction::toggled, bar, [bar](bool on) { bar->setVisible(on); });
    bar->ShowAction = item;
    if (menuBar) {
        // At the menu bar's right end, so the window's areas keep their places and sizes.
        auto* button = new QToolButton(menuBar);
        button->setObjectName(QStringLiteral("TB_TimeBarButton"));
        // Button and menu item share one action, so the checked state, icon and tooltip cannot
        // drift apart.
        button->setDefaultAction(item);
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setIconSize(QSize(16, 16));
        button->setFocusPolicy(Qt::TabFocus);
        button->setAccessibleName(QStringLiteral("Time Bar"));
        button->setAccessibleDescription(QStringLiteral("Shows or hides the time bar: the map at a past moment, from the log"));
        menuBar->setCornerWidget(button, Qt::TopRightCorner);
    }
    return bar;
}
