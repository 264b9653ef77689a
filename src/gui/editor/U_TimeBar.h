#pragma once
// The time bar under the view area: the map at any moment the log covers. A slider over the
// log's span, a date-time field, steps to the previous or next status change (of the whole model
// or of the selected node), play at 1x to 3600x, and "Now". While a past moment is shown an
// overlay over the page draws the map with the statuses of then and the "as of" mark, and the
// page pictures (print, clipboard) carry the same; the live objects, the monitoring, the log and
// the web service carry on untouched underneath.
#include "history/U_LogIndex.h"
#include "history/U_Moment.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

class ClStatusBar;
class QAction;
class QComboBox;
class QMenuBar;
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
    // Only the labels and bars whose colours changed since the last picture are drawn again.
    void SetPaint(const TMomentPaint* paint, const QString& mark = QString(), const QString& hint = QString());
    // Follows the current view's place and scrolling; repaints when anything shown moved.
    void Follow();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TFormView* CurrentView() const;
    // The drawing, page and scrolling the overlay shows now.
    uint64_t ShownKey() const;
    bool CacheValid() const;
    QRect MarkRect() const;
    QStackedWidget* FViewArea;
    const TMomentPaint* FPaint = nullptr;
    QString FMark, FHint;
    uint64_t FShown = 0;
    // The map as last drawn. From one frame of playing to the next only a few labels and bars
    // change colour: just their places are drawn again (and the mark), the rest stays.
    QImage FCache;
    QHash<const TBalloon*, QColor> FCachedColours;
    QHash<const TSegment*, QColor> FCachedBars;
    uint64_t FCachedShown = 0;
    QRegion FStale;  // parts of the cache to be drawn again
    QRect FMarkShown; // where the mark was last drawn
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
    // The status bar that shows the moment's counts while the map is in the past.
    QPointer<ClStatusBar> StatusBar;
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
    // The moment shown (null while live).
    const TMoment* ShownMoment() const { return FPast ? &FTracker.Moment() : nullptr; }
    // What the page pictures (print, clipboard) draw: the moment shown with its mark, or null
    // for the live colours.
    const TMomentPaint* PictureMoment() const { return FPictureMoment; }
    // The action that shows and hides the bar (the menu item and the button).
    QAction* ShowAction = nullptr;
    // The log's index the bar reads; a new one is followed from now on.
    void SetIndex(TLogIndex* index);
    TLogIndex* Index() const { return FIndex; }

protected:
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void Recompute();
    void UpdateSpan();
    void PlayTick();
    std::vector<QByteArray> SelectedNodeKeys() const;

    QStackedWidget* FViewArea;
    QPointer<TLogIndex> FIndex;
    QMetaObject::Connection FIndexChanged;
    bool FPast = false;
    TDateTime FAt = 0;
    TDateTime FFirst = 0, FLast = 0;
    TMomentTracker FTracker;
    bool FPainted = false; // the pictures show the tracker's statuses
    QPointer<TMomentTreeDelegate> FTreeDelegate; // owned by the tree
    TMomentPaint FPaint;      // what the pictures draw (with the mark)
    const TMomentPaint* FPictureMoment = nullptr; // FPaint while the pictures show it
    TMomentPaint FShownPaint; // what the overlay draws (its own mark stays in view)
    QTimer* FPlayTimer = nullptr;
    QTimer* FFollowTimer = nullptr;
    QElapsedTimer FPlayClock;
    int FSpeed = 60;
    bool FUpdating = false;
};

// Puts a time bar under the view area (hidden) and a checkable "Time Bar" item into menu; with a
// menu bar, a button for the same item at its right end.
// index: the log's index the bar reads (none: only now can be shown).
TTimeBar* InstallTimeBar(TLogIndex* index, QSplitter* splitter, QStackedWidget* viewArea, QMenu* menu,
                         QMenuBar* menuBar = nullptr);
// The time bar button's picture: a clock face with a backward arrow.
QIcon TimeBarIcon();
