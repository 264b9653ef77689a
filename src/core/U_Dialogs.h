#pragma once
// Message boxes of the program. Without a display (headless mode) nobody can answer, so a box
// prints its text to standard error and answers with its default button; tests install an
// answering function instead.
#include <QMessageBox>
#include <functional>

QMessageBox::StandardButton MessageDlg(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                       const QString& text, QMessageBox::StandardButtons buttons,
                                       QMessageBox::StandardButton defaultButton);

// The answer of every message box while set (text of the box in, button out).
extern std::function<QMessageBox::StandardButton(const QString& text)> MessageDlgAnswer;
// True when no one can answer a dialog: boxes answer with their default button.
extern bool NoInteraction;

class QMenu;
// Opens a menu at a screen point without waiting for it; the chosen item's handler runs from
// the event loop. Without a display the menu is only recorded.
void PopupMenu(QMenu* menu, int x, int y);
// The last menu opened (tests read it).
extern QMenu* LastPopupMenu;
