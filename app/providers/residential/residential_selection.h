#pragma once

#include "models/location.h"
#include "models/saved_location.h"

#include <QList>
#include <QString>
#include <optional>

namespace velmora {

class LocationCatalogue;
struct NativeVpnSnapshot;

// The place the next residential connection exits in: a country and, within it, a
// region and a city when chosen, matched against the catalogue. It owns the choice
// and how a saved place or the host's connection is found in the catalogue; it owns
// neither the catalogue nor the rule of when the choice may change.
class ResidentialSelection {
public:
    explicit ResidentialSelection(const LocationCatalogue& catalogue);

    const std::optional<CountryOption>& country() const { return country_; }
    const std::optional<LocationItem>& state() const { return state_; }
    const std::optional<LocationItem>& city() const { return city_; }
    // The catalogue country of the chosen country's code, if any.
    std::optional<LocationCountry> location() const;

    // A new country drops the region and the city; a new region drops the city.
    void chooseCountry(std::optional<CountryOption> option);
    void chooseState(std::optional<LocationItem> item);
    void chooseCity(std::optional<LocationItem> item);
    // Country by code (else a new choice), then region and city by name or code.
    // Blank texts are looked up too only when `matchBlank` is set.
    void resolve(const SavedLocation& place, bool matchBlank);
    // The place of a connection the host holds: country by code or name, then region
    // and city by name or code.
    void adopt(const NativeVpnSnapshot& snapshot);
    // After the catalogue changed: the same country while its code is listed, else
    // the first listed, else none.
    void followCatalogue();

private:
    QList<LocationItem> citiesFor(const std::optional<LocationItem>& region) const;
    static std::optional<LocationItem> findLocationItem(const QList<LocationItem>& list,
                                                        const std::optional<QString>& text);
    static bool sameLocation(const LocationItem& item, const QString& text);

    const LocationCatalogue& catalogue_;
    std::optional<CountryOption> country_ =
        CountryOption{QStringLiteral("US"), QStringLiteral("United States")};
    std::optional<LocationItem> state_;
    std::optional<LocationItem> city_;
};

} // namespace velmora
