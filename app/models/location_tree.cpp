/*
 * Packs a catalogue of countries, regions and cities into flat arrays for lookup and search, and
 * rebuilds records from them on demand. Each country owns a contiguous range of regions and each
 * region a contiguous range of cities; a country's direct cities follow its regions' cities, and
 * cities of cities are appended after every searched city. Texts live once in a byte pool as
 * length-prefixed UTF-8, and flags let a city store no text for a name, code or parent name that
 * can be rebuilt. Three search columns hold folded names between zero bytes, with codes,
 * shared-duplicate numbers and a result order filled by build in a fixed sequence of steps.
 */
#include "models/location_tree.h"

#include "models/location_text.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <numeric>
#include <optional>
#include <span>
#include <string>

namespace velmora {

namespace {

using Index = LocationTree::Index;

// The key by which two places of one list are duplicates: the normalised code, or the normalised
// name when the code normalises to empty, so a code of only white space counts as none.
QString itemKey(const LocationItem& item) {
    const QString code = normalizeLocationText(item.code);
    return code.isEmpty() ? normalizeLocationText(item.name) : code;
}

// Only lower-case letters and digits: folded text has no upper case, and canonicalLocationCode
// keeps just these bytes.
bool isAsciiAlnum(char byte) {
    return (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9');
}

// Whether `code` is the canonical code of the name folded to `folded`, and the
// name begins and ends with a letter or digit: then the code holds exactly what
// the name holds, and matches, starts with or equals a query of letters and
// digits exactly when the name does.
bool isCanonicalCode(const QString& code, const std::string& folded) {
    // Both ends must be letters or digits because canonicalLocationCode drops leading and trailing
    // separators, which the code could then not give back. Example: "São Paulo" folds to "sao
    // paulo", canonical "sao_paulo", so the code "SAO_PAULO" qualifies and "SP" does not.
    if (code.isEmpty() || folded.empty() || !isAsciiAlnum(folded.front()) ||
        !isAsciiAlnum(folded.back())) {
        return false;
    }
    const std::string canonical = canonicalLocationCode(folded);
    // The four-iterator std::equal also requires equal lengths; each canonical byte is raised to
    // upper case before it is compared with the code, while digits and "_" compare as they are.
    return std::equal(
        canonical.begin(), canonical.end(), code.begin(), code.end(), [](char lower, QChar upper) {
            return upper.unicode() ==
                   static_cast<char16_t>(lower >= 'a' && lower <= 'z' ? lower - 'a' + 'A' : lower);
        });
}

// Which of the name's letters are upper case, when the name is its folded form
// with those letters raised: plain ASCII, already trimmed and single-spaced, no
// longer than the mask has bits.
std::optional<uint32_t> upperCaseMask(const QString& name, const std::string& folded) {
    // Fails when folding changed the length ("Straße" folds to the longer "strasse"; "New  York"
    // with two spaces folds single-spaced) or when the name has more characters than the mask has
    // bits, which also keeps the shift below 32.
    if (name.size() > 32 || static_cast<size_t>(name.size()) != folded.size()) {
        return std::nullopt;
    }
    uint32_t mask = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t unit = name[i].unicode();
        const char lower = folded[static_cast<size_t>(i)];
        // An upper-case ASCII letter whose lower form is the folded byte sets its bit; any other
        // character must already equal its folded byte and be ASCII. Example: "New York" against
        // "new york" sets bits 0 and 4, giving 0x11.
        if (unit >= u'A' && unit <= u'Z' && lower == static_cast<char>(unit - u'A' + 'a')) {
            mask |= uint32_t(1) << i;
        } else if (unit != static_cast<unsigned char>(lower) || unit >= 0x80) {
            return std::nullopt;
        }
    }
    return mask;
}

// Indexes, pool references and offsets are kept in 32 bits; counts and pool sizes are assumed to
// fit.
uint32_t toIndex(size_t value) {
    return static_cast<uint32_t>(value);
}

// normalizeLocationText(text) appended to `out`: plain ASCII text that is already trimmed and
// single-spaced, which most names and codes are, without building a string.
void appendNormalized(std::u16string& out, QStringView text) {
    // The fast path needs non-empty text with no space at either end and every unit printable
    // ASCII or a single space; text[i - 1] is read only for a space, which cannot be at position
    // 0. Tabs, doubled spaces and non-ASCII text go through normalizeLocationText, which appends
    // nothing for empty text.
    bool plain = !text.isEmpty() && text.front() != u' ' && text.back() != u' ';
    for (qsizetype i = 0; plain && i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        plain = unit >= 0x21 ? unit < 0x7f : unit == u' ' && text[i - 1] != u' ';
    }
    if (!plain) {
        const QString slow = normalizeLocationText(text);
        out.append(reinterpret_cast<const char16_t*>(slow.utf16()),
                   static_cast<size_t>(slow.size()));
        return;
    }
    // Lower-casing A–Z alone is what toLower does to printable ASCII.
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        out.push_back(unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit - u'A' + u'a')
                                                   : unit);
    }
}

// itemKey(item) appended to `out`.
void appendItemKey(std::u16string& out, const LocationItem& item) {
    // When the normalised code adds nothing, the name becomes the key, as in itemKey.
    const size_t start = out.size();
    appendNormalized(out, item.code);
    if (out.size() == start) {
        appendNormalized(out, item.name);
    }
}

// The duplicate keys of one column: texts of their parts joined by "|", back to
// back in one buffer, numbered by sorting their hashes, so that a catalogue's
// worth of keys costs no string of its own each.
class KeyTable {
public:
    // Each call adds one entry, and entries are numbered in call order, so they must be added in
    // the order of the column's entries. A non-null last item adds its itemKey as a final part.
    void add(std::initializer_list<std::u16string_view> parts, const LocationItem* last = nullptr) {
        starts_.push_back(text_.size());
        for (const std::u16string_view* part = parts.begin(); part != parts.end(); ++part) {
            if (part != parts.begin()) {
                text_.push_back(u'|');
            }
            text_.append(*part);
        }
        if (last != nullptr) {
            text_.push_back(u'|');
            appendItemKey(text_, *last);
        }
    }

    // Numbers every key that more than one entry has, in the column's list of
    // shared keys (ascending by entry); the others need no record, since an entry
    // cannot meet its own key twice.
    void numberInto(LocationSearchColumn& column) {
        // A closing start lets key() take the last entry's length like any other. Entries are
        // grouped by hash first, so only keys within one hash run are compared as text.
        starts_.push_back(text_.size());
        const size_t count = starts_.size() - 1;
        std::vector<std::pair<size_t, uint32_t>> hashed;
        hashed.reserve(count);
        for (size_t entry = 0; entry < count; ++entry) {
            hashed.emplace_back(std::hash<std::u16string_view>{}(key(entry)), toIndex(entry));
        }
        std::sort(hashed.begin(), hashed.end());
        for (size_t run = 0; run < hashed.size();) {
            size_t end = run + 1;
            while (end < hashed.size() && hashed[end].first == hashed[run].first) {
                ++end;
            }
            numberRun({hashed.begin() + static_cast<std::ptrdiff_t>(run),
                       hashed.begin() + static_cast<std::ptrdiff_t>(end)},
                      column);
            run = end;
        }
        // Runs are numbered in hash order, so the pairs are re-sorted by entry, then number.
        std::sort(column.sharedKeys.begin(), column.sharedKeys.end());
    }

private:
    std::u16string_view key(size_t entry) const {
        return std::u16string_view(text_).substr(starts_[entry],
                                                 starts_[entry + 1] - starts_[entry]);
    }

    // Entries of one hash: those of one text share a number (a hash met by two
    // texts is told apart here).
    void numberRun(std::span<const std::pair<size_t, uint32_t>> run, LocationSearchColumn& column) {
        // Pairwise comparison within one run; done marks entries already matched to an earlier
        // text.
        std::vector<bool> done(run.size(), false);
        for (size_t a = 0; a < run.size(); ++a) {
            if (done[a]) {
                continue;
            }
            std::vector<uint32_t> same;
            for (size_t b = a + 1; b < run.size(); ++b) {
                if (!done[b] && key(run[b].second) == key(run[a].second)) {
                    done[b] = true;
                    same.push_back(run[b].second);
                }
            }
            if (same.empty()) {
                continue;
            }
            // Numbers count up from sharedKeyCount across the column, one per distinct shared
            // text. Example: two cities without a code named "Springfield" under one country and
            // region give equal keys, and both get the same number.
            const uint32_t number = column.sharedKeyCount++;
            column.sharedKeys.emplace_back(run[a].second, number);
            for (const uint32_t entry : same) {
                column.sharedKeys.emplace_back(entry, number);
            }
        }
    }

    std::u16string text_;
    std::vector<size_t> starts_;
};

} // namespace

// Holds the tree being filled and the state passed between build steps; build calls the steps in a
// fixed order, since later steps read what earlier ones wrote.
struct LocationTree::Builder {
    LocationTree& tree;
    const CityProminence& prominence;
    // The cities whose own cities still have to be added, in ascending order.
    std::vector<std::pair<Index, const LocationItem*>> pendingCities;
    // Per searched city, the lower-cased name and the name it is listed under.
    std::vector<QString> cityLower;
    std::vector<QString> cityStateName;

    // Example: 300 bytes of UTF-8 are prefixed by 0xAC 0x02, the low seven bits first. The
    // returned reference is the prefix's offset in the pool, which text() decodes.
    uint32_t addText(const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        auto length = static_cast<uint32_t>(utf8.size());
        const auto ref = toIndex(tree.pool_.size());
        do { // a varint: seven bits a byte, the high bit set on all but the last
            const auto low = static_cast<char>(length & 0x7fU);
            length >>= 7U;
            tree.pool_.push_back(length != 0 ? static_cast<char>(low | 0x80) : low);
        } while (length != 0);
        tree.pool_.append(utf8.constData(), static_cast<size_t>(utf8.size()));
        return ref;
    }

    uint32_t addOptionalText(const QString& text) {
        // An empty text takes no pool bytes; text(kNoText) reads back as empty, so absent and
        // empty values look alike to readers.
        return text.isEmpty() ? kNoText : addText(text);
    }

    static void addSearchText(LocationSearchColumn& column, const QString& name) {
        // Each entry's start offset is recorded, then its folded name and a closing zero byte.
        column.starts.push_back(toIndex(column.folded.size()));
        column.folded += foldLocationText(name).toStdString();
        column.folded.push_back('\0');
    }

    static void addSearchCode(LocationSearchColumn& column, Index entry, const QString& code) {
        if (code.isEmpty()) {
            return;
        }
        // codeStarts gets its leading 0 only with the first code, so a column without codes keeps
        // it empty; with n codes it has n + 1 offsets, and codeEntries names the entry of each.
        // Codes are stored folded, and empty codes not at all.
        if (column.codeStarts.empty()) {
            column.codeStarts.push_back(0);
        }
        column.codes += foldLocationText(code).toStdString();
        column.codeStarts.push_back(toIndex(column.codes.size()));
        column.codeEntries.push_back(entry);
    }

    static void seal(LocationSearchColumn& column) {
        // The closing offset gives starts one more element than there are entries, so each name's
        // extent is known.
        column.starts.push_back(toIndex(column.folded.size()));
    }

    // Adds a city listed by a region (region set), a country (region kNone) or
    // another city (enclosingName set, not searched).
    void addCity(const LocationItem& item, const QString& enclosingName, const QString& countryCode,
                 const QString& regionCode, bool searched) {
        const auto index = toIndex(tree.cities_.size());
        City city;
        const std::string folded = foldLocationText(item.name).toStdString();
        // Only searched cities may keep their name as a case mask, because cityName rebuilds it
        // from the city column, which holds searched cities alone.
        if (const std::optional<uint32_t> mask = upperCaseMask(item.name, folded);
            searched && mask) {
            city.flags |= kCasedName; // most names: no text of their own
            city.name = *mask;
        } else {
            city.name = addText(item.name);
        }
        // A canonical code is rebuilt from the name and stores nothing; any other non-empty code
        // is kept in explicitCodes_ against the city's index.
        if (isCanonicalCode(item.code, folded)) {
            city.flags |= kCanonicalCode;
        } else if (!item.code.isEmpty()) {
            city.flags |= kExplicitCode;
            tree.explicitCodes_.emplace_back(index, addText(item.code));
        }
        // A parent name equal to the enclosing region's or city's name is kept as a flag only.
        // Direct cities pass a null enclosing name, so any parent name they have is stored.
        if (item.parentName && !enclosingName.isNull() && *item.parentName == enclosingName) {
            city.flags |= kEnclosingParent;
        } else if (item.parentName) {
            city.flags |= kExplicitParent;
            tree.explicitParents_.emplace_back(index, addText(*item.parentName));
        }
        // Cities with cities of their own are queued in ascending index order for
        // addCitiesOfCities.
        if (!item.cities.isEmpty()) {
            city.flags |= kHasCities;
            pendingCities.emplace_back(index, &item);
        }
        if (searched) {
            // Prominence comes from the callback with the upper-cased country code and the
            // region's code (empty for direct cities), and is 0 without a callback. Only explicit
            // codes enter the column as codes; a canonical code holds exactly what the name holds.
            city.prominence = prominence ? prominence(countryCode, regionCode, item.code) : 0;
            LocationSearchColumn& column = tree.cityColumn_;
            column.starts.push_back(toIndex(column.folded.size()));
            column.folded += folded;
            column.folded.push_back('\0');
            if (city.flags & kExplicitCode) {
                addSearchCode(column, index, item.code);
            }
        }
        tree.cities_.push_back(city);
    }

    // Lays out one country: its regions contiguously, each region's cities contiguously, then the
    // country's direct cities after all of those, so every range is a plain pair of indexes. A
    // region's code and parent name are stored as given, with no flags.
    void addCountry(const LocationCountry& country) {
        const auto countryIndex = toIndex(tree.countries_.size());
        Country record;
        record.name = addText(country.name);
        record.code = addOptionalText(country.code);
        addSearchText(tree.countryColumn_, country.name);
        addSearchCode(tree.countryColumn_, countryIndex, country.code);
        const QString countryCode = country.code.toUpper();
        record.firstRegion = toIndex(tree.regions_.size());
        for (const LocationItem& item : country.states) {
            const auto regionIndex = toIndex(tree.regions_.size());
            Region region;
            region.name = addText(item.name);
            region.code = addOptionalText(item.code);
            region.parent = item.parentName ? addText(*item.parentName) : kNoText;
            region.country = countryIndex;
            region.firstCity = toIndex(tree.cities_.size());
            addSearchText(tree.regionColumn_, item.name);
            addSearchCode(tree.regionColumn_, regionIndex, item.code);
            for (const LocationItem& city : item.cities) {
                addCity(city, item.name, countryCode, item.code, true);
            }
            region.endCity = toIndex(tree.cities_.size());
            tree.regions_.push_back(region);
        }
        record.endRegion = toIndex(tree.regions_.size());
        record.firstDirectCity = toIndex(tree.cities_.size());
        for (const LocationItem& city : country.cities) {
            addCity(city, QString(), countryCode, QString(), true);
        }
        record.endDirectCity = toIndex(tree.cities_.size());
        tree.countries_.push_back(record);
    }

    // A city's own cities come after every searched one, nearest first.
    void addCitiesOfCities() {
        // pendingCities grows during this loop, so it is walked by index, and the pair is copied
        // before addCity may reallocate it. subCities_ ends sorted by owning city, which the
        // binary search in city() relies on. Item pointers point into the input list, which lives
        // through build.
        for (size_t next = 0; next < pendingCities.size(); ++next) {
            const auto [city, item] = pendingCities[next];
            const auto first = toIndex(tree.cities_.size());
            for (const LocationItem& own : item->cities) {
                addCity(own, item->name, QString(), QString(), false);
            }
            tree.subCities_.push_back({city, first, toIndex(tree.cities_.size())});
        }
    }

    // Attaches each direct city to a region of its country: by its parent name matched against
    // region names and codes, or else by finding its key among the regions' own cities. Results
    // are appended in ascending city order, which findEntry and isListedUnderItsRegion need.
    // `countries` must be the list the tree was built from.
    void findRegionsOfDirectCities(const QList<LocationCountry>& countries) {
        for (Index c = 0; c < tree.countryCount(); ++c) {
            const LocationCountry& country = countries[c];
            // Without regions or without direct cities there is nothing to attach.
            if (country.states.isEmpty() || country.cities.isEmpty()) {
                continue;
            }
            QHash<QString, Index> byName;
            QHash<QString, Index> byCityKey;
            QSet<std::pair<Index, QString>> listed; // region, city key
            for (qsizetype r = 0; r < country.states.size(); ++r) {
                const LocationItem& region = country.states[r];
                const Index index = tree.countries_[c].firstRegion + toIndex(r);
                for (const QString& key :
                     {normalizeLocationText(region.name), normalizeLocationText(region.code)}) {
                    if (!key.isEmpty()) {
                        // Inserting the existing value keeps the first region that claimed a key.
                        byName.insert(key, byName.value(key, index)); // keeps the first
                    }
                }
                for (const LocationItem& city : region.cities) {
                    const QString key = itemKey(city);
                    byCityKey.insert(key, byCityKey.value(key, index));
                    listed.insert({index, key});
                }
            }
            for (qsizetype k = 0; k < country.cities.size(); ++k) {
                const LocationItem& city = country.cities[k];
                const QString parent = normalizeLocationText(city.parentName.value_or(QString()));
                Index region = parent.isEmpty() ? kNone : byName.value(parent, kNone);
                if (region == kNone) {
                    region = byCityKey.value(itemKey(city), kNone);
                }
                const Index index = tree.countries_[c].firstDirectCity + toIndex(k);
                if (region != kNone) {
                    tree.directCityRegions_.emplace_back(index, region);
                }
                // A direct city counts as listed when its region also lists a city of the same
                // key. Example: "Austin" given directly with parent name "Texas", while the Texas
                // region lists "Austin" too.
                if (region != kNone && listed.contains({region, itemKey(city)})) {
                    tree.listedDirectCities_.push_back(index);
                }
            }
        }
    }

    // Region keys are the upper-cased country code and the region's itemKey; city keys add the
    // city's itemKey. A direct city uses the region found for it, or else its normalised parent
    // name, so it shares a number with the same city listed under that region. Entries follow
    // region and searched-city index order, matching the columns, and regionOfCity needs
    // findRegionsOfDirectCities to have run.
    void numberKeys(const QList<LocationCountry>& countries) {
        KeyTable regionKeys;
        KeyTable cityKeys;
        for (Index c = 0; c < tree.countryCount(); ++c) {
            const LocationCountry& country = countries[c];
            const QString upper = country.code.toUpper();
            const std::u16string_view code(reinterpret_cast<const char16_t*>(upper.utf16()),
                                           static_cast<size_t>(upper.size()));
            for (const LocationItem& region : country.states) {
                std::u16string regionKey;
                appendItemKey(regionKey, region);
                regionKeys.add({code, regionKey});
                for (const LocationItem& city : region.cities) {
                    cityKeys.add({code, regionKey}, &city);
                }
            }
            for (qsizetype k = 0; k < country.cities.size(); ++k) {
                const LocationItem& city = country.cities[k];
                const Index region =
                    tree.regionOfCity(tree.countries_[c].firstDirectCity + toIndex(k));
                std::u16string middle;
                if (region != kNone) {
                    // region is a tree-wide index; subtracting the country's firstRegion gives its
                    // position in states.
                    appendItemKey(middle, country.states[region - tree.countries_[c].firstRegion]);
                } else {
                    appendNormalized(middle, city.parentName.value_or(QString()));
                }
                cityKeys.add({code, middle}, &city);
            }
        }
        regionKeys.numberInto(tree.regionColumn_);
        cityKeys.numberInto(tree.cityColumn_);
    }

    // Results of one rank are listed larger places first, then by lower-cased
    // name, then by country name and (cities) by the region they are listed under.
    template <typename Before> static void order(LocationSearchColumn& column, Before before) {
        // place maps an entry to its rank in the sorted order, and stable_sort keeps input order
        // among ties. Example: names "b", "a", "c" sort as entries 1, 0, 2, giving place [1, 0,
        // 2].
        std::vector<Index> entries(column.size());
        std::iota(entries.begin(), entries.end(), Index(0));
        std::stable_sort(entries.begin(), entries.end(), before);
        column.place.assign(entries.size(), 0);
        for (size_t place = 0; place < entries.size(); ++place) {
            column.place[entries[place]] = toIndex(place);
        }
    }

    void orderColumns() {
        std::vector<QString> countryLower;
        for (Index c = 0; c < tree.countryCount(); ++c) {
            countryLower.push_back(tree.countryName(c).toLower());
        }
        order(tree.countryColumn_,
              [&](Index a, Index b) { return countryLower[a] < countryLower[b]; });
        // Country names as written, each country's place among them.
        std::vector<Index> byName(tree.countryCount());
        std::iota(byName.begin(), byName.end(), Index(0));
        std::vector<QString> countryNames;
        for (Index c = 0; c < tree.countryCount(); ++c) {
            countryNames.push_back(tree.countryName(c));
        }
        std::stable_sort(byName.begin(), byName.end(),
                         [&](Index a, Index b) { return countryNames[a] < countryNames[b]; });
        // Tied names share the rank of the first of them, so country names "Chad", "Chad", "Fiji"
        // get ranks 0, 0, 2, and the comparison falls through to the next key.
        std::vector<Index> countryRank(byName.size());
        for (size_t place = 0; place < byName.size(); ++place) {
            const bool tied =
                place > 0 && countryNames[byName[place]] == countryNames[byName[place - 1]];
            countryRank[byName[place]] = tied ? countryRank[byName[place - 1]] : toIndex(place);
        }

        std::vector<QString> regionLower;
        for (Index r = 0; r < tree.regions_.size(); ++r) {
            regionLower.push_back(tree.regionName(r).toLower());
        }
        order(tree.regionColumn_, [&](Index a, Index b) {
            return std::tie(regionLower[a], countryRank[tree.regions_[a].country]) <
                   std::tie(regionLower[b], countryRank[tree.regions_[b].country]);
        });

        // Only searched cities are ordered; their texts are computed once here rather than in
        // every comparison.
        cityLower.reserve(tree.searchedCities_);
        cityStateName.reserve(tree.searchedCities_);
        std::vector<Index> cityCountryRank;
        cityCountryRank.reserve(tree.searchedCities_);
        for (Index k = 0; k < tree.searchedCities_; ++k) {
            cityLower.push_back(tree.cityName(k).toLower());
            cityStateName.push_back(tree.stateNameOfCity(k));
            cityCountryRank.push_back(countryRank[tree.countryOfCity(k)]);
        }
        const auto& cities = tree.cities_;
        order(tree.cityColumn_, [&](Index a, Index b) {
            // A higher prominence comes first whatever the names.
            if (cities[a].prominence != cities[b].prominence) {
                return cities[a].prominence > cities[b].prominence;
            }
            return std::tie(cityLower[a], cityCountryRank[a], cityStateName[a]) <
                   std::tie(cityLower[b], cityCountryRank[b], cityStateName[b]);
        });
    }
};

std::shared_ptr<const LocationTree> LocationTree::build(const QList<LocationCountry>& countries,
                                                        const CityProminence& prominence) {
    auto tree = std::make_shared<LocationTree>();
    for (LocationSearchColumn* column :
         {&tree->countryColumn_, &tree->regionColumn_, &tree->cityColumn_}) {
        column->folded.push_back('\0'); // every name starts right after a zero byte
    }
    // Builder fields other than the tree and the callback start empty.
    Builder builder{*tree, prominence, {}, {}, {}};
    for (const LocationCountry& country : countries) {
        builder.addCountry(country);
    }
    // The cities added so far are exactly the searched ones, the city column's entries; every
    // index from here on is a city of a city.
    tree->searchedCities_ = toIndex(tree->cities_.size());
    Builder::seal(tree->countryColumn_);
    Builder::seal(tree->regionColumn_);
    Builder::seal(tree->cityColumn_);
    // findRegionsOfDirectCities must come before numberKeys and orderColumns, which ask
    // regionOfCity for the regions of direct cities.
    builder.addCitiesOfCities();
    builder.findRegionsOfDirectCities(countries);
    builder.numberKeys(countries);
    builder.orderColumns();
    // findEntry binary-searches these tables by city, so they must be sorted.
    std::sort(tree->explicitCodes_.begin(), tree->explicitCodes_.end());
    std::sort(tree->explicitParents_.begin(), tree->explicitParents_.end());
    // Spare capacity is released, since heldBytes counts capacities rather than sizes.
    tree->pool_.shrink_to_fit();
    tree->cities_.shrink_to_fit();
    for (LocationSearchColumn* column :
         {&tree->countryColumn_, &tree->regionColumn_, &tree->cityColumn_}) {
        column->folded.shrink_to_fit();
        column->starts.shrink_to_fit();
        column->codes.shrink_to_fit();
    }
    return tree;
}

const std::shared_ptr<const LocationTree>& LocationTree::empty() {
    // Built once on first use and shared by every caller.
    static const std::shared_ptr<const LocationTree> none = build({});
    return none;
}

// Decodes the varint length written by addText, low seven bits first, then reads that many UTF-8
// bytes; kNoText reads as an empty string.
QString LocationTree::text(uint32_t ref) const {
    if (ref == kNoText) {
        return {};
    }
    uint32_t length = 0;
    unsigned shift = 0;
    size_t at = ref;
    for (;; shift += 7) {
        const auto byte = static_cast<unsigned char>(pool_[at++]);
        length |= static_cast<uint32_t>(byte & 0x7fU) << shift;
        if ((byte & 0x80U) == 0) {
            break;
        }
    }
    return QString::fromUtf8(pool_.data() + at, static_cast<qsizetype>(length));
}

template <typename T>
const T* LocationTree::findEntry(const std::vector<std::pair<Index, T>>& table, Index city) {
    // Binary search over a table sorted by city; nullptr when the city has no entry.
    const auto found = std::lower_bound(table.begin(), table.end(), city,
                                        [](const auto& entry, Index c) { return entry.first < c; });
    return found != table.end() && found->first == city ? &found->second : nullptr;
}

std::optional<LocationTree::Index> LocationTree::findCountry(QStringView code) const {
    // Linear scan comparing the code exactly as countryCode returns it.
    for (Index c = 0; c < countryCount(); ++c) {
        if (countryCode(c) == code) {
            return c;
        }
    }
    return std::nullopt;
}

CountryOption LocationTree::countryOption(Index country) const {
    return CountryOption{countryCode(country), countryName(country)};
}

std::pair<Index, Index> LocationTree::regionsOf(Index country) const {
    return {countries_[country].firstRegion, countries_[country].endRegion};
}

std::pair<Index, Index> LocationTree::directCitiesOf(Index country) const {
    return {countries_[country].firstDirectCity, countries_[country].endDirectCity};
}

bool LocationTree::hasPlaces(Index country) const {
    const Country& record = countries_[country];
    // True when the country has a region or a direct city; a country whose regions list no cities
    // still counts.
    return record.firstRegion != record.endRegion || record.firstDirectCity != record.endDirectCity;
}

std::pair<Index, Index> LocationTree::citiesOfRegion(Index region) const {
    return {regions_[region].firstCity, regions_[region].endCity};
}

QString LocationTree::cityName(Index city) const {
    const City& record = cities_[city];
    if (!(record.flags & kCasedName)) {
        return text(record.name);
    }
    // Rebuilt from the folded name in the city column by raising each letter whose mask bit is
    // set: "new york" with mask 0x11 gives "New York". Only searched cities carry kCasedName, and
    // only they have a column entry.
    const std::string_view folded = cityColumn_.name(city);
    QString name(static_cast<qsizetype>(folded.size()), Qt::Uninitialized);
    for (size_t i = 0; i < folded.size(); ++i) {
        const bool upper = (record.name >> i) & 1U;
        name[static_cast<qsizetype>(i)] =
            QChar(upper ? folded[i] - 'a' + 'A' : static_cast<unsigned char>(folded[i]));
    }
    return name;
}

QString LocationTree::cityCode(Index city) const {
    const uint8_t flags = cities_[city].flags;
    if (flags & kCanonicalCode) {
        // Recomputed from the name: "São Paulo" gives "SAO_PAULO". The kExplicitCode flag
        // guarantees a table entry, so findEntry's result is not null.
        return canonicalLocationCode(foldLocationText(cityName(city))).toUpper();
    }
    if (flags & kExplicitCode) {
        return text(*findEntry(explicitCodes_, city));
    }
    return {};
}

std::optional<QString> LocationTree::cityParentName(Index city) const {
    const uint8_t flags = cities_[city].flags;
    if (flags & kExplicitParent) {
        return text(*findEntry(explicitParents_, city));
    }
    if (!(flags & kEnclosingParent)) {
        return std::nullopt;
    }
    // A city of a city takes its owner's name, found by a linear scan of the subCities_ ranges; a
    // region's city takes the region's name. Direct cities never carry kEnclosingParent.
    if (city >= searchedCities_) {
        const auto owner =
            std::find_if(subCities_.begin(), subCities_.end(),
                         [city](const auto& s) { return city >= s.first && city < s.end; });
        return cityName(owner->city);
    }
    return regionName(regionOfCity(city));
}

Index LocationTree::countryOfCity(Index city) const {
    // The last country whose first city is at or before the index holds it; a country's first city
    // is its first region's firstCity, or its firstDirectCity when it has no regions. A country
    // without cities shares its start with the next one, and upper_bound passes it. Valid for
    // searched cities only, since cities of cities lie after every country's range.
    const auto after = std::upper_bound(
        countries_.begin(), countries_.end(), city, [this](Index k, const Country& c) {
            const Index first = c.firstRegion != c.endRegion ? regions_[c.firstRegion].firstCity
                                                             : c.firstDirectCity;
            return k < first;
        });
    return toIndex(static_cast<size_t>(after - countries_.begin()) - 1);
}

bool LocationTree::isListedUnderItsRegion(Index city) const {
    // listedDirectCities_ is ascending, as findRegionsOfDirectCities appends it.
    return std::binary_search(listedDirectCities_.begin(), listedDirectCities_.end(), city);
}

bool LocationTree::isDirectCity(Index city) const {
    // Cities of cities lie beyond every country's ranges, so they are never direct.
    if (city >= searchedCities_) {
        return false;
    }
    const Country& country = countries_[countryOfCity(city)];
    return city >= country.firstDirectCity && city < country.endDirectCity;
}

Index LocationTree::regionOfCity(Index city) const {
    if (city >= searchedCities_) {
        return kNone;
    }
    if (isDirectCity(city)) {
        // A direct city has a region only when findRegionsOfDirectCities found one.
        const Index* region = findEntry(directCityRegions_, city);
        return region ? *region : kNone;
    }
    const Country& country = countries_[countryOfCity(city)];
    const auto first = regions_.begin() + country.firstRegion;
    const auto end = regions_.begin() + country.endRegion;
    const auto after = std::upper_bound(first, end, city,
                                        [](Index k, const Region& r) { return k < r.firstCity; });
    // A region without cities starts where the next one does: the last region
    // starting at or before the city lists it.
    return toIndex(static_cast<size_t>(after - regions_.begin()) - 1);
}

QString LocationTree::stateNameOfCity(Index city) const {
    const Index region = regionOfCity(city);
    if (region != kNone) {
        // An empty or blank region name falls back to the trimmed parent name, or to an empty
        // string.
        if (const QString name = regionName(region).trimmed(); !name.isEmpty()) {
            return name;
        }
    }
    return cityParentName(city).value_or(QString()).trimmed();
}

// The upper-cased country code, "|", then the region's normalised code or, when that is empty, its
// normalised name, as in numberKeys: a region with code "TX" in country "us" gives "US|tx".
QString LocationTree::regionKey(Index region) const {
    const QString code = normalizeLocationText(regionCode(region));
    return countryCode(countryOfRegion(region)).toUpper() + u'|' +
           (code.isEmpty() ? normalizeLocationText(regionName(region)) : code).toLower();
}

LocationItem LocationTree::city(Index city) const {
    LocationItem item{cityCode(city), cityName(city), cityParentName(city), {}};
    if (cities_[city].flags & kHasCities) {
        // subCities_ is sorted by owning city, and a city with kHasCities always has an entry; its
        // cities are rebuilt recursively.
        const auto owner = std::lower_bound(subCities_.begin(), subCities_.end(), city,
                                            [](const SubCities& s, Index c) { return s.city < c; });
        for (Index own = owner->first; own < owner->end; ++own) {
            item.cities.append(this->city(own));
        }
    }
    return item;
}

LocationItem LocationTree::region(Index region) const {
    const Region& record = regions_[region];
    // An absent code or name reads as an empty string; the parent stays absent when none was
    // stored.
    LocationItem item{text(record.code),
                      text(record.name),
                      record.parent == kNoText ? std::nullopt : std::optional(text(record.parent)),
                      {}};
    item.cities.reserve(record.endCity - record.firstCity);
    for (Index k = record.firstCity; k < record.endCity; ++k) {
        item.cities.append(city(k));
    }
    return item;
}

LocationCountry LocationTree::country(Index country) const {
    const Country& record = countries_[country];
    LocationCountry result{text(record.code), text(record.name), {}, {}};
    result.states.reserve(record.endRegion - record.firstRegion);
    for (Index r = record.firstRegion; r < record.endRegion; ++r) {
        result.states.append(region(r));
    }
    result.cities.reserve(record.endDirectCity - record.firstDirectCity);
    for (Index k = record.firstDirectCity; k < record.endDirectCity; ++k) {
        result.cities.append(city(k));
    }
    return result;
}

QList<LocationCountry> LocationTree::toRecords() const {
    QList<LocationCountry> records;
    records.reserve(countryCount());
    for (Index c = 0; c < countryCount(); ++c) {
        records.append(country(c));
    }
    return records;
}

size_t LocationTree::heldBytes() const {
    // Counts reserved capacity rather than size, plus each record's fixed size; sizeof does not
    // evaluate the element, so empty vectors are fine.
    const auto column = [](const LocationSearchColumn& c) {
        return c.folded.capacity() + c.codes.capacity() +
               sizeof(uint32_t) * (c.starts.capacity() + c.place.capacity() +
                                   c.codeStarts.capacity() + c.codeEntries.capacity()) +
               sizeof(c.sharedKeys[0]) * c.sharedKeys.capacity();
    };
    // explicitCodes_ and explicitParents_ are counted with one element size.
    return sizeof(*this) + pool_.capacity() + sizeof(Country) * countries_.capacity() +
           sizeof(Region) * regions_.capacity() + sizeof(City) * cities_.capacity() +
           sizeof(explicitCodes_[0]) * (explicitCodes_.capacity() + explicitParents_.capacity()) +
           sizeof(SubCities) * subCities_.capacity() +
           sizeof(directCityRegions_[0]) * directCityRegions_.capacity() + column(countryColumn_) +
           column(regionColumn_) + column(cityColumn_);
}

} // namespace velmora
