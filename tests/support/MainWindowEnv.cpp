/*
 * Points the program at a test settings store, fills it, then builds the global objects and the
 * main window, and on destruction frees them and clears the globals so that another environment
 * can follow.
 */
#include "support/MainWindowEnv.h"

#include "app/U_FormMain.h"
#include "core/U_Alarms.h"
#include "core/U_App.h"
#include "core/U_Dialogs.h"
#include "gui/common/U_FormError.h"
#include "core/U_Regis.h"
#include "model/U_Model.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSettings>
#include <QStandardPaths>

MainWindowEnv::MainWindowEnv(const QString& settingsFile, const QVariantMap& settings) {
    QStandardPaths::setTestModeEnabled(true);
    TRegis::SettingsFile = settingsFile.isEmpty() ? Dir.filePath(QStringLiteral("settings.ini")) : settingsFile;
    if (!settings.isEmpty()) {
        // Lives only in this block: its destructor writes the values to the file before the window
        // is built.
        QSettings s(TRegis::SettingsFile, QSettings::IniFormat);
        for (auto it = settings.begin(); it != settings.end(); ++it) s.setValue(QStringLiteral("1.5/") + it.key(), it.value());
    }
    GarbageList = new TGarbageList;
    Error = new TError;
    Main = new TFormMain;
    FormError = new TFormError(Main);
}

MainWindowEnv::~MainWindowEnv() {
    // The model's objects go first: the program-wide selection must not outlive them.
    if (App && App->Model) App->Model->Close();
    delete Main;
    // No event loop need run after this, so objects waiting in deleteLater() are deleted now,
    // while App still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Bugs = nullptr;
    Alarms = nullptr;
    FormError = nullptr;
    delete App;
    App = nullptr;
    delete Error;
    Error = nullptr;
    delete GarbageList;
    GarbageList = nullptr;
    TRegis::SettingsFile.clear();
}
