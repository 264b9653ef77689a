/*
 * Passes questions and popup menus to the registered user interface, so callers need no widget
 * code. MessageDlg tries MessageDlgAnswer first; failing that, with no interface it prints the
 * text and returns the default button, otherwise it asks the interface.
 */
#include "core/U_Dialogs.h"
#include "platform/P_Journal.h"

#include <cstdio>

namespace {
TUserInterface* Registered = nullptr;
}

// Only the pointer is kept: ui must outlive its registration, and null switches back to running
// without interaction.
void SetUserInterface(TUserInterface* ui) { Registered = ui; }
TUserInterface* UserInterface() { return Registered; }
bool NoInteraction() { return !Registered; }

std::function<int(const QString& text)> MessageDlgAnswer;

int MessageDlg(QObject* parent, int icon, const QString& title, const QString& text, int buttons, int defaultButton) {
    if (MessageDlgAnswer) return MessageDlgAnswer(text);
    if (!Registered) {
        const Journal::TPriority priority = icon == MsgDlg::Critical  ? Journal::Err
                                            : icon == MsgDlg::Warning ? Journal::Warning
                                                                      : Journal::Info;
        // Each CR LF becomes a blank, in a copy of the text, so that the message does not break
        // across journal lines.
        std::fprintf(stderr, "%s%s: %s\n", Journal::Prefix(stderr, priority), title.toLocal8Bit().constData(), QString(text).replace(QLatin1String("\r\n"), QLatin1String(" ")).toLocal8Bit().constData());
        return defaultButton;
    }
    TMessageBox box;
    box.Parent = parent;
    box.Icon = icon;
    box.Title = title;
    box.Text = text;
    box.Buttons = buttons;
    box.DefaultButton = defaultButton;
    return Registered->Ask(box);
}

QMenu* LastPopupMenu = nullptr;

void PopupMenu(QMenu* menu, int x, int y) {
    // Recorded even when no interface is there to show the menu.
    LastPopupMenu = menu;
    if (menu && Registered) Registered->Popup(menu, x, y);
}
