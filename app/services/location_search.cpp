#include "services/location_search.h"

#include "platform/freed_memory.h"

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

// What runs once per hit of a query stays in the scanning loop.
#if defined(__GNUC__)
#define VELMORA_INLINE __attribute__((always_inline))
#else
#define VELMORA_INLINE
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

char16_t asciiLower(char16_t unit) {
    return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + (u'a' - u'A')) : unit;
}

// Appends text lower-cased, as QString::toLower does it; plain ASCII, which
// most names of a catalogue are, without building a string.
void appendLowerCased(std::vector<char16_t>& out, const QString& text) {
    const size_t start = out.size();
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            out.resize(start);
            const QString lower = text.toLower();
            out.insert(out.end(), lower.utf16(), lower.utf16() + lower.size());
            return;
        }
        out.push_back(asciiLower(c.unicode()));
    }
}

// Trims the white space of the text from `start` on and folds each inner run of
// it to one space, in place; gives whether that changed anything. After
// appendLowerCased this is normalizeLocationText (lower-casing neither makes nor
// takes white space).
bool foldSpaces(std::vector<char16_t>& text, size_t start) {
    size_t to = start;
    bool spaceBefore = false;
    bool changed = false;
    for (size_t from = start; from < text.size(); ++from) {
        const char16_t unit = text[from];
        if (QChar::isSpace(unit)) {
            changed = changed || unit != u' ' || spaceBefore || to == start;
            spaceBefore = to > start;
            continue;
        }
        if (spaceBefore) {
            text[to++] = u' ';
            spaceBefore = false;
        }
        text[to++] = unit;
    }
    text.resize(to);
    return changed || spaceBefore; // a trailing run was dropped
}

// Where q first occurs in the `length` units at `text`, or npos. Eight places
// at a time, a place is a candidate only when it holds q's first unit and the
// place where q would end holds q's last, so that the full comparison runs
// rarely. Reads up to kPadding units past the text.
constexpr size_t kPadding = 16;

VELMORA_INLINE inline size_t firstOccurrence(const char16_t* text, size_t length,
                                             std::u16string_view q) {
    if (length < q.size()) {
        return std::u16string_view::npos;
    }
#if defined(__SSE2__)
    const size_t candidates = length - q.size() + 1;
    const size_t last = q.size() - 1;
    const __m128i first = _mm_set1_epi16(static_cast<short>(q.front()));
    const __m128i ending = _mm_set1_epi16(static_cast<short>(q.back()));
    for (size_t base = 0; base < candidates; base += 8) {
        const auto* at = reinterpret_cast<const __m128i*>(text + base);
        const auto* end = reinterpret_cast<const __m128i*>(text + base + last);
        auto mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(_mm_loadu_si128(at), first),
                                            _mm_cmpeq_epi16(_mm_loadu_si128(end), ending))));
        if (const size_t left = candidates - base; left < 8) {
            mask &= (1U << (2 * left)) - 1; // two bits per unit
        }
        while (mask != 0) {
            const int bit = std::countr_zero(mask);
            const size_t place = base + static_cast<size_t>(bit) / 2;
            if (std::char_traits<char16_t>::compare(text + place, q.data(), q.size()) == 0) {
                return place;
            }
            mask &= ~(3U << bit);
        }
    }
    return std::u16string_view::npos;
#else
    return std::u16string_view(text, length).find(q);
#endif
}

// Which code units a text holds, 64 buckets of them, one bit each: a text can
// contain a query only when it has every bit of the query's.
uint64_t signatureOf(std::u16string_view text) {
    uint64_t signature = 0;
    for (const char16_t unit : text) {
        signature |= uint64_t(1) << ((unit * 2654435761U) >> 26 & 63U);
    }
    return signature;
}

// The normalised texts of one kind of entry back to back in one buffer, each
// with its signature, so that a query looks into only the few texts that can
// hold it, and walks contiguous memory to find them. Kept in UTF-16 so that a hit
// is exactly what QString::contains would report.
class TextColumn {
public:
    TextColumn() { starts_.push_back(0); }

    // Appends normalizeLocationText(text); gives the text lower-cased only when
    // that is not the same, else a null string.
    QString appendNormalised(const QString& text) {
        const size_t start = text_.size();
        appendLowerCased(text_, text);
        QString unfolded;
        if (std::any_of(text_.begin() + static_cast<std::ptrdiff_t>(start), text_.end(),
                        [](char16_t unit) { return QChar::isSpace(unit); })) {
            unfolded =
                QStringView(text_.data() + start, static_cast<qsizetype>(text_.size() - start))
                    .toString();
            if (!foldSpaces(text_, start)) {
                unfolded = QString();
            }
        }
        starts_.push_back(static_cast<uint32_t>(text_.size()));
        signatures_.push_back(signatureOf(unitsAt(size() - 1)));
        hasText_ = hasText_ || text_.size() > start;
        return unfolded;
    }

    size_t size() const { return starts_.size() - 1; }

    // Called once every text is in: a search may read a little past the last one.
    void seal() { text_.resize(text_.size() + kPadding, u'\0'); }

    // Room for texts of about `units` units in all, so that appending rarely
    // moves the buffer.
    void reserve(size_t entries, size_t units) {
        starts_.reserve(entries + 1);
        signatures_.reserve(entries);
        text_.reserve(units + units / 16 + kPadding);
    }

    qsizetype lengthOf(size_t entry) const {
        return static_cast<qsizetype>(starts_[entry + 1] - starts_[entry]);
    }

    QStringView at(size_t entry) const {
        return QStringView(text_.data() + starts_[entry], lengthOf(entry));
    }

    // Calls onHit(entry, position of the first occurrence) for every entry that
    // contains q, in entry order; but for an entry where onlyPrefix(entry) says
    // that only a hit at the start could count, only when it starts with q.
    template <typename OnlyPrefix, typename OnHit>
    void forEachContaining(QStringView q, OnlyPrefix&& onlyPrefix, OnHit&& onHit) const {
        if (!hasText_) {
            return;
        }
        const std::u16string_view query = unitsOf(q);
        const uint64_t needed = signatureOf(query);
        for (size_t entry = 0; entry < signatures_.size(); ++entry) {
            if ((signatures_[entry] & needed) != needed) {
                continue;
            }
            const std::u16string_view text = unitsAt(entry);
            if (onlyPrefix(entry)) {
                if (text.starts_with(query)) {
                    onHit(entry, 0);
                }
            } else if (const size_t position = firstOccurrence(text.data(), text.size(), query);
                       position != std::u16string_view::npos) {
                onHit(entry, static_cast<qsizetype>(position));
            }
        }
    }

private:
    std::u16string_view unitsAt(size_t entry) const {
        return {text_.data() + starts_[entry], starts_[entry + 1] - starts_[entry]};
    }

    std::vector<char16_t> text_;
    std::vector<uint32_t> starts_; // one more than there are entries
    std::vector<uint64_t> signatures_;
    bool hasText_ = false; // cities, for one, seldom have codes
};

constexpr int32_t kOwnKey = -1;

// Names and codes of one kind of entry, each entry's place in the order of
// results (which does not depend on the query beyond the rank), and which
// entries share their key with another.
struct Column {
    TextColumn names;
    TextColumn codes;
    std::vector<uint32_t> order;    // entry -> place
    std::vector<uint32_t> byOrder;  // place -> entry
    std::vector<int32_t> sharedKey; // entry -> number of its shared key, or kOwnKey
    // While preparing: the lower-cased names that differ from the normalised
    // ones, which happens only where white space was folded.
    std::unordered_map<uint32_t, QString> unfoldedNames;

    void seal() {
        names.seal();
        codes.seal();
    }

    // Room for `entries` more entries with names and codes of the given total size.
    void reserve(size_t entries, size_t nameUnits, size_t codeUnits) {
        names.reserve(entries, nameUnits);
        codes.reserve(entries, codeUnits);
    }

    void add(const QString& name, const QString& code) {
        if (QString unfolded = names.appendNormalised(name); !unfolded.isNull()) {
            unfoldedNames.emplace(static_cast<uint32_t>(names.size() - 1), std::move(unfolded));
        }
        codes.appendNormalised(code);
    }

    // The item key: the normalised code when there is one, else the normalised name.
    QStringView itemKey(size_t entry) const {
        const QStringView code = codes.at(entry);
        return code.isEmpty() ? names.at(entry) : code;
    }

    // The lower-cased name as written, which orders results.
    QStringView lowerName(size_t entry) const {
        if (!unfoldedNames.empty()) {
            if (const auto found = unfoldedNames.find(static_cast<uint32_t>(entry));
                found != unfoldedNames.end()) {
                return found->second;
            }
        }
        return names.at(entry);
    }

    void setOrder(std::vector<uint32_t> entries) {
        order.assign(entries.size(), 0);
        for (size_t place = 0; place < entries.size(); ++place) {
            order[entries[place]] = static_cast<uint32_t>(place);
        }
        byOrder = std::move(entries);
        unfoldedNames.clear();
    }
};

// Gives each distinct key a number, so that a search checks duplicates without
// building texts. The keys lie back to back in one buffer, found through an
// open-addressing table of their numbers: no allocation per key.
class KeyNumbers {
public:
    explicit KeyNumbers(size_t entries)
        : slots_(std::bit_ceil(2 * entries + 2), kFree) {
        ofEntry_.reserve(entries);
        starts_.reserve(entries + 1);
        starts_.push_back(0);
        text_.reserve(entries * kTypicalKeyUnits);
    }

    void number(std::u16string_view key) {
        const size_t mask = slots_.size() - 1;
        size_t slot = std::hash<std::u16string_view>{}(key)&mask;
        while (slots_[slot] != kFree && keyOf(slots_[slot]) != key) {
            slot = (slot + 1) & mask;
        }
        if (slots_[slot] == kFree) {
            slots_[slot] = static_cast<uint32_t>(starts_.size() - 1);
            text_.append(key);
            starts_.push_back(text_.size());
        }
        ofEntry_.push_back(slots_[slot]);
    }

    // Per entry, in the order keys were numbered: a number counted on from `next`
    // for each key that more than one entry has, kOwnKey for the others.
    std::vector<int32_t> sharedKeys(int32_t& next) const {
        std::vector<uint32_t> uses(starts_.size() - 1);
        for (uint32_t number : ofEntry_) {
            ++uses[number];
        }
        std::vector<int32_t> shared(uses.size(), kOwnKey);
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
    static constexpr uint32_t kFree = UINT32_MAX;
    static constexpr size_t kTypicalKeyUnits = 24;

    std::u16string_view keyOf(uint32_t number) const {
        return std::u16string_view(text_).substr(starts_[number],
                                                 starts_[number + 1] - starts_[number]);
    }

    std::vector<uint32_t> slots_;
    std::u16string text_;
    std::vector<size_t> starts_;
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
    void reserveTexts(const QList<LocationCountry>& catalogue);
    void addTexts(const QList<LocationCountry>& catalogue);
    void findRegionsOfDirectCities(const QList<LocationCountry>& catalogue);
    void numberKeys(const QList<LocationCountry>& catalogue);
    void sortColumns(const QList<LocationCountry>& catalogue);

    uint32_t endRegionOf(size_t country) const {
        return country + 1 < spans_.size() ? spans_[country + 1].firstRegion
                                           : static_cast<uint32_t>(regionAt.size());
    }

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

namespace {

// How much text each column will hold.
struct TextSizes {
    size_t entries = 0;
    size_t nameUnits = 0;
    size_t codeUnits = 0;

    void add(const QString& name, const QString& code) {
        ++entries;
        nameUnits += static_cast<size_t>(name.size());
        codeUnits += static_cast<size_t>(code.size());
    }
};

} // namespace

void LocationSearchIndex::Prepared::reserveTexts(const QList<LocationCountry>& catalogue) {
    TextSizes ofCountries, ofRegions, ofCities;
    for (const LocationCountry& country : catalogue) {
        ofCountries.add(country.name, country.code);
        for (const LocationItem& region : country.states) {
            ofRegions.add(region.name, region.code);
            for (const LocationItem& city : region.cities) {
                ofCities.add(city.name, city.code);
            }
        }
        for (const LocationItem& city : country.cities) {
            ofCities.add(city.name, city.code);
        }
    }
    countries.reserve(ofCountries.entries, ofCountries.nameUnits, ofCountries.codeUnits);
    regions.reserve(ofRegions.entries, ofRegions.nameUnits, ofRegions.codeUnits);
    cities.reserve(ofCities.entries, ofCities.nameUnits, ofCities.codeUnits);
    regionAt.reserve(ofRegions.entries);
    citiesOfRegion_.reserve(ofRegions.entries);
    cityAt.reserve(ofCities.entries);
    spans_.reserve(ofCountries.entries);
}

LocationSearchIndex::Prepared::Prepared(const QList<LocationCountry>& catalogue) {
    addTexts(catalogue);
    countries.seal();
    regions.seal();
    cities.seal();
    findRegionsOfDirectCities(catalogue);
    numberKeys(catalogue);
    sortColumns(catalogue);
}

void LocationSearchIndex::Prepared::addTexts(const QList<LocationCountry>& catalogue) {
    reserveTexts(catalogue);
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
        const uint32_t endRegion = endRegionOf(c);
        const ParentRegions parents(regions, cities, span.firstRegion, endRegion, citiesOfRegion_);
        const LocationCountry& country = catalogue[static_cast<qsizetype>(c)];
        for (uint32_t k = span.firstDirectCity; k < span.endDirectCity; ++k) {
            cityAt[k].region = parents.of(country.cities[cityAt[k].index], cities.itemKey(k));
        }
    }
}

// Regions are told apart by country code and item key, cities by country code,
// the item key of their region (or their own parent name) and their item key.
void LocationSearchIndex::Prepared::numberKeys(const QList<LocationCountry>& catalogue) {
    KeyNumbers regionKeys(regionAt.size());
    KeyNumbers cityKeys(cityAt.size());
    KeyText key;
    for (size_t c = 0; c < spans_.size(); ++c) {
        const LocationCountry& country = catalogue[static_cast<qsizetype>(c)];
        const QString code = country.code.toUpper();
        const uint32_t endRegion = endRegionOf(c);
        for (uint32_t r = spans_[c].firstRegion; r < endRegion; ++r) {
            const QString regionKey = regions.itemKey(r).toString().toLower();
            regionKeys.number(key.join({code, regionKey}));
            for (uint32_t k = citiesOfRegion_[r].begin; k < citiesOfRegion_[r].end; ++k) {
                cityKeys.number(key.join({code, regions.itemKey(r), cities.itemKey(k)}));
            }
        }
        for (uint32_t k = spans_[c].firstDirectCity; k < spans_[c].endDirectCity; ++k) {
            const City& city = cityAt[k];
            const QString parent =
                city.region >= 0 ? QString()
                                 : normalizeLocationText(
                                       country.cities[city.index].parentName.value_or(QString()));
            const QStringView middle =
                city.region >= 0 ? regions.itemKey(spans_[c].firstRegion + uint32_t(city.region))
                                 : QStringView(parent);
            cityKeys.number(key.join({code, middle, cities.itemKey(k)}));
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
    // Whether only hits better than `rank` can still get in.
    bool keepsOnlyBetterThan(Rank rank) const {
        return size_ == cap_ && static_cast<Rank>(keys_[0] >> 32) < rank;
    }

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
    const auto never = [](size_t) {
        return false;
    };
    column.codes.forEachContaining(q, never, [&](size_t entry, qsizetype position) {
        const Rank rank = rankAt(position, column.codes.lengthOf(entry), q.size());
        codeHits.push_back({static_cast<uint32_t>(entry), rank, rank == kExact || q.size() >= 3});
    });
    const auto take = [&](size_t entry, Rank rank) VELMORA_INLINE {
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
    // Once the best partial hits are all prefix hits, a hit inside a name can
    // no longer get in; nor can it be exact. Only its key could still matter, so
    // entries with keys of their own and no code hit need no full search.
    const auto onlyPrefix = [&](size_t entry) VELMORA_INLINE {
        if (!found.partial.keepsOnlyBetterThan(kInside) || column.sharedKey[entry] != kOwnKey) {
            return false;
        }
        takeCodesBefore(entry);
        return code == codeHits.cend() || code->entry != entry;
    };
    column.names.forEachContaining(q, onlyPrefix, [&](size_t entry, qsizetype position) {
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
    kept(countries).forEachBestFirst(
        [&](uint32_t place) { results.countries.append(catalogue_[p.countries.byOrder[place]]); });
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
        auto index = std::make_shared<const LocationSearchIndex>(catalogue);
        // Preparing needs several times the index's own size for a moment.
        returnFreedMemoryToSystem();
        return index;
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

std::shared_ptr<const PreparedLocationSearch>
prepareLocationSearch(QList<LocationCountry> catalogue) {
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
