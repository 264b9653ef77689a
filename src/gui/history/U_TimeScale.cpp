#include "gui/history/U_TimeScale.h"

#include "core/U_GenProc.h"
#include "gui/common/U_WidgetProc.h"
#include "core/U_Guard.h"

#include <QLabel>
#include <QWidget>
#include <cmath>

TTimeScale::TTimeScale(QWidget* parent, const QColor& colour, int top) {
    Guard("TTimeScale", "Create", [&] {
        Panel = new QWidget(parent);
        Panel->setObjectName(QStringLiteral("TimeScale"));
        Panel->setAutoFillBackground(true);
        QPalette p = Panel->palette();
        p.setColor(QPalette::Window, colour);
        Panel->setPalette(p);
        Panel->setGeometry(0, top, Columns, BandHeight);
        Panel->setToolTip(Hint());
        Panel->setAccessibleName(QStringLiteral("Time scale"));
    });
}

QString TTimeScale::Hint() { return QStringLiteral("<TimeScaleArea>\r\n\r\nShows timescale (hh:mm)"); }

void TTimeScale::Draww(int64_t intervalMs, TDateTime origin) {
    Guard("TTimeScale", "Draww", [&] {
        qDeleteAll(Labels);
        Labels.clear();
        qDeleteAll(Ticks);
        Ticks.clear();
        CurrentLabel = CurrentTick = nullptr;
        if (!Panel || intervalMs <= 0 || LabelSpacing <= 0) return;
        const double step = double(LabelSpacing) * double(intervalMs) / 86400000.0;
        const double first = step * (std::floor(origin / step) + 1);
        // The date-time is a double: a label on exactly column 43 must not come out as 42.999.
        const int offset = int(std::floor((first - origin) * 86400000.0 / double(intervalMs) + 1e-6));
        QFont font = Panel->font();
        font.setPointSize(7);
        for (int o = 0; o <= Columns / LabelSpacing; ++o) {
            const double t = first + o * step;
            // Whole milliseconds of the day, so a round time never reads one minute early.
            int64_t ms = std::llround((t - std::floor(t)) * 86400000.0) % 86400000;
            const QString text = QStringLiteral("%1:%2").arg(ms / 3600000).arg((ms / 60000) % 60, 2, 10, QLatin1Char('0'));
            CurrentLabel = new QLabel(text, Panel);
            CurrentLabel->setFont(font);
            CurrentLabel->move(o * LabelSpacing + offset + 10, 2);
            CurrentLabel->adjustSize();
            CurrentLabel->show();
            Labels << CurrentLabel;
            CurrentTick = new QLabel(QStringLiteral("|"), Panel);
            SetDecorative(CurrentTick);
            CurrentTick->setFont(font);
            CurrentTick->move(o * LabelSpacing + offset + 5, 5);
            CurrentTick->adjustSize();
            CurrentTick->show();
            Ticks << CurrentTick;
        }
    });
}

QStringList TTimeScale::Texts() const {
    QStringList out;
    for (QLabel* l : Labels) out << l->text();
    return out;
}
