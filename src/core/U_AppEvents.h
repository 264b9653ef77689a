#pragma once
// What the program-wide objects announce to the layers above them: the run starting and
// stopping, the model file's name, a text for the status bar, the Alarms or Bugs panel coming
// to the front, and the end of name editing. Anyone may listen; a listener that is destroyed
// is disconnected by Qt.
#include <QObject>
#include <QString>

class TAppEvents : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    // An alarm asks for a beep and for the main window to come back as it was before it was
    // minimised (the main window does both).
    void BeepWanted();
    void RestoreWindowWanted();
    // App->Start / App->Stop.
    void Started();
    void Stopped();
    // The model now belongs to this file (empty: none, after closing).
    void ModelFileNameChanged(const QString& fileName);
    // A text for the status bar's last panel (reports in progress).
    void StatusText(const QString& text);
    // A message panel is the bottom panel's front page now.
    void PanelActivated();
    // Name editing in the edit box ends.
    void EditEnded();
    // The "Networks" sheet of the tree panel comes to the front.
    void NetworksSheetWanted();
};

// The one events object of the program; it lives as long as the process.
TAppEvents* AppEvents();
