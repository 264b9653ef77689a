#pragma once
// The application object: product name and version, the folders the program works in, the run
// state and the objects it owns.
#include "platform/P_Clock.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QStackedWidget;
class QWidget;
class TPaintHolder;
class TTrayIcon;
class TDefaultNodeInt;
class TModel;
class TArp;

class TApp {
public:
    // exeDir: the folder of the executable; empty takes the running program's folder.
    explicit TApp(const QString& exeDir = QString());

    QString AppName = QStringLiteral("Nyvora");
    QString AppVersion = QStringLiteral("1.5");
    QString FullName;
    QStringList Versions;
    QString ExeDir;
    QString HomeDir;
    QString ModelsDir;
    QString ReportsDir;
    QString BitmapsDir;
    QString RegistryPath;
    TDateTime StartTime = 0;
    TTrayIcon* TrayIcon = nullptr;
    TDefaultNodeInt* DefaultInterface = nullptr;
    int State = 1;
    const int Starting = 1;
    const int Stopped = 2;
    const int Running = 3;
    TModel* Model = nullptr;
    TArp* Arp = nullptr;
    const int ProbeTimeout = 5000;

    // The application title (taskbar and tray text).
    QString Title;

    void Start();
    void Stop();

    // The main window, set by the main window: the owner of what lives as long as the window, the
    // parent of the windows the lower layers open and the window an alarm brings to the front.
    // Null without a main window. A plain object here: the window layer, which knows the widget
    // classes, looks into it (MainWidget()).
    QPointer<QObject> MainWindow;
    // Holds back painting of the main window and its views (TPaintPause); set by the window layer.
    TPaintHolder* Painting = nullptr;
};

extern TApp* App;

// Objects that cannot be freed inside their own event handlers; the main window's one-second
// timer releases them.
class TGarbageList {
public:
    // release runs at the next tick; an entry without one is only removed.
    void Add(void* object, std::function<void()> release);
    // Forgets an entry whose object went away by other means before the tick.
    void Remove(void* object);
    bool Contains(void* object) const;
    int Count() const { return int(Entries.size()); }
    // One tick of the release timer: last entry first.
    void Release();

private:
    struct Entry {
        void* Object;
        std::function<void()> ReleaseFn;
    };
    std::vector<Entry> Entries;
    std::vector<Entry>* Walking = nullptr;
};

extern TGarbageList* GarbageList;
