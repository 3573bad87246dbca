// Checks on the built-in catalogue as delivered: its shape, a few places users
// look for, and the search over it.
#include "models/location_tree.h"
#include "providers/location_catalogue_store.h"
#include "qt_printers.h"
#include "services/location_search.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <gtest/gtest.h>
#include <string_view>
#include <vector>

namespace velmora {
namespace {

// Fixture that loads the bundled catalogue once for the whole suite and shares the raw text, the
// decoded countries and the tree built from them. Every test reads the same objects, so the large
// asset is decoded only once and no test may modify them.
class BuiltInCatalogue : public ::testing::Test {
protected:
    // The string_view points into text_'s bytes, so text_ must exist before decoding and outlive
    // it. The tree is built from the decoded list together with the city prominence, so searches
    // rank cities by size. value_or turns a bundle that cannot be read into an empty array, so the
    // read itself does not abort setup.
    static void SetUpTestSuite() {
        text_ = new QByteArray(readBundledLocations().value_or(QByteArray()));
        catalogue_ = new QList<LocationCountry>(
            decodeLocations(std::string_view(text_->constData(), text_->size())));
        tree_ = new std::shared_ptr<const LocationTree>(
            LocationTree::build(*catalogue_, loadCityProminence()));
    }
    // Deletes in the reverse order of creation, tree first, then the records and the text it was
    // built from.
    static void TearDownTestSuite() {
        delete tree_;
        delete catalogue_;
        delete text_;
    }

    // Always searches the shared, prominence-ranked tree; tests that need a tree without ranking
    // build their own.
    static LocationSearchResults search(const QString& query) {
        return searchLocations(*tree_, query);
    }

    // Linear scan by exact, case-sensitive code. An unknown code throws, which gtest reports as a
    // failure with this message instead of returning a dangling reference.
    static const LocationCountry& country(const QString& code) {
        for (const LocationCountry& c : *catalogue_) {
            if (c.code == code) {
                return c;
            }
        }
        throw std::runtime_error("no such country");
    }
    // Looks only among the country's states, not among cities listed directly under the country,
    // and throws if the code is absent.
    static const LocationItem& region(const QString& countryCode, const QString& code) {
        for (const LocationItem& r : country(countryCode).states) {
            if (r.code == code) {
                return r;
            }
        }
        throw std::runtime_error("no such region");
    }
    // Exact, case-sensitive name comparison, so "austin" would not find "Austin".
    static bool hasCity(const LocationItem& region, const QString& name) {
        return std::any_of(region.cities.begin(), region.cities.end(),
                           [&](const LocationItem& city) { return city.name == name; });
    }

    // Heap objects created in SetUpTestSuite and null until then; any use outside the suite's
    // lifetime dereferences null.
    static inline QByteArray* text_ = nullptr;
    static inline QList<LocationCountry>* catalogue_ = nullptr;
    static inline std::shared_ptr<const LocationTree>* tree_ = nullptr;
};

TEST_F(BuiltInCatalogue, EveryCountryOnceWithUnprefixedRegionCodes) {
    // Bounds the raw asset text at 8 MiB (8 * 1024 * 1024 bytes).
    EXPECT_LT(text_->size(), 8 * 1024 * 1024);
    ASSERT_EQ(catalogue_->size(), 249); // every ISO 3166-1 country
    const QRegularExpression countryCode(QStringLiteral("^[A-Z]{2}$"));
    QSet<QString> seen;
    qsizetype cities = 0;
    // Each country must have a two-letter upper-case code, a non-empty name and a code seen only
    // once. Cities are counted both directly under the country and under its regions.
    for (const LocationCountry& c : *catalogue_) {
        EXPECT_TRUE(countryCode.match(c.code).hasMatch()) << c.code.toStdString();
        EXPECT_FALSE(c.name.isEmpty());
        EXPECT_FALSE(seen.contains(c.code)) << c.code.toStdString();
        seen.insert(c.code);
        cities += c.cities.size();
        for (const LocationItem& r : c.states) {
            // Region codes stand alone, e.g. "TX" and not "US-TX"; an empty code also fails.
            EXPECT_FALSE(r.code.isEmpty() || r.code.contains(u'-')) << r.code.toStdString();
            cities += r.cities.size();
            for (const LocationItem& city : r.cities) {
                // ASSERT stops at the first city whose parent name disagrees, rather than
                // reporting thousands of failures.
                ASSERT_EQ(city.parentName, r.name);
            }
        }
    }
    // The total sums both city lists of every country.
    EXPECT_GT(cities, 150000);
}

TEST_F(BuiltInCatalogue, CitiesSitUnderTheirRegions) {
    EXPECT_EQ(country(QStringLiteral("US")).states.size(), 57); // 50 states, DC, 6 outlying areas
    // Every US city sits under a state; none is listed directly on the country.
    EXPECT_TRUE(country(QStringLiteral("US")).cities.isEmpty());
    EXPECT_TRUE(
        hasCity(region(QStringLiteral("US"), QStringLiteral("TX")), QStringLiteral("Austin")));
    EXPECT_TRUE(
        hasCity(region(QStringLiteral("CA"), QStringLiteral("ON")), QStringLiteral("Toronto")));
    EXPECT_TRUE(
        hasCity(region(QStringLiteral("GB"), QStringLiteral("ENG")), QStringLiteral("London")));
    EXPECT_TRUE(
        hasCity(region(QStringLiteral("DE"), QStringLiteral("BY")), QStringLiteral("Munich")));
    EXPECT_TRUE(
        hasCity(region(QStringLiteral("FR"), QStringLiteral("IDF")), QStringLiteral("Paris")));
}

// Every city carries the code the service knows it by, and the tree gives back
// exactly the records it was built from.
TEST_F(BuiltInCatalogue, EveryCityHasACodeAndTheTreeHoldsTheCatalogueAsItIs) {
    // Both city lists are checked; ASSERT names the first city without a code and stops.
    for (const LocationCountry& c : *catalogue_) {
        for (const LocationItem& r : c.states) {
            for (const LocationItem& city : r.cities) {
                ASSERT_FALSE(city.code.isEmpty()) << city.name.toStdString();
            }
        }
        for (const LocationItem& city : c.cities) {
            ASSERT_FALSE(city.code.isEmpty()) << city.name.toStdString();
        }
    }
    // Round trip: the records the tree gives back must equal the decoded list in full, order
    // included.
    EXPECT_TRUE((*tree_)->toRecords() == *catalogue_);
}

// Formats a hit as "name, state name, country code", e.g. "London, England, GB", so tests compare
// one string per city.
QString cityRow(const LocationTree& tree, LocationTree::Index city) {
    return tree.cityName(city) + u", "_qs + tree.stateNameOfCity(city) + u", "_qs +
           tree.countryCode(tree.countryOfCity(city));
}

QStringList cityRows(const LocationSearchResults& results) {
    QStringList rows;
    for (const auto city : results.cities) {
        rows << cityRow(*results.tree, city);
    }
    return rows;
}

QStringList countryCodes(const LocationSearchResults& results) {
    QStringList codes;
    for (const auto country : results.countries) {
        codes << results.tree->countryCode(country);
    }
    return codes;
}

TEST_F(BuiltInCatalogue, SearchFindsWhatUsersTypeFirst) {
    const LocationTree& tree = **tree_;
    // Two letters equal to a region code: the first state must be Texas, and it must belong to the
    // US and not to another country with a TX region.
    const LocationSearchResults tx = search(QStringLiteral("tx"));
    ASSERT_FALSE(tx.states.isEmpty());
    EXPECT_EQ(tree.regionName(tx.states.first()), QStringLiteral("Texas"));
    EXPECT_EQ(tree.countryCode(tree.countryOfRegion(tx.states.first())), QStringLiteral("US"));

    // The state first, and the city of that name listed too.
    const LocationSearchResults newYork = search(QStringLiteral("new york"));
    ASSERT_FALSE(newYork.states.isEmpty());
    EXPECT_EQ(tree.regionName(newYork.states.first()), QStringLiteral("New York"));
    EXPECT_TRUE(cityRows(newYork).contains(u"New York City, New York, US"_qs))
        << cityRows(newYork).join(u"; ").toStdString();

    // Several Londons and Parises: the largest first.
    EXPECT_EQ(cityRows(search(QStringLiteral("London"))).value(0), u"London, England, GB"_qs);
    EXPECT_EQ(cityRows(search(QStringLiteral("Paris"))).value(0), u"Paris, Île-de-France, FR"_qs);

    // Ordinary spellings of names written with diacritics.
    EXPECT_EQ(cityRows(search(QStringLiteral("Zurich"))).value(0), u"Zürich, Zürich, CH"_qs);
    EXPECT_EQ(cityRows(search(QStringLiteral("Sao Paulo"))).value(0),
              u"São Paulo, São Paulo, BR"_qs);
    // The same name with a combining tilde after the "a" instead of a precomposed letter must give
    // the same first hit.
    EXPECT_EQ(cityRows(search(QStringLiteral("Sa\u0303o Paulo"))).value(0),
              u"São Paulo, São Paulo, BR"_qs);
    EXPECT_TRUE(cityRows(search(QStringLiteral("Krakow"))).value(0).startsWith(u"Kraków, "_qs));
    // Checks containment, not the first row: the folded query must also match inside a longer
    // name.
    const QStringList munchen = cityRows(search(QStringLiteral("Munchen")));
    EXPECT_TRUE(munchen.contains(u"Kirchheim bei München, Bavaria, DE"_qs));

    // One letter: no single-letter code hides the world.
    const LocationSearchResults b = search(QStringLiteral("b"));
    EXPECT_TRUE(countryCodes(b).contains(u"BR"_qs));
    EXPECT_TRUE(cityRows(b).contains(u"Berlin, Berlin, DE"_qs))
        << cityRows(b).join(u"; ").toStdString();

    // "uk" is not GB's code or part of its name, so only another name of the country can rank GB
    // first.
    EXPECT_EQ(countryCodes(search(QStringLiteral("uk"))).value(0), u"GB"_qs);
    // No name or code contains "zzzz", so every group is empty.
    EXPECT_TRUE(search(QStringLiteral("zzzz")).isEmpty());
}

// The search written out the plain way, rule for rule as it was first specified:
// every entry's texts checked with QString operations, every hit sorted, only
// exact hits kept when there are any. The search must agree with it wherever
// folding does not change a text (plain ASCII names and queries) and no
// catalogue-specific ranking applies: the same answer when nothing matches
// exactly, and the same exact hits first when something does.
class PlainSearch {
public:
    // Adds one entry per country, region and city in catalogue order, with the region-nested
    // cities before the country's own. A region's key is "US|tx", the upper-case country code plus
    // its lower-case code. Austin listed directly with parent "Texas" resolves to region TX and
    // gets the key "city:US|tx|austin". That equals the key of the Austin under TX, which was
    // added earlier, so only that one survives deduplication.
    explicit PlainSearch(const QList<LocationCountry>& catalogue) {
        for (const LocationCountry& country : catalogue) {
            add(Kind::Country, country, std::nullopt,
                LocationItem{country.code, country.name, std::nullopt, {}}, QString());
            for (const LocationItem& region : country.states) {
                add(Kind::Region, country, region, region,
                    country.code.toUpper() + u'|' + itemKey(region).toLower());
                for (const LocationItem& city : region.cities) {
                    addCity(country, region, city, itemKey(region));
                }
            }
            for (const LocationItem& city : country.cities) {
                const std::optional<LocationItem> region = parentState(country, city);
                addCity(country, region, city,
                        region ? itemKey(*region) : normalize(city.parentName.value_or(QString())));
            }
        }
    }

    // One row string per hit and group; exact records whether any hit ranked 0.
    struct Answer {
        QStringList countries, states, cities;
        bool exact = false;
    };

    // An all-blank query normalizes to empty and gives an empty answer.
    Answer search(const QString& query) const {
        const QString q = normalize(query);
        if (q.isEmpty()) {
            return {};
        }
        std::vector<std::pair<const Entry*, int>> hits; // with rank
        QSet<QString> seen;
        for (const Entry& entry : entries_) {
            // The first entry with a given key wins, so an earlier entry always shadows its
            // duplicates. Country keys are empty and are never deduplicated.
            if (matches(entry, q) && (entry.key.isEmpty() || !seen.contains(entry.key))) {
                seen.insert(entry.key);
                hits.emplace_back(&entry, rankOf(entry, q));
            }
        }
        Answer answer;
        // When any hit is exact, all partial hits are dropped. The real search keeps them after
        // the exact ones, which is why the test compares only the leading rows in that case.
        if (std::any_of(hits.begin(), hits.end(), [](const auto& h) { return h.second == 0; })) {
            std::erase_if(hits, [](const auto& h) { return h.second != 0; });
            answer.exact = true;
        }
        // Sorted by rank, then the lowercased raw name, then country name, then state name. The
        // stable sort keeps catalogue order among full ties.
        std::stable_sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) {
            const auto keyOf = [](const auto& h) {
                return std::tie(h.second, h.first->lower, h.first->country.name,
                                h.first->stateName);
            };
            return keyOf(a) < keyOf(b);
        });
        // Caps apply per group after sorting, so the best hits fill each group and the rest are
        // skipped.
        for (const auto& [entry, rank] : hits) {
            if (entry->kind == Kind::Country &&
                answer.countries.size() < LocationSearchResults::kMaxCountries) {
                answer.countries << entry->row;
            } else if (entry->kind == Kind::Region &&
                       answer.states.size() < LocationSearchResults::kMaxStates) {
                answer.states << entry->row;
            } else if (entry->kind == Kind::City &&
                       answer.cities.size() < LocationSearchResults::kMaxCities) {
                answer.cities << entry->row;
            }
        }
        return answer;
    }

    // simplified trims and collapses inner whitespace, then the text is lowercased, so "  New
    // YORK " becomes "new york". Diacritics are not folded, which is why only ASCII data is
    // compared.
    static QString normalize(const QString& text) { return text.simplified().toLower(); }
    // The normalized code, or the normalized name when the code is empty.
    static QString itemKey(const LocationItem& item) {
        const QString code = normalize(item.code);
        return code.isEmpty() ? normalize(item.name) : code;
    }

private:
    enum class Kind { Country, Region, City };
    // name and code are normalized for matching. lower is the name merely lowercased, used for
    // sorting. stateName is set only for cities, and row is the string compared with the real
    // search.
    struct Entry {
        Kind kind;
        LocationCountry country;
        QString key; // the dedup key, kinds kept apart; empty for countries
        QString name, code, lower, stateName, row;
    };

    // The state name prefers the region's trimmed name and falls back to the item's own parent
    // name. Rows look like "country US United States", "state US|tx Texas" (built from the key)
    // and "city US|TX|Texas|<code> <name>", with "-" when there is no region.
    void add(Kind kind, const LocationCountry& country, const std::optional<LocationItem>& region,
             const LocationItem& item, const QString& key) {
        QString stateName;
        if (region && !region->name.trimmed().isEmpty()) {
            stateName = region->name.trimmed();
        } else {
            stateName = item.parentName.value_or(QString()).trimmed();
        }
        QString row;
        switch (kind) {
        case Kind::Country:
            row = u"country "_qs + country.code + u' ' + country.name;
            break;
        case Kind::Region:
            row = u"state "_qs + key + u' ' + item.name;
            break;
        case Kind::City:
            row = u"city "_qs + country.code + u'|' + (region ? region->code : u"-"_qs) + u'|' +
                  stateName + u'|' + item.code + u' ' + item.name;
            break;
        }
        entries_.push_back({kind, country, key, normalize(item.name), normalize(item.code),
                            item.name.toLower(), kind == Kind::City ? stateName : QString(), row});
    }
    // The city key joins "city:", the upper-case country code, the region part and the city's
    // itemKey with "|".
    void addCity(const LocationCountry& country, const std::optional<LocationItem>& region,
                 const LocationItem& city, const QString& middle) {
        add(Kind::City, country, region, city,
            QStringLiteral("city:") + country.code.toUpper() + u'|' + middle + u'|' +
                itemKey(city));
    }

    // First matches the parent name against each region's normalized name or code. Failing that,
    // it returns the region that already holds a city with the same key: Dallas with parent
    // "Nowhere" is placed under Texas because TX holds a Dallas. Otherwise there is no region.
    static std::optional<LocationItem> parentState(const LocationCountry& country,
                                                   const LocationItem& city) {
        const QString parent = normalize(city.parentName.value_or(QString()));
        for (const LocationItem& region : country.states) {
            if (!parent.isEmpty() &&
                (normalize(region.name) == parent || normalize(region.code) == parent)) {
                return region;
            }
        }
        for (const LocationItem& region : country.states) {
            for (const LocationItem& other : region.cities) {
                if (itemKey(other) == itemKey(city)) {
                    return region;
                }
            }
        }
        return std::nullopt;
    }
    // A name matches by substring, a code by equality, and a code by substring only from three
    // characters on. So "tx" finds TX but not CTX, while "ctx" finds CTX.
    static bool matches(const Entry& e, const QString& q) {
        return e.name.contains(q) || e.code == q || (q.size() >= 3 && e.code.contains(q));
    }
    // 0 for an exact name or code, 1 for a prefix, 2 for an inner hit; with "tex", Texas ranks 1
    // and Central Texas ranks 2.
    static int rankOf(const Entry& e, const QString& q) {
        if (e.name == q || e.code == q) {
            return 0;
        }
        return e.name.startsWith(q) || e.code.startsWith(q) ? 1 : 2;
    }

    std::vector<Entry> entries_;
};

// Rebuilds PlainSearch's row formats from the tree's results, with regionKey and "-" for kNone, so
// both answers compare as plain strings.
PlainSearch::Answer described(const LocationSearchResults& results) {
    const LocationTree& tree = *results.tree;
    PlainSearch::Answer rows;
    for (const auto c : results.countries) {
        rows.countries << u"country "_qs + tree.countryCode(c) + u' ' + tree.countryName(c);
    }
    for (const auto r : results.states) {
        rows.states << u"state "_qs + tree.regionKey(r) + u' ' + tree.regionName(r);
    }
    for (const auto c : results.cities) {
        const auto region = tree.regionOfCity(c);
        rows.cities << u"city "_qs + tree.countryCode(tree.countryOfCity(c)) + u'|' +
                           (region != LocationTree::kNone ? tree.regionCode(region) : u"-"_qs) +
                           u'|' + tree.stateNameOfCity(c) + u'|' + tree.cityCode(c) + u' ' +
                           tree.cityName(c);
    }
    return rows;
}

// True when every UTF-16 unit is below 0x80; an empty text counts as ASCII.
bool isAscii(const QString& text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// The catalogue's places whose names and codes are plain ASCII, where folding
// changes nothing but case.
QList<LocationCountry> asciiPart(const QList<LocationCountry>& catalogue) {
    // An item qualifies only if its name, code and parent name are all ASCII.
    const auto plain = [](const LocationItem& item) {
        return isAscii(item.name) && isAscii(item.code) &&
               isAscii(item.parentName.value_or(QString()));
    };
    QList<LocationCountry> part;
    // Works on copies, so the shared catalogue is untouched. A country with a non-ASCII name is
    // dropped whole; a region that does not qualify is dropped along with all its cities.
    for (LocationCountry country : catalogue) {
        if (!isAscii(country.name)) {
            continue;
        }
        QList<LocationItem> states;
        for (LocationItem region : country.states) {
            if (plain(region)) {
                region.cities.removeIf([&](const LocationItem& city) { return !plain(city); });
                states << region;
            }
        }
        country.states = states;
        country.cities.removeIf([&](const LocationItem& city) { return !plain(city); });
        part << country;
    }
    return part;
}

// Queries of every kind users type: pairs of letters (many hits, capped groups,
// code equality), words, codes, odd spacing and case, and real names of the
// catalogue (exact hits).
QStringList differentialQueries(const QList<LocationCountry>& catalogue) {
    // 24 fixed queries cover blanks, tabs, case, codes and words.
    QStringList queries = {u"san"_qs,   u"new"_qs,  u"new york"_qs, u"  New   YORK "_qs,
                           u"saint"_qs, u"st."_qs,  u"port"_qs,     u"city"_qs,
                           u"north"_qs, u"lake"_qs, u"de la"_qs,    u"tx"_qs,
                           u"us"_qs,    u"gb"_qs,   u"eng"_qs,      u"idf"_qs,
                           u"US"_qs,    u"zzzz"_qs, u"a b"_qs,      u"\t xy"_qs,
                           u"ville"_qs, u"burg"_qs, u"united"_qs,   u"los_angeles"_qs};
    // 26 first letters times 10 second letters give 260 two-letter queries.
    for (char16_t a = u'a'; a <= u'z'; ++a) {
        for (char16_t b : std::u16string_view(u"aeilnorstu")) {
            queries << QString(QChar(a)) + QChar(b);
        }
    }
    // One counter runs across regions and cities. Every 97th region adds its name, first four
    // letters and three letters from index 2. Every 997th city adds its name, first three letters
    // and first five code characters.
    qsizetype step = 0;
    for (const LocationCountry& country : catalogue) {
        for (const LocationItem& region : country.states) {
            if (++step % 97 == 0) {
                queries << region.name << region.name.left(4) << region.name.mid(2, 3);
            }
            for (const LocationItem& city : region.cities) {
                if (++step % 997 == 0) {
                    queries << city.name << city.name.left(3) << city.code.left(5);
                }
            }
        }
    }
    return queries;
}

TEST_F(BuiltInCatalogue, SearchAgreesWithThePlainRulesWhereFoldingChangesNothing) {
    const QList<LocationCountry> part = asciiPart(*catalogue_);
    const PlainSearch plain(part);
    // The plain rules know nothing of city size, so the tree is built without prominence so that
    // ordering depends on names alone.
    const auto tree = LocationTree::build(part); // every city of equal size
    const QStringList queries = differentialQueries(part);
    // 24 fixed plus 260 pairs give 284 queries, so more than 500 needs at least 217 sampled from
    // the catalogue.
    ASSERT_GT(queries.size(), 500);
    for (const QString& query : queries) {
        // Measured after normalizing, so " a" also counts as one letter.
        if (PlainSearch::normalize(query).size() < 2) {
            continue; // one letter: codes no longer count (see the table above)
        }
        const PlainSearch::Answer expected = plain.search(query);
        PlainSearch::Answer found = described(searchLocations(tree, query));
        // Other names of countries are not the plain rules': compare the
        // countries the plain rules find.
        found.countries.removeIf(
            [&](const QString& row) { return !expected.countries.contains(row); });
        // With exact hits, the real search lists them first and may follow them with partial ones,
        // so only the leading want.size() rows must match. Without exact hits, the whole lists,
        // caps included, must be equal.
        const auto agrees = [&](const QStringList& got, const QStringList& want) {
            return expected.exact ? got.mid(0, want.size()) == want : got == want;
        };
        // ASSERT stops at the first disagreement and names the query; for states and cities, both
        // row lists are printed, separated by "--".
        ASSERT_TRUE(agrees(found.countries, expected.countries)) << query.toStdString();
        ASSERT_TRUE(agrees(found.states, expected.states))
            << query.toStdString() << "\n"
            << found.states.join(u"\n").toStdString() << "\n--\n"
            << expected.states.join(u"\n").toStdString();
        ASSERT_TRUE(agrees(found.cities, expected.cities))
            << query.toStdString() << "\n"
            << found.cities.join(u"\n").toStdString() << "\n--\n"
            << expected.cities.join(u"\n").toStdString();
    }
}

} // namespace
} // namespace velmora
