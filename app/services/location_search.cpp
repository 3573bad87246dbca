#include "services/location_search.h"

#include <QHash>
#include <algorithm>
#include <unordered_set>

namespace velmora {

namespace {

struct Names {
    QString normalized;
    QString code; // normalised
    QString lower;

    static Names of(const QString& name, const QString& code) {
        return {normalizeLocationText(name), normalizeLocationText(code), name.toLower()};
    }
};

bool matches(const Names& names, const QString& q) {
    return names.normalized.contains(q) || names.code == q ||
           (q.size() >= 3 && names.code.contains(q));
}

bool isExact(const Names& names, const QString& q) {
    return names.normalized == q || names.code == q;
}

int rankOf(const Names& names, const QString& q) {
    if (isExact(names, q)) {
        return 0;
    }
    return names.normalized.startsWith(q) || names.code.startsWith(q) ? 1 : 2;
}

// Gives each distinct key a small number, so that a search checks duplicates
// without building texts.
class KeyIds {
public:
    int idOf(const QString& key) {
        // Not QHash::emplace: it replaces the number of a key it already holds.
        auto found = ids_.constFind(key);
        if (found == ids_.constEnd()) {
            found = ids_.insert(key, static_cast<int>(ids_.size()));
        }
        return found.value();
    }

private:
    QHash<QString, int> ids_;
};

} // namespace

QString normalizeLocationText(const QString& text) {
    return text.simplified().toLower();
}

QString locationItemKey(const LocationItem& item) {
    const QString code = normalizeLocationText(item.code);
    return code.isEmpty() ? normalizeLocationText(item.name) : code;
}

QString LocationStateMatch::key() const {
    return country.code.toUpper() + u'|' + locationItemKey(state).toLower();
}

QString LocationCityMatch::stateName() const {
    if (state && !state->name.trimmed().isEmpty()) {
        return state->name.trimmed();
    }
    return city.parentName.value_or(QString()).trimmed();
}

const LocationSearchResults& LocationSearchResults::empty() {
    static const LocationSearchResults none;
    return none;
}

struct LocationSearchIndex::Prepared {
    struct Country {
        Names names;
        size_t firstRegion = 0, endRegion = 0;
        size_t firstCity = 0, endCity = 0;
    };
    struct Region {
        Names names;
        int country = 0;
        int index = 0; // in the country's states
        int keyId = 0;
    };
    // A city under a region (region >= 0, listed there) or in the country's own
    // list (direct; region is the one it belongs to, or -1).
    struct City {
        Names names;
        int country = 0;
        int region = -1;
        bool direct = false;
        int index = 0; // in its list
        int keyId = 0;
        QString stateName;
    };

    std::vector<Country> countries;
    std::vector<Region> regions;
    std::vector<City> cities;
};

namespace {

// The region a city of the country's own list belongs to: the one its parent
// name names, else the one that lists a city of the same key; -1 for none.
int parentRegionOf(const LocationCountry& country, const LocationItem& city,
                   const QHash<QString, int>& regionByCityKey) {
    const QString parent = normalizeLocationText(city.parentName.value_or(QString()));
    if (!parent.isEmpty()) {
        for (qsizetype r = 0; r < country.states.size(); ++r) {
            const LocationItem& region = country.states[r];
            if (normalizeLocationText(region.name) == parent ||
                normalizeLocationText(region.code) == parent) {
                return static_cast<int>(r);
            }
        }
    }
    return regionByCityKey.value(locationItemKey(city), -1);
}

} // namespace

LocationSearchIndex::LocationSearchIndex(QList<LocationCountry> catalogue)
    : catalogue_(std::move(catalogue))
    , prepared_(std::make_unique<Prepared>()) {
    KeyIds regionKeys;
    KeyIds cityKeys;
    for (qsizetype c = 0; c < catalogue_.size(); ++c) {
        const LocationCountry& country = catalogue_[c];
        const QString codePrefix = country.code.toUpper() + u'|';
        Prepared::Country entry{Names::of(country.name, country.code)};
        entry.firstRegion = prepared_->regions.size();
        entry.firstCity = prepared_->cities.size();
        QHash<QString, int> regionByCityKey;
        for (qsizetype r = 0; r < country.states.size(); ++r) {
            const LocationItem& region = country.states[r];
            const QString regionKey = locationItemKey(region);
            prepared_->regions.push_back({Names::of(region.name, region.code), int(c), int(r),
                                          regionKeys.idOf(codePrefix + regionKey.toLower())});
            for (qsizetype k = 0; k < region.cities.size(); ++k) {
                const LocationItem& city = region.cities[k];
                const QString cityKey = locationItemKey(city);
                regionByCityKey.insert(cityKey, regionByCityKey.value(cityKey, int(r)));
                prepared_->cities.push_back({Names::of(city.name, city.code), int(c), int(r), false,
                                             int(k),
                                             cityKeys.idOf(codePrefix + regionKey + u'|' + cityKey),
                                             LocationCityMatch{country, region, city}.stateName()});
            }
        }
        for (qsizetype k = 0; k < country.cities.size(); ++k) {
            const LocationItem& city = country.cities[k];
            const int region = parentRegionOf(country, city, regionByCityKey);
            const std::optional<LocationItem> state =
                region >= 0 ? std::optional(country.states[region]) : std::nullopt;
            const QString middle = state
                                       ? locationItemKey(*state)
                                       : normalizeLocationText(city.parentName.value_or(QString()));
            prepared_->cities.push_back(
                {Names::of(city.name, city.code), int(c), region, true, int(k),
                 cityKeys.idOf(codePrefix + middle + u'|' + locationItemKey(city)),
                 LocationCityMatch{country, state, city}.stateName()});
        }
        entry.endRegion = prepared_->regions.size();
        entry.endCity = prepared_->cities.size();
        prepared_->countries.push_back(std::move(entry));
    }
}

LocationSearchIndex::~LocationSearchIndex() = default;
LocationSearchIndex::LocationSearchIndex(LocationSearchIndex&&) noexcept = default;
LocationSearchIndex& LocationSearchIndex::operator=(LocationSearchIndex&&) noexcept = default;

namespace {

struct Hit {
    int index;
    int rank;
    bool exact;
};

void keepOnlyExact(std::vector<Hit>& hits) {
    std::erase_if(hits, [](const Hit& hit) { return !hit.exact; });
}

template <typename Entry, typename Compare>
void sortHits(std::vector<Hit>& hits, const std::vector<Entry>& entries, Compare tieBreak) {
    std::sort(hits.begin(), hits.end(), [&](const Hit& a, const Hit& b) {
        if (a.rank != b.rank) {
            return a.rank < b.rank;
        }
        const Entry& x = entries[a.index];
        const Entry& y = entries[b.index];
        if (x.names.lower != y.names.lower) {
            return x.names.lower < y.names.lower;
        }
        return tieBreak(x, y);
    });
}

} // namespace

LocationSearchResults LocationSearchIndex::search(const QString& query) const {
    const QString q = normalizeLocationText(query);
    if (q.isEmpty()) {
        return LocationSearchResults::empty();
    }
    const Prepared& p = *prepared_;
    std::vector<Hit> countryHits, regionHits, cityHits;
    std::unordered_set<int> seenRegions, seenCities;
    const auto hit = [&](const Names& names, int index) {
        return Hit{index, rankOf(names, q), isExact(names, q)};
    };
    for (size_t c = 0; c < p.countries.size(); ++c) {
        const auto& country = p.countries[c];
        if (matches(country.names, q)) {
            countryHits.push_back(hit(country.names, int(c)));
        }
        // Regions and their cities, then the country's own cities: in the order the
        // catalogue lists them, so that the first of two duplicates is the one kept.
        size_t city = country.firstCity;
        for (size_t r = country.firstRegion; r < country.endRegion; ++r) {
            const auto& region = p.regions[r];
            if (matches(region.names, q) && seenRegions.insert(region.keyId).second) {
                regionHits.push_back(hit(region.names, int(r)));
            }
            for (; city < country.endCity && !p.cities[city].direct &&
                   p.cities[city].region == region.index;
                 ++city) {
                const auto& entry = p.cities[city];
                if (matches(entry.names, q) && seenCities.insert(entry.keyId).second) {
                    cityHits.push_back(hit(entry.names, int(city)));
                }
            }
        }
        for (; city < country.endCity; ++city) {
            const auto& entry = p.cities[city];
            if (matches(entry.names, q) && seenCities.insert(entry.keyId).second) {
                cityHits.push_back(hit(entry.names, int(city)));
            }
        }
    }

    const auto exact = [](const Hit& h) {
        return h.exact;
    };
    if (std::any_of(countryHits.begin(), countryHits.end(), exact) ||
        std::any_of(regionHits.begin(), regionHits.end(), exact) ||
        std::any_of(cityHits.begin(), cityHits.end(), exact)) {
        keepOnlyExact(countryHits);
        keepOnlyExact(regionHits);
        keepOnlyExact(cityHits);
    }

    const auto countryName = [&](int c) -> const QString& {
        return catalogue_[c].name;
    };
    sortHits(countryHits, p.countries, [](const auto&, const auto&) { return false; });
    sortHits(regionHits, p.regions, [&](const auto& a, const auto& b) {
        return countryName(a.country) < countryName(b.country);
    });
    sortHits(cityHits, p.cities, [&](const auto& a, const auto& b) {
        if (countryName(a.country) != countryName(b.country)) {
            return countryName(a.country) < countryName(b.country);
        }
        return a.stateName < b.stateName;
    });

    LocationSearchResults results;
    for (size_t i = 0; i < countryHits.size() && i < LocationSearchResults::kMaxCountries; ++i) {
        results.countries.append(catalogue_[countryHits[i].index]);
    }
    for (size_t i = 0; i < regionHits.size() && i < LocationSearchResults::kMaxStates; ++i) {
        const auto& region = p.regions[regionHits[i].index];
        const LocationCountry& country = catalogue_[region.country];
        results.states.append({country, country.states[region.index]});
    }
    for (size_t i = 0; i < cityHits.size() && i < LocationSearchResults::kMaxCities; ++i) {
        const auto& entry = p.cities[cityHits[i].index];
        const LocationCountry& country = catalogue_[entry.country];
        const std::optional<LocationItem> state =
            entry.region >= 0 ? std::optional(country.states[entry.region]) : std::nullopt;
        const LocationItem& city = entry.direct ? country.cities[entry.index]
                                                : country.states[entry.region].cities[entry.index];
        results.cities.append({country, state, city});
    }
    return results;
}

LocationSearchResults searchLocations(const QList<LocationCountry>& locations,
                                      const QString& query) {
    return LocationSearchIndex(locations).search(query);
}

} // namespace velmora
