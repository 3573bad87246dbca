#include "models/app_account.h"

namespace velmora {

namespace {

const QString kDefaultName = QStringLiteral("Velmora user");

// Amounts come as numbers or as texts of numbers depending on the endpoint; a
// missing or unreadable one is simply 0.
double amount(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    return value != nullptr ? toDouble(*value) : 0.0;
}

QString displayName(const std::optional<QString>& name) {
    // A name of blanks only is no name; a real one is shown exactly as the user typed it.
    if (!name || name->trimmed().isEmpty()) {
        return kDefaultName;
    }
    return *name;
}

} // namespace

ResidentialData ResidentialData::fromJson(const Json& object) {
    return {
        .hasPurchase = isTrue(member(object, "has_purchase")),
        .allocatedGb = amount(object, "allocated_gb"),
        .usedGb = amount(object, "used_gb"),
        .remainingGb = amount(object, "remaining_gb"),
    };
}

AppAccount AppAccount::fromJson(const Json& object) {
    const Json* residential = optionalObject(object, "residential");
    return {
        .id = optionalInteger(object, "id").value_or(0),
        .name = displayName(optionalString(object, "name")),
        .email = optionalString(object, "email").value_or(QString()),
        .walletBalance = amount(object, "wallet_balance"),
        .residential =
            residential != nullptr ? ResidentialData::fromJson(*residential) : ResidentialData{},
    };
}

} // namespace velmora
