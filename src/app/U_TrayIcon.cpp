/*
 * Couples a notification-area icon to the main window. An event filter on the window sees it being
 * minimised and queues AppMinimize, which hides it; a double click on the icon runs DblClick,
 * which brings it back. FIcon stays null when no icon could be shown, and then the filter is not
 * installed. Once EndSession has hidden the icon, Present() is false and minimising is left alone.
 */
#include "app/U_TrayIcon.h"

#include "core/U_App.h"
#include "core/U_Guard.h"

#include <QApplication>
#include <QEvent>
#include <QSessionManager>
#include <QSystemTrayIcon>
#include <QWidget>

TTrayIcon::TTrayIcon(QObject* owner, QWidget* mainWindow) : QObject(owner), FMainWindow(mainWindow) {
    Guard("TTrayIcon", ".Create", [&] {
        if (!QSystemTrayIcon::isSystemTrayAvailable()) return; // normal minimising
        FIcon = new QSystemTrayIcon(QApplication::windowIcon(), this);
        const QString title = App ? App->Title : QString();
        if (!title.isEmpty()) FIcon->setToolTip(title.left(MaxTip));
        connect(FIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::DoubleClick) DblClick();
        });
        connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { EndSession(); });
        FIcon->show();
        // FIcon is cleared before Raise, so Present() and the destructor cannot reach the deleted
        // icon.
        if (!FIcon->isVisible()) {
            delete FIcon;
            FIcon = nullptr;
            Raise(QStringLiteral("Cannot create shell notification icon"));
        }
        // Comes last because the window may be hidden only when an icon exists to bring it back.
        if (FMainWindow) FMainWindow->installEventFilter(this);
    });
}

TTrayIcon::~TTrayIcon() {
    Guard("TTrayIcon", "Destroy", [&] {
        // The icon is a child of this object, so QObject's destructor deletes it afterwards.
        if (FIcon) FIcon->hide();
    });
}

bool TTrayIcon::Present() const { return FIcon && FIcon->isVisible(); }

QString TTrayIcon::Tip() const { return FIcon ? FIcon->toolTip() : QString(); }

void TTrayIcon::IconModify() {
    Guard("TTrayIcon", "IconModify", [&] {
        if (!FIcon) return;
        FIcon->setIcon(QApplication::windowIcon());
        if (!FIcon->isVisible()) Raise(QStringLiteral("failed"));
    });
}

void TTrayIcon::AppMinimize() {
    Guard("TTrayIcon", "AppMinimize", [&] {
        if (FMainWindow) FMainWindow->hide();
    });
}

void TTrayIcon::DblClick() {
    Guard("TTrayIcon", "DblClick", [&] {
        if (!FMainWindow) return;
        FMainWindow->showNormal();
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
    // Restoring and maximising send the same event type, hence the isMinimized() test.
    if (watched == FMainWindow && event->type() == QEvent::WindowStateChange && FMainWindow->isMinimized() &&
        Present()) {
        // Hide after the state change has been handled, so the window manager sees it minimised.
        QMetaObject::invokeMethod(this, &TTrayIcon::AppMinimize, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}
