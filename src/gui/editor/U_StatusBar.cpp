#include "gui/editor/U_StatusBar.h"

#include "core/U_Guard.h"
#include "model/U_FormView.h"
#include "model/U_ModelEvents.h"
#include "model/U_Node.h"
#include "model/U_NodeInt.h"
#include "model/U_ServiceToMonitor.h"

#include <QGuiApplication>
#include <QLabel>

ClStatusBar* AppStatusBar = nullptr;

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
        // The first status bar is the program's; the model and the reports reach it through
        // the events.
        if (!AppStatusBar) {
            AppStatusBar = this;
            connect(ModelEvents(), &TModelEvents::ClearStatusPanels, this, &ClStatusBar::ClearPanels);
            connect(ModelEvents(), &TModelEvents::StatusDisplay, this,
                    [this](const QString& text, int panel) { Display(text, Qt::ArrowCursor, panel); });
            connect(ModelEvents(), &TModelEvents::DisplayActive, this, &ClStatusBar::DisplayActive);
            connect(AppEvents(), &TAppEvents::StatusText, this,
                    [this](const QString& text) { Display(text, Qt::ArrowCursor, 3); });
        }
    });
}

ClStatusBar::~ClStatusBar() {
    if (FOwnCursor && QGuiApplication::instance()) QGuiApplication::restoreOverrideCursor();
    if (AppStatusBar == this) AppStatusBar = nullptr;
}

void ClStatusBar::Arrange() {
    const int h = height();
    for (int i = 0; i < PanelCount; ++i) {
        const int left = i * (PanelWidth + 2);
        const int w = i < PanelCount - 1 ? PanelWidth : std::max(0, width() - left);
        Panels[i]->setGeometry(left, 0, w, h);
    }
}

void ClStatusBar::resizeEvent(QResizeEvent* event) {
    QStatusBar::resizeEvent(event);
    Arrange();
}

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
        QGuiApplication::changeOverrideCursor(QCursor(cursor));
    } else {
        QGuiApplication::setOverrideCursor(QCursor(cursor));
        FOwnCursor = true;
    }
}

void ClStatusBar::Display(const QString& text, Qt::CursorShape cursor, int panel) {
    Guard("ClStatusBar", "Display", [&] {
        if (!isVisible()) return;
        if (panel < 0 || panel >= PanelCount) Raise(QStringLiteral("List index out of bounds (%1)").arg(panel));
        // Painted at once (a long task that follows would hold the paint back), and only the
        // panel whose text changed.
        if (Panels[panel]->text() != text) {
            Panels[panel]->setText(text);
            Panels[panel]->repaint();
        }
        SetCursor(cursor);
    });
}

void ClStatusBar::DisplayActive() {
    Guard("ClStatusBar", "DisplayActive", [&] {
        QString text = QStringLiteral("No Service Selected");
        if (TServiceToMonitor* s = TServiceToMonitor::GetSelected()) {
            TNodeInt* intf = s->NodeInt;
            TNode* node = intf ? intf->Node() : nullptr;
            TFormView* view = intf ? intf->View : nullptr;
            text = QStringLiteral("Interface:") + (intf ? intf->IpAddress : QString()) + QStringLiteral("    Service: ") +
                   s->Description() + QStringLiteral("    Node: ") + (node ? node->Name() : QString()) +
                   QStringLiteral("    Network: ") + (view ? view->Caption() : QString());
        }
        Display(text, Qt::ArrowCursor, 3);
    });
}

void ClStatusBar::ClearPanel(int panel) {
    Guard("ClStatusBar", "ClearPanel", [&] {
        if (panel < 0 || panel >= PanelCount) Raise(QStringLiteral("List index out of bounds (%1)").arg(panel));
        Panels[panel]->clear();
        SetCursor(Qt::ArrowCursor);
        repaint();
    });
}

void ClStatusBar::ClearPanels() {
    Guard("ClStatusBar", "ClearPanels", [&] {
        for (QLabel* p : Panels) p->clear();
        SetCursor(Qt::ArrowCursor);
        repaint();
    });
}
