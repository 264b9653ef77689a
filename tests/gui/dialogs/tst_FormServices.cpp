// The services editor against the live catalogue: its pages and fields, new entries, renaming
// and renumbering reaching the Properties window, the default dialog and the next probe, the
// order of a delete while monitoring runs (closing log records, no reference left behind),
// command templates and client programs, and a catalogue in an odd state that saves and loads.
#include "gui/common/U_WidgetProc.h"
#include "model/ModelTestEnv.h"

#include "core/U_FileDialogs.h"
#include "core/U_GenProc.h"
#include "gui/dialogs/U_FormDefaultIntProperties.h"
#include "gui/dialogs/U_FormProperties.h"
#include "gui/dialogs/U_FormServices.h"
#include "history/U_LogFile.h"
#include "model/U_Connection.h"
#include "model/U_Node.h"
#include "model/U_NodeSettings.h"
#include "model/U_ServiceToMonitor.h"
#include "monitor/U_MonitorProbes.h"
#include "model/U_Services.h"
#include "monitor/U_Session.h"
#include "monitor/U_TcpClientMon.h"
#include "persistence/U_ModelFile.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTcpServer>
#include <QTimer>
#include <QTest>

namespace {
// The model file the test makes and hands to the window, as the program hands its own.
TModelFile* ModelFile = nullptr;
// The log the test makes and hands to what reads it, as the program hands its own.
TLogFile* LogFile = nullptr;

// The built-in catalogue with its UDP entries; node "alpha" with interface I (defaults, 10.0.0.1)
// and node "beta" with interface Own (own settings, 127.0.0.1); the Properties window and the
// default dialog as at start; the editor opened from the menu.
struct Fixture : ModelTestEnv {
    Fixture() {
        ClearTcpUdpServices();
        AddServices();
        AddUdpServices();
        Properties = new TFormProperties(nullptr);
        Defaults = new TFormDefaultIntProperties(Owner);
        View = NewView();
        A = new TNode(Picture(), QStringLiteral("Computer.bmp"), 100, 100, 32, 32, QStringLiteral("alpha"), View, false);
        B = new TNode(Picture(), QStringLiteral("Computer.bmp"), 400, 100, 32, 32, QStringLiteral("beta"), View, false);
        auto* c = new TConnection(View);
        I = new TNodeInt(A, c, 32, 8, View, false, true);
        Own = new TNodeInt(B, c, 0, 8, View, false, true);
        I->SetIpAddress(QStringLiteral("10.0.0.1"));
        Own->SetIpAddress(QStringLiteral("127.0.0.1"));
        Own->SetUseDefault(false);
        Own->Settings.Edit()->SelectedServices.Clear();
        Own->UpDateServicesICMP();
        // No alarm of these tests may do anything beyond the Alarms panel.
        for (TSettings* s : {App->DefaultInterface->Settings.Edit(), Own->Settings.Edit()}) {
            s->Alarm.SendMail = s->Alarm.BeepSpeaker = s->Alarm.RestoreWindow = false;
            s->Alarm.AddToWindow = true;
        }
        App->Model->Changed = false;
        W = TFormServices::Open(Owner, Defaults);
    }
    ~Fixture() {
        delete FormServices;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete Properties;
        delete Defaults;
        // The monitored services go before the entries they watch.
        TFormView::Close();
        ClearTcpUdpServices();
        AddServices();
    }

    static QStringList Texts(const QListWidget* list) {
        QStringList texts;
        for (int k = 0; k < list->count(); ++k) texts << list->item(k)->text();
        return texts;
    }
    static QStringList Monitored(const TNodeInt* i) {
        QStringList texts;
        for (TServiceToMonitor* s : i->ServicesToMonitor) texts << s->Description();
        return texts;
    }
    static QStringList Names(const TSelectedServicesList& list) {
        QStringList texts;
        for (TService* s : list) texts << s->Description();
        return texts;
    }
    // The editor's line of that text becomes the current entry, as a click does.
    void Click(const QString& text) const {
        const QList<QListWidgetItem*> found = W->LB_Services->findItems(text, Qt::MatchExactly);
        QVERIFY2(!found.isEmpty(), qPrintable(text));
        W->LB_Services->setCurrentItem(found.front());
        emit W->LB_Services->itemClicked(found.front());
    }
    static void Type(QWidget* field, const QString& text) {
        if (auto* e = qobject_cast<QLineEdit*>(field)) e->clear();
        if (auto* m = qobject_cast<QPlainTextEdit*>(field)) m->clear();
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (int k = 0; k < lines.size(); ++k) {
            if (k > 0) QTest::keyClick(field, Qt::Key_Return);
            QTest::keyClicks(field, lines[k]);
        }
    }
    void Monitor(TRootNodeInt* holder, TService* entry) const {
        holder->Settings.Edit()->SelectedServices.Add(entry);
        if (holder == App->DefaultInterface)
            App->DefaultInterface->UpDateServices();
        else
            static_cast<TNodeInt*>(holder)->UpDateServicesTCP();
    }

    TFormServices* W = nullptr;
    TFormProperties* Properties = nullptr;
    TFormDefaultIntProperties* Defaults = nullptr;
    TFormView* View = nullptr;
    TNode *A = nullptr, *B = nullptr;
    TNodeInt *I = nullptr, *Own = nullptr;
};

const QStringList BuiltInTcp{"echo (7)",   "ftp (21)",   "telnet (23)", "smtp (25)",  "dns (53)",
                             "http (80)",  "pop3 (110)", "nntp (119)",  "imap (143)", "ldap (389)"};

} // namespace

class tst_FormServices : public QObject {
    Q_OBJECT
private slots:
    void pagesAndFields();
    void oneWindowAtMost();
    void enterCloses();
    void newEntry_data();
    void newEntry();
    void renameAndPortReachOtherWindows();
    void portChangeReachesNextProbe();
    void deleteMonitoredEntryWhileMonitoring();
    void deleteSelectsNeighbour();
    void commandsAndClientProgram();
    void oddCatalogueSavesAndLoads();
    void picture();
};

void tst_FormServices::pagesAndFields() {
    Fixture f;
    TFormServices* w = f.W;
    QVERIFY(w->isVisible());
    QCOMPARE(w->windowTitle(), QStringLiteral("Nyvora | Services"));
    QVERIFY(w->windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(w->PageControl1->currentWidget(), w->TS_Tcp);
    QCOMPARE(w->PageControl1->tabText(0), QStringLiteral("Tcp"));
    QCOMPARE(w->PageControl1->tabText(1), QStringLiteral("Udp"));
    // Ping is not offered.
    QCOMPARE(Fixture::Texts(w->LB_Services), BuiltInTcp);
    QCOMPARE(w->LB_Services->currentRow(), 0);
    QCOMPARE(w->E_ProtocolName->text(), QStringLiteral("echo"));
    QCOMPARE(w->E_ProtocolNumber->text(), QStringLiteral("7"));
    QVERIFY(w->M_CommandList->toPlainText().isEmpty());
    QVERIFY(w->E_ClientProgramName->text().isEmpty());
    QCOMPARE(w->L_Monitored->text(), QStringLiteral("Deleting the selected service or changing its portnumber will "
                                                    "effect the following Monitored Nodes:"));
    f.Click(QStringLiteral("ftp (21)"));
    QCOMPARE(w->Current(), ServicesList->FindTcp(QStringLiteral("ftp")));
    QCOMPARE(w->M_CommandList->toPlainText(),
             QStringLiteral("User <username>\nPass <password>\nPwd\nType A\nType I\nList\nCwd <directoryname>\nCdup\n"
                            "Noop\nQuit"));
    QCOMPARE(w->E_ClientProgramName->text(), QStringLiteral("ftp.exe"));
    QVERIFY(w->LB_Monitored->isEnabled());
    QCOMPARE(w->P_Controls->parentWidget(), w->TS_Tcp);

    w->PageControl1->setCurrentWidget(w->TS_Udp);
    QCOMPARE(Fixture::Texts(w->LB_Services), (QStringList{"echo (7)", "daytime (13)", "qotd (17)"}));
    QCOMPARE(w->P_Controls->parentWidget(), w->TS_Udp);
    QVERIFY(!w->ShowsTcp());
    QVERIFY(!w->LB_Monitored->isEnabled() && !w->L_Monitored->isEnabled());
    QCOMPARE(w->E_ProtocolName->text(), QStringLiteral("echo"));
    QVERIFY(dynamic_cast<TServiceUdp*>(w->Current()));
    // Looking changes nothing.
    QVERIFY(!App->Model->Changed);
    QCOMPARE(f.BugLines(), QStringList());
}

void tst_FormServices::oneWindowAtMost() {
    Fixture f;
    QCOMPARE(TFormServices::Open(f.Owner, f.Defaults), f.W);
    QCOMPARE(f.Owner->findChildren<TFormServices*>().size(), 1);
    // Closed, the editor goes; the next command makes a new one, on the "Tcp" page again.
    f.W->PageControl1->setCurrentWidget(f.W->TS_Udp);
    f.W->close();
    QCOMPARE(FormServices, nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(f.Owner->findChildren<TFormServices*>().size(), 0);
    f.W = TFormServices::Open(f.Owner, f.Defaults);
    QCOMPARE(FormServices, f.W);
    QCOMPARE(f.W->PageControl1->currentWidget(), f.W->TS_Tcp);
    QCOMPARE(f.BugLines(), QStringList());
}

// Enter closes the editor (its edits are applied as typed); it never clicks the button that had
// the focus last, and in the command memo it starts a new line.
void tst_FormServices::enterCloses() {
    Fixture f;
    TFormServices* w = f.W;
    const int entries = ServicesList->Count();
    w->B_New->setFocus();
    w->B_New->click();
    QCOMPARE(ServicesList->Count(), entries + 1);
    QTest::keyClick(w->M_CommandList, Qt::Key_Return);
    QCOMPARE(FormServices, w);
    QVERIFY(w->isVisible());
    w->E_ProtocolName->setFocus();
    QTest::keyClick(w->E_ProtocolName, Qt::Key_Return);
    QCOMPARE(ServicesList->Count(), entries + 1);
    QCOMPARE(FormServices, nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    f.W = TFormServices::Open(f.Owner, f.Defaults);
    QCOMPARE(f.BugLines(), QStringList());
}

void tst_FormServices::newEntry_data() {
    QTest::addColumn<bool>("tcp");
    QTest::newRow("Tcp") << true;
    QTest::newRow("Udp") << false;
}

void tst_FormServices::newEntry() {
    QFETCH(bool, tcp);
    Fixture f;
    TFormServices* w = f.W;
    w->PageControl1->setCurrentWidget(tcp ? w->TS_Tcp : w->TS_Udp);
    const int lines = w->LB_Services->count();
    const int entries = ServicesList->Count();
    w->B_New->click();
    QCOMPARE(w->LB_Services->count(), lines + 1);
    QCOMPARE(w->LB_Services->item(lines)->text(), QStringLiteral("new (99)"));
    QCOMPARE(w->LB_Services->currentRow(), lines);
    QCOMPARE(w->E_ProtocolName->text(), QStringLiteral("new"));
    QCOMPARE(w->E_ProtocolNumber->text(), QStringLiteral("99"));
    QVERIFY(w->M_CommandList->toPlainText().isEmpty());
    // It joins the catalogue at its end.
    QCOMPARE(ServicesList->Count(), entries + 1);
    TService* last = (*ServicesList)[entries];
    QCOMPARE(w->Current(), last);
    QCOMPARE(dynamic_cast<TServiceTcp*>(last) != nullptr, tcp);
    QCOMPARE(dynamic_cast<TServiceUdp*>(last) != nullptr, !tcp);
    QVERIFY(App->Model->Changed);
    // Only TCP entries are offered for monitoring.
    QCOMPARE(Fixture::Texts(f.Properties->LB_TcpServices).contains(QStringLiteral("new (99)")), tcp);
    QCOMPARE(Fixture::Texts(f.Defaults->LB_TcpServices).contains(QStringLiteral("new (99)")), tcp);
    QCOMPARE(f.BugLines(), QStringList());
}

void tst_FormServices::renameAndPortReachOtherWindows() {
    Fixture f;
    TFormServices* w = f.W;
    TServiceTcp* http = ServicesList->FindTcp(QStringLiteral("http"));
    f.Monitor(App->DefaultInterface, http);
    f.Monitor(f.Own, http);
    f.Own->Select(false);
    f.Defaults->ShowForm();
    QCOMPARE(Fixture::Texts(f.Properties->LB_ActiveServices), QStringList{"http (80)"});
    w->FormShow();
    f.Click(QStringLiteral("http (80)"));
    QCOMPARE(Fixture::Texts(w->LB_Monitored), (QStringList{"beta (127.0.0.1)", "alpha (10.0.0.1)"}));

    Fixture::Type(w->E_ProtocolName, QStringLiteral("web"));
    QCOMPARE(http->Name, QStringLiteral("web"));
    QCOMPARE(w->LB_Services->currentItem()->text(), QStringLiteral("web (80)"));
    QVERIFY(App->Model->Changed);
    QVERIFY(Fixture::Texts(f.Properties->LB_TcpServices).contains(QStringLiteral("web (80)")));
    QVERIFY(!Fixture::Texts(f.Properties->LB_TcpServices).contains(QStringLiteral("http (80)")));
    QCOMPARE(Fixture::Texts(f.Properties->LB_ActiveServices), QStringList{"web (80)"});
    QVERIFY(Fixture::Texts(f.Defaults->LB_TcpServices).contains(QStringLiteral("web (80)")));
    QCOMPARE(Fixture::Texts(f.Defaults->LB_ActiveServices), (QStringList{"Ping", "web (80)"}));

    // Invalid ports turn the field yellow and change nothing.
    for (const char* bad : {"0", "65536", "8o"}) {
        // The field holds all but the last character; typing that one is the entry itself.
        const QString text = QString::fromLatin1(bad);
        w->E_ProtocolNumber->setText(text.chopped(1));
        QTest::keyClicks(w->E_ProtocolNumber, text.right(1));
        QCOMPARE(FieldColor(w->E_ProtocolNumber), clYellow);
        QCOMPARE(http->Port, 80);
    }
    // Typed key by key, 99999 is a valid port on the way (9, 99, ..., 9999) before it is too
    // large: the entry keeps the port it had before the typing.
    w->E_ProtocolNumber->clear();
    QTest::keyClicks(w->E_ProtocolNumber, QStringLiteral("99999"));
    QCOMPARE(FieldColor(w->E_ProtocolNumber), clYellow);
    QCOMPARE(http->Port, 80);
    QCOMPARE(w->LB_Services->currentItem()->text(), QStringLiteral("web (80)"));
    QCOMPARE(Fixture::Texts(f.Properties->LB_ActiveServices), QStringList{"web (80)"});
    Fixture::Type(w->E_ProtocolNumber, QStringLiteral("8080"));
    QCOMPARE(FieldColor(w->E_ProtocolNumber), clWhite);
    QCOMPARE(http->Port, 8080);
    QCOMPARE(w->LB_Services->currentItem()->text(), QStringLiteral("web (8080)"));
    QCOMPARE(Fixture::Texts(f.Properties->LB_ActiveServices), QStringList{"web (8080)"});
    QVERIFY(Fixture::Texts(f.Properties->LB_TcpServices).contains(QStringLiteral("web (8080)")));
    QVERIFY(Fixture::Texts(f.Defaults->LB_TcpServices).contains(QStringLiteral("web (8080)")));
    QCOMPARE(Fixture::Monitored(f.I), (QStringList{"Ping", "web (8080)"}));
    Fixture::Type(w->E_ProtocolNumber, QStringLiteral("65535"));
    QCOMPARE(http->Port, 65535);
    // Ping and the monitored-service objects themselves stay as they were.
    QCOMPARE(f.Own->ServicesToMonitor.size(), size_t(1));
    QCOMPARE(f.BugLines(), QStringList());
}

void tst_FormServices::portChangeReachesNextProbe() {
    Fixture f;
    auto* tcpClient = new TTcpClientMon(nullptr);
    WireTcpProbes(tcpClient);
    QTcpServer first, second;
    QVERIFY(first.listen(QHostAddress(QStringLiteral("127.0.0.1"))));
    QVERIFY(second.listen(QHostAddress(QStringLiteral("127.0.0.1"))));
    TFormServices* w = f.W;
    w->B_New->click();
    Fixture::Type(w->E_ProtocolName, QStringLiteral("probe"));
    Fixture::Type(w->E_ProtocolNumber, QString::number(first.serverPort()));
    f.Monitor(f.Own, w->Current());
    QCOMPARE(Fixture::Monitored(f.Own), QStringList{QStringLiteral("probe (%1)").arg(first.serverPort())});
    f.Click(QStringLiteral("probe (%1)").arg(first.serverPort()));
    QCOMPARE(Fixture::Texts(w->LB_Monitored), QStringList{"beta (127.0.0.1)"});
    TServiceToMonitor* probe = f.Own->ServicesToMonitor.at(0);
    probe->SendIcmpRequest();
    QVERIFY(QTest::qWaitFor([&] { return probe->ReplyReceived; }, 10000));
    QVERIFY(first.waitForNewConnection(0) || first.hasPendingConnections());

    Fixture::Type(w->E_ProtocolNumber, QString::number(second.serverPort()));
    probe->SendIcmpRequest();
    QVERIFY(QTest::qWaitFor([&] { return probe->ReplyReceived; }, 10000));
    QVERIFY(second.hasPendingConnections());
    // One connection each: the old port was asked once, before the change.
    delete first.nextPendingConnection();
    QVERIFY(!first.hasPendingConnections());
    delete tcpClient;
    QCOMPARE(f.BugLines(), QStringList());
}

void tst_FormServices::deleteMonitoredEntryWhileMonitoring() {
    Fixture f;
    auto* tcpClient = new TTcpClientMon(nullptr);
    WireTcpProbes(tcpClient);
    LogFile = new TLogFile;
    Session = new TSession;
    WireMonitoredServices(nullptr);
    TSequence::Probes = MonitoredServicesProbes();
    QTcpServer gone, kept;
    QVERIFY(gone.listen(QHostAddress(QStringLiteral("127.0.0.1"))));
    QVERIFY(kept.listen(QHostAddress(QStringLiteral("127.0.0.1"))));
    int keptConnections = 0;
    connect(&kept, &QTcpServer::newConnection, &kept, [&] {
        while (kept.hasPendingConnections()) {
            delete kept.nextPendingConnection();
            ++keptConnections;
        }
    });
    TServiceTcpUdp* doomed = AddService(TServiceClass::Tcp, QStringLiteral("doomed"), {}, QString(), gone.serverPort());
    TServiceTcpUdp* other = AddService(TServiceClass::Tcp, QStringLiteral("other"), {}, QString(), kept.serverPort());
    // The interface that follows the defaults is on the loopback too; no Ping, which needs the
    // ICMP engine.
    f.I->SetIpAddress(QStringLiteral("127.0.0.1"));
    App->DefaultInterface->Settings.Edit()->SelectedServices.Clear();
    f.Monitor(App->DefaultInterface, doomed);
    f.Monitor(f.Own, doomed);
    f.Monitor(f.Own, other);
    QCOMPARE(Fixture::Monitored(f.I), QStringList{QStringLiteral("doomed (%1)").arg(gone.serverPort())});
    QCOMPARE(TServiceToMonitor::ClassVar().List.Count(), 3);
    f.Own->Select(false);

    // Monitoring on the real timers: one pass every 6 s, each probe checked 5 s after it.
    Sequence = nullptr;
    Session->Start();
    Sequence->MasterTimer->setInterval(6000);
    Session->Start();
    QVERIFY(QTest::qWaitFor([&] {
        for (TServiceToMonitor* s : TServiceToMonitor::ClassVar().List)
            if (s->Status != UP) return false;
        return true;
    }, 20000));
    LogFile->Buffer.clear();
    const int connectionsBefore = keptConnections;

    f.W->FormShow();
    const QString doomedLine = QStringLiteral("doomed (%1)").arg(gone.serverPort());
    f.Click(doomedLine);
    QCOMPARE(Fixture::Texts(f.W->LB_Monitored), (QStringList{"beta (127.0.0.1)", "alpha (127.0.0.1)"}));
    const int row = f.W->LB_Services->currentRow();
    f.W->B_Delete->click();

    // Each monitored service of the entry wrote its closing record and is gone.
    QCOMPARE(LogFile->Buffer.size(), 2);
    for (const QString& line : LogFile->Buffer) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        QCOMPARE(fields.value(7) + QLatin1Char('>') + fields.value(8), QStringLiteral("UP>UNKNOWN"));
        QVERIFY2(line.contains(doomedLine), qPrintable(line));
    }
    QCOMPARE(Fixture::Monitored(f.I), QStringList());
    QCOMPARE(Fixture::Monitored(f.Own), QStringList{QStringLiteral("other (%1)").arg(kept.serverPort())});
    QCOMPARE(TServiceToMonitor::ClassVar().List.Count(), 1);
    // No settings and no window keeps a reference to it.
    QCOMPARE(ServicesList->IndexOf(doomed), -1);
    QCOMPARE(ServicesList->FindTcp(QStringLiteral("doomed")), nullptr);
    QCOMPARE(App->DefaultInterface->Settings->SelectedServices.Count(), 0);
    QCOMPARE(Fixture::Names(f.Own->Settings->SelectedServices), QStringList{QStringLiteral("other (%1)").arg(kept.serverPort())});
    QVERIFY(!Fixture::Texts(f.W->LB_Services).contains(doomedLine));
    QCOMPARE(f.W->LB_Services->currentRow(), row - 1);
    QCOMPARE(Fixture::Texts(f.Properties->LB_ActiveServices), QStringList{QStringLiteral("other (%1)").arg(kept.serverPort())});
    QVERIFY(!Fixture::Texts(f.Properties->LB_TcpServices).contains(doomedLine));
    QVERIFY(!Fixture::Texts(f.Defaults->LB_TcpServices).contains(doomedLine));

    // Monitoring goes on with the remaining service.
    QVERIFY(QTest::qWaitFor([&] { return keptConnections > connectionsBefore; }, 15000));
    const int column = Session->Column;
    QVERIFY(QTest::qWaitFor([&] { return Session->Column > column; }, 15000));
    QCOMPARE(f.BugLines(), QStringList());
    delete Sequence;
    Sequence = nullptr;
    TSequence::Probes = nullptr;
    TFormView::Close();
    delete Session;
    Session = nullptr;
    delete LogFile;
    LogFile = nullptr;
    delete tcpClient;
}

void tst_FormServices::deleteSelectsNeighbour() {
    Fixture f;
    TFormServices* w = f.W;
    w->PageControl1->setCurrentWidget(w->TS_Udp);
    f.Click(QStringLiteral("daytime (13)"));
    w->B_Delete->click();
    // The line above takes its place.
    QCOMPARE(Fixture::Texts(w->LB_Services), (QStringList{"echo (7)", "qotd (17)"}));
    QCOMPARE(w->LB_Services->currentRow(), 0);
    QCOMPARE(w->E_ProtocolName->text(), QStringLiteral("echo"));
    // The first line gone, the new first line.
    w->B_Delete->click();
    QCOMPARE(Fixture::Texts(w->LB_Services), QStringList{"qotd (17)"});
    QCOMPARE(w->LB_Services->currentRow(), 0);
    QCOMPARE(w->E_ProtocolNumber->text(), QStringLiteral("17"));
    // The last line gone: no entry, every field empty and nothing to type into.
    w->B_Delete->click();
    QCOMPARE(w->LB_Services->count(), 0);
    QCOMPARE(w->Current(), nullptr);
    for (QLineEdit* e : {w->E_ProtocolName, w->E_ProtocolNumber, w->E_ClientProgramName}) QVERIFY(e->text().isEmpty());
    QVERIFY(w->M_CommandList->toPlainText().isEmpty());
    QCOMPARE(FieldColor(w->E_ProtocolNumber), clWhite);
    for (QWidget* c : std::initializer_list<QWidget*>{w->E_ProtocolName, w->E_ProtocolNumber, w->M_CommandList,
                                                     w->E_ClientProgramName, w->B_Browse, w->B_Delete})
        QVERIFY2(!c->isEnabled(), qPrintable(c->objectName()));
    w->B_Delete->click();
    for (TService* s : *ServicesList) QVERIFY(!dynamic_cast<TServiceUdp*>(s));
    // The TCP entries were not touched, and a new entry is still possible.
    w->PageControl1->setCurrentWidget(w->TS_Tcp);
    QCOMPARE(Fixture::Texts(w->LB_Services), BuiltInTcp);
    w->PageControl1->setCurrentWidget(w->TS_Udp);
    w->B_New->click();
    QCOMPARE(Fixture::Texts(w->LB_Services), QStringList{"new (99)"});
    QVERIFY(w->E_ProtocolName->isEnabled());
    QCOMPARE(f.BugLines(), QStringList());
}

void tst_FormServices::commandsAndClientProgram() {
    Fixture f;
    TFormServices* w = f.W;
    TServiceTcp* smtp = ServicesList->FindTcp(QStringLiteral("smtp"));
    f.Click(QStringLiteral("smtp (25)"));
    Fixture::Type(w->M_CommandList, QStringLiteral("Helo <smtpclientaddress>\nNoop"));
    QCOMPARE(smtp->Commands, (QStringList{"Helo <smtpclientaddress>", "Noop"}));
    QVERIFY(App->Model->Changed);

    // A name that is no program stays yellow and is not stored; a program is.
    Fixture::Type(w->E_ClientProgramName, QStringLiteral("/nonexistent/telnet"));
    QCOMPARE(FieldColor(w->E_ClientProgramName), clYellow);
    QVERIFY(smtp->ClientProgram.isEmpty());
    Fixture::Type(w->E_ClientProgramName, QStringLiteral("/bin/sh"));
    QCOMPARE(FieldColor(w->E_ClientProgramName), clWhite);
    QCOMPARE(smtp->ClientProgram, QStringLiteral("/bin/sh"));
    Fixture::Type(w->E_ClientProgramName, QStringLiteral("/bin/shx"));
    QCOMPARE(smtp->ClientProgram, QStringLiteral("/bin/sh"));
    // An emptied field takes the program away.
    w->E_ClientProgramName->clear();
    QCOMPARE(FieldColor(w->E_ClientProgramName), clWhite);
    QVERIFY(smtp->ClientProgram.isEmpty());

    // "&Browse" puts the chosen file into the field, which stores it like typing.
    QString asked;
    FileDlgAnswer = [&](const TFileDialog& d) {
        asked = d.Title;
        return QStringLiteral("/bin/sh");
    };
    w->B_Browse->click();
    QCOMPARE(asked, QStringLiteral("Client Program"));
    QCOMPARE(w->E_ClientProgramName->text(), QStringLiteral("/bin/sh"));
    QCOMPARE(smtp->ClientProgram, QStringLiteral("/bin/sh"));
    FileDlgAnswer = [](const TFileDialog&) { return QString(); };
    w->B_Browse->click();
    QCOMPARE(w->E_ClientProgramName->text(), QStringLiteral("/bin/sh"));
    FileDlgAnswer = nullptr;

    // Choosing another entry shows its own templates; nothing is written on the way.
    App->Model->Changed = false;
    f.Click(QStringLiteral("pop3 (110)"));
    QCOMPARE(w->M_CommandList->toPlainText().split('\n').first(), QStringLiteral("User <username>"));
    QCOMPARE(smtp->Commands, (QStringList{"Helo <smtpclientaddress>", "Noop"}));
    QVERIFY(!App->Model->Changed);
    QCOMPARE(f.BugLines(), QStringList());
}

void tst_FormServices::oddCatalogueSavesAndLoads() {
    Fixture f;
    ModelFile = new TModelFile;
    TFormServices* w = f.W;
    // Two entries of one name, one with an empty name, and one with port 0 as a services file
    // can hold it.
    w->B_New->click();
    w->B_New->click();
    w->E_ProtocolName->clear();
    emit w->E_ProtocolName->textEdited(QString());
    AddService(TServiceClass::Tcp, QStringLiteral("zero"), {QStringLiteral("Noop")}, QString(), 0);
    w->FormShow();
    QCOMPARE(Fixture::Texts(w->LB_Services).mid(10), (QStringList{"new (99)", " (99)", "zero (0)"}));
    for (const QString& line : Fixture::Texts(w->LB_Services).mid(10)) f.Click(line);
    QCOMPARE(w->E_ProtocolNumber->text(), QStringLiteral("0"));
    f.Defaults->ShowForm();
    QCOMPARE(Fixture::Texts(f.Defaults->LB_TcpServices).mid(10), (QStringList{"new (99)", " (99)", "zero (0)"}));
    f.I->Select(false);
    f.Properties->FormShow();
    QCOMPARE(Fixture::Texts(f.Properties->LB_TcpServices).mid(10), (QStringList{"new (99)", " (99)", "zero (0)"}));
    // Each kind in catalogue order (the reader puts the TCP entries before the UDP ones).
    const auto catalogue = [] {
        QStringList tcp, udp;
        for (TService* s : *ServicesList)
            if (const auto* e = dynamic_cast<TServiceTcpUdp*>(s))
                (dynamic_cast<TServiceUdp*>(s) ? udp : tcp)
                    << s->Description() + QLatin1Char(' ') + e->Commands.join(QLatin1Char(',')) + QLatin1Char(' ') +
                           e->ClientProgram;
        return tcp + QStringList{"--"} + udp;
    };
    const QStringList before = catalogue();

    const QString path = f.HomeDir() + QStringLiteral("Models/odd.mdl");
    ModelFile->FileName = path;
    ModelFile->TextFile.Assign(path);
    const int saved = ModelFile->TextFile.Completed();
    ModelFile->Save();
    QVERIFY(ModelFile->TextFile.Completed() > saved);
    delete FormServices;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    App->Model->Close();
    ClearTcpUdpServices();
    ModelFile->FileName = path;
    QVERIFY(ModelFile->Valid(path));
    ModelFile->ReadFile();
    QCOMPARE(catalogue(), before);
    // The editor works on the catalogue read back.
    f.W = TFormServices::Open(f.Owner, f.Defaults);
    QCOMPARE(Fixture::Texts(f.W->LB_Services).mid(10), (QStringList{"new (99)", " (99)", "zero (0)"}));
    delete ModelFile;
    ModelFile = nullptr;
    QCOMPARE(f.BugLines(), QStringList());
}

void tst_FormServices::picture() {
    Fixture f;
    f.Click(QStringLiteral("ftp (21)"));
    const QString dir = QString::fromLocal8Bit(qgetenv("NYVORA_GRAB_DIR"));
    for (QWidget* page : {f.W->TS_Tcp, f.W->TS_Udp}) {
        f.W->PageControl1->setCurrentWidget(page);
        // The controls moved along and show on this page.
        for (QWidget* c : std::initializer_list<QWidget*>{f.W->LB_Services, f.W->E_ProtocolName, f.W->B_New,
                                                         f.W->M_CommandList, f.W->LB_Monitored})
            QVERIFY2(c->isVisible(), qPrintable(c->objectName()));
        const QImage image = f.W->grab().toImage();
        const QSize needed = f.W->minimumSizeHint();
        QVERIFY(f.W->width() >= needed.width() && f.W->height() >= needed.height());
        QCOMPARE(image.size(), f.W->size() * f.W->devicePixelRatio());
        if (!dir.isEmpty()) image.save(dir + QStringLiteral("/Services_") + page->objectName() + QStringLiteral(".png"));
    }
}

QTEST_MAIN(tst_FormServices)
#include "tst_FormServices.moc"
