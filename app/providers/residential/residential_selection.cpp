#include "providers/residential/residential_selection.h"

#include "providers/residential/location_catalogue.h"
#include "services/native_vpn_controller.h"

#include <algorithm>

namespace velmora {

namespace {

const QString kDefaultCountryCode = QStringLiteral("US");

// A catalogue match without a code cannot be sent to the service: it counts as none.
std::optional<LocationItem> withCode(std::optional<LocationItem> item) {
    return item && !item->code.isEmpty() ? item : std::nullopt;
}

} // namespace

ResidentialSelection::ResidentialSelection(const LocationCatalogue& catalogue)
    : catalogue_(catalogue) {}

std::optional<LocationCountry> ResidentialSelection::location() const {
    if (!country_) {
        return std::nullopt;
    }
    return catalogue_.country(country_->countryCode);
}

void ResidentialSelection::chooseCountry(std::optional<CountryOption> option) {
    country_ = std::move(option);
    state_.reset();
    city_.reset();
}

void ResidentialSelection::chooseState(std::optional<LocationItem> item) {
    state_ = std::move(item);
    city_.reset();
}

void ResidentialSelection::chooseCity(std::optional<LocationItem> item) {
    city_ = std::move(item);
}

void ResidentialSelection::resolve(const SavedLocation& place, bool matchBlank) {
    const QString code = place.countryCode.toUpper();
    country_ = CountryOption{place.countryCode, place.countryName};
    for (const CountryOption& option : catalogue_.countries()) {
        if (option.countryCode.toUpper() == code) {
            country_ = option;
            break;
        }
    }
    const std::optional<LocationCountry> location = this->location();
    // The place of the saved code when there is one (two towns of one name in a
    // region differ only there), else the first of the saved name.
    auto firstSame = [](const QList<LocationItem>& list, const QString& text, const QString& code) {
        const auto byCode = std::find_if(list.begin(), list.end(), [&](const LocationItem& item) {
            return !code.isEmpty() && item.code.compare(code, Qt::CaseInsensitive) == 0;
        });
        const auto found =
            byCode != list.end()
                ? byCode
                : std::find_if(list.begin(), list.end(),
                               [&](const LocationItem& item) { return sameLocation(item, text); });
        return withCode(found != list.end() ? std::optional(*found) : std::nullopt);
    };
    const bool lookForRegion = location && (matchBlank || !place.state.trimmed().isEmpty());
    state_ =
        lookForRegion ? firstSame(location->states, place.state, place.stateCode) : std::nullopt;
    const bool lookForCity = matchBlank || !place.city.trimmed().isEmpty();
    city_ = lookForCity ? firstSame(citiesFor(state_), place.city, place.cityCode) : std::nullopt;
}

void ResidentialSelection::adopt(const NativeVpnSnapshot& snapshot) {
    const QString code = snapshot.countryCode.value_or(QString()).toUpper();
    const QString name = snapshot.country.value_or(code);
    country_ = CountryOption{code, name};
    for (const CountryOption& option : catalogue_.countries()) {
        if (option.countryCode.toUpper() == code || option.country.toLower() == name.toLower()) {
            country_ = option;
            break;
        }
    }
    const std::optional<LocationCountry> location = this->location();
    state_ = findLocationItem(location ? location->states : QList<LocationItem>(), snapshot.state);
    city_ = findLocationItem(citiesFor(state_), snapshot.city);
}

void ResidentialSelection::followCatalogue() {
    const QList<CountryOption>& countries = catalogue_.countries();
    const QString wanted = country_ ? country_->countryCode : kDefaultCountryCode;
    const auto same = std::find_if(countries.cbegin(), countries.cend(),
                                   [&](const CountryOption& c) { return c.countryCode == wanted; });
    if (same != countries.cend()) {
        country_ = *same;
    } else if (!countries.isEmpty()) {
        country_ = countries.first();
    } else {
        country_.reset();
    }
}

QList<LocationItem>
ResidentialSelection::citiesFor(const std::optional<LocationItem>& region) const {
    if (region && !region->cities.isEmpty()) {
        return region->cities;
    }
    const std::optional<LocationCountry> location = this->location();
    return location ? location->cities : QList<LocationItem>();
}

std::optional<LocationItem>
ResidentialSelection::findLocationItem(const QList<LocationItem>& list,
                                       const std::optional<QString>& text) {
    if (!text || text->trimmed().isEmpty()) {
        return std::nullopt;
    }
    for (const LocationItem& item : list) {
        if (sameLocation(item, *text)) {
            return item;
        }
    }
    return std::nullopt;
}

bool ResidentialSelection::sameLocation(const LocationItem& item, const QString& text) {
    const QString wanted = text.trimmed().toLower();
    return item.code.toLower() == wanted || item.name.trimmed().toLower() == wanted;
}

} // namespace velmora
