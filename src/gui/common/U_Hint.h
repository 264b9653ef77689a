#pragma once
// Hints in the program's own form: the part before "|" is the tooltip, the part after it the
// status-bar text (both the whole text without "|"); "\r" and "\r\n" break lines.
#include <QString>
#include <QWidget>

void SetHint(QWidget* w, const QString& hint);

// How long a shown hint stays up, in ms: the long hints (the tree legend) take that long to read.
extern const int HintHidePause;
// Gives every widget of the application that keeps the toolkit's own hint duration the hide
// pause, as its hint is about to show, and swallows hints while they are switched off
// (SetHintsShown). Set up once for the application; later calls do nothing.
void InstallHintHidePause();
// Help|Hints: whether hints show at all.
void SetHintsShown(bool shown);

// Gives a control its name (the names the program's code and tests look controls up by).
template <class W> W* Named(W* w, const char* name) {
    w->setObjectName(QLatin1String(name));
    return w;
}
