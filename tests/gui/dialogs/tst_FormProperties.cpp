// The Properties window against a real model: selecting objects fills its pages, typing and
// clicking writes into the selected objects (or, when invalid, colours the field and writes
// nothing), the default properties switch the monitored services, services are added and
// removed, the test mail reaches a real SMTP peer, and the pop-up items open the window.
#include "gui/views/U_ViewControls.h"
#include "gui/common/U_WidgetProc.h"
#include "gui/tree/U_TreeView.h"
#include "model/ModelTestEnv.h"
#include "monitor/SmtpPeer.h"
#include "support/EventPasses.h"

#include "core/U_GenProc.h"
#include "gui/dialogs/U_FormProperties.h"
#include "model/U_Balloon.h"
#include "gui/editor/U_PopupMenus.h"
#include "model/U_Connection.h"
#include "model/U_Node.h"
#include "model/U_NodeSettings.h"
#include "model/U_Segment.h"
#include "model/U_SegmentInt.h"
#include "monitor/U_SMTP_Client.h"
#include "model/U_ServiceToMonitor.h"
#include "model/U_Services.h"
#include "tools/U_Dns.h"

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidgetItem>

namespace {

// A view with node "alpha" (two interfaces, each connected to node "beta") and a segment; the
// window shown offscreen.
struct Fixture : ModelTestEnv {
    // The window is made and shown before the view and its objects exist, so the tests drive it
    // through later selections. I1 is created before I2 on alpha, and that order matters:
    // interfacePage expects I2 to be number 2 and the Prev button to lead from I2 to I1.
    Fixture() {
        W = new TFormProperties(nullptr);
        W->show();
        View = NewView();
        A = new TNode(Picture(), QStringLiteral("Computer.bmp"), 100, 100, 32, 32, QStringLiteral("alpha"), View, false);
        B = new TNode(Picture(), QStringLiteral("Computer.bmp"), 400, 100, 32, 32, QStringLiteral("beta"), View, false);
        C1 = new TConnection(View);
        I1 = new TNodeInt(A, C1, 32, 8, View, false, true);
        new TNodeInt(B, C1, 0, 8, View, false, true);
        C2 = new TConnection(View);
        I2 = new TNodeInt(A, C2, 32, 20, View, false, true);
        new TNodeInt(B, C2, 0, 20, View, false, true);
        Seg = new TSegment(100, 400, 400, 4, View, QStringLiteral("lan"), false);
        // Building the objects may mark the model, so the flag is cleared last. From here a true
        // Changed comes from what the test itself did.
        App->Model->Changed = false;
    }
    // A derived destructor's body runs before the base's, so the window goes while the
    // ModelTestEnv part still stands. The view and the model objects are held here as plain
    // pointers and are not deleted by the fixture.
    ~Fixture() { delete W; }

    // Types text into a field emptied first, key by key, as the user does.
    static void Type(QWidget* field, const QString& text) {
        // The casts yield null for the other kind of widget, so one function serves both editors.
        // For a QLineEdit, clear() is a programmatic change: it emits textChanged but not
        // textEdited, so emptying a field here is not the same as a user deleting its text.
        if (auto* e = qobject_cast<QLineEdit*>(field)) e->clear();
        if (auto* m = qobject_cast<QPlainTextEdit*>(field)) m->clear();
        const QStringList lines = text.split(QLatin1Char('\n'));
        // Return is pressed between lines and not after the last: "a\nb" becomes a, Return, b. A
        // text without a line break sends no Return, which keeps line edits free of it.
        for (int k = 0; k < lines.size(); ++k) {
            if (k > 0) QTest::keyClick(field, Qt::Key_Return);
            QTest::keyClicks(field, lines[k]);
        }
    }
    // The field holds all but the last character of text; the user types that one. Typing key
    // by key stores every valid prefix on the way, so this isolates the entry itself.
    static void Enter(QLineEdit* field, const QString& text) {
        field->setText(text.chopped(1));
        QTest::keyClicks(field, text.right(1));
    }
    // Reads the lines as the page shows them, in row order. Compared side by side with Monitored,
    // which reads the model, it reveals a list that was not refreshed after a change.
    QStringList Active() const {
        QStringList texts;
        for (int k = 0; k < W->LB_ActiveServices->count(); ++k) texts << W->LB_ActiveServices->item(k)->text();
        return texts;
    }
    // Keeps the order of ServicesToMonitor, so the comparisons also check that a new service goes
    // to the end.
    static QStringList Monitored(const TNodeInt* i) {
        QStringList texts;
        for (TServiceToMonitor* s : i->ServicesToMonitor) texts << s->Description();
        return texts;
    }
    // Returns null when no line has that text, and the first one if several do. The item belongs
    // to the list, so the pointer must not be used once its line has been removed.
    static QListWidgetItem* Find(QListWidget* list, const QString& text) {
        const auto found = list->findItems(text, Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.front();
    }

    TFormProperties* W = nullptr;
    TFormView* View = nullptr;
    TNode *A = nullptr, *B = nullptr;
    TConnection *C1 = nullptr, *C2 = nullptr;
    TNodeInt *I1 = nullptr, *I2 = nullptr;
    TSegment* Seg = nullptr;
};

// The controls that edit settings an interface can either own or borrow from the default
// interface. Those for the interface's own identity, such as the address, the name and CB_Monitor,
// are left out because they stay editable in both modes. A new settings control belongs in this
// list, or its read-only state goes unchecked.
const QList<QWidget*> SettingsControls(TFormProperties* w) {
    return {w->E_Retries, w->E_Timeout, w->CB_BeepSpeaker, w->CB_RestoreWindow, w->CB_SendMail, w->CB_Alarms,
            w->E_SmtpServer, w->M_ToAddresses, w->E_FromAddress, w->E_SmtpClient, w->M_Message, w->E_IcmpDataSize,
            w->CB_IncludeInReport, w->B_AddService, w->B_RemoveService, w->LB_TcpServices, w->LB_IcmpServices};
}

// Checks that the page is in one of its two modes: own is true when the selected interface uses
// its own settings. A failing QCOMPARE or QVERIFY2 normally returns from this helper and not from
// its caller; the test is marked failed but goes on with its next statement.
void VerifySettingsMode(TFormProperties* w, bool own) {
    const QString caption = own ? "specific interface properties" : "default interface properties, read only";
    for (QGroupBox* g : {w->GB_Alarms, w->GB_Mail, w->GB_Ping, w->GB_Report, w->GB_Services}) QCOMPARE(g->title(), caption);
    // isEnabled() is also false when a parent widget is disabled, so it makes no difference
    // whether the window disables single controls or a whole group. It does not depend on which
    // tab is in front.
    for (QWidget* c : SettingsControls(w)) QVERIFY2(c->isEnabled() == own, qPrintable(c->objectName()));
}

} // namespace

// Apart from placement, each test builds its own Fixture, and a test with a _data slot builds one
// per row, so no selection or model object carries over. Statics set by a test, such as
// SelectedTemplate and ServerPort, are not covered by that.
class tst_FormProperties : public QObject {
    Q_OBJECT
private slots:
    void interfacePage();
    void ipAddress_data();
    void ipAddress();
    void settingsFields_data();
    void settingsFields();
    void identityAndAlarmSwitches();
    void useDefaultProperties();
    void addAndRemoveServices();
    void nodeAndNetwork();
    void segmentAndConnection();
    void discoveredNodeDrop();
    void destroySelected_data();
    void destroySelected();
    void dnsNameResolves();
    void testMail();
    void popupItems_data();
    void popupItems();
    void placement_data();
    void placement();
    void picture();
};

void tst_FormProperties::interfacePage() {
    // The fields are written straight into the model before Select, because it is the selection
    // that loads the page. The argument false asks for an announced selection; popupItems passes
    // true for a quiet one, which leaves the window as it is.
    Fixture f;
    f.I2->InterfaceType = QStringLiteral("serial");
    f.I2->InterfaceName = QStringLiteral("eth1");
    f.I2->DnsName = QStringLiteral("b.test");
    f.I2->EthAddress = QStringLiteral("00-11-22-33-44-55");
    f.I2->Monitor = false;
    f.I2->SetIpAddress(QStringLiteral("10.1.2.3"));
    f.I2->Select(false);
    TFormProperties* w = f.W;
    // The number is the one-based place among the node's interfaces: I2 was the second created on
    // alpha.
    QCOMPARE(w->E_IntNumber->text(), QStringLiteral("2"));
    QCOMPARE(w->ConnectorType->currentText(), QStringLiteral("serial"));
    QCOMPARE(w->ConnectorName->text(), QStringLiteral("eth1"));
    QCOMPARE(w->E_DnsName->text(), QStringLiteral("b.test"));
    QCOMPARE(w->ethaddress->text(), QStringLiteral("00-11-22-33-44-55"));
    QCOMPARE(w->E_IpAddress->text(), QStringLiteral("10.1.2.3"));
    QCOMPARE(FieldColor(w->E_IpAddress), clWhite);
    QVERIFY(!w->CB_Monitor->isChecked());
    QVERIFY(w->CB_UseDefaults->isChecked());
    // The settings shown are the defaults', read only.
    QCOMPARE(w->E_Retries->text(), QStringLiteral("3"));
    QCOMPARE(w->E_Timeout->text(), QStringLiteral("1000"));
    QCOMPARE(w->E_IcmpDataSize->text(), QStringLiteral("32"));
    // The expected value is read from the default interface and not spelled out, so this holds
    // whatever server address the defaults carry.
    QCOMPARE(w->E_SmtpServer->text(), App->DefaultInterface->Settings->Mail.SmtpServerAddress);
    QCOMPARE(w->M_ToAddresses->toPlainText(), App->DefaultInterface->Settings->Mail.ToAddresses.join('\n'));
    QCOMPARE(f.Active(), QStringList{"Ping"});
    VerifySettingsMode(w, false);

    // Stepping through the node's interfaces; nothing before the first or after the last.
    w->B_Next->click();
    QCOMPARE(TNodeInt::GetSelected(), f.I2);
    w->B_Prev->click();
    QCOMPARE(TNodeInt::GetSelected(), f.I1);
    QCOMPARE(w->E_IntNumber->text(), QStringLiteral("1"));
    // This text is what IpAddress holds for an interface without a valid address. The page shows
    // it like an address, and other tests compare against it to prove that nothing was stored.
    QCOMPARE(w->E_IpAddress->text(), QStringLiteral("no ip address"));
    w->B_Prev->click();
    QCOMPARE(TNodeInt::GetSelected(), f.I1);
    // From I1 the first click reaches I2, and the second has nowhere to go and must leave the
    // selection there.
    w->B_Next->click();
    w->B_Next->click();
    QCOMPARE(TNodeInt::GetSelected(), f.I2);

    // A node without interfaces clears the page.
    auto* lone = new TNode(ModelTestEnv::Picture(), QStringLiteral("Computer.bmp"), 100, 300, 32, 32,
                           QStringLiteral("lone"), f.View, false);
    // The node has no interface to show, so the interface page has to be emptied and not left with
    // I2's values. The node sheet also comes to the front, as checked below.
    lone->SelectPlus(false);
    QCOMPARE(w->E_IntNumber->text(), QStringLiteral("No Interface Selected"));
    for (QLineEdit* e : {w->ConnectorName, w->E_DnsName, w->E_IpAddress, w->ethaddress}) QVERIFY(e->text().isEmpty());
    QVERIFY(!w->CB_Monitor->isChecked() && !w->CB_UseDefaults->isChecked());
    QCOMPARE(w->LB_ActiveServices->count(), 0);
    QCOMPARE(w->PageControl1->currentWidget(), w->TS_Node);
    // Typing there reaches no interface, not even the one the class still holds as selected.
    const QString before = f.I2->IpAddress;
    // Here the page is empty while the class still has I2 as its selected interface. Handlers that
    // relied on that pointer alone would write this address and name into I2.
    Fixture::Type(w->E_IpAddress, QStringLiteral("10.9.9.9"));
    Fixture::Type(w->ConnectorName, QStringLiteral("x"));
    QCOMPARE(f.I2->IpAddress, before);
    QCOMPARE(f.I2->InterfaceName, QStringLiteral("eth1"));
    QCOMPARE(f.BugLines(), QStringList());
}

void tst_FormProperties::ipAddress_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("form"); // what is stored of a valid text ("": as typed)
    QTest::newRow("three fields") << "10.0.0" << false << "";
    QTest::newRow("four fields") << "10.0.0.1" << true << "";
    QTest::newRow("five fields") << "10.0.0.1.5" << false << "";
    QTest::newRow("above 255") << "10.0.0.256" << false << "";
    QTest::newRow("empty field") << "10..0.1" << false << "";
    QTest::newRow("upper bounds") << "255.255.255.255" << true << "";
    QTest::newRow("ipv6") << "fd00:211::2" << true << "";
    // The stored form is lower case, drops leading zeros and folds the longest run of zero groups:
    // 0211 becomes 211, the five groups of 0 become "::", and 0002 becomes 2.
    QTest::newRow("ipv6, long form") << "FD00:0211:0:0:0:0:0:0002" << true << "fd00:211::2";
    QTest::newRow("ipv6, cut") << "fd00:211:" << false << "";
    QTest::newRow("ipv4-mapped") << "::ffff:10.0.0.1" << false << "";
}

// Follows one entry to each place that shows or keeps the address: the field's colour, the
// interface, its label in the view and its line in the tree. They must agree after a refused entry
// as well as after an accepted one.
void tst_FormProperties::ipAddress() {
    QFETCH(QString, typed);
    QFETCH(bool, valid);
    QFETCH(QString, form);
    Fixture f;
    f.I1->Select(false);
    Fixture::Enter(f.W->E_IpAddress, typed);
    QCOMPARE(FieldColor(f.W->E_IpAddress), valid ? clWhite : clYellow);
    // An accepted text is stored as typed unless the row gives another form. After a refusal the
    // initial "no ip address" must still be there: the part that Enter puts in with setText is not
    // stored either.
    const QString stored = valid ? (form.isEmpty() ? typed : form) : QStringLiteral("no ip address");
    QCOMPARE(f.I1->IpAddressValid(), valid);
    QCOMPARE(f.I1->IpAddress, stored);
    QCOMPARE(f.I1->Balloon->text(), stored);
    QCOMPARE(TreeItem(f.I1)->text(0), stored);
    // Selecting I1 and filling the field by setText must leave the flag alone, so it is true
    // exactly when the last key made a valid address.
    QCOMPARE(App->Model->Changed, valid);
    // Selecting the interface again shows the stored address in white.
    f.I2->Select(false);
    f.I1->Select(false);
    QCOMPARE(f.W->E_IpAddress->text(), stored);
    QCOMPARE(FieldColor(f.W->E_IpAddress), clWhite);
}

// The rows stand on both sides of each limit: retries from 1 to 100, timeout from 10 to 10000,
// data size from 0 to 2000. No accepted value is negative, which leaves -1 free to mean refused. A
// size of 5 is accepted but stored as 4, so the field and the setting may differ without a yellow
// field.
void tst_FormProperties::settingsFields_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("stored"); // -1: refused
    QTest::newRow("retries 1") << "E_Retries" << "1" << 1;
    QTest::newRow("retries 100") << "E_Retries" << "100" << 100;
    QTest::newRow("retries 0") << "E_Retries" << "0" << -1;
    QTest::newRow("retries 101") << "E_Retries" << "101" << -1;
    QTest::newRow("retries text") << "E_Retries" << "3x" << -1;
    QTest::newRow("timeout 10") << "E_Timeout" << "10" << 10;
    QTest::newRow("timeout 10000") << "E_Timeout" << "10000" << 10000;
    QTest::newRow("timeout 9") << "E_Timeout" << "9" << -1;
    QTest::newRow("timeout 10001") << "E_Timeout" << "10001" << -1;
    QTest::newRow("size 5 rounds down") << "E_IcmpDataSize" << "5" << 4;
    QTest::newRow("size 0") << "E_IcmpDataSize" << "0" << 0;
    QTest::newRow("size 2000") << "E_IcmpDataSize" << "2000" << 2000;
    QTest::newRow("size 2001") << "E_IcmpDataSize" << "2001" << -1;
    QTest::newRow("size negative") << "E_IcmpDataSize" << "-2" << -1;
}

void tst_FormProperties::settingsFields() {
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(int, stored);
    Fixture f;
    f.I1->Select(false);
    f.W->CB_UseDefaults->click(); // own settings: the fields become editable
    // A reference into the interface's own settings, so it shows what the window writes later
    // without being fetched again.
    TSettings& own = *f.I1->Settings.Edit();
    // The three values differ from the defaults (3, 1000 and 32) and from the numbers in the rows.
    // An unchanged 7, 777 or 64 therefore proves a refusal and cannot be mistaken for a default or
    // for the typed value.
    own.Alarm.Retries = 7;
    own.Ping.Timeout = 777;
    own.Ping.IcmpDataSize = 64;
    // A copy, not a reference: a reference would follow a wrong write into the defaults, and the
    // comparisons at the end would then always agree.
    const TSettings defaults = *App->DefaultInterface->Settings;
    // Clearing the defaults box marks the model as changed, so the flag is reset before the entry
    // under test.
    App->Model->Changed = false;
    // The row names the field by its object name, which has to equal the member's name for
    // findChild to find it. A renamed field gives null and fails on the next line.
    auto* edit = f.W->findChild<QLineEdit*>(field);
    QVERIFY(edit && edit->isEnabled());
    Fixture::Enter(edit, typed);
    const int value = field == "E_Retries" ? own.Alarm.Retries : field == "E_Timeout" ? own.Ping.Timeout : own.Ping.IcmpDataSize;
    const int before = field == "E_Retries" ? 7 : field == "E_Timeout" ? 777 : 64;
    // Two traced rows: "5" in the size field gives 4, and "2001" leaves the 64 set above. For the
    // timeout "10001" the field first holds 1000, a valid value, yet 777 has to remain because no
    // key was typed for it.
    QCOMPARE(value, stored < 0 ? before : stored);
    QCOMPARE(FieldColor(edit), stored < 0 ? clYellow : clWhite);
    QCOMPARE(App->Model->Changed, stored >= 0);
    // The default interface's settings are never the ones written.
    QCOMPARE(App->DefaultInterface->Settings->Alarm.Retries, defaults.Alarm.Retries);
    QCOMPARE(App->DefaultInterface->Settings->Ping.Timeout, defaults.Ping.Timeout);
    QCOMPARE(App->DefaultInterface->Settings->Ping.IcmpDataSize, defaults.Ping.IcmpDataSize);
}

void tst_FormProperties::identityAndAlarmSwitches() {
    Fixture f;
    TFormProperties* w = f.W;
    f.I1->Select(false);
    w->CB_UseDefaults->click();
    TSettings& own = *f.I1->Settings.Edit();

    // The type is an editable combo box, so the keys go to the line edit inside it. The text typed
    // need not be one of its entries.
    Fixture::Type(w->ConnectorType->lineEdit(), QStringLiteral("token ring"));
    Fixture::Type(w->ConnectorName, QStringLiteral("eth0"));
    Fixture::Type(w->ethaddress, QStringLiteral("aa-bb-cc-dd-ee-ff"));
    QCOMPARE(f.I1->InterfaceType, QStringLiteral("token ring"));
    QCOMPARE(f.I1->InterfaceName, QStringLiteral("eth0"));
    QCOMPARE(f.I1->EthAddress, QStringLiteral("aa-bb-cc-dd-ee-ff"));

    // Each switch writes its own flag only, and only a real change marks the model.
    const struct {
        QCheckBox* box;
        // The flag is a function so that it reads the model at the moment of the call. The same
        // row can then give the value before and after the click; a stored bool would keep the old
        // one.
        std::function<bool()> flag;
    } switches[] = {
        {w->CB_Monitor, [&] { return f.I1->Monitor; }},
        {w->CB_BeepSpeaker, [&] { return own.Alarm.BeepSpeaker; }},
        {w->CB_RestoreWindow, [&] { return own.Alarm.RestoreWindow; }},
        {w->CB_SendMail, [&] { return own.Alarm.SendMail; }},
        {w->CB_Alarms, [&] { return own.Alarm.AddToWindow; }},
        {w->CB_IncludeInReport, [&] { return own.Report.IncludeInReport; }},
    };
    // Changed is cleared for each switch, or the first click would satisfy the check for all that
    // follow. The box must already agree with its flag before the click; otherwise the click would
    // write the value the flag already has.
    for (const auto& s : switches) {
        App->Model->Changed = false;
        const bool was = s.flag();
        QCOMPARE(s.box->isChecked(), was);
        s.box->click();
        QCOMPARE(s.flag(), !was);
        QVERIFY2(App->Model->Changed, qPrintable(s.box->objectName()));
    }
    // Looks back at three flags after the whole loop. Monitor and BeepSpeaker were flipped early,
    // so a later switch that wrote one of them as well would show up here.
    QVERIFY(!f.I1->Monitor && !own.Alarm.BeepSpeaker && own.Report.IncludeInReport);

    // Mail fields: an invalid server address is refused, blank recipient lines are dropped.
    Fixture::Type(w->E_SmtpServer, QStringLiteral("192.0.2"));
    // No beginning of "192.0.2" is a complete address, so typing it key by key stores nothing on
    // the way. The interface's own server address still equals the default's, which is what it
    // started with.
    QCOMPARE(own.Mail.SmtpServerAddress, App->DefaultInterface->Settings->Mail.SmtpServerAddress);
    QCOMPARE(FieldColor(w->E_SmtpServer), clYellow);
    Fixture::Type(w->E_SmtpServer, QStringLiteral("192.0.2.7"));
    QCOMPARE(own.Mail.SmtpServerAddress, QStringLiteral("192.0.2.7"));
    Fixture::Type(w->M_ToAddresses, QStringLiteral("a@x.test\n   \n b@x.test"));
    QCOMPARE(own.Mail.ToAddresses, (QStringList{"a@x.test", " b@x.test"}));
    Fixture::Type(w->M_Message, QStringLiteral("line 1\nline 2"));
    QCOMPARE(own.Mail.Contents, (QStringList{"line 1", "line 2"}));
    Fixture::Type(w->E_FromAddress, QStringLiteral("me@x.test"));
    Fixture::Type(w->E_SmtpClient, QStringLiteral("host.x.test"));
    QCOMPARE(own.Mail.FromAddress, QStringLiteral("me@x.test"));
    QCOMPARE(own.Mail.SmtpClientAddress, QStringLiteral("host.x.test"));

    // Loading another interface writes nothing back into this one or the model flag.
    App->Model->Changed = false;
    // Loading sets every field by program and so sends change signals. Handlers that took those
    // for typing would store I2's values in I1 or mark the model. The recipients come back without
    // the blank line because they are rebuilt from the stored list.
    f.I2->Select(false);
    f.I1->Select(false);
    QVERIFY(!App->Model->Changed);
    QCOMPARE(w->M_ToAddresses->toPlainText(), QStringLiteral("a@x.test\n b@x.test"));
    QCOMPARE(f.BugLines(), QStringList());
}

void tst_FormProperties::useDefaultProperties() {
    Fixture f;
    TFormProperties* w = f.W;
    TService* ftp = ServicesList->FindTcp(QStringLiteral("ftp"));
    QVERIFY(ftp);
    // The own selection is reduced to ftp while the defaults monitor Ping. With nothing in common,
    // the monitored list tells which of the two settings is in force. Selecting the interface must
    // not bring ftp in yet, since it still uses the defaults.
    f.I1->Settings.Edit()->SelectedServices.Clear();
    f.I1->Settings.Edit()->SelectedServices.Add(ftp);
    f.I1->Select(false);
    QCOMPARE(Fixture::Monitored(f.I1), QStringList{"Ping"});

    // Clearing the box makes the interface its own settings source and rebuilds the monitored
    // services from its own selection: Ping goes and ftp comes, in the model and in the list.
    w->CB_UseDefaults->click();
    // QCOMPARE needs both arguments to have the same type, so the interface is cast to the base
    // class in which SettingsSource is declared.
    QCOMPARE(f.I1->SettingsSource, static_cast<TRootNodeInt*>(f.I1));
    QCOMPARE(Fixture::Monitored(f.I1), QStringList{ftp->Description()});
    QCOMPARE(f.Active(), QStringList{ftp->Description()});
    QVERIFY(App->Model->Changed);
    VerifySettingsMode(w, true);
    QCOMPARE(w->E_Retries->text(), QString::number(f.I1->Settings->Alarm.Retries));

    // The second click goes back to the default interface as source. The service objects are
    // replaced again, but the interface's own settings are not overwritten by the defaults.
    w->CB_UseDefaults->click();
    QCOMPARE(f.I1->SettingsSource, static_cast<TRootNodeInt*>(App->DefaultInterface));
    QCOMPARE(Fixture::Monitored(f.I1), QStringList{"Ping"});
    QCOMPARE(f.Active(), QStringList{"Ping"});
    VerifySettingsMode(w, false);
    // The interface's own selection is kept for when the box is cleared again.
    QVERIFY(f.I1->Settings->SelectedServices.Contains(ftp));
    QCOMPARE(f.BugLines(), QStringList());
}

void tst_FormProperties::addAndRemoveServices() {
    Fixture f;
    TFormProperties* w = f.W;
    TService* ftp = ServicesList->FindTcp(QStringLiteral("ftp"));
    f.I1->Select(false);
    // Catalogue lists, in catalogue order, filled when the window is shown.
    int tcpCount = 0;
    // Counts the TCP entries by their type, so the check follows the catalogue when services are
    // added to it. The ICMP service has its own list, with one entry.
    for (TService* s : *ServicesList) tcpCount += dynamic_cast<TServiceTcp*>(s) ? 1 : 0;
    QCOMPARE(w->LB_TcpServices->count(), tcpCount);
    QCOMPARE(w->LB_IcmpServices->count(), 1);

    // While the defaults are used nothing can be added or removed.
    QListWidgetItem* ftpItem = Fixture::Find(w->LB_TcpServices, ftp->Description());
    QVERIFY(ftpItem);
    w->LB_TcpServices->setCurrentItem(ftpItem);
    // The signal is emitted directly, so it reaches the handler although the list is disabled in
    // this mode and would take no real double click. The handler itself must therefore see that
    // the defaults are in use and do nothing.
    emit w->LB_TcpServices->itemDoubleClicked(ftpItem);
    w->LB_ActiveServices->setCurrentRow(0);
    emit w->LB_ActiveServices->itemDoubleClicked(w->LB_ActiveServices->item(0));
    QCOMPARE(Fixture::Monitored(f.I1), QStringList{"Ping"});

    w->CB_UseDefaults->click();
    // Counted after the switch to own settings, which replaces the monitored services. From here
    // just the adding and removing below move it: one more, then back.
    const int registered = TServiceToMonitor::ClassVar().List.Count();
    App->Model->Changed = false;
    w->LB_TcpServices->setCurrentItem(ftpItem);
    // Adding has to reach five places: the interface's services, the page's list, the stored
    // selection, the register of all services and the tree. The stored selection is the one that
    // outlives a switch to the defaults and back.
    w->B_AddService->click();
    QCOMPARE(Fixture::Monitored(f.I1), (QStringList{"Ping", ftp->Description()}));
    QCOMPARE(f.Active(), (QStringList{"Ping", ftp->Description()}));
    QVERIFY(f.I1->Settings->SelectedServices.Contains(ftp));
    QCOMPARE(TServiceToMonitor::ClassVar().List.Count(), registered + 1);
    QVERIFY(App->Model->Changed);
    QVERIFY(TreeItem(f.I1->ActiveTcp(ftp)));
    // Adding a service already monitored adds nothing.
    w->B_AddService->click();
    QCOMPARE(Fixture::Monitored(f.I1).size(), 2);

    // A click on a catalogue list clears the other one's selection.
    QListWidgetItem* ping = w->LB_IcmpServices->item(0);
    w->LB_IcmpServices->setCurrentItem(ping);
    emit w->LB_IcmpServices->itemClicked(ping);
    // At most one of the two catalogue lists keeps a selection, so it stays clear which service
    // the add button means.
    QVERIFY(w->LB_TcpServices->selectedItems().isEmpty());

    // A click on a monitored line selects that service; removing destroys it.
    QListWidgetItem* line = Fixture::Find(w->LB_ActiveServices, ftp->Description());
    w->LB_ActiveServices->setCurrentItem(line);
    emit w->LB_ActiveServices->itemClicked(line);
    QCOMPARE(TServiceToMonitor::GetSelected(), f.I1->ActiveTcp(ftp));
    App->Model->Changed = false;
    // Removal undoes each part of the addition. The class's selected pointer must become null too,
    // since the service it pointed to no longer exists. The list's line goes as well, so the
    // variable line must not be used after this.
    w->B_RemoveService->click();
    QCOMPARE(Fixture::Monitored(f.I1), QStringList{"Ping"});
    QCOMPARE(f.Active(), QStringList{"Ping"});
    QVERIFY(!f.I1->Settings->SelectedServices.Contains(ftp));
    QCOMPARE(TServiceToMonitor::ClassVar().List.Count(), registered);
    QCOMPARE(TServiceToMonitor::GetSelected(), nullptr);
    QVERIFY(App->Model->Changed);

    // Double clicks: on a catalogue entry adds it, on a monitored line removes it.
    emit w->LB_TcpServices->itemDoubleClicked(ftpItem);
    QCOMPARE(Fixture::Monitored(f.I1), (QStringList{"Ping", ftp->Description()}));
    // Row 0 is Ping, which was there first, and ftp stands below it. Removing Ping shows that the
    // ICMP service gets no special protection and that ftp stays.
    w->LB_ActiveServices->setCurrentRow(0);
    emit w->LB_ActiveServices->itemDoubleClicked(w->LB_ActiveServices->item(0));
    QCOMPARE(Fixture::Monitored(f.I1), QStringList{ftp->Description()});
    QVERIFY(!f.I1->Settings->SelectedServices.Contains(ServicesList->Icmp()));
    // The other interface was never touched.
    QCOMPARE(Fixture::Monitored(f.I2), QStringList{"Ping"});
    QCOMPARE(f.BugLines(), QStringList());
}

void tst_FormProperties::nodeAndNetwork() {
    Fixture f;
    TFormProperties* w = f.W;
    f.A->SelectPlus(false);
    QCOMPARE(w->PageControl1->currentWidget(), w->TS_Node);
    QCOMPARE(w->EditItemName->text(), QStringLiteral("alpha"));
    App->Model->Changed = false;
    Fixture::Type(w->EditItemName, QStringLiteral("gateway"));
    QCOMPARE(f.A->Name(), QStringLiteral("gateway"));
    QCOMPARE(TreeItem(f.A)->text(0), QStringLiteral("gateway"));
    QVERIFY(App->Model->Changed);
    // An emptied name fails like other fields: yellow, and the node keeps its name.
    App->Model->Changed = false;
    // setText puts in a character without storing it, and the Backspace then empties the field as
    // a user would. The clear() in Type would not do, as it is no key press. The name must still
    // be "gateway" and not "x".
    w->EditItemName->setText(QStringLiteral("x"));
    QTest::keyClick(w->EditItemName, Qt::Key_Backspace);
    QVERIFY(w->EditItemName->text().isEmpty());
    QCOMPARE(w->EditItemName->palette().color(QPalette::Base), QColor(Qt::yellow));
    QCOMPARE(f.A->Name(), QStringLiteral("gateway"));
    QCOMPARE(TreeItem(f.A)->text(0), QStringLiteral("gateway"));
    QVERIFY(!App->Model->Changed);
    // One valid character is enough to recover: the field turns white, and the name in the tree
    // follows from the first key.
    QTest::keyClicks(w->EditItemName, QStringLiteral("g"));
    QCOMPARE(w->EditItemName->palette().color(QPalette::Base), QColor(Qt::white));
    QCOMPARE(TreeItem(f.A)->text(0), QStringLiteral("g"));
    Fixture::Type(w->EditItemName, QStringLiteral("gateway"));
    Fixture::Type(w->M_Memo, QStringLiteral("rack 4\nsecond floor"));
    QCOMPARE(f.A->Memo, (QStringList{"rack 4", "second floor"}));
    f.B->Select(false);
    QCOMPARE(w->EditItemName->text(), QStringLiteral("beta"));
    QVERIFY(w->M_Memo->toPlainText().isEmpty());
    QCOMPARE(f.A->Memo.size(), 2); // loading beta wrote nothing into alpha
    // This takes the selection away while the node object lives on; it is still read below. The
    // page then shows a fixed text in place of a name, and typing over it must not rename beta.
    f.B->SelectDestroy(false);
    QCOMPARE(w->EditItemName->text(), QStringLiteral("No Node selected"));
    Fixture::Type(w->EditItemName, QStringLiteral("ghost"));
    QCOMPARE(f.B->Name(), QStringLiteral("beta"));

    f.View->Select(false);
    QCOMPARE(w->PageControl1->currentWidget(), w->TS_Network);
    QCOMPARE(w->FormCaption->text(), QStringLiteral("Net"));
    QCOMPARE(w->FormCaption->maxLength(), 60);
    App->Model->Changed = false;
    Fixture::Type(w->FormCaption, QStringLiteral("Office"));
    QCOMPARE(f.View->Caption(), QStringLiteral("Office"));
    QCOMPARE(TreeItem(f.View)->text(0), QStringLiteral("Office"));
    QVERIFY(App->Model->Changed);

    // Paper size and orientation reshape the page.
    const int a4Width = f.View->PageWidth, a4Height = f.View->PageHeight;
    App->Model->Changed = false;
    // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user. The
    // signal is sent by hand so that the window acts on the new size.
    w->CB_PaperSize->setCurrentIndex(1);
    emit w->CB_PaperSize->activated(1);
    QCOMPARE(f.View->PaperSize, 1);
    QVERIFY(f.View->PageWidth > a4Width);
    QVERIFY(f.View->PageHeight > a4Height);
    QVERIFY(App->Model->Changed);
    // Measured after the change of paper. Turning the page has to swap these two numbers and not
    // those of the first size.
    const int a3Width = f.View->PageWidth, a3Height = f.View->PageHeight;
    w->RG_OrientationButtons->button(1)->click();
    QCOMPARE(f.View->Orientation, 1);
    QCOMPARE(f.View->PageWidth, a3Height);
    QCOMPARE(f.View->PageHeight, a3Width);
    App->Model->Changed = false;
    // Clicking a button that is already checked still emits its clicked signal, so the handler has
    // to compare with the view's present orientation before it marks the model.
    w->RG_OrientationButtons->button(1)->click(); // the same orientation again changes nothing
    QVERIFY(!App->Model->Changed);

    // Another view loads its own values.
    auto* other = ModelTestEnv::NewView(QStringLiteral("Lab"));
    // The first view now has paper 1 and orientation 1. A new view still has 0 for both, so the
    // controls must be loaded from the view selected and not keep their last state.
    other->Select(false);
    QCOMPARE(w->FormCaption->text(), QStringLiteral("Lab"));
    QCOMPARE(w->CB_PaperSize->currentIndex(), 0);
    QVERIFY(w->RG_OrientationButtons->button(0)->isChecked());
    QCOMPARE(f.BugLines(), QStringList());
}

void tst_FormProperties::segmentAndConnection() {
    Fixture f;
    TFormProperties* w = f.W;
    // An entry is an address, followed by a space and a name when one is known. The list is filled
    // before Select, which is what loads it into the page.
    f.Seg->Discovered = QStringList{"10.0.0.1 a.test", "10.0.0.2"};
    f.Seg->Select(false);
    QCOMPARE(w->PageControl1->currentWidget(), w->TS_Segment);
    QCOMPARE(w->E_SegmentName->text(), QStringLiteral("lan"));
    QCOMPARE(w->L_NumDisc->text(), QStringLiteral("2"));
    QCOMPARE(w->LB_Discover->count(), 2);
    QCOMPARE(w->B_Discover->text(), QStringLiteral("Discover"));
    Fixture::Type(w->E_SegmentName, QStringLiteral("backbone"));
    QCOMPARE(f.Seg->Name(), QStringLiteral("backbone"));
    Fixture::Type(w->E_NetworkAddress, QStringLiteral("10.0.0.0"));
    QCOMPARE(f.Seg->NetworkAddress, QStringLiteral("10.0.0.0"));
    // An invalid netmask after an unsaved change keeps the model marked changed.
    QVERIFY(App->Model->Changed);
    Fixture::Type(w->E_Netmask, QStringLiteral("255.255.0"));
    QCOMPARE(FieldColor(w->E_Netmask), clYellow);
    QVERIFY(f.Seg->Netmask.isEmpty());
    QVERIFY(App->Model->Changed);
    App->Model->Changed = false;
    Fixture::Type(w->E_Netmask, QStringLiteral("255.255.255.0"));
    QCOMPARE(f.Seg->Netmask, QStringLiteral("255.255.255.0"));
    QVERIFY(App->Model->Changed);
    // An IPv6 segment: the network in its RFC 5952 form, the netmask field a prefix length.
    Fixture::Type(w->E_NetworkAddress, QStringLiteral("FD00:211:0::"));
    QCOMPARE(f.Seg->NetworkAddress, QStringLiteral("fd00:211::"));
    Fixture::Enter(w->E_Netmask, QStringLiteral("255.255.255.0"));
    QCOMPARE(FieldColor(w->E_Netmask), clYellow);
    Fixture::Type(w->E_Netmask, QStringLiteral("/x"));
    QCOMPARE(FieldColor(w->E_Netmask), clYellow);
    QCOMPARE(f.Seg->Netmask, QStringLiteral("255.255.255.0"));
    Fixture::Type(w->E_Netmask, QStringLiteral("/64"));
    QCOMPARE(FieldColor(w->E_Netmask), clWhite);
    QCOMPARE(f.Seg->Netmask, QStringLiteral("/64"));
    // Going back to an IPv4 network makes the dotted form valid again, so the rule follows the
    // current address and not the first one entered.
    Fixture::Type(w->E_NetworkAddress, QStringLiteral("10.0.0.0"));
    Fixture::Type(w->E_Netmask, QStringLiteral("255.255.255.0"));
    QCOMPARE(f.Seg->Netmask, QStringLiteral("255.255.255.0"));
    // The button starts and stops the shown segment's sweep; another segment's sweep ending
    // leaves its caption alone.
    auto* other = new TSegment(100, 600, 400, 4, f.View, QStringLiteral("other"), true);
    other->NetworkAddress = QStringLiteral("10.1.0.0");
    other->Netmask = QStringLiteral("255.255.255.0");
    // This sweep runs while the other segment gets selected. The caption must follow the segment
    // on the page, so it reads "Discover" although a sweep is under way.
    other->StartDiscover();
    f.Seg->Select(false);
    QCOMPARE(w->B_Discover->text(), QStringLiteral("Discover"));
    w->B_Discover->click();
    QVERIFY(f.Seg->Discovering());
    QCOMPARE(w->B_Discover->text(), QStringLiteral("Stop"));
    other->StopDiscover();
    QCOMPARE(w->B_Discover->text(), QStringLiteral("Stop"));
    w->B_Discover->click();
    QVERIFY(!f.Seg->Discovering());
    QCOMPARE(w->B_Discover->text(), QStringLiteral("Discover"));
    // Clearing empties the segment's own list as well as the page, so the entries do not return at
    // the next selection.
    w->B_Clear->click();
    QVERIFY(f.Seg->Discovered.isEmpty());
    QCOMPARE(w->LB_Discover->count(), 0);
    QCOMPARE(w->L_NumDisc->text(), QStringLiteral("0"));

    f.C1->Draww(true); // routed, as a finished connection is
    f.C1->Select(false);
    QCOMPARE(w->PageControl1->currentWidget(), w->TS_Connection);
    Fixture::Type(w->ConnectionId, QStringLiteral("fibre 12"));
    QCOMPARE(f.C1->ConnectionId, QStringLiteral("fibre 12"));
    QCOMPARE(f.C1->Balloon->text(), QStringLiteral("fibre 12"));
    QVERIFY(f.C1->Balloon->width() > 0);
    // The Id can be read: it covers no interface's address label.
    for (TNodeInt* i : TNodeInt::ClassVar().List)
        QVERIFY2(!f.C1->Balloon->geometry().intersects(i->Balloon->geometry()), qPrintable(i->IpAddress));
    // Unlike a node's name, the Id may be emptied by the user. The empty text is stored, and the
    // label shrinks to width 0 so that it no longer takes up room in the view.
    w->ConnectionId->selectAll();
    QTest::keyClick(w->ConnectionId, Qt::Key_Backspace);
    QVERIFY(f.C1->ConnectionId.isEmpty());
    QCOMPARE(f.C1->Balloon->width(), 0);
    f.C1->SelectDestroy(false);
    QCOMPARE(w->ConnectionId->text(), QStringLiteral("No Connection Selected"));
    f.Seg->SelectDestroy(false);
    QCOMPARE(w->E_SegmentName->text(), QStringLiteral("No Segment Selected"));
    QCOMPARE(f.BugLines(), QStringList());
}

namespace {
// A template with fixed answers, lent to the window through SelectedTemplate. The drop needs one
// to know the picture, file, name and size of the node it is to make.
class TTestTemplate : public TNodeTemplate {
public:
    QPixmap TemplatePicture() const override { return ModelTestEnv::Picture(); }
    QString TemplateFile() const override { return QStringLiteral("Router.bmp"); }
    QString TemplateName() const override { return QStringLiteral("router"); }
    QSize TemplateSize() const override { return QSize(32, 32); }
};
} // namespace

void tst_FormProperties::discoveredNodeDrop() {
    Fixture f;
    TTestTemplate icon;
    // SelectedTemplate is static and so shared by all tests in this program. The old function is
    // kept here and put back at the end, because the new one refers to icon, which lives just as
    // long as this test.
    const auto palette = TFormProperties::SelectedTemplate;
    TFormProperties::SelectedTemplate = [&icon] { return &icon; };
    f.Seg->Select(false);
    // Hands the segment an answer as a running sweep would, so no packet has to be sent. The page
    // adds the entry at once because this segment is the one shown.
    f.Seg->ReceivedIcmpReply(QStringLiteral("10.0.0.7"));
    QCOMPARE(f.W->LB_Discover->count(), 1);
    QCOMPARE(f.W->L_NumDisc->text(), QStringLiteral("1"));
    f.Seg->CallBack(0, QStringLiteral("printer.test"));
    QCOMPARE(f.W->LB_Discover->item(0)->text(), f.Seg->Discovered.at(0));
    const QString entry = f.Seg->Discovered.at(0);
    QCOMPARE(entry, QStringLiteral("10.0.0.7 printer.test"));
    // The list's entry pressed with the mouse, released over the view's page in another window.
    Views::Widget(f.View)->setGeometry(0, 0, 600, 500);
    Views::Widget(f.View)->show();
    // The view's window is 600 wide from x = 0, so at x = 620 the properties window does not cover
    // it and the drop point lies on the page.
    f.W->move(620, 0);
    QVERIFY(QTest::qWaitForWindowExposed(Views::Widget(f.View)));
    QListWidgetItem* item = f.W->LB_Discover->item(0);
    // Item views receive their mouse events at the viewport, and visualItemRect is given in its
    // coordinates, so the press goes there and not to the list itself.
    QTest::mousePress(f.W->LB_Discover->viewport(), Qt::LeftButton, {}, f.W->LB_Discover->visualItemRect(item).center());
    QVERIFY(Drag::Dragging());
    const int nodes = TNode::ClassVar().List.Count();
    // The release is reported in screen coordinates, because the drag began in one window and ends
    // in another. The point (200, 250) lies well inside the 600 by 500 page.
    Drag::MouseUp(Views::Page(f.View)->mapToGlobal(QPoint(200, 250)));
    QVERIFY(!Drag::Dragging());
    QCOMPARE(TNode::ClassVar().List.Count(), nodes + 1);
    // A new node is appended to the class list, so the count taken before the drop is its index.
    TNode* made = TNode::ClassVar().List[nodes];
    auto* intf = dynamic_cast<TNodeInt*>(made->Interfaces.at(0));
    QVERIFY(intf);
    QCOMPARE(intf->IpAddress, QStringLiteral("10.0.0.7"));
    QCOMPARE(made->Name(), QStringLiteral("printer.test"));
    // The tree names the node by its DNS name too.
    QCOMPARE(TreeItem(made)->text(0), QStringLiteral("printer.test"));
    // The drop also connects the new node to the segment that found it: end 0 of the connection is
    // the node's interface and end 1 the segment's. The dragged entry supplies both the address
    // and, after the space, the node's name.
    QCOMPARE(intf->Connection->Interfaces.size(), size_t(2));
    auto* end = dynamic_cast<TSegmentInt*>(intf->Connection->Interfaces.at(1));
    QVERIFY(end && end->Item == f.Seg);
    TFormProperties::SelectedTemplate = palette;
    QCOMPARE(f.BugLines(), QStringList());
}

void tst_FormProperties::destroySelected_data() {
    QTest::addColumn<bool>("quiet");
    QTest::newRow("quiet: the page keeps the old values") << true;
    QTest::newRow("user command: the page is cleared") << false;
}

// The selected interface goes because its connection is destroyed, not by a command of its own.
// The selection has to become null in both modes; the quiet flag decides just whether the page
// hears of it.
void tst_FormProperties::destroySelected() {
    QFETCH(bool, quiet);
    Fixture f;
    TFormProperties* w = f.W;
    f.I1->SetIpAddress(QStringLiteral("10.0.0.9"));
    f.I1->Select(false);
    QCOMPARE(w->LB_ActiveServices->count(), 1);
    // From here on f.C1 and f.I1 point to destroyed objects and must not be used. The checks read
    // the page, the class's selection and I2.
    f.C1->Destroy(quiet);
    QCOMPARE(TNodeInt::GetSelected(), nullptr);
    QCOMPARE(w->E_IpAddress->text(), quiet ? QStringLiteral("10.0.0.9") : QString());
    QCOMPARE(w->E_IntNumber->text(), quiet ? QStringLiteral("1") : QStringLiteral("No Interface Selected"));
    QCOMPARE(w->LB_ActiveServices->count(), quiet ? 1 : 0);
    // Whatever the page still shows, nothing is written anywhere and nothing breaks.
    const int registered = TServiceToMonitor::ClassVar().List.Count();
    App->Model->Changed = false;
    Fixture::Type(w->E_IpAddress, QStringLiteral("10.0.0.10"));
    Fixture::Type(w->ConnectorName, QStringLiteral("x"));
    // After the quiet destruction the list still shows a line whose service is gone, so clicking
    // and removing it must cope with finding nothing. In the other row the list is empty, item(0)
    // is null and the block is skipped.
    if (QListWidgetItem* line = w->LB_ActiveServices->item(0)) {
        w->LB_ActiveServices->setCurrentItem(line);
        emit w->LB_ActiveServices->itemClicked(line);
        w->B_RemoveService->click();
    }
    w->B_Next->click();
    QVERIFY(!App->Model->Changed);
    QCOMPARE(f.I2->IpAddress, QStringLiteral("no ip address"));
    QCOMPARE(TServiceToMonitor::ClassVar().List.Count(), registered);
    QCOMPARE(f.BugLines(), QStringList());
}

void tst_FormProperties::dnsNameResolves() {
    Fixture f;
    // The look-ups stop before the fixture goes.
    const std::unique_ptr<TFormDns> dns = std::make_unique<TFormDns>(f.Owner);
    TFormDns* FormDns = dns.get();
    f.I1->Select(false);
    // Every key starts a look-up of the name typed so far; only the whole name is typed here,
    // so no look-up leaves this machine.
    Fixture::Enter(f.W->E_DnsName, QStringLiteral("localhost"));
    QCOMPARE(f.I1->DnsName, QStringLiteral("localhost"));
    QVERIFY(App->Model->Changed);
    // The answer arrives through the event loop, which qWaitFor keeps running for up to ten
    // seconds. The address in the model and the text on the page are waited for separately, and
    // then the queue, so that the next look-up starts with none pending.
    QVERIFY(QTest::qWaitFor([&] { return f.I1->IpAddress == QLatin1String("127.0.0.1"); }, 10000));
    QVERIFY(QTest::qWaitFor([&] { return f.W->E_IpAddress->text() == QLatin1String("127.0.0.1"); }, 10000));
    QVERIFY(QTest::qWaitFor([&] { return FormDns->Queue.empty(); }, 10000));
    // A look-up of an interface that is not shown leaves the shown address alone.
    f.I2->DnsName = QStringLiteral("localhost");
    FormDns->ResolveHostname(f.I2);
    QVERIFY(QTest::qWaitFor([&] { return f.I2->IpAddress == QLatin1String("127.0.0.1"); }, 10000));
    f.I1->SetIpAddress(QStringLiteral("10.0.0.1"));
    f.I1->Select(false);
    f.I2->DnsName = QStringLiteral("localhost");
    f.I2->SetIpAddress(QStringLiteral("no ip address"));
    FormDns->ResolveHostname(f.I2);
    QVERIFY(QTest::qWaitFor([&] { return f.I2->IpAddress == QLatin1String("127.0.0.1"); }, 10000));
    EventLoopPasses(); // what the answer shows, it has shown by now
    QCOMPARE(f.W->E_IpAddress->text(), QStringLiteral("10.0.0.1"));
    QCOMPARE(f.BugLines(), QStringList());
}

void tst_FormProperties::testMail() {
    Fixture f;
    TPeer peer(QStringLiteral("aiosmtpd"));
    QVERIFY2(peer.Port > 0, "the aiosmtpd peer did not start");
    // The client's port is a static, so the window's own sending code reaches the local peer
    // without any change to the settings.
    TSmtpClient::ServerPort = peer.Port;
    TFormProperties* w = f.W;
    f.I1->Select(false);
    // The mail fields are read-only while the defaults are used, so the interface needs its own
    // settings before anything can be typed.
    w->CB_UseDefaults->click();
    w->PC_Interface->setCurrentWidget(w->TS_Mail);
    Fixture::Type(w->E_SmtpServer, QStringLiteral("127.0.0.1"));
    Fixture::Type(w->E_SmtpClient, QStringLiteral("monitor.test"));
    Fixture::Type(w->E_FromAddress, QStringLiteral("nyvora@x.test"));
    Fixture::Type(w->M_ToAddresses, QStringLiteral("ops@x.test"));
    Fixture::Type(w->M_Message, QStringLiteral("hello"));
    // The click just starts the sending; the exchange with the peer needs the event loop, which
    // the wait below provides.
    w->Button1->click();
    QVERIFY(QTest::qWaitFor([&] { return !peer.Record().Data.isEmpty(); }, 10000));
    QCOMPARE(peer.Record().Data.size(), 1);
    // The plain address typed by the user appears in angle brackets, and an empty line separates
    // the headers from the text. The headers that the peer adds itself are taken off first, so the
    // rest can be compared exactly.
    QCOMPARE(QStringList{WithoutAddedHeaders(peer.Record().Data.first())}, QStringList{"SUBJECT:testing the Nyvora mail function\r\nTo: <ops@x.test>\r\n"
                                             "FROM: <nyvora@x.test>\r\n\r\nhello\r\n\r\n"});
    QVERIFY(peer.Record().Commands.contains(QStringLiteral("HELO monitor.test")));
    // The interface's settings keep no subject of their own.
    QVERIFY(f.I1->Settings->Mail.Subject.isEmpty());
    // The client hands itself to the release list once the server has closed.
    QVERIFY(QTest::qWaitFor([] { return GarbageList->Count() == 1; }, 10000));
    // Nothing releases the list by itself in this test, so it is done here, and the count must
    // fall from 1 to 0.
    GarbageList->Release();
    QCOMPARE(GarbageList->Count(), 0);
    QCOMPARE(f.BugLines(), QStringList());
}

// The menu and the sheet are given by their object names. QAction::text() returns the & that marks
// the shortcut letter, so the captions have to contain it.
void tst_FormProperties::popupItems_data() {
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("sheet");
    QTest::newRow("node") << "PopupMenu1" << "Node &Properties" << "TS_Node";
    QTest::newRow("network") << "PopupMenu2" << "Network &Properties" << "TS_Network";
    QTest::newRow("interface") << "PopupMenu6" << "Interface &Properties" << "TS_Interface";
    QTest::newRow("segment") << "PopupMenu7" << "Segment &Properties" << "TS_Segment";
    QTest::newRow("connection") << "PopupMenu9" << "Connection &Properties" << "TS_Connection";
}

void tst_FormProperties::popupItems() {
    QFETCH(QString, menu);
    QFETCH(QString, caption);
    QFETCH(QString, sheet);
    Fixture f;
    TPopupMenus* menus = PopupMenus();
    QMenu* m = nullptr;
    for (QMenu* candidate : {menus->PopupMenu1, menus->PopupMenu2, menus->PopupMenu6, menus->PopupMenu7, menus->PopupMenu9})
        if (candidate->objectName() == menu) m = candidate;
    QVERIFY(m);
    const QList<QAction*> actions = m->actions();
    // The three entries read below must exist before they are indexed. The Properties command
    // comes first, set off from the other commands by a separator.
    QVERIFY(actions.size() >= 3);
    QCOMPARE(actions[0]->text(), caption);
    QVERIFY(actions[1]->isSeparator());
    QVERIFY(!actions[2]->isSeparator());
    // The object last selected quietly is shown by the command.
    f.W->hide();
    f.I2->SetIpAddress(QStringLiteral("10.2.2.2"));
    // Each class keeps its own selected object, so these four selections stand side by side and
    // none replaces another. Being quiet, they do not load the hidden window; the command has to
    // do that.
    f.I2->Select(true);
    f.A->Select(true);
    f.Seg->Select(true);
    f.C2->Select(true);
    // Starts from a sheet that is not the expected one: the segment's for the node row and the
    // node's for the others. The right sheet in front is then the command's doing.
    f.W->PageControl1->setCurrentWidget(sheet == "TS_Node" ? f.W->TS_Segment : f.W->TS_Node);
    actions[0]->trigger();
    QVERIFY(f.W->isVisible());
    QCOMPARE(f.W->PageControl1->currentWidget()->objectName(), sheet);
    if (sheet == "TS_Interface") QCOMPARE(f.W->E_IpAddress->text(), QStringLiteral("10.2.2.2"));
    if (sheet == "TS_Node") QCOMPARE(f.W->EditItemName->text(), QStringLiteral("alpha"));
    if (sheet == "TS_Segment") QCOMPARE(f.W->E_SegmentName->text(), QStringLiteral("lan"));
    if (sheet == "TS_Connection") QVERIFY(f.W->ConnectionId->text().isEmpty());
    QCOMPARE(f.BugLines(), QStringList());
}

void tst_FormProperties::placement_data() {
    QTest::addColumn<QPoint>("cursor");
    QTest::addColumn<QPoint>("expected");
    // A 320 x 260 window on a 1024 x 768 screen.
    QTest::newRow("room everywhere") << QPoint(100, 100) << QPoint(100, 100);
    // 900 + 320 is 1220, beyond the screen's 1024, so the window goes to the left of the cursor
    // with a gap of 50: x is 530.
    QTest::newRow("right edge") << QPoint(900, 100) << QPoint(900 - 320 - 50, 100);
    // 700 + 260 is 960, beyond 768. Here the cursor's position is dropped and the window rests 5
    // above the lower edge: y is 503.
    QTest::newRow("bottom edge") << QPoint(100, 700) << QPoint(100, 768 - 260 - 5);
    // 704 + 320 is exactly 1024, so touching the right edge still counts as fitting and x is not
    // moved.
    QTest::newRow("exactly fits") << QPoint(704, 503) << QPoint(704, 503);
}

// PlaceAt is static and gets all it needs as arguments, so neither a window nor a real screen of
// that size is required.
void tst_FormProperties::placement() {
    QFETCH(QPoint, cursor);
    QFETCH(QPoint, expected);
    QCOMPARE(TFormProperties::PlaceAt(cursor, QSize(320, 260), QSize(1024, 768)), expected);
}

void tst_FormProperties::picture() {
    Fixture f;
    f.I1->SetIpAddress(QStringLiteral("192.168.1.10"));
    f.I1->Select(false);
    f.W->PageControl1->setCurrentWidget(f.W->TS_Interface);
    // An unset variable gives an empty text: the checks still run and no picture is written. If it
    // is set, it has to name an existing folder, because saving an image creates none.
    const QString dir = QString::fromLocal8Bit(qgetenv("NYVORA_GRAB_DIR"));
    for (QWidget* tab : {f.W->TS_Properties, f.W->TS_Alarms, f.W->TS_Mail, f.W->TS_Ping, f.W->TS_Services, f.W->TS_Reports}) {
        f.W->PC_Interface->setCurrentWidget(tab);
        const QImage image = f.W->grab().toImage();
        QVERIFY(!image.isNull());
        // No sheet needs more room than the window gives it, so no control is cut off.
        const QSize needed = f.W->minimumSizeHint();
        QVERIFY2(f.W->width() >= needed.width() && f.W->height() >= needed.height(), qPrintable(tab->objectName()));
        // grab() delivers device pixels while size() counts logical ones, so at a ratio of 2 the
        // image is twice as wide and twice as high as the window.
        QCOMPARE(image.size(), f.W->size() * f.W->devicePixelRatio());
        if (!dir.isEmpty()) image.save(dir + QLatin1Char('/') + tab->objectName() + QStringLiteral(".png"));
    }
    // These sheets of the outer tab control are just brought to the front and, if a folder is
    // given, saved; the size checks above cover the interface's inner tabs.
    for (QWidget* page : {f.W->TS_Node, f.W->TS_Network, f.W->TS_Segment, f.W->TS_Connection}) {
        f.W->PageControl1->setCurrentWidget(page);
        if (!dir.isEmpty()) f.W->grab().save(dir + QLatin1Char('/') + page->objectName() + QStringLiteral(".png"));
    }
}

// Supplies main() with a QApplication, which the widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_FormProperties)
#include "tst_FormProperties.moc"
