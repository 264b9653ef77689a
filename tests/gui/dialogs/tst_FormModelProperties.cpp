// The Model Properties dialog against the live objects it edits: showing it fills every field
// from them, a number out of range disables "&Ok" and stores nothing, and "&Ok" writes each
// value back (a new interval restarts the session, the auto-load values reach the settings
// store, the web service is re-initialised on a new port or switch).
#include "gui/common/U_WidgetProc.h"
#include "support/MainWindowEnv.h"
#include "model/ModelTestEnv.h"

#include "core/U_Alarms.h"
#include "core/U_Dialogs.h"
#include "gui/common/U_FormError.h"
#include "app/U_FormMain.h"
#include "app/U_Program.h"
#include <QPointer>
#include "core/U_GenProc.h"
#include "core/U_Regis.h"
#include "gui/dialogs/U_FormModelProperties.h"
#include "model/U_Reachability.h"
#include "history/U_LogFile.h"
#include "model/U_ServiceToMonitor.h"
#include "monitor/U_Session.h"
#include "persistence/U_ModelFile.h"
#include "web/U_TCP_Server.h"

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QImage>
#include <QSet>
#include <QTest>
#include <QTimer>

namespace {
// The model file the test makes and hands to the window, as the program hands its own.
TModelFile* ModelFile = nullptr;
// The log the test makes and hands to what reads it, as the program hands its own.
TLogFile* LogFile = nullptr;

// One service that does nothing, so a pass counts a column and a session start is seen.
struct TOneProbe : TProbeList {
    int Count() override { return 1; }
    void SendProbe(int) override {}
    void CheckTimeout(int) override {}
    void StatInit() override { ++StatInits; }
    int StatInits = 0;
};

// The web service the window is handed, as the program hands it its own.
TTcpServer* TcpServer = nullptr;

struct Fixture : ModelTestEnv {
    Fixture() {
        LogFile = new TLogFile;
        ModelFile = new TModelFile;
        TcpServer = new TTcpServer;
        TSequence::Probes = &Probes;
        Session = new TSession;
        Sequence = new TSequence;
        Sequence->MasterTimer->setInterval(60000);
        Session->Column = 37;
        FSavedColumns = TServiceToMonitor::HistoryColumns;
        W = new TFormModelProperties;
        W->TcpServer = TcpServer;
        W->LogFile = LogFile;
        W->ModelFile = ModelFile;
        ModelFile->LogFile = LogFile;
        App->Model->Changed = false;
    }
    ~Fixture() {
        delete W;
        delete Sequence;
        Sequence = nullptr;
        delete Session;
        Session = nullptr;
        TSequence::Probes = nullptr;
        delete TcpServer;
        TcpServer = nullptr;
        delete ModelFile;
        ModelFile = nullptr;
        delete LogFile;
        LogFile = nullptr;
        TServiceToMonitor::HistoryColumns = FSavedColumns;
        ModelGrid()->Show = false;
    }
    static void Type(QLineEdit* field, const QString& text) {
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, text);
    }
    void Ok() { QTest::mouseClick(W->B_Ok, Qt::LeftButton); }

    TOneProbe Probes;
    TFormModelProperties* W = nullptr;
    int FSavedColumns = 0;
};

// A loopback port nobody listens on just now.
int FreePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

class tst_FormModelProperties : public QObject {
    Q_OBJECT
private slots:
    void FormShowFillsFromLiveObjects();
    void OutOfRangeDisablesOk_data();
    void OutOfRangeDisablesOk();
    void OkStoresEveryValue();
    void EnterConfirmsWhenValid();
    void OkWithoutChangesRestartsNothing();
    void AutoLoad_data();
    void AutoLoad();
    void HttpSettingsReinitialiseService();
    void MetricsSettingPerModelFile();
    void WebAddressesAndConfiguration();
    void EveryTabDrawn();
    void WrappedTextsFit();
    void OptionsMenuShowsDialog();
    void SuppressBehindFailedNode();
};

void tst_FormModelProperties::FormShowFillsFromLiveObjects() {
    Fixture f;
    Sequence->MasterTimer->setInterval(45000);
    LogFile->FileName = QStringLiteral("/var/log/net.log");
    LogFile->CleanUpEnabled = true;
    LogFile->CleanUpPeriod = 30;
    TcpServer->Port = 8080;
    TcpServer->Enabled = true;
    ModelFile->AutoLoadEnabled = true;
    ModelFile->AutoLoadFile = QStringLiteral("/models/a.mdl");
    ModelGrid()->Snap = true;
    ModelGrid()->Size = 16;
    ModelGrid()->Show = true;
    TServiceToMonitor::HistoryColumns = 720;
    f.W->show();
    QCOMPARE(f.W->windowTitle(), QStringLiteral("Nyvora | Model Properties"));
    QCOMPARE(f.W->PageControl1->count(), 6);
    QCOMPARE(f.W->E_Interval->text(), QStringLiteral("45"));
    QCOMPARE(f.W->E_Logfile->text(), QStringLiteral("/var/log/net.log"));
    QVERIFY(f.W->CB_CleanUpEnabled->isChecked());
    QCOMPARE(f.W->E_CleanUpPeriod->text(), QStringLiteral("30"));
    QCOMPARE(f.W->E_PortNumber->text(), QStringLiteral("8080"));
    QVERIFY(f.W->CB_HttpEnabled->isChecked());
    QVERIFY(f.W->CB_AutoLoadEnabled->isChecked());
    QCOMPARE(f.W->E_AutoLoadFile->text(), QStringLiteral("/models/a.mdl"));
    QVERIFY(f.W->CB_SnapToGridEnabled->isChecked());
    QVERIFY(f.W->CB_ShowGrid->isChecked());
    QCOMPARE(f.W->E_GridSize->text(), QStringLiteral("16"));
    QCOMPARE(f.W->E_TimeScalePeriod->text(), QStringLiteral("720"));
    QVERIFY(f.W->E_TimeScalePeriod->isReadOnly());
    QCOMPARE(f.W->L_Duration->text(), QStringLiteral("intervals, i.e. ") + Duration(720, 45000) + QStringLiteral("."));
    QVERIFY(f.W->B_Ok->isEnabled());

    // Edits abandoned with "&Cancel" are gone the next time: every show reloads.
    Fixture::Type(f.W->E_Interval, QStringLiteral("5"));
    QVERIFY(!f.W->B_Ok->isEnabled());
    QTest::mouseClick(f.W->B_Cancel, Qt::LeftButton);
    QVERIFY(!f.W->isVisible());
    QCOMPARE(Sequence->MasterTimer->interval(), 45000);
    ModelGrid()->Size = 24;
    f.W->show();
    QCOMPARE(f.W->E_Interval->text(), QStringLiteral("45"));
    QCOMPARE(f.W->E_GridSize->text(), QStringLiteral("24"));
    QCOMPARE(FieldColor(f.W->E_Interval), clWhite);
    QVERIFY(f.W->B_Ok->isEnabled());
}

void tst_FormModelProperties::OutOfRangeDisablesOk_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("interval 9") << "E_Interval" << "9" << false;
    QTest::newRow("interval 601") << "E_Interval" << "601" << false;
    QTest::newRow("interval text") << "E_Interval" << "1x" << false;
    QTest::newRow("interval 10") << "E_Interval" << "10" << true;
    QTest::newRow("interval 600") << "E_Interval" << "600" << true;
    QTest::newRow("port 0") << "E_PortNumber" << "0" << false;
    QTest::newRow("port 65536") << "E_PortNumber" << "65536" << false;
    QTest::newRow("port 65535") << "E_PortNumber" << "65535" << true;
    QTest::newRow("grid 0") << "E_GridSize" << "0" << false;
    QTest::newRow("grid 401") << "E_GridSize" << "401" << false;
    QTest::newRow("grid 400") << "E_GridSize" << "400" << true;
    QTest::newRow("clean-up 0") << "E_CleanUpPeriod" << "0" << false;
    QTest::newRow("clean-up 1000") << "E_CleanUpPeriod" << "1000" << false;
    QTest::newRow("clean-up 1") << "E_CleanUpPeriod" << "1" << true;
}

void tst_FormModelProperties::OutOfRangeDisablesOk() {
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(bool, valid);
    Fixture f;
    f.W->show();
    auto* edit = f.W->findChild<QLineEdit*>(field);
    QVERIFY(edit);
    Fixture::Type(edit, text);
    QCOMPARE(f.W->B_Ok->isEnabled(), valid);
    QCOMPARE(FieldColor(edit), valid ? clWhite : clYellow);
    // The other fields keep their colour: only the bad one is marked.
    for (QLineEdit* other : {f.W->E_Interval, f.W->E_PortNumber, f.W->E_GridSize, f.W->E_CleanUpPeriod})
        if (other != edit) QCOMPARE(FieldColor(other), clWhite);
    f.Ok();
    if (valid) return;
    // A click on the disabled button applies nothing.
    QVERIFY(f.W->isVisible());
    QCOMPARE(Sequence->MasterTimer->interval(), 60000);
    QCOMPARE(TcpServer->Port, 80);
    QCOMPARE(ModelGrid()->Size, 20);
    QCOMPARE(LogFile->CleanUpPeriod, 10);
    QCOMPARE(Session->Column, 37);
    QVERIFY(!App->Model->Changed);
    // Putting the value right enables "&Ok" again.
    Fixture::Type(edit, edit == f.W->E_PortNumber ? QStringLiteral("80") : QStringLiteral("20"));
    QVERIFY(f.W->B_Ok->isEnabled());
    QCOMPARE(FieldColor(edit), clWhite);
}

// Enter in a field is "&Ok": nothing while a field is invalid, apply and close once all are valid.
void tst_FormModelProperties::EnterConfirmsWhenValid() {
    Fixture f;
    Fixture::NewView()->Select(true);
    f.W->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.W));
    Fixture::Type(f.W->E_Interval, QStringLiteral("5"));
    QTest::keyClick(f.W->E_Interval, Qt::Key_Return);
    QVERIFY(f.W->isVisible());
    QCOMPARE(Sequence->MasterTimer->interval(), 60000);
    Fixture::Type(f.W->E_Interval, QStringLiteral("30"));
    QTest::keyClick(f.W->E_Interval, Qt::Key_Return);
    QVERIFY(!f.W->isVisible());
    QCOMPARE(Sequence->MasterTimer->interval(), 30000);
}

void tst_FormModelProperties::OkStoresEveryValue() {
    Fixture f;
    TFormView* view = Fixture::NewView();
    view->Select(true);
    QCOMPARE(TFormView::GetSelected(), view);
    QVERIFY(!ModelGrid()->DotsView);
    f.W->show();
    const TDateTime before = Clock::Now();
    Fixture::Type(f.W->E_Interval, QStringLiteral("30"));
    Fixture::Type(f.W->E_Logfile, QStringLiteral("/tmp/other.log"));
    f.W->CB_CleanUpEnabled->click();
    Fixture::Type(f.W->E_CleanUpPeriod, QStringLiteral("7"));
    f.W->CB_SnapToGridEnabled->click();
    f.W->CB_ShowGrid->click();
    Fixture::Type(f.W->E_GridSize, QStringLiteral("12"));
    f.Ok();
    QVERIFY(!f.W->isVisible());
    QCOMPARE(Sequence->MasterTimer->interval(), 30000);
    // The session started anew: statistics reset and the first pass in column 0.
    QCOMPARE(f.Probes.StatInits, 1);
    QCOMPARE(Session->Column, 0);
    QVERIFY(Session->StartTime >= before);
    QVERIFY(Sequence->MasterTimer->isActive());
    QCOMPARE(LogFile->FileName, QStringLiteral("/tmp/other.log"));
    QVERIFY(LogFile->CleanUpEnabled);
    QCOMPARE(LogFile->CleanUpPeriod, 7);
    QVERIFY(ModelGrid()->Snap);
    QVERIFY(ModelGrid()->Show);
    QCOMPARE(ModelGrid()->Size, 12);
    // The dot grid was drawn anew for the selected network.
    QVERIFY(!ModelGrid()->Dots.isNull());
    QCOMPARE(ModelGrid()->DotsView, view);
    QVERIFY(App->Model->Changed);
    // The model file writes what the live objects now hold.
    TModelGlobals g;
    ModelFile->CollectGlobals(g);
    QCOMPARE(g.Interval, 30000);
    QCOMPARE(g.GridSize, 12);
    QCOMPARE(g.LogFileCleanUpPeriod, 7);
}

void tst_FormModelProperties::OkWithoutChangesRestartsNothing() {
    Fixture f;
    f.W->show();
    f.Ok();
    QVERIFY(!f.W->isVisible());
    QCOMPARE(Sequence->MasterTimer->interval(), 60000);
    QCOMPARE(Session->Column, 37);
    QCOMPARE(f.Probes.StatInits, 0);
    QVERIFY(!App->Model->Changed);
    QVERIFY(!TcpServer->Listening());
}

void tst_FormModelProperties::AutoLoad_data() {
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("file"); // "*" stands for a valid model file
    QTest::addColumn<bool>("stored");
    QTest::newRow("off, any name, not checked") << false << "no such file.mdl" << true;
    QTest::newRow("on, valid model") << true << "*" << true;
    QTest::newRow("on, missing file") << true << "missing.mdl" << false;
}

void tst_FormModelProperties::AutoLoad() {
    QFETCH(bool, enabled);
    QFETCH(QString, file);
    QFETCH(bool, stored);
    Fixture f;
    if (file == QLatin1String("*")) {
        file = f.HomeDir() + QStringLiteral("Models/auto.mdl");
        QVERIFY(QFile::copy(QStringLiteral(NYVORA_TEST_DATA "/models/v150.mdl"), file));
    } else {
        file = f.HomeDir() + file;
    }
    ModelFile->AutoLoadEnabled = !enabled;
    ModelFile->AutoLoadFile = QStringLiteral("old.mdl");
    TRegis::RegistryPutBool(QStringLiteral("AutoLoadEnabled"), !enabled);
    TRegis::RegistryPutSTring(QStringLiteral("AutoLoadFile"), QStringLiteral("old.mdl"));
    f.W->show();
    if (f.W->CB_AutoLoadEnabled->isChecked() != enabled) f.W->CB_AutoLoadEnabled->click();
    Fixture::Type(f.W->E_AutoLoadFile, file);
    Fixture::Type(f.W->E_CleanUpPeriod, QStringLiteral("5"));
    f.Ok();
    // The log file's settings come first and are applied either way.
    QCOMPARE(LogFile->CleanUpPeriod, 5);
    const QString expectFile = stored ? file : QStringLiteral("old.mdl");
    const bool expectFlag = stored ? enabled : !enabled;
    QCOMPARE(ModelFile->AutoLoadFile, expectFile);
    QCOMPARE(ModelFile->AutoLoadEnabled, expectFlag);
    QCOMPARE(TRegis::GetString(QStringLiteral("AutoLoadFile")), expectFile);
    QCOMPARE(TRegis::GetBool(QStringLiteral("AutoLoadEnabled")), expectFlag);
    // A file that will not do keeps the dialog open, and the user is told why.
    QCOMPARE(f.W->isVisible(), !stored);
    QCOMPARE(FormError->isVisible(), !stored);
}

void tst_FormModelProperties::HttpSettingsReinitialiseService() {
    Fixture f;
    const int port = FreePort();
    QVERIFY(port > 0);
    // A new port while the service is off: stored, the service stays off.
    f.W->show();
    Fixture::Type(f.W->E_PortNumber, QString::number(port));
    f.Ok();
    QCOMPARE(TcpServer->Port, port);
    QVERIFY(!TcpServer->Enabled);
    QVERIFY(!TcpServer->Listening());
    // The switch alone turns it on at the stored port.
    f.W->show();
    f.W->CB_HttpEnabled->click();
    f.Ok();
    QVERIFY(TcpServer->Enabled);
    QVERIFY(TcpServer->Listening());
    QCOMPARE(int(TcpServer->LocalPort()), port);
    // A new port with the box checked moves the listening service there.
    const int other = FreePort();
    f.W->show();
    Fixture::Type(f.W->E_PortNumber, QString::number(other));
    f.Ok();
    QCOMPARE(int(TcpServer->LocalPort()), other);
    // Unchecking turns it off.
    f.W->show();
    f.W->CB_HttpEnabled->click();
    f.Ok();
    QVERIFY(!TcpServer->Enabled);
    QVERIFY(!TcpServer->Listening());
    QVERIFY(App->Model->Changed);
}

void tst_FormModelProperties::WebAddressesAndConfiguration() {
    Fixture f;
    const int port = FreePort();
    TcpServer->Init(true, port);
    QVERIFY(TcpServer->Listening());
    auto answers = [port](const char* address) {
        QTcpSocket s;
        s.connectToHost(QHostAddress(QString::fromLatin1(address)), quint16(port));
        return s.waitForConnected(5000);
    };
    QVERIFY(answers("127.0.0.1") && answers("::1"));

    // Only IPv4 loopback: stored for the user, and the running service moves at once.
    f.W->show();
    QCOMPARE(f.W->E_ListenAddresses->text(), QString());
    Fixture::Type(f.W->E_ListenAddresses, QStringLiteral("127.0.0.1"));
    f.Ok();
    QVERIFY(!f.W->isVisible());
    QCOMPARE(TcpServer->ListenAddresses, QStringList{QStringLiteral("127.0.0.1")});
    QCOMPARE(TRegis::GetString(QStringLiteral("HttpListenAddresses")), QStringLiteral("127.0.0.1"));
    QVERIFY(answers("127.0.0.1"));
    QVERIFY(!answers("::1"));
    QVERIFY(!App->Model->Changed);

    // A name is no address: "&Ok" stays off.
    f.W->show();
    QCOMPARE(f.W->E_ListenAddresses->text(), QStringLiteral("127.0.0.1"));
    Fixture::Type(f.W->E_ListenAddresses, QStringLiteral("127.0.0.1, localhost"));
    QVERIFY(!f.W->B_Ok->isEnabled());
    Fixture::Type(f.W->E_ListenAddresses, QStringLiteral("::1, 127.0.0.1"));
    QVERIFY(f.W->B_Ok->isEnabled());

    // A web configuration that cannot be read: the user is told why, nothing is applied.
    QTemporaryDir dir;
    QFile bad(dir.filePath(QStringLiteral("bad.yml")));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("basic_auth_users:\n  alice: secret\n");
    bad.close();
    QString told;
    MessageDlgAnswer = [&](const QString& text) {
        told = text;
        return QMessageBox::Ok;
    };
    Fixture::Type(f.W->E_WebConfigFile, bad.fileName());
    f.Ok();
    MessageDlgAnswer = nullptr;
    QVERIFY(f.W->isVisible());
    QVERIFY2(told.endsWith(QStringLiteral("line 2: the password of user \"alice\" is not a bcrypt hash")), qPrintable(told));
    QCOMPARE(TcpServer->WebConfigFile, QString());
    QCOMPARE(TcpServer->ListenAddresses, QStringList{QStringLiteral("127.0.0.1")});
    QVERIFY(TRegis::GetString(QStringLiteral("HttpWebConfig")).isEmpty());

    // A good one (logins only) is stored and in force at once, with the new addresses.
    QFile good(dir.filePath(QStringLiteral("good.yml")));
    QVERIFY(good.open(QIODevice::WriteOnly));
    good.write("basic_auth_users:\n  alice: $2b$05$abcdefghijklmnopqrstuuMQtSn0a9MvN3ySzEGe9nGrBO6TwF3Oi\n");
    good.close();
    Fixture::Type(f.W->E_WebConfigFile, good.fileName());
    f.Ok();
    QVERIFY(!f.W->isVisible());
    QCOMPARE(TRegis::GetString(QStringLiteral("HttpWebConfig")), good.fileName());
    QCOMPARE(TcpServer->WebConfigFile, good.fileName());
    QVERIFY(TcpServer->WebConfig() && TcpServer->WebConfig()->LoginRequired());
    QVERIFY(answers("127.0.0.1") && answers("::1"));

    // Named on the command line, the file is shown and cannot be changed here.
    TcpServer->WebConfigFixed = true;
    f.W->show();
    QVERIFY(!f.W->E_WebConfigFile->isEnabled());
    QCOMPARE(f.W->E_WebConfigFile->text(), good.fileName());
    f.W->hide();
}

void tst_FormModelProperties::MetricsSettingPerModelFile() {
    Fixture f;
    const QString a = f.HomeDir() + QStringLiteral("Models/a.mdl");
    const QString b = f.HomeDir() + QStringLiteral("Models/b.mdl");
    ModelFile->FileName = a;
    TcpServer->Enabled = true;
    f.W->show();
    // On by default, and only to be changed while the Http service is on.
    QVERIFY(f.W->CB_MetricsEnabled->isChecked());
    QVERIFY(f.W->CB_MetricsEnabled->isEnabled());
    f.W->CB_HttpEnabled->click();
    QVERIFY(!f.W->CB_MetricsEnabled->isEnabled());
    f.W->CB_HttpEnabled->click();
    f.W->CB_MetricsEnabled->click();
    f.Ok();
    QVERIFY(!TcpServer->MetricsEnabled);
    QVERIFY(!TRegis::GetModelBool(a, QStringLiteral("MetricsEnabled"), true));
    QVERIFY(TRegis::GetModelBool(b, QStringLiteral("MetricsEnabled"), true));
    // Not a model value: nothing to save in the model file.
    QVERIFY(!App->Model->Changed);
    // Another model keeps its own value; the first one's stays.
    ModelFile->FileName = b;
    TRegis::PutModelBool(b, QStringLiteral("MetricsEnabled"), false);
    f.W->show();
    QVERIFY(!f.W->CB_MetricsEnabled->isChecked());
    f.W->CB_MetricsEnabled->click();
    f.Ok();
    QVERIFY(TcpServer->MetricsEnabled);
    QVERIFY(TRegis::GetModelBool(b, QStringLiteral("MetricsEnabled"), false));
    QVERIFY(!TRegis::GetModelBool(a, QStringLiteral("MetricsEnabled"), true));
    // A model not yet saved has no name to keep it under: the live value changes only.
    ModelFile->FileName.clear();
    f.W->show();
    f.W->CB_MetricsEnabled->click();
    f.Ok();
    QVERIFY(!TcpServer->MetricsEnabled);
    QVERIFY(TRegis::GetModelBool(QString(), QStringLiteral("MetricsEnabled"), true));
    QCOMPARE(f.BugLines(), QStringList());
}

// Every tab draws a page of its own (NYVORA_GRAB_DIR, when set, gets each picture as a file).
void tst_FormModelProperties::EveryTabDrawn() {
    const QString dir = qEnvironmentVariable("NYVORA_GRAB_DIR");
    Fixture f;
    f.W->show();
    Fixture::Type(f.W->E_PortNumber, QStringLiteral("0"));
    QList<QImage> pictures;
    for (int i = 0; i < f.W->PageControl1->count(); ++i) {
        f.W->PageControl1->setCurrentIndex(i);
        const QImage picture = f.W->grab().toImage();
        QCOMPARE(picture.size(), f.W->size());
        QSet<QRgb> colours; // a drawn page has text and frames on its background
        for (int y = 0; y < picture.height(); y += 2)
            for (int x = 0; x < picture.width(); x += 2) colours.insert(picture.pixel(x, y));
        QVERIFY2(colours.size() >= 3, "a blank page");
        for (const QImage& other : pictures) QVERIFY2(picture != other, "two tabs draw the same page");
        pictures << picture;
        if (!dir.isEmpty()) QVERIFY(picture.save(QDir(dir).filePath(QStringLiteral("modelprops_%1.png").arg(i))));
    }
    QVERIFY(pictures.size() > 1);
}

// Every word-wrapped text of every tab has the height its lines need at its width, and no other
// control of its group lies on it (the Interval warning was cut off and ran under a check box).
void tst_FormModelProperties::WrappedTextsFit() {
    Fixture f;
    f.W->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.W));
    int wrapped = 0;
    for (int i = 0; i < f.W->PageControl1->count(); ++i) {
        f.W->PageControl1->setCurrentIndex(i);
        QWidget* page = f.W->PageControl1->widget(i);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        for (QLabel* label : page->findChildren<QLabel*>()) {
            if (!label->wordWrap() || label->text().isEmpty()) continue;
            ++wrapped;
            QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                     qPrintable(QStringLiteral("%1: %2 < %3").arg(label->text()).arg(label->height()).arg(label->heightForWidth(label->width()))));
            for (QWidget* other : label->parentWidget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
                if (other != label && other->isVisible())
                    QVERIFY2(!label->geometry().intersects(other->geometry()),
                             qPrintable(label->text() + QStringLiteral(" / ") + other->objectName()));
        }
    }
    QVERIFY(wrapped >= 2);
}

// The main window's Options menu carries the command and shows the dialog with live values.
void tst_FormModelProperties::OptionsMenuShowsDialog() {
    MainWindowEnv env;
    TFormMain* main = env.Main;
    QPointer<TFormModelProperties> dialog = main->FormModelProperties;
    QVERIFY(dialog);
    QCOMPARE(dialog->parentWidget(), static_cast<QWidget*>(main));
    QCOMPARE(dialog->LogFile.data(), main->Domain()->LogFile);
    QVERIFY(main->OptionsMenu->menuAction()->isVisible());
    QAction* item = main->MM_Properties;
    QVERIFY(item);
    QCOMPARE(item->text(), QStringLiteral("&Model Properties"));
    QVERIFY(main->OptionsMenu->actions().contains(item));
    Sequence->MasterTimer->setInterval(120000);
    item->trigger();
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->E_Interval->text(), QStringLiteral("120"));
    // The dialog belongs to the main window and goes with it.
    delete main;
    env.Main = nullptr;
    QVERIFY(!dialog);
}

void tst_FormModelProperties::SuppressBehindFailedNode() {
    Fixture f;
    f.W->show();
    QVERIFY(!f.W->CB_SuppressBehindFailed->isChecked()); // off unless the user turns it on
    f.W->CB_SuppressBehindFailed->click();
    f.Ok();
    QVERIFY(Reachability()->Suppress());
    QVERIFY(!App->Model->Changed); // kept in the user's settings, not in the model file
    f.W->show();
    QVERIFY(f.W->CB_SuppressBehindFailed->isChecked());
    f.W->CB_SuppressBehindFailed->click();
    f.Ok();
    QVERIFY(!Reachability()->Suppress());
}

QTEST_MAIN(tst_FormModelProperties)
#include "tst_FormModelProperties.moc"
