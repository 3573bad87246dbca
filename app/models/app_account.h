#pragma once

#include "core/json_support.h"

#include <QString>

namespace velmora {

// The account's residential data quota, in gigabytes.
struct ResidentialData {
    bool hasPurchase = false;
    double allocatedGb = 0;
    double usedGb = 0;
    double remainingGb = 0;

    static ResidentialData fromJson(const Json& object);

    bool operator==(const ResidentialData&) const = default;
};

// The signed-in user as the service describes it. A refresh replaces the whole value.
struct AppAccount {
    qint64 id = 0;
    QString name;
    QString email;
    double walletBalance = 0;
    ResidentialData residential;

    static AppAccount fromJson(const Json& object);

    bool operator==(const AppAccount&) const = default;
};

} // namespace velmora
