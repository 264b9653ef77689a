#pragma once
// The settings of a node interface (and of the default interface): alarm actions and threshold,
// ping parameters, the alarm mail, inclusion in reports and the services to monitor. Plain data
// holders; a new record holds zeros, false and empty texts.
#include <QSharedData>
#include <QStringList>
#include <functional>
#include <unordered_map>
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
    bool operator==(const TAlarmSettings&) const = default;
};

class TPingSettings {
public:
    int Timeout = 0;      // milliseconds
    int IcmpDataSize = 0; // bytes
    bool operator==(const TPingSettings&) const = default;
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
    bool operator==(const TMail&) const = default;
};

class TReport {
public:
    bool IncludeInReport = false;
    bool operator==(const TReport&) const = default;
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
    bool operator==(const TSelectedServicesList&) const = default;

private:
    std::vector<TService*> Items;
};

class TSettings : public QSharedData {
public:
    TAlarmSettings Alarm;
    TPingSettings Ping;
    TMail Mail;
    TReport Report;
    TSelectedServicesList SelectedServices;
    TSettings() = default;
    TSettings(const TSettings&) = default;
    // The values only: the record's share count stays its own.
    TSettings& operator=(const TSettings& o) {
        Alarm = o.Alarm;
        Ping = o.Ping;
        Mail = o.Mail;
        Report = o.Report;
        SelectedServices = o.SelectedServices;
        return *this;
    }
    bool operator==(const TSettings& o) const {
        return Alarm == o.Alarm && Ping == o.Ping && Mail == o.Mail && Report == o.Report &&
               SelectedServices == o.SelectedServices;
    }
    // Whether the record still holds what a new one holds.
    bool IsFresh() const;
};
size_t qHash(const TSettings& s, size_t seed = 0);

// An interface's settings, held as a value: most interfaces of a model carry the same values, so
// equal records share one copy, and a change through Edit gives the interface a copy of its own
// first (reading never does, which is why only Edit hands out a writable record).
class TSharedSettings {
public:
    TSharedSettings() = default;
    // A new record (zeros, false and empty texts).
    static TSharedSettings Fresh();
    explicit operator bool() const { return bool(FData); }
    const TSettings* operator->() const { return FData.constData(); }
    const TSettings& operator*() const { return *FData.constData(); }
    const TSettings* get() const { return FData.constData(); }
    // The interface's own writable record, copied out of a shared one first.
    TSettings* Edit() { return FData.data(); }
    void Reset() { FData.reset(); }
    // Whether both hold the very same record (not only equal values).
    bool SharesWith(const TSharedSettings& other) const { return FData.constData() == other.FData.constData(); }

private:
    explicit TSharedSettings(TSettings* data) : FData(data) {}
    QSharedDataPointer<TSettings> FData;
};

// Gives equal settings one shared record: the model file reader pools what it reads, so a large
// model holds one record per distinct set of values rather than one per interface.
class TSettingsPool {
public:
    // settings now shares the pool's record of its values (which it becomes if it is the first).
    void Share(TSharedSettings& settings);
    void Clear() {
        FRecords.clear();
        FLast.Reset();
    }
    bool Empty() const { return FRecords.empty(); }

private:
    std::unordered_map<size_t, std::vector<TSharedSettings>> FRecords;
    // Interfaces read one after another mostly carry the same values: this spares the hash.
    TSharedSettings FLast;
};

// Applies one change to many interfaces' settings so that those that shared a record before share
// the changed record after, instead of each getting a copy of its own.
class TSettingsEdit {
public:
    void Apply(TSharedSettings& settings, const std::function<void(TSettings&)>& change);

private:
    // Keyed on the record before the change, which the entry keeps alive (so that its address
    // cannot come back for another record), with its changed successor.
    std::unordered_map<const TSettings*, std::pair<TSharedSettings, TSharedSettings>> FDone;
};
