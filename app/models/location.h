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

// Reads one country a region or a direct city at a time, so that a very large
// catalogue can be read in slices between other work. LocationCountry::fromJson
// is this reader run to its end.
class LocationCountryReader {
public:
    explicit LocationCountryReader(const Json& map);

    bool atEnd() const;
    // Reads the next region (with its cities) or, once the regions are done, the
    // next direct city.
    void readNext();
    // The country as read so far; the reader is spent afterwards.
    LocationCountry take();

private:
    LocationCountry country_;
    std::vector<Json> stateMaps_;
    std::vector<Json> cityMaps_;
    size_t nextState_ = 0;
    size_t nextCity_ = 0;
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
