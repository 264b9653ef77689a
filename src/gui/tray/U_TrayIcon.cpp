#include "gui/tray/U_TrayIcon.h"

#include "core/U_App.h"
#include "core/U_Guard.h"
#include "model/U_Model.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QSessionManager>
#include <QWidget>
#include <QWindowStateChangeEvent>

namespace {
// The application icon, or before the model's first status change the icon of its starting
// status (UNKNOWN), so the tray never shows an empty square.
QIcon CurrentAppIcon() {
    const QIcon icon = QApplication::windowIcon();
    return icon.isNull() ? TModel::AppIcon(3) : icon;
}

// A restored window whose frame reaches beyond the screen (its title bar above the top) is
// moved and, if it must, shrunk until the whole frame is on the screen.
void KeepOnScreen(QWidget* w) {
    if (w->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return;
    const QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect avail = screen->availableGeometry();
    const QRect frame = w->frameGeometry();
    const QRect inner = w->geometry();
    const QMargins m(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                     frame.bottom() - inner.bottom());
    const QSize size = inner.size().boundedTo(avail.size().shrunkBy(m));
    QRect f(frame.topLeft(), size.grownBy(m));
    if (f.right() > avail.right()) f.moveRight(avail.right());
    if (f.bottom() > avail.bottom()) f.moveBottom(avail.bottom());
    if (f.left() < avail.left()) f.moveLeft(avail.left());
    if (f.top() < avail.top()) f.moveTop(avail.top());
    const QRect wanted(f.topLeft() + QPoint(m.left(), m.top()), size);
    if (wanted != inner) w->setGeometry(wanted);
}
} // namespace

TTrayIcon::TTrayIcon(QObject* owner, QWidget* mainWindow) : QObject(owner), FMainWindow(mainWindow) {
    FClock.start();
    Guard("TTrayIcon", ".Create", [&] {
        FShown = CurrentAppIcon();
        // The state to restore is followed even without a tray: minimising then works normally.
        if (FMainWindow) FMainWindow->installEventFilter(this);
        if (!QSystemTrayIcon::isSystemTrayAvailable()) return; // normal minimising
        FIcon = new QSystemTrayIcon(FShown, this);
        const QString title = App ? App->Title : QString();
        if (!title.isEmpty()) FIcon->setToolTip(title.left(MaxTip));
        connect(FIcon, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) { Activated(reason, FClock.elapsed()); });
        connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { EndSession(); });
        // On an X11 tray the second press of a right or middle double click reaches the icon's
        // window as a double click, which the tray icon reports for the left button only.
        qApp->installEventFilter(this);
        FIcon->show();
        if (!FIcon->isVisible()) {
            delete FIcon;
            FIcon = nullptr;
            Raise(QStringLiteral("Cannot create shell notification icon"));
        }
    });
}

TTrayIcon::~TTrayIcon() {
    Guard("TTrayIcon", "Destroy", [&] {
        if (FIcon) FIcon->hide();
    });
}

bool TTrayIcon::Present() const { return FIcon && FIcon->isVisible(); }

QString TTrayIcon::Tip() const { return FIcon ? FIcon->toolTip() : QString(); }

void TTrayIcon::IconModify() {
    Guard("TTrayIcon", "IconModify", [&] {
        FShown = CurrentAppIcon();
        if (!FIcon) return;
        FIcon->setIcon(FShown);
        if (!FIcon->isVisible()) Raise(QStringLiteral("failed"));
    });
}

void TTrayIcon::AppMinimize() {
    Guard("TTrayIcon", "AppMinimize", [&] {
        if (FMainWindow) FMainWindow->hide();
    });
}

void TTrayIcon::Activated(QSystemTrayIcon::ActivationReason reason, qint64 msecs) {
    Guard("TTrayIcon", "OnMessage", [&] {
        if (reason == QSystemTrayIcon::DoubleClick) {
            FLastReason = QSystemTrayIcon::Unknown;
            DblClick();
            return;
        }
        const bool paired = (reason == QSystemTrayIcon::Context || reason == QSystemTrayIcon::MiddleClick) &&
                            reason == FLastReason && msecs - FLastTime <= QApplication::doubleClickInterval();
        if (paired) {
            FLastReason = QSystemTrayIcon::Unknown;
            DblClick();
            return;
        }
        FLastReason = reason;
        FLastTime = msecs;
    });
}

void TTrayIcon::DblClick() {
    Guard("TTrayIcon", "DblClick", [&] {
        if (!FMainWindow) return;
        FMainWindow->setWindowState((FRestoreState & ~Qt::WindowMinimized) | Qt::WindowActive);
        FMainWindow->show();
        KeepOnScreen(FMainWindow);
        FMainWindow->raise();
        FMainWindow->activateWindow();
    });
}

void TTrayIcon::EndSession() {
    Guard("TTrayIcon", "EndSession", [&] {
        if (FIcon) FIcon->hide();
    });
}

bool TTrayIcon::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick && watched->inherits("QSystemTrayIconSys")) {
        const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
        if (button == Qt::RightButton || button == Qt::MiddleButton) DblClick();
    }
    if (watched == FMainWindow && event->type() == QEvent::WindowStateChange) {
        const Qt::WindowStates old = static_cast<QWindowStateChangeEvent*>(event)->oldState();
        if (FMainWindow->isMinimized() && !(old & Qt::WindowMinimized)) FRestoreState = old;
        // Hide after the state change has been handled, so the window manager sees it minimised.
        if (FMainWindow->isMinimized() && Present())
            QMetaObject::invokeMethod(this, &TTrayIcon::AppMinimize, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}
