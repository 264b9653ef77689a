#pragma once
// The loaded model as a whole: the "changed" flag that decides whether the user is asked to
// save, the overall status shown as the application icon, closing the model, and the dialog
// helpers that copy an edited value in and mark the model changed only on a real change.
#include "model/U_Grid.h"

#include <QIcon>
#include <QList>
#include <QStringList>


class TModel {
public:
    TModel();
    ~TModel();

    bool Changed = false;
    int Status = 3;
    // The snap grid and dot grid the model file sets for all its views.
    TGrid Grid;

    // Empties the program of the current model: stops monitoring, destroys every view with
    // its objects and monitored services, writes the log, empties the tree.
    void Close();
    // Status := the smallest status of all views; the application icon follows it.
    void ShowStatus();

    // A value the user edited (a check box's state, a field's or a memo's text) into the
    // model's value; true, and the model changed, when it differs.
    bool SetValue1(bool checked, bool& flag);
    bool SetValue2(const QString& text, int& number);
    bool SetValue3(const QString& text, QString& value);
    bool SetValue4(const QString& text, QStringList& lines);
    // The objects a list shows; order is ignored.
    bool SetValue5(const QList<void*>& shown, QList<void*>& list);

    // The application icon of a status (the IL_AppIcons image list).
    static QIcon AppIcon(int status);
};
