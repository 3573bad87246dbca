// Feeds any JSON value to every record reader and writes back what was read. Each
// input must end in a record or a JsonTypeError, never in a crash; what the writers
// produce must read back to the same values.
#include "models/app_account.h"
#include "models/app_update.h"
#include "models/connection_authorization.h"
#include "models/location.h"
#include "models/proxy_profile.h"
#include "models/saved_location.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace {

using namespace velmora;

template <typename Read> void readOrReject(Read read) {
    try {
        read();
    } catch (const JsonTypeError&) {
    }
}

QList<LocationCountry> readCountries(const Json& value) {
    QList<LocationCountry> countries;
    for (const Json& map : locationMaps(value)) {
        countries.append(LocationCountry::fromJson(map));
    }
    return countries;
}

void checkLocations(const Json& value) {
    const QList<LocationCountry> countries = readCountries(value);
    const std::string text = compactJson(countries);
    if (compactJson(readCountries(Json::parse(text))) != text) {
        __builtin_trap();
    }

    QList<LocationItem> items;
    for (const Json& map : locationMaps(value, QStringLiteral("K"))) {
        items.append(LocationItem::fromJson(map, QStringLiteral("Parent")));
        (void)CountryOption::fromJson(map);
    }
    for (const LocationItem& item : items) {
        (void)item.toJson().dump();
    }
    (void)LocationCountry::fromJson(value).toJson().dump();
    (void)LocationItem::fromJson(value).toJson().dump();
    (void)CountryOption::fromJson(value);
}

void checkProxyProfile(const Json& value) {
    std::optional<ProxyProfile> profile;
    readOrReject([&] { profile = ProxyProfile::fromJson(value); });
    if (!profile) {
        return;
    }
    // Outside the catch: a JsonTypeError on our own output escapes and is a finding.
    if (!(ProxyProfile::fromJson(profile->toJson()) == *profile)) {
        __builtin_trap();
    }
}

// Saved locations read anything without failing, and what they write reads back to
// the same text (a time compares by its text: local times repeat at a clock change).
void checkSavedLocations(const Json& value) {
    const RecentConnection recent = RecentConnection::fromJson(value);
    const Json written = recent.toJson();
    if (RecentConnection::fromJson(written).toJson() != written) {
        __builtin_trap();
    }
    const FavoriteLocation favorite = FavoriteLocation::fromJson(value);
    if (!(FavoriteLocation::fromJson(favorite.toJson()) == favorite)) {
        __builtin_trap();
    }
    (void)favorite.locationLabel();
    (void)recent.key();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Json value = Json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) {
        return 0;
    }
    readOrReject([&] { (void)AppAccount::fromJson(value); });
    readOrReject([&] { (void)ResidentialData::fromJson(value); });
    readOrReject([&] { (void)ConnectionAuthorization::fromJson(value); });
    readOrReject([&] { (void)AppUpdateInfo::fromJson(value); });
    checkProxyProfile(value);
    checkLocations(value);
    checkSavedLocations(value);
    return 0;
}
