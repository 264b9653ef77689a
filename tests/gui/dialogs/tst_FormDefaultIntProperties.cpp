// The Default Interface Properties dialog against a real model: it shows the default settings,
// validates on every key, applies everything on "&Ok" (and only what differs) and nothing on
// "&Cancel", rebuilds the monitored services of the interfaces that follow the defaults, redraws
// the turnaround graph when the time-out changes, and sends its test mail to a real SMTP server.
#include "gui/common/U_WidgetProc.h"
#include "model/ModelTestEnv.h"
#include "monitor/SmtpPeer.h"

#include "core/U_GenProc.h"
#include "gui/dialogs/U_FormDefaultIntProperties.h"
#include "gui/history/U_NodeStatistics.h"
#include "model/U_Connection.h"
#include "model/U_Node.h"
#include "model/U_NodeSettings.h"
#include "model/U_ServiceToMonitor.h"
#include "model/U_Services.h"
#include "monitor/U_SMTP_Client.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

namespace {

// Node "alpha" with interface I (follows the defaults) and interface Own (own settings, Ping
// only); the dialog created as at start and shown.
struct Fixture : ModelTestEnv {
    Fixture() {
        W = new TFormDefaultIntProperties(Owner);
        View = NewView();
        A = new TNode(Picture(), QStringLiteral("Computer.bmp"), 100, 100, 32, 32, QStringLiteral("alpha"), View, false);
        B = new TNode(Picture(), QStringLiteral("Computer.bmp"), 400, 100, 32, 32, QStringLiteral("beta"), View, false);
        auto* c1 = new TConnection(View);
        I = new TNodeInt(A, c1, 32, 8, View, false, true);
        new TNodeInt(B, c1, 0, 8, View, false, true);
        auto* c2 = new TConnection(View);
        Own = new TNodeInt(A, c2, 32, 20, View, false, true);
        new TNodeInt(B, c2, 0, 20, View, false, true);
        Own->SetUseDefault(false);
        // Cleared once the model stands, so that a later true value can only come from what the
        // test does.
        App->Model->Changed = false;
        W->ShowForm();
    }
    // The dialog goes first: this body runs before the destructor of the ModelTestEnv base, so the
    // environment is still whole while the dialog is taken down.
    ~Fixture() { delete W; }

    // A reference to the live default settings, not a copy. Tests read it to see what "&Ok" stored
    // and also write through it to change the defaults behind the dialog's back.
    TSettings& Defaults() const { return *App->DefaultInterface->Settings.Edit(); }
    // Looks up by the bare name, such as "http"; the lists show the description, "http (80)".
    static TService* Tcp(const QString& name) { return ServicesList->FindTcp(name); }
    static QStringList Texts(const QListWidget* list) {
        QStringList texts;
        for (int k = 0; k < list->count(); ++k) texts << list->item(k)->text();
        return texts;
    }
    // What an interface really monitors, in list order. Compare Selected(), which gives what the
    // default settings ask for: the two agree for a following interface only after its services
    // have been rebuilt.
    static QStringList Monitored(const TNodeInt* i) {
        QStringList texts;
        for (TServiceToMonitor* s : i->ServicesToMonitor) texts << s->Description();
        return texts;
    }
    QStringList Selected() const {
        QStringList texts;
        for (TService* s : Defaults().SelectedServices) texts << s->Description();
        return texts;
    }
    // Types text into an emptied field key by key, as the user does.
    static void Type(QWidget* field, const QString& text) {
        if (auto* e = qobject_cast<QLineEdit*>(field)) e->clear();
        if (auto* m = qobject_cast<QPlainTextEdit*>(field)) m->clear();
        // Return is pressed between parts, not after the last one. "first\n\tsecond" gives two
        // parts and one Return, while a text ending in a newline has an empty last part and so
        // leaves the cursor on a new empty line. In a line edit Return means "&Ok", so texts for
        // those fields must be a single line.
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (int k = 0; k < lines.size(); ++k) {
            if (k > 0) QTest::keyClick(field, Qt::Key_Return);
            QTest::keyClicks(field, lines[k]);
        }
    }
    // Emits the list's signal directly instead of sending mouse events, after making the entry
    // current as a real click would. The entry must match the whole text. A missing one fails
    // here, before front() would touch an empty list, but the return leaves only this helper and
    // the calling test goes on.
    void DoubleClick(QListWidget* list, const QString& text) const {
        const QList<QListWidgetItem*> found = list->findItems(text, Qt::MatchExactly);
        QVERIFY2(!found.isEmpty(), qPrintable(text));
        list->setCurrentItem(found.front());
        emit list->itemDoubleClicked(found.front());
    }

    TFormDefaultIntProperties* W = nullptr;
    TFormView* View = nullptr;
    TNode *A = nullptr, *B = nullptr;
    TNodeInt *I = nullptr, *Own = nullptr;
};

} // namespace

// Each test makes its own Fixture, and with it a fresh model and dialog, so no edit carries over.
// Most end by comparing BugLines() with an empty list, which fails the test if an error was
// reported on the way even though the fields came out right.
class tst_FormDefaultIntProperties : public QObject {
    Q_OBJECT
private slots:
    void showsDefaults();
    void validation_data();
    void validation();
    void okStoresEveryField();
    void enterConfirmsWhenValid();
    void blankRecipientLines();
    void cancelAfterAddingService();
    void okWithNewServices();
    void okWithReorderedEqualList();
    void removeService();
    void graphRedrawnOnTimeoutChange_data();
    void graphRedrawnOnTimeoutChange();
    void testMail();
    void picture();
};

void tst_FormDefaultIntProperties::showsDefaults() {
    Fixture f;
    TFormDefaultIntProperties* w = f.W;
    QVERIFY(w->isVisible());
    QCOMPARE(w->windowTitle(), QStringLiteral("Nyvora | Default Interface Properties"));
    QVERIFY(w->windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(!(w->windowFlags() & Qt::WindowCloseButtonHint));
    QStringList tabs;
    for (int k = 0; k < w->PageControl1->count(); ++k) tabs << w->PageControl1->tabText(k);
    QCOMPARE(tabs, (QStringList{"Alarms", "Mail", "Ping Settings", "Services", "Reports"}));
    QCOMPARE(w->B_OK->text(), QStringLiteral("&Ok"));
    QCOMPARE(w->B_Cancel->text(), QStringLiteral("&Cancel"));
    // The object names differ from the member names in the case of some letters. Lookups by object
    // name are case-sensitive, so these spellings matter to findChild().
    QCOMPARE(w->CB_BeepSpeaker->objectName(), QStringLiteral("cb_BeepSpeaker"));
    QCOMPARE(w->CB_SendMail->objectName(), QStringLiteral("Cb_SendMail"));
    QCOMPARE(w->B_SendTestMail->text(), QStringLiteral("Send Mail"));
    QCOMPARE(w->GB_Report->toolTip(), QStringLiteral("<Reports Panel>\n\nCheck this box to include the interface in the "
                                                     "Nyvora reports.\nSee also Reports in the main menu."));
    // The factory defaults.
    QCOMPARE(w->E_Retries->text(), QStringLiteral("3"));
    QCOMPARE(w->E_Timeout->text(), QStringLiteral("1000"));
    QCOMPARE(w->E_IcmpDataSize->text(), QStringLiteral("32"));
    QCOMPARE(w->E_SmtpServer->text(), QStringLiteral("192.0.2.25"));
    QCOMPARE(w->E_SmtpClient->text(), QStringLiteral("monitor.example.com"));
    QCOMPARE(w->E_FromAddress->text(), QStringLiteral("john.doe@example.com"));
    QCOMPARE(w->M_ToAddresses->toPlainText(), QStringLiteral("helpdesk@example.com"));
    for (QCheckBox* c : {w->CB_BeepSpeaker, w->CB_RestoreWindow, w->CB_SendMail, w->CB_Alarms}) QVERIFY(c->isChecked());
    QVERIFY(!w->CB_IncludeInReport->isChecked());
    QCOMPARE(Fixture::Texts(w->LB_IcmpServices), QStringList{"Ping"});
    QCOMPARE(Fixture::Texts(w->LB_TcpServices),
             (QStringList{"echo (7)", "ftp (21)", "telnet (23)", "smtp (25)", "dns (53)", "http (80)", "pop3 (110)",
                          "nntp (119)", "imap (143)", "ldap (389)"}));
    QCOMPARE(Fixture::Texts(w->LB_ActiveServices), QStringList{"Ping"});
    QVERIFY(w->B_OK->isEnabled());

    // Showing again reloads from the default interface, whatever was typed before.
    f.Defaults().Alarm.Retries = 7;
    // 55 lies within the accepted 10 to 10000, so the return to 1000 comes from the reload and not
    // from a refused value.
    Fixture::Type(w->E_Timeout, QStringLiteral("55"));
    w->ShowForm();
    QCOMPARE(w->E_Retries->text(), QStringLiteral("7"));
    QCOMPARE(w->E_Timeout->text(), QStringLiteral("1000"));
    QCOMPARE(f.BugLines(), QStringList());
}

// Rows sit on both sides of each limit: retries 1 to 100, time-out 10 to 10000, data size 0 to
// 2000 and even. The size above the range is 2002 because 2001 would also fail for being odd and
// prove nothing about the limit. The first column is the object name by which the test finds the
// field.
void tst_FormDefaultIntProperties::validation_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("valid");
    QTest::newRow("retries 1") << "E_Retries" << "1" << true;
    QTest::newRow("retries 100") << "E_Retries" << "100" << true;
    QTest::newRow("retries 0") << "E_Retries" << "0" << false;
    QTest::newRow("retries 101") << "E_Retries" << "101" << false;
    QTest::newRow("retries text") << "E_Retries" << "3x" << false;
    QTest::newRow("time-out 10") << "E_Timeout" << "10" << true;
    QTest::newRow("time-out 10000") << "E_Timeout" << "10000" << true;
    QTest::newRow("time-out 9") << "E_Timeout" << "9" << false;
    QTest::newRow("time-out 10001") << "E_Timeout" << "10001" << false;
    QTest::newRow("server address") << "E_SmtpServer" << "127.0.0.1" << true;
    QTest::newRow("server, three fields") << "E_SmtpServer" << "127.0.0" << false;
    QTest::newRow("server name") << "E_SmtpServer" << "mail.test" << false;
    QTest::newRow("size 0") << "E_IcmpDataSize" << "0" << true;
    QTest::newRow("size 2000") << "E_IcmpDataSize" << "2000" << true;
    QTest::newRow("odd size 33") << "E_IcmpDataSize" << "33" << false;
    QTest::newRow("size 2002") << "E_IcmpDataSize" << "2002" << false;
    QTest::newRow("size -2") << "E_IcmpDataSize" << "-2" << false;
}

void tst_FormDefaultIntProperties::validation() {
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(bool, valid);
    Fixture f;
    auto* edit = f.W->findChild<QLineEdit*>(field);
    QVERIFY(edit);
    Fixture::Type(edit, typed);
    // Only the state after the last key counts. Typing "10000" passes through "1", which is below
    // the limit, and then through values that are valid, so the button and the colour have to
    // follow each key.
    QCOMPARE(f.W->B_OK->isEnabled(), valid);
    QCOMPARE(FieldColor(edit), valid ? clWhite : clYellow);
    // Nothing reaches the defaults before "&Ok"; an invalid field keeps "&Ok" from acting.
    QCOMPARE(f.Defaults().Alarm.Retries, 3);
    QCOMPARE(f.Defaults().Ping.Timeout, 1000);
    QCOMPARE(f.Defaults().Ping.IcmpDataSize, 32);
    // The handler is called directly because click() on a disabled button does nothing. This way
    // the invalid rows show that the handler itself refuses to store, not merely that the button
    // is off.
    f.W->B_OKClick();
    QCOMPARE(f.W->isVisible(), !valid);
    if (valid) {
        // The stored value is turned back into text to compare it with what was typed, so numeric
        // rows must be written without leading zeros or a plus sign. The last branch serves
        // E_IcmpDataSize.
        const QString stored = field == "E_Retries"    ? QString::number(f.Defaults().Alarm.Retries)
                               : field == "E_Timeout"  ? QString::number(f.Defaults().Ping.Timeout)
                               : field == "E_SmtpServer" ? f.Defaults().Mail.SmtpServerAddress
                                                         : QString::number(f.Defaults().Ping.IcmpDataSize);
        QCOMPARE(stored, typed);
        QVERIFY(App->Model->Changed);
    } else {
        QCOMPARE(f.Defaults().Alarm.Retries, 3);
        QCOMPARE(f.Defaults().Ping.Timeout, 1000);
        QCOMPARE(f.Defaults().Ping.IcmpDataSize, 32);
        QCOMPARE(f.Defaults().Mail.SmtpServerAddress, QStringLiteral("192.0.2.25"));
        QVERIFY(!App->Model->Changed);
    }
    QCOMPARE(f.BugLines(), QStringList());
}

// Enter in a field is "&Ok" (nothing while a field is invalid); in the message memo it starts a line.
void tst_FormDefaultIntProperties::enterConfirmsWhenValid() {
    Fixture f;
    TFormDefaultIntProperties* w = f.W;
    QVERIFY(w->isVisible());
    Fixture::Type(w->E_Retries, QStringLiteral("0"));
    // The field holds 0, below the minimum of 1, so Return must leave the dialog open.
    QTest::keyClick(w->E_Retries, Qt::Key_Return);
    QVERIFY(w->isVisible());
    Fixture::Type(w->E_Retries, QStringLiteral("4"));
    Fixture::Type(w->M_Message, QStringLiteral("one"));
    QTest::keyClick(w->M_Message, Qt::Key_Return);
    QVERIFY(w->isVisible());
    // The keypad's Enter has a key code of its own, apart from Key_Return, so both have to be
    // tried.
    QTest::keyClick(w->E_Retries, Qt::Key_Enter, Qt::KeypadModifier);
    QVERIFY(!w->isVisible());
    QCOMPARE(f.Defaults().Alarm.Retries, 4);
    // The Return typed after "one" is stored as an empty second line: the message keeps its blank
    // lines, unlike the recipients.
    QCOMPARE(f.Defaults().Mail.Contents, (QStringList{QStringLiteral("one"), QString()}));
}

void tst_FormDefaultIntProperties::okStoresEveryField() {
    Fixture f;
    TFormDefaultIntProperties* w = f.W;
    // Two invalid fields: mending one leaves "&Ok" off until the other is mended too.
    Fixture::Type(w->E_Retries, QStringLiteral("0"));
    // 31 is inside the range but odd, so this field stays invalid after the retries are mended.
    Fixture::Type(w->E_IcmpDataSize, QStringLiteral("31"));
    Fixture::Type(w->E_Retries, QStringLiteral("5"));
    QVERIFY(!w->B_OK->isEnabled());
    Fixture::Type(w->E_IcmpDataSize, QStringLiteral("64"));
    QVERIFY(w->B_OK->isEnabled());
    Fixture::Type(w->E_Timeout, QStringLiteral("2500"));
    Fixture::Type(w->E_SmtpServer, QStringLiteral("127.0.0.9"));
    Fixture::Type(w->E_SmtpClient, QStringLiteral("watch.test"));
    Fixture::Type(w->E_FromAddress, QStringLiteral("nyvora@x.test"));
    Fixture::Type(w->M_Message, QStringLiteral("first\n\tsecond"));
    w->CB_BeepSpeaker->click();
    w->CB_Alarms->click();
    w->CB_IncludeInReport->click();
    // Neither typing nor clicking the boxes has reached the defaults yet; the dialog holds its
    // edits until "&Ok".
    QCOMPARE(f.Defaults().Alarm.Retries, 3);
    QVERIFY(!App->Model->Changed);
    w->B_OK->click();
    QVERIFY(!w->isVisible());
    const TSettings& d = f.Defaults();
    QCOMPARE(d.Alarm.Retries, 5);
    QCOMPARE(d.Ping.IcmpDataSize, 64);
    QCOMPARE(d.Ping.Timeout, 2500);
    QCOMPARE(d.Mail.SmtpServerAddress, QStringLiteral("127.0.0.9"));
    QCOMPARE(d.Mail.SmtpClientAddress, QStringLiteral("watch.test"));
    QCOMPARE(d.Mail.FromAddress, QStringLiteral("nyvora@x.test"));
    QCOMPARE(d.Mail.Contents, (QStringList{"first", "\tsecond"}));
    // One click flips each box: the speaker and alarm boxes start checked and end off, the report
    // box starts unchecked and ends on. The restore and mail boxes were not clicked and must stay
    // on.
    QVERIFY(!d.Alarm.BeepSpeaker && !d.Alarm.AddToWindow);
    QVERIFY(d.Alarm.RestoreWindow && d.Alarm.SendMail);
    QVERIFY(d.Report.IncludeInReport);
    QVERIFY(App->Model->Changed);
    // The interface with its own settings keeps them.
    QCOMPARE(f.Own->Settings->Alarm.Retries, 3);
    QCOMPARE(f.Own->Settings->Ping.Timeout, 1000);
    QCOMPARE(f.BugLines(), QStringList());
}

void tst_FormDefaultIntProperties::blankRecipientLines() {
    Fixture f;
    Fixture::Type(f.W->M_ToAddresses, QStringLiteral("\n ops@x.test\n   \n\t\nsecond@x.test\n"));
    f.W->B_OK->click();
    // Blank lines go; the others stay as typed.
    QCOMPARE(f.Defaults().Mail.ToAddresses, (QStringList{" ops@x.test", "second@x.test"}));
    // The memo itself is rewritten with the lines that were kept, and can still be read while the
    // dialog is hidden.
    QCOMPARE(f.W->M_ToAddresses->toPlainText(), QStringLiteral(" ops@x.test\nsecond@x.test"));
    // A memo of blank lines only leaves no recipient.
    f.W->ShowForm();
    Fixture::Type(f.W->M_ToAddresses, QStringLiteral(" \n\n"));
    f.W->B_OK->click();
    // The result must be a list without entries, not a list holding one empty string, which would
    // count as a recipient.
    QCOMPARE(f.Defaults().Mail.ToAddresses, QStringList());
    QCOMPARE(f.BugLines(), QStringList());
}

void tst_FormDefaultIntProperties::cancelAfterAddingService() {
    Fixture f;
    TFormDefaultIntProperties* w = f.W;
    f.DoubleClick(w->LB_TcpServices, QStringLiteral("http (80)"));
    w->LB_TcpServices->setCurrentItem(w->LB_TcpServices->findItems(QStringLiteral("smtp (25)"), Qt::MatchExactly).front());
    // The button takes the list's current entry, the second way to add a service beside the double
    // click above.
    w->B_AddService->click();
    Fixture::Type(w->E_Retries, QStringLiteral("9"));
    // The active list is the dialog's working copy: it already shows three services while the
    // default settings still select Ping alone.
    QCOMPARE(Fixture::Texts(w->LB_ActiveServices), (QStringList{"Ping", "http (80)", "smtp (25)"}));
    w->B_Cancel->click();
    QVERIFY(!w->isVisible());
    QCOMPARE(f.Selected(), QStringList{"Ping"});
    QCOMPARE(f.Defaults().Alarm.Retries, 3);
    // Cancelling must not reach the interfaces either: the one that follows the defaults goes on
    // with Ping only.
    QCOMPARE(Fixture::Monitored(f.I), QStringList{"Ping"});
    QVERIFY(!App->Model->Changed);
    // Shown again, the dialog holds the defaults, not the dropped edits.
    w->ShowForm();
    QCOMPARE(Fixture::Texts(w->LB_ActiveServices), QStringList{"Ping"});
    QCOMPARE(w->E_Retries->text(), QStringLiteral("3"));
    // Escape is Cancel too.
    f.DoubleClick(w->LB_TcpServices, QStringLiteral("http (80)"));
    QTest::keyClick(w, Qt::Key_Escape);
    QVERIFY(!w->isVisible());
    QCOMPARE(f.Selected(), QStringList{"Ping"});
    QCOMPARE(f.BugLines(), QStringList());
}

void tst_FormDefaultIntProperties::okWithNewServices() {
    Fixture f;
    TFormDefaultIntProperties* w = f.W;
    f.DoubleClick(w->LB_TcpServices, QStringLiteral("http (80)"));
    // A second add of the same entry, by button or double click, adds nothing.
    w->B_AddService->click();
    f.DoubleClick(w->LB_TcpServices, QStringLiteral("http (80)"));
    // With the Ping line selected, "---->" adds Ping, which is there already.
    w->LB_IcmpServices->setCurrentRow(0);
    // Setting the current row in code does not send itemClicked, so the signal is sent by hand. It
    // leaves the TCP list without a selection, so that the button has a single entry to add.
    emit w->LB_IcmpServices->itemClicked(w->LB_IcmpServices->item(0));
    QVERIFY(w->LB_TcpServices->selectedItems().isEmpty());
    w->B_AddService->click();
    f.DoubleClick(w->LB_TcpServices, QStringLiteral("ldap (389)"));
    // New entries go to the end in the order they were added, and the repeated adds have left no
    // trace.
    QCOMPARE(Fixture::Texts(w->LB_ActiveServices), (QStringList{"Ping", "http (80)", "ldap (389)"}));
    w->B_OK->click();
    QCOMPARE(f.Selected(), (QStringList{"Ping", "http (80)", "ldap (389)"}));
    QVERIFY(App->Model->Changed);
    // The interface that follows the defaults monitors them at once; the other does not.
    QCOMPARE(Fixture::Monitored(f.I), (QStringList{"Ping", "http (80)", "ldap (389)"}));
    QCOMPARE(Fixture::Monitored(f.Own), QStringList{"Ping"});
    QCOMPARE(f.BugLines(), QStringList());
}

void tst_FormDefaultIntProperties::okWithReorderedEqualList() {
    Fixture f;
    f.Defaults().SelectedServices.Add(Fixture::Tcp(QStringLiteral("http")));
    f.Defaults().SelectedServices.Add(Fixture::Tcp(QStringLiteral("smtp")));
    // The services were added straight to the settings, past the dialog, so the following
    // interfaces have to be brought in line here before their list is recorded.
    App->DefaultInterface->UpDateServices();
    // Keeps the pointers rather than the descriptions: a rebuilt list could show the same texts
    // with new objects, and only comparing pointers tells the two apart.
    const std::vector<TServiceToMonitor*> before = f.I->ServicesToMonitor;
    QCOMPARE(before.size(), size_t(3));
    App->Model->Changed = false;
    f.W->ShowForm();
    QListWidget* list = f.W->LB_ActiveServices;
    QCOMPARE(Fixture::Texts(list), (QStringList{"Ping", "http (80)", "smtp (25)"}));
    // takeItem() removes the entry and hands it over, and adding it gives it back to the list.
    // From Ping, http, smtp this step makes http, smtp, Ping; the next moves entry 1, smtp, to the
    // front.
    list->addItem(list->takeItem(0));
    list->insertItem(0, list->takeItem(1));
    QCOMPARE(Fixture::Texts(list), (QStringList{"smtp (25)", "http (80)", "Ping"}));
    f.W->B_OK->click();
    // Same entries: the list keeps its order, nothing is rebuilt, the model is not changed.
    QCOMPARE(f.Selected(), (QStringList{"Ping", "http (80)", "smtp (25)"}));
    QVERIFY(f.I->ServicesToMonitor == before);
    QVERIFY(!App->Model->Changed);
    QCOMPARE(f.BugLines(), QStringList());
}

void tst_FormDefaultIntProperties::removeService() {
    Fixture f;
    f.Defaults().SelectedServices.Add(Fixture::Tcp(QStringLiteral("http")));
    App->DefaultInterface->UpDateServices();
    QCOMPARE(Fixture::Monitored(f.I), (QStringList{"Ping", "http (80)"}));
    f.W->ShowForm();
    // The pointer stays good for the whole test: ShowForm() refills this same widget and does not
    // replace it.
    QListWidget* list = f.W->LB_ActiveServices;
    // "<----" without a selection removes nothing.
    list->clearSelection();
    f.W->B_RemoveService->click();
    QCOMPARE(list->count(), 2);
    // Row 0 is Ping. It can be removed like any other service, and nothing puts it back when "&Ok"
    // is pressed.
    list->setCurrentRow(0);
    f.W->B_RemoveService->click();
    QCOMPARE(Fixture::Texts(list), QStringList{"http (80)"});
    f.W->B_OK->click();
    QCOMPARE(f.Selected(), QStringList{"http (80)"});
    QCOMPARE(Fixture::Monitored(f.I), QStringList{"http (80)"});
    // A double click on the last line removes it: no service at all.
    f.W->ShowForm();
    f.DoubleClick(list, QStringLiteral("http (80)"));
    QCOMPARE(list->count(), 0);
    f.W->B_OK->click();
    // An empty selection is accepted and stored, and the following interface then monitors
    // nothing.
    QCOMPARE(f.Selected(), QStringList());
    QCOMPARE(Fixture::Monitored(f.I), QStringList());
    QCOMPARE(f.BugLines(), QStringList());
}

// The second row empties the field and types 1000 again, so the text changes on the way; what
// counts is the final value against the stored one. The third presses "&Ok" with a real change
// that does not concern the graph.
void tst_FormDefaultIntProperties::graphRedrawnOnTimeoutChange_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("redrawn");
    QTest::newRow("time-out changed") << "E_Timeout" << "1500" << true;
    QTest::newRow("time-out typed again unchanged") << "E_Timeout" << "1000" << false;
    QTest::newRow("only the retries changed") << "E_Retries" << "4" << false;
}

void tst_FormDefaultIntProperties::graphRedrawnOnTimeoutChange() {
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(bool, redrawn);
    Fixture f;
    auto* graph = new TNodeStatistics(nullptr);
    graph->resize(600, 80);
    graph->show();
    QVERIFY(QTest::qWaitForWindowExposed(graph));
    graph->Activate();
    // The image has to exist before a pixel can be marked in it.
    QVERIFY(!graph->Image.isNull());
    // Wired as the main window wires its own graph.
    QObject::connect(f.W, &TFormDefaultIntProperties::TimeoutChanged, graph, &TNodeStatistics::Graph);
    // A mark the graph's redraw paints over.
    graph->Image.setPixel(3, 3, qRgb(255, 0, 0));
    Fixture::Type(f.W->findChild<QLineEdit*>(field), typed);
    f.W->B_OK->click();
    // The dialog and the graph live in one thread, so the connected slot runs inside the click and
    // the result can be read at once. A mark that is still red means that no redraw took place.
    QCOMPARE(graph->Image.pixel(3, 3) == qRgb(255, 0, 0), !redrawn);
    delete graph;
    QCOMPARE(f.BugLines(), QStringList());
}

void tst_FormDefaultIntProperties::testMail() {
    Fixture f;
    TPeer peer(QStringLiteral("aiosmtpd"));
    QVERIFY2(peer.Port > 0, "the aiosmtpd peer did not start (python3-aiosmtpd installed?)");
    // The port belongs to the class, not to one client, so the client the dialog makes for itself
    // connects to the peer. It must be set before the button is pressed.
    TSmtpClient::ServerPort = peer.Port;
    TFormDefaultIntProperties* w = f.W;
    w->PageControl1->setCurrentWidget(w->TS_Mail);
    Fixture::Type(w->E_SmtpServer, QStringLiteral("127.0.0.1"));
    Fixture::Type(w->E_SmtpClient, QStringLiteral("monitor.test"));
    Fixture::Type(w->E_FromAddress, QStringLiteral("nyvora@x.test"));
    Fixture::Type(w->M_ToAddresses, QStringLiteral("ops@x.test\n\n  \nsecond@x.test"));
    Fixture::Type(w->M_Message, QStringLiteral("line one\n.dot line\nline three"));
    w->B_SendTestMail->click();
    // The wait keeps the event loop running, which lets the mail go out meanwhile. QUIT is the
    // last command of the exchange, so the record taken after it holds the whole conversation.
    QVERIFY(QTest::qWaitFor([&] { return peer.Record().Commands.contains(QStringLiteral("QUIT")); }, 10000));
    const TRecord r = peer.Record();
    // Four lines were typed as recipients, but only two RCPT commands follow: the blank ones are
    // dropped for the test mail as well.
    QCOMPARE(r.Commands, (QStringList{"HELO monitor.test", "MAIL FROM:<nyvora@x.test>", "RCPT TO:<ops@x.test>",
                                      "RCPT TO:<second@x.test>", "DATA", "QUIT"}));
    // Both recipients share a single message instead of getting one each.
    QCOMPARE(r.Data.size(), 1);
    // SMTP doubles a dot at the start of a line for transport and the server takes one off again.
    // ".dot line" arriving whole therefore shows that the client doubled it; otherwise the dot
    // would be lost.
    QCOMPARE(QStringList{WithoutAddedHeaders(r.Data.first())}, QStringList{"SUBJECT:testing the Nyvora mail function\r\nTo: <ops@x.test>, <second@x.test>\r\n"
                                 "FROM: <nyvora@x.test>\r\n\r\nline one\r\n.dot line\r\nline three\r\n\r\n"});
    // The fields were used as they stand: the defaults are untouched and the dialog stays open.
    QCOMPARE(f.Defaults().Mail.SmtpServerAddress, QStringLiteral("192.0.2.25"));
    QCOMPARE(f.Defaults().Mail.ToAddresses, QStringList{"helpdesk@example.com"});
    QVERIFY(w->isVisible());
    QVERIFY(!App->Model->Changed);
    // The sending ends with one entry in the garbage list, possibly some time after QUIT was
    // recorded. The test waits for it and releases it, and then looks at the alarm and bug lines.
    QVERIFY(QTest::qWaitFor([&] { return GarbageList->Count() == 1; }, 10000));
    GarbageList->Release();
    QCOMPARE(f.AlarmLines(), QStringList());
    QCOMPARE(f.BugLines(), QStringList());
}

void tst_FormDefaultIntProperties::picture() {
    Fixture f;
    // Without this variable the size checks still run and no pictures are written.
    const QString dir = QString::fromLocal8Bit(qgetenv("NYVORA_GRAB_DIR"));
    for (int k = 0; k < f.W->PageControl1->count(); ++k) {
        f.W->PageControl1->setCurrentIndex(k);
        QWidget* tab = f.W->PageControl1->currentWidget();
        const QImage image = f.W->grab().toImage();
        // No page needs more room than the dialog gives it, so no control is cut off.
        const QSize needed = f.W->minimumSizeHint();
        QVERIFY2(f.W->width() >= needed.width() && f.W->height() >= needed.height(), qPrintable(tab->objectName()));
        // A grab is measured in device pixels: a dialog of 500 by 400 at a ratio of 2 gives an
        // image of 1000 by 800.
        QCOMPARE(image.size(), f.W->size() * f.W->devicePixelRatio());
        if (!dir.isEmpty()) image.save(dir + QStringLiteral("/Default_") + tab->objectName() + QStringLiteral(".png"));
    }
}

QTEST_MAIN(tst_FormDefaultIntProperties)
#include "tst_FormDefaultIntProperties.moc"
