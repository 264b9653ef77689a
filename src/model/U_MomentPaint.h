#pragma once
// A past moment on the page pictures: handed to SaveToCanvas (the web picture, printing, the
// clipboard), it draws the name labels and the segment bars in the colours listed here instead of
// their own, and writes the mark over the page. The live objects keep their colours throughout.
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
