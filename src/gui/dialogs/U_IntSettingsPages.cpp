/*
 * Builds the tabs of interface settings shared by two windows and fills them from a settings
 * record and the service catalogue. BuildSettingsPages creates the widgets and stores them in the
 * public pointers, so it has to run before the loading methods, which use those pointers
 * unchecked. Service entries travel inside list items as plain pointers, put in by ObjectItem and
 * read back by ItemObject, while the memo helpers turn multi-line fields into string lists and
 * back. Apart from the button for the SMTP server's settings, no control is given an action here;
 * the owning window connects the rest.
 */
#include "gui/dialogs/U_IntSettingsPages.h"

#include "gui/dialogs/U_FormBuild.h"
#include "gui/dialogs/U_FormSmtpServer.h"
#include "core/U_GenProc.h"
#include "gui/common/U_WidgetProc.h"
#include "gui/common/U_Hint.h"
#include "model/U_NodeSettings.h"
#include "model/U_Services.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {
using FormBuild::Check;
using FormBuild::Edit;
using FormBuild::GridOf;
using FormBuild::Label;
} // namespace

// The item keeps only the address and does not own the object, which must outlive the item or at
// least its last use. The type is lost in the void pointer: cast back to the pointer type that was
// passed in, which for LoadCatalogue is TService and not one of its subclasses.
QListWidgetItem* ObjectItem(const QString& text, void* object) {
    auto* item = new QListWidgetItem(text);
    item->setData(Qt::UserRole, QVariant::fromValue(object));
    return item;
}

// A null item gives nullptr, so the result of a list's currentItem() can be passed without a
// check. An item that was made without an object gives nullptr too.
void* ItemObject(const QListWidgetItem* item) { return item ? item->data(Qt::UserRole).value<void*>() : nullptr; }

// Splitting an empty text would give one empty line, hence the test. Blank lines inside the text
// are kept: "a", a newline and "b" followed by another newline give three entries, the last one
// empty.
QStringList MemoLines(const QPlainTextEdit* memo) {
    const QString text = memo->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// A list holding a single empty string gives the same empty memo as an empty list, so MemoLines
// reads both back as no lines.
void SetMemoLines(QPlainTextEdit* memo, const QStringList& lines) { memo->setPlainText(lines.join(QLatin1Char('\n'))); }

// Meant to run once per object: a second call would append five more tabs and point the members at
// the new widgets, leaving the first set unreachable through them.
void TIntSettingsPages::BuildSettingsPages(QTabWidget* tabs, const TIntSettingsTexts& texts) {
    const QString title = QString::fromUtf8(texts.GroupCaption);
    // Each tab holds one group box, which carries the tab's hint.
    const auto page = [&](const char* name, const char* caption, const char* groupName, const char* hint,
                          QWidget*& sheet) {
        // sheet is a reference to the TS_ member, so the page is stored there while the group box
        // is the return value.
        sheet = Named(new QWidget, name);
        tabs->addTab(sheet, QString::fromUtf8(caption));
        auto* l = new QVBoxLayout(sheet);
        l->setContentsMargins(2, 2, 2, 2);
        auto* gb = Named(new QGroupBox(title), groupName);
        if (hint) SetHint(gb, QString::fromUtf8(hint));
        l->addWidget(gb);
        return gb;
    };
    // "Alarms".
    {
        GB_Alarms = page("TS_Alarms", "Alarms", "GB_Alarms", texts.AlarmsHint, TS_Alarms);
        auto* g = GridOf(GB_Alarms);
        E_Retries = Edit("E_Retries", "Integer number.");
        E_Timeout = Edit("E_Timeout", "Integer number (milliseconds).");
        E_Retries->setFixedWidth(36);
        E_Timeout->setFixedWidth(48);
        CB_BeepSpeaker = Check(texts.BeepSpeakerName, "Beep &Speaker", "Enables the 'Beep  Speaker' alarm.");
        CB_RestoreWindow = Check(texts.RestoreWindowName, "Restore &Window", "Enables the 'Restore Window' alarm.");
        CB_SendMail = Check(texts.SendMailName, "Send Mail To : (see Mail Tab)", "Enables the 'Send Mail' alarm.|");
        CB_Alarms = Check(texts.AlarmsName, "AlarmsArea", "Enables displaying messages in AlarmsArea");
        // The sentence has a layout of its own that spans both columns, so the fixed field widths
        // do not dictate the widths of the check box columns below.
        auto* line = new QHBoxLayout;
        line->addWidget(Label("After :"));
        line->addWidget(E_Retries);
        line->addWidget(Label("timeouts of :"));
        line->addWidget(E_Timeout);
        line->addWidget(Label("milliseconds"));
        line->addStretch(1);
        g->addLayout(line, 0, 0, 1, 2);
        g->addWidget(Label("raise the following alarms :"), 1, 0, 1, 2);
        g->addWidget(CB_BeepSpeaker, 2, 0);
        g->addWidget(CB_RestoreWindow, 2, 1);
        g->addWidget(CB_Alarms, 3, 0);
        g->addWidget(CB_SendMail, 4, 0, 1, 2);
        // Row 5 is empty and takes the spare height, which keeps the controls together at the top.
        // The Ping and Reports tabs do the same with their row 1.
        g->setRowStretch(5, 1);
    }
    // "Mail".
    {
        GB_Mail = page("TS_Mail", "Mail", "GB_Mail", texts.MailHint, TS_Mail);
        auto* g = GridOf(GB_Mail);
        E_SmtpServer = Edit("E_SmtpServer", "IP Address of SMTP mail server|");
        M_ToAddresses = Named(new QPlainTextEdit, "M_ToAddresses");
        // Without wrapping, one visible line is one address, however long it is.
        M_ToAddresses->setLineWrapMode(QPlainTextEdit::NoWrap);
        M_ToAddresses->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        SetHint(M_ToAddresses, QStringLiteral("Mail To addresses\r(one per line)|"));
        E_FromAddress = Edit("E_FromAddress", "Mail From address|");
        E_SmtpClient = Edit("E_SmtpClient", "Fully qualified domain name of this host,\reg monitor.example.com|");
        M_Message = Named(new QPlainTextEdit, "M_Message");
        M_Message->setTabChangesFocus(false);
        SetHint(M_Message, QStringLiteral("Contents of the message|"));
        B_SendTestMail = Named(new QPushButton(QString::fromUtf8(texts.TestMailCaption)), texts.TestMailName);
        SetHint(B_SendTestMail, QStringLiteral("Use this button to test the mail function|"));
        // An explicit minimum replaces the larger one that the memo would ask for itself, so the
        // two memos do not force the window to be tall.
        for (QPlainTextEdit* m : {M_ToAddresses, M_Message}) m->setMinimumHeight(20);
        B_SmtpServer = Named(new QPushButton(QStringLiteral("Server se&ttings...")), "B_SmtpServer");
        SetHint(B_SmtpServer, QStringLiteral("Port, STARTTLS and login of this SMTP server|"));
        // The button is the context object, so the connection ends with it. This class is no
        // QObject and cannot take that part; the object must therefore live as long as the button
        // can be clicked.
        QObject::connect(B_SmtpServer, &QPushButton::clicked, B_SmtpServer, [this] {
            // The address is read at the click and passed as typed, without trimming. The dialog
            // stores its own settings on Ok, so the result of exec() is not needed.
            TFormSmtpServer dialog(E_SmtpServer->text(), B_SmtpServer->window());
            dialog.exec();
        });
        // No address, no server to set up.
        B_SmtpServer->setEnabled(false);
        // textChanged also comes from setText, so LoadSettingsFields switches the button as typing
        // does. Loading an empty address into the still empty field sends no signal, which is why
        // the button has to start disabled. An address of blanks only counts as empty.
        QObject::connect(E_SmtpServer, &QLineEdit::textChanged, B_SmtpServer,
                         [this](const QString& text) { B_SmtpServer->setEnabled(!text.trimmed().isEmpty()); });
        auto* server = new QHBoxLayout;
        server->addWidget(E_SmtpServer, 1);
        server->addWidget(B_SmtpServer);
        g->addWidget(Label("SMTP server :"), 0, 0);
        g->addLayout(server, 0, 1);
        g->addWidget(Label("SMTP Client :"), 1, 0);
        g->addWidget(E_SmtpClient, 1, 1);
        g->addWidget(Label("From Address :"), 2, 0);
        g->addWidget(E_FromAddress, 2, 1);
        g->addWidget(Label("To Addresses :"), 3, 0, Qt::AlignTop);
        g->addWidget(M_ToAddresses, 3, 1);
        auto* message = new QVBoxLayout;
        message->addWidget(Label("Message :"));
        message->addStretch(1);
        message->addWidget(B_SendTestMail);
        g->addLayout(message, 4, 0);
        g->addWidget(M_Message, 4, 1);
        g->setColumnStretch(1, 1);
        // The two memos share the spare height equally, while the single-line rows keep theirs.
        g->setRowStretch(3, 1);
        g->setRowStretch(4, 1);
    }
    // "Ping".
    {
        GB_Ping = page("TS_Ping", texts.PingCaption, "GB_Ping", texts.PingHint, TS_Ping);
        auto* g = GridOf(GB_Ping);
        E_IcmpDataSize = Edit("E_IcmpDataSize", "Size of data field in Icmp packet.\rEven integer, positive and not "
                                                "more then 2000.\rDefault is 32.|");
        E_IcmpDataSize->setFixedWidth(60);
        g->addWidget(Label("Packet Size :"), 0, 0);
        g->addWidget(E_IcmpDataSize, 0, 1);
        g->setColumnStretch(2, 1);
        g->setRowStretch(1, 1);
    }
    // "Services".
    {
        GB_Services = page("TS_Services", "Services", "GB_Services", texts.ServicesHint, TS_Services);
        auto* g = GridOf(GB_Services);
        LB_IcmpServices = Named(new QListWidget, "LB_IcmpServices");
        SetHint(LB_IcmpServices, QStringLiteral("Available Ping ICMP Echo Request service\r\rDouble click to activate the service.|"));
        LB_TcpServices = Named(new QListWidget, "LB_TcpServices");
        SetHint(LB_TcpServices, QStringLiteral("List of available services.\r\rDouble click to activate a service.|"));
        B_AddService = Named(new QPushButton(QStringLiteral("---->")), "B_AddService");
        SetHint(B_AddService, QStringLiteral("Use this button to activate a selected service.|"));
        B_RemoveService = Named(new QPushButton(QStringLiteral("<----")), "B_RemoveService");
        SetHint(B_RemoveService, QStringLiteral("Use this button to de-activate a selected service|"));
        LB_ActiveServices = Named(new QListWidget, "LB_ActiveServices");
        SetHint(LB_ActiveServices,
                QStringLiteral("List of monitored services.\r\rDouble click a service to remove it from the list.|"));
        // The ICMP list is held to a narrow strip so that the spare height goes to the TCP list
        // below it.
        LB_IcmpServices->setFixedHeight(22);
        for (QPushButton* b : {B_AddService, B_RemoveService}) b->setFixedWidth(44);
        g->addWidget(Label("Icmp"), 0, 0);
        g->addWidget(LB_IcmpServices, 1, 0);
        g->addWidget(Label("Tcp"), 2, 0);
        g->addWidget(LB_TcpServices, 3, 0, 2, 1);
        g->addWidget(Label("Monitored Services"), 0, 2);
        // Starting at row 1 and spanning four rows, this list ends at row 4, level with the TCP
        // list, which covers rows 3 and 4. The button column spans the same rows, and its
        // stretches above and below centre the two buttons.
        g->addWidget(LB_ActiveServices, 1, 2, 4, 1);
        auto* buttons = new QVBoxLayout;
        buttons->addStretch(1);
        buttons->addWidget(B_AddService);
        buttons->addWidget(B_RemoveService);
        buttons->addStretch(1);
        g->addLayout(buttons, 1, 1, 4, 1);
        // The outer columns grow equally; the middle one stays as wide as the buttons need.
        g->setColumnStretch(0, 1);
        g->setColumnStretch(2, 1);
    }
    // "Reports".
    {
        GB_Report = page("TS_Reports", "Reports", "GB_Report", texts.ReportsHint, TS_Reports);
        auto* g = GridOf(GB_Report);
        CB_IncludeInReport = Check("CB_IncludeInReport", "Include in reports");
        g->addWidget(CB_IncludeInReport, 0, 0);
        g->setRowStretch(1, 1);
    }
}

// Setting a changed value sends textChanged or toggled just as a user's edit does, so a window
// that writes on those signals has to expect them during loading. The list of monitored services
// is not filled here.
void TIntSettingsPages::LoadSettingsFields(const TSettings& s) {
    E_SmtpServer->setText(s.Mail.SmtpServerAddress);
    SetFieldColor(E_SmtpServer, clWhite);
    E_SmtpClient->setText(s.Mail.SmtpClientAddress);
    E_FromAddress->setText(s.Mail.FromAddress);
    SetMemoLines(M_ToAddresses, s.Mail.ToAddresses);
    SetMemoLines(M_Message, s.Mail.Contents);
    E_Retries->setText(QString::number(s.Alarm.Retries));
    SetFieldColor(E_Retries, clWhite);
    CB_BeepSpeaker->setChecked(s.Alarm.BeepSpeaker);
    CB_RestoreWindow->setChecked(s.Alarm.RestoreWindow);
    CB_SendMail->setChecked(s.Alarm.SendMail);
    CB_Alarms->setChecked(s.Alarm.AddToWindow);
    CB_IncludeInReport->setChecked(s.Report.IncludeInReport);
    // The timeout is shown on the Alarms tab but belongs to the ping settings, unlike the retries
    // beside it.
    E_Timeout->setText(QString::number(s.Ping.Timeout));
    SetFieldColor(E_Timeout, clWhite);
    E_IcmpDataSize->setText(QString::number(s.Ping.IcmpDataSize));
    SetFieldColor(E_IcmpDataSize, clWhite);
}

// Clearing first lets this be called again without doubling the entries. Without a catalogue both
// lists stay empty.
void TIntSettingsPages::LoadCatalogue() {
    LB_TcpServices->clear();
    LB_IcmpServices->clear();
    if (!ServicesList) return;
    for (TService* s : *ServicesList) {
        // The entry's class decides the list; an entry that is neither TCP nor ICMP is left out.
        // The items point into the catalogue, so they must be loaded again if its entries are
        // replaced.
        if (dynamic_cast<TServiceTcp*>(s))
            LB_TcpServices->addItem(ObjectItem(s->Description(), s));
        else if (dynamic_cast<TServiceIcmp*>(s))
            LB_IcmpServices->addItem(ObjectItem(s->Description(), s));
    }
}

QStringList TIntSettingsPages::Recipients() const {
    QStringList addresses;
    // Trimming serves the test only: the lines "a", two blanks and " b" give "a" and " b", with
    // the leading blank kept.
    for (const QString& line : MemoLines(M_ToAddresses))
        if (!line.trimmed().isEmpty()) addresses << line;
    return addresses;
}
