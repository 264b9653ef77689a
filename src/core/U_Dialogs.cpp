#include "core/U_Dialogs.h"
#include "platform/P_Journal.h"

#include <QMenu>

#include <cstdio>

std::function<QMessageBox::StandardButton(const QString& text)> MessageDlgAnswer;
bool NoInteraction = false;

QMessageBox::StandardButton MessageDlg(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                       const QString& text, QMessageBox::StandardButtons buttons,
                                       QMessageBox::StandardButton defaultButton) {
    if (MessageDlgAnswer) return MessageDlgAnswer(text);
    if (NoInteraction) {
        const Journal::TPriority priority = icon == QMessageBox::Critical  ? Journal::Err
                                            : icon == QMessageBox::Warning ? Journal::Warning
                                                                           : Journal::Info;
        std::fprintf(stderr, "%s%s: %s\n", Journal::Prefix(stderr, priority), title.toLocal8Bit().constData(), QString(text).replace(QLatin1String("\r\n"), QLatin1String(" ")).toLocal8Bit().constData());
        return defaultButton;
    }
    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(defaultButton);
    return QMessageBox::StandardButton(box.exec());
}

QMenu* LastPopupMenu = nullptr;

void PopupMenu(QMenu* menu, int x, int y) {
    LastPopupMenu = menu;
    if (menu && !NoInteraction) menu->popup(QPoint(x, y));
}
