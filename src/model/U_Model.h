#pragma once
// The loaded model as a whole: the "changed" flag that decides whether the user is asked to
// save, the overall status shown as the application icon, closing the model, and the dialog
// helpers that copy an edited value in and mark the model changed only on a real change.
#include <QIcon>
#include <QList>
#include <QStringList>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QListWidget;

class TModel {
public:
    TModel();
    ~TModel();

    bool Changed = false;
    int Status = 3;

    // Empties the program of the current model: stops monitoring, destroys every view with
    // its objects and monitored services, writes the log, empties the tree.
    void Close();
    // Status := the smallest status of all views; the application icon follows it.
    void ShowStatus();

    bool SetValue1(const QCheckBox* checkBox, bool& flag);
    bool SetValue2(const QLineEdit* edit, int& number);
    bool SetValue3(const QLineEdit* edit, QString& text);
    bool SetValue4(const QPlainTextEdit* memo, QStringList& lines);
    // The list box's items carry objects (Qt::UserRole, a pointer); order is ignored.
    bool SetValue5(const QListWidget* listBox, QList<void*>& list);

    // The application icon of a status (the IL_AppIcons image list).
    static QIcon AppIcon(int status);
};
