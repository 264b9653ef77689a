// Preloaded into a program (LD_PRELOAD=libcount_widgets.so), it prints to standard error, a
// while after the application object is made (NYVORA_COUNT_AFTER_MS, default 6000 ms), how many
// widgets are alive and of which classes, and how many windows. A program that runs on a plain
// QGuiApplication (or QCoreApplication) has no widget: making one there ends the program.
#include <QApplication>
#include <QGuiApplication>
#include <QWindow>
#include <QMap>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

namespace {
// The widget's class, with the program's own class beside it where that has no meta-object
// (a drawn control derived straight from QWidget, say).
QByteArray ClassOf(const QWidget* w) {
    QByteArray name = w->metaObject()->className();
    int status = 0;
    char* own = abi::__cxa_demangle(typeid(*w).name(), nullptr, nullptr, &status);
    if (status == 0 && own && name != own) name += QByteArray(" (") + own + ')';
    std::free(own);
    return name;
}

void Report() {
    const bool widgets = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
    const QWidgetList all = widgets ? QApplication::allWidgets() : QWidgetList();
    QMap<QByteArray, int> perClass;
    for (const QWidget* w : all) ++perClass[ClassOf(w)];
    const auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    std::fprintf(stderr, "widgets alive: %lld (application object %s%s), windows: %lld\n", static_cast<long long>(all.size()),
                 QCoreApplication::instance()->metaObject()->className(), widgets ? "" : ", which can make no widget",
                 static_cast<long long>(gui ? QGuiApplication::allWindows().size() : 0));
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
