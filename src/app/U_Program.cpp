#include "app/U_Program.h"

#include "core/U_Alarms.h"
#include "core/U_App.h"
#include "core/U_Guard.h"
#include "core/U_Regis.h"
#include "gui/common/U_WidgetProc.h"
#include "gui/dialogs/U_FormRequirements.h"
#include "history/U_LogFile.h"
#include "history/U_LogIndex.h"
#include "history/U_Moment.h"
#include "model/U_FormView.h"
#include "model/U_Model.h"
#include "model/U_NodeInt.h"
#include "model/U_ServicesFile.h"
#include "monitor/U_Icmp.h"
#include "monitor/U_Session.h"
#include "persistence/U_ModelFile.h"
#include "platform/P_Signals.h"
#include "platform/P_SysInfo.h"
#include "tools/U_Arp.h"
#include "tools/U_Dns.h"
#include "tools/U_DnsRev.h"
#include "web/U_TCP_Server.h"
#include "web/U_WebModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTimer>
#include <cstdio>

TProgram::TProgram(QObject* owner) : QObject(owner) {}

TProgram::~TProgram() {
    // The log goes first: the close has written its closing records already, and the services
    // freed below must not write theirs again.
    delete LogFile;
    LogFile = nullptr;
    // The model's objects next, while the pages and panels they are drawn on still exist.
    if (App && App->Model) App->Model->Close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete Sequence;
    Sequence = nullptr;
    delete Session;
    Session = nullptr;
    delete ModelFile;
    ModelFile = nullptr;
    if (App) {
        delete App->DefaultInterface;
        App->DefaultInterface = nullptr;
        delete App->Model;
        App->Model = nullptr;
    }
    // The engines and the web service next, while the two lists still take their lines.
    QList<QPointer<QObject>> others;
    for (QObject* child : children())
        if (child != Bugs && child != Alarms) others << child;
    for (const QPointer<QObject>& child : others) delete child.data();
    TcpServer = nullptr;
    delete Alarms;
    Alarms = nullptr;
    delete Bugs;
    Bugs = nullptr;
}

void TProgram::Create(QWidget* mainWindow) {
    Guard("TProgram", "Create", [&] {
        App = new TApp();
        App->MainWindow = mainWindow;
        App->Painting = WidgetPaintHolder();
        App->Model = new TModel;
        App->DefaultInterface = new TDefaultNodeInt(true);
        App->Arp = new TArp(this);
        App->Arp->OutputFile = App->ExeDir + QStringLiteral("arp.txt");
        App->Arp->ResultFile = App->ExeDir + QStringLiteral("arpOut.txt");
        TRegis::Init();
        LogFile = new TLogFile(this);
        // The log's index answers "the statuses at a past moment" for the pages and the time bar.
        LogIndex = InstallLogIndex(this, LogFile);
        ModelFile = new TModelFile;
        ModelFile->HttpOwner = this;
        ModelFile->LogFile = LogFile;
        Bugs = new TBugs(this);
        Alarms = new TAlarms(this);
        MonitorCreate(this);
        // The web status service stays off until a model enables it (TcpServer->Init).
        TcpServer = new TTcpServer(this);
        WebSource.Index = LogIndex;
        TcpServer->Source = &WebSource;
        ModelFile->AutoLoadEnabled = TRegis::GetBool(QStringLiteral("AutoLoadEnabled"));
        ModelFile->AutoLoadFile = TRegis::GetString(QStringLiteral("AutoLoadFile"));
        TimerGarb = new QTimer(this);
        TimerGarb->setInterval(1000);
        connect(TimerGarb, &QTimer::timeout, this, [] {
            if (GarbageList) GarbageList->Release();
        });
        TimerGarb->start();
        ServicesListInit();
        // The name look-ups the model asks for (they register themselves as its forward and
        // reverse look-up).
        new TFormDns(this);
        new TFormDnsRev(this);
    });
}

void TProgram::CollectGlobals(TModelGlobals& g) {
    if (!TcpServer) return;
    g.HttpPortNumber = TcpServer->Port;
    g.HttpEnabled = TcpServer->Enabled;
}

void TProgram::ApplyGlobals(const TModelGlobals& g, bool httpRead) {
    if (!TcpServer || !httpRead) return;
    // Kept in the settings store per model file, so the model file stays as older versions
    // read it.
    TcpServer->MetricsEnabled =
        TRegis::GetModelBool(ModelFile ? ModelFile->FileName : QString(), QStringLiteral("MetricsEnabled"), true);
    // Which addresses and which TLS and logins belong to the machine, not to a model.
    TcpServer->ListenAddresses = TTcpServer::SplitAddresses(TRegis::GetString(QStringLiteral("HttpListenAddresses")));
    if (!TcpServer->WebConfigFixed) TcpServer->WebConfigFile = TRegis::GetString(QStringLiteral("HttpWebConfig"));
    TcpServer->Init(g.HttpEnabled, g.HttpPortNumber);
}

void TProgram::InitMonitoring() {
    Guard("TProgram", "InitMonitoring", [&] {
        if (FormIcmp) FormIcmp->InitWinsock();
    });
}

void TProgram::LoadFirstModel() {
    Guard("TProgram", "LoadFirstModel", [&] {
        // Without auto-load the user starts with one empty network.
        if (!(ModelFile && ModelFile->AutoLoad()))
            new TFormView(QStringLiteral("New Network"), 0, 0, false);
    });
}

void TProgram::StartMonitoring() {
    Guard("TProgram", "StartMonitoring", [&] {
        if (App->Model) App->Model->Changed = false;
        App->Start();
        RecoveryReported = ReportRecovery();
    });
}

QString TProgram::RecoveryFileFor(const QString& modelFile) {
    if (modelFile.isEmpty()) return QString();
    const QFileInfo fi(modelFile);
    return fi.absolutePath() + QLatin1Char('/') + fi.completeBaseName() + QStringLiteral(".recovery.") +
           (fi.suffix().isEmpty() ? QStringLiteral("mdl") : fi.suffix());
}

void TProgram::SaveRecovery() {
    Guard("TProgram", "SaveRecovery", [&] {
        if (!ModelFile || !App || !App->Model || !App->Model->Changed) return;
        QString target = RecoveryFileFor(ModelFile->FileName);
        if (target.isEmpty()) {
            // A model never saved belongs to no folder: its changes go to the models folder.
            QString folder = App->ModelsDir;
            if (folder.isEmpty()) folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1Char('/');
            QDir().mkpath(folder);
            target = folder + QStringLiteral("Unsaved.recovery.mdl");
        }
        if (ModelFile->SaveCopy(target)) {
            std::fprintf(stderr, "nyvora: the unsaved changes of the model were saved to %s\n", qPrintable(target));
            TRegis::RegistryPutSTring(QStringLiteral("RecoveryFile"), target);
        } else {
            std::fprintf(stderr, "nyvora: the unsaved changes of the model could not be saved to %s\n",
                         qPrintable(target));
        }
    });
}

bool TProgram::ReportRecovery() {
    bool reported = false;
    Guard("TProgram", "ReportRecovery", [&] {
        const QString file = TRegis::GetString(QStringLiteral("RecoveryFile"));
        if (file.isEmpty()) return;
        reported = true;
        TRegis::RegistryPutSTring(QStringLiteral("RecoveryFile"), QString());
        const QString text = QStringLiteral("the unsaved changes of the last session were saved to ") + file;
        std::fprintf(stderr, "nyvora: %s\n", qPrintable(text));
        if (Alarms) Alarms->Info(text);
    });
    return reported;
}

void TProgram::WatchTermination() {
    Guard("TProgram", "WatchTermination", [&] {
        Signals::OnTerminate([program = QPointer<TProgram>(this)] {
            if (program) program->CloseUnattended();
        });
        // Nobody reads the requirements window here: its advice goes to the Alarms lines.
        if (FormIcmp)
            connect(FormIcmp, &TFormIcmp::RequirementsNeeded, this, [] {
                TIcmpSocket::TKind kind = FormIcmp ? FormIcmp->Kind() : TIcmpSocket::None;
                if (kind == TIcmpSocket::None) kind = TIcmpSocket::Available();
                const QString advice = TFormRequirements::Advice(kind, SysInfo::GroupId(), SysInfo::PingGroupRange(),
                                                                 QCoreApplication::applicationFilePath());
                if (Alarms)
                    for (const QString& line : advice.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                        Alarms->Info(line.trimmed());
            });
    });
}

void TProgram::CloseUnattended() {
    Guard("TProgram", "CloseUnattended", [&] {
        // A load in progress is abandoned first; the close follows once the reader has stopped.
        if (ModelFile && ModelFile->Loading()) {
            ModelFile->AbandonLoad();
            QTimer::singleShot(10, this, [this] { CloseUnattended(); });
            return;
        }
        if (FClosed) return;
        FClosed = true;
        SaveRecovery();
        if (LogFile) LogFile->WriteCloseToLog();
        QCoreApplication::quit();
    });
}
