#pragma once
// Numbered error messages about input and files. The window layer's error window shows each one
// as it comes (it follows Shown); where nobody can look at a window, the message goes to
// standard error.
#include <QObject>
#include <QString>

// The numbered messages themselves: the text of the last one shown (a number without a text of
// its own keeps the previous one).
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
