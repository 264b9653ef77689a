/*
 * Compares, hashes and shares settings records so that interfaces with equal values can hold one
 * record. TSettingsPool buckets records by qHash and settles collisions with ==, while
 * TSettingsEdit maps each record to its changed successor, so sharing outlasts a bulk change.
 */
#include "model/U_NodeSettings.h"

#include "core/U_Guard.h"
#include "model/U_Services.h"

#include <QHash>
#include <algorithm>

bool TSettings::IsFresh() const {
    static const TSettings fresh;
    return *this == fresh;
}

size_t qHash(const TSettings& s, size_t seed) {
    const TAlarmSettings& a = s.Alarm;
    const TMail& m = s.Mail;
    // The five switches pack into bits 0 to 4: BeepSpeaker with SendMail gives 1 | 8 = 9. A field
    // hashed here must also count in operator==, or equal records would miss each other in the
    // pool.
    const int flags = int(a.BeepSpeaker) | int(a.RestoreWindow) << 1 | int(a.AddToWindow) << 2 |
                      int(a.SendMail) << 3 | int(s.Report.IncludeInReport) << 4;
    seed = qHashMulti(seed, flags, a.Retries, s.Ping.Timeout, s.Ping.IcmpDataSize, m.ToAddresses, m.FromAddress,
                      m.Subject, m.Contents, m.SmtpClientAddress, m.SmtpServerAddress);
    return qHashRange(s.SelectedServices.begin(), s.SelectedServices.end(), seed);
}

TSharedSettings TSharedSettings::Fresh() {
    // Every new interface starts from the same empty record until it is given values.
    static const TSharedSettings fresh(new TSettings);
    return fresh;
}

void TSettingsPool::Share(TSharedSettings& settings) {
    if (!settings) return;
    if (FLast && (settings.SharesWith(FLast) || *FLast == *settings)) {
        settings = FLast;
        return;
    }
    // Different values can hash alike and land in one bucket, so the full comparison below
    // decides.
    std::vector<TSharedSettings>& same = FRecords[qHash(*settings)];
    for (const TSharedSettings& record : same)
        if (*record == *settings) {
            settings = FLast = record;
            return;
        }
    same.push_back(settings);
    FLast = settings;
}

void TSettingsEdit::Apply(TSharedSettings& settings, const std::function<void(TSettings&)>& change) {
    if (!settings) return;
    // The stored result is reused without calling change, so one TSettingsEdit object must serve
    // one change only.
    auto [at, made] = FDone.try_emplace(settings.get());
    if (made) {
        at->second.first = settings;
        at->second.second = settings;
        // The entry's first half still holds the old record, so Edit copies it before change
        // writes.
        change(*at->second.second.Edit());
    }
    settings = at->second.second;
}

void TMail::Assign(const TMail& source) {
    Guard("TMail", "Assign", [&] {
        ToAddresses = source.ToAddresses;
        FromAddress = source.FromAddress;
        Subject = source.Subject;
        Contents = source.Contents;
        SmtpClientAddress = source.SmtpClientAddress;
        SmtpServerAddress = source.SmtpServerAddress;
    });
}

void TSelectedServicesList::Add(TService* service) {
    Guard("TSelectedServicesList", "Add", [&] {
        if (!service || !ServicesList || !ServicesList->Contains(service)) Raise(QStringLiteral("wrong object type"));
        Items.push_back(service);
    });
}

bool TSelectedServicesList::Contains(const TService* service) const {
    return std::find(Items.begin(), Items.end(), service) != Items.end();
}

void TSelectedServicesList::RemoveAll(const TService* service) {
    std::erase(Items, service);
}
