#pragma once
// The composition root of the program's domain: the application object, the model, the log and
// model files, the Bugs and Alarms lists, the engines and the web service, built in the fixed
// creation order and each handed what it works with. The headless program runs on it alone; the
// desktop's main window builds the same objects through it and then its windows on top.
#include "persistence/U_ModelFile.h"
#include "web/U_WebModel.h"

#include <QObject>
#include <QString>

class QStackedWidget;
class QTimer;
class TLogFile;
class TLogIndex;
class TTcpServer;
class QWidget;

class TProgram : public QObject, public TModelGlobalsOwner {
    Q_OBJECT
public:
    explicit TProgram(QObject* owner = nullptr);
    // Frees the objects in the order their users need: the log first (the closing records are
    // written), then the model, the engines, the model file and the application's objects.
    ~TProgram() override;

    // mainWindow: the window the lower layers raise and parent their dialogs to (none without a
    // display).
    void Create(QWidget* mainWindow);
    // Starts the socket layer and the ICMP engine (what showing the main window does).
    void InitMonitoring();
    // The first activation's model: the auto-load model, or one empty network.
    void LoadFirstModel();
    // An untouched model is not offered for saving; monitoring starts; a recovery file left by
    // the last session is reported.
    void StartMonitoring();

    // The recovery file for the model file name (empty: a model that has no file yet).
    static QString RecoveryFileFor(const QString& modelFile);
    // Unsaved changes go to a recovery file beside the model (an unattended close).
    void SaveRecovery();
    // True when it told of a recovery file (the window then shows the Alarms panel).
    bool ReportRecovery();
    bool RecoveryReported = false;

    // Without windows: SIGINT and SIGTERM end the run as the main window's unattended close
    // does (recovery file, closing records), then the event loop.
    void WatchTermination();
    void CloseUnattended();

    // Frees deferred objects every second (GarbageList).
    QTimer* TimerGarb = nullptr;
    // The web status service (a child of the program).
    TTcpServer* TcpServer = nullptr;
    // The event log: the model's status log, the reports' and the service history's source.
    TLogFile* LogFile = nullptr;
    // The model file: reading, saving, auto-load and the recovery copy.
    TModelFile* ModelFile = nullptr;
    // The log's index: the statuses at a past moment for the pages and the time bar.
    TLogIndex* LogIndex = nullptr;
    // What the web service serves: the live model, and the past from the log's index.
    TWebModelSource WebSource;

    // The web status service's port and switch, which the model file stores: the program hands
    // them to the service it owns.
    void CollectGlobals(TModelGlobals& globals) override;
    void ApplyGlobals(const TModelGlobals& globals, bool httpRead) override;

private:
    bool FClosed = false;
};
