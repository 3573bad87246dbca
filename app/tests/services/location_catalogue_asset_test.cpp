// Checks on the built-in catalogue as delivered: its shape, a few places users
// look for, and the search over it.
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

class BuiltInCatalogue : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        text_ = new QByteArray(readBundledLocations().value_or(QByteArray()));
        catalogue_ = new QList<LocationCountry>(
            decodeLocations(std::string_view(text_->constData(), text_->size())));
        index_ = new LocationSearchIndex(*catalogue_);
    }
    static void TearDownTestSuite() {
        delete index_;
        delete catalogue_;
        delete text_;
    }

    static const LocationCountry& country(const QString& code) {
        for (const LocationCountry& c : *catalogue_) {
            if (c.code == code) {
                return c;
            }
        }
        throw std::runtime_error("no such country");
    }
    static const LocationItem& region(const QString& countryCode, const QString& code) {
        for (const LocationItem& r : country(countryCode).states) {
            if (r.code == code) {
                return r;
            }
        }
        throw std::runtime_error("no such region");
    }
    static bool hasCity(const LocationItem& region, const QString& name) {
        return std::any_of(region.cities.begin(), region.cities.end(),
                           [&](const LocationItem& city) { return city.name == name; });
    }

    static inline QByteArray* text_ = nullptr;
    static inline QList<LocationCountry>* catalogue_ = nullptr;
    static inline LocationSearchIndex* index_ = nullptr;
};

TEST_F(BuiltInCatalogue, EveryCountryOnceWithUnprefixedRegionCodes) {
    EXPECT_LT(text_->size(), 8 * 1024 * 1024);
    ASSERT_EQ(catalogue_->size(), 249); // every ISO 3166-1 country
    const QRegularExpression countryCode(QStringLiteral("^[A-Z]{2}$"));
    QSet<QString> seen;
    qsizetype cities = 0;
    for (const LocationCountry& c : *catalogue_) {
        EXPECT_TRUE(countryCode.match(c.code).hasMatch()) << c.code.toStdString();
        EXPECT_FALSE(c.name.isEmpty());
        EXPECT_FALSE(seen.contains(c.code)) << c.code.toStdString();
        seen.insert(c.code);
        cities += c.cities.size();
        for (const LocationItem& r : c.states) {
            EXPECT_FALSE(r.code.isEmpty() || r.code.contains(u'-')) << r.code.toStdString();
            cities += r.cities.size();
            for (const LocationItem& city : r.cities) {
                ASSERT_EQ(city.parentName, r.name);
            }
        }
    }
    EXPECT_GT(cities, 150000);
}

TEST_F(BuiltInCatalogue, CitiesSitUnderTheirRegions) {
    EXPECT_EQ(country(QStringLiteral("US")).states.size(), 57); // 50 states, DC, 6 outlying areas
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

TEST_F(BuiltInCatalogue, SearchFindsWhatUsersTypeFirst) {
    const LocationSearchResults tx = index_->search(QStringLiteral("tx"));
    ASSERT_FALSE(tx.states.isEmpty());
    EXPECT_EQ(tx.states.first().state.name, QStringLiteral("Texas"));
    EXPECT_EQ(tx.states.first().country.code, QStringLiteral("US"));

    const LocationSearchResults newYork = index_->search(QStringLiteral("new york"));
    ASSERT_FALSE(newYork.states.isEmpty());
    EXPECT_EQ(newYork.states.first().state.name, QStringLiteral("New York"));
    EXPECT_EQ(newYork.states.first().country.code, QStringLiteral("US"));

    // Several Londons; the one in England is among them, with its region.
    const LocationSearchResults london = index_->search(QStringLiteral("London"));
    EXPECT_TRUE(std::any_of(london.cities.begin(), london.cities.end(), [](const auto& match) {
        return match.country.code == QStringLiteral("GB") &&
               match.stateName() == QStringLiteral("England");
    }));
    EXPECT_TRUE(std::all_of(london.cities.begin(), london.cities.end(), [](const auto& match) {
        return match.city.name == QStringLiteral("London");
    }));

    EXPECT_TRUE(index_->search(QStringLiteral("zzzz")).isEmpty());
}

// The search written out the plain way: every entry's texts checked with QString
// operations, every hit sorted. The prepared index must give exactly its answers;
// entries that compare equal on every key stay in catalogue order in both.
class PlainSearch {
public:
    explicit PlainSearch(const QList<LocationCountry>& catalogue) {
        for (const LocationCountry& country : catalogue) {
            add(Kind::Country, country, std::nullopt,
                LocationItem{country.code, country.name, std::nullopt, {}}, QString());
            for (const LocationItem& region : country.states) {
                add(Kind::Region, country, region, region,
                    country.code.toUpper() + u'|' + locationItemKey(region).toLower());
                for (const LocationItem& city : region.cities) {
                    addCity(country, region, city, locationItemKey(region));
                }
            }
            for (const LocationItem& city : country.cities) {
                const std::optional<LocationItem> region = parentState(country, city);
                addCity(country, region, city,
                        region ? locationItemKey(*region)
                               : normalizeLocationText(city.parentName.value_or(QString())));
            }
        }
    }

    LocationSearchResults search(const QString& query) const {
        const QString q = normalizeLocationText(query);
        if (q.isEmpty()) {
            return {};
        }
        std::vector<std::pair<const Entry*, int>> hits; // with rank
        QSet<QString> seen;
        for (const Entry& entry : entries_) {
            if (matches(entry, q) && (entry.key.isEmpty() || !seen.contains(entry.key))) {
                seen.insert(entry.key);
                hits.emplace_back(&entry, rankOf(entry, q));
            }
        }
        if (std::any_of(hits.begin(), hits.end(), [](const auto& h) { return h.second == 0; })) {
            std::erase_if(hits, [](const auto& h) { return h.second != 0; });
        }
        std::stable_sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) {
            const auto keyOf = [](const auto& h) {
                return std::tie(h.second, h.first->lower, h.first->country.name,
                                h.first->stateName);
            };
            return keyOf(a) < keyOf(b);
        });
        LocationSearchResults results;
        for (const auto& [entry, rank] : hits) {
            if (entry->kind == Kind::Country &&
                results.countries.size() < LocationSearchResults::kMaxCountries) {
                results.countries.append(entry->country);
            } else if (entry->kind == Kind::Region &&
                       results.states.size() < LocationSearchResults::kMaxStates) {
                results.states.append({entry->country, entry->item});
            } else if (entry->kind == Kind::City &&
                       results.cities.size() < LocationSearchResults::kMaxCities) {
                results.cities.append({entry->country, entry->region, entry->item});
            }
        }
        return results;
    }

private:
    enum class Kind { Country, Region, City };
    struct Entry {
        Kind kind;
        LocationCountry country;
        std::optional<LocationItem> region;
        LocationItem item;
        QString key; // the dedup key, kinds kept apart; empty for countries
        QString name, code, lower, stateName;
    };

    void add(Kind kind, const LocationCountry& country, std::optional<LocationItem> region,
             const LocationItem& item, const QString& key) {
        const QString stateName =
            kind == Kind::City ? LocationCityMatch{country, region, item}.stateName() : QString();
        entries_.push_back({kind, country, std::move(region), item, key,
                            normalizeLocationText(item.name), normalizeLocationText(item.code),
                            item.name.toLower(), stateName});
    }
    void addCity(const LocationCountry& country, const std::optional<LocationItem>& region,
                 const LocationItem& city, const QString& middle) {
        add(Kind::City, country, region, city,
            QStringLiteral("city:") + country.code.toUpper() + u'|' + middle + u'|' +
                locationItemKey(city));
    }

    static std::optional<LocationItem> parentState(const LocationCountry& country,
                                                   const LocationItem& city) {
        const QString parent = normalizeLocationText(city.parentName.value_or(QString()));
        for (const LocationItem& region : country.states) {
            if (!parent.isEmpty() && (normalizeLocationText(region.name) == parent ||
                                      normalizeLocationText(region.code) == parent)) {
                return region;
            }
        }
        for (const LocationItem& region : country.states) {
            for (const LocationItem& other : region.cities) {
                if (locationItemKey(other) == locationItemKey(city)) {
                    return region;
                }
            }
        }
        return std::nullopt;
    }
    static bool matches(const Entry& e, const QString& q) {
        return e.name.contains(q) || e.code == q || (q.size() >= 3 && e.code.contains(q));
    }
    static int rankOf(const Entry& e, const QString& q) {
        if (e.name == q || e.code == q) {
            return 0;
        }
        return e.name.startsWith(q) || e.code.startsWith(q) ? 1 : 2;
    }

    std::vector<Entry> entries_;
};

QStringList described(const LocationSearchResults& results) {
    QStringList rows;
    for (const LocationCountry& c : results.countries) {
        rows << u"country "_qs + c.code + u' ' + c.name;
    }
    for (const LocationStateMatch& s : results.states) {
        rows << u"state "_qs + s.key() + u' ' + s.state.name;
    }
    for (const LocationCityMatch& c : results.cities) {
        rows << u"city "_qs + c.country.code + u'|' + (c.state ? c.state->code : u"-"_qs) + u'|' +
                    c.stateName() + u'|' + c.city.code + u' ' + c.city.name;
    }
    return rows;
}

// Queries of every kind users type: single letters and pairs of letters
// (many hits, capped groups, code equality), words, accented and non-Latin
// names, codes, odd spacing and case, and real names of the catalogue (exact
// hits that push out partial ones).
QStringList differentialQueries(const QList<LocationCountry>& catalogue) {
    QStringList queries = {u"san"_qs,    u"new"_qs,    u"new york"_qs, u"  New   YORK "_qs,
                           u"saint"_qs,  u"st."_qs,    u"port"_qs,     u"city"_qs,
                           u"north"_qs,  u"lake"_qs,   u"de la"_qs,    u"são"_qs,
                           u"méxico"_qs, u"zürich"_qs, u"köln"_qs,     u"é"_qs,
                           u"ñ"_qs,      u"ø"_qs,      u"москва"_qs,   u"東京"_qs,
                           u"tx"_qs,     u"us"_qs,     u"gb"_qs,       u"eng"_qs,
                           u"idf"_qs,    u"US"_qs,     u"zzzz"_qs,     u"a b"_qs,
                           u"-"_qs,      u"'"_qs,      u"\t x"_qs,     u"   "_qs,
                           u"ville"_qs,  u"burg"_qs,   u"united"_qs};
    for (char16_t a = u'a'; a <= u'z'; ++a) {
        queries << QString(QChar(a));
        for (char16_t b : std::u16string_view(u"aeilnorstu")) {
            queries << QString(QChar(a)) + QChar(b);
        }
    }
    qsizetype step = 0;
    for (const LocationCountry& country : catalogue) {
        for (const LocationItem& region : country.states) {
            if (++step % 97 == 0) {
                queries << region.name << region.name.left(4) << region.name.mid(2, 3);
            }
            for (const LocationItem& city : region.cities) {
                if (++step % 997 == 0) {
                    queries << city.name << city.name.left(3);
                }
            }
        }
    }
    return queries;
}

TEST_F(BuiltInCatalogue, SearchGivesThePlainAnswersOnTheWholeCatalogue) {
    const PlainSearch plain(*catalogue_);
    const QStringList queries = differentialQueries(*catalogue_);
    ASSERT_GT(queries.size(), 600);
    for (const QString& query : queries) {
        ASSERT_EQ(described(index_->search(query)), described(plain.search(query)))
            << query.toStdString();
    }
}

// The installed catalogue is prepared on a worker; a search that comes at once
// waits for it, a copy of the list finds the same index, and a list changed
// since is searched as it stands rather than through the stale index.
TEST_F(BuiltInCatalogue, SearchOverAnInstalledCatalogueUsesItsOwnIndex) {
    const QList<LocationCountry> installed = *catalogue_;
    const auto prepared = prepareLocationSearch(installed);
    for (const QString& query : {u"a"_qs, u"new york"_qs, u"tx"_qs, u"London"_qs}) {
        EXPECT_EQ(described(searchLocations(installed, query)), described(index_->search(query)))
            << query.toStdString();
    }
    EXPECT_TRUE(prepared->isFor(*catalogue_));

    QList<LocationCountry> changed = installed;
    const LocationCountry last = changed.takeLast();
    EXPECT_FALSE(prepared->isFor(changed));
    EXPECT_FALSE(searchLocations(installed, last.name).countries.isEmpty());
    EXPECT_TRUE(searchLocations(changed, last.name).countries.isEmpty()) << last.name.toStdString();
}

} // namespace
} // namespace velmora
