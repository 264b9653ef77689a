#pragma once
// A past moment on the page pictures: while PaintMoment is set, SaveToCanvas (the web picture,
// printing, the clipboard) draws the name labels and the segment bars in the colours listed here
// instead of their own, and writes the mark over the page. The live objects keep their colours throughout.
#include <QColor>
#include <QHash>
#include <QString>

class TBalloon;
class TSegment;

struct TMomentPaint {
    QHash<const TBalloon*, QColor> Colours; // labels not listed keep their own colour
    QHash<const TSegment*, QColor> Bars;    // segment bars not listed stay silver
    QString Mark;                           // "as of <date-time>"
    QString Hint;                           // the second line of the mark
};

extern const TMomentPaint* PaintMoment;

// Sets PaintMoment for one scope (nullptr: the live colours) and puts the previous one back.
class TPaintMomentScope {
public:
    explicit TPaintMomentScope(const TMomentPaint* moment) : FPrevious(PaintMoment) { PaintMoment = moment; }
    ~TPaintMomentScope() { PaintMoment = FPrevious; }
    TPaintMomentScope(const TPaintMomentScope&) = delete;
    TPaintMomentScope& operator=(const TPaintMomentScope&) = delete;

private:
    const TMomentPaint* FPrevious;
};
