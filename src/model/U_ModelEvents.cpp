/*
 * Gives the model its single events object, made on first use, and forwards menu requests to
 * MenuSource, doing nothing while none is registered.
 */
#include "model/U_ModelEvents.h"

#include "core/U_Dialogs.h"

TStatusImageFactory* StatusImages = nullptr;
TMenuSource* MenuSource = nullptr;

TModelEvents* ModelEvents() {
    static TModelEvents events;
    return &events;
}

void DisConnectEditBox() { Q_EMIT AppEvents()->EditEnded(); }

QMenu* ModelMenu(TMenuKind kind) { return MenuSource ? MenuSource->Menu(kind) : nullptr; }

void ShowModelMenu(TMenuKind kind, int x, int y) {
    if (QMenu* menu = ModelMenu(kind)) PopupMenu(menu, x, y);
}
