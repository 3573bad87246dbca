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
            {"code":"CTX","name":"Central Texas"},
            {"code":"B","name":"Bolder"}],
          "cities":[{"name":"Austin","parent_name":"Texas"},{"name":"Dallas","parent_name":"Nowhere"},
                    {"name":"Boston","parent_name":"Massachusetts"}]})json"),
        country(R"json({"code":"GB","name":"United Kingdom","cities":["London","Newcastle"]})json"),
        country(
            R"json({"code":"NL","name":"Netherlands","states":[{"code":"NH","name":"North Holland",
            "cities":["Amsterdam"]}]})json"),
        country(R"json({"code":"CH","name":"Switzerland","states":[{"code":"ZH","name":"Zürich",
            "cities":{"ZURICH":"Zürich","LAKE_ZURICH":"Lake Zurich","ZURICH_2":"Zürich"}}]})json"),
        country(R"json({"code":"BR","name":"Brazil","states":[{"code":"SP","name":"São Paulo",
            "cities":{"SAO_PAULO":"São Paulo"}}]})json"),
        country(R"json({"code":"PL","name":"Poland","cities":{"KRAKOW":"Kraków"}})json"),
        country(R"json({"code":"DE","name":"Germany","states":[{"code":"BY","name":"Bavaria",
            "cities":{"MUNCHEN":"München","GARCHING_BEI_MUNCHEN":"Garching bei München"}}]})json"),
    };
}

QStringList names(const LocationSearchResults& results) {
    const LocationTree& tree = *results.tree;
    QStringList out;
    for (const auto c : results.countries) {
        out << QStringLiteral("country:") + tree.countryName(c);
    }
    for (const auto r : results.states) {
        out << QStringLiteral("state:") + tree.regionName(r);
    }
    for (const auto c : results.cities) {
        out << QStringLiteral("city:") + tree.cityName(c) + u'@' + tree.stateNameOfCity(c);
    }
    return out;
}

TEST(LocationSearch, MatchesRanksAndDeduplicates) {
    const auto tree = LocationTree::build(catalogue());
    struct Case {
        const char* query;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {"   ", {}},
        {"", {}},
        // Case and inner spaces do not matter.
        {"  New   YORK ", {"state:New York", "city:New York@New York"}},
        // Two letters equal to a code find it; inside a longer code (CTX) they do not.
        {"tx", {"state:Texas"}},
        {"ctx", {"state:Central Texas"}},
        // Exact hits first; partial ones still follow them.
        {"texas", {"state:Texas", "state:Central Texas"}},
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
        // A one-letter code is no hit for a one-letter query: names starting with it are.
        {"b",
         {"country:Brazil", "state:Bavaria", "state:Bolder", "city:Boston@Massachusetts",
          "city:Albany@New York", "city:Garching bei München@Bavaria"}},
        // Other names of a country.
        {"uk", {"country:United Kingdom"}},
        {"usa", {"country:United States"}},
        {"zzzz", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(names(searchLocations(tree, QString::fromUtf8(c.query))), c.expected) << c.query;
    }
}

// Case and diacritics are folded on both sides, whatever form the text comes in.
TEST(LocationSearch, FoldsDiacriticsOfNamesAndQueries) {
    const auto tree = LocationTree::build(catalogue());
    const QString decomposed = QStringLiteral("Sa\u0303o Paulo"); // as macOS pastes it
    struct Case {
        QString query;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {u"Zurich"_qs,
         {"state:Zürich", "city:Zürich@Zürich", "city:Zürich@Zürich", "city:Lake Zurich@Zürich"}},
        {u"ZÜRICH"_qs,
         {"state:Zürich", "city:Zürich@Zürich", "city:Zürich@Zürich", "city:Lake Zurich@Zürich"}},
        {u"Sao Paulo"_qs, {"state:São Paulo", "city:São Paulo@São Paulo"}},
        {decomposed, {"state:São Paulo", "city:São Paulo@São Paulo"}},
        {u"Krakow"_qs, {"city:Kraków@"}},
        {u"Munchen"_qs, {"city:München@Bavaria", "city:Garching bei München@Bavaria"}},
        {u"münchen"_qs, {"city:München@Bavaria", "city:Garching bei München@Bavaria"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(names(searchLocations(tree, c.query)), c.expected) << c.query.toStdString();
    }
}

// Codes find places exactly when the rules for codes say so, whether the code is
// written out or is the canonical code of the name.
TEST(LocationSearch, CodesWrittenOutAndCanonical) {
    const auto tree = LocationTree::build(catalogue());
    EXPECT_EQ(names(searchLocations(tree, u"lake_zurich"_qs)),
              QStringList{"city:Lake Zurich@Zürich"});
    EXPECT_EQ(names(searchLocations(tree, u"zurich_2"_qs)), QStringList{"city:Zürich@Zürich"});
    EXPECT_EQ(names(searchLocations(tree, u"sao_"_qs)), QStringList{"city:São Paulo@São Paulo"});
    // The codes were kept: the canonical one is given back as written.
    const auto city = searchLocations(tree, u"lake_zurich"_qs).cities.value(0);
    EXPECT_EQ(tree->cityCode(city), u"LAKE_ZURICH"_qs);
    EXPECT_TRUE(tree->hasCanonicalCode(city));
    const auto second = searchLocations(tree, u"zurich_2"_qs).cities.value(0);
    EXPECT_EQ(tree->cityCode(second), u"ZURICH_2"_qs);
    EXPECT_FALSE(tree->hasCanonicalCode(second));
}

TEST(LocationSearch, LargerCitiesFirstAmongEqualMatches) {
    const QList<LocationCountry> paris = {
        country(R"json({"code":"CA","name":"Canada","states":[{"code":"ON","name":"Ontario",
            "cities":{"PARIS":"Paris"}}]})json"),
        country(R"json({"code":"FR","name":"France","states":[{"code":"IDF","name":"Île-de-France",
            "cities":{"PARIS":"Paris"}}]})json"),
        country(R"json({"code":"US","name":"United States","states":[{"code":"TX","name":"Texas",
            "cities":{"PARIS":"Paris"}}]})json"),
    };
    const auto equal = LocationTree::build(paris);
    EXPECT_EQ(names(searchLocations(equal, u"paris"_qs)),
              (QStringList{"city:Paris@Ontario", "city:Paris@Île-de-France", "city:Paris@Texas"}));
    const auto ranked = LocationTree::build(paris, [](QStringView c, QStringView r, QStringView k) {
        return c == u"FR" && r == u"IDF" && k == u"PARIS" ? uint8_t(126) : uint8_t(0);
    });
    EXPECT_EQ(names(searchLocations(ranked, u"paris"_qs)),
              (QStringList{"city:Paris@Île-de-France", "city:Paris@Ontario", "city:Paris@Texas"}));
}

TEST(LocationSearch, GroupsAreCappedAfterSorting) {
    QString cities;
    for (int i = 0; i < 150; ++i) {
        cities += QStringLiteral("%1{\"name\":\"Town %2\"}")
                      .arg(i ? "," : "")
                      .arg(149 - i, 3, 10, QChar(u'0'));
    }
    const auto many = LocationTree::build(
        {country(QStringLiteral("{\"code\":\"XX\",\"name\":\"Many\",\"cities\":[%1]}")
                     .arg(cities)
                     .toUtf8()
                     .constData())});
    const auto results = searchLocations(many, QStringLiteral("town"));
    ASSERT_EQ(results.cities.size(), LocationSearchResults::kMaxCities);
    EXPECT_EQ(many->cityName(results.cities.front()), QStringLiteral("Town 000"));
    EXPECT_EQ(many->cityName(results.cities.back()), QStringLiteral("Town 119"));
}

TEST(LocationSearch, KeysAndStateNames) {
    const auto tree = LocationTree::build(catalogue());
    const auto results = searchLocations(tree, QStringLiteral("texas"));
    ASSERT_FALSE(results.states.isEmpty());
    EXPECT_EQ(tree->regionKey(results.states[0]), QStringLiteral("US|tx"));
    const auto boston = searchLocations(tree, QStringLiteral("boston"));
    ASSERT_EQ(boston.cities.size(), 1);
    EXPECT_EQ(tree->regionOfCity(boston.cities[0]), LocationTree::kNone);
    EXPECT_EQ(tree->stateNameOfCity(boston.cities[0]), QStringLiteral("Massachusetts"));
}

// A query cannot reach across the end of one name into the next.
TEST(LocationSearch, QueriesStayWithinOneName) {
    const auto tree = LocationTree::build(catalogue());
    EXPECT_TRUE(searchLocations(tree, QString(QChar(u'\0'))).isEmpty());
    EXPECT_TRUE(searchLocations(tree, u"austindallas"_qs).isEmpty());
}

} // namespace
} // namespace velmora
