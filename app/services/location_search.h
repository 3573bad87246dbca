#pragma once

#include "models/location.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace velmora {

// A matching region with its country.
struct LocationStateMatch {
    LocationCountry country;
    LocationItem state;

    // Upper-cased country code, "|", the region's item key: what the picker
    // remembers expanded regions by.
    QString key() const;
};

// A matching city with its country and, when known, its region.
struct LocationCityMatch {
    LocationCountry country;
    std::optional<LocationItem> state;
    LocationItem city;

    // The region's name, else the city's parent name, else empty; trimmed.
    QString stateName() const;
};

struct LocationSearchResults {
    static constexpr qsizetype kMaxCountries = 40;
    static constexpr qsizetype kMaxStates = 80;
    static constexpr qsizetype kMaxCities = 120;

    QList<LocationCountry> countries;
    QList<LocationStateMatch> states;
    QList<LocationCityMatch> cities;

    bool isEmpty() const { return countries.isEmpty() && states.isEmpty() && cities.isEmpty(); }
    static const LocationSearchResults& empty();
};

// Trimmed, lower case, inner runs of white space folded to one space.
QString normalizeLocationText(const QString& text);
// The normalised code when there is one, else the normalised name.
QString locationItemKey(const LocationItem& item);

// A catalogue prepared for searching: every name and code normalised and every
// grouping key worked out once, so that a query only walks prepared data.
class LocationSearchIndex {
public:
    explicit LocationSearchIndex(QList<LocationCountry> catalogue);
    ~LocationSearchIndex();
    LocationSearchIndex(LocationSearchIndex&&) noexcept;
    LocationSearchIndex& operator=(LocationSearchIndex&&) noexcept;

    const QList<LocationCountry>& catalogue() const { return catalogue_; }

    // Countries, regions and cities whose name or code matches the query: only
    // exact hits when there are any, best matches first, each group capped.
    LocationSearchResults search(const QString& query) const;

private:
    struct Prepared;
    QList<LocationCountry> catalogue_;
    std::unique_ptr<Prepared> prepared_;
};

// One-off search over a catalogue (prepares it first).
LocationSearchResults searchLocations(const QList<LocationCountry>& locations,
                                      const QString& query);

} // namespace velmora
