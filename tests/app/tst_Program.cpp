// The program's domain objects without a display: the root builds the engines, the lists, the
// log and model files and the web service, and no window; the model file's web service settings
// reach the service through the root, both ways.
#include "app/U_Program.h"
#include "core/U_Alarms.h"
#include "core/U_App.h"
#include "core/U_Dialogs.h"
#include "core/U_Error.h"
#include "core/U_Regis.h"
#include "history/U_LogFile.h"
#include "history/U_LogIndex.h"
#include "model/U_FormView.h"
#include "monitor/U_Icmp.h"
#include "monitor/U_Session.h"
#include "persistence/U_ModelFile.h"
#include "web/U_TCP_Server.h"

#include <QApplication>
#include <QTreeWidget>
#include <QFile>
#include <QStackedWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

class TestProgram : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void buildsTheDomainAndNoWindow();
    void webSettingsReachTheService_data();
    void webSettingsReachTheService();

private:
    QTemporaryDir Dir;
    QStackedWidget* Area = nullptr;
    TProgram* Program = nullptr;
};

void TestProgram::init() {
    QStandardPaths::setTestModeEnabled(true);
    TRegis::SettingsFile = Dir.filePath(QStringLiteral("settings.ini"));
    GarbageList = new TGarbageList;
    Error = new TError;
    Area = new QStackedWidget;
    Program = new TProgram;
    Program->Create(nullptr);
}

void TestProgram::cleanup() {
    delete Program;
    Program = nullptr;
    delete Area;
    Area = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete App;
    App = nullptr;
    delete Error;
    Error = nullptr;
    delete GarbageList;
    GarbageList = nullptr;
    TRegis::SettingsFile.clear();
}

void TestProgram::buildsTheDomainAndNoWindow() {
    QVERIFY(App && App->Model && App->DefaultInterface && App->Arp);
    QVERIFY(Bugs && Alarms && Program->LogFile && Program->ModelFile && Session && Sequence && FormIcmp && Program->TcpServer);
    QCOMPARE(Program->ModelFile->HttpOwner, static_cast<TModelGlobalsOwner*>(Program));
    QCOMPARE(Program->ModelFile->LogFile, Program->LogFile);
    // The pages at a past moment read the program's index of its log.
    QVERIFY(Program->LogIndex);
    QCOMPARE(Program->TcpServer->Source, static_cast<TWebSource*>(&Program->WebSource));
    QCOMPARE(Program->WebSource.Index.data(), Program->LogIndex);
    QVERIFY(Program->TimerGarb && Program->TimerGarb->isActive());
    QCOMPARE(Bugs->LineCount(), 1); // the fixed first line, no bug
    // Without auto-load the first model is one empty network.
    Program->ModelFile->AutoLoadEnabled = false;
    Program->LoadFirstModel();
    QCOMPARE(TFormView::ClassVar().List.Count(), 1);
    QCOMPARE(TFormView::ClassVar().List[0]->Caption(), QStringLiteral("New Network"));
    // Nothing but the view area with its network is a widget: no main window, dialog, panel,
    // tray or network tree.
    for (QWidget* w : QApplication::topLevelWidgets()) QVERIFY2(w == Area, w->metaObject()->className());
    for (QWidget* w : QApplication::allWidgets()) QVERIFY2(!qobject_cast<QTreeWidget*>(w), w->metaObject()->className());
    QCOMPARE(App->MainWindow.data(), static_cast<QObject*>(nullptr));
}

void TestProgram::webSettingsReachTheService_data() {
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("freePort"); // else a fixed one
    QTest::newRow("off, port 8099") << false << false;
    QTest::newRow("on, a free port") << true << true;
}

void TestProgram::webSettingsReachTheService() {
    QFETCH(bool, enabled);
    QFETCH(bool, freePort);
    int port = 8099;
    if (freePort) {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    QFile sample(QStringLiteral(NYVORA_SOURCE_DIR "/dist/Models/Sample1.mdl"));
    QVERIFY(sample.open(QIODevice::ReadOnly));
    QByteArray model = sample.readAll();
    QVERIFY(model.contains("HttpPortNumber=8080\r\nHttpEnabled=1\r\n"));
    const QByteArray switchText = enabled ? "1" : "0";
    model.replace("HttpPortNumber=8080\r\nHttpEnabled=1\r\n",
                  QByteArray("HttpPortNumber=" + QByteArray::number(port) + "\r\nHttpEnabled=" + switchText + "\r\n"));
    const QString path = Dir.filePath(QStringLiteral("web.mdl"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(model);
    out.close();

    Program->ModelFile->FileName = path;
    Program->ModelFile->ReadFile();
    QCOMPARE(Program->TcpServer->Enabled, enabled);
    QCOMPARE(Program->TcpServer->Port, port);
    // What the service holds now is what the model file writes.
    Program->TcpServer->Port = port + 1;
    const QString saved = Dir.filePath(QStringLiteral("saved.mdl"));
    Program->ModelFile->FileName = saved;
    Program->ModelFile->TextFile.Assign(saved);
    Program->ModelFile->Save();
    QFile back(saved);
    QVERIFY(back.open(QIODevice::ReadOnly));
    const QByteArray text = back.readAll();
    QVERIFY2(text.contains(QByteArray("HttpPortNumber=" + QByteArray::number(port + 1) + "\r\nHttpEnabled=" + switchText)),
             text.left(600).constData());
    QCOMPARE(Bugs->LineCount(), 1);
}

QTEST_MAIN(TestProgram)
#include "tst_Program.moc"
