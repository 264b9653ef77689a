#pragma once
// What the program's single objects need in a unit test: an application object on a temporary
// installation folder (bin/, Models/, Reports/, Bitmaps/), a settings file of its own, the
// deferred-release list, the error window and the two message lists with their panels on a hidden owner.
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class QWidget;
class QStackedWidget;
class TAlarmsPanel;

class TestEnv {
public:
    explicit TestEnv(bool withModelsDir = true);
    ~TestEnv();
    TestEnv(const TestEnv&) = delete;
    TestEnv& operator=(const TestEnv&) = delete;

    QString HomeDir() const; // ends in "/"
    // The Bugs panel's lines after its fixed first line.
    QStringList BugLines() const;
    QStringList AlarmLines() const;

    QWidget* Owner = nullptr;
    QStackedWidget* BottomPanel = nullptr;
    // The panels that show the two lists.
    TAlarmsPanel* AlarmsPanel = nullptr;
    TAlarmsPanel* BugsPanel = nullptr;

private:
    QTemporaryDir Dir;
};
