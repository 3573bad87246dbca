#include "qt_printers.h"
#include "services/location_search.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <vector>

namespace velmora {
namespace {

LocationCountry country(const char* json) {
    return LocationCountry::fromJson(Json::parse(json));
}

// A small catalogue that holds each situation the search has to sort out.
QList<LocationCountry> catalogue() {
    return {
        country(R"json({"code":"US","name":"United States","states":[
            {"code":"TX","name":"Texas","cities":["Austin","Dallas","Texarkana"]},
            {"code":"NY","name":"New York","cities":[{"name":"New York"},{"name":"Albany"}]},
            {"code":"TX","name":"Texas (again)"},
            {"code":"CTX","name":"Central Texas"}],
          "cities":[{"name":"Austin","parent_name":"Texas"},{"name":"Dallas","parent_name":"Nowhere"},
                    {"name":"Boston","parent_name":"Massachusetts"}]})json"),
        country(R"json({"code":"GB","name":"United Kingdom","cities":["London","Newcastle"]})json"),
        country(
            R"json({"code":"NL","name":"Netherlands","states":[{"code":"NH","name":"North Holland",
            "cities":["Amsterdam"]}]})json"),
    };
}

QStringList names(const LocationSearchResults& results) {
    QStringList out;
    for (const auto& c : results.countries) {
        out << QStringLiteral("country:") + c.name;
    }
    for (const auto& s : results.states) {
        out << QStringLiteral("state:") + s.state.name;
    }
    for (const auto& c : results.cities) {
        out << QStringLiteral("city:") + c.city.name + u'@' + c.stateName();
    }
    return out;
}

TEST(LocationSearch, MatchesRanksAndDeduplicates) {
    const LocationSearchIndex index(catalogue());
    struct Case {
        const char* query;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {"   ", {}},
        {"", {}},
        // Normalised: case and inner spaces do not matter; the exact city and region
        // of that name push out every partial hit.
        {"  New   YORK ", {"state:New York", "city:New York@New York"}},
        // Two letters equal to a code find it; inside a longer code (CTX) they do not.
        {"tx", {"state:Texas"}},
        {"ctx", {"state:Central Texas"}},
        // Prefix hits before inner hits, alphabetical within a rank; duplicates of one
        // region are listed once; the Austin of the country's own list is the one
        // under Texas already, Dallas (parent name unknown) is grouped with Texas by
        // its key, Boston has no region.
        {"tex", {"state:Texas", "state:Central Texas", "city:Texarkana@Texas"}},
        {"austin", {"city:Austin@Texas"}},
        {"dallas", {"city:Dallas@Texas"}},
        {"bos", {"city:Boston@Massachusetts"}},
        // "new york" sorts before "newcastle": a space comes before any letter.
        {"new", {"state:New York", "city:New York@New York", "city:Newcastle@"}},
        {"united", {"country:United Kingdom", "country:United States"}},
        {"zzzz", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(names(index.search(QString::fromUtf8(c.query))), c.expected) << c.query;
    }
}

TEST(LocationSearch, GroupsAreCappedAfterSorting) {
    QString cities;
    for (int i = 0; i < 150; ++i) {
        cities += QStringLiteral("%1{\"name\":\"Town %2\"}")
                      .arg(i ? "," : "")
                      .arg(149 - i, 3, 10, QChar(u'0'));
    }
    const QList<LocationCountry> many = {
        country(QStringLiteral("{\"code\":\"XX\",\"name\":\"Many\",\"cities\":[%1]}")
                    .arg(cities)
                    .toUtf8()
                    .constData())};
    const auto results = searchLocations(many, QStringLiteral("town"));
    ASSERT_EQ(results.cities.size(), LocationSearchResults::kMaxCities);
    EXPECT_EQ(results.cities.front().city.name, QStringLiteral("Town 000"));
    EXPECT_EQ(results.cities.back().city.name, QStringLiteral("Town 119"));
}

TEST(LocationSearch, KeysAndStateNames) {
    const auto results = searchLocations(catalogue(), QStringLiteral("texas"));
    ASSERT_EQ(results.states.size(), 1);
    EXPECT_EQ(results.states[0].key(), QStringLiteral("US|tx"));
    const auto boston = searchLocations(catalogue(), QStringLiteral("boston"));
    ASSERT_EQ(boston.cities.size(), 1);
    EXPECT_FALSE(boston.cities[0].state.has_value());
    EXPECT_EQ(boston.cities[0].stateName(), QStringLiteral("Massachusetts"));
}

} // namespace
} // namespace velmora
