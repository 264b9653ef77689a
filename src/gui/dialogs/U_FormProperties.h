#pragma once
// The Properties window: the one modeless editor of whatever is selected on the network views
// (node interface, node, network, segment, connection). It keeps no values of its own: every
// edit goes straight into the selected model object and marks the model changed, and every
// selection of an object loads that object's values into the window.
#include <QListWidget>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

#include "gui/dialogs/U_IntSettingsPages.h"
#include "gui/views/P_Drag.h"

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class TConnection;
class TFormView;
class TNode;
class TNodeInt;
class TNodeTemplate;
class TSegment;
class TServiceToMonitor;

// The list of discovered nodes: its entries are dragged onto a network view to become nodes.
class TDiscoverList : public QListWidget, public TDragClient {
public:
    explicit TDiscoverList(QWidget* parent);
    void EndDrag(QWidget* target, int x, int y) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

class TFormProperties : public QWidget, public TIntSettingsPages {
    Q_OBJECT
public:
    explicit TFormProperties(QWidget* owner = nullptr);
    ~TFormProperties() override;

    void FormCreate();
    void FormShow();
    void FormActivate();

    // Called by the model objects when they are selected or deselected.
    void SelectNodeInt(TNodeInt* intf);
    void SelectNode(TNode* node);
    void SelectNetwork(TFormView* view);
    void SelectSegment(TSegment* segment);
    void SelectConnection(TConnection* connection);
    void SelectService(TServiceToMonitor* service);
    // "Interface", "Node", "Network", "Segment" or "Connection".
    void ShowSheet(const QString& sheet);

    void LoadSettings();
    void LoadServices();
    void LoadActiveServices();

    // Where the window goes when it is shown with the mouse at cursor on a screen of that size.
    static QPoint PlaceAt(const QPoint& cursor, const QSize& window, const QSize& screen);

    // Event handlers, named after their controls.
    void EditItemNameKeyUp();
    void M_MemoChange();
    void FormCaptionKeyUp();
    void CB_PaperSizeChange(int index);
    void RG_OrientationClick(int index);
    void ConnectorTypeChange();
    void ConnectorNameKeyUp();
    void ethaddressKeyUp();
    void ipaddressKeyUp();
    void E_DnsNameChange();
    void CB_MonitorClick();
    void CB_UseDefaultsMouseUp();
    void E_RetriesKeyUp();
    void E_TimeoutKeyUp();
    void CB_BeepSpeakerMouseUp();
    void CB_RestoreWindowMouseUp();
    void CB_SendMailMouseUp();
    void CB_AlarmsMouseUp();
    void CB_IncludeInReportMouseUp();
    void E_SmtpServerKeyUp();
    void M_ToAddressesKeyUp();
    void M_FromAddressKeyUp();
    void E_SmtpClientKeyUp();
    void M_MessageKeyUp();
    void E_IcmpDataSizeKeyUp();
    void E_SegmentNameKeyUp();
    void E_NetworkAddressKeyUp();
    void E_NetmaskKeyUp();
    void ConnectionIdKeyUp();
    void B_PrevClick();
    void B_NextClick();
    void B_AddServiceClick();
    void B_RemoveServiceClick();
    void LB_TcpServicesClick();
    void LB_IcmpServicesClick();
    void LB_ActiveServicesClick();
    void LB_TcpServicesDblClick();
    void LB_IcmpServicesDblClick();
    void LB_ActiveServicesDblClick();
    void B_SendTestMailClick();
    void B_DiscoverClick();
    void B_ClearClick();

    // The pop-up commands that open this window (main window's menus).
    void PU_NodePropertiesClick();
    void PU2_PropertiesClick();
    void PU_IntPropertiesClick();
    void PU_SegmentPropertiesClick();
    void PU_ConnectionPropertiesClick();

    // The node icon nodes made from discovered entries get: the palette's selected icon.
    // Set by the window that makes the palette; unset, nothing is selected.
    static std::function<const TNodeTemplate*()> SelectedTemplate;

    QTabWidget* PageControl1 = nullptr;
    QWidget* TS_Interface = nullptr;
    QWidget* TS_Node = nullptr;
    QWidget* TS_Network = nullptr;
    QWidget* TS_Segment = nullptr;
    QWidget* TS_Connection = nullptr;
    QTabWidget* PC_Interface = nullptr;
    QWidget* TS_Properties = nullptr;

    // Interface, "Properties".
    QCheckBox* CB_Monitor = nullptr;
    QCheckBox* CB_UseDefaults = nullptr;
    QLineEdit* E_IntNumber = nullptr;
    QPushButton* B_Prev = nullptr;
    QPushButton* B_Next = nullptr;
    QComboBox* ConnectorType = nullptr;
    QLineEdit* ConnectorName = nullptr;
    QLineEdit* ethaddress = nullptr;
    QLineEdit* E_DnsName = nullptr;
    QLineEdit* E_IpAddress = nullptr;
    // The settings pages (TIntSettingsPages) name the test mail button B_SendTestMail.
    QPushButton* Button1 = nullptr;
    // Node.
    QLineEdit* EditItemName = nullptr;
    QPlainTextEdit* M_Memo = nullptr;
    // Network.
    QLineEdit* FormCaption = nullptr;
    QComboBox* CB_PaperSize = nullptr;
    QGroupBox* RG_Orientation = nullptr;
    QButtonGroup* RG_OrientationButtons = nullptr;
    // Segment.
    QLineEdit* E_SegmentName = nullptr;
    QLineEdit* E_NetworkAddress = nullptr;
    QLineEdit* E_Netmask = nullptr;
    QLabel* L_NumDisc = nullptr;
    TDiscoverList* LB_Discover = nullptr;
    QPushButton* B_Discover = nullptr;
    QPushButton* B_Clear = nullptr;
    // Connection.
    QLineEdit* ConnectionId = nullptr;

    // The items this window adds to the main window's pop-up menus.
    QAction* PU_NodeProperties = nullptr;
    QAction* PU2_Properties = nullptr;
    QAction* PU_IntProperties = nullptr;
    QAction* PU_SegmentProperties = nullptr;
    QAction* PU_ConnectionProperties = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void BuildLayout();
    void Connect();
    void ConnectEvents();
    void AddMenuItems();
    void SetSettingsEnabled(bool enabled);
    // The objects the window writes to: the shown one, when it is still its class's selected
    // one (a quietly destroyed or replaced selection leaves the page showing old values that
    // must not be written anywhere).
    TNodeInt* EditedNodeInt() const;
    TNode* EditedNode() const;
    TFormView* EditedView() const;
    TSegment* EditedSegment() const;
    TConnection* EditedConnection() const;
    // The monitored service an item of LB_ActiveServices stands for, if it still belongs to
    // the edited interface.
    TServiceToMonitor* ActiveServiceOf(const QListWidgetItem* item) const;
    void AddCatalogueService(QListWidget* list);
    void RemoveActiveService(QListWidgetItem* item);

    // Set while the window fills its controls, so the change signals of programmatic updates
    // write nothing back.
    int FLoading = 0;
    std::vector<QPointer<QAction>> FMenuItems;
    TNodeInt* FNodeInt = nullptr;
    TNode* FNode = nullptr;
    TFormView* FView = nullptr;
    TSegment* FSegment = nullptr;
    TConnection* FConnection = nullptr;
};

extern TFormProperties* FormProperties;
