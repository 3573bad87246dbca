#pragma once

#include "core/json_support.h"

#include <QList>
#include <QString>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

// A region (state) or a city. The readers accept almost any shape the service or
// the built-in catalogue uses and never fail.
struct LocationItem {
    QString code; // upper case; often empty for cities
    QString name;
    std::optional<QString> parentName; // the enclosing region's name
    QList<LocationItem> cities;

    // The not-found answer of searches in a list: its code is empty.
    static const LocationItem& empty();

    // Cities read under a region pass the region's name as parentName; an item that
    // names its own region keeps that one.
    static LocationItem fromJson(const Json& map, std::optional<QString> parentName = std::nullopt);
    Json toJson() const;

    // Written out: a defaulted comparison cannot see through QList of its own type.
    bool operator==(const LocationItem& other) const;
};

struct LocationCountry {
    QString code; // upper case; may be empty
    QString name; // falls back to the code
    QList<LocationItem> states;
    QList<LocationItem> cities; // cities attached directly to the country

    static LocationCountry fromJson(const Json& map);
    Json toJson() const;

    bool operator==(const LocationCountry&) const = default;
};

// The location maps of a source (see locationMaps) one at a time. The records a
// list holds as they are come back without a copy, so `source` must outlive the
// cursor.
class LocationMapCursor {
public:
    explicit LocationMapCursor(const Json* source);

    // The next map; nullptr once there is none.
    const Json* next();
    // How many maps there will be at least (one per list element).
    size_t sizeHint() const;

private:
    const Json* list_ = nullptr;
    size_t nextElement_ = 0;
    std::vector<Json> built_; // maps that had to be made from an element
    size_t nextBuilt_ = 0;
};

// Reads one country a region or a direct city at a time, so that a very large
// catalogue can be read in slices between other work. LocationCountry::fromJson
// is this reader run to its end. `map` must outlive the reader.
class LocationCountryReader {
public:
    explicit LocationCountryReader(const Json& map);

    bool atEnd() const { return statesDone_ && citiesDone_; }
    // Reads the next region (with its cities) or, once the regions are done, the
    // next direct city.
    void readNext();
    // The country as read so far; the reader is spent afterwards.
    LocationCountry take();

private:
    LocationCountry country_;
    LocationMapCursor states_;
    LocationMapCursor cities_;
    bool statesDone_ = false;
    bool citiesDone_ = false;
};

// A country as offered to the user and sent to the service.
struct CountryOption {
    QString countryCode; // upper case
    QString country;

    static CountryOption fromJson(const Json& map);

    bool operator==(const CountryOption&) const = default;
};

// Turns any shape of location list (a list, a map of code to name or to object, a
// wrapper object, a bare text or number) into the maps the record readers take.
std::vector<Json> locationMaps(const Json& value, const QString& fallbackKey = {});

// The normalised form of a catalogue, as stored in the cache and read back by
// LocationCountry::fromJson; compactJson is its text without white space.
Json locationsToJson(const QList<LocationCountry>& countries);
std::string compactJson(const QList<LocationCountry>& countries);

} // namespace velmora
