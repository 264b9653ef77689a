/*
 * Shows the program's icon, name and version with a short help text. The constructor builds the
 * layout with empty labels; showEvent then calls FormShow each time the program shows the window,
 * so the contents and position are set afresh on every opening. Enter and Escape both close it.
 */
#include "gui/dialogs/U_FormAbout.h"

#include "core/U_App.h"
#include "core/U_Guard.h"
#include "gui/common/U_Hint.h"
#include "model/U_Model.h"

#include <QApplication>
#include <QFont>
#include <QGridLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QShowEvent>
#include <algorithm>

namespace {
const char* const ClassName = "TFormAbout";
}

TFormAbout::TFormAbout(QWidget* owner) : QDialog(owner) {
    Guard(ClassName, "FormCreate", [&] {
        setObjectName(QStringLiteral("FormAbout"));
        setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        auto* g = new QGridLayout(this);
        g->setContentsMargins(12, 12, 12, 12);
        I_Icon = Named(new QLabel, "I_Icon");
        I_Icon->setFixedSize(32, 32);
        L_Name = Named(new QLabel, "L_Name");
        QFont font(QStringLiteral("Arial"));
        font.setBold(true);
        font.setPixelSize(48);
        L_Name->setFont(font);
        L_Version = Named(new QLabel, "L_Version");
        g->addWidget(I_Icon, 0, 0, Qt::AlignTop);
        g->addWidget(L_Name, 0, 1);
        g->addWidget(L_Version, 1, 1);
        g->setRowMinimumHeight(2, 16);
        g->addWidget(new QLabel(QStringLiteral("Help  : activate the Hints (Help|Hints) or")), 3, 0, 1, 2);
        g->addWidget(new QLabel(QStringLiteral("load the sample1.mdl file")), 4, 0, 1, 2);
        g->setColumnStretch(1, 1);
        g->setRowStretch(5, 1);
        // Runs before the name and version are filled in, so this is a starting size of at least
        // 263 by 195.
        resize(std::max(minimumSizeHint().width(), 263), std::max(minimumSizeHint().height(), 195));
    });
}

void TFormAbout::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, for instance on restoring a minimised
    // window. Calling FormShow then would move the window back from where the user had put it.
    if (!event->spontaneous()) FormShow();
}

void TFormAbout::keyPressEvent(QKeyEvent* event) {
    // Nothing to confirm: Enter closes the window, as Escape does.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // The key is used up here and does not go on to QDialog.
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFormAbout::FormShow() {
    Guard(ClassName, "FormShow", [&] {
        // The model's icon stands in when the application has no window icon.
        const QIcon icon = QApplication::windowIcon().isNull() ? TModel::AppIcon(3) : QApplication::windowIcon();
        I_Icon->setPixmap(icon.pixmap(32, 32));
        const QString name = App ? App->AppName : QStringLiteral("Nyvora");
        L_Name->setText(name);
        // Without an App the name falls back to a fixed text and the version number stays empty.
        L_Version->setText(QStringLiteral("Version ") + (App ? App->AppVersion : QString()));
        setWindowTitle(QStringLiteral("About ") + name);
        if (QWidget* owner = parentWidget()) move(owner->frameGeometry().topLeft() + QPoint(200, 200));
    });
}
