// Feeds any JSON value to every record reader and writes back what was read. Each
// input must end in a record or a JsonTypeError, never in a crash; what the writers
// produce must read back to the same values.
#include "models/app_account.h"
#include "models/app_update.h"
#include "models/connection_authorization.h"
#include "models/location.h"
#include "models/location_merge.h"
#include "models/proxy_profile.h"
#include "models/saved_location.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

bool withinLevels(const QList<LocationItem>& items, int level = 1) {
    return std::all_of(items.begin(), items.end(), [level](const LocationItem& item) {
        return level <= kMaxLocationItemLevel && withinLevels(item.cities, level + 1);
    });
}

// The compact text reads back to the very records it was written from.
void checkRoundTrip(const QList<LocationCountry>& countries) {
    if (readCountries(Json::parse(compactJson(countries))) != countries) {
        __builtin_trap();
    }
}

void checkLocations(const Json& value) {
    const QList<LocationCountry> countries = readCountries(value);
    for (const LocationCountry& country : countries) {
        if (!withinLevels(country.states) || !withinLevels(country.cities)) {
            __builtin_trap();
        }
    }
    checkRoundTrip(countries);
    // What the merge makes of two catalogues is written and read back as well: the
    // one read above, and what an object holds under "countries" (the same one,
    // unless an earlier container key such as "items" gave the first).
    const Json* other = member(value, "countries");
    checkRoundTrip(mergeLocationTrees(countries, other ? readCountries(*other) : countries));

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
    // The parse every answer and cache file of the app goes through.
    const Json value = parseJson(std::string_view(reinterpret_cast<const char*>(data), size));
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
