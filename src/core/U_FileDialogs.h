#pragma once
// Open and save dialogs of the program's files. The window layer's user interface shows them
// (core/U_Dialogs.h); as with the message boxes, nobody answers a dialog without one, so there it
// counts as cancelled. Tests install an answering function instead.
#include <QString>
#include <functional>

class QObject;

class TFileDialog {
public:
    enum TKind { Open, SaveAs };
    explicit TFileDialog(TKind kind) : Kind(kind) {}

    TKind Kind;
    QString Title;
    // Pairs of description and pattern separated by "|": "Model files (*.mdl)|*.mdl|...".
    QString Filter;
    QString DefaultExt;
    QString InitialDir;
    // The proposed name before Execute, the chosen one after it.
    QString FileName;
    // Save dialog: ask before an existing file is overwritten.
    bool OverwritePrompt = false;
    // The window the dialog belongs to and opens in front of (also a stay-on-top one); none:
    // the application's active window.
    QObject* Owner = nullptr;

    // True when the user confirmed a file; FileName then holds its full path. A parent given
    // here takes the place of Owner.
    bool Execute(QObject* parent = nullptr);

    // Qt's form of Filter ("Model files (*.mdl);;All files (*)").
    QString QtFilter() const;
};

// While set, answers every file dialog: the dialog in, the chosen full path out (empty: cancel).
extern std::function<QString(const TFileDialog& dialog)> FileDlgAnswer;
