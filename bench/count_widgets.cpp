// Preloaded into a program (LD_PRELOAD=libcount_widgets.so), it prints to standard error, a
// while after the application object is made (NYVORA_COUNT_AFTER_MS, default 6000 ms), how many
// widgets are alive and of which classes. A program that runs without QApplication has none.
#include <QApplication>
#include <QMap>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace {
void Report() {
    const bool widgets = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
    const QWidgetList all = widgets ? QApplication::allWidgets() : QWidgetList();
    QMap<QByteArray, int> perClass;
    for (const QWidget* w : all) ++perClass[w->metaObject()->className()];
    std::fprintf(stderr, "widgets alive: %lld (application object %s)\n", static_cast<long long>(all.size()),
                 QCoreApplication::instance()->metaObject()->className());
    for (auto it = perClass.cbegin(); it != perClass.cend(); ++it)
        std::fprintf(stderr, "  %6d %s\n", it.value(), it.key().constData());
    std::fflush(stderr);
}

void Arm() {
    const int after = qEnvironmentVariableIsSet("NYVORA_COUNT_AFTER_MS") ? qEnvironmentVariableIntValue("NYVORA_COUNT_AFTER_MS") : 6000;
    QTimer::singleShot(after, QCoreApplication::instance(), &Report);
}
} // namespace

Q_COREAPP_STARTUP_FUNCTION(Arm)
