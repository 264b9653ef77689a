#include "core/U_Hint.h"

#include <QCoreApplication>
#include <QEvent>

const int HintHidePause = 100000;

namespace {
// Sets the pause on the widget whose hint is asked for and lets the event go on, so whatever
// else decides about hints (Help|Hints off swallows them) still does.
class THintPauseFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ToolTip && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            if (w->toolTipDuration() < 0) w->setToolTipDuration(HintHidePause);
        }
        return false;
    }
};
} // namespace

void InstallHintHidePause() {
    static THintPauseFilter* filter = nullptr;
    if (filter || !QCoreApplication::instance()) return;
    filter = new THintPauseFilter(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
}

void SetHint(QWidget* w, const QString& hint) {
    QString text = hint;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const qsizetype bar = text.indexOf(QLatin1Char('|'));
    const QString shortHint = bar < 0 ? text : text.left(bar);
    const QString longHint = bar < 0 ? text : text.mid(bar + 1);
    w->setToolTip(shortHint);
    w->setStatusTip(longHint.isEmpty() ? shortHint : longHint);
}
