/*
 * Tests the readers that turn location answers of any shape into LocationCountry and LocationItem
 * records. locationMaps flattens lists, wrappers and code maps into records, and fromJson picks
 * codes, names, parents, regions and cities from alternative keys. Reading stops three levels
 * down, which is also checked against the hostile answers of hostile_locations.h. The writers'
 * compact text must read back, through readCountries, to equal records and to the same text again.
 */
#include "hostile_locations.h"
#include "model_printers.h"
#include "models/location.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora {
namespace {

// Each record locationMaps finds becomes one country, with locationMaps' default fallback key.
// This is the path from an answer or written text back to records.
QList<LocationCountry> readCountries(const Json& value) {
    QList<LocationCountry> countries;
    for (const Json& map : locationMaps(value)) {
        countries.append(LocationCountry::fromJson(map));
    }
    return countries;
}

TEST(LocationMaps, AcceptsEveryShapeOfLocationList) {
    struct Case {
        const char* name;
        const char* value;
        QString fallbackKey;
        const char* maps;
    };
    // Texts and numbers become a name, and a text also takes the fallback as its code; 7.0 keeps
    // its written form "7.0". null and true give no record. An object with a record key, such as
    // name or _key, stays whole and gains the fallback as _key unless it has its own, even a null
    // one. Otherwise its first list-bearing container, in the order items, data and so on, is
    // unwrapped. A code-to-name map gives name and code, and an empty key gives no code.
    const std::vector<Case> cases = {
        {"text with fallback", R"("California")", "CA", R"([{"name":"California","code":"CA"}])"},
        {"number without fallback", "7", "", R"([{"name":"7"}])"},
        {"real keeps its form", "7.0", "", R"([{"name":"7.0"}])"},
        {"null", "null", "K", "[]"},
        {"truth value", "true", "K", "[]"},
        {"record gets the fallback as _key", R"({"name":"X","n":1})", "K",
         R"([{"name":"X","n":1,"_key":"K"}])"},
        {"own _key kept", R"({"_key":"A","name":"X"})", "K", R"([{"_key":"A","name":"X"}])"},
        {"own null _key kept", R"({"_key":null,"id":1})", "K", R"([{"_key":null,"id":1}])"},
        {"record key present with null", R"({"name":null})", "", R"([{"name":null}])"},
        {"record wins over its containers", R"({"name":"All","items":["a"]})", "",
         R"([{"name":"All","items":["a"]}])"},
        {"code to name", R"({"CA":"California","TX":"Texas"})", "",
         R"([{"name":"California","code":"CA"},{"name":"Texas","code":"TX"}])"},
        {"code to record", R"({"CA":{"name":"California"}})", "",
         R"([{"name":"California","_key":"CA"}])"},
        {"container keys in their fixed order, not the source's",
         R"({"cities":["C"],"regions":["R"],"states":["S"],"countries":["N"],"options":["O"],)"
         R"("results":["X"],"data":["D"],"items":["A"]})",
         "", R"([{"name":"A"}])"},
        {"data before the later container keys",
         R"({"cities":["C"],"regions":["R"],"states":["S"],"countries":["N"],"options":["O"],)"
         R"("results":["X"],"data":["D"]})",
         "", R"([{"name":"D"}])"},
        {"no record key: unwrapped even beside other keys", R"({"iso":"fr","regions":["A"]})", "",
         R"([{"name":"A"}])"},
        {"container holding a text is passed over", R"({"results":"x","options":[{"name":"O"}]})",
         "", R"([{"name":"O"}])"},
        {"container read without the fallback", R"({"data":{"name":"A"}})", "K",
         R"([{"name":"A"}])"},
        {"nested lists flatten, elements get no fallback",
         R"([["a",["b"]],{"name":"c"},null,true])", "K",
         R"([{"name":"a"},{"name":"b"},{"name":"c"}])"},
        {"map of maps of names", R"({"US":{"CA":"California"}})", "",
         R"([{"name":"California","code":"CA"}])"},
        {"empty entry key gives no code", R"({"":"x"})", "", R"([{"name":"x"}])"},
        {"null entries dropped", R"({"CA":null,"TX":"Texas"})", "",
         R"([{"name":"Texas","code":"TX"}])"},
        {"empty map", "{}", "K", "[]"},
    };
    for (const auto& c : cases) {
        // Results are compared as dumped text, so key order counts: a map entry must come out with
        // name before code, as listed.
        EXPECT_EQ(Json(locationMaps(Json::parse(c.value), c.fallbackKey)).dump(), c.maps) << c.name;
    }
}

TEST(LocationCountry, ReadsCodesNamesAndRegionsFromAnyShape) {
    struct Case {
        const char* name;
        const char* map;
        LocationCountry expected;
    };
    // Codes are trimmed and upper-cased, while names are trimmed and fall back to the code when
    // blank. Label is preferred to title. A null states member gives way to regions, and a single
    // state or city member makes a one-place list. A region's cities take the region's name as
    // their parent.
    const std::vector<Case> cases = {
        {"value alone is code and name", R"({"value":"us"})", {"US", "us", {}, {}}},
        {"blank name falls back to the code", R"({"code":"de","name":"  "})", {"DE", "DE", {}, {}}},
        {"alternative keys, trimmed",
         R"({"country_code":" fr ","country":"France"})",
         {"FR", "France", {}, {}}},
        {"label before title",
         R"({"iso":"it","title":"T","label":"Italy"})",
         {"IT", "Italy", {}, {}}},
        {"nothing usable", "{}", {"", "", {}, {}}},
        {"regions as a map of code to name",
         R"({"code":"us","states":{"CA":"California","TX":"Texas"}})",
         {"US",
          "US",
          {{"CA", "California", std::nullopt, {}}, {"TX", "Texas", std::nullopt, {}}},
          {}}},
        {"regions as plain texts",
         R"({"code":"us","states":["Texas","Ohio"]})",
         {"US", "US", {{"", "Texas", std::nullopt, {}}, {"", "Ohio", std::nullopt, {}}}, {}}},
        {"null states give way to regions",
         R"({"code":"us","states":null,"regions":["Ohio"]})",
         {"US", "US", {{"", "Ohio", std::nullopt, {}}}, {}}},
        {"a single state",
         R"({"code":"us","state":"Ohio"})",
         {"US", "US", {{"", "Ohio", std::nullopt, {}}}, {}}},
        {"a single city",
         R"({"code":"sg","city":"Singapore"})",
         {"SG", "SG", {}, {{"", "Singapore", std::nullopt, {}}}}},
        {"region cities know their region",
         R"({"code":"us","states":[{"name":"Texas","cities":["Austin"]}]})",
         {"US", "US", {{"", "Texas", std::nullopt, {{"", "Austin", "Texas", {}}}}}, {}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LocationCountry::fromJson(Json::parse(c.map)), c.expected) << c.name;
    }
}

TEST(LocationItem, ReadsItemsAndTheirParents) {
    struct Case {
        const char* name;
        const char* map;
        std::optional<QString> parentName;
        LocationItem expected;
    };
    // Texts in a cities list take the item's own name as parent, and an item's own state or
    // parent_name beats the enclosing name passed in. That enclosing name is kept untrimmed unless
    // blank, which gives none. The name falls back to the code as written ("ca"), while the code
    // is upper-cased ("CA"). A number or truth value reads as text, and an object gives no name. A
    // city text becomes both the name and a one-city list whose parent is that name.
    const std::vector<Case> cases = {
        {"cities as texts take the region's name",
         R"({"name":"Texas","cities":["Austin","Dallas"]})",
         std::nullopt,
         {"", "Texas", std::nullopt, {{"", "Austin", "Texas", {}}, {"", "Dallas", "Texas", {}}}}},
        {"own region wins over the enclosing one",
         R"({"name":"Austin","state":"Texas"})",
         "Ohio",
         {"", "Austin", "Texas", {}}},
        {"own parent trimmed",
         R"({"name":"Austin","parent_name":" Texas "})",
         std::nullopt,
         {"", "Austin", "Texas", {}}},
        {"name from city is also its city list",
         R"({"city":"Austin"})",
         std::nullopt,
         {"", "Austin", std::nullopt, {{"", "Austin", "Austin", {}}}}},
        {"enclosing name used unchanged", R"({"name":"X"})", " Ohio ", {"", "X", " Ohio ", {}}},
        {"blank enclosing name is none", R"({"name":"X"})", "  ", {"", "X", std::nullopt, {}}},
        {"name falls back to the code as written",
         R"({"_key":"ca"})",
         std::nullopt,
         {"CA", "ca", std::nullopt, {}}},
        {"value is code and name",
         R"({"value":"ny"})",
         std::nullopt,
         {"NY", "ny", std::nullopt, {}}},
        {"numeric id is a code",
         R"({"id":12,"name":"X"})",
         std::nullopt,
         {"12", "X", std::nullopt, {}}},
        {"cities as a map of code to name",
         R"({"code":"tx","cities":{"aus":"Austin"}})",
         std::nullopt,
         {"TX", "tx", std::nullopt, {{"AUS", "Austin", "tx", {}}}}},
        {"a truth value is text, an object names nothing",
         R"({"code":true,"name":{"a":1}})",
         std::nullopt,
         {"TRUE", "true", std::nullopt, {}}},
        {"a city object is the item's city, not its name",
         R"({"city":{"name":"Austin"},"label":["L"]})",
         std::nullopt,
         {"", "", std::nullopt, {{"", "Austin", std::nullopt, {}}}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LocationItem::fromJson(Json::parse(c.map), c.parentName), c.expected) << c.name;
    }
}

// Counts the levels of places below (and including) `item`.
int depthOf(const LocationItem& item) {
    // A place with no cities counts 1, and each level of cities adds one: A holding B holding C
    // gives 3.
    int deepest = 0;
    for (const LocationItem& city : item.cities) {
        deepest = std::max(deepest, depthOf(city));
    }
    return deepest + 1;
}

TEST(LocationNesting, PlacesBelowTheThirdLevelAreNotRead) {
    struct Case {
        const char* name;
        const char* map;
        LocationCountry expected;
    };
    // Region (1), its city (2) and that city's city (3) are kept, while the fourth level, Deeper,
    // is dropped. The same holds for a direct city list, and for a code map of cities at level 3,
    // whose "city":"Four" is not read. In the last case each city member is an object, so it gives
    // a city rather than a name, and the chain reads as three nameless levels.
    const std::vector<Case> cases = {
        {"a region's cities and their own cities are kept, theirs are not",
         R"({"code":"us","states":[{"name":"Texas","cities":[
              {"name":"Austin","cities":[{"name":"Round Rock","cities":["Deeper"]}]}]}]})",
         {"US",
          "US",
          {{"",
            "Texas",
            std::nullopt,
            {{"", "Austin", "Texas", {{"", "Round Rock", "Austin", {}}}}}}},
          {}}},
        {"a direct city counts as level 1 like a region",
         R"({"code":"sg","cities":[{"name":"One","cities":[
              {"name":"Two","cities":{"T":{"name":"Three","city":"Four"}}}]}]})",
         {"SG",
          "SG",
          {},
          {{"", "One", std::nullopt, {{"", "Two", "One", {{"T", "Three", "Two", {}}}}}}}}},
        {"a name read from the city member does not make a level of its own",
         R"({"code":"fr","states":[{"city":{"city":{"city":{"city":"Paris"}}}}]})",
         {"FR",
          "FR",
          {{"", "", std::nullopt, {{"", "", std::nullopt, {{"", "", std::nullopt, {}}}}}}},
          {}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LocationCountry::fromJson(Json::parse(c.map)), c.expected) << c.name;
    }
    // An item read on its own is a level 1 place.
    const LocationItem item = LocationItem::fromJson(
        Json::parse(R"({"name":"A","city":{"name":"B","city":{"name":"C","city":"D"}}})"));
    EXPECT_EQ(depthOf(item), 3);
    EXPECT_EQ(item.cities.at(0).cities.at(0).name, QStringLiteral("C"));
}

// Answers of places nested through "city" members (see hostile_locations.h) read to
// their first three levels; the benchmark bench/location_records measures the cost.
class HostileLocations : public ::testing::Test {
protected:
    // What such a chain reads as: three nameless places, the last without cities.
    const LocationItem threeLevels{
        "", "", std::nullopt, {{"", "", std::nullopt, {{"", "", std::nullopt, {}}}}}};
};

// Both the region chain and the direct-city chain, 10,000 objects deep, read as the same three
// nameless levels.
TEST_F(HostileLocations, AChainTenThousandDeepKeepsThreeLevels) {
    const LocationCountry country = LocationCountry::fromJson(testing::deepCountry(10000));

    EXPECT_EQ(country, (LocationCountry{"XX", "XX", {threeLevels}, {threeLevels}}));
}

TEST_F(HostileLocations, AWideAndDeepAnswerKeepsThreeLevelsOfEachRegion) {
    const std::string text = testing::wideDeepAnswer();
    // The answer must reach about 520 KiB, so the test covers a large text as well as a deep one.
    ASSERT_GE(text.size(), 520u * 1024);
    const Json answer = parseJson(text);
    // If parseJson turns the text down, its result has no locations member, and the test stops
    // here instead of comparing an empty country.
    ASSERT_TRUE(answer.contains("locations")) << "parseJson refused it";

    const LocationCountry country = LocationCountry::fromJson(answer["locations"].at(0));

    EXPECT_EQ(country.name, QStringLiteral("Deep"));
    // Eight chains read as eight regions of three nameless levels each. The wide town map lies far
    // below the third level, so no town is read.
    EXPECT_EQ(country.states, QList<LocationItem>(8, threeLevels));
}

// nlohmann parses without recursion and frees without recursion; the readers walk
// nested lists with a stack of their own. Run under ASan, this is where a recursion
// on the way would overflow the stack.
TEST_F(HostileLocations, ValuesNestedAHundredThousandDeepParseAndRead) {
    // 100,000 nested empty lists: the readers must walk them without running out of stack.
    constexpr size_t kDepth = 100'000;
    Json lists = Json::parse(std::string(kDepth, '[') + std::string(kDepth, ']'));
    ASSERT_TRUE(lists.is_array());
    // Nested lists with nothing inside give no record.
    EXPECT_TRUE(locationMaps(lists).empty());
    // Country starts with a null states member, and the deep list is moved in afterwards. Building
    // it inside the initializer would copy the deep value, and a copy recurses.
    Json country = {{"code", "XX"}, {"states", nullptr}};
    country["states"] = std::move(lists);
    EXPECT_TRUE(LocationCountry::fromJson(country).states.isEmpty());

    std::string chain;
    for (size_t i = 0; i < kDepth; ++i) {
        chain += R"({"city":)";
    }
    chain += R"("end")" + std::string(kDepth, '}');
    // A 100,000-deep city chain, which Json::parse accepts, still reads as three nameless levels.
    EXPECT_EQ(LocationItem::fromJson(Json::parse(chain)), threeLevels);
    EXPECT_TRUE(parseJson(chain).is_discarded()) << "the app's parse refuses such depth";
}

TEST(LocationItem, EmptyItemIsTheOneNotFoundAnswer) {
    // empty returns one shared instance, the same address on every call, equal to a
    // default-constructed item.
    const LocationItem& empty = LocationItem::empty();
    EXPECT_EQ(empty, LocationItem{});
    EXPECT_TRUE(empty.code.isEmpty());
    EXPECT_EQ(&empty, &LocationItem::empty());
}

TEST(CountryOption, ReadsCodeAndDisplayName) {
    struct Case {
        const char* map;
        CountryOption expected;
    };
    // A code is taken from code, iso, _key, cc or id, trimmed and upper-cased, but not from value,
    // so {"value":"us"} has no code. The name falls back to the code when absent, as with iso "de"
    // and id 7.
    const std::vector<Case> cases = {
        {R"({"code":"us","name":"United States"})", {"US", "United States"}},
        {R"({"value":"us"})", {"", "us"}},
        {R"({"iso":"de"})", {"DE", "DE"}},
        {R"({"_key":"fr","label":"France"})", {"FR", "France"}},
        {R"({"cc":" it ","country":" Italy "})", {"IT", "Italy"}},
        {R"({"id":7})", {"7", "7"}},
        {"{}", {"", ""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CountryOption::fromJson(Json::parse(c.map)), c.expected) << c.map;
    }
}

TEST(LocationWriters, WriteTheNormalisedFormCompactly) {
    const LocationItem city{.code = "", .name = "Zürich", .parentName = "ZH", .cities = {}};
    const LocationItem town{
        .code = "W", .name = "Winterthur", .parentName = "Zurich", .cities = {}};
    const LocationItem region{
        .code = "ZH", .name = "Zurich", .parentName = {}, .cities = {city, town}};
    const QList<LocationCountry> countries = {
        {.code = "CH", .name = "Switzerland", .states = {region}, .cities = {}},
        {.code = "", .name = "", .states = {}, .cities = {}},
    };
    // A city's parent name is left out where it is the name of the region listing it.
    EXPECT_EQ(compactJson(countries),
              R"([{"code":"CH","name":"Switzerland","states":[{"code":"ZH","name":"Zurich",)"
              R"("cities":[{"code":"","name":"Zürich","parent_name":"ZH"},)"
              R"({"code":"W","name":"Winterthur"}]}],"cities":[]},)"
              R"({"code":"","name":"","states":[],"cities":[]}])");
    // An empty list of countries writes as "[]".
    EXPECT_EQ(compactJson({}), "[]");
    // locationsToJson gives the same value that compactJson writes as text.
    EXPECT_EQ(locationsToJson(countries).dump(), compactJson(countries));
}

class NormalisedCatalogue : public ::testing::Test {
protected:
    // The shapes the service and the built-in catalogue mix: a wrapper object, regions
    // as a map of code to record or name, cities as texts, a single city object.
    const Json source = Json::parse(R"({"countries": [
        {"code": "us", "name": "United States",
         "states": {"CA": {"name": "California",
                           "cities": ["Los Angeles", {"name": "San Diego", "code": "sd"}]},
                    "TX": "Texas"}},
        {"value": "de", "cities": {"BER": "Berlin"}},
        {"code": "fr", "regions": [{"label": "Île-de-France",
                                   "city": {"name": "Paris", "state": "IDF"}}]}]})");
};

TEST_F(NormalisedCatalogue, NormalisesEveryShapeIntoOneForm) {
    // The US regions map becomes CA and TX, and San Diego's code "sd" becomes "SD". DE keeps "de"
    // as written for its name but upper-cases its code. FR has no name and takes its code "FR".
    // The label names the region, and Paris's own state IDF stays as its parent because it differs
    // from the region's name.
    EXPECT_EQ(compactJson(readCountries(source)),
              R"([{"code":"US","name":"United States","states":[)"
              R"({"code":"CA","name":"California","cities":[)"
              R"({"code":"","name":"Los Angeles"},{"code":"SD","name":"San Diego"}]},)"
              R"({"code":"TX","name":"Texas"}],"cities":[]},)"
              R"({"code":"DE","name":"de","states":[],"cities":[{"code":"BER","name":"Berlin"}]},)"
              R"({"code":"FR","name":"FR","states":[{"code":"","name":"Île-de-France","cities":[)"
              R"({"code":"","name":"Paris","parent_name":"IDF"}]}],"cities":[]}])");
}

TEST(LocationWriters, TheCompactTextReadsBackToTheSameRecords) {
    using Items = QList<LocationItem>;
    struct Case {
        const char* name;
        QList<LocationCountry> countries;
    };
    // Cases cover parents the writer leaves out, because they equal the listing region's name and
    // must be restored on reading (Texas for Austin, Tokyo City for Shibuya). They also cover
    // parents it must keep (Arkansas, Chiba-ken, Bayern), a region's own parent, and a nameless
    // region.
    const std::vector<Case> cases = {
        {"region cities with and without a parent of their own",
         {{"US",
           "United States",
           {{"TX",
             "Texas",
             std::nullopt,
             {{"AUSTIN", "Austin", "Texas", {}}, {"", "Texarkana", "Arkansas", {}}}}},
           {}}}},
        {"a region with a parent name, and a nameless one",
         {{"FR",
           "France",
           {{"IDF", "Île-de-France", "France", {{"", "Paris", "Île-de-France", {}}}},
            {"", "", std::nullopt, {{"", "Nowhere", std::nullopt, {}}}}},
           {}}}},
        {"direct cities with and without a parent",
         {{"DE",
           "Germany",
           {},
           {{"MUC", "München", "Bayern", {}}, {"BER", "Berlin", std::nullopt, {}}}}}},
        {"a city with its own cities, one of them naming another parent",
         {{"JP",
           "Japan",
           {{"13",
             "Tokyo",
             std::nullopt,
             {{"", "Tokyo City", "Tokyo",
               Items{{"", "Shibuya", "Tokyo City", {}}, {"", "Chiba", "Chiba-ken", {}}}}}}},
           {{"OSA", "Osaka", std::nullopt, {{"", "Kita", "Osaka", {}}}}}}}},
        {"nothing", {}},
    };
    for (const Case& c : cases) {
        const std::string text = compactJson(c.countries);
        // The written text is added to any failure message, so a mismatch shows the form that was
        // read back.
        EXPECT_EQ(readCountries(Json::parse(text)), c.countries) << c.name << ": " << text;
    }
}

TEST_F(NormalisedCatalogue, ReadingTheNormalisedFormGivesTheSameRecords) {
    const QList<LocationCountry> countries = readCountries(source);
    const std::string text = compactJson(countries);

    // The normalised text is read again by the same path as the source.
    const QList<LocationCountry> reread = readCountries(Json::parse(text));

    EXPECT_EQ(reread, countries);
    // Writing the reread records gives the same text, so the normalised form does not change on a
    // second pass.
    EXPECT_EQ(compactJson(reread), text);
}

} // namespace
} // namespace velmora
