#pragma once
// The window of the numbered error messages (core/U_Error.h): one at a time, staying on top and
// not waiting.
#include "core/U_Error.h"

#include <QDialog>

class QGroupBox;
class QLabel;
class QPushButton;

class TFormError : public QDialog {
    Q_OBJECT
public:
    // The window follows the messages of source (the program's Error when none is given).
    explicit TFormError(QWidget* owner, TError* source = nullptr);
    QPushButton* B_Ok;
    QGroupBox* GB_Error;
    QLabel* L_Error;

    void B_OkClick();
};

extern TFormError* FormError;
