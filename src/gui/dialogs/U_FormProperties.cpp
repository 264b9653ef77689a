#include "gui/dialogs/U_FormProperties.h"

#include "gui/dialogs/U_FormBuild.h"
#include "core/U_App.h"
#include "core/U_GenProc.h"
#include "gui/common/U_WidgetProc.h"
#include "core/U_Guard.h"
#include "gui/common/U_Hint.h"
#include "model/U_Balloon.h"
#include "gui/views/U_ViewWidget.h"
#include "model/U_FormView.h"
#include "model/U_Grid.h"
#include "gui/editor/U_PopupMenus.h"
#include "gui/editor/U_Templates.h"
#include "model/U_Connection.h"
#include "model/U_ModelEvents.h"
#include "model/U_Model.h"
#include "model/U_Node.h"
#include "model/U_NodeInt.h"
#include "model/U_NodeSettings.h"
#include "model/U_Segment.h"
#include "model/U_SegmentDiscover.h"
#include "monitor/U_SMTP_Client.h"
#include "model/U_ServiceToMonitor.h"
#include "model/U_Services.h"
#include "model/U_Probes.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidgetItem>
#include <QVBoxLayout>
#include <algorithm>

TFormProperties* FormProperties = nullptr;
std::function<const TNodeTemplate*()> TFormProperties::SelectedTemplate;

namespace {
const char* const ClassName = "TFormProperties";

const QString DefaultCaption = QStringLiteral("default interface properties, read only");
const QString SpecificCaption = QStringLiteral("specific interface properties");

const TIntSettingsTexts SettingsTexts{
    "Ping",
    "specific interface properties",
    "<OnAlarmPanel> \r\rCheck the actions to take in case of alarms.|",
    "Properties of Mail to be sent in case of alarms|",
    "<PingSettingsPanel> \r\rEnter the required values.|",
    "Use this panel to activate monitoring \rof Ping or TCP services.|",
    nullptr,
    "CB_BeepSpeaker",
    "CB_RestoreWindow",
    "CB_SendMail",
    "CB_Alarms",
    "Button1",
    "Send  Mail",
};


using FormBuild::Check;
using FormBuild::Edit;
using FormBuild::GridOf;
using FormBuild::Label;

// The window's edits fill their fields without writing back.
struct TLoading {
    explicit TLoading(int& counter) : Counter(counter) { ++Counter; }
    ~TLoading() { --Counter; }
    int& Counter;
};

bool SetText(QString& field, const QString& text) {
    if (field == text) return false;
    field = text;
    MarkModelChanged();
    return true;
}

bool SetText(TRareText& field, const QString& text) {
    if (field == text) return false;
    field = text;
    MarkModelChanged();
    return true;
}

bool SetInt(int& field, int value) {
    if (field == value) return false;
    field = value;
    MarkModelChanged();
    return true;
}

bool SetFlag(bool& field, bool value) {
    if (field == value) return false;
    field = value;
    MarkModelChanged();
    return true;
}
} // namespace

// ---------------------------------------------------------------- TDiscoverList

TDiscoverList::TDiscoverList(QWidget* parent) : QListWidget(parent) {
    // The network views accept a drag from this list.
    setProperty("DiscoveredList", true);
}

void TDiscoverList::mousePressEvent(QMouseEvent* event) {
    QListWidget::mousePressEvent(event);
    if (event->button() == Qt::LeftButton && itemAt(event->position().toPoint())) Drag::BeginDrag(this);
}

void TDiscoverList::EndDrag(QWidget* target, int x, int y) {
    Guard("TDiscoverList", "EndDrag", [&] {
        auto* page = dynamic_cast<TViewPage*>(target);
        if (!page || !page->View || !currentItem()) return;
        const TNodeTemplate* icon = TFormProperties::SelectedTemplate ? TFormProperties::SelectedTemplate() : nullptr;
        page->View->DropDiscovered(currentItem()->text(), icon, x, y);
    });
}

// ---------------------------------------------------------------- TFormProperties

TFormProperties::TFormProperties(QWidget* owner) : QWidget(owner, Qt::Tool) {
    FormCreate();
}

TFormProperties::~TFormProperties() {
    if (FormProperties == this) FormProperties = nullptr;
    // The menus outlive this window in tests, which create one window after another.
    for (const QPointer<QAction>& a : FMenuItems) delete a.data();
}

void TFormProperties::FormCreate() {
    Guard(ClassName, "FormCreate", [&] {
        setObjectName(QStringLiteral("FormProperties"));
        setWindowTitle(QStringLiteral("Nyvora | Properties"));
        setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
        SetHint(this, QStringLiteral("If Checked, the default interface properties as\r\nspecified in the Options, Default "
                                     "Interface Properties\r\nwill be used. The Alarms, Mail, Ping and Services tab\r\nshow "
                                     "these default properties,which cannot be changed\r\nin these tabs.\r\n\r\n") +
                          QStringLiteral("If not Checked, you may specify your own settings for this") +
                          QStringLiteral("\r\n") +
                          QStringLiteral("interface in the Alarms, Mail, Ping and Services tab"));
        BuildLayout();
        Connect();
        ConnectEvents();
        AddMenuItems();
        if (!FormProperties) FormProperties = this;
    });
}

void TFormProperties::BuildLayout() {
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(2, 2, 2, 2);
    PageControl1 = Named(new QTabWidget, "PageControl1");
    // Every tab caption stays in view; the window is as wide as the captions need.
    PageControl1->setUsesScrollButtons(false);
    top->addWidget(PageControl1);
    const auto sheet = [](QTabWidget* tabs, const char* name, const char* caption) {
        auto* w = Named(new QWidget, name);
        tabs->addTab(w, QString::fromUtf8(caption));
        return w;
    };
    TS_Interface = sheet(PageControl1, "TS_Interface", "Interface");
    TS_Node = sheet(PageControl1, "TS_Node", "Node");
    TS_Network = sheet(PageControl1, "TS_Network", "Network");
    TS_Segment = sheet(PageControl1, "TS_Segment", "Segment");
    TS_Connection = sheet(PageControl1, "TS_Connection", "Connection");

    auto* il = new QVBoxLayout(TS_Interface);
    il->setContentsMargins(2, 2, 2, 2);
    PC_Interface = Named(new QTabWidget, "PC_Interface");
    PC_Interface->setUsesScrollButtons(false);
    il->addWidget(PC_Interface);
    TS_Properties = sheet(PC_Interface, "TS_Properties", "Properties");

    // Interface, "Properties".
    {
        auto* g = GridOf(TS_Properties);
        CB_Monitor = Check("CB_Monitor", "Monitor this interface", "Check this box to monitor the interfaces of this node|");
        CB_UseDefaults = Check("CB_UseDefaults", "Use Default Properties ");
        E_IntNumber = Edit("E_IntNumber", "Index of this interface|");
        E_IntNumber->setReadOnly(true);
        E_IntNumber->setText(QStringLiteral("No Interface Selected"));
        B_Prev = Named(new QPushButton(QStringLiteral("<")), "B_Prev");
        B_Next = Named(new QPushButton(QStringLiteral(">")), "B_Next");
        for (QPushButton* b : {B_Prev, B_Next}) b->setFixedWidth(24);
        ConnectorType = Named(new QComboBox, "ConnectorType");
        ConnectorType->setEditable(true);
        ConnectorType->addItems({QStringLiteral("ethernet"), QStringLiteral("token ring"), QStringLiteral("serial")});
        ConnectorType->setCurrentIndex(-1);
        ConnectorType->setEditText(QString());
        SetHint(ConnectorType, QStringLiteral("Type of interface (Ethernet, serial, ..)|"));
        ConnectorName = Edit("ConnectorName", "Name of the interface, eg eth0 or serial1|");
        ethaddress = Edit("ethaddress", "Ethernet address of interface|");
        E_DnsName = Edit("E_DnsName", "DNS name of the interface.\r\rWhen entering the DNS name, Nyvora will "
                                      "automatically \rtry to resolve its IP address. |");
        E_IpAddress = Edit("E_IpAddress", "IP address of interface, required to monitor this interface|");
        g->addWidget(CB_Monitor, 0, 0, 1, 2);
        g->addWidget(CB_UseDefaults, 0, 2, 1, 3);
        g->addWidget(Label("Number :"), 1, 0);
        g->addWidget(E_IntNumber, 1, 1, 1, 2);
        g->addWidget(B_Prev, 1, 3);
        g->addWidget(B_Next, 1, 4);
        const auto row = [g](int r, const char* label, QWidget* w) {
            g->addWidget(Label(label), r, 0);
            g->addWidget(w, r, 1, 1, 4);
        };
        row(2, "Type :", ConnectorType);
        row(3, "Name :", ConnectorName);
        row(4, "Eth address :", ethaddress);
        row(5, "Dns Name :", E_DnsName);
        row(6, "IP address :", E_IpAddress);
        g->setRowStretch(7, 1);
        g->setColumnStretch(1, 1);
    }
    BuildSettingsPages(PC_Interface, SettingsTexts);
    Button1 = B_SendTestMail;
    // Node.
    {
        auto* g = GridOf(TS_Node);
        EditItemName = Edit("EditItemName", "Name of the node|");
        EditItemName->setText(QStringLiteral("No Node Selected"));
        M_Memo = Named(new QPlainTextEdit, "M_Memo");
        SetHint(M_Memo, QStringLiteral("Comments for this node"));
        g->addWidget(Label("Name :"), 0, 0);
        g->addWidget(EditItemName, 0, 1);
        g->addWidget(Label("Comments :"), 1, 0, Qt::AlignTop);
        g->addWidget(M_Memo, 1, 1);
        g->setRowStretch(1, 1);
    }
    // Network.
    {
        auto* g = GridOf(TS_Network);
        FormCaption = Edit("FormCaption", "Caption / Name of this network|");
        FormCaption->setMaxLength(60);
        auto* page = Named(new QGroupBox(QStringLiteral("Page Properties")), "GB_PageProperties");
        auto* pg = GridOf(page);
        CB_PaperSize = Named(new QComboBox, "CB_PaperSize");
        CB_PaperSize->addItems({QStringLiteral("A4 (210 x 297 mm)"), QStringLiteral("A3 (297 x 420 mm)"),
                                QStringLiteral("Letter (8.5 x 11 inch)"), QStringLiteral("Legal (8.5 x 14 inch)"),
                                QStringLiteral("B (11 x 17 inch)")});
        RG_Orientation = Named(new QGroupBox(QStringLiteral("Orientation")), "RG_Orientation");
        RG_OrientationButtons = new QButtonGroup(this);
        auto* ol = new QVBoxLayout(RG_Orientation);
        ol->setContentsMargins(4, 2, 4, 2);
        int id = 0;
        for (const char* caption : {"Portrait", "Landscape"}) {
            auto* rb = new QRadioButton(QString::fromUtf8(caption));
            rb->setObjectName(QStringLiteral("RB_") + QString::fromUtf8(caption));
            RG_OrientationButtons->addButton(rb, id++);
            ol->addWidget(rb);
        }
        pg->addWidget(Label("Paper size :"), 0, 0);
        pg->addWidget(CB_PaperSize, 0, 1);
        pg->addWidget(RG_Orientation, 1, 0, 1, 2);
        g->addWidget(Label("Caption :"), 0, 0);
        g->addWidget(FormCaption, 0, 1);
        g->addWidget(page, 1, 0, 1, 2);
        g->setRowStretch(2, 1);
    }
    // Segment.
    {
        auto* g = GridOf(TS_Segment);
        E_SegmentName = Edit("E_SegmentName", "Name of this segment");
        E_SegmentName->setText(QStringLiteral("No Segment Selected"));
        E_NetworkAddress = Edit("E_NetworkAddress", "Network address of this segment in dot notation");
        E_Netmask = Edit("E_Netmask", "Netmask of this segment in dot notation");
        L_NumDisc = Named(new QLabel, "L_NumDisc");
        LB_Discover = Named(new TDiscoverList(nullptr), "LB_Discover");
        SetHint(LB_Discover, QStringLiteral("List of discovered nodes\r\rDiscovered node can be dragged to the network|"));
        B_Discover = Named(new QPushButton(QStringLiteral("Discover")), "B_Discover");
        SetHint(B_Discover, QStringLiteral("Start/Stop discovering the nodes of this segment"));
        B_Clear = Named(new QPushButton(QStringLiteral("Clear")), "B_Clear");
        SetHint(B_Clear, QStringLiteral("Clear the list of discovered nodes"));
        g->addWidget(Label("Name :"), 0, 0);
        g->addWidget(E_SegmentName, 0, 1, 1, 2);
        g->addWidget(Label("Network Address :"), 1, 0);
        g->addWidget(E_NetworkAddress, 1, 1, 1, 2);
        g->addWidget(Label("NetMask :"), 2, 0);
        g->addWidget(E_Netmask, 2, 1, 1, 2);
        auto* count = new QHBoxLayout;
        count->setSpacing(6);
        count->addWidget(Label("Discovered nodes :"));
        count->addWidget(L_NumDisc);
        count->addStretch(1);
        g->addLayout(count, 3, 0, 1, 2);
        g->addWidget(LB_Discover, 4, 0, 3, 2);
        g->addWidget(B_Discover, 4, 2);
        g->addWidget(B_Clear, 5, 2);
        g->setRowStretch(6, 1);
        g->setColumnStretch(1, 1);
    }
    // Connection.
    {
        auto* g = GridOf(TS_Connection);
        ConnectionId = Edit("ConnectionId", "Id or description of this connection|");
        ConnectionId->setText(QStringLiteral("No Connection Selected"));
        g->addWidget(Label("Connection Id :"), 0, 0);
        g->addWidget(ConnectionId, 0, 1);
        g->setRowStretch(1, 1);
    }
    // Wider and taller than the classic 305 x 230 client: the toolkit's fonts and frames need it.
    resize(std::max(minimumSizeHint().width(), 400), std::max(minimumSizeHint().height(), 300));
}

void TFormProperties::Connect() {
    const auto edited = [this](QLineEdit* e, void (TFormProperties::*handler)()) {
        connect(e, &QLineEdit::textEdited, this, handler);
    };
    edited(EditItemName, &TFormProperties::EditItemNameKeyUp);
    edited(FormCaption, &TFormProperties::FormCaptionKeyUp);
    edited(ConnectorName, &TFormProperties::ConnectorNameKeyUp);
    edited(ethaddress, &TFormProperties::ethaddressKeyUp);
    edited(E_IpAddress, &TFormProperties::ipaddressKeyUp);
    edited(E_DnsName, &TFormProperties::E_DnsNameChange);
    edited(E_Retries, &TFormProperties::E_RetriesKeyUp);
    edited(E_Timeout, &TFormProperties::E_TimeoutKeyUp);
    edited(E_SmtpServer, &TFormProperties::E_SmtpServerKeyUp);
    edited(E_FromAddress, &TFormProperties::M_FromAddressKeyUp);
    edited(E_SmtpClient, &TFormProperties::E_SmtpClientKeyUp);
    edited(E_IcmpDataSize, &TFormProperties::E_IcmpDataSizeKeyUp);
    edited(E_SegmentName, &TFormProperties::E_SegmentNameKeyUp);
    edited(E_NetworkAddress, &TFormProperties::E_NetworkAddressKeyUp);
    edited(E_Netmask, &TFormProperties::E_NetmaskKeyUp);
    edited(ConnectionId, &TFormProperties::ConnectionIdKeyUp);
    // Memos and the type box also signal changes made by the window itself; FLoading tells
    // those apart.
    connect(M_Memo, &QPlainTextEdit::textChanged, this, &TFormProperties::M_MemoChange);
    connect(M_ToAddresses, &QPlainTextEdit::textChanged, this, &TFormProperties::M_ToAddressesKeyUp);
    connect(M_Message, &QPlainTextEdit::textChanged, this, &TFormProperties::M_MessageKeyUp);
    connect(ConnectorType, &QComboBox::currentTextChanged, this, &TFormProperties::ConnectorTypeChange);
    connect(CB_PaperSize, &QComboBox::activated, this, &TFormProperties::CB_PaperSizeChange);
    connect(RG_OrientationButtons, &QButtonGroup::idClicked, this, &TFormProperties::RG_OrientationClick);

    const auto clicked = [this](QAbstractButton* b, void (TFormProperties::*handler)()) {
        connect(b, &QAbstractButton::clicked, this, handler);
    };
    clicked(CB_Monitor, &TFormProperties::CB_MonitorClick);
    clicked(CB_UseDefaults, &TFormProperties::CB_UseDefaultsMouseUp);
    clicked(CB_BeepSpeaker, &TFormProperties::CB_BeepSpeakerMouseUp);
    clicked(CB_RestoreWindow, &TFormProperties::CB_RestoreWindowMouseUp);
    clicked(CB_SendMail, &TFormProperties::CB_SendMailMouseUp);
    clicked(CB_Alarms, &TFormProperties::CB_AlarmsMouseUp);
    clicked(CB_IncludeInReport, &TFormProperties::CB_IncludeInReportMouseUp);
    clicked(B_Prev, &TFormProperties::B_PrevClick);
    clicked(B_Next, &TFormProperties::B_NextClick);
    clicked(B_AddService, &TFormProperties::B_AddServiceClick);
    clicked(B_RemoveService, &TFormProperties::B_RemoveServiceClick);
    clicked(Button1, &TFormProperties::B_SendTestMailClick);
    clicked(B_Discover, &TFormProperties::B_DiscoverClick);
    clicked(B_Clear, &TFormProperties::B_ClearClick);

    connect(LB_TcpServices, &QListWidget::itemClicked, this, &TFormProperties::LB_TcpServicesClick);
    connect(LB_IcmpServices, &QListWidget::itemClicked, this, &TFormProperties::LB_IcmpServicesClick);
    connect(LB_ActiveServices, &QListWidget::itemClicked, this, &TFormProperties::LB_ActiveServicesClick);
    connect(LB_TcpServices, &QListWidget::itemDoubleClicked, this, &TFormProperties::LB_TcpServicesDblClick);
    connect(LB_IcmpServices, &QListWidget::itemDoubleClicked, this, &TFormProperties::LB_IcmpServicesDblClick);
    connect(LB_ActiveServices, &QListWidget::itemDoubleClicked, this, &TFormProperties::LB_ActiveServicesDblClick);
}

void TFormProperties::ConnectEvents() {
    TModelEvents* model = ModelEvents();
    connect(model, &TModelEvents::SelectNode, this, &TFormProperties::SelectNode);
    connect(model, &TModelEvents::SelectNodeInt, this, &TFormProperties::SelectNodeInt);
    connect(model, &TModelEvents::SelectSegment, this, &TFormProperties::SelectSegment);
    connect(model, &TModelEvents::SelectConnection, this, &TFormProperties::SelectConnection);
    connect(model, &TModelEvents::SelectNetwork, this, &TFormProperties::SelectNetwork);
    connect(model, &TModelEvents::SelectService, this, &TFormProperties::SelectService);
    connect(model, &TModelEvents::ShowPropertiesSheet, this, &TFormProperties::ShowSheet);
    // The caption follows the selected segment's sweep, whichever segment started or stopped.
    connect(model, &TModelEvents::DiscoverCaption, this, [this](TSegment*, const QString&) {
        if (TSegment* s = EditedSegment())
            B_Discover->setText(s->Discovering() ? QStringLiteral("Stop") : QStringLiteral("Discover"));
    });
    connect(model, &TModelEvents::DiscoveredAppended, this, [this](TSegment*, const QString& entry, int count) {
        if (!EditedSegment()) return;
        LB_Discover->addItem(entry);
        L_NumDisc->setText(QString::number(count));
    });
    connect(model, &TModelEvents::DiscoveredChanged, this, [this](TSegment*, int index, const QString& entry) {
        if (!EditedSegment()) return;
        if (QListWidgetItem* item = LB_Discover->item(index)) item->setText(entry);
    });
    // The look-up names the address only; the field then shows the selected interface's own
    // address, which is the found one when the look-up was the selected interface's.
    connect(model, &TModelEvents::IpAddressResolved, this, [this](const QString&) {
        QTimer::singleShot(0, this, [this] {
            if (TNodeInt* i = EditedNodeInt(); i && E_IpAddress->text() != i->IpAddress) {
                E_IpAddress->setText(i->IpAddress);
                SetFieldColor(E_IpAddress, clWhite);
            }
        });
    });
}

void TFormProperties::AddMenuItems() {
    TPopupMenus* menus = PopupMenus();
    const auto add = [this](QMenu* menu, const char* name, const char* caption, void (TFormProperties::*handler)()) {
        auto* a = new QAction(QString::fromUtf8(caption), menu);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, handler);
        QAction* first = menu->actions().isEmpty() ? nullptr : menu->actions().front();
        menu->insertAction(first, a);
        FMenuItems.push_back(a);
        if (first) FMenuItems.push_back(menu->insertSeparator(first));
        return a;
    };
    PU_NodeProperties = add(menus->PopupMenu1, "PU_NodeProperties", "Node &Properties", &TFormProperties::PU_NodePropertiesClick);
    PU2_Properties = add(menus->PopupMenu2, "PU2_Properties", "Network &Properties", &TFormProperties::PU2_PropertiesClick);
    PU_IntProperties = add(menus->PopupMenu6, "PU_IntProperties", "Interface &Properties", &TFormProperties::PU_IntPropertiesClick);
    PU_SegmentProperties =
        add(menus->PopupMenu7, "PU_SegmentProperties", "Segment &Properties", &TFormProperties::PU_SegmentPropertiesClick);
    PU_ConnectionProperties = add(menus->PopupMenu9, "PU_ConnectionProperties", "Connection &Properties",
                                  &TFormProperties::PU_ConnectionPropertiesClick);
}

// ---------------------------------------------------------------- what is edited

TNodeInt* TFormProperties::EditedNodeInt() const {
    return FNodeInt && FNodeInt == TNodeInt::GetSelected() ? FNodeInt : nullptr;
}
TNode* TFormProperties::EditedNode() const { return FNode && FNode == TNode::GetSelected() ? FNode : nullptr; }
TFormView* TFormProperties::EditedView() const { return FView && FView == TFormView::GetSelected() ? FView : nullptr; }
TSegment* TFormProperties::EditedSegment() const {
    return FSegment && FSegment == TSegment::GetSelected() ? FSegment : nullptr;
}
TConnection* TFormProperties::EditedConnection() const {
    return FConnection && FConnection == TConnection::GetSelected() ? FConnection : nullptr;
}

TServiceToMonitor* TFormProperties::ActiveServiceOf(const QListWidgetItem* item) const {
    TNodeInt* intf = EditedNodeInt();
    void* p = ItemObject(item);
    if (!intf || !p) return nullptr;
    // Compared as pointers first: an item may outlive its service.
    for (TServiceToMonitor* s : intf->ServicesToMonitor)
        if (static_cast<void*>(s) == p) return s;
    return nullptr;
}

// ---------------------------------------------------------------- selection

void TFormProperties::SelectNodeInt(TNodeInt* i) {
    Guard(ClassName, "SelectNodeInt", [&] {
        TLoading loading(FLoading);
        FNodeInt = i;
        if (i) {
            E_IntNumber->setText(QString::number(i->Number()));
            ConnectorType->setEditText(i->InterfaceType);
            ConnectorName->setText(i->InterfaceName);
            E_DnsName->setText(i->DnsName);
            E_IpAddress->setText(i->IpAddress);
            SetFieldColor(E_IpAddress, clWhite);
            ethaddress->setText(i->EthAddress);
            CB_Monitor->setChecked(i->Monitor);
            CB_UseDefaults->setChecked(App && i->SettingsSource == App->DefaultInterface);
            LoadSettings();
        } else {
            E_IntNumber->setText(QStringLiteral("No Interface Selected"));
            ConnectorType->setEditText(QString());
            for (QLineEdit* e : {ConnectorName, E_DnsName, E_IpAddress, ethaddress}) e->clear();
            SetFieldColor(E_IpAddress, clWhite);
            CB_Monitor->setChecked(false);
            CB_UseDefaults->setChecked(false);
            LB_ActiveServices->clear();
        }
    });
}

void TFormProperties::SelectNode(TNode* n) {
    Guard(ClassName, "SelectNode", [&] {
        TLoading loading(FLoading);
        FNode = n;
        SetFieldColor(EditItemName, clWhite);
        if (n) {
            EditItemName->setText(n->Name());
            SetMemoLines(M_Memo, n->Memo);
        } else {
            EditItemName->setText(QStringLiteral("No Node selected"));
            M_Memo->clear();
        }
    });
}

void TFormProperties::SelectNetwork(TFormView* view) {
    Guard(ClassName, "SelectNetwork", [&] {
        TLoading loading(FLoading);
        FView = view ? view : TFormView::GetSelected();
        PageControl1->setCurrentWidget(TS_Network);
        if (!FView) return;
        FormCaption->setText(FView->Caption());
        CB_PaperSize->setCurrentIndex(std::clamp(FView->PaperSize, 0, CB_PaperSize->count() - 1));
        if (QAbstractButton* b = RG_OrientationButtons->button(FView->Orientation)) b->setChecked(true);
    });
}

void TFormProperties::SelectSegment(TSegment* s) {
    Guard(ClassName, "SelectSegment", [&] {
        TLoading loading(FLoading);
        FSegment = s;
        if (s) {
            PageControl1->setCurrentWidget(TS_Segment);
            E_SegmentName->setText(s->Name());
            E_NetworkAddress->setText(s->NetworkAddress);
            E_Netmask->setText(s->Netmask);
            SetFieldColor(E_NetworkAddress, clWhite);
            SetFieldColor(E_Netmask, clWhite);
            L_NumDisc->setText(QString::number(s->Discovered.size()));
            LB_Discover->clear();
            LB_Discover->addItems(s->Discovered);
            B_Discover->setText(s->Discovering() ? QStringLiteral("Stop") : QStringLiteral("Discover"));
            Q_EMIT ModelEvents()->StatusDisplay(QString(), 3);
        } else {
            E_SegmentName->setText(QStringLiteral("No Segment Selected"));
            E_NetworkAddress->clear();
            E_Netmask->clear();
            LB_Discover->clear();
            L_NumDisc->clear();
        }
    });
}

void TFormProperties::SelectConnection(TConnection* c) {
    Guard(ClassName, "SelectConnection", [&] {
        TLoading loading(FLoading);
        FConnection = c;
        if (c) {
            PageControl1->setCurrentWidget(TS_Connection);
            ConnectionId->setText(c->ConnectionId);
        } else {
            ConnectionId->setText(QStringLiteral("No Connection Selected"));
        }
    });
}

void TFormProperties::SelectService(TServiceToMonitor* service) {
    Guard(ClassName, "SelectService", [&] {
        for (int k = 0; k < LB_ActiveServices->count(); ++k) {
            QListWidgetItem* item = LB_ActiveServices->item(k);
            if (service && ItemObject(item) == static_cast<void*>(service)) {
                LB_ActiveServices->setCurrentItem(item);
                return;
            }
        }
        LB_ActiveServices->setCurrentItem(nullptr);
        LB_ActiveServices->clearSelection();
    });
}

void TFormProperties::ShowSheet(const QString& sheet) {
    for (QWidget* w : {TS_Interface, TS_Node, TS_Network, TS_Segment, TS_Connection})
        if (PageControl1->tabText(PageControl1->indexOf(w)) == sheet) PageControl1->setCurrentWidget(w);
}

// ---------------------------------------------------------------- loading

void TFormProperties::LoadSettings() {
    Guard(ClassName, "LoadSettings", [&] {
        // Only the selected interface: a quietly destroyed one may still be the one shown.
        TNodeInt* intf = EditedNodeInt();
        if (!intf) return;
        TLoading loading(FLoading);
        TRootNodeInt* h = intf->SettingsSource ? intf->SettingsSource : intf;
        if (!h->Settings) return;
        LoadSettingsFields(*h->Settings);
        LoadActiveServices();
        SetSettingsEnabled(!(App && h == App->DefaultInterface));
    });
}

void TFormProperties::SetSettingsEnabled(bool enabled) {
    for (QGroupBox* g : {GB_Alarms, GB_Mail, GB_Ping, GB_Report, GB_Services})
        g->setTitle(enabled ? SpecificCaption : DefaultCaption);
    for (QWidget* w : std::initializer_list<QWidget*>{
             E_Retries, E_Timeout, CB_BeepSpeaker, CB_RestoreWindow, CB_SendMail, CB_Alarms, E_SmtpServer, M_ToAddresses,
             E_FromAddress, E_SmtpClient, M_Message, E_IcmpDataSize, CB_IncludeInReport, B_AddService, B_RemoveService,
             LB_TcpServices, LB_IcmpServices})
        w->setEnabled(enabled);
    QPalette p = LB_ActiveServices->palette();
    p.setColor(QPalette::Text, palette().color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    p.setColor(QPalette::HighlightedText,
               palette().color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::HighlightedText));
    LB_ActiveServices->setPalette(p);
}

void TFormProperties::LoadServices() {
    Guard(ClassName, "LoadServices", [&] { LoadCatalogue(); });
}

void TFormProperties::LoadActiveServices() {
    Guard(ClassName, "LoadActiveServices", [&] {
        LB_ActiveServices->clear();
        TNodeInt* intf = EditedNodeInt();
        if (!intf) return;
        for (TServiceToMonitor* s : intf->ServicesToMonitor) LB_ActiveServices->addItem(ObjectItem(s->Description(), s));
    });
}

// ---------------------------------------------------------------- showing

QPoint TFormProperties::PlaceAt(const QPoint& cursor, const QSize& window, const QSize& screen) {
    int left = cursor.x();
    if (left + window.width() > screen.width()) left = left - window.width() - 50;
    const int top = std::min(cursor.y(), screen.height() - window.height() - 5);
    return QPoint(left, top);
}

void TFormProperties::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) FormShow();
}

void TFormProperties::FormShow() {
    Guard(ClassName, "FormShow", [&] {
        LoadServices();
        const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
        if (!screen) return;
        move(PlaceAt(QCursor::pos(), frameGeometry().size(), screen->geometry().size()));
    });
}

void TFormProperties::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

void TFormProperties::FormActivate() {
    Guard(ClassName, "FormActivate", [&] { DisConnectEditBox(); });
}

// ---------------------------------------------------------------- node, network

void TFormProperties::EditItemNameKeyUp() {
    Guard(ClassName, "EditItemNameKeyUp", [&] {
        TNode* n = EditedNode();
        if (!n) return;
        const QString text = EditItemName->text();
        // An empty name fails like any other field: yellow, and the node keeps its name.
        const bool valid = !text.trimmed().isEmpty();
        SetFieldColor(EditItemName, valid ? clWhite : clYellow);
        if (!valid || text == n->Name()) return;
        n->SetName(text);
        MarkModelChanged();
    });
}

void TFormProperties::M_MemoChange() {
    if (FLoading) return;
    Guard(ClassName, "M_MemoChange", [&] {
        if (TNode* n = EditedNode(); n && App && App->Model) App->Model->SetValue4(M_Memo->toPlainText(), n->Memo);
    });
}

void TFormProperties::FormCaptionKeyUp() {
    Guard(ClassName, "FormCaptionKeyUp", [&] {
        TFormView* v = EditedView();
        if (!v || v->Caption() == FormCaption->text()) return;
        v->SetCaption(FormCaption->text());
        MarkModelChanged();
    });
}

void TFormProperties::CB_PaperSizeChange(int index) {
    Guard(ClassName, "CB_PaperSizeChange", [&] {
        TFormView* v = EditedView();
        if (!v || index < 0 || v->PaperSize == index) return;
        v->PaperSize = index;
        v->DrawMargins();
        if (ModelGrid()) ModelGrid()->Init();
        MarkModelChanged();
    });
}

void TFormProperties::RG_OrientationClick(int index) {
    Guard(ClassName, "RG_OrientationClick", [&] {
        TFormView* v = EditedView();
        if (!v || index < 0 || v->Orientation == index) return;
        v->Orientation = index;
        v->DrawMargins();
        if (ModelGrid()) ModelGrid()->Init();
        MarkModelChanged();
    });
}

// ---------------------------------------------------------------- interface identity

void TFormProperties::ConnectorTypeChange() {
    if (FLoading) return;
    Guard(ClassName, "ConnectorTypeChange", [&] {
        if (TNodeInt* i = EditedNodeInt()) SetText(i->InterfaceType, ConnectorType->currentText());
    });
}

void TFormProperties::ConnectorNameKeyUp() {
    Guard(ClassName, "ConnectorNameKeyUp", [&] {
        if (TNodeInt* i = EditedNodeInt()) SetText(i->InterfaceName, ConnectorName->text());
    });
}

void TFormProperties::ethaddressKeyUp() {
    Guard(ClassName, "ethaddressKeyUp", [&] {
        if (TNodeInt* i = EditedNodeInt()) SetText(i->EthAddress, ethaddress->text());
    });
}

void TFormProperties::ipaddressKeyUp() {
    Guard(ClassName, "ipaddressKeyUp", [&] {
        TNodeInt* i = EditedNodeInt();
        if (!i) return;
        QString address = i->IpAddress;
        if (ValidateFieldHostIp(E_IpAddress, address) && address != i->IpAddress) i->SetIpAddress(address);
    });
}

void TFormProperties::E_DnsNameChange() {
    Guard(ClassName, "E_DnsNameChange", [&] {
        TNodeInt* i = EditedNodeInt();
        if (!i || !SetText(i->DnsName, E_DnsName->text())) return;
        if (!i->DnsName.isEmpty() && ForwardLookup) ForwardLookup->ResolveHostname(i);
    });
}

void TFormProperties::CB_MonitorClick() {
    Guard(ClassName, "CB_MonitorClick", [&] {
        if (TNodeInt* i = EditedNodeInt()) SetFlag(i->Monitor, CB_Monitor->isChecked());
    });
}

void TFormProperties::CB_UseDefaultsMouseUp() {
    Guard(ClassName, "CB_UseDefaultsMouseUp", [&] {
        TNodeInt* i = EditedNodeInt();
        if (!i) return;
        i->SetUseDefault(CB_UseDefaults->isChecked());
        // Rebuilding the services let events run; the interface may be gone since.
        if (EditedNodeInt() == i) LoadSettings();
    });
}

// ---------------------------------------------------------------- interface settings

void TFormProperties::E_RetriesKeyUp() {
    Guard(ClassName, "E_RetriesKeyUp", [&] {
        TNodeInt* i = EditedNodeInt();
        int value = 0;
        if (i && i->Settings && ValidateFieldInt(E_Retries, 1, 100, value)) SetInt(i->Settings.Edit()->Alarm.Retries, value);
    });
}

void TFormProperties::E_TimeoutKeyUp() {
    Guard(ClassName, "E_TimeoutKeyUp", [&] {
        TNodeInt* i = EditedNodeInt();
        int value = 0;
        if (i && i->Settings && ValidateFieldInt(E_Timeout, 10, 10000, value)) SetInt(i->Settings.Edit()->Ping.Timeout, value);
    });
}

void TFormProperties::E_IcmpDataSizeKeyUp() {
    Guard(ClassName, "E_IcmpDataSizeKeyUp", [&] {
        TNodeInt* i = EditedNodeInt();
        int value = 0;
        // The echo request carries an even number of data bytes: an odd size is rounded down.
        if (i && i->Settings && ValidateFieldInt(E_IcmpDataSize, 0, 2000, value))
            SetInt(i->Settings.Edit()->Ping.IcmpDataSize, value & ~1);
    });
}

void TFormProperties::CB_BeepSpeakerMouseUp() {
    Guard(ClassName, "CB_BeepSpeakerMouseUp", [&] {
        if (TNodeInt* i = EditedNodeInt(); i && i->Settings) SetFlag(i->Settings.Edit()->Alarm.BeepSpeaker, CB_BeepSpeaker->isChecked());
    });
}

void TFormProperties::CB_RestoreWindowMouseUp() {
    Guard(ClassName, "CB_RestoreWindowMouseUp", [&] {
        if (TNodeInt* i = EditedNodeInt(); i && i->Settings)
            SetFlag(i->Settings.Edit()->Alarm.RestoreWindow, CB_RestoreWindow->isChecked());
    });
}

void TFormProperties::CB_SendMailMouseUp() {
    Guard(ClassName, "CB_SendMailMouseUp", [&] {
        if (TNodeInt* i = EditedNodeInt(); i && i->Settings) SetFlag(i->Settings.Edit()->Alarm.SendMail, CB_SendMail->isChecked());
    });
}

void TFormProperties::CB_AlarmsMouseUp() {
    Guard(ClassName, "CB_AlarmsMouseUp", [&] {
        if (TNodeInt* i = EditedNodeInt(); i && i->Settings) SetFlag(i->Settings.Edit()->Alarm.AddToWindow, CB_Alarms->isChecked());
    });
}

void TFormProperties::CB_IncludeInReportMouseUp() {
    Guard(ClassName, "CB_IncludeInReportMouseUp", [&] {
        if (TNodeInt* i = EditedNodeInt(); i && i->Settings)
            SetFlag(i->Settings.Edit()->Report.IncludeInReport, CB_IncludeInReport->isChecked());
    });
}

void TFormProperties::E_SmtpServerKeyUp() {
    Guard(ClassName, "E_SmtpServerKeyUp", [&] {
        TNodeInt* i = EditedNodeInt();
        if (!i || !i->Settings) return;
        QString address;
        if (ValidateFieldHostIp(E_SmtpServer, address)) SetText(i->Settings.Edit()->Mail.SmtpServerAddress, address);
    });
}

void TFormProperties::M_ToAddressesKeyUp() {
    if (FLoading) return;
    Guard(ClassName, "M_ToAddressesKeyUp", [&] {
        TNodeInt* i = EditedNodeInt();
        if (!i || !i->Settings) return;
        const QStringList addresses = Recipients();
        if (addresses != i->Settings->Mail.ToAddresses) {
            i->Settings.Edit()->Mail.ToAddresses = addresses;
            MarkModelChanged();
        }
    });
}

void TFormProperties::M_FromAddressKeyUp() {
    Guard(ClassName, "M_FromAddressKeyUp", [&] {
        if (TNodeInt* i = EditedNodeInt(); i && i->Settings) SetText(i->Settings.Edit()->Mail.FromAddress, E_FromAddress->text());
    });
}

void TFormProperties::E_SmtpClientKeyUp() {
    Guard(ClassName, "E_SmtpClientKeyUp", [&] {
        if (TNodeInt* i = EditedNodeInt(); i && i->Settings)
            SetText(i->Settings.Edit()->Mail.SmtpClientAddress, E_SmtpClient->text());
    });
}

void TFormProperties::M_MessageKeyUp() {
    if (FLoading) return;
    // Reported under the recipients' handler name, as it always was.
    Guard(ClassName, "M_ToAddressesKeyUp", [&] {
        TNodeInt* i = EditedNodeInt();
        if (!i || !i->Settings) return;
        const QStringList lines = MemoLines(M_Message);
        if (lines != i->Settings->Mail.Contents) {
            i->Settings.Edit()->Mail.Contents = lines;
            MarkModelChanged();
        }
    });
}

// ---------------------------------------------------------------- stepping through interfaces

void TFormProperties::B_PrevClick() {
    Guard(ClassName, "B_PrevClick", [&] {
        TNodeInt* i = EditedNodeInt();
        if (!i || !i->Item) return;
        const int index = i->Number() - 1;
        if (index > 0) i->Item->Interfaces[size_t(index - 1)]->Select(false);
    });
}

void TFormProperties::B_NextClick() {
    Guard(ClassName, "B_NextClick", [&] {
        TNodeInt* i = EditedNodeInt();
        if (!i || !i->Item) return;
        const int index = i->Number() - 1;
        if (index >= 0 && index + 1 < int(i->Item->Interfaces.size())) i->Item->Interfaces[size_t(index + 1)]->Select(false);
    });
}

// ---------------------------------------------------------------- services

void TFormProperties::LB_TcpServicesClick() {
    Guard(ClassName, "LB_TcpServicesClick", [&] { LB_IcmpServices->clearSelection(); });
}

void TFormProperties::LB_IcmpServicesClick() {
    Guard(ClassName, "LB_IcmpServicesClick", [&] { LB_TcpServices->clearSelection(); });
}

void TFormProperties::AddCatalogueService(QListWidget* list) {
    TNodeInt* intf = EditedNodeInt();
    if (!intf || !intf->Settings || !ServicesList) return;
    const QList<QListWidgetItem*> chosen = list->selectedItems();
    if (chosen.isEmpty()) return;
    auto* service = static_cast<TService*>(ItemObject(chosen.front()));
    // The list was filled when the window was shown; the catalogue may have changed since.
    if (!service || !ServicesList->Contains(service) || intf->Selected(service)) return;
    TServiceToMonitor* monitored = nullptr;
    if (auto* tcp = dynamic_cast<TServiceTcp*>(service))
        monitored = new TServiceToMonitorTCP(intf, tcp);
    else if (dynamic_cast<TServiceIcmp*>(service))
        monitored = new TServiceToMonitorICMP(intf, service);
    if (!monitored) return;
    intf->Settings.Edit()->SelectedServices.Add(service);
    MarkModelChanged();
    LB_ActiveServices->addItem(ObjectItem(monitored->Description(), monitored));
    Q_EMIT ModelEvents()->UpdateStatusImages();
    intf->ShowStatus();
}

void TFormProperties::RemoveActiveService(QListWidgetItem* item) {
    TNodeInt* intf = EditedNodeInt();
    if (!intf || !item) return;
    TServiceToMonitor* service = ActiveServiceOf(item);
    delete item;
    if (!service) return;
    if (intf->Settings) intf->Settings.Edit()->SelectedServices.RemoveAll(service->Service);
    MarkModelChanged();
    service->Destroy();
    Q_EMIT ModelEvents()->UpdateStatusImages();
    intf->ShowStatus();
}

void TFormProperties::B_AddServiceClick() {
    Guard(ClassName, "B_AddServiceClick", [&] {
        AddCatalogueService(LB_TcpServices);
        AddCatalogueService(LB_IcmpServices);
    });
}

void TFormProperties::B_RemoveServiceClick() {
    Guard(ClassName, "B_RemoveServiceClick", [&] {
        if (LB_ActiveServices->selectedItems().isEmpty()) return;
        RemoveActiveService(LB_ActiveServices->selectedItems().front());
    });
}

void TFormProperties::LB_TcpServicesDblClick() {
    Guard(ClassName, "LB_TcpServicesDblClick", [&] {
        if (!B_AddService->isEnabled() || !LB_TcpServices->currentItem()) return;
        LB_TcpServices->currentItem()->setSelected(true);
        LB_IcmpServices->clearSelection();
        AddCatalogueService(LB_TcpServices);
    });
}

void TFormProperties::LB_IcmpServicesDblClick() {
    Guard(ClassName, "LB_IcmpServicesDblClick", [&] {
        if (!B_AddService->isEnabled() || !LB_IcmpServices->currentItem()) return;
        LB_IcmpServices->currentItem()->setSelected(true);
        LB_TcpServices->clearSelection();
        AddCatalogueService(LB_IcmpServices);
    });
}

void TFormProperties::LB_ActiveServicesClick() {
    Guard(ClassName, "LB_ActiveServicesClick", [&] {
        TServiceToMonitor* s = ActiveServiceOf(LB_ActiveServices->currentItem());
        if (!s) return;
        Q_EMIT ModelEvents()->ActiveServiceChanged(s);
        TServiceToMonitor::Select(s);
    });
}

void TFormProperties::LB_ActiveServicesDblClick() {
    Guard(ClassName, "LB_ActiveServicesDblClick", [&] {
        if (B_RemoveService->isEnabled()) RemoveActiveService(LB_ActiveServices->currentItem());
    });
}

// ---------------------------------------------------------------- test mail

void TFormProperties::B_SendTestMailClick() {
    Guard(ClassName, "B_SendTestMailClick", [&] {
        TNodeInt* i = EditedNodeInt();
        if (!i) return;
        TRootNodeInt* h = i->SettingsSource ? i->SettingsSource : i;
        if (!h->Settings) return;
        auto* client = new TSmtpClient(this);
        client->Mail.Assign(h->Settings->Mail);
        client->Mail.Subject = QStringLiteral("testing the Nyvora mail function");
        client->SendMail(); // reports its own progress; released after the server closes
    });
}

// ---------------------------------------------------------------- segment, connection

void TFormProperties::E_SegmentNameKeyUp() {
    Guard(ClassName, "SegmentNameKeyUp", [&] {
        TSegment* s = EditedSegment();
        if (!s || s->Name() == E_SegmentName->text()) return;
        s->SetName(E_SegmentName->text());
        MarkModelChanged();
    });
}

void TFormProperties::E_NetworkAddressKeyUp() {
    Guard(ClassName, "E_NetworkAddressKeyUp", [&] {
        TSegment* s = EditedSegment();
        QString address;
        // An IPv6 network is kept (in its RFC 5952 form) with a prefix length in the Netmask field.
        if (s && ValidateFieldHostIp(E_NetworkAddress, address)) SetText(s->NetworkAddress, address);
    });
}

void TFormProperties::E_NetmaskKeyUp() {
    Guard(ClassName, "E_NetmaskKeyUp", [&] {
        TSegment* s = EditedSegment();
        QString address;
        if (s && ValidIp6(s->NetworkAddress)) {
            const bool ok = ValidPrefixLength6(E_Netmask->text());
            SetFieldColor(E_Netmask, ok ? clWhite : clYellow);
            if (ok) SetText(s->Netmask, E_Netmask->text());
        } else if (s && ValidateFieldIp(E_Netmask, address)) {
            SetText(s->Netmask, address);
        }
    });
}

void TFormProperties::B_DiscoverClick() {
    Guard(ClassName, "B_DiscoverClick", [&] {
        TSegment* s = EditedSegment();
        if (!s) return;
        if (s->Discovering())
            s->StopDiscover();
        else
            s->StartDiscover();
    });
}

void TFormProperties::B_ClearClick() {
    Guard(ClassName, "B_ClearClick", [&] {
        TSegment* s = EditedSegment();
        if (!s) return;
        s->ClearDiscovered();
        LB_Discover->clear();
        L_NumDisc->setText(QStringLiteral("0"));
    });
}

void TFormProperties::ConnectionIdKeyUp() {
    Guard(ClassName, "ConnectionIdKeyUp", [&] {
        TConnection* c = EditedConnection();
        if (!c || !SetText(c->ConnectionId, ConnectionId->text())) return;
        if (c->Balloon) {
            c->Balloon->SetText(c->ConnectionId);
            c->Balloon->Draww();
            // A label that grows over an interface's address moves to where both can be read.
            c->Balloon->PlaceReadable();
        }
    });
}

// ---------------------------------------------------------------- pop-up commands

void TFormProperties::PU_NodePropertiesClick() {
    Guard("TFormProperties", "PU_NodePropertiesClick", [&] {
        show();
        raise();
        if (TNode* n = TNode::GetSelected()) n->Select(false);
        ShowSheet(QStringLiteral("Node"));
    });
}

void TFormProperties::PU2_PropertiesClick() {
    Guard("TFormProperties", "PU2_PropertiesClick", [&] {
        show();
        raise();
        if (TFormView* v = TFormView::GetSelected()) v->Select(false);
    });
}

void TFormProperties::PU_IntPropertiesClick() {
    Guard("TFormProperties", "PU_IntPropertiesClick", [&] {
        show();
        raise();
        if (TNodeInt* i = TNodeInt::GetSelected()) i->Select(false);
        ShowSheet(QStringLiteral("Interface"));
    });
}

void TFormProperties::PU_SegmentPropertiesClick() {
    Guard("TFormProperties", "PU_SegmentPropertiesClick", [&] {
        show();
        raise();
        if (TSegment* s = TSegment::GetSelected()) s->Select(false);
    });
}

void TFormProperties::PU_ConnectionPropertiesClick() {
    Guard("TFormProperties", "PU_ConnectionPropertiesClick", [&] {
        show();
        raise();
        if (TConnection* c = TConnection::GetSelected()) c->Select(false);
    });
}
