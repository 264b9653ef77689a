/*
 * Holds the catalogue of services a node interface can be monitored for. An entry puts itself into
 * ServicesList when constructed; its destructor takes it out again, together with its places in
 * the selections and the monitored services that refer to it. CreateServicesCatalogue fills the
 * list during static initialisation, and the Add and Clear functions change it by creating and
 * deleting entries.
 */
#include "model/U_Services.h"

#include "core/U_App.h"
#include "core/U_Guard.h"
#include "model/U_NodeInt.h"
#include "model/U_NodeSettings.h"
#include "model/U_ServiceToMonitor.h"

TServicesList* ServicesList = nullptr;

TService::TService() {
    Guard("TService", "Create", [&] {
        // The first entry makes the list if nothing else has, so no call has to come before
        // creating a service.
        if (!ServicesList) ServicesList = new TServicesList;
        ServicesList->Items.append(this);
    });
}

TService::~TService() {
    Guard("TService", "Destroy", [&] {
        if (!ServicesList) return;
        ServicesList->Items.removeOne(this);
        // Compared by address alone, because the derived part of the object is already destroyed
        // here. A cleared FIcmp also lets CreateServicesCatalogue run again.
        if (ServicesList->FIcmp == static_cast<void*>(this)) ServicesList->FIcmp = nullptr;
        // No selection and no monitored service may keep referring to an entry that is gone.
        const auto drop = [this](TSettings& s) { s.SelectedServices.RemoveAll(this); };
        TSettingsEdit edit;
        if (App && App->DefaultInterface && App->DefaultInterface->Settings &&
            App->DefaultInterface->Settings->SelectedServices.Contains(this))
            edit.Apply(App->DefaultInterface->Settings, drop);
        // Settings without this entry are not edited at all; only those that contain it go through
        // TSettingsEdit.
        for (TNodeInt* i : TNodeInt::ClassVar().List.Snapshot()) {
            if (i->Settings && i->Settings->SelectedServices.Contains(this)) edit.Apply(i->Settings, drop);
            // The loop below walks a copy of ServicesToMonitor, because Destroy erases each
            // service from the original. The flag makes the interface show its status once, after
            // the last removal, and not at all if nothing was removed.
            bool removed = false;
            for (TServiceToMonitor* m : decltype(i->ServicesToMonitor)(i->ServicesToMonitor))
                if (m->Service == this) {
                    m->Destroy();
                    removed = true;
                }
            if (removed) i->ShowStatus();
        }
    });
}

// Name http with port 80 gives "http (80)".
QString TServiceTcpUdp::Description() const { return Name + QStringLiteral(" (") + QString::number(Port) + QLatin1Char(')'); }

std::vector<TServiceToMonitor*> TServiceTcp::BeingMonitored() const {
    std::vector<TServiceToMonitor*> result;
    Guard("TServiceTcp", "BeingMonitored", [&] {
        const auto& list = TServiceToMonitor::ClassVar().List;
        // Runs from the end of the registry, so the service created last comes first in the
        // result.
        for (int i = list.Count() - 1; i >= 0; --i)
            if (list[i]->Service == this) result.push_back(list[i]);
    });
    return result;
}

// The name must match exactly, including case. If several TCP entries share it, the first in list
// order is returned; null means none has it.
TServiceTcp* TServicesList::FindTcp(const QString& name) const {
    for (TService* s : Items)
        if (auto* t = dynamic_cast<TServiceTcp*>(s); t && t->Name == name) return t;
    return nullptr;
}

// The constructor has already put the entry into ServicesList, so the pointer returned is the
// catalogue's own entry. Deleting it removes it from there as well.
TServiceTcpUdp* AddService(TServiceClass cls, const QString& name, const QStringList& commands,
                           const QString& clientProgram, int port) {
    TServiceTcpUdp* s = nullptr;
    Guard("TServicesList", "AddService", [&] {
        if (cls == TServiceClass::Tcp)
            s = new TServiceTcp;
        else
            s = new TServiceUdp;
        s->Name = name;
        s->Commands = commands;
        s->ClientProgram = clientProgram;
        s->Port = port;
    });
    return s;
}

// Does not look for entries already present: calling it on a filled list adds a second set under
// the same names.
void AddServices() {
    Guard("TServicesList", "AddServices", [&] {
        const QStringList none;
        const auto tcp = [](const char* n, int port, const QStringList& cmds, const char* client) {
            AddService(TServiceClass::Tcp, QString::fromLatin1(n), cmds, QString::fromLatin1(client), port);
        };
        tcp("echo", 7, none, "");
        tcp("ftp", 21,
            {QStringLiteral("User <username>"), QStringLiteral("Pass <password>"), QStringLiteral("Pwd"),
             QStringLiteral("Type A"), QStringLiteral("Type I"), QStringLiteral("List"),
             QStringLiteral("Cwd <directoryname>"), QStringLiteral("Cdup"), QStringLiteral("Noop"),
             QStringLiteral("Quit")},
            "ftp.exe");
        tcp("telnet", 23, none, "telnet.exe");
        tcp("smtp", 25,
            {QStringLiteral("Helo <smtpclientaddress>"), QStringLiteral("Mail from: <fromaddress>"),
             QStringLiteral("Rcpt to: <toaddress>"), QStringLiteral("Data"), QStringLiteral("Quit")},
            "");
        tcp("dns", 53, none, "");
        tcp("http", 80, none, "");
        tcp("pop3", 110,
            {QStringLiteral("User <username>"), QStringLiteral("Pass <password>"), QStringLiteral("List"),
             QStringLiteral("Retr <message number>"), QStringLiteral("Dele <message number>"),
             QStringLiteral("Quit")},
            "");
        tcp("nntp", 119, none, "");
        tcp("imap", 143, none, "");
        tcp("ldap", 389, none, "");
    });
}

// Here echo repeats the name and port 7 of the TCP entry, so name and port alone do not identify a
// service.
void AddUdpServices() {
    Guard("TServicesList", "AddUdpServices", [&] {
        AddService(TServiceClass::Udp, QStringLiteral("echo"), {}, QString(), 7);
        AddService(TServiceClass::Udp, QStringLiteral("daytime"), {}, QString(), 13);
        AddService(TServiceClass::Udp, QStringLiteral("qotd"), {}, QString(), 17);
    });
}

void ClearTcpUdpServices() {
    Guard("TServicesList", "ClearTcpUdpServices", [&] {
        if (!ServicesList) return;
        // Goes backwards because each delete takes the entry out of this same list, which shifts
        // only places already visited.
        for (int i = ServicesList->Count() - 1; i >= 0; --i) {
            // Checked again in case a deletion shortened the list by more than its own entry.
            if (i >= ServicesList->Count()) continue;
            // Entries of other kinds fail the cast and stay in the list.
            if (auto* s = dynamic_cast<TServiceTcpUdp*>((*ServicesList)[i])) delete s;
        }
    });
}

void CreateServicesCatalogue() {
    // FIcmp is set last and so marks a finished catalogue; while it is set, further calls do
    // nothing.
    if (ServicesList && ServicesList->FIcmp) return;
    if (!ServicesList) ServicesList = new TServicesList;
    AddServices();
    ServicesList->FIcmp = new TServiceIcmp;
}

namespace {
// The catalogue exists before the main routine, like every other single object of the units.
struct TCatalogueInit {
    // Runs before main. ServicesList starts as a constant null, which is in place before any
    // constructor runs, so no later initialisation can overwrite the list made here.
    TCatalogueInit() { CreateServicesCatalogue(); }
} CatalogueInit;
} // namespace
