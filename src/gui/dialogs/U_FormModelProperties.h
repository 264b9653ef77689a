#pragma once
// The Model Properties dialog: the program-wide settings that belong to no single object (the
// monitoring interval, the auto-load model, the log file and its clean-up, the web status
// service, the snap grid) and the time-scale period for reading. It is filled from the live
// objects each time it is shown and writes back only on "&Ok".
#include <QDialog>
#include <QPointer>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

class TLogFile;
class TModelFile;
class TTcpServer;

class TFormModelProperties : public QDialog {
    Q_OBJECT
public:
    explicit TFormModelProperties(QWidget* owner = nullptr);
    // The web status service whose settings the window shows and changes (none: those fields
    // stay as they are); set by whoever makes the window.
    QPointer<TTcpServer> TcpServer;
    // The log whose name and clean-up the window shows and changes (none: those fields stay).
    QPointer<TLogFile> LogFile;
    // The model file whose auto-load the window shows and changes.
    TModelFile* ModelFile = nullptr;

    void FormShow();
    // True when all four number fields are valid; "&Ok" follows the result.
    bool ValidateFields();
    void B_OkClick();
    void B_CancelClick();
    void B_BrowseLogClick();
    void B_BrowseAutoLoadClick();
    void E_IntervalKeyUp();
    void E_PortNumberKeyUp();
    void E_GridSizeKeyUp();
    void E_CleanUpPeriodKeyUp();

    QTabWidget* PageControl1 = nullptr;
    QWidget* TS_Interval = nullptr;
    QWidget* TS_Timescale = nullptr;
    QWidget* TS_AutoLoad = nullptr;
    QWidget* TS_LogFile = nullptr;
    QWidget* TS_Http = nullptr;
    QWidget* TS_Grid = nullptr;
    QGroupBox* GB_Interval = nullptr;
    QGroupBox* GB_Timescale = nullptr;
    QGroupBox* GB_AutoLoad = nullptr;
    QGroupBox* GB_LogFile = nullptr;
    QGroupBox* GB_Http = nullptr;
    QGroupBox* GB_Grid = nullptr;

    QLineEdit* E_Interval = nullptr;
    QLineEdit* E_TimeScalePeriod = nullptr;
    QLabel* L_Duration = nullptr;
    QCheckBox* CB_AutoLoadEnabled = nullptr;
    QLineEdit* E_AutoLoadFile = nullptr;
    QPushButton* B_BrowseAutoLoad = nullptr;
    QLineEdit* E_Logfile = nullptr;
    QPushButton* B_BrowseLog = nullptr;
    QCheckBox* CB_CleanUpEnabled = nullptr;
    QLineEdit* E_CleanUpPeriod = nullptr;
    QCheckBox* CB_HttpEnabled = nullptr;
    QLineEdit* E_PortNumber = nullptr;
    // Whether the web service answers GET /metrics; kept per model file in the settings store.
    QCheckBox* CB_MetricsEnabled = nullptr;
    // The local addresses the web service listens on, and its web configuration file (TLS,
    // logins); both kept for the user in the settings store, not in the model file.
    QLineEdit* E_ListenAddresses = nullptr;
    QLineEdit* E_WebConfigFile = nullptr;
    QCheckBox* CB_SnapToGridEnabled = nullptr;
    QCheckBox* CB_ShowGrid = nullptr;
    QCheckBox* CB_SuppressBehindFailed = nullptr;
    QLineEdit* E_GridSize = nullptr;
    QPushButton* B_Ok = nullptr;
    QPushButton* B_Cancel = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BuildLayout();
};
