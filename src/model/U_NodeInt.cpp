/*
 * Keeps the monitored services of each interface in step with its settings source and rolls their
 * statuses up to the interface and on to its node. UpDateServicesTCP and UpDateServicesICMP
 * compare what the source selects with what is present, then create or destroy the difference.
 * FShownStale links the status methods: taking a status sets it, showing one clears it, and while
 * it is set ServiceShown does a full walk. The default interface holds the settings that the
 * others share or follow.
 */
#include "model/U_NodeInt.h"

#include "core/U_App.h"
#include "core/U_GenProc.h"
#include "core/U_Guard.h"
#include "model/U_Balloon.h"
#include "model/U_FormView.h"
#include "model/U_TreeData.h"
#include "model/U_ModelEvents.h"
#include "model/U_Node.h"
#include "model/U_NodeSettings.h"
#include "model/U_Probes.h"
#include "model/U_RollUp.h"
#include "model/U_ServiceToMonitor.h"
#include "model/U_Services.h"
#include "model/U_ViewControls.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <utility>

namespace {
// Lets queued events run while services are created or destroyed, so the program stays
// responsive; at most every 20 ms, as each turn repaints and re-lays out the whole network.
void LetEventsRun() {
    // Not valid until the first start, so the first call runs events at once. The clock restarts
    // after the events have run: if a turn ends at 0 ms, a call at 12 ms returns and one at 25 ms
    // runs the next turn. Callers must expect models, catalogue and settings to have changed
    // afterwards.
    static QElapsedTimer last;
    if (last.isValid() && last.elapsed() < 20) return;
    QCoreApplication::processEvents();
    last.start();
}
} // namespace

TClassVar<TNodeInt>& TNodeInt::ClassVar() {
    static TClassVar<TNodeInt> cv;
    return cv;
}

// The order matters: ServicesToMonitorCreate comes before Init, which gives up without Settings;
// SettingsSource is set before Init asks it for the selected services; and the label exists before
// SetIpAddress writes to it.
TNodeInt::TNodeInt(TNode* item, TConnection* connection, int x, int y, TFormView* view, bool quiet, bool doInit)
    : TRootNodeInt(view, item, connection, x, y) {
    ClassVar().List.Add(this);
    Guard("TNodeInt", "Create", [&] {
        ServicesToMonitor.clear();
        ServicesToMonitorCreate();
        SettingsSource = App ? App->DefaultInterface : nullptr;
        if (!SettingsSource) SettingsSource = this;
        Monitor = true;
        Balloon = new TBalloon(this);
        ViewChanged(this, TViewChange::Made);
        StatusImage = nullptr;
        if (StatusImages) StatusImage = StatusImages->CreateImage(nullptr, nullptr, this, nullptr);
        // The member already holds this text, but the call is still needed to work out FIpBlank
        // and FIpValid and to fill the label.
        SetIpAddress(QStringLiteral("no ip address"));
        if (doInit) Init();
        SetCurrentStatus();
        if (item && item->View && !item->View->InBulk()) Q_EMIT ModelEvents()->TreeAdded(TreeData::Interface, this);
        Select(quiet);
    });
}

void TNodeInt::Unregister() { ClassVar().List.Remove(this); }

// The cast holds because the constructor accepts only a TNode as item.
TNode* TNodeInt::Node() const { return static_cast<TNode*>(Item); }

// Counts from one, so 0 is free to mean no node, or not in the node's list; the second interface
// gives 1 + 1 = 2.
int TNodeInt::Number() const {
    if (!Item) return 0;
    auto it = std::find(Item->Interfaces.begin(), Item->Interfaces.end(), this);
    return it == Item->Interfaces.end() ? 0 : int(it - Item->Interfaces.begin()) + 1;
}

void TNodeInt::DoDestroy(bool quiet) {
    Guard("TNodeInt", "Destroy", [&] {
        if (ForwardLookup) ForwardLookup->Forget(this);
        SelectDestroy(quiet);
        // The member is null before the delete starts, so code reached from the label's destructor
        // finds no label to draw.
        delete std::exchange(Balloon, nullptr);
        if (StatusImage && StatusImages) StatusImages->DestroyImage(StatusImage);
        StatusImage = nullptr;
        ClassVar().Selected = nullptr;
        // Each service takes itself off the list in Destroy, which would upset an ordinary loop,
        // so the last one is taken until none is left.
        while (!ServicesToMonitor.empty()) {
            const size_t before = ServicesToMonitor.size();
            TServiceToMonitor* s = ServicesToMonitor.back();
            s->Destroy();
            // A service that failed to take itself off the list must not stop the teardown.
            if (ServicesToMonitor.size() == before) ServicesToMonitor.pop_back();
        }
        ServicesToMonitorDestroy();
        Q_EMIT ModelEvents()->TreeRemoved(TreeData::Interface, this);
    });
    TRootInt::DoDestroy(quiet);
}

void TNodeInt::Select(bool quiet) {
    Guard("TNodeInt", "Select", [&] {
        TRootInt::Select(quiet);
        ClassVar().Selected = this;
        if (!quiet) Q_EMIT ModelEvents()->SelectNodeInt(this);
    });
}

void TNodeInt::SelectDestroy(bool quiet) {
    Guard("TNodeInt", "SelectDestroy", [&] {
        TRootInt::SelectDestroy(quiet);
        if (!quiet) Q_EMIT ModelEvents()->SelectNodeInt(static_cast<TNodeInt*>(nullptr));
    });
}

void TNodeInt::SelectPlus() {
    Guard("TNodeInt", "SelectPlus", [&] {
        Select(false);
        if (TNode* n = Node()) n->Select(false);
        Q_EMIT ModelEvents()->ShowPropertiesSheet(QStringLiteral("Interface"));
        // Null when the interface has no services, so that no service of another interface stays
        // selected.
        TServiceToMonitor::Select(ServicesToMonitor.empty() ? nullptr : ServicesToMonitor.front());
    });
}

void TNodeInt::ShowPopUp(int x, int y) {
    Guard("TNodeInt", "ShowPopUp", [&] { ShowModelMenu(TMenuKind::NodeInt, x, y); });
}

void TNodeInt::Move(int x, int y) {
    Guard("TNodeInt", "Move", [&] {
        TRootInt::Move(x, y);
        if (Balloon) Balloon->Draww();
    });
}

void TNodeInt::Draww() {
    Guard("TNodeInt", "Draww", [&] {
        TRootInt::Draww();
        if (Balloon) Balloon->Draww();
    });
}

// Services restart only if the text differs and there are any. The flags, the label and the tree
// are brought up to date on every call, even for the same text.
void TNodeInt::SetIpAddress(const QString& text) {
    Guard("TNodeInt", "SetIpAddress", [&] {
        // Another address is another host: its services start over, and the old address's
        // history is closed while the records can still name it.
        const bool moved = text != IpAddress && !ServicesToMonitor.empty();
        if (moved)
            for (TServiceToMonitor* s : ServicesToMonitor) s->LeaveAddress();
        IpAddress = text;
        ++TopologyRevision;
        // Both flags are set before ShowRestart below, so the services start over with the answers
        // for the new address. A text of spaces only counts as blank, which makes Active false.
        FIpBlank = text.trimmed().isEmpty();
        FIpValid = ValidHostIp(text);
        if (Balloon) {
            Balloon->SetText(text);
            Balloon->Draww();
        }
        Q_EMIT ModelEvents()->TreeChanged(TreeData::Interface, this);
        MarkModelChanged();
        if (moved) {
            for (TServiceToMonitor* s : ServicesToMonitor) s->ShowRestart();
            // One full roll-up after all services have restarted.
            ShowStatus();
        }
    });
}

void TNodeInt::SetCurrentStatus() {
    Guard("TNodeInt", "SetCurrentStatus", [&] {
        Status = InterfaceRollUp(*this, [](const TServiceToMonitor* s) { return s->Status; });
        // Taken without showing it: label, bullet and node still have to follow.
        FShownStale = true;
    });
}

// With Status 2 and nothing stale: 3 to 2 returns at once, as the minimum stays 2; 3 to 1 takes 1
// directly; 2 to 3 needs the full walk, because another service may still be at 2.
void TNodeInt::ServiceShown(int before, int after) {
    // Status is the smallest of the services' statuses, so one service moving changes it only
    // where it goes below it or leaves it from there; walking every service of the interface
    // for each probe would grow with their number.
    if (!FShownStale) {
        // Returns where the service did not move, or was above the minimum and has not gone below
        // it.
        if (before == after || (after >= Status && before > Status)) return;
        if (after < Status) {
            Guard("TNodeInt", "ShowStatus", [&] {
                Status = after;
                ShowRollUp();
            });
            return;
        }
    }
    ShowStatus();
}

// SetCurrentStatus marks the roll-up stale and ShowRollUp clears the mark, so after this call
// ServiceShown can take its short way again.
void TNodeInt::ShowStatus() {
    Guard("TNodeInt", "ShowStatus", [&] {
        SetCurrentStatus();
        ShowRollUp();
    });
}

void TNodeInt::ShowRollUp() {
    // Cleared before anything is sent out, so a service that comes or goes while the signals are
    // handled sets it again and is not lost.
    FShownStale = false;
    if (Balloon && Balloon->SetFontColor(StatusColor(Status))) StatusColourChanged();
    Q_EMIT ModelEvents()->TreeStateChanged(TreeData::Interface, this);
    if (TNode* n = Node()) n->ShowStatus();
}

// Says nothing about the form of the address: "no ip address" is not blank, so it passes here,
// while IpAddressValid is false for it.
bool TNodeInt::Active() const {
    return !FIpBlank && Monitor;
}

// Compares catalogue entries by pointer, not by name, and serves the ping service as well as TCP
// ones. The return inside leaves only the guarded body, which is why the result is declared
// outside it.
TServiceToMonitor* TNodeInt::ActiveTcp(const TService* service) const {
    TServiceToMonitor* result = nullptr;
    Guard("TNodeInt", "ActiveTcp", [&] {
        for (TServiceToMonitor* s : ServicesToMonitor)
            if (s->Service == service) {
                result = s;
                return;
            }
    });
    return result;
}

// Acts in two of four cases: wanted but absent is created, present but unwanted is destroyed. The
// other two are left alone, so a second run with the same settings changes nothing. A new service
// puts itself on ServicesToMonitor, so the pointer is not kept here.
void TNodeInt::UpDateServicesTCP() {
    const bool completed = Guard("TNodeInt", "UpDateServicesTCP", [&] {
        // Events handled here may change the catalogue or the settings, so both are read afresh
        // at every step.
        for (int i = 0; ServicesList && i < ServicesList->Count(); ++i) {
            auto* tcp = dynamic_cast<TServiceTcp*>((*ServicesList)[i]);
            if (!tcp) continue;
            LetEventsRun();
            // Events have just run, so tcp is used further only if the catalogue still has it at
            // this place.
            if (!ServicesList || i >= ServicesList->Count() || (*ServicesList)[i] != tcp) continue;
            TRootNodeInt* source = SettingsSource ? SettingsSource : this;
            const bool wanted = source->Selected(tcp);
            TServiceToMonitor* present = ActiveTcp(tcp);
            if (wanted && !present)
                new TServiceToMonitorTCP(this, tcp);
            else if (!wanted && present)
                present->Destroy();
        }
    });
    // Images and status are refreshed once after the whole walk, and not at all if the walk was
    // cut short.
    if (!completed) return;
    Q_EMIT ModelEvents()->UpdateStatusImages();
    ShowStatus();
}

// Does the same for the catalogue's single ping service. Events run before the catalogue is read,
// so no second look at it is needed. Without a ping service it returns before the refresh.
void TNodeInt::UpDateServicesICMP() {
    Guard("TNodeInt", "UpDateServicesICMP", [&] {
        LetEventsRun();
        TServiceIcmp* ping = ServicesList ? ServicesList->Icmp() : nullptr;
        if (!ping) return;
        TRootNodeInt* source = SettingsSource ? SettingsSource : this;
        const bool wanted = source->Selected(ping);
        TServiceToMonitor* present = ActiveTcp(ping);
        if (wanted && !present)
            new TServiceToMonitorICMP(this, ping);
        else if (!wanted && present)
            present->Destroy();
        Q_EMIT ModelEvents()->UpdateStatusImages();
        ShowStatus();
    });
}

void TNodeInt::Init() {
    Guard("TNodeInt", "Init", [&] {
        // Both records must exist; otherwise the interface keeps what it has and its services are
        // not updated.
        if (!App || !App->DefaultInterface || !App->DefaultInterface->Settings || !Settings) return;
        const TSharedSettings& shared = App->DefaultInterface->Settings;
        // A new interface ends up with exactly the default's values (its report flag, which is not
        // copied, being false on both): it shares the default's record until either changes.
        if (Settings->IsFresh() && shared->Report == Settings->Report) {
            Settings = shared;
        } else {
            const TSettings& source = *shared;
            // Edit gives this interface a record it may write to without changing the default's.
            TSettings& own = *Settings.Edit();
            own.Alarm.BeepSpeaker = source.Alarm.BeepSpeaker;
            own.Alarm.RestoreWindow = source.Alarm.RestoreWindow;
            own.Alarm.AddToWindow = source.Alarm.AddToWindow;
            own.Alarm.SendMail = source.Alarm.SendMail;
            own.Alarm.Retries = source.Alarm.Retries;
            own.Ping.Timeout = source.Ping.Timeout;
            own.Ping.IcmpDataSize = source.Ping.IcmpDataSize;
            own.Mail.ToAddresses = source.Mail.ToAddresses;
            own.Mail.FromAddress = source.Mail.FromAddress;
            own.Mail.Subject = source.Mail.Subject;
            own.Mail.Contents = source.Mail.Contents;
            own.Mail.SmtpClientAddress = source.Mail.SmtpClientAddress;
            own.Mail.SmtpServerAddress = source.Mail.SmtpServerAddress;
            for (TService* s : source.SelectedServices) own.SelectedServices.Add(s);
        }
        // Runs after the settings are in place, because both calls ask the settings source which
        // services are selected.
        UpDateServicesTCP();
        UpDateServicesICMP();
    });
}

// Only switches the source; the interface's own settings are not touched. Without a default
// interface even true falls back to the interface itself. Both updates follow, as the new source
// may select other services.
void TNodeInt::SetUseDefault(bool useDefault) {
    Guard("TNodeInt", "SetUseDefault", [&] {
        SettingsSource = useDefault && App && App->DefaultInterface ? static_cast<TRootNodeInt*>(App->DefaultInterface)
                                                                    : static_cast<TRootNodeInt*>(this);
        MarkModelChanged();
        UpDateServicesTCP();
        UpDateServicesICMP();
    });
}

// ---------------------------------------------------------------- TDefaultNodeInt

TDefaultNodeInt::TDefaultNodeInt(bool doInit) {
    Guard("TDefaultNodeInt", "create", [&] {
        ServicesToMonitorCreate();
        if (doInit) Init();
    });
}

// Undoes the ServicesToMonitorCreate of the constructor.
TDefaultNodeInt::~TDefaultNodeInt() { ServicesToMonitorDestroy(); }

// The base asks for a reference, so an empty list that lives as long as the program stands in for
// a registry.
const TRootListBase& TDefaultNodeInt::ClassList() const {
    // The default interface is in no registry.
    static TRootList<TDefaultNodeInt> none;
    return none;
}

void TDefaultNodeInt::Init() {
    Guard("TDefaultNodeInt", "Init", [&] {
        // Settings may be gone when the defaults are asked for again, so the record is made anew
        // before it is edited.
        if (!Settings) ServicesToMonitorCreate();
        TSettings& s = *Settings.Edit();
        TAlarmSettings& a = s.Alarm;
        a.BeepSpeaker = a.RestoreWindow = a.AddToWindow = a.SendMail = true;
        a.Retries = 3;
        s.Ping.Timeout = 1000;
        s.Ping.IcmpDataSize = 32;
        s.Mail.ToAddresses = QStringList{QStringLiteral("helpdesk@example.com")};
        s.Mail.FromAddress = QStringLiteral("john.doe@example.com");
        s.Mail.SmtpClientAddress = QStringLiteral("monitor.example.com");
        s.Mail.SmtpServerAddress = QStringLiteral("192.0.2.25");
        // Cleared first, so a repeated Init ends with the ping service alone. If the catalogue
        // does not exist yet, nothing is selected.
        s.SelectedServices.Clear();
        if (ServicesList && ServicesList->Icmp()) s.SelectedServices.Add(ServicesList->Icmp());
    });
}

// Goes by index and reads Count afresh each round, because UpDateServicesTCP lets events run and
// those may remove interfaces.
void TDefaultNodeInt::UpDateServices() {
    Guard("TDefaultNodeInt", "UpDateServices", [&] {
        const auto& list = TNodeInt::ClassVar().List;
        for (int i = 0; i < list.Count(); ++i) {
            TNodeInt* n = list[i];
            n->UpDateServicesTCP();
            // The ping update runs only if the same interface still stands at this place; if it
            // was destroyed meanwhile, n must not be used.
            if (i < list.Count() && list[i] == n) n->UpDateServicesICMP();
        }
    });
}
