/*
 * Edits the settings held by App->DefaultInterface: alarms, mail, ping, reports and the monitored
 * services. ShowForm loads the fields and lists from those settings, and the user's edits stay in
 * the controls until "&Ok" passes ValidateAll and SaveSettings writes them back. "&Cancel" just
 * hides the dialog, and the next ShowForm overwrites what was typed. List items carry TService
 * pointers taken when the lists were filled, so code that uses one first checks that ServicesList
 * still contains it. The dialog is hidden rather than destroyed, so the same object serves later
 * openings.
 */
#include "gui/dialogs/U_FormDefaultIntProperties.h"

#include "core/U_App.h"
#include "core/U_GenProc.h"
#include "gui/common/U_WidgetProc.h"
#include "core/U_Guard.h"
#include "gui/common/U_Hint.h"
#include "gui/history/U_NodeStatistics.h"
#include "model/U_Model.h"
#include "model/U_NodeInt.h"
#include "model/U_NodeSettings.h"
#include "model/U_Services.h"
#include "monitor/U_SMTP_Client.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>


namespace {
const char* const ClassName = "TFormDefaultIntProperties";

// Filled by position, so the order must follow the fields of TIntSettingsTexts; an entry inserted
// or swapped here would give other controls the wrong text or name.
const TIntSettingsTexts SettingsTexts{
    "Ping Settings",
    "",
    "<Alarms Panel> \r\rCheck the actions to take in case of alarms.|",
    "<Mail Panel>\r\rProperties of Mail to be sent in case of alarms|",
    "<PingSettingsPanel> \r\rEnter the required values.|",
    "<Services Panel>\r\rUse this panel to activate monitoring \rof Ping or TCP services.|",
    "<Reports Panel>\r\rCheck this box to include the interface in the Nyvora reports.\rSee also Reports in the "
    "main menu.|",
    "cb_BeepSpeaker",
    "cb_RestoreWindow",
    "Cb_SendMail",
    "cb_Alarms",
    "B_SendTestMail",
    "Send Mail",
};

// Whether the list box holds the entry.
bool Holds(const QListWidget* list, const TService* entry) {
    // Entries are matched by address, so two services with the same description count as
    // different.
    for (int k = 0; k < list->count(); ++k)
        if (ItemObject(list->item(k)) == static_cast<const void*>(entry)) return true;
    return false;
}
} // namespace

TFormDefaultIntProperties::TFormDefaultIntProperties(QWidget* owner) : QDialog(owner) {
    Guard(ClassName, "FormCreate", [&] {
        setObjectName(QStringLiteral("FormDefaultIntProperties"));
        setWindowTitle(QStringLiteral("Nyvora | Default Interface Properties"));
        // No title-bar buttons: the dialog ends through "&Ok" or "&Cancel".
        setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        BuildLayout();
    });
}

void TFormDefaultIntProperties::BuildLayout() {
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(4, 4, 4, 4);
    PageControl1 = Named(new QTabWidget, "PageControl1");
    PageControl1->setUsesScrollButtons(false);
    top->addWidget(PageControl1, 1);
    // Must come before the connects below, which use the controls on these pages.
    BuildSettingsPages(PageControl1, SettingsTexts);
    B_OK = Named(new QPushButton(QStringLiteral("&Ok")), "B_OK");
    B_Cancel = Named(new QPushButton(QStringLiteral("&Cancel")), "B_Cancel");
    // Enter confirms, as "&Ok" does (and does nothing while invalid fields keep it disabled).
    B_OK->setDefault(true);
    // Qt makes a focused auto-default button the default one, so without this Enter would cancel
    // while "&Cancel" has the focus.
    B_Cancel->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(B_OK);
    buttons->addWidget(B_Cancel);
    top->addLayout(buttons);

    connect(B_OK, &QPushButton::clicked, this, &TFormDefaultIntProperties::B_OKClick);
    connect(B_Cancel, &QPushButton::clicked, this, &TFormDefaultIntProperties::B_CancelClick);
    connect(B_SendTestMail, &QPushButton::clicked, this, &TFormDefaultIntProperties::B_SendTestMailClick);
    // textEdited reports typing but not setText, so loading the fields does not start a check;
    // ShowForm calls ValidateAll itself afterwards.
    connect(E_Retries, &QLineEdit::textEdited, this, &TFormDefaultIntProperties::E_RetriesKeyUp);
    connect(E_Timeout, &QLineEdit::textEdited, this, &TFormDefaultIntProperties::E_TimeoutKeyUp);
    connect(E_SmtpServer, &QLineEdit::textEdited, this, &TFormDefaultIntProperties::E_SmtpServerKeyUp);
    connect(E_IcmpDataSize, &QLineEdit::textEdited, this, &TFormDefaultIntProperties::E_IcmpDataSizeKeyUp);
    connect(LB_TcpServices, &QListWidget::itemClicked, this, &TFormDefaultIntProperties::LB_TcpServicesClick);
    connect(LB_IcmpServices, &QListWidget::itemClicked, this, &TFormDefaultIntProperties::LB_IcmpServicesClick);
    connect(B_AddService, &QPushButton::clicked, this, &TFormDefaultIntProperties::B_AddServiceClick);
    connect(B_RemoveService, &QPushButton::clicked, this, &TFormDefaultIntProperties::B_RemoveServiceClick);
    connect(LB_TcpServices, &QListWidget::itemDoubleClicked, this, &TFormDefaultIntProperties::LB_TcpServicesDblClick);
    connect(LB_IcmpServices, &QListWidget::itemDoubleClicked, this, &TFormDefaultIntProperties::LB_IcmpServicesDblClick);
    connect(LB_ActiveServices, &QListWidget::itemDoubleClicked, this,
            &TFormDefaultIntProperties::LB_ActiveServicesDblClick);
    // The classic client of 275 x 245 is too small for the toolkit's fonts and frames.
    resize(std::max(minimumSizeHint().width(), 330), std::max(minimumSizeHint().height(), 280));
}

void TFormDefaultIntProperties::ShowForm() {
    Guard(ClassName, "ShowForm", [&] {
        show();
        raise();
        activateWindow();
        // Reloaded on every opening, which throws away list changes from a cancelled session and
        // picks up changes to the catalogue.
        LoadServices();
        // With no default settings the other fields and the state of "&Ok" stay as they were.
        if (!App || !App->DefaultInterface || !App->DefaultInterface->Settings) return;
        LoadSettingsFields(*App->DefaultInterface->Settings);
        // Values read from a model file can be out of range: "&Ok" waits until they are mended.
        ValidateAll();
    });
}

void TFormDefaultIntProperties::LoadServices() {
    Guard(ClassName, "LoadServices", [&] {
        LoadCatalogue();
        // Cleared before the test below, so the list is empty rather than stale when there is no
        // default interface.
        LB_ActiveServices->clear();
        if (!App || !App->DefaultInterface || !App->DefaultInterface->Settings) return;
        // Shows the description but keeps the service's address with the item, which is what
        // SaveSettings and AddEntry work with.
        for (TService* s : App->DefaultInterface->Settings->SelectedServices)
            LB_ActiveServices->addItem(ObjectItem(s->Description(), s));
    });
}

bool TFormDefaultIntProperties::ValidateAll() {
    // Stays false if the guarded body stops early, so "&Ok" ends up disabled in that case.
    bool result = false;
    Guard(ClassName, "E_RetriesKeyUp", [&] {
        // The parsed value and address are thrown away: this method judges the fields, and
        // SaveSettings reads their text again.
        int value = 0;
        QString address;
        // Every field is checked, so each one shows its own colour.
        const bool retries = ValidateFieldInt(E_Retries, 1, 100, value);
        // Both limits are allowed: 10 and 10000 pass, 9 and 10001 turn the field yellow and
        // disable "&Ok".
        const bool timeout = ValidateFieldInt(E_Timeout, 10, 10000, value);
        const bool server = ValidateFieldHostIp(E_SmtpServer, address);
        // The size must also be even, so 32 passes and 33 does not.
        const bool size = ValidateFieldIntEven(E_IcmpDataSize, 0, 2000, value);
        result = retries && timeout && server && size;
    });
    B_OK->setEnabled(result);
    return result;
}

void TFormDefaultIntProperties::E_RetriesKeyUp() {
    // Checks all four fields, not just this one, because "&Ok" depends on them together. The three
    // handlers below do the same.
    Guard(ClassName, "E_RetriesKeyUp", [&] { ValidateAll(); });
}

void TFormDefaultIntProperties::E_TimeoutKeyUp() {
    Guard(ClassName, "E_TimeoutKeyUp", [&] { ValidateAll(); });
}

void TFormDefaultIntProperties::E_SmtpServerKeyUp() {
    Guard(ClassName, "E_SmtpServerKeyUp", [&] { ValidateAll(); });
}

void TFormDefaultIntProperties::E_IcmpDataSizeKeyUp() {
    Guard(ClassName, "E_IcmpDataSizeKeyUp", [&] { ValidateAll(); });
}

void TFormDefaultIntProperties::SaveSettings(TDefaultNodeInt* d) {
    Guard(ClassName, "SaveSettings", [&] {
        // Returns before the first write, so a missing interface or model leaves the settings
        // wholly unchanged.
        if (!d || !d->Settings || !App || !App->Model) return;
        TModel* m = App->Model;
        TSettings& s = *d->Settings.Edit();
        m->SetValue3(E_SmtpServer->text(), s.Mail.SmtpServerAddress);
        m->SetValue3(E_SmtpClient->text(), s.Mail.SmtpClientAddress);
        m->SetValue3(E_FromAddress->text(), s.Mail.FromAddress);
        m->SetValue4(M_Message->toPlainText(), s.Mail.Contents);
        // Puts the list from Recipients() back into the memo first, so the text stored next is the
        // same list that a test mail goes to.
        SetMemoLines(M_ToAddresses, Recipients());
        m->SetValue4(M_ToAddresses->toPlainText(), s.Mail.ToAddresses);
        m->SetValue1(CB_BeepSpeaker->isChecked(), s.Alarm.BeepSpeaker);
        m->SetValue1(CB_RestoreWindow->isChecked(), s.Alarm.RestoreWindow);
        m->SetValue1(CB_SendMail->isChecked(), s.Alarm.SendMail);
        m->SetValue1(CB_Alarms->isChecked(), s.Alarm.AddToWindow);
        m->SetValue2(E_Retries->text(), s.Alarm.Retries);
        m->SetValue2(E_IcmpDataSize->text(), s.Ping.IcmpDataSize);
        // The graph draws the time-out line.
        if (m->SetValue2(E_Timeout->text(), s.Ping.Timeout)) Q_EMIT TimeoutChanged();
        m->SetValue1(CB_IncludeInReport->isChecked(), s.Report.IncludeInReport);

        // Entries the catalogue no longer holds (deleted while the dialog was open) are dropped.
        std::vector<TService*> chosen;
        // Collects the services to keep, in the order shown. The catalogue check comes first
        // because an item can still hold the address of a deleted service.
        for (int k = 0; k < LB_ActiveServices->count(); ++k) {
            auto* entry = static_cast<TService*>(ItemObject(LB_ActiveServices->item(k)));
            if (entry && ServicesList && ServicesList->Contains(entry)) chosen.push_back(entry);
        }
        // Compares the two as sets: equal counts and each chosen entry present. If A, B is stored
        // and B, A is listed, nothing is rewritten. This relies on the list having no duplicates,
        // which AddEntry sees to.
        bool same = int(chosen.size()) == s.SelectedServices.Count();
        for (size_t k = 0; same && k < chosen.size(); ++k) same = s.SelectedServices.Contains(chosen[k]);
        // Leaves the guarded body, so anything that must run on every save belongs above this
        // line.
        if (same) return;
        s.SelectedServices.Clear();
        for (TService* entry : chosen) s.SelectedServices.Add(entry);
        // The service list is replaced directly, not through a SetValue call, so the model is
        // marked as changed here.
        m->Changed = true;
        // Called last, when SelectedServices is complete again; earlier it would work from an
        // empty or partial list.
        d->UpDateServices();
    });
}

void TFormDefaultIntProperties::B_OKClick() {
    Guard(ClassName, "B_OkClick", [&] {
        // "&Ok" is disabled while a field is invalid; Enter must not get round that either.
        if (!ValidateAll()) return;
        // Without an App this passes null, SaveSettings does nothing and the dialog still closes.
        SaveSettings(App ? App->DefaultInterface : nullptr);
        hide();
    });
}

void TFormDefaultIntProperties::B_CancelClick() {
    // Nothing is undone here because the edits have not left the controls.
    Guard(ClassName, "B_CancelClick", [&] { hide(); });
}

// QDialog calls this for Escape, which therefore ends the dialog in the same way as "&Cancel".
void TFormDefaultIntProperties::reject() { B_CancelClick(); }

void TFormDefaultIntProperties::B_SendTestMailClick() {
    Guard(ClassName, "B_SendTestMailClick", [&] {
        // Each click makes its own client, so a second test does not disturb one still running. As
        // a child of the dialog it is deleted with it at the latest.
        auto* client = new TSmtpClient(this);
        TSmtpMail& mail = client->Mail;
        // The mail is filled from the fields as they stand, so settings can be tried out before
        // "&Ok" saves them.
        mail.ToAddresses = Recipients();
        mail.FromAddress = E_FromAddress->text();
        mail.Subject = QStringLiteral("testing the Nyvora mail function");
        mail.SmtpClientAddress = E_SmtpClient->text();
        mail.SmtpServerAddress = E_SmtpServer->text();
        // The whole message goes in as one list entry with its line breaks inside.
        mail.Contents = QStringList{M_Message->toPlainText()};
        client->SendMail(); // reports its own progress; released after the server closes
    });
}

void TFormDefaultIntProperties::LB_TcpServicesClick() {
    // Keeps the selection in one of the two catalogue lists at a time, so "add" acts on the
    // service clicked last. The ICMP list's handler mirrors this.
    Guard(ClassName, "LB_TcpServicesClick", [&] { LB_IcmpServices->clearSelection(); });
}

void TFormDefaultIntProperties::LB_IcmpServicesClick() {
    Guard(ClassName, "LB_IcmpServicesClick", [&] { LB_TcpServices->clearSelection(); });
}

void TFormDefaultIntProperties::AddEntry(QListWidget* list) {
    const QList<QListWidgetItem*> chosen = list->selectedItems();
    if (chosen.isEmpty()) return;
    // Only the first selected item is taken. Its pointer is checked against the catalogue before
    // Description() is called, and a service already listed is not added twice.
    auto* entry = static_cast<TService*>(ItemObject(chosen.front()));
    // The lists were filled when the dialog was shown; the catalogue may have changed since.
    if (!entry || !ServicesList || !ServicesList->Contains(entry) || Holds(LB_ActiveServices, entry)) return;
    LB_ActiveServices->addItem(ObjectItem(entry->Description(), entry));
}

void TFormDefaultIntProperties::B_AddServiceClick() {
    Guard(ClassName, "B_AddServiceClick", [&] {
        // Both lists are tried, since AddEntry returns at once for a list without a selection.
        AddEntry(LB_TcpServices);
        AddEntry(LB_IcmpServices);
    });
}

void TFormDefaultIntProperties::B_RemoveServiceClick() {
    Guard(ClassName, "B_RemoveServiceClick", [&] {
        const QList<QListWidgetItem*> chosen = LB_ActiveServices->selectedItems();
        // Deleting a QListWidgetItem also takes it out of its list. The stored settings keep the
        // service until "&Ok".
        if (!chosen.isEmpty()) delete chosen.front();
    });
}

void TFormDefaultIntProperties::LB_TcpServicesDblClick() {
    Guard(ClassName, "LB_TcpServicesDblClick", [&] {
        if (!LB_TcpServices->currentItem()) return;
        // AddEntry reads the selection, not the current item, so the double-clicked entry is
        // selected explicitly first.
        LB_TcpServices->currentItem()->setSelected(true);
        LB_IcmpServices->clearSelection();
        AddEntry(LB_TcpServices);
    });
}

void TFormDefaultIntProperties::LB_IcmpServicesDblClick() {
    Guard(ClassName, "LB_IcmpServicesDblClick", [&] {
        if (!LB_IcmpServices->currentItem()) return;
        LB_IcmpServices->currentItem()->setSelected(true);
        LB_TcpServices->clearSelection();
        AddEntry(LB_IcmpServices);
    });
}

void TFormDefaultIntProperties::LB_ActiveServicesDblClick() {
    // With no current item this deletes a null pointer, which C++ defines as doing nothing.
    Guard(ClassName, "LB_ActiveServicesDblClick", [&] { delete LB_ActiveServices->currentItem(); });
}
