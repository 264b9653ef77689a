#pragma once
// The node interface, the unit of monitoring: identity (IP address, DNS name, type, name,
// Ethernet address), settings through its settings source, its monitored services and its
// status; and the default interface properties that interfaces without own settings follow.
#include "model/U_RareText.h"
#include "model/U_RootInt.h"
#include "model/U_SmallList.h"

#include <QString>
#include <vector>

class TBalloon;
class TNode;
class TServiceToMonitor;
class TStatusImage;

class TNodeInt : public TRootNodeInt {
public:
    // item: the node; (x, y): the square's position relative to the node's picture; quiet is
    // passed to Select; doInit copies the default settings (Init).
    TNodeInt(TNode* item, TConnection* connection, int x, int y, TFormView* view, bool quiet, bool doInit);

    QString IpAddress = QStringLiteral("no ip address"); // set through SetIpAddress only
    TBalloon* Balloon = nullptr; // shows IpAddress next to the square; owned
    QString InterfaceType;
    TRootNodeInt* SettingsSource = nullptr; // App->DefaultInterface or this interface
    QString InterfaceName;
    // Empty in most models: one pointer each until set.
    TRareText DnsName;
    TRareText EthAddress;
    // Maintained by the monitored services themselves (they add and remove themselves).
    TSmallList<TServiceToMonitor*, 1> ServicesToMonitor;
    TStatusImage* StatusImage = nullptr;
    // Beside the flags, where it leaves no hole.
    int Status = 3;
    bool Monitor = true;

    static TClassVar<TNodeInt>& ClassVar();
    static TNodeInt* GetSelected() { return ClassVar().Selected; }
    static void SetSelected(TNodeInt* i) { ClassVar().Selected = i; }
    const TRootListBase& ClassList() const override { return ClassVar().List; }
    const char* ClassName() const override { return "TNodeInt"; }

    TNode* Node() const;

    void Select(bool quiet) override;
    void SelectDestroy(bool quiet) override;
    void ShowPopUp(int x, int y) override;
    void Move(int x, int y) override;
    void Draww() override;
    void UpDateServicesTCP() override;
    void UpDateServicesICMP() override;
    void Init() override;

    // Selects the interface with its node and its first monitored service.
    void SelectPlus();
    void SetIpAddress(const QString& text);
    // Status := the smallest status of the monitored services; UNKNOWN without any.
    void SetCurrentStatus();
    // SetCurrentStatus, label colour, tree bullet, then the node's roll-up.
    void ShowStatus();
    // A monitored service of this interface has shown its status, which went from before to
    // after: the roll-up is shown again where that can move it, or where anything else it
    // depends on moved since it was last shown.
    void ServiceShown(int before, int after);
    // The list of monitored services changed (a service came or went).
    void ServicesChanged() { FShownStale = true; }
    // Whether the interface is to be probed: a non-blank address and Monitor on.
    bool Active() const;
    // Whether IpAddress is an address the probes send to (ValidHostIp: dotted, or IPv6 in its
    // RFC 5952 form), known from the moment it was set.
    bool IpAddressValid() const { return FIpValid; }
    // The monitored service of this interface that watches the catalogue service, or none.
    TServiceToMonitor* ActiveTcp(const TService* service) const;
    // "Use Default Properties": the default interface (true) or the interface itself (false).
    void SetUseDefault(bool useDefault);
    // The interface's number as the Properties window shows it: position in the node plus one.
    int Number() const;

protected:
    void DoDestroy(bool quiet) override;

private:
    // What the address text says, worked out once in SetIpAddress: every probe asks.
    bool FIpBlank = false;
    bool FIpValid = false;
    // Whether the roll-up shown may differ from what the services' statuses give now.
    bool FShownStale = true;
    // Label colour, tree bullet and the node's roll-up for the Status taken.
    void ShowRollUp();
    void Unregister() override;
};

class TDefaultNodeInt : public TRootNodeInt {
public:
    // ServicesToMonitorCreate; Init when doInit. Not registered, not drawn.
    explicit TDefaultNodeInt(bool doInit);
    ~TDefaultNodeInt() override;
    // The factory defaults.
    void Init() override;
    // Brings every node interface's monitored services in line with its settings source.
    void UpDateServices();
    const TRootListBase& ClassList() const override;
    const char* ClassName() const override { return "TDefaultNodeInt"; }

protected:
    void Unregister() override {}
};
