#pragma once
// Numbered error messages about input and files, shown one at a time in a window that stays on
// top and does not wait.
#include <QDialog>

class QGroupBox;
class QLabel;
class QPushButton;

class TFormError : public QDialog {
    Q_OBJECT
public:
    explicit TFormError(QWidget* owner);
    QPushButton* B_Ok;
    QGroupBox* GB_Error;
    QLabel* L_Error;

    void B_OkClick();
};

class TError {
public:
    // The text of message number with its two texts; empty for a number without a message.
    static QString MessageText(int number, const QString& data, const QString& subject);
    void Show(int number, const QString& data, const QString& subject);
};

extern TError* Error;
extern TFormError* FormError;
