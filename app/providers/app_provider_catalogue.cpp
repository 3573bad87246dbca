#include "providers/app_provider.h"

namespace velmora {

QCoro::Task<> AppProvider::preloadLocations() {
    co_return;
}

QCoro::Task<bool> AppProvider::loadCatalogueForInitialize() {
    co_return !locations_.isEmpty();
}

void AppProvider::startLocationRefresh() {}

void AppProvider::applyLocations(QList<LocationCountry> list) {
    locations_ = std::move(list);
    countries_.clear();
    for (const LocationCountry& country : locations_) {
        countries_.append(CountryOption{country.code, country.name});
    }
    const QString wanted = selectedCountry_ ? selectedCountry_->countryCode : QStringLiteral("US");
    auto match =
        std::find_if(countries_.begin(), countries_.end(),
                     [&](const CountryOption& option) { return option.countryCode == wanted; });
    if (match != countries_.end()) {
        selectedCountry_ = *match;
    } else if (!countries_.isEmpty()) {
        selectedCountry_ = countries_.first();
    } else {
        selectedCountry_.reset();
    }
}

} // namespace velmora
