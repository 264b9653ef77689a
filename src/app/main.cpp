// The entry routine: the program's single objects, the long-lived windows in their fixed order,
// then the message loop. "--headless", "--convert" and "--report" build the domain objects only.
#include "core/U_Alarms.h"
#include "core/U_App.h"
#include "core/U_Error.h"
#include "app/U_FormMain.h"
#include "app/U_Program.h"
#include "history/U_LogFile.h"
#include "gui/dialogs/U_FormProperties.h"
#include "gui/common/U_FormError.h"
#include "gui/common/U_UserInterface.h"
#include "app/U_ReportCommand.h"
#include "persistence/U_ModelFile.h"
#include "platform/P_Journal.h"
#include "web/U_TCP_Server.h"

#include <QApplication>
#include <QFileInfo>
#include <QScreen>
#include <QTimer>
#include <QStringList>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {
const char* const Usage =
    "Usage: nyvora [options] [MODEL.mdl]\n"
    "       nyvora --headless [MODEL.mdl]\n"
    "       nyvora --convert IN.mdl OUT.mdl\n"
    "       nyvora --report uptimes --start TEXT --end TEXT [--no-header] MODEL.mdl\n"
    "\n"
    "Nyvora 1.5 network monitor.\n"
    "\n"
    "With MODEL.mdl the window opens that model instead of the auto-load model.\n"
    "\n"
    "Options:\n"
    "  --headless [MODEL.mdl]\n"
    "               run without a display: monitor MODEL.mdl (or the auto-load model), write the\n"
    "               log and print Alarms lines to standard output and Bugs lines to standard\n"
    "               error; SIGINT or SIGTERM closes the program\n"
    "  --convert IN.mdl OUT.mdl\n"
    "               read a model file of any version (1.0 beta to 1.5) and write it as a\n"
    "               version 1.5 file, without monitoring; exit status 0 on success, otherwise\n"
    "               the errors are printed to standard error\n"
    "  --report uptimes --start TEXT --end TEXT [--no-header] MODEL.mdl\n"
    "               read MODEL.mdl without monitoring, read its log and print the up-time\n"
    "               report of the period (TEXT as the Reports window offers it: a date-time\n"
    "               text, or Now for the end); errors go to standard error\n"
    "  --web-config FILE\n"
    "               TLS and logins of the web status service and its metrics, in the web\n"
    "               configuration form of Prometheus exporters (tls_server_config with\n"
    "               cert_file and key_file, basic_auth_users with bcrypt hashes)\n"
    "  --version    print the program's name and version\n"
    "  --help       show this text\n";

struct Options {
    bool Headless = false;
    bool Help = false;
    bool Version = false;
    bool Convert = false;
    QString Model;      // the model to load instead of the auto-load model (--report: to read)
    QString ConvertIn;  // --convert
    QString ConvertOut;
    bool Report = false; // --report uptimes
    QString ReportStart, ReportEnd;
    bool ReportHeader = true;
    QString WebConfig; // --web-config
    QString Error;
};

// Without a display the offscreen platform's remarks about window hints and the runtime folder
// are noise between the Alarms and Bugs lines; everything else passes.
void QuietPlatformMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QLatin1String("This plugin does not support")) || message.contains(QLatin1String("XDG_RUNTIME_DIR")))
        return;
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

Options ParseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const auto next = [&]() -> QString {
            return i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0 ? QString::fromLocal8Bit(argv[++i]) : QString();
        };
        if (std::strcmp(a, "--headless") == 0) {
            o.Headless = true;
            if (const QString model = next(); !model.isEmpty()) {
                if (!o.Model.isEmpty()) o.Error = QStringLiteral("more than one model file");
                o.Model = model;
            }
        } else if (std::strcmp(a, "--convert") == 0) {
            o.Convert = true;
            o.ConvertIn = next();
            o.ConvertOut = next();
            if (o.ConvertOut.isEmpty()) o.Error = QStringLiteral("--convert needs an input and an output file");
        } else if (std::strcmp(a, "--report") == 0) {
            o.Report = true;
            if (next() != QLatin1String("uptimes")) o.Error = QStringLiteral("--report knows only \"uptimes\"");
        } else if (std::strcmp(a, "--start") == 0 && i + 1 < argc) {
            o.ReportStart = QString::fromLocal8Bit(argv[++i]);
        } else if (std::strcmp(a, "--end") == 0 && i + 1 < argc) {
            o.ReportEnd = QString::fromLocal8Bit(argv[++i]);
        } else if (std::strcmp(a, "--web-config") == 0) {
            o.WebConfig = next();
            if (o.WebConfig.isEmpty()) o.Error = QStringLiteral("--web-config needs a file");
        } else if (std::strcmp(a, "--no-header") == 0) {
            o.ReportHeader = false;
        } else if (o.Report && std::strncmp(a, "--", 2) != 0 && o.Model.isEmpty()) {
            o.Model = QString::fromLocal8Bit(a);
        } else if (std::strcmp(a, "--version") == 0) {
            o.Version = true;
        } else if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0)
            o.Help = true;
        else if (a[0] == '-' && a[1] != '\0')
            o.Error = QStringLiteral("unknown option ") + QString::fromLocal8Bit(a);
        else if (!o.Convert && !o.Report && o.Model.isEmpty())
            // The model a file manager or the desktop entry ("Exec=nyvora %f") passes.
            o.Model = QString::fromLocal8Bit(a);
        else
            o.Error = QStringLiteral("unexpected argument ") + QString::fromLocal8Bit(a);
    }
    if (o.Convert && o.Headless) o.Error = QStringLiteral("--convert and --headless exclude each other");
    if (o.Report && o.Error.isEmpty() && (o.Headless || o.Convert))
        o.Error = QStringLiteral("--report excludes --headless and --convert");
    if (o.Report && o.Error.isEmpty() && (o.ReportStart.isEmpty() || o.ReportEnd.isEmpty() || o.Model.isEmpty()))
        o.Error = QStringLiteral("--report uptimes needs --start TEXT, --end TEXT and a model file");
    return o;
}
} // namespace

int main(int argc, char** argv) {
    const Options options = ParseOptions(argc, argv);
    if (options.Help) {
        std::fputs(Usage, stdout);
        return 0;
    }
    if (options.Version) {
        std::puts("Nyvora " NYVORA_VERSION);
        return 0;
    }
    if (!options.Error.isEmpty()) {
        std::fprintf(stderr, "nyvora: %s\n\n%s", qPrintable(options.Error), Usage);
        return 2;
    }
    if (QString why; !options.WebConfig.isEmpty() && !TWebConfig::Load(options.WebConfig, why)) {
        std::fprintf(stderr, "nyvora: %s\n", qPrintable(why));
        return 2;
    }
    const bool displayless = options.Headless || options.Convert || options.Report;
    if (displayless) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qInstallMessageHandler(QuietPlatformMessages);
    }

    // Without a display the application object is one that can make no widget: the web picture
    // still paints text, so it is a graphical one, but no window can come of it.
    std::unique_ptr<QGuiApplication> app = displayless ? std::make_unique<QGuiApplication>(argc, argv)
                                                       : std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Nyvora"));
    QCoreApplication::setOrganizationName(QStringLiteral("Keltra"));

    GarbageList = new TGarbageList;
    Error = new TError;
    TRootAlarms::EchoLines = displayless;

    if (displayless) {
        // Only the domain objects: no window is made, and the network views are their data alone.
        auto* program = new TProgram;
        program->Create(nullptr);
        if (TTcpServer* server = program->TcpServer; server && !options.WebConfig.isEmpty()) {
            server->WebConfigFile = QFileInfo(options.WebConfig).absoluteFilePath();
            server->WebConfigFixed = true;
        }
        int rc = 0;
        if (options.Convert) {
            TModelFile* const file = program->ModelFile;
            const bool ok = file && file->ConvertFile(QFileInfo(options.ConvertIn).absoluteFilePath(),
                                                      QFileInfo(options.ConvertOut).absoluteFilePath());
            if (!ok) std::fprintf(stderr, "nyvora: %s was not converted\n", qPrintable(options.ConvertIn));
            rc = ok ? 0 : 1;
        } else if (options.Report) {
            rc = RunUpTimesReportCommand(*program, options.Model, options.ReportStart, options.ReportEnd, options.ReportHeader);
        } else {
            // The model is looked for only now: the application object has made the data folder
            // and put the sample model into it, which is what a fresh service's configured model
            // names.
            if (!options.Model.isEmpty() && !QFileInfo(options.Model).isFile()) {
                std::fprintf(stderr, "nyvora: no model file %s\n\n%s", qPrintable(options.Model), Usage);
                delete program;
                return 2;
            }
            // Nobody would see that the model was not read, and a service manager would take a
            // program that monitors nothing for a healthy one.
            if (program->ModelFile) {
                const QString model = options.Model.isEmpty()
                                          ? (program->ModelFile->AutoLoadEnabled ? program->ModelFile->AutoLoadFile : QString())
                                          : QFileInfo(options.Model).absoluteFilePath();
                if (!model.isEmpty() && !program->ModelFile->Valid(model)) {
                    std::fprintf(stderr, "%snyvora: the model file %s cannot be read\n",
                                 Journal::Prefix(stderr, Journal::Err), qPrintable(model));
                    delete program;
                    return 1;
                }
            }
            if (!options.Model.isEmpty() && program->ModelFile) {
                // The model named on the command line takes the auto-load model's place for this run.
                program->ModelFile->AutoLoadEnabled = true;
                program->ModelFile->AutoLoadFile = QFileInfo(options.Model).absoluteFilePath();
            }
            program->WatchTermination();
            program->InitMonitoring();
            QTimer::singleShot(0, program, [program] {
                program->LoadFirstModel();
                program->StartMonitoring();
            });
            rc = QCoreApplication::exec();
        }
        delete program;
        return rc;
    }

    // Someone sits at the screen: the questions of the lower layers become message boxes.
    TWidgetUserInterface userInterface;
    TFormMain* mainWindow = new TFormMain;
    FormProperties = new TFormProperties(mainWindow);
    FormError = new TFormError(mainWindow);
    if (TTcpServer* server = mainWindow->Domain()->TcpServer; server && !options.WebConfig.isEmpty()) {
        server->WebConfigFile = QFileInfo(options.WebConfig).absoluteFilePath();
        server->WebConfigFixed = true;
    }

    // The model is looked for only now: the application object has made the data folder and
    // put the sample model into it.
    if (!options.Model.isEmpty() && !QFileInfo(options.Model).isFile()) {
        std::fprintf(stderr, "nyvora: no model file %s\n\n%s", qPrintable(options.Model), Usage);
        delete mainWindow;
        return 2;
    }
    if (!options.Model.isEmpty() && mainWindow->Domain()->ModelFile) {
        // The model named on the command line takes the auto-load model's place for this run.
        mainWindow->Domain()->ModelFile->AutoLoadEnabled = true;
        mainWindow->Domain()->ModelFile->AutoLoadFile = QFileInfo(options.Model).absoluteFilePath();
    }

    // SIGINT, SIGTERM and the end of the desktop session close the window without a question.
    mainWindow->WatchTermination();
    // Without a window manager "maximised" means nothing: fill the screen ourselves.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) mainWindow->setGeometry(screen->availableGeometry());
    mainWindow->showMaximized();
    // The first activation starts monitoring; where no window manager ever activates the
    // window (a bare X server) it comes right after the window is shown.
    QTimer::singleShot(0, mainWindow, &TFormMain::FormActivate);
    QObject::connect(app.get(), &QGuiApplication::lastWindowClosed, app.get(), &QCoreApplication::quit);
    const int rc = QCoreApplication::exec();
    delete mainWindow;
    return rc;
}
