#pragma once
// The Statistics window: how long the system, the program and the monitoring session have been
// running, refreshed every second while the window shows, and the size of the loaded model,
// counted each time the window is shown.
#include <QDialog>

class QGroupBox;
class QLabel;
class QTimer;
class TModelFile;

class TFormInfo : public QDialog {
    Q_OBJECT
public:
    explicit TFormInfo(QWidget* owner = nullptr);
    // The model file whose name the window shows (set by whoever makes it).
    const TModelFile* ModelFile = nullptr;

    void FormShow();
    void RefreshTimer();
    void FormClose();

    QGroupBox* GB_Uptimes = nullptr;
    QGroupBox* GB_Model = nullptr;
    QLabel* L_Now = nullptr;
    QLabel* L_WindowsStarted = nullptr;
    QLabel* L_WindowsUpTime = nullptr;
    QLabel* L_NyvoraStarted = nullptr;
    QLabel* L_NyvoraUptime = nullptr;
    QLabel* L_SessionStarted = nullptr;
    QLabel* L_SessionUptime = nullptr;
    QLabel* L_NumberOfNetworks = nullptr;
    QLabel* L_NumberOfSegments = nullptr;
    QLabel* L_NumberOfNodes = nullptr;
    QLabel* L_NumberOfInterfaces = nullptr;
    QLabel* L_NumberOfServices = nullptr;
    QTimer* Refresh = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void BuildLayout();
};
