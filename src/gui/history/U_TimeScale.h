#pragma once
// The band of clock times above the status strips and below the turnaround graph: a label
// every LabelSpacing columns on round clock times, with a "|" mark on the labelled column.
#include "platform/P_Clock.h"

#include <QColor>
#include <QList>

class QLabel;
class QWidget;

class TTimeScale {
public:
    // Makes the 16-pixel band on parent at the given top, Columns wide.
    TTimeScale(QWidget* parent, const QColor& colour, int top);
    TTimeScale(const TTimeScale&) = delete;
    TTimeScale& operator=(const TTimeScale&) = delete;

    QWidget* Panel = nullptr;
    QList<QLabel*> Labels;
    QLabel* CurrentLabel = nullptr;
    QList<QLabel*> Ticks;
    QLabel* CurrentTick = nullptr;
    int LabelSpacing = 60;
    int Columns = 1440;
    int Shift = 60;

    static constexpr int BandHeight = 16;

    // Redraws the labels for a monitoring interval (ms) and the time of column 0.
    void Draww(int64_t intervalMs, TDateTime origin);
    // The label texts in order (what the band reads).
    QStringList Texts() const;
    static QString Hint();
};
