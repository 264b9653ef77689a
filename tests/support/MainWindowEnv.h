#pragma once
// The program's main window with the single objects the entry routine makes around it (the
// release list, the error object and window, no questions asked), on a settings store of the
// test's choosing. The destructor tears it all down in reverse order, so a check that fails
// half-way leaves no global behind for the next test.
#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>

class TFormMain;

class MainWindowEnv {
public:
    // settingsFile: the settings store (empty: a new one in a folder of the environment's own);
    // settings: values written under the program's group before the window is built.
    explicit MainWindowEnv(const QString& settingsFile = QString(), const QVariantMap& settings = {});
    ~MainWindowEnv();
    MainWindowEnv(const MainWindowEnv&) = delete;
    MainWindowEnv& operator=(const MainWindowEnv&) = delete;

    TFormMain* Main = nullptr;

private:
    QTemporaryDir Dir;
};
