#include "services/location_search.h"

#include <QHash>
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora {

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

namespace {

// How well an entry matches: exact, prefix, anywhere. Smaller is better.
enum Rank : uint8_t { kExact = 0, kPrefix = 1, kInside = 2 };

Rank rankAt(qsizetype position, qsizetype length, qsizetype queryLength) {
    if (position > 0) {
        return kInside;
    }
    return length == queryLength ? kExact : kPrefix;
}

// The normalised texts of one kind of entry back to back in one buffer, each
// followed by a line break, so that a query is a few scans over contiguous
// memory rather than a string search per entry. Kept in UTF-16 so that a hit is
// exactly what QString::contains would report.
class TextColumn {
public:
    TextColumn() { starts_.push_back(0); }

    void append(const QString& text) {
        text_.insert(text_.end(), text.utf16(), text.utf16() + text.size());
        text_.push_back(u'\n');
        starts_.push_back(static_cast<uint32_t>(text_.size()));
    }

    qsizetype lengthOf(size_t entry) const {
        return static_cast<qsizetype>(starts_[entry + 1] - starts_[entry] - 1);
    }

    QStringView at(size_t entry) const {
        return QStringView(text_.data() + starts_[entry], lengthOf(entry));
    }

    // Calls onHit(entry, position of the first occurrence) for every entry that
    // contains q, in entry order.
    template <typename OnHit> void forEachContaining(QStringView q, OnHit&& onHit) const {
        size_t entry = 0;
        forEachOccurrence(q, [&](size_t unit) {
            entry = entryHolding(unit, entry);
            const size_t position = unit - starts_[entry];
            if (position + static_cast<size_t>(q.size()) > static_cast<size_t>(lengthOf(entry))) {
                return unit + 1; // runs across the end of the entry
            }
            onHit(entry, static_cast<qsizetype>(position));
            return size_t(starts_[entry + 1]);
        });
    }

private:
    // Calls next = visit(unit) for each unit where q occurs, from the unit
    // `next` on. Eight units at a time, a unit is a candidate only when it holds
    // q's first unit and the unit where q would end holds q's last, so that
    // the full comparison runs rarely.
    template <typename Visit> void forEachOccurrence(QStringView q, Visit&& visit) const {
        const size_t length = static_cast<size_t>(q.size());
        if (text_.size() < length) {
            return;
        }
        const char16_t* text = text_.data();
        const size_t candidates = text_.size() - length + 1;
        const size_t last = length - 1;
        size_t next = 0;
        const auto check = [&](size_t unit) {
            if (unit >= next &&
                std::char_traits<char16_t>::compare(text + unit, q.utf16(), length) == 0) {
                next = visit(unit);
            }
        };
        size_t unit = 0;
#if defined(__SSE2__)
        const __m128i first = _mm_set1_epi16(static_cast<short>(q.front().unicode()));
        const __m128i ending = _mm_set1_epi16(static_cast<short>(q.back().unicode()));
        for (; unit + 8 <= candidates; unit = std::max(unit + 8, next)) {
            const auto* at = reinterpret_cast<const __m128i*>(text + unit);
            const auto* end = reinterpret_cast<const __m128i*>(text + unit + last);
            auto mask = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(_mm_loadu_si128(at), first),
                                                _mm_cmpeq_epi16(_mm_loadu_si128(end), ending))));
            while (mask != 0) { // two bits per unit
                const int bit = std::countr_zero(mask);
                check(unit + static_cast<size_t>(bit) / 2);
                mask &= ~(3U << bit);
            }
        }
#endif
        for (unit = std::max(unit, next); unit < candidates; ++unit) {
            check(unit);
        }
    }

    // Hits come in order and are often close together: step forward a little
    // before falling back to a binary search.
    size_t entryHolding(size_t unit, size_t from) const {
        for (int step = 0; step < 8; ++step, ++from) {
            if (starts_[from + 1] > unit) {
                return from;
            }
        }
        const auto next = std::upper_bound(starts_.begin() + static_cast<std::ptrdiff_t>(from),
                                           starts_.end(), static_cast<uint32_t>(unit));
        return static_cast<size_t>(next - starts_.begin()) - 1;
    }

    std::vector<char16_t> text_;
    std::vector<uint32_t> starts_; // one more than there are entries
};

// Names and codes of one kind of entry, and each entry's place in the order of
// results, which does not depend on the query beyond the rank.
struct Column {
    TextColumn names;
    TextColumn codes;
    std::vector<uint32_t> order;   // entry -> place
    std::vector<uint32_t> byOrder; // place -> entry
    std::vector<uint32_t> keyId;   // duplicates share one; countries have none

    void add(const QString& name, const QString& code) {
        names.append(normalizeLocationText(name));
        codes.append(normalizeLocationText(code));
    }

    void setOrder(std::vector<uint32_t> entries) {
        order.assign(entries.size(), 0);
        for (size_t place = 0; place < entries.size(); ++place) {
            order[entries[place]] = static_cast<uint32_t>(place);
        }
        byOrder = std::move(entries);
    }
};

// Gives each distinct key a small number, so that a search checks duplicates
// without building texts.
class KeyIds {
public:
    uint32_t idOf(const QString& key) {
        // Not QHash::emplace: it replaces the number of a key it already holds.
        auto found = ids_.constFind(key);
        if (found == ids_.constEnd()) {
            found = ids_.insert(key, static_cast<uint32_t>(ids_.size()));
        }
        return found.value();
    }
    size_t size() const { return static_cast<size_t>(ids_.size()); }

private:
    QHash<QString, uint32_t> ids_;
};

} // namespace

struct LocationSearchIndex::Prepared {
    struct Region {
        uint32_t country = 0;
        uint32_t index = 0; // in the country's states
    };
    // A city under a region (listed there) or in the country's own list (direct;
    // region is the one it belongs to, or -1).
    struct City {
        uint32_t country = 0;
        int32_t region = -1;
        uint32_t index = 0; // in its list
        bool direct = false;
    };

    Column countries;
    Column regions;
    Column cities;
    std::vector<Region> regionAt;
    std::vector<City> cityAt;
    size_t regionKeyCount = 0;
    size_t cityKeyCount = 0;
};

namespace {

// Finds, for the cities of a country's own list, the region each belongs to: the
// first whose name or code is the city's parent name, else the first that lists
// a city of the same key.
class ParentRegions {
public:
    explicit ParentRegions(const LocationCountry& country) {
        for (qsizetype r = 0; r < country.states.size(); ++r) {
            const LocationItem& region = country.states[r];
            addFirst(byName_, normalizeLocationText(region.name), r);
            addFirst(byName_, normalizeLocationText(region.code), r);
            for (const LocationItem& city : region.cities) {
                addFirst(byCityKey_, locationItemKey(city), r);
            }
        }
    }

    int of(const LocationItem& city) const {
        const QString parent = normalizeLocationText(city.parentName.value_or(QString()));
        if (!parent.isEmpty()) {
            if (const int region = byName_.value(parent, -1); region >= 0) {
                return region;
            }
        }
        return byCityKey_.value(locationItemKey(city), -1);
    }

private:
    static void addFirst(QHash<QString, int>& map, const QString& key, qsizetype region) {
        if (!key.isEmpty() && !map.contains(key)) {
            map.insert(key, static_cast<int>(region));
        }
    }

    QHash<QString, int> byName_;
    QHash<QString, int> byCityKey_;
};

// The entries 0..count-1 in the order results are listed in for one rank: by
// lower-cased name, then by what `tieBreak` compares, then by catalogue order.
template <typename TieBreak>
std::vector<uint32_t> sortedEntries(const std::vector<QString>& lower, TieBreak tieBreak) {
    std::vector<uint32_t> entries(lower.size());
    std::iota(entries.begin(), entries.end(), 0U);
    std::sort(entries.begin(), entries.end(), [&](uint32_t a, uint32_t b) {
        if (const int byName = QString::compare(lower[a], lower[b]); byName != 0) {
            return byName < 0;
        }
        if (const int byTie = tieBreak(a, b); byTie != 0) {
            return byTie < 0;
        }
        return a < b;
    });
    return entries;
}

} // namespace

LocationSearchIndex::LocationSearchIndex(QList<LocationCountry> catalogue)
    : catalogue_(std::move(catalogue))
    , prepared_(std::make_unique<Prepared>()) {
    Prepared& p = *prepared_;
    KeyIds regionKeys;
    KeyIds cityKeys;
    std::vector<QString> countryLower, regionLower, cityLower, cityStateName;
    const auto addCity = [&](const LocationCountry& country, const LocationItem& city,
                             const Prepared::City& entry, const QString& keyPrefix,
                             const std::optional<LocationItem>& region) {
        p.cities.add(city.name, city.code);
        p.cities.keyId.push_back(cityKeys.idOf(keyPrefix + locationItemKey(city)));
        p.cityAt.push_back(entry);
        cityLower.push_back(city.name.toLower());
        cityStateName.push_back(LocationCityMatch{country, region, city}.stateName());
    };
    for (qsizetype c = 0; c < catalogue_.size(); ++c) {
        const LocationCountry& country = catalogue_[c];
        const auto countryIndex = static_cast<uint32_t>(c);
        const QString codePrefix = country.code.toUpper() + u'|';
        p.countries.add(country.name, country.code);
        countryLower.push_back(country.name.toLower());
        for (qsizetype r = 0; r < country.states.size(); ++r) {
            const LocationItem& region = country.states[r];
            const QString regionKey = locationItemKey(region);
            p.regions.add(region.name, region.code);
            p.regions.keyId.push_back(regionKeys.idOf(codePrefix + regionKey.toLower()));
            p.regionAt.push_back({countryIndex, static_cast<uint32_t>(r)});
            regionLower.push_back(region.name.toLower());
            const QString cityPrefix = codePrefix + regionKey + u'|';
            for (qsizetype k = 0; k < region.cities.size(); ++k) {
                addCity(country, region.cities[k],
                        {countryIndex, static_cast<int32_t>(r), static_cast<uint32_t>(k), false},
                        cityPrefix, region);
            }
        }
        if (country.cities.isEmpty()) {
            continue;
        }
        const ParentRegions parents(country);
        for (qsizetype k = 0; k < country.cities.size(); ++k) {
            const LocationItem& city = country.cities[k];
            const int region = parents.of(city);
            const std::optional<LocationItem> state =
                region >= 0 ? std::optional(country.states[region]) : std::nullopt;
            const QString middle = state
                                       ? locationItemKey(*state)
                                       : normalizeLocationText(city.parentName.value_or(QString()));
            addCity(country, city, {countryIndex, region, static_cast<uint32_t>(k), true},
                    codePrefix + middle + u'|', state);
        }
    }
    p.regionKeyCount = regionKeys.size();
    p.cityKeyCount = cityKeys.size();

    const auto countryName = [&](uint32_t c) -> const QString& {
        return catalogue_[static_cast<qsizetype>(c)].name;
    };
    p.countries.setOrder(sortedEntries(countryLower, [](uint32_t, uint32_t) { return 0; }));
    p.regions.setOrder(sortedEntries(regionLower, [&](uint32_t a, uint32_t b) {
        return QString::compare(countryName(p.regionAt[a].country),
                                countryName(p.regionAt[b].country));
    }));
    p.cities.setOrder(sortedEntries(cityLower, [&](uint32_t a, uint32_t b) {
        if (const int byCountry = QString::compare(countryName(p.cityAt[a].country),
                                                   countryName(p.cityAt[b].country));
            byCountry != 0) {
            return byCountry;
        }
        return QString::compare(cityStateName[a], cityStateName[b]);
    }));
}

LocationSearchIndex::~LocationSearchIndex() = default;
LocationSearchIndex::LocationSearchIndex(LocationSearchIndex&&) noexcept = default;
LocationSearchIndex& LocationSearchIndex::operator=(LocationSearchIndex&&) noexcept = default;

namespace {

struct Hit {
    uint32_t entry;
    Rank rank;
};

struct CodeHit {
    uint32_t entry;
    Rank rank;
    bool matches; // a code that merely contains a short query does not match
};

// The entries of a column that match q, in catalogue order, each with its rank.
// A name matches when it contains q; a code when it equals q or, for queries of
// three or more characters, contains it. A code that merely starts with a short
// query does not match, but still makes a prefix hit of an entry whose name does.
std::vector<Hit> matchesIn(const Column& column, QStringView q) {
    std::vector<Hit> byName;
    column.names.forEachContaining(q, [&](size_t entry, qsizetype position) {
        byName.push_back({static_cast<uint32_t>(entry),
                          rankAt(position, column.names.lengthOf(entry), q.size())});
    });
    std::vector<CodeHit> byCode;
    column.codes.forEachContaining(q, [&](size_t entry, qsizetype position) {
        const Rank rank = rankAt(position, column.codes.lengthOf(entry), q.size());
        byCode.push_back({static_cast<uint32_t>(entry), rank, rank == kExact || q.size() >= 3});
    });
    if (byCode.empty()) {
        return byName;
    }
    std::vector<Hit> merged;
    merged.reserve(byName.size() + byCode.size());
    auto name = byName.begin();
    auto code = byCode.begin();
    while (name != byName.end() || code != byCode.end()) {
        if (code == byCode.end() || (name != byName.end() && name->entry < code->entry)) {
            merged.push_back(*name++);
        } else if (name == byName.end() || code->entry < name->entry) {
            if (code->matches) {
                merged.push_back({code->entry, code->rank});
            }
            ++code;
        } else { // found by both: the better of the two ranks
            merged.push_back({name->entry, std::min(name->rank, code->rank)});
            ++name;
            ++code;
        }
    }
    return merged;
}

// Keeps the first match of each key, in catalogue order.
void dropDuplicates(std::vector<Hit>& hits, const Column& column, size_t keyCount) {
    std::vector<bool> seen(keyCount);
    std::erase_if(hits, [&](const Hit& hit) {
        const uint32_t key = column.keyId[hit.entry];
        const bool again = seen[key];
        seen[key] = true;
        return again;
    });
}

bool anyExact(const std::vector<Hit>& hits) {
    return std::any_of(hits.begin(), hits.end(), [](const Hit& h) { return h.rank == kExact; });
}

void keepOnlyExact(std::vector<Hit>& hits) {
    std::erase_if(hits, [](const Hit& hit) { return hit.rank != kExact; });
}

// The best `cap` entries, best first: by rank, then by the prepared order.
std::vector<uint32_t> best(const std::vector<Hit>& hits, const Column& column, qsizetype cap) {
    std::vector<uint64_t> keys;
    keys.reserve(hits.size());
    for (const Hit& hit : hits) {
        keys.push_back(uint64_t(hit.rank) << 32 | column.order[hit.entry]);
    }
    const auto end = keys.begin() + std::min<std::ptrdiff_t>(cap, std::ssize(keys));
    std::partial_sort(keys.begin(), end, keys.end());
    std::vector<uint32_t> entries;
    entries.reserve(static_cast<size_t>(end - keys.begin()));
    for (auto key = keys.begin(); key != end; ++key) {
        entries.push_back(column.byOrder[static_cast<uint32_t>(*key)]);
    }
    return entries;
}

} // namespace

LocationSearchResults LocationSearchIndex::search(const QString& query) const {
    const QString q = normalizeLocationText(query);
    if (q.isEmpty()) {
        return LocationSearchResults::empty();
    }
    const Prepared& p = *prepared_;
    std::vector<Hit> countryHits = matchesIn(p.countries, q);
    std::vector<Hit> regionHits = matchesIn(p.regions, q);
    std::vector<Hit> cityHits = matchesIn(p.cities, q);
    dropDuplicates(regionHits, p.regions, p.regionKeyCount);
    dropDuplicates(cityHits, p.cities, p.cityKeyCount);
    if (anyExact(countryHits) || anyExact(regionHits) || anyExact(cityHits)) {
        keepOnlyExact(countryHits);
        keepOnlyExact(regionHits);
        keepOnlyExact(cityHits);
    }

    LocationSearchResults results;
    for (uint32_t c : best(countryHits, p.countries, LocationSearchResults::kMaxCountries)) {
        results.countries.append(catalogue_[c]);
    }
    for (uint32_t r : best(regionHits, p.regions, LocationSearchResults::kMaxStates)) {
        const LocationCountry& country = catalogue_[p.regionAt[r].country];
        results.states.append({country, country.states[p.regionAt[r].index]});
    }
    for (uint32_t c : best(cityHits, p.cities, LocationSearchResults::kMaxCities)) {
        const Prepared::City& entry = p.cityAt[c];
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
