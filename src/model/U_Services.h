#pragma once
// The services catalogue: the ICMP echo service ("Ping") and the TCP and UDP services the
// program knows, each with a name, a port, command templates and an optional client program.
// Entries add themselves to the one catalogue, ServicesList, when created and remove themselves
// when destroyed; the catalogue keeps creation order.
#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

class TServiceToMonitor;

class TService {
public:
    // Slot 0: adds the new entry to the end of the catalogue.
    TService();
    // Slot 1: removes the entry from the catalogue.
    virtual ~TService();
    TService(const TService&) = delete;
    TService& operator=(const TService&) = delete;
    // Slot 2: the text shown in trees and lists.
    virtual QString Description() const = 0;
};

class TServiceTcpUdp : public TService {
public:
    TServiceTcpUdp() = default;
    int32_t Port = 0;
    QString Name;
    QStringList Commands;
    // A full path name or a bare file name; empty when the service has no client program.
    QString ClientProgram;

    QString Description() const override; // name + " (" + port + ")"
    // Slot 3: the monitored services that use this entry.
    virtual std::vector<TServiceToMonitor*> BeingMonitored() const = 0;
};

class TServiceTcp : public TServiceTcpUdp {
public:
    // Every monitored service of this entry, from the last in the registry to the first.
    std::vector<TServiceToMonitor*> BeingMonitored() const override;
};

class TServiceUdp : public TServiceTcpUdp {
public:
    // UDP services are offered to the port tester but never monitored.
    std::vector<TServiceToMonitor*> BeingMonitored() const override { return {}; }
};

class TServiceIcmp : public TService {
public:
    QString Description() const override { return QStringLiteral("Ping"); }
};

// The catalogue, in creation order.
class TServicesList {
public:
    int Count() const { return int(Items.size()); }
    TService* operator[](int index) const { return Items[index]; }
    int IndexOf(const TService* s) const { return int(Items.indexOf(const_cast<TService*>(s))); }
    bool Contains(const TService* s) const { return IndexOf(s) >= 0; }
    QList<TService*>::const_iterator begin() const { return Items.begin(); }
    QList<TService*>::const_iterator end() const { return Items.end(); }
    // The one Ping entry.
    TServiceIcmp* Icmp() const { return FIcmp; }
    // The first TCP entry of that name, or none.
    TServiceTcp* FindTcp(const QString& name) const;

private:
    friend class TService;
    friend class TServiceIcmp;
    friend void CreateServicesCatalogue();
    QList<TService*> Items;
    TServiceIcmp* FIcmp = nullptr;
};

extern TServicesList* ServicesList;

enum class TServiceClass { Tcp, Udp };

// The ten built-in TCP entries, in their fixed order.
void AddServices();
// The three built-in UDP entries.
void AddUdpServices();
// One entry of the given class, filled; the command list is copied.
TServiceTcpUdp* AddService(TServiceClass cls, const QString& name, const QStringList& commands,
                           const QString& clientProgram, int port);
// Destroys every TCP and UDP entry, last first; Ping stays.
void ClearTcpUdpServices();
// Builds the catalogue as the program starts: the built-in TCP entries, then Ping. Runs once,
// at module initialisation; a second call does nothing.
void CreateServicesCatalogue();
