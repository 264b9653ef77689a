#pragma once
// The window layer's side of the questions, file choices and pop-up menus the lower layers ask
// for (core/U_Dialogs.h): message boxes, file dialogs and menus on the screen. The desktop
// program makes one while a person can answer; it registers itself and clears the registration
// when it goes.
#include "core/U_Dialogs.h"

class TWidgetUserInterface final : public TUserInterface {
public:
    TWidgetUserInterface();
    ~TWidgetUserInterface();
    TWidgetUserInterface(const TWidgetUserInterface&) = delete;
    TWidgetUserInterface& operator=(const TWidgetUserInterface&) = delete;

    int Ask(const TMessageBox& box) override;
    QString ChooseFile(const TFileDialog& dialog, QObject* parent) override;
    void Popup(QMenu* menu, int x, int y) override;
};
