/*
 * Puts the questions, file choices and menus that lower layers ask for on the screen as Qt
 * widgets. Constructing the object registers it as the current user interface, and calls then
 * arrive through the TUserInterface overrides. Ask and ChooseFile block in exec() until the person
 * answers.
 */
#include "gui/common/U_UserInterface.h"

#include "core/U_App.h"
#include "core/U_FileDialogs.h"
#include "gui/common/U_WidgetProc.h"

#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>

// The lower layers name icons and buttons by core's values; they are the toolkit's own.
namespace {
// Taking both values as int lets enumerators of unrelated enum types be compared.
constexpr bool Same(int ours, int theirs) { return ours == theirs; }
} // namespace
// Ask casts these numbers straight to Qt's enums, so a mismatch must stop the build rather than
// show a wrong icon or button.
static_assert(Same(MsgDlg::NoIcon, QMessageBox::NoIcon) && Same(MsgDlg::Information, QMessageBox::Information) &&
              Same(MsgDlg::Warning, QMessageBox::Warning) && Same(MsgDlg::Critical, QMessageBox::Critical) &&
              Same(MsgDlg::Question, QMessageBox::Question));
static_assert(Same(MsgDlg::NoButton, QMessageBox::NoButton) && Same(MsgDlg::Ok, QMessageBox::Ok) &&
              Same(MsgDlg::Yes, QMessageBox::Yes) && Same(MsgDlg::No, QMessageBox::No) &&
              Same(MsgDlg::Cancel, QMessageBox::Cancel));

TWidgetUserInterface::TWidgetUserInterface() { SetUserInterface(this); }

TWidgetUserInterface::~TWidgetUserInterface() {
    // If another interface has registered since, its registration is kept.
    if (UserInterface() == this) SetUserInterface(nullptr);
}

int TWidgetUserInterface::Ask(const TMessageBox& m) {
    // A question without a window of its own belongs in front of the main window.
    QWidget* parent = qobject_cast<QWidget*>(m.Parent);
    if (!parent) parent = MainWidget();
    QMessageBox box(QMessageBox::Icon(m.Icon), m.Title, m.Text, QMessageBox::StandardButtons(m.Buttons), parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::StandardButton(m.DefaultButton));
    // The result is the number of the button pressed, which callers can compare with the MsgDlg
    // values.
    return box.exec();
}

QString TWidgetUserInterface::ChooseFile(const TFileDialog& d, QObject* owner) {
    QWidget* parent = qobject_cast<QWidget*>(owner);
    QFileDialog dlg(parent, d.Title, d.InitialDir, d.QtFilter());
    // A window that stays on top would hide its own dialog otherwise.
    if (parent && parent->window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        dlg.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    dlg.setAcceptMode(d.Kind == TFileDialog::SaveAs ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(d.Kind == TFileDialog::SaveAs ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!d.DefaultExt.isEmpty()) dlg.setDefaultSuffix(d.DefaultExt);
    if (!d.OverwritePrompt) dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (!d.FileName.isEmpty()) dlg.selectFile(d.FileName);
    // An empty string tells the caller that nothing was chosen.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return QString();
    return dlg.selectedFiles().constFirst();
}

void TWidgetUserInterface::Popup(QMenu* menu, int x, int y) { menu->popup(QPoint(x, y)); }
