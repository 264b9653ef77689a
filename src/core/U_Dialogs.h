#pragma once
// Questions to the user, file choices and pop-up menus. Only the window layer can show them: it
// implements TUserInterface and registers it (SetUserInterface) while a person can answer.
// Without one (headless, conversion, reports, tests of the domain) nobody answers: a message box
// prints its text to standard error and answers with its default button, a file dialog counts
// as cancelled and a pop-up menu is only recorded. Tests install answering functions instead.
#include <QString>
#include <functional>

class QMenu;
class QObject;
class TFileDialog;

// A message box's kind and buttons. The values are the window toolkit's (QMessageBox's icons and
// standard buttons), so the window layer passes them through and its callers may use either.
namespace MsgDlg {
enum TIcon : int { NoIcon = 0, Information = 1, Warning = 2, Critical = 3, Question = 4 };
enum TButton : int { NoButton = 0, Ok = 0x00000400, Yes = 0x00004000, No = 0x00010000, Cancel = 0x00400000 };
} // namespace MsgDlg

// One question: parent is the window it opens in front of (none: the main window).
struct TMessageBox {
    QObject* Parent = nullptr;
    int Icon = MsgDlg::NoIcon;
    QString Title;
    QString Text;
    int Buttons = MsgDlg::Ok; // an or of MsgDlg::TButton values
    int DefaultButton = MsgDlg::Ok;
};

// What only a person at the screen can do; the window layer's implementation.
class TUserInterface {
public:
    // The button pressed (MsgDlg::NoButton when the box was closed without one).
    virtual int Ask(const TMessageBox& box) = 0;
    // The path the user chose in a dialog made after dialog's fields, in front of parent (none:
    // the application's active window); empty: cancelled.
    virtual QString ChooseFile(const TFileDialog& dialog, QObject* parent) = 0;
    // Opens menu at a screen point without waiting for it.
    virtual void Popup(QMenu* menu, int x, int y) = 0;

protected:
    ~TUserInterface() = default;
};

// The registered interface, or none: the implementation sets itself and clears itself (nullptr)
// when it goes.
void SetUserInterface(TUserInterface* ui);
TUserInterface* UserInterface();
// True when no one can answer a dialog (no interface is registered).
bool NoInteraction();

// Asks the question and returns the button pressed (an MsgDlg::TButton value).
int MessageDlg(QObject* parent, int icon, const QString& title, const QString& text, int buttons, int defaultButton);

// The answer of every message box while set (text of the box in, button out).
extern std::function<int(const QString& text)> MessageDlgAnswer;

// Opens a menu at a screen point without waiting for it; the chosen item's handler runs from
// the event loop. Without a user the menu is only recorded.
void PopupMenu(QMenu* menu, int x, int y);
// The last menu opened (tests read it).
extern QMenu* LastPopupMenu;
