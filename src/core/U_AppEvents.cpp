#include "core/U_AppEvents.h"

#include <QMetaMethod>
#include <QWidget>

void TAppEvents::RestoreMainWindow(QWidget* window) {
    if (isSignalConnected(QMetaMethod::fromSignal(&TAppEvents::RestoreWindowWanted)))
        Q_EMIT RestoreWindowWanted();
    else if (window)
        window->showNormal();
}

TAppEvents* AppEvents() {
    static TAppEvents events;
    return &events;
}
