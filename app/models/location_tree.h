#pragma once

#include "models/location.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

// How large a city is, 1 to 255 growing with its population; 0 when unknown.
// Asked with the upper-case codes of its country, its region (empty for a
// country's own list) and the city.
using CityProminence =
    std::function<uint8_t(QStringView country, QStringView region, QStringView city)>;

// The texts of one kind of entry (countries, regions or cities) as the search
// walks them: folded names back to back, each between two zero bytes, so that one
// scan over contiguous memory finds every entry holding a query, and a scan for a
// zero byte and the query every entry starting with it.
struct LocationSearchColumn {
    std::string folded;           // UTF-8, starting with a zero byte
    std::vector<uint32_t> starts; // entry -> start in `folded`; one more than entries
    std::vector<uint32_t> place;  // entry -> place in the order results are listed in
    // Codes that are not simply the canonical code of the name, folded, with their
    // entries in ascending order. A canonical code finds exactly what its name
    // finds (see canonicalLocationCode), so it needs no text of its own here.
    std::string codes;
    std::vector<uint32_t> codeStarts; // one more than codeEntries
    std::vector<uint32_t> codeEntries;
    // Entries whose duplicate key another entry of the column has, with the key's
    // number, in ascending order of entries; every other entry's key is its own.
    std::vector<std::pair<uint32_t, uint32_t>> sharedKeys;
    uint32_t sharedKeyCount = 0;

    size_t size() const { return starts.empty() ? 0 : starts.size() - 1; }
    std::string_view name(size_t entry) const {
        return std::string_view(folded).substr(starts[entry],
                                               starts[entry + 1] - starts[entry] - 1);
    }
    std::string_view code(size_t codeIndex) const {
        return std::string_view(codes).substr(codeStarts[codeIndex],
                                              codeStarts[codeIndex + 1] - codeStarts[codeIndex]);
    }
};

// The residential catalogue held as one compact structure: every text once in a
// pool, countries, regions and cities as small fixed records with indices, and
// the folded search texts worked out once. Records of the screens (LocationCountry,
// LocationItem) are built from it only for what is shown or chosen. Immutable
// once built, so that it can be built on a worker and shared.
class LocationTree {
public:
    using Index = uint32_t;
    static constexpr Index kNone = UINT32_MAX;

    // Holds `countries` as they are; `prominence` ranks the cities of the
    // catalogue (none: all are equal).
    static std::shared_ptr<const LocationTree> build(const QList<LocationCountry>& countries,
                                                     const CityProminence& prominence = {});
    static const std::shared_ptr<const LocationTree>& empty();

    Index countryCount() const { return static_cast<Index>(countries_.size()); }
    bool isEmpty() const { return countries_.empty(); }
    std::optional<Index> findCountry(QStringView code) const;

    QString countryCode(Index country) const { return text(countries_[country].code); }
    QString countryName(Index country) const { return text(countries_[country].name); }
    CountryOption countryOption(Index country) const;
    // [first, end) of the country's regions and of its own cities.
    std::pair<Index, Index> regionsOf(Index country) const;
    std::pair<Index, Index> directCitiesOf(Index country) const;
    bool hasPlaces(Index country) const;

    QString regionName(Index region) const { return text(regions_[region].name); }
    QString regionCode(Index region) const { return text(regions_[region].code); }
    Index countryOfRegion(Index region) const { return regions_[region].country; }
    std::pair<Index, Index> citiesOfRegion(Index region) const;

    QString cityName(Index city) const;
    QString cityCode(Index city) const;
    std::optional<QString> cityParentName(Index city) const;
    uint8_t prominence(Index city) const { return cities_[city].prominence; }
    Index countryOfCity(Index city) const;
    // The region that lists the city; for a country's own city, the region it
    // belongs to by its parent name or by a city of the same key; else kNone.
    Index regionOfCity(Index city) const;
    bool isDirectCity(Index city) const;
    // Whether a country's own city is the same place as a city its region lists.
    bool isListedUnderItsRegion(Index city) const;
    // The region's name, else the city's parent name, else empty; trimmed.
    QString stateNameOfCity(Index city) const;
    // Upper-cased country code, "|", the region's lower-cased item key (its code,
    // else its name): what the picker remembers expanded regions by.
    QString regionKey(Index region) const;

    // Full records, built on demand: a country with all its places, a region with
    // its cities, a city with its own cities.
    LocationCountry country(Index country) const;
    LocationItem region(Index region) const;
    LocationItem city(Index city) const;
    QList<LocationCountry> toRecords() const;

    // What the search walks: countries, regions and the cities of regions and
    // countries (a city's own cities are not searched).
    const LocationSearchColumn& countryColumn() const { return countryColumn_; }
    const LocationSearchColumn& regionColumn() const { return regionColumn_; }
    const LocationSearchColumn& cityColumn() const { return cityColumn_; }
    // Whether the city's code is the canonical code of its name.
    bool hasCanonicalCode(Index city) const { return cities_[city].flags & kCanonicalCode; }

    // Bytes held, for the benchmarks.
    size_t heldBytes() const;

    struct Builder;

private:
    static constexpr uint32_t kNoText = UINT32_MAX;
    enum Flag : uint8_t {
        kCanonicalCode = 1,   // the code is the upper-case canonical code of the name
        kExplicitCode = 2,    // the code is in explicitCodes_
        kEnclosingParent = 4, // the parent name is the name of the region or city listing it
        kExplicitParent = 8,  // the parent name is in explicitParents_
        kHasCities = 16,      // a city with cities of its own, in subCities_
        kCasedName = 32, // the name is its search text with the letters `name` marks upper case
    };
    struct Country {
        uint32_t name = kNoText;
        uint32_t code = kNoText;
        Index firstRegion = 0;
        Index endRegion = 0;
        Index firstDirectCity = 0;
        Index endDirectCity = 0;
    };
    struct Region {
        uint32_t name = kNoText;
        uint32_t code = kNoText;
        uint32_t parent = kNoText;
        Index country = 0;
        Index firstCity = 0;
        Index endCity = 0;
    };
    struct City {
        uint32_t name = kNoText; // a text, or with kCasedName a mask of upper-case letters
        uint8_t prominence = 0;
        uint8_t flags = 0;
    };
    struct SubCities {
        Index city;
        Index first;
        Index end;
    };

    QString text(uint32_t ref) const;
    template <typename T>
    static const T* findEntry(const std::vector<std::pair<Index, T>>& table, Index city);

    std::string pool_; // texts, each a length (varint) and its UTF-8 bytes
    std::vector<Country> countries_;
    std::vector<Region> regions_;
    std::vector<City> cities_; // a country's region cities region by region, then its own; then
                               // every city's own cities
    Index searchedCities_ = 0; // cities_ before the first city's own city
    std::vector<std::pair<Index, uint32_t>> explicitCodes_;
    std::vector<std::pair<Index, uint32_t>> explicitParents_;
    std::vector<SubCities> subCities_;                       // ascending by city
    std::vector<std::pair<Index, Index>> directCityRegions_; // ascending by city
    std::vector<Index> listedDirectCities_;                  // ascending
    LocationSearchColumn countryColumn_;
    LocationSearchColumn regionColumn_;
    LocationSearchColumn cityColumn_;
};

} // namespace velmora
