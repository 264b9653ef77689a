/*
 * Copies mail settings and keeps the list of selected services, which takes in only services that
 * the catalogue ServicesList holds.
 */
#include "model/U_NodeSettings.h"

#include "core/U_Guard.h"
#include "model/U_Services.h"

#include <algorithm>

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
        // The check comes before push_back, so a rejected service leaves Items as it was; without
        // a ServicesList every service is rejected.
        if (!service || !ServicesList || !ServicesList->Contains(service)) Raise(QStringLiteral("wrong object type"));
        Items.push_back(service);
    });
}

bool TSelectedServicesList::Contains(const TService* service) const {
    return std::find(Items.begin(), Items.end(), service) != Items.end();
}

void TSelectedServicesList::RemoveAll(const TService* service) {
    // Erases duplicates too: [a, b, a] without a becomes [b].
    std::erase(Items, service);
}
