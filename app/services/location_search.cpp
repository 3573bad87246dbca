#include "services/location_search.h"

#include <QMutex>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_map>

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

QStringView locationStateName(const LocationItem* state, const LocationItem& city) {
    if (state) {
        if (const QStringView name = QStringView(state->name).trimmed(); !name.isEmpty()) {
            return name;
        }
    }
    return city.parentName ? QStringView(*city.parentName).trimmed() : QStringView();
}

QString LocationCityMatch::stateName() const {
    return locationStateName(state ? &*state : nullptr, city).toString();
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

std::u16string_view unitsOf(QStringView text) {
    return {text.utf16(), static_cast<size_t>(text.size())};
}

bool isAsciiSpace(char16_t unit) {
    return unit == u' ' || (unit >= u'\t' && unit <= u'\r');
}

char16_t asciiLower(char16_t unit) {
    return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + (u'a' - u'A')) : unit;
}

// normalizeLocationText for plain ASCII without building a string: most names of
// a catalogue are plain ASCII. False, with nothing appended, for any other text.
bool appendNormalisedAscii(std::vector<char16_t>& out, QStringView text) {
    const size_t start = out.size();
    bool spaceBefore = false;
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit >= 0x80) {
            out.resize(start);
            return false;
        }
        if (isAsciiSpace(unit)) {
            spaceBefore = out.size() > start;
            continue;
        }
        if (spaceBefore) {
            out.push_back(u' ');
            spaceBefore = false;
        }
        out.push_back(asciiLower(unit));
    }
    return true;
}

// The normalised texts of one kind of entry back to back in one buffer, each
// followed by a line break, so that a query is a few scans over contiguous
// memory rather than a string search per entry. Kept in UTF-16 so that a hit is
// exactly what QString::contains would report.
class TextColumn {
public:
    TextColumn() { starts_.push_back(0); }

    void appendNormalised(const QString& text) {
        if (!appendNormalisedAscii(text_, text)) {
            const QString normalised = normalizeLocationText(text);
            text_.insert(text_.end(), normalised.utf16(), normalised.utf16() + normalised.size());
        }
        hasText_ = hasText_ || text_.size() > starts_.back();
        text_.push_back(u'\n');
        starts_.push_back(static_cast<uint32_t>(text_.size()));
    }

    size_t size() const { return starts_.size() - 1; }

    qsizetype lengthOf(size_t entry) const {
        return static_cast<qsizetype>(starts_[entry + 1] - starts_[entry] - 1);
    }

    QStringView at(size_t entry) const {
        return QStringView(text_.data() + starts_[entry], lengthOf(entry));
    }

    // Calls onHit(entry, position of the first occurrence) for every entry that
    // contains q, in entry order.
    template <typename OnHit> void forEachContaining(QStringView q, OnHit&& onHit) const {
        if (!hasText_) {
            return;
        }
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
    bool hasText_ = false;         // cities, for one, seldom have codes
};

constexpr int32_t kOwnKey = -1;

// Names and codes of one kind of entry, each entry's place in the order of
// results (which does not depend on the query beyond the rank), and which
// entries share their key with another.
struct Column {
    TextColumn names;
    TextColumn codes;
    std::vector<uint32_t> order;     // entry -> place
    std::vector<uint32_t> byOrder;   // place -> entry
    std::vector<int32_t> sharedKey;  // entry -> number of its shared key, or kOwnKey
    std::vector<QString> lowerNames; // while preparing: where it is not the normalised name

    void add(const QString& name, const QString& code) {
        names.appendNormalised(name);
        codes.appendNormalised(code);
        keepLowerName(name);
    }

    // The item key: the normalised code when there is one, else the normalised name.
    QStringView itemKey(size_t entry) const {
        const QStringView code = codes.at(entry);
        return code.isEmpty() ? names.at(entry) : code;
    }

    // The lower-cased name as written, which orders results.
    QStringView lowerName(size_t entry) const {
        const QString& different = lowerNames[entry];
        return different.isNull() ? names.at(entry) : QStringView(different);
    }

    void setOrder(std::vector<uint32_t> entries) {
        order.assign(entries.size(), 0);
        for (size_t place = 0; place < entries.size(); ++place) {
            order[entries[place]] = static_cast<uint32_t>(place);
        }
        byOrder = std::move(entries);
        std::vector<QString>().swap(lowerNames);
    }

private:
    void keepLowerName(const QString& name) {
        const QStringView normalised = names.at(names.size() - 1);
        const bool same =
            name.size() == normalised.size() &&
            std::equal(name.begin(), name.end(), normalised.begin(), [](QChar raw, QChar norm) {
                return raw.unicode() < 0x80 && asciiLower(raw.unicode()) == norm.unicode();
            });
        if (same) {
            lowerNames.emplace_back();
            return;
        }
        QString lower = name.toLower();
        lowerNames.push_back(lower == normalised ? QString() : std::move(lower));
    }
};

// Gives each distinct key a number, so that a search checks duplicates without
// building texts.
class KeyNumbers {
public:
    uint32_t numberOf(std::u16string_view key) {
        auto found = numbers_.find(key);
        if (found == numbers_.end()) {
            found = numbers_.emplace(std::u16string(key), static_cast<uint32_t>(numbers_.size()))
                        .first;
        }
        ofEntry_.push_back(found->second);
        return found->second;
    }

    // Per entry, in the order keys were numbered: a number counted on from `next`
    // for each key that more than one entry has, kOwnKey for the others.
    std::vector<int32_t> sharedKeys(int32_t& next) const {
        std::vector<uint32_t> uses(numbers_.size());
        for (uint32_t number : ofEntry_) {
            ++uses[number];
        }
        std::vector<int32_t> shared(numbers_.size(), kOwnKey);
        std::vector<int32_t> ofEntry;
        ofEntry.reserve(ofEntry_.size());
        for (uint32_t number : ofEntry_) {
            if (uses[number] > 1 && shared[number] == kOwnKey) {
                shared[number] = next++;
            }
            ofEntry.push_back(shared[number]);
        }
        return ofEntry;
    }

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::u16string_view key) const {
            return std::hash<std::u16string_view>{}(key);
        }
    };
    std::unordered_map<std::u16string, uint32_t, Hash, std::equal_to<>> numbers_;
    std::vector<uint32_t> ofEntry_;
};

// A key of several parts joined by "|", built in one reused buffer.
class KeyText {
public:
    std::u16string_view join(std::initializer_list<QStringView> parts) {
        text_.clear();
        for (const QStringView* part = parts.begin(); part != parts.end(); ++part) {
            if (part != parts.begin()) {
                text_.push_back(u'|');
            }
            text_.append(unitsOf(*part));
        }
        return text_;
    }

private:
    std::u16string text_;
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
        int32_t region = -1; // in the country's states
        uint32_t index = 0;  // in its list
        bool direct = false;
    };
    // Where the cities a region lists lie in the columns.
    struct CityRange {
        uint32_t begin = 0;
        uint32_t end = 0;
    };
    // Where a country's entries lie in the columns.
    struct Span {
        uint32_t firstRegion = 0;
        uint32_t firstDirectCity = 0;
        uint32_t endDirectCity = 0;
    };

    explicit Prepared(const QList<LocationCountry>& catalogue);

    Column countries;
    Column regions;
    Column cities;
    std::vector<Region> regionAt;
    std::vector<City> cityAt;
    int32_t sharedKeyCount = 0;

private:
    void addTexts(const QList<LocationCountry>& catalogue);
    void findRegionsOfDirectCities(const QList<LocationCountry>& catalogue);
    void numberKeys(const QList<LocationCountry>& catalogue);
    void sortColumns(const QList<LocationCountry>& catalogue);

    std::vector<Span> spans_;
    std::vector<CityRange> citiesOfRegion_;
};

namespace {

// Finds, for the cities of a country's own list, the region each belongs to: the
// first whose name or code is the city's parent name, else the first that lists
// a city of the same key.
class ParentRegions {
public:
    template <typename CityRange>
    ParentRegions(const Column& regions, const Column& cities, uint32_t firstRegion,
                  uint32_t endRegion, const std::vector<CityRange>& citiesOfRegion) {
        for (uint32_t r = firstRegion; r < endRegion; ++r) {
            addFirst(byName_, regions.names.at(r), r - firstRegion);
            addFirst(byName_, regions.codes.at(r), r - firstRegion);
            for (uint32_t k = citiesOfRegion[r].begin; k < citiesOfRegion[r].end; ++k) {
                addFirst(byCityKey_, cities.itemKey(k), r - firstRegion);
            }
        }
    }

    int32_t of(const LocationItem& city, QStringView cityKey) const {
        const QString parent = normalizeLocationText(city.parentName.value_or(QString()));
        if (!parent.isEmpty()) {
            if (const auto found = byName_.find(unitsOf(parent)); found != byName_.end()) {
                return found->second;
            }
        }
        const auto found = byCityKey_.find(unitsOf(cityKey));
        return found == byCityKey_.end() ? -1 : found->second;
    }

private:
    using Map = std::unordered_map<std::u16string_view, int32_t>;
    static void addFirst(Map& map, QStringView key, uint32_t region) {
        if (!key.isEmpty()) {
            map.emplace(unitsOf(key), static_cast<int32_t>(region)); // keeps the first
        }
    }

    Map byName_;
    Map byCityKey_;
};

// The first four units of a text as one number that orders like the text, so
// that most comparisons of a sort need not look further.
uint64_t headOf(QStringView text) {
    uint64_t head = 0;
    for (qsizetype i = 0; i < 4; ++i) {
        head = head << 16 | (i < text.size() ? text[i].unicode() : 0U);
    }
    return head;
}

// The entries of a column in the order results are listed in for one rank: by
// lower-cased name, then by what `tieBreak` compares, then by catalogue order.
template <typename TieBreak>
std::vector<uint32_t> sortedEntries(const Column& column, TieBreak tieBreak) {
    struct Item {
        uint64_t head;
        uint32_t entry;
    };
    std::vector<Item> items;
    items.reserve(column.names.size());
    for (uint32_t entry = 0; entry < column.names.size(); ++entry) {
        items.push_back({headOf(column.lowerName(entry)), entry});
    }
    std::sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
        if (a.head != b.head) {
            return a.head < b.head;
        }
        if (const int byName = column.lowerName(a.entry).compare(column.lowerName(b.entry));
            byName != 0) {
            return byName < 0;
        }
        if (const int byTie = tieBreak(a.entry, b.entry); byTie != 0) {
            return byTie < 0;
        }
        return a.entry < b.entry;
    });
    std::vector<uint32_t> entries;
    entries.reserve(items.size());
    for (const Item& item : items) {
        entries.push_back(item.entry);
    }
    return entries;
}

// Each country's place among the countries ordered by name as written; equal
// names share a place.
std::vector<uint32_t> countryNameRanks(const QList<LocationCountry>& catalogue) {
    std::vector<uint32_t> byName(static_cast<size_t>(catalogue.size()));
    std::iota(byName.begin(), byName.end(), 0U);
    const auto nameOf = [&](uint32_t c) -> const QString& {
        return catalogue[static_cast<qsizetype>(c)].name;
    };
    std::sort(byName.begin(), byName.end(),
              [&](uint32_t a, uint32_t b) { return QString::compare(nameOf(a), nameOf(b)) < 0; });
    std::vector<uint32_t> rank(byName.size());
    for (size_t place = 0; place < byName.size(); ++place) {
        const bool tied = place > 0 && nameOf(byName[place]) == nameOf(byName[place - 1]);
        rank[byName[place]] = tied ? rank[byName[place - 1]] : static_cast<uint32_t>(place);
    }
    return rank;
}

int compareNumbers(uint32_t a, uint32_t b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

} // namespace

LocationSearchIndex::Prepared::Prepared(const QList<LocationCountry>& catalogue) {
    addTexts(catalogue);
    findRegionsOfDirectCities(catalogue);
    numberKeys(catalogue);
    sortColumns(catalogue);
}

void LocationSearchIndex::Prepared::addTexts(const QList<LocationCountry>& catalogue) {
    for (qsizetype c = 0; c < catalogue.size(); ++c) {
        const LocationCountry& country = catalogue[c];
        const auto countryIndex = static_cast<uint32_t>(c);
        countries.add(country.name, country.code);
        Span& span = spans_.emplace_back();
        span.firstRegion = static_cast<uint32_t>(regionAt.size());
        for (qsizetype r = 0; r < country.states.size(); ++r) {
            const LocationItem& region = country.states[r];
            regions.add(region.name, region.code);
            regionAt.push_back({countryIndex, static_cast<uint32_t>(r)});
            CityRange& listed = citiesOfRegion_.emplace_back();
            listed.begin = static_cast<uint32_t>(cityAt.size());
            for (qsizetype k = 0; k < region.cities.size(); ++k) {
                const LocationItem& city = region.cities[k];
                cities.add(city.name, city.code);
                cityAt.push_back(
                    {countryIndex, static_cast<int32_t>(r), static_cast<uint32_t>(k), false});
            }
            listed.end = static_cast<uint32_t>(cityAt.size());
        }
        span.firstDirectCity = static_cast<uint32_t>(cityAt.size());
        for (qsizetype k = 0; k < country.cities.size(); ++k) {
            const LocationItem& city = country.cities[k];
            cities.add(city.name, city.code);
            cityAt.push_back({countryIndex, -1, static_cast<uint32_t>(k), true});
        }
        span.endDirectCity = static_cast<uint32_t>(cityAt.size());
    }
}

void LocationSearchIndex::Prepared::findRegionsOfDirectCities(
    const QList<LocationCountry>& catalogue) {
    for (size_t c = 0; c < spans_.size(); ++c) {
        const Span& span = spans_[c];
        if (span.firstDirectCity == span.endDirectCity) {
            continue;
        }
        const uint32_t endRegion =
            c + 1 < spans_.size() ? spans_[c + 1].firstRegion : static_cast<uint32_t>(regionAt.size());
        const ParentRegions parents(regions, cities, span.firstRegion, endRegion,
                                    citiesOfRegion_);
        const LocationCountry& country = catalogue[static_cast<qsizetype>(c)];
        for (uint32_t k = span.firstDirectCity; k < span.endDirectCity; ++k) {
            cityAt[k].region = parents.of(country.cities[cityAt[k].index], cities.itemKey(k));
        }
    }
}

// Regions are told apart by country code and item key, cities by country code,
// the item key of their region (or their own parent name) and their item key.
void LocationSearchIndex::Prepared::numberKeys(const QList<LocationCountry>& catalogue) {
    KeyNumbers regionKeys;
    KeyNumbers cityKeys;
    KeyText key;
    for (size_t c = 0; c < spans_.size(); ++c) {
        const LocationCountry& country = catalogue[static_cast<qsizetype>(c)];
        const QString code = country.code.toUpper();
        const uint32_t endRegion =
            c + 1 < spans_.size() ? spans_[c + 1].firstRegion : static_cast<uint32_t>(regionAt.size());
        for (uint32_t r = spans_[c].firstRegion; r < endRegion; ++r) {
            const QString regionKey = regions.itemKey(r).toString().toLower();
            regionKeys.numberOf(key.join({code, regionKey}));
            for (uint32_t k = citiesOfRegion_[r].begin; k < citiesOfRegion_[r].end; ++k) {
                cityKeys.numberOf(key.join({code, regions.itemKey(r), cities.itemKey(k)}));
            }
        }
        for (uint32_t k = spans_[c].firstDirectCity; k < spans_[c].endDirectCity; ++k) {
            const City& city = cityAt[k];
            const QString parent =
                city.region >= 0
                    ? QString()
                    : normalizeLocationText(country.cities[city.index].parentName.value_or(QString()));
            const QStringView middle =
                city.region >= 0 ? regions.itemKey(spans_[c].firstRegion + uint32_t(city.region))
                                 : QStringView(parent);
            cityKeys.numberOf(key.join({code, middle, cities.itemKey(k)}));
        }
    }
    regions.sharedKey = regionKeys.sharedKeys(sharedKeyCount);
    cities.sharedKey = cityKeys.sharedKeys(sharedKeyCount);
    countries.sharedKey.assign(countries.names.size(), kOwnKey);
}

void LocationSearchIndex::Prepared::sortColumns(const QList<LocationCountry>& catalogue) {
    const std::vector<uint32_t> countryRank = countryNameRanks(catalogue);
    countries.setOrder(sortedEntries(countries, [](uint32_t, uint32_t) { return 0; }));
    regions.setOrder(sortedEntries(regions, [&](uint32_t a, uint32_t b) {
        return compareNumbers(countryRank[regionAt[a].country], countryRank[regionAt[b].country]);
    }));
    std::vector<QStringView> stateNames;
    stateNames.reserve(cityAt.size());
    for (const City& entry : cityAt) {
        const LocationCountry& country = catalogue[entry.country];
        const LocationItem* region = entry.region >= 0 ? &country.states[entry.region] : nullptr;
        const LocationItem& city =
            entry.direct ? country.cities[entry.index] : region->cities[entry.index];
        stateNames.push_back(locationStateName(region, city));
    }
    cities.setOrder(sortedEntries(cities, [&](uint32_t a, uint32_t b) {
        if (const int byCountry =
                compareNumbers(countryRank[cityAt[a].country], countryRank[cityAt[b].country]);
            byCountry != 0) {
            return byCountry;
        }
        return stateNames[a].compare(stateNames[b]);
    }));
}

LocationSearchIndex::LocationSearchIndex(QList<LocationCountry> catalogue)
    : catalogue_(std::move(catalogue))
    , prepared_(std::make_unique<Prepared>(std::as_const(catalogue_))) {}

LocationSearchIndex::~LocationSearchIndex() = default;
LocationSearchIndex::LocationSearchIndex(LocationSearchIndex&&) noexcept = default;
LocationSearchIndex& LocationSearchIndex::operator=(LocationSearchIndex&&) noexcept = default;

namespace {

constexpr size_t kLargestCap = static_cast<size_t>(
    std::max({LocationSearchResults::kMaxCountries, LocationSearchResults::kMaxStates,
              LocationSearchResults::kMaxCities}));

// The best `cap` hits so far as sort keys (rank, then place in the prepared
// order) in a bounded max-heap: a hit that cannot make the cut costs one
// comparison, and nothing is allocated.
class BestHits {
public:
    explicit BestHits(qsizetype cap)
        : cap_(static_cast<size_t>(cap)) {}

    void offer(Rank rank, uint32_t place) {
        const uint64_t key = uint64_t(rank) << 32 | place;
        if (size_ < cap_) {
            keys_[size_++] = key;
            std::push_heap(keys_.begin(), keys_.begin() + size_);
        } else if (key < keys_[0]) {
            std::pop_heap(keys_.begin(), keys_.begin() + size_);
            keys_[size_ - 1] = key;
            std::push_heap(keys_.begin(), keys_.begin() + size_);
        }
    }

    bool isEmpty() const { return size_ == 0; }

    // The places kept, best first; spends the heap.
    template <typename OnPlace> void forEachBestFirst(OnPlace&& onPlace) {
        std::sort_heap(keys_.begin(), keys_.begin() + size_);
        for (size_t i = 0; i < size_; ++i) {
            onPlace(static_cast<uint32_t>(keys_[i]));
        }
    }

private:
    std::array<uint64_t, kLargestCap> keys_{};
    size_t size_ = 0;
    size_t cap_;
};

// The hits of one kind of entry: exact ones apart, since one exact hit of any
// kind pushes out every other hit.
struct Found {
    explicit Found(qsizetype cap)
        : exact(cap)
        , partial(cap) {}

    void add(Rank rank, uint32_t place) { (rank == kExact ? exact : partial).offer(rank, place); }

    BestHits exact;
    BestHits partial;
};

// Which shared keys a search has met, stamped with the search's number instead
// of cleared, and kept per thread, so that a search allocates only its result.
class SeenKeys {
public:
    void startSearch(int32_t keyCount) {
        if (stamps_.size() < static_cast<size_t>(keyCount)) {
            stamps_.resize(static_cast<size_t>(keyCount), 0);
        }
        if (++stamp_ == 0) { // wrapped: old stamps could pass for new ones
            std::fill(stamps_.begin(), stamps_.end(), 0);
            stamp_ = 1;
        }
    }

    // False for a key met before in this search.
    bool meet(int32_t key) {
        uint32_t& seen = stamps_[static_cast<size_t>(key)];
        const bool first = seen != stamp_;
        seen = stamp_;
        return first;
    }

private:
    std::vector<uint32_t> stamps_;
    uint32_t stamp_ = 0;
};

struct CodeHit {
    uint32_t entry;
    Rank rank;
    bool matches; // a code that merely contains a short query does not match
};

struct Scratch {
    SeenKeys seen;
    std::vector<CodeHit> codeHits;
};

Scratch& scratch() {
    thread_local Scratch perThread;
    return perThread;
}

// Offers every entry of a column that matches q, in catalogue order, with its
// rank, leaving out entries whose key an earlier match had. A name matches when
// it contains q; a code when it equals q or, for queries of three or more
// characters, contains it. A code that merely starts with a short query does not
// match, but still makes a prefix hit of an entry whose name does.
void collect(const Column& column, QStringView q, Found& found, Scratch& scratch) {
    std::vector<CodeHit>& codeHits = scratch.codeHits;
    codeHits.clear();
    column.codes.forEachContaining(q, [&](size_t entry, qsizetype position) {
        const Rank rank = rankAt(position, column.codes.lengthOf(entry), q.size());
        codeHits.push_back({static_cast<uint32_t>(entry), rank, rank == kExact || q.size() >= 3});
    });
    const auto take = [&](size_t entry, Rank rank) {
        const int32_t key = column.sharedKey[entry];
        if (key == kOwnKey || scratch.seen.meet(key)) {
            found.add(rank, column.order[entry]);
        }
    };
    auto code = codeHits.cbegin();
    const auto takeCodesBefore = [&](size_t entry) {
        for (; code != codeHits.cend() && code->entry < entry; ++code) {
            if (code->matches) {
                take(code->entry, code->rank);
            }
        }
    };
    column.names.forEachContaining(q, [&](size_t entry, qsizetype position) {
        takeCodesBefore(entry);
        Rank rank = rankAt(position, column.names.lengthOf(entry), q.size());
        if (code != codeHits.cend() && code->entry == entry) { // found by both: the better
            rank = std::min(rank, code->rank);
            ++code;
        }
        take(entry, rank);
    });
    takeCodesBefore(column.names.size());
}

} // namespace

LocationSearchResults LocationSearchIndex::search(const QString& query) const {
    const QString q = normalizeLocationText(query);
    if (q.isEmpty()) {
        return LocationSearchResults::empty();
    }
    const Prepared& p = *prepared_;
    Scratch& work = scratch();
    work.seen.startSearch(p.sharedKeyCount);
    Found countries(LocationSearchResults::kMaxCountries);
    Found regions(LocationSearchResults::kMaxStates);
    Found cities(LocationSearchResults::kMaxCities);
    collect(p.countries, q, countries, work);
    collect(p.regions, q, regions, work);
    collect(p.cities, q, cities, work);
    const bool onlyExact =
        !countries.exact.isEmpty() || !regions.exact.isEmpty() || !cities.exact.isEmpty();
    const auto kept = [onlyExact](Found& found) -> BestHits& {
        return onlyExact ? found.exact : found.partial;
    };

    LocationSearchResults results;
    kept(countries).forEachBestFirst([&](uint32_t place) {
        results.countries.append(catalogue_[p.countries.byOrder[place]]);
    });
    kept(regions).forEachBestFirst([&](uint32_t place) {
        const Prepared::Region& entry = p.regionAt[p.regions.byOrder[place]];
        const LocationCountry& country = catalogue_[entry.country];
        results.states.append({country, country.states[entry.index]});
    });
    kept(cities).forEachBestFirst([&](uint32_t place) {
        const Prepared::City& entry = p.cityAt[p.cities.byOrder[place]];
        const LocationCountry& country = catalogue_[entry.country];
        const std::optional<LocationItem> state =
            entry.region >= 0 ? std::optional(country.states[entry.region]) : std::nullopt;
        const LocationItem& city = entry.direct ? country.cities[entry.index]
                                                : country.states[entry.region].cities[entry.index];
        results.cities.append({country, state, city});
    });
    return results;
}

PreparedLocationSearch::PreparedLocationSearch(QList<LocationCountry> catalogue)
    : catalogue_(std::move(catalogue)) {
    const auto prepare = [catalogue = catalogue_] {
        return std::make_shared<const LocationSearchIndex>(catalogue);
    };
    building_ = QtConcurrent::run(prepare);
}

bool PreparedLocationSearch::isFor(const QList<LocationCountry>& list) const {
    return list.constData() == catalogue_.constData() && list.size() == catalogue_.size();
}

const LocationSearchIndex& PreparedLocationSearch::index() const {
    return *building_.result();
}

namespace {

// The catalogues being prepared or prepared, for searchLocations to find by
// their list. Only the callers' thread touches it; the workers only fill futures.
class PreparedSearches {
public:
    void add(const std::shared_ptr<const PreparedLocationSearch>& prepared) {
        const QMutexLocker lock(&mutex_);
        std::erase_if(live_, [](const auto& weak) { return weak.expired(); });
        live_.push_back(prepared);
    }

    std::shared_ptr<const PreparedLocationSearch> find(const QList<LocationCountry>& list) {
        const QMutexLocker lock(&mutex_);
        for (const auto& weak : live_) {
            if (auto prepared = weak.lock(); prepared && prepared->isFor(list)) {
                return prepared;
            }
        }
        return nullptr;
    }

private:
    QMutex mutex_;
    std::vector<std::weak_ptr<const PreparedLocationSearch>> live_;
};

PreparedSearches& preparedSearches() {
    static PreparedSearches searches;
    return searches;
}

} // namespace

std::shared_ptr<const PreparedLocationSearch> prepareLocationSearch(
    QList<LocationCountry> catalogue) {
    auto prepared = std::make_shared<const PreparedLocationSearch>(std::move(catalogue));
    preparedSearches().add(prepared);
    return prepared;
}

LocationSearchResults searchLocations(const QList<LocationCountry>& locations,
                                      const QString& query) {
    if (const auto prepared = preparedSearches().find(locations)) {
        return prepared->index().search(query);
    }
    return LocationSearchIndex(locations).search(query);
}

} // namespace velmora
