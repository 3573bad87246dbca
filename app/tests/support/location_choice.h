#pragma once

// Choosing a place in the residential holder's catalogue, as the picker's answer does.
#include "providers/app_provider.h"

namespace velmora::testing {

// Selects the country with `countryCode`, then its region with `stateCode` and that
// region's city whose code or name is `city` (each only when given). False when a part
// that was asked for is not in the catalogue.
inline bool selectLocation(AppProvider& provider, const char* countryCode,
                           const char* stateCode = nullptr, const char* city = nullptr) {
    const std::optional<LocationCountry> found =
        provider.catalogueCountry(QString::fromLatin1(countryCode));
    if (found) {
        const LocationCountry& country = *found;
        provider.selectCountry(CountryOption{country.code, country.name});
        if (stateCode == nullptr) {
            return true;
        }
        for (const LocationItem& state : country.states) {
            if (state.code != QLatin1String(stateCode)) {
                continue;
            }
            provider.selectState(state);
            if (city == nullptr) {
                return true;
            }
            for (const LocationItem& item : state.cities) {
                if (item.code == QLatin1String(city) || item.name == QLatin1String(city)) {
                    provider.selectCity(item);
                    return true;
                }
            }
        }
    }
    return false;
}

} // namespace velmora::testing
