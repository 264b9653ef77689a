/*
 * Shows error messages in a single reusable window that does not block the program. The
 * constructor builds the controls and subscribes to a TError; each Shown signal then copies the
 * caption, text and group title into the window and brings it up, so a newer message replaces the
 * one on display.
 */
#include "gui/common/U_FormError.h"

#include "core/U_Guard.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TFormError* FormError = nullptr;

TFormError::TFormError(QWidget* owner, TError* source) : QDialog(owner) {
    setObjectName(QStringLiteral("FormError"));
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    GB_Error = new QGroupBox(this);
    GB_Error->setObjectName(QStringLiteral("GB_Error"));
    auto* inner = new QVBoxLayout(GB_Error);
    L_Error = new QLabel(GB_Error);
    L_Error->setObjectName(QStringLiteral("L_Error"));
    L_Error->setWordWrap(true);
    // Message text may contain characters such as "<", which automatic format detection could take
    // for markup.
    L_Error->setTextFormat(Qt::PlainText);
    L_Error->setMinimumWidth(360);
    inner->addWidget(L_Error);
    layout->addWidget(GB_Error);
    B_Ok = new QPushButton(QStringLiteral("&Ok"), this);
    B_Ok->setObjectName(QStringLiteral("B_Ok"));
    layout->addWidget(B_Ok, 0, Qt::AlignHCenter);
    connect(B_Ok, &QPushButton::clicked, this, &TFormError::B_OkClick);
    // If Error is null as well, the window is built but follows nothing.
    if (!source) source = Error;
    if (source)
        connect(source, &TError::Shown, this, [this, source] {
            setWindowTitle(source->Caption);
            L_Error->setText(source->Text);
            GB_Error->setTitle(source->GroupTitle);
            show();
            raise();
        });
}

void TFormError::B_OkClick() {
    Guard("TFormError", "B_OkClick", [&] { close(); });
}
