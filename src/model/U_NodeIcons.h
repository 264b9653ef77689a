#pragma once
// Our own 32 x 32 node pictures, drawn with QPainter: the icons shipped in the Bitmaps folder are
// generated from these, and the built-in "Default" picture is one of them.
#include <QImage>
#include <QStringList>

// The kinds drawn: "Computer", "Server", "Router", ...
QStringList NodeIconKinds();
QImage NodeIconImage(const QString& kind);
// The built-in new-item picture of the main window.
QImage NewItemImage();
