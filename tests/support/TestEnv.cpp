/*
 * Makes a temporary installation folder, then the program's global objects over it, with the
 * widgets under one hidden owner. The settings path is set before the application object is made.
 * Destruction takes out the view controls first, then the owner with its children, then the
 * remaining objects, and clears the globals so that the next test can build its own.
 */
#include "support/TestEnv.h"

#include "core/U_Alarms.h"
#include "core/U_App.h"
#include "core/U_Dialogs.h"
#include "gui/common/U_FormError.h"
#include "core/U_Regis.h"
#include "gui/panels/U_AlarmsPanel.h"
#include "gui/views/U_ViewControls.h"

#include <QDir>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QWidget>

TestEnv::TestEnv(bool withModelsDir) {
    QStandardPaths::setTestModeEnabled(true);
    QDir d(Dir.path());
    d.mkpath(QStringLiteral("bin"));
    if (withModelsDir) d.mkpath(QStringLiteral("Models"));
    d.mkpath(QStringLiteral("Reports"));
    d.mkpath(QStringLiteral("Bitmaps"));
    TRegis::SettingsFile = Dir.filePath(QStringLiteral("settings.ini"));
    App = new TApp(Dir.filePath(QStringLiteral("bin")));
    GarbageList = new TGarbageList;
    Error = new TError;
    Owner = new QWidget;
    BottomPanel = new QStackedWidget(Owner);
    Bugs = new TBugs(Owner);
    BugsPanel = new TAlarmsPanel(Bugs, Owner, BottomPanel);
    Alarms = new TAlarms(Owner);
    AlarmsPanel = new TAlarmsPanel(Alarms, Owner, BottomPanel);
    FormError = new TFormError(Owner);
    // Views made by a test get their controls, as the main window's do.
    Views::Install();
}

TestEnv::~TestEnv() {
    Views::Uninstall();
    delete Owner; // the panels and the error window with it
    Bugs = nullptr;
    Alarms = nullptr;
    FormError = nullptr;
    delete Error;
    Error = nullptr;
    delete GarbageList;
    GarbageList = nullptr;
    delete App;
    App = nullptr;
    // A global too: an answer set by one test must not reply to the next one's dialogs.
    MessageDlgAnswer = nullptr;
    TRegis::SettingsFile.clear();
}

QString TestEnv::HomeDir() const { return Dir.path() + QLatin1Char('/'); }

// mid(1) of a list with just the fixed line is empty, the same result as with no list.
QStringList TestEnv::BugLines() const { return Bugs ? Bugs->Lines().mid(1) : QStringList(); }

QStringList TestEnv::AlarmLines() const { return Alarms ? Alarms->Lines() : QStringList(); }
