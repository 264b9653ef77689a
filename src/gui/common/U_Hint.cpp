#include "gui/common/U_Hint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>

const int HintHidePause = 100000;

namespace {
bool HintsShown = true;

// Sets the pause on the widget whose hint is asked for, or swallows the hint while hints are off.
// The toolkit asks for a hint only while one of the application's windows is active, so the
// filter sits on the application only then: while the program monitors in the background (or
// without a display) no socket or timer event passes through it.
class THintFilter : public QObject {
public:
    explicit THintFilter(QGuiApplication* app) : QObject(app) {
        connect(app, &QGuiApplication::applicationStateChanged, this, &THintFilter::Follow);
        Follow(QGuiApplication::applicationState());
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ToolTip) return false;
        if (!HintsShown) return true;
        if (watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            if (w->toolTipDuration() < 0) w->setToolTipDuration(HintHidePause);
        }
        return false;
    }

private:
    bool FInstalled = false;
    void Follow(Qt::ApplicationState state) {
        const bool wanted = state == Qt::ApplicationActive;
        if (wanted == FInstalled) return;
        FInstalled = wanted;
        if (wanted)
            qApp->installEventFilter(this);
        else
            qApp->removeEventFilter(this);
    }
};
} // namespace

void InstallHintHidePause() {
    static THintFilter* filter = nullptr;
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (filter || !app) return;
    filter = new THintFilter(app);
}

void SetHintsShown(bool shown) { HintsShown = shown; }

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
