#pragma once

#include "models/location.h"

#include <QFuture>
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

// The name a city is listed under: its region's name, else its own parent name,
// else empty; trimmed. A view into the records.
QStringView locationStateName(const LocationItem* state, const LocationItem& city);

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

// The search index of one installed catalogue, prepared on a worker thread (see
// prepareLocationSearch).
class PreparedLocationSearch {
public:
    explicit PreparedLocationSearch(QList<LocationCountry> catalogue);

    // Whether `list` is the catalogue prepared here, or a copy sharing its data.
    bool isFor(const QList<LocationCountry>& list) const;
    // Waits for the index while it is still being prepared.
    const LocationSearchIndex& index() const;

private:
    QList<LocationCountry> catalogue_;
    QFuture<std::shared_ptr<const LocationSearchIndex>> building_;
};

// Starts preparing the search index of `catalogue` on a worker thread, so that
// installing a large catalogue never holds up the interface. While the returned
// handle lives, searchLocations over this list (or a copy that shares its data)
// walks the index; a search that comes before the index is ready waits for it.
std::shared_ptr<const PreparedLocationSearch>
prepareLocationSearch(QList<LocationCountry> catalogue);

// Countries, regions and cities of `locations` that match the query (see
// LocationSearchIndex::search). Uses the prepared index of the list when there
// is one; otherwise prepares the list for this one search.
LocationSearchResults searchLocations(const QList<LocationCountry>& locations,
                                      const QString& query);

} // namespace velmora
