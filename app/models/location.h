#pragma once

#include "core/json_support.h"

#include <QList>
#include <QString>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

// How deep the readers follow places: a country's regions and direct cities are
// level 1, a region's cities level 2, and a city's own cities level 3. Anything
// nested deeper is not read, so that an answer of places nested thousands deep
// costs no more than its first levels.
inline constexpr int kMaxLocationItemLevel = 3;

// A region (state) or a city. The readers accept almost any shape the service or
// the built-in catalogue uses and never fail. Codes, names and parent names come
// from text, number or truth-value members only: a member holding a list or an
// object names nothing (it may be the item's cities).
struct LocationItem {
    QString code; // upper case; often empty for cities
    QString name;
    std::optional<QString> parentName; // the enclosing region's name
    QList<LocationItem> cities;

    // The not-found answer of searches in a list: its code is empty.
    static const LocationItem& empty();

    // Cities read under a region pass the region's name as parentName; an item that
    // names its own region keeps that one. The item is read as a level 1 place.
    static LocationItem fromJson(const Json& map, std::optional<QString> parentName = std::nullopt);
    // Writes parent_name when there is one; its cities' parent names only where they
    // differ from this item's name, which the reader gives them by default.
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

// The location maps of a source (see locationMaps) one at a time, without copying
// any: a record comes back as it is in `source`, which must outlive the cursor, and
// the code its entry key in a map of code to record gives it comes separately.
// Wrappers and nested lists are walked with a stack of their own, however deep.
class LocationMapCursor {
public:
    explicit LocationMapCursor(const Json* source, QString sourceKey = {});

    // The next map; nullptr once there is none. A map made from a bare text or
    // number lives until the following call.
    const Json* next();
    // The code the last map's entry key gives it; empty when it has none.
    const QString& fallbackKey() const { return fallbackKey_; }
    // How many maps there will likely be (one per list element), for reserving.
    size_t sizeHint() const { return sizeHint_; }

private:
    // A list or a map of code to entry being walked, and its next element.
    struct Walk {
        const Json* container;
        size_t next = 0;
    };

    const Json* visit(const Json* value, QString key);

    std::vector<Walk> walks_;
    const Json* pending_ = nullptr; // the source, before the first call
    QString pendingKey_;
    Json made_;
    QString fallbackKey_;
    size_t sizeHint_ = 0;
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
// wrapper object, a bare text or number) into the maps the record readers take, a
// record under a code key with that code as "_key". Each record is copied; the
// readers themselves walk a source with LocationMapCursor and copy nothing.
std::vector<Json> locationMaps(const Json& value, const QString& fallbackKey = {});

// The normalised form of a catalogue, as stored in the cache and read back by
// LocationCountry::fromJson to equal records; compactJson is its text without white
// space.
Json locationsToJson(const QList<LocationCountry>& countries);
std::string compactJson(const QList<LocationCountry>& countries);

} // namespace velmora
