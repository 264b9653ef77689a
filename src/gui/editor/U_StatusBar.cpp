/*
 * Shows four short texts below the work area and switches them between two sources: live messages
 * and the statuses of a past moment. Live text arrives through Display, mostly from the signals
 * joined in ConnectEvents. While FMoment is set, that text goes to FLive instead of the labels,
 * and ShowMoment with null writes it back. The moment and the index are only pointed to, so the
 * caller has to end the showing before either goes away. Apart from the texts, the bar keeps at
 * most one override cursor of its own, noted in FOwnCursor.
 */
#include "gui/editor/U_StatusBar.h"

#include "core/U_Guard.h"
#include "history/U_LogIndex.h"
#include "history/U_LogModel.h"
#include "history/U_Moment.h"
#include "model/U_FormView.h"
#include "model/U_ModelEvents.h"
#include "model/U_Node.h"
#include "model/U_NodeInt.h"
#include "model/U_ServiceToMonitor.h"

#include <QGuiApplication>
#include <QLabel>


ClStatusBar::ClStatusBar(QWidget* parent) : QStatusBar(parent) {
    Guard("ClStatusBar", "Create", [&] {
        setObjectName(QStringLiteral("StatusBar"));
        setSizeGripEnabled(false);
        setFixedHeight(16);
        setContentsMargins(0, 0, 0, 0);
        setToolTip(HintText());
        // The panels are placed by the bar itself (Arrange), not by the status bar's own layout,
        // which keeps a margin above its items that a 16-pixel bar has no room for.
        QFont small = font();
        small.setPointSize(8);
        for (int i = 0; i < PanelCount; ++i) {
            auto* panel = new QLabel(this);
            panel->setObjectName(QStringLiteral("Panel%1").arg(i));
            panel->setTextFormat(Qt::PlainText);
            panel->setFont(small);
            panel->setContentsMargins(2, 0, 2, 0);
            panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            Panels[i] = panel;
        }
        Arrange();
    });
}

// Call it once: a second call would connect every signal again and each message would be handled
// twice.
void ClStatusBar::ConnectEvents() {
    connect(ModelEvents(), &TModelEvents::ClearStatusPanels, this, &ClStatusBar::ClearPanels);
    // The signal carries no cursor, so the arrow is passed, which also ends a waiting cursor the
    // bar had set.
    connect(ModelEvents(), &TModelEvents::StatusDisplay, this,
            [this](const QString& text, int panel) { Display(text, Qt::ArrowCursor, panel); });
    connect(ModelEvents(), &TModelEvents::DisplayActive, this, &ClStatusBar::DisplayActive);
    connect(AppEvents(), &TAppEvents::StatusText, this, [this](const QString& text) { Display(text, Qt::ArrowCursor, 3); });
}

ClStatusBar::~ClStatusBar() {
    // Override cursors are stacked for the whole application, so one left behind here would stay
    // on the screen after the bar is gone.
    if (FOwnCursor && QGuiApplication::instance()) QGuiApplication::restoreOverrideCursor();
}

void ClStatusBar::Arrange() {
    const int h = height();
    for (int i = 0; i < PanelCount; ++i) {
        // Each panel is followed by a gap of 2 pixels, so the left edges are 0, 182, 364 and 546.
        // In a bar 1000 wide panel 3 gets 454; in one narrower than 546 it gets 0 instead of a
        // negative width.
        const int left = i * (PanelWidth + 2);
        const int w = i < PanelCount - 1 ? PanelWidth : std::max(0, width() - left);
        Panels[i]->setGeometry(left, 0, w, h);
    }
}

void ClStatusBar::resizeEvent(QResizeEvent* event) {
    QStatusBar::resizeEvent(event);
    Arrange();
}

// A panel number out of range gives an empty text here, where Display raises an error. While a
// moment is shown this is the past text, not the one kept in FLive.
QString ClStatusBar::PanelText(int panel) const {
    return panel >= 0 && panel < PanelCount ? Panels[panel]->text() : QString();
}

void ClStatusBar::SetCursor(Qt::CursorShape cursor) {
    // The bar keeps to its own override cursor, so that it never ends one that a caller set
    // around a longer task (reading a model sets the hourglass itself).
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    if (cursor == Qt::ArrowCursor) {
        if (FOwnCursor) QGuiApplication::restoreOverrideCursor();
        FOwnCursor = false;
    } else if (FOwnCursor) {
        // Changing the cursor in place keeps a single entry on the stack, so the one restore above
        // is enough however often the shape changed.
        QGuiApplication::changeOverrideCursor(QCursor(cursor));
    } else {
        QGuiApplication::setOverrideCursor(QCursor(cursor));
        FOwnCursor = true;
    }
}

void ClStatusBar::Display(const QString& text, Qt::CursorShape cursor, int panel) {
    Guard("ClStatusBar", "Display", [&] {
        // A hidden bar drops the message altogether: neither FLive nor the cursor is touched.
        if (!isVisible()) return;
        if (panel < 0 || panel >= PanelCount) Raise(QStringLiteral("List index out of bounds (%1)").arg(panel));
        if (FMoment) {
            // Kept for the return to live; the panel shows the past meanwhile.
            FLive[panel] = text;
            SetCursor(cursor);
            return;
        }
        // Painted at once (a long task that follows would hold the paint back), and only the
        // panel whose text changed.
        if (Panels[panel]->text() != text) {
            Panels[panel]->setText(text);
            Panels[panel]->repaint();
        }
        SetCursor(cursor);
    });
}

// A missing interface, node or view leaves its field empty while the labels stay, so the line has
// the same four parts for any service.
QString ClStatusBar::ActiveText(const TServiceToMonitor* s) {
    if (!s) return QStringLiteral("No Service Selected");
    TNodeInt* intf = s->NodeInt;
    TNode* node = intf ? intf->Node() : nullptr;
    TFormView* view = intf ? intf->View : nullptr;
    return QStringLiteral("Interface:") + (intf ? intf->IpAddress : QString()) + QStringLiteral("    Service: ") +
           s->Description() + QStringLiteral("    Node: ") + (node ? node->Name() : QString()) +
           QStringLiteral("    Network: ") + (view ? view->Caption() : QString());
}

void ClStatusBar::DisplayActive() {
    Guard("ClStatusBar", "DisplayActive", [&] {
        // While a moment is shown this only refreshes the live line kept in FLive[3]; the visible
        // panel is redone below.
        Display(ActiveText(TServiceToMonitor::GetSelected()), Qt::ArrowCursor, 3);
        // Another service selected while the past is shown: its status then.
        if (FMoment) ShowMomentTexts();
    });
}

// The names are indexed by status value, so their order has to match the status constants. The
// list must hold one text per panel, as ShowMomentTexts reads it by panel number.
QStringList ClStatusBar::MomentTexts(const TMoment& m, const TServiceToMonitor* selected, const QString& since) {
    static const char* const names[4] = {"DOWN", "LATE", "UP", "UNKNOWN"};
    const auto count = [&](int status) {
        return QStringLiteral("%1 %2").arg(QString::fromLatin1(names[status])).arg(m.Counts[status]);
    };
    QString active = ActiveText(selected);
    if (selected) {
        // The clamp keeps the index inside the four names: a value of 5 would read as the last
        // one, UNKNOWN.
        active += QStringLiteral("    Status: ") + QString::fromLatin1(names[std::clamp(m.ServiceStatus(selected), 0, 3)]);
        if (!since.isEmpty()) active += QStringLiteral(" since ") + since;
    }
    QStringList texts;
    // With 12 services up, 1 late, 2 down and none unknown, panel 1 reads "UP 12  LATE 1" and
    // panel 2 "DOWN 2  UNKNOWN 0".
    texts << MomentMarkText(m.At) << count(UP) + QStringLiteral("  ") + count(LATE)
          << count(DOWN) + QStringLiteral("  ") + count(UNKNOWN) << active;
    return texts;
}

void ClStatusBar::ShowMoment(const TMoment* moment, const TLogIndex* index) {
    Guard("ClStatusBar", "ShowMoment", [&] {
        // Saved only on the step from live to past. On a move from one moment to the next the
        // labels already hold past texts, which would overwrite the live ones.
        if (moment && !FMoment)
            for (int i = 0; i < PanelCount; ++i) FLive[i] = Panels[i]->text();
        // Worked out before FMoment is replaced; a null that arrives while the bar is already live
        // therefore changes no panel.
        const bool back = FMoment && !moment;
        FMoment = moment;
        FIndex = moment ? index : nullptr;
        if (back) {
            for (int i = 0; i < PanelCount; ++i) {
                Panels[i]->setText(FLive[i]);
                FLive[i].clear();
            }
            // Takes back the red text and the hint that ShowMomentTexts gave panel 0.
            Panels[0]->setPalette(palette());
            Panels[0]->setToolTip(QString());
            update();
        } else if (moment) {
            ShowMomentTexts();
        }
    });
}

// Needs FMoment to be set. Called again for each new moment and each newly selected service, so it
// touches only what differs.
void ClStatusBar::ShowMomentTexts() {
    const TServiceToMonitor* selected = TServiceToMonitor::GetSelected();
    QString since;
    if (selected && FMoment->ServiceStatus(selected) != UNKNOWN) {
        // Looked up for the one service shown: working it out for every service at every frame
        // of playing would walk back over all their records.
        TDateTime began = 0;
        // The moment's own table is asked first, then the index. If neither knows the start, since
        // stays empty and MomentTexts leaves that part out.
        if (const auto it = FMoment->Since.constFind(selected); it != FMoment->Since.constEnd())
            since = DateTimeToStr(*it);
        else if (FIndex && FIndex->StatusSinceAt(LogIndexKey(LogServiceOf(selected)), FMoment->At, began))
            since = DateTimeToStr(began);
    }
    const QStringList texts = MomentTexts(*FMoment, selected, since);
    for (int i = 0; i < PanelCount; ++i)
        if (Panels[i]->text() != texts[i]) Panels[i]->setText(texts[i]); // painted with the next frame
    QPalette marked = palette();
    marked.setColor(QPalette::WindowText, QColor(200, 0, 0));
    // Setting a palette causes a repaint even when nothing changes, so the colour is compared
    // first.
    if (Panels[0]->palette().color(QPalette::WindowText) != marked.color(QPalette::WindowText)) Panels[0]->setPalette(marked);
    Panels[0]->setToolTip(MomentHintText());
}

void ClStatusBar::ClearPanel(int panel) {
    Guard("ClStatusBar", "ClearPanel", [&] {
        if (panel < 0 || panel >= PanelCount) Raise(QStringLiteral("List index out of bounds (%1)").arg(panel));
        // During a past moment only the kept live text is emptied, so the panel is blank after the
        // return to live but still shows the past now.
        if (FMoment) FLive[panel].clear();
        else Panels[panel]->clear();
        SetCursor(Qt::ArrowCursor);
        repaint();
    });
}

void ClStatusBar::ClearPanels() {
    Guard("ClStatusBar", "ClearPanels", [&] {
        // In live mode these are empty already; in the past they are all there is to clear.
        for (QString& t : FLive) t.clear();
        if (!FMoment)
            for (QLabel* p : Panels) p->clear();
        SetCursor(Qt::ArrowCursor);
        repaint();
    });
}
