#pragma once
// The time bar under the view area: the map at any moment the log covers. A slider over the
// log's span, a date-time field, steps to the previous or next status change (of the whole model
// or of the selected node), play at 1x to 3600x, and "Now". While a past moment is shown an
// overlay over the page draws the map with the statuses of then and the "as of" mark, and the
// page pictures (print, clipboard) carry the same; the live objects, the monitoring, the log and
// the web service carry on untouched underneath.
#include "history/U_Moment.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

class QAction;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QMenu;
class QPushButton;
class QSlider;
class QSplitter;
class QStackedWidget;
class QTimer;
class QToolButton;
class TFormView;

class TMomentOverlay : public QWidget {
public:
    explicit TMomentOverlay(QStackedWidget* viewArea);
    // paint: the colours (null: nothing past to show); the mark and hint stay in view.
    void SetPaint(const TMomentPaint* paint, const QString& mark = QString(), const QString& hint = QString()) {
        FPaint = paint;
        FMark = mark;
        FHint = hint;
    }
    // Follows the current view's place and scrolling; repaints when anything shown moved.
    void Follow();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TFormView* CurrentView() const;
    QStackedWidget* FViewArea;
    const TMomentPaint* FPaint = nullptr;
    QString FMark, FHint;
    uint64_t FShown = 0;
    // The map as last drawn: while playing only the mark changes from frame to frame, so the map
    // is drawn again only when its colours, the page or the scrolling changed.
    QImage FCache;
    QHash<const TBalloon*, QColor> FCachedColours;
    uint64_t FCachedShown = 0;
};

// The network tree's bullets at the moment shown; the items keep their live states.
class TMomentTreeDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void SetMoment(const TMoment* moment) { FMoment = moment; }
    // The state index (status + 1) the item shows: the moment's, or the item's own.
    int ShownState(const QModelIndex& index) const;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    const TMoment* FMoment = nullptr;
};

class TTimeBar : public QWidget {
    Q_OBJECT
public:
    explicit TTimeBar(QStackedWidget* viewArea, QWidget* parent);
    ~TTimeBar() override;

    // Shows the map at a moment (clamped to the log's span and now); GoNow returns to live.
    void ShowMoment(TDateTime at);
    void GoNow();
    bool Past() const { return FPast; }
    TDateTime Moment() const { return FAt; }
    // Steps to the previous/next change of the chosen scope; false when there is none.
    bool StepChange(bool next);
    void SetPlaying(bool on);
    void SetSpeed(int factor);

    QSlider* Slider = nullptr;
    QDateTimeEdit* E_Moment = nullptr;
    QToolButton* B_Previous = nullptr;
    QToolButton* B_Next = nullptr;
    QComboBox* CB_Scope = nullptr; // 0 the whole model, 1 the selected node
    QToolButton* B_Play = nullptr;
    QComboBox* CB_Speed = nullptr;
    QPushButton* B_Now = nullptr;
    QLabel* L_Info = nullptr;
    TMomentOverlay* Overlay = nullptr;
    TMomentTreeDelegate* TreeDelegate() const { return FTreeDelegate; }
    // The longest time one play step took on the GUI thread, in nanoseconds (for the benchmark).
    qint64 LongestStepNs = 0;

protected:
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void Recompute();
    void UpdateSpan();
    void PlayTick();
    std::vector<QByteArray> SelectedNodeKeys() const;

    QStackedWidget* FViewArea;
    bool FPast = false;
    TDateTime FAt = 0;
    TDateTime FFirst = 0, FLast = 0;
    TMoment FMoment;
    uint64_t FMomentRevision = 0; // the drawing the moment was worked out for
    QPointer<TMomentTreeDelegate> FTreeDelegate; // owned by the tree
    TMomentPaint FPaint;      // what the pictures draw (with the mark)
    TMomentPaint FShownPaint; // what the overlay draws (its own mark stays in view)
    QTimer* FPlayTimer = nullptr;
    QTimer* FFollowTimer = nullptr;
    QElapsedTimer FPlayClock;
    int FSpeed = 60;
    bool FUpdating = false;
};

// Puts a time bar under the view area (hidden) and a checkable "Time Bar" item into menu.
TTimeBar* InstallTimeBar(QSplitter* splitter, QStackedWidget* viewArea, QMenu* menu);
