#include "gui/editor/U_TimeBar.h"

#include "core/U_GenProc.h"
#include "history/U_LogIndex.h"
#include "history/U_LogModel.h"
#include "model/U_FormView.h"
#include "model/U_ModelEvents.h"
#include "model/U_Node.h"
#include "model/U_NodeInt.h"
#include "model/U_Root.h"
#include "model/U_ServiceToMonitor.h"
#include "gui/tree/U_TreeView.h"

#include <QAction>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QShowEvent>
#include <QLabel>
#include <QMenu>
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
const int Speeds[] = {1, 10, 60, 600, 3600};

// The mark of the view area, fixed at its top right corner whatever the scrolling.
void DrawMark(QPainter& p, const QRect& area, const QString& mark, const QString& hint) {
    QFont big = p.font();
    big.setBold(true);
    big.setPointSize(14);
    QFont small = p.font();
    small.setPointSize(8);
    const QFontMetrics fb(big), fs(small);
    const int w = std::max(fb.horizontalAdvance(mark), fs.horizontalAdvance(hint)) + 16;
    const QRect box(std::max(area.left() + 4, area.right() - w - 12), area.top() + 8, w, fb.height() + fs.height() + 12);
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

TFormView* TMomentOverlay::CurrentView() const { return dynamic_cast<TFormView*>(FViewArea->currentWidget()); }

void TMomentOverlay::Follow() {
    if (!isVisible()) return;
    TFormView* v = CurrentView();
    const QRect place = v ? QRect(v->viewport()->mapTo(FViewArea, QPoint(0, 0)), v->viewport()->size()) : FViewArea->rect();
    if (geometry() != place) setGeometry(place);
    raise();
    const uint64_t shown = ModelRevision * 1000003u ^ uint64_t(reinterpret_cast<uintptr_t>(v)) ^
                           (v ? uint64_t(uint32_t(v->HorzPosition())) << 32 ^ uint32_t(v->VertPosition()) : 0);
    if (shown != FShown) {
        FShown = shown;
        update();
    }
}

void TMomentOverlay::paintEvent(QPaintEvent*) {
    TFormView* v = CurrentView();
    if (FCache.size() != size() || FCachedShown != FShown || !FPaint || FCachedColours != FPaint->Colours) {
        FCache = QImage(size(), QImage::Format_RGB32);
        FCache.fill(Qt::white);
        if (v && FPaint) {
            QPainter c(&FCache);
            const TPaintMomentScope scope(FPaint);
            v->SaveToCanvas(&c, 1, 1);
        }
        FCachedShown = FShown;
        FCachedColours = FPaint ? FPaint->Colours : QHash<const TBalloon*, QColor>();
    }
    QPainter p(this);
    p.drawImage(0, 0, FCache);
    p.setPen(QPen(QColor(200, 0, 0), 4));
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect().adjusted(2, 2, -2, -2));
    if (FPaint) DrawMark(p, rect(), FMark, FHint);
}

int TMomentTreeDelegate::ShownState(const QModelIndex& index) const {
    const int own = index.data(Qt::UserRole + 1).toInt();
    if (!FMoment) return own;
    // The item's object is a view, node, interface or service; only its own table can hold it.
    const void* object = index.data(Qt::UserRole).value<void*>();
    if (auto it = FMoment->Views.constFind(static_cast<const TFormView*>(object)); it != FMoment->Views.constEnd()) return *it + 1;
    if (auto it = FMoment->Nodes.constFind(static_cast<const TNode*>(object)); it != FMoment->Nodes.constEnd()) return *it + 1;
    if (auto it = FMoment->Interfaces.constFind(static_cast<const TNodeInt*>(object)); it != FMoment->Interfaces.constEnd())
        return *it + 1;
    if (auto it = FMoment->Services.constFind(static_cast<const TServiceToMonitor*>(object)); it != FMoment->Services.constEnd())
        return *it + 1;
    return own;
}

void TMomentTreeDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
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
    FFollowTimer->setInterval(100);

    connect(Slider, &QSlider::valueChanged, this, [this](int v) {
        if (!FUpdating) ShowMoment(FFirst + v / SecondsPerDay);
    });
    connect(E_Moment, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& dt) {
        if (FUpdating) return;
        const QDateTime local(dt.date(), dt.time());
        ShowMoment(ToDateTime(local));
    });
    connect(B_Previous, &QToolButton::clicked, this, [this] { StepChange(false); });
    connect(B_Next, &QToolButton::clicked, this, [this] { StepChange(true); });
    connect(B_Play, &QToolButton::toggled, this, [this](bool on) { SetPlaying(on); });
    connect(CB_Speed, &QComboBox::currentIndexChanged, this, [this](int i) { FSpeed = CB_Speed->itemData(i).toInt(); });
    connect(B_Now, &QPushButton::clicked, this, [this] { GoNow(); });
    connect(ModelEvents(), &TModelEvents::ModelClosed, this, [this] { GoNow(); });
    connect(FPlayTimer, &QTimer::timeout, this, [this] { PlayTick(); });
    connect(FFollowTimer, &QTimer::timeout, this, [this] {
        UpdateSpan();
        // Objects drawn or deleted meanwhile: the moment is worked out again for the drawing of now.
        if (FPast && ModelRevision != FMomentRevision) Recompute();
        Overlay->Follow();
    });
    if (LogIndex)
        connect(LogIndex, &TLogIndex::Changed, this, [this] {
            UpdateSpan();
            if (FPast) Recompute();
        });
    UpdateSpan();
}

TTimeBar::~TTimeBar() {
    if (PaintMoment == &FPaint) PaintMoment = nullptr;
    if (FTreeDelegate) FTreeDelegate->SetMoment(nullptr);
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

void TTimeBar::UpdateSpan() {
    TDateTime first = 0, last = 0;
    const TDateTime now = Clock::Now();
    if (!LogIndex || !LogIndex->Span(first, last)) first = last = now;
    last = std::max(last, now);
    FFirst = first;
    FLast = last;
    FUpdating = true;
    Slider->setRange(0, int(std::min(double(INT32_MAX), std::round((FLast - FFirst) * SecondsPerDay))));
    Slider->setValue(int(std::round(((FPast ? FAt : now) - FFirst) * SecondsPerDay)));
    if (!FPast) E_Moment->setDateTime(ToWallClock(now));
    FUpdating = false;
    if (!LogIndex)
        L_Info->setText(QStringLiteral("no log"));
    else if (!LogIndex->Ready())
        L_Info->setText(QStringLiteral("reading the log..."));
    else
        L_Info->setText(FPast ? QStringLiteral("past") : QStringLiteral("live"));
}

void TTimeBar::ShowMoment(TDateTime at) {
    const TDateTime now = Clock::Now();
    if (at >= now) return GoNow();
    FAt = std::max(at, FFirst - 1.0 / SecondsPerDay);
    FPast = true;
    Recompute();
    FUpdating = true;
    Slider->setValue(int(std::round((FAt - FFirst) * SecondsPerDay)));
    E_Moment->setDateTime(ToWallClock(FAt));
    FUpdating = false;
    L_Info->setText(QStringLiteral("past"));
}

void TTimeBar::Recompute() {
    FMoment = MomentAt(LogIndex, FAt);
    FMomentRevision = ModelRevision;
    FPaint = MomentPaintOf(FMoment);
    if (ClTreeView* tree = NetworkTree()) {
        if (!FTreeDelegate) {
            FTreeDelegate = new TMomentTreeDelegate(tree);
            tree->setItemDelegate(FTreeDelegate);
        }
        FTreeDelegate->SetMoment(&FMoment);
        tree->viewport()->update();
    }
    FShownPaint = FPaint;
    FShownPaint.Mark.clear(); // the overlay keeps its own mark in view
    PaintMoment = &FPaint;
    Overlay->SetPaint(&FShownPaint, FPaint.Mark, FPaint.Hint);
    Overlay->setToolTip(FPaint.Mark + QStringLiteral("\n") + FPaint.Hint);
    Overlay->show();
    Overlay->Follow();
    Overlay->update();
}

void TTimeBar::GoNow() {
    SetPlaying(false);
    FPast = false;
    if (PaintMoment == &FPaint) PaintMoment = nullptr;
    if (FTreeDelegate) {
        FTreeDelegate->SetMoment(nullptr);
        if (QWidget* tree = qobject_cast<QWidget*>(FTreeDelegate->parent())) tree->update();
        if (ClTreeView* tree = NetworkTree()) tree->viewport()->update();
    }
    Overlay->SetPaint(nullptr);
    Overlay->hide();
    UpdateSpan();
}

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
    if (!LogIndex) return false;
    const TDateTime from = FPast ? FAt : Clock::Now();
    TDateTime change = 0;
    bool found;
    if (CB_Scope->currentIndex() == 1) {
        const std::vector<QByteArray> keys = SelectedNodeKeys();
        found = next ? LogIndex->NextChange(keys, from, change) : LogIndex->PreviousChange(keys, from, change);
    } else {
        found = next ? LogIndex->NextChange(from, change) : LogIndex->PreviousChange(from, change);
    }
    if (found) ShowMoment(change);
    return found;
}

void TTimeBar::SetSpeed(int factor) {
    const int i = CB_Speed->findData(factor);
    if (i >= 0) CB_Speed->setCurrentIndex(i);
}

void TTimeBar::SetPlaying(bool on) {
    if (B_Play->isChecked() != on) {
        B_Play->setChecked(on); // comes back here through toggled
        return;
    }
    if (on) {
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
    const qint64 ms = FPlayClock.restart();
    ShowMoment(FAt + double(ms) * FSpeed / 1000.0 / SecondsPerDay);
    LongestStepNs = std::max(LongestStepNs, step.nsecsElapsed());
}

TTimeBar* InstallTimeBar(QSplitter* splitter, QStackedWidget* viewArea, QMenu* menu) {
    const int at = splitter->indexOf(viewArea);
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("ViewColumn"));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    splitter->replaceWidget(at, column);
    layout->addWidget(viewArea, 1);
    auto* bar = new TTimeBar(viewArea, column);
    layout->addWidget(bar);
    bar->hide();
    QAction* item = menu->addAction(QStringLiteral("&Time Bar"));
    item->setObjectName(QStringLiteral("MM_TimeBar"));
    item->setCheckable(true);
    QObject::connect(item, &QAction::toggled, bar, [bar](bool on) { bar->setVisible(on); });
    return bar;
}
