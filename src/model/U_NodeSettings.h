#pragma once
// The settings of a node interface (and of the default interface): alarm actions and threshold,
// ping parameters, the alarm mail, inclusion in reports and the services to monitor. Plain data
// holders; a new record holds zeros, false and empty texts.
#include <QStringList>
#include <vector>

class TService;

class TAlarmSettings {
public:
    bool BeepSpeaker = false;
    bool RestoreWindow = false;
    bool AddToWindow = false;
    bool SendMail = false;
    // Consecutive failed probes before the alarm actions run.
    int Retries = 0;
};

class TPingSettings {
public:
    int Timeout = 0;      // milliseconds
    int IcmpDataSize = 0; // bytes
};

class TMail {
public:
    QStringList ToAddresses;
    QString FromAddress;
    // Not stored in the model file; the SMTP client fills its own copy.
    QString Subject;
    QStringList Contents;
    QString SmtpClientAddress;
    QString SmtpServerAddress;
    // Copies all six fields by value.
    void Assign(const TMail& source);
};

class TReport {
public:
    bool IncludeInReport = false;
};

// References to catalogue services (TCP services and Ping), in the order they were added; not
// owned. The same service may be added twice; readers only test membership.
class TSelectedServicesList {
public:
    void Add(TService* service);
    bool Contains(const TService* service) const;
    int Count() const { return int(Items.size()); }
    TService* operator[](int index) const { return Items[size_t(index)]; }
    void Clear() { Items.clear(); }
    // Drops every reference to a service (a catalogue entry that goes away).
    void RemoveAll(const TService* service);
    std::vector<TService*>::const_iterator begin() const { return Items.begin(); }
    std::vector<TService*>::const_iterator end() const { return Items.end(); }

private:
    std::vector<TService*> Items;
};

class TSettings {
public:
    TAlarmSettings Alarm;
    TPingSettings Ping;
    TMail Mail;
    TReport Report;
    TSelectedServicesList SelectedServices;
};
