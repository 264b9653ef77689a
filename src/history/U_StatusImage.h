#pragma once
// One status strip of the history image: the status of one network view, node, interface or
// monitored service per history column. A model may watch a hundred thousand services, so a
// strip is not a widget with a bitmap: it keeps one byte per column (the status, or "nothing
// painted") and the status area paints the strips that are in sight.
#include "platform/P_Clock.h"

#include <QColor>
#include <QString>
#include <cstdint>
#include <vector>

class TFormView;
class TNode;
class TNodeInt;
class TServiceToMonitor;

class TStatusImage {
public:
    // columns: the time scale's column count when the strip is made.
    explicit TStatusImage(int columns);
    ~TStatusImage() { --Instances; }
    // Strips alive, so a leak shows.
    static inline int Instances = 0;
    TStatusImage(const TStatusImage&) = delete;
    TStatusImage& operator=(const TStatusImage&) = delete;

    // Exactly one owner is set by the creating object.
    TFormView* View = nullptr;
    TNode* Node = nullptr;
    TNodeInt* NodeInt = nullptr;
    TServiceToMonitor* Service = nullptr;

    // Position in the status area (row top) and whether it is in sight.
    int Top = -100;
    bool Visible = false;

    static constexpr uint8_t Background = 4; // silver: nothing painted
    static constexpr int Height = 6;
    static const QColor Silver;

    int Width() const { return int(FColumns.size()); }
    // The status painted in a column (Background outside the picture or unpainted).
    uint8_t At(int column) const;
    QColor ColorAt(int column) const;
    static QColor ColorOf(uint8_t value);

    // The owner's status: roll-up of a view, node or interface; a service's latest outcome.
    int OwnerStatus() const;
    // Paints the owner's status in a column; a column outside the picture is left alone.
    // Whether the column's colour changed.
    bool AddColor(int column);
    void Fill(uint8_t value = Background);
    // A new column count: columns that stay keep their status, new ones are unpainted.
    void Resize(int columns);
    // The hint shown while the mouse rests on a strip.
    static QString Hint();
    // Moves the columns from shift onwards to column 0; the last shift columns keep theirs.
    void ShiftLeft(int shift);
    // The first column of the unbroken run of the colour at x, and the first column after it.
    void Run(int x, int& from, int& after) const;
    // The message a left click at column x shows (without the "future" check).
    QString ClickText(int x, TDateTime origin, int64_t intervalMs) const;

private:
    std::vector<uint8_t> FColumns;
};
