#pragma once
// Numbered error messages about input and files, shown one at a time in a window that stays on
// top and does not wait.
#include <QDialog>

class QGroupBox;
class QLabel;
class QPushButton;

class TError;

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

// The numbered messages themselves: the text of the last one shown (a number without a text of
// its own keeps the previous one), printed where nobody can look at a window.
class TError : public QObject {
    Q_OBJECT
public:
    // The text of message number with its two texts; empty for a number without a message.
    static QString MessageText(int number, const QString& data, const QString& subject);
    void Show(int number, const QString& data, const QString& subject);

    QString Caption;    // the window's title
    QString GroupTitle; // "Error Message " and the number
    QString Text;

Q_SIGNALS:
    void Shown();
};

extern TError* Error;
extern TFormError* FormError;
