/*
 * Edits the live services catalogue through one set of controls that moves between the Tcp and Udp
 * tabs. Showing the window or changing the tab refills the list and ends in SelectItem, which
 * makes one entry current and copies it into the fields. From then on the field handlers write
 * straight into that entry, so there is no Ok step and nothing to undo. FCurrent, the current line
 * of the list and the field contents have to stay in step, and SelectItem is where they are set
 * together. Changes of a name, a port or the list itself end in ServicesHaveChanged, which reloads
 * other open windows when TCP entries are shown.
 */
#include "gui/dialogs/U_FormServices.h"

#include "core/U_FileDialogs.h"
#include "core/U_GenProc.h"
#include "gui/common/U_WidgetProc.h"
#include "core/U_Guard.h"
#include "gui/common/U_Hint.h"
#include "gui/dialogs/U_FormDefaultIntProperties.h"
#include "gui/dialogs/U_FormProperties.h"
#include "gui/dialogs/U_IntSettingsPages.h"
#include "core/U_App.h"
#include "model/U_Node.h"
#include "model/U_NodeInt.h"
#include "model/U_NodeSettings.h"
#include "model/U_Root.h"
#include "model/U_ServiceToMonitor.h"
#include "model/U_Services.h"
#include "model/U_ModelEvents.h"
#include "model/U_TreeData.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QKeyEvent>
#include <QShowEvent>
#include <QTabWidget>
#include <QTreeWidgetItem>
#include <QVBoxLayout>
#include <algorithm>

// Null while no editor is open. Open reuses the window it points to, and both the destructor and
// FormClose reset it.
TFormServices* FormServices = nullptr;

namespace {
const char* const ClassName = "TFormServices";

// Marks a stretch of code as filling the fields. The destructor takes the mark away again, so the
// early return in SelectItem cannot leave it set, and because it counts, a nested fill does not
// end the outer one.
struct TLoading {
    explicit TLoading(int& counter) : Counter(counter) { ++Counter; }
    ~TLoading() { --Counter; }
    int& Counter;
};

// The catalogue entry a line of LB_Services stands for, if the catalogue still holds it.
TServiceTcpUdp* EntryOf(const QListWidgetItem* item) {
    // The pointer kept in the line may outlive its entry, so Contains compares it with the
    // catalogue before dynamic_cast reads the object. An entry of a class other than
    // TServiceTcpUdp gives null as well.
    auto* s = static_cast<TService*>(ItemObject(item));
    if (!s || !ServicesList || !ServicesList->Contains(s)) return nullptr;
    return dynamic_cast<TServiceTcpUdp*>(s);
}
} // namespace

TFormServices::TFormServices(QWidget* owner) : QDialog(owner) {
    Guard(ClassName, "FormCreate", [&] {
        setObjectName(QStringLiteral("FormServices"));
        setWindowTitle(QStringLiteral("Nyvora | Services"));
        setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        BuildLayout();
        // However it is closed (close box, Escape), the editor goes; the menu makes a new one.
        connect(this, &QDialog::finished, this, &TFormServices::FormClose);
        // A second editor built directly does not displace the one already registered; the
        // destructor and FormClose make the matching test before they reset the pointer.
        if (!FormServices) FormServices = this;
    });
}

// Covers the case where the owner deletes the dialog: finished is not emitted then, so FormClose
// does not run.
TFormServices::~TFormServices() {
    if (FormServices == this) FormServices = nullptr;
}

// The owner counts only when a window is created; an editor that is already open keeps its first
// owner but takes the new defaults dialog, even a null one. Showing a visible window sends no show
// event, so the tab and selection stay as they were.
TFormServices* TFormServices::Open(QWidget* owner, TFormDefaultIntProperties* defaults) {
    if (!FormServices) FormServices = new TFormServices(owner);
    FormServices->FDefaults = defaults;
    FormServices->show();
    FormServices->raise();
    FormServices->activateWindow();
    return FormServices;
}

// Builds the controls once, in P_Controls, and puts them on the Tcp page. PageControl1Change later
// moves the whole panel instead of keeping a second set for Udp.
void TFormServices::BuildLayout() {
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(4, 4, 4, 4);
    PageControl1 = Named(new QTabWidget, "PageControl1");
    top->addWidget(PageControl1);
    TS_Tcp = Named(new QWidget, "TS_Tcp");
    TS_Udp = Named(new QWidget, "TS_Udp");
    PageControl1->addTab(TS_Tcp, QStringLiteral("Tcp"));
    PageControl1->addTab(TS_Udp, QStringLiteral("Udp"));
    // Each page needs a layout of its own, because PageControl1Change adds P_Controls to the
    // layout of whichever page is shown.
    for (QWidget* page : {TS_Tcp, TS_Udp}) {
        auto* l = new QVBoxLayout(page);
        l->setContentsMargins(2, 2, 2, 2);
    }

    P_Controls = Named(new QWidget, "P_Controls");
    auto* g = new QGridLayout(P_Controls);
    g->setContentsMargins(2, 2, 2, 2);
    g->setVerticalSpacing(3);
    LB_Services = Named(new QListWidget, "LB_Services");
    E_ProtocolName = Named(new QLineEdit, "E_ProtocolName");
    E_ProtocolNumber = Named(new QLineEdit, "E_ProtocolNumber");
    E_ProtocolNumber->setFixedWidth(60);
    B_New = Named(new QPushButton(QStringLiteral("&New")), "B_New");
    B_Delete = Named(new QPushButton(QStringLiteral("&Delete")), "B_Delete");
    M_CommandList = Named(new QPlainTextEdit, "M_CommandList");
    M_CommandList->setLineWrapMode(QPlainTextEdit::NoWrap);
    E_ClientProgramName = Named(new QLineEdit, "E_ClientProgramName");
    B_Browse = Named(new QPushButton(QStringLiteral("&Browse")), "B_Browse");
    // Enter closes the window (its edits apply as they are typed); it never runs a button that
    // merely had the focus last.
    for (QPushButton* b : {B_New, B_Delete, B_Browse}) b->setAutoDefault(false);
    L_Monitored = Named(new QLabel(QStringLiteral("Deleting the selected service or changing its portnumber will "
                                                  "effect the following Monitored Nodes:")),
                        "L_Monitored");
    L_Monitored->setWordWrap(true);
    LB_Monitored = Named(new QListWidget, "LB_Monitored");
    LB_Services->setMinimumWidth(130);
    M_CommandList->setMinimumHeight(70);
    LB_Monitored->setMinimumHeight(50);

    auto* fields = new QGridLayout;
    fields->addWidget(new QLabel(QStringLiteral("Name :")), 0, 0);
    fields->addWidget(E_ProtocolName, 0, 1, 1, 2);
    fields->addWidget(new QLabel(QStringLiteral("Port :")), 1, 0);
    fields->addWidget(E_ProtocolNumber, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(B_New);
    buttons->addWidget(B_Delete);
    buttons->addStretch(1);
    fields->addLayout(buttons, 2, 0, 1, 3);
    fields->addWidget(new QLabel(QStringLiteral("Commands :")), 3, 0, 1, 3);
    fields->addWidget(M_CommandList, 4, 0, 1, 3);
    fields->setColumnStretch(2, 1);
    g->addWidget(LB_Services, 0, 0, 2, 1);
    g->addLayout(fields, 0, 1);
    auto* client = new QHBoxLayout;
    client->addWidget(new QLabel(QStringLiteral("Client Program :")));
    client->addWidget(E_ClientProgramName, 1);
    client->addWidget(B_Browse);
    g->addLayout(client, 2, 0, 1, 2);
    g->addWidget(L_Monitored, 3, 0, 1, 2);
    g->addWidget(LB_Monitored, 4, 0, 1, 2);
    g->setColumnStretch(1, 1);
    g->setRowStretch(1, 1);
    TS_Tcp->layout()->addWidget(P_Controls);

    // Connected after the controls exist: adding the first tab already emits currentChanged, and
    // PageControl1Change would then work with P_Controls and LB_Services still null.
    connect(PageControl1, &QTabWidget::currentChanged, this, &TFormServices::PageControl1Change);
    connect(LB_Services, &QListWidget::itemClicked, this, &TFormServices::LB_ServicesClick);
    connect(B_New, &QPushButton::clicked, this, &TFormServices::B_NewClick);
    connect(B_Delete, &QPushButton::clicked, this, &TFormServices::B_DeleteClick);
    // textEdited reports typing only, so the setText calls in SelectItem do not reach these two
    // handlers. The command box and the client program below use textChanged, which also fires on
    // setText, and their handlers therefore test FLoading.
    connect(E_ProtocolName, &QLineEdit::textEdited, this, &TFormServices::E_ProtocolNameKeyUp);
    connect(E_ProtocolNumber, &QLineEdit::textEdited, this, &TFormServices::E_ProtocolNumberKeyUp);
    // A port left in a valid field is the one the next typing starts from.
    connect(E_ProtocolNumber, &QLineEdit::editingFinished, this, [this] {
        // The yellow field colour serves as the state "number not valid". While it is set, the
        // older port stays the one to fall back to.
        if (FCurrent && FieldColor(E_ProtocolNumber) != clYellow) FPortBeforeTyping = FCurrent->Port;
    });
    connect(M_CommandList, &QPlainTextEdit::textChanged, this, &TFormServices::M_CommandListKeyUp);
    connect(B_Browse, &QPushButton::clicked, this, &TFormServices::B_BrowseClick);
    connect(E_ClientProgramName, &QLineEdit::textChanged, this, &TFormServices::E_ClientProgramNameChange);
    resize(std::max(minimumSizeHint().width(), 420), std::max(minimumSizeHint().height(), 360));
}

void TFormServices::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimized window is
    // restored. Reloading then would throw the user back to the first TCP entry.
    if (!event->spontaneous()) FormShow();
}

// Starts on the Tcp tab at each opening. setCurrentWidget emits currentChanged only if the tab
// really changes, so the other branch calls the handler itself; either way the list is filled
// once.
void TFormServices::FormShow() {
    Guard(ClassName, "FormShow", [&] {
        if (PageControl1->currentWidget() != TS_Tcp)
            PageControl1->setCurrentWidget(TS_Tcp); // runs PageControl1Change
        else
            PageControl1Change();
    });
}

// Moves the controls to the visible page, then rebuilds the list from the catalogue and selects
// its first line. FTcp is set here and decides what B_NewClick creates, whether B_DeleteClick
// looks for monitored services and whether ServicesHaveChanged reloads other windows.
void TFormServices::PageControl1Change() {
    Guard(ClassName, "PageControl1Change", [&] {
        QWidget* page = PageControl1->currentWidget();
        if (P_Controls->parentWidget() != page) {
            // Adding the panel to the page's layout also makes the page its parent and takes it
            // out of the layout of the other page.
            page->layout()->addWidget(P_Controls);
            P_Controls->show(); // a widget given a new parent is hidden
        }
        FTcp = page == TS_Tcp;
        // UDP entries are never monitored.
        L_Monitored->setEnabled(FTcp);
        LB_Monitored->setEnabled(FTcp);
        LB_Services->clear();
        if (ServicesList)
            for (TService* s : *ServicesList) {
                // An entry that is neither TCP nor UDP passes neither test and appears on neither
                // tab.
                const bool tcp = dynamic_cast<TServiceTcp*>(s) != nullptr;
                if ((FTcp && tcp) || (!FTcp && dynamic_cast<TServiceUdp*>(s)))
                    LB_Services->addItem(ObjectItem(s->Description(), s));
            }
        SelectItem(0);
    });
}

// LB_Services and B_New are left out on purpose: with an empty list, New has to remain usable.
// LB_Monitored follows the tab instead.
void TFormServices::SetFieldsEnabled(bool enabled) {
    for (QWidget* w : std::initializer_list<QWidget*>{E_ProtocolName, E_ProtocolNumber, B_Delete, M_CommandList,
                                                      E_ClientProgramName, B_Browse})
        w->setEnabled(enabled);
}

// Makes the line at index current and loads its entry, or blanks and disables the fields when
// there is none; callers pass -1 for no selection. It is called after each change of the list,
// since the handlers write to whatever FCurrent holds.
void TFormServices::SelectItem(int index) {
    Guard(ClassName, "SelectItem", [&] {
        // Has to come before the first change of a field: clearing the command box with no entry
        // would otherwise reach M_CommandListKeyUp, which raises an error when FCurrent is null.
        TLoading loading(FLoading);
        QListWidgetItem* item = index >= 0 ? LB_Services->item(index) : nullptr;
        TServiceTcpUdp* entry = EntryOf(item);
        LB_Services->setCurrentItem(entry ? item : nullptr);
        FCurrent = entry;
        LB_Monitored->clear();
        // The colours belong to the entry shown before. A leftover yellow would also stop
        // editingFinished from taking over a valid port of the new entry.
        SetFieldColor(E_ProtocolNumber, clWhite);
        SetFieldColor(E_ClientProgramName, clWhite);
        SetFieldsEnabled(entry != nullptr);
        if (!entry) {
            E_ProtocolName->clear();
            E_ProtocolNumber->clear();
            M_CommandList->clear();
            E_ClientProgramName->clear();
            return;
        }
        E_ProtocolName->setText(entry->Name);
        E_ProtocolNumber->setText(QString::number(entry->Port));
        // Without this, an invalid number typed for this entry would bring back the port of the
        // previously selected one.
        FPortBeforeTyping = entry->Port;
        SetMemoLines(M_CommandList, entry->Commands);
        E_ClientProgramName->setText(entry->ClientProgram);
        for (TServiceToMonitor* s : entry->BeingMonitored()) {
            TNodeInt* i = s->NodeInt;
            TNode* n = i ? i->Node() : nullptr;
            LB_Monitored->addItem((n ? n->Name() : QString()) + QStringLiteral(" (") + (i ? i->IpAddress : QString()) +
                                  QLatin1Char(')'));
        }
    });
}

void TFormServices::LB_ServicesClick() {
    Guard(ClassName, "LB_ServicesClick", [&] { SelectItem(LB_Services->currentRow()); });
}

// Redraws the current line after a change of name or port. It changes the text in place, so the
// selection and the cursor in the field being typed in are not disturbed.
void TFormServices::RefreshLine() {
    if (!FCurrent) return;
    if (QListWidgetItem* line = LB_Services->currentItem()) line->setText(FCurrent->Description());
    // The network tree names each monitored service by its entry's description too.
    for (TServiceToMonitor* s : FCurrent->BeingMonitored())
        Q_EMIT ModelEvents()->TreeChanged(TreeData::Service, s);
}

// Adds an entry named "new" with port 99, no commands and no client program, of the kind the
// visible tab shows. Its line goes to the end of the list, so count() - 1 is the row to select.
void TFormServices::B_NewClick() {
    Guard(ClassName, "B_NewClick", [&] {
        TServiceTcpUdp* entry = AddService(FTcp ? TServiceClass::Tcp : TServiceClass::Udp, QStringLiteral("new"),
                                           QStringList(), QString(), 99);
        LB_Services->addItem(ObjectItem(entry->Description(), entry));
        SelectItem(LB_Services->count() - 1);
        ServicesHaveChanged();
    });
}

// Removes the current entry and whatever refers to it. The order matters: first the monitored
// services using it, then the references in the settings, then the entry and its line, and last
// the selection of a neighbour.
void TFormServices::B_DeleteClick() {
    Guard(ClassName, "B_DeleteClick", [&] {
        TServiceTcpUdp* entry = FCurrent;
        if (!entry) return;
        // Read before anything is destroyed, because the same row is needed again to take the line
        // out.
        const int row = LB_Services->currentRow();
        if (FTcp) {
            // Each destroyed service writes its closing record; destroying may let events run,
            // so the registry's size is read again at every step.
            const auto& registry = TServiceToMonitor::ClassVar().List;
            // Going backwards, a removal shifts only the places already visited. If destroying
            // number 4 of 0 to 4 leaves three services, k = 3 is skipped and the loop goes on at
            // 2.
            for (int k = registry.Count() - 1; k >= 0; --k) {
                if (k >= registry.Count()) continue;
                TServiceToMonitor* s = registry[k];
                if (s->Service == entry) s->Destroy();
            }
        }
        // Interfaces with their own settings must not keep a reference to the entry either;
        // those that shared a record keep sharing one.
        const auto drop = [entry](TSettings& s) { s.SelectedServices.RemoveAll(entry); };
        // One edit object serves the default interface and all the others, so that a record shared
        // between them is recognised as the same one.
        TSettingsEdit edit;
        if (App && App->DefaultInterface && App->DefaultInterface->Settings &&
            App->DefaultInterface->Settings->SelectedServices.Contains(entry))
            edit.Apply(App->DefaultInterface->Settings, drop);
        const auto& interfaces = TNodeInt::ClassVar().List;
        for (int k = 0; k < interfaces.Count(); ++k)
            if (TSharedSettings& s = interfaces[k]->Settings; s && s->SelectedServices.Contains(entry))
                edit.Apply(s, drop);
        // Cleared before the delete, so that the handlers and RefreshLine, which test it for null,
        // cannot reach the freed entry.
        FCurrent = nullptr;
        delete entry;
        // takeItem hands the line over to the caller, so it has to be deleted here.
        delete LB_Services->takeItem(row);
        // The line above is selected: after deleting row 3 that is row 2. After row 0 it is the
        // new row 0, or -1 when the list has become empty.
        if (row > 0)
            SelectItem(row - 1);
        else
            SelectItem(LB_Services->count() > 0 ? 0 : -1);
        ServicesHaveChanged();
    });
}

void TFormServices::E_ProtocolNameKeyUp() {
    Guard(ClassName, "E_ProtocolNameKeyUp", [&] {
        if (!FCurrent) return;
        FCurrent->Name = E_ProtocolName->text();
        RefreshLine();
        ServicesHaveChanged();
    });
}

// Writes the port at each keystroke. With port 80 replaced by 99999, the entry goes through 9, 99,
// 999 and 9999 and returns to 80 at the last digit.
void TFormServices::E_ProtocolNumberKeyUp() {
    Guard(ClassName, "E_ProtocolNumberKeyUp", [&] {
        if (!FCurrent) return;
        int port = 0;
        // A number typed key by key is valid on its way to one that is not (9999 before
        // 99999): while the field is invalid the entry holds the port it had before the typing.
        if (!ValidateFieldInt(E_ProtocolNumber, 1, MaxPort, port)) port = FPortBeforeTyping;
        // Further keystrokes in an invalid field give the same fallback port again; stopping here
        // spares the reloads and the change mark.
        if (FCurrent->Port == port) return;
        FCurrent->Port = port;
        RefreshLine();
        ServicesHaveChanged();
    });
}

void TFormServices::M_CommandListKeyUp() {
    if (FLoading) return;
    Guard(ClassName, "M_CommandListKeyUp", [&] {
        if (!FCurrent) Raise(QStringLiteral("no service selected"));
        FCurrent->Commands = MemoLines(M_CommandList);
        MarkModelChanged();
    });
}

void TFormServices::B_BrowseClick() {
    Guard(ClassName, "B_BrowseClick", [&] {
        TFileDialog dialog(TFileDialog::Open);
        dialog.Title = QStringLiteral("Client Program");
        dialog.Filter = QStringLiteral("All files (*)|*");
        dialog.FileName = E_ClientProgramName->text();
        // Setting the text fires textChanged, and E_ClientProgramNameChange then checks and stores
        // the path, so nothing is stored here.
        if (dialog.Execute(this)) E_ClientProgramName->setText(dialog.FileName);
    });
}

// Stores the client program as soon as the text passes the file check. While a path is half typed
// the check fails and the entry keeps its last accepted program.
void TFormServices::E_ClientProgramNameChange() {
    if (FLoading) return;
    Guard(ClassName, "E_ClientProgramNameChange", [&] {
        if (!FCurrent) return;
        const QString text = E_ClientProgramName->text();
        // An empty field takes the client program away; anything else must name a program.
        if (text.trimmed().isEmpty())
            SetFieldColor(E_ClientProgramName, clWhite);
        else if (!ValidateFileExists(E_ClientProgramName))
            return;
        // A field of blanks only is stored as an empty string, the same as a cleared one.
        FCurrent->ClientProgram = text.trimmed().isEmpty() ? QString() : text;
        MarkModelChanged();
    });
}

// Passes on a change that other windows display. Either window may be absent, and FDefaults turns
// null by itself when its dialog is destroyed. A UDP change only marks the model.
void TFormServices::ServicesHaveChanged() {
    Guard(ClassName, "ServicesHaveChanged", [&] {
        if (FTcp) {
            if (FormProperties) {
                FormProperties->LoadServices();
                FormProperties->LoadActiveServices();
            }
            if (FDefaults) FDefaults->LoadServices();
        }
        MarkModelChanged();
    });
}

// Plain Return accepts the dialog, which leads through finished to FormClose. The command box uses
// Return itself for a new line, so typing there does not close the window. Other keys, Escape
// among them, go to QDialog.
void TFormServices::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Runs while the dialog is still emitting finished, so it must not be deleted on the spot;
// deleteLater waits for the event loop. The global pointer is reset at once, so an Open in between
// creates a new window.
void TFormServices::FormClose() {
    Guard(ClassName, "FormClose", [&] {
        if (FormServices == this) FormServices = nullptr;
        deleteLater();
    });
}
