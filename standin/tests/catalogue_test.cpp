// The countries the stand-in takes from the app's built-in catalogue: /locations lists the
// catalogue's region and city codes, and /connect takes exactly those.
#include "api_client.h"
#include "standin_server.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velmora::testing {
namespace {

// Order matters: /locations is expected to list exactly these codes in this order.
const std::vector<std::string> kDemoCountries{"US", "DE", "GB", "FR", "NL", "JP", "CA"};

const Json& builtInCatalogue() {
    // The catalogue is parsed once on first use. An unreadable or malformed asset makes parse
    // throw, which fails the first test that needs it.
    static const Json catalogue = Json::parse(std::ifstream(VELMORA_CATALOGUE_ASSET));
    return catalogue;
}

// The search is linear on "code". When no country has the code it throws rather than returning a
// reference to nothing.
const Json& entryOf(const Json& countries, const std::string& code) {
    for (const Json& country : countries) {
        if (country.value("code", "") == code) {
            return country;
        }
    }
    throw std::runtime_error("no country " + code);
}

// Returns nullptr when the country has no "states" or none of its regions has the code.
const Json* regionOf(const Json& country, const std::string& code) {
    auto states = country.find("states");
    if (states == country.end()) {
        return nullptr;
    }
    for (const Json& state : *states) {
        if (state.value("code", "") == code) {
            return &state;
        }
    }
    return nullptr;
}

struct Place {
    std::string country;
    std::optional<std::string> state;
    std::string city;
};

std::string describe(const Place& place) {
    // "-" marks a missing region, as in "US/-/AUSTIN".
    return place.country + "/" + place.state.value_or("-") + "/" + place.city;
}

// From every region of every demo country its first and last city, and every city of a
// country's own list: the ends of each list, in catalogue order.
std::vector<Place> catalogueSamples() {
    std::vector<Place> places;
    for (const std::string& code : kDemoCountries) {
        const Json& country = entryOf(builtInCatalogue(), code);
        for (const Json& state : country["states"]) {
            const std::string region = state["code"];
            // A region without "cities" is treated as empty and skipped. ordered_json keeps
            // catalogue order, so begin() and prev(end()) are its first and last city, and a
            // one-city region adds the same place twice.
            const Json cities = state.value("cities", Json::object());
            if (!cities.empty()) {
                places.push_back({code, region, cities.begin().key()});
                places.push_back({code, region, std::prev(cities.end()).key()});
            }
        }
        for (const auto& [city, name] : country["cities"].items()) {
            places.push_back({code, std::nullopt, city});
        }
    }
    return places;
}

// Two cities of one region of a demo country that share a name, with their codes.
std::vector<Place> namesakes() {
    for (const std::string& code : kDemoCountries) {
        for (const Json& state : entryOf(builtInCatalogue(), code)["states"]) {
            const std::string region = state["code"];
            const Json cities = state.value("cities", Json::object());
            std::map<std::string, std::string> codeByName;
            for (const auto& [city, name] : cities.items()) {
                // Cities are keyed by display name. The first name seen twice returns its earlier
                // code and the current code, so at most one pair comes back, and none if nothing
                // repeats.
                auto [seen, added] = codeByName.emplace(name.get<std::string>(), city);
                if (!added) {
                    return {{code, region, seen->second}, {code, region, city}};
                }
            }
        }
    }
    return {};
}

class CatalogueTest : public ::testing::Test {
protected:
    // The default options use the default fixture; the subclasses pass changed fixtures.
    explicit CatalogueTest(StandinServer::Options options = {})
        : server(std::move(options)) {}

    Answer connect(const Place& place) {
        // The default /connect body is reused. Its state is dropped unless the place has a region,
        // which lets region-less requests be tested.
        Json body = connectBody();
        body["country"] = place.country;
        body.erase("state");
        if (place.state) {
            body["state"] = *place.state;
        }
        body["city"] = place.city;
        return api.post("/connect", body, token);
    }

    // Members are built in declaration order: the server first, then api on its URL, then a token
    // signed in on that api.
    StandinServer server;
    Api api{server};
    std::string token = api.signIn(kDemo, kDemoPassword);
};

TEST_F(CatalogueTest, LocationsListTheCataloguesCodesForEveryDemoCountry) {
    const Json served = api.get("/locations", token).body["locations"];
    std::vector<std::string> order;
    for (const Json& country : served) {
        order.push_back(country["code"].get<std::string>());
    }
    EXPECT_EQ(order, kDemoCountries);

    for (const std::string& code : kDemoCountries) {
        SCOPED_TRACE(code);
        const Json& expected = entryOf(builtInCatalogue(), code);
        const Json& country = entryOf(served, code);
        EXPECT_EQ(country["name"], expected["name"]);
        ASSERT_EQ(country["states"].size(), expected["states"].size());
        // The fixture's hand-written regions and cities have the catalogue's codes and
        // names, so that every region's list is the catalogue's, order included.
        for (const Json& state : expected["states"]) {
            const Json* listed = regionOf(country, state["code"]);
            ASSERT_NE(listed, nullptr) << state["code"];
            EXPECT_EQ((*listed)["name"], state["name"]);
            EXPECT_EQ(listed->value("cities", Json::object()),
                      state.value("cities", Json::object()))
                << state["code"];
        }
        // The catalogue lists the cities of these two under their regions; the fixture's
        // own lists of them follow the catalogue's, with the same codes.
        const std::map<std::string, Json> handWritten{
            {"GB", Json::parse(R"({"LONDON": "London", "MANCHESTER": "Manchester"})")},
            {"FR", Json::parse(R"({"PARIS": "Paris", "LYON": "Lyon"})")},
        };
        // update() keeps the catalogue's keys in place, replaces the names of shared codes, and
        // adds new hand-written codes at the end. The expected list therefore follows the
        // catalogue's order.
        Json ownList = expected["cities"];
        if (handWritten.contains(code)) {
            ownList.update(handWritten.at(code));
        }
        EXPECT_EQ(country["cities"], ownList);
        // Every city in a served own list must exist under some catalogue region or in the
        // catalogue's own list for that country.
        for (const auto& [city, name] : country["cities"].items()) {
            EXPECT_TRUE(std::any_of(expected["states"].begin(), expected["states"].end(),
                                    [&](const Json& state) {
                                        return state.value("cities", Json::object()).contains(city);
                                    }) ||
                        expected["cities"].contains(city))
                << city;
        }
    }
}

TEST_F(CatalogueTest, ConnectAnswersWithTheCatalogueCityItWasAskedFor) {
    std::vector<Place> places = catalogueSamples();
    const std::vector<Place> known{
        {"US", "CA", "LOS_ANGELES"},    {"US", "NY", "NEW_YORK_CITY"},  {"DE", "BY", "MUNICH"},
        {"GB", "ENG", "LONDON"},        {"GB", std::nullopt, "LONDON"}, {"FR", "IDF", "PARIS"},
        {"NL", "NH", "AMSTERDAM"},      {"JP", "13", "TOKYO"},          {"CA", "ON", "TORONTO"},
        {"US", std::nullopt, "AUSTIN"}, // a region is not needed
        {"us", "tx", "austin"},         // codes in any letter case, answered as sent
    };
    places.insert(places.end(), known.begin(), known.end());
    const std::vector<Place> sameName = namesakes();
    // Exactly one pair of namesakes must exist. Two different codes with one name show that
    // /connect matches by code.
    ASSERT_EQ(sameName.size(), 2u) << "the demo countries have namesakes in one region";
    EXPECT_NE(sameName[0].city, sameName[1].city);
    places.insert(places.end(), sameName.begin(), sameName.end());
    // More than 100 places guards against the samples silently coming out empty.
    ASSERT_GT(places.size(), 100u);

    for (const Place& place : places) {
        SCOPED_TRACE(describe(place));
        Answer answer = connect(place);
        ASSERT_EQ(answer.status, 200) << answer.raw;
        // target_state is expected as the region sent, or null when the request had none.
        EXPECT_EQ(answer.body["target_state"],
                  place.state ? Json(*place.state) : Json()); // null without a region
        EXPECT_EQ(answer.body["target_city"], place.city);
    }
}

TEST_F(CatalogueTest, ConnectRefusesPlacesTheCatalogueDoesNotHave) {
    struct Case {
        Place place;
        std::vector<std::string> fields;
    };
    const std::vector<Case> cases{
        {{"US", std::nullopt, "NO_SUCH_PLACE"}, {"city"}},
        {{"US", "TX", "LOS_ANGELES"}, {"city"}}, // a city of another region
        {{"DE", "BY", "BERLIN"}, {"city"}},
        {{"GB", "SCT", "LONDON"}, {"city"}},
        {{"JP", std::nullopt, "SPRINGFIELD"}, {"city"}}, // a city of another country
        {{"US", "ZZ", "AUSTIN"}, {"state"}},
        {{"US", "ZZ", "NO_SUCH_PLACE"}, {"state", "city"}},
        {{"NL", "TX", "AUSTIN"}, {"state", "city"}},
        {{"US", std::nullopt, "LOS ANGELES"}, {"city"}}, // a name is not a code
    };
    const std::map<std::string, std::string> messages{
        {"state", "The selected state is not available."},
        {"city", "The selected city is not available."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.place));
        Answer answer = connect(c.place);
        EXPECT_EQ(answer.status, 422) << answer.raw;
        std::vector<std::string> fields;
        // Errors are read in the order the server sent them, so for a bad region and a bad city
        // "state" must come before "city".
        for (const auto& [field, texts] : answer.body["errors"].items()) {
            fields.push_back(field);
            EXPECT_EQ(texts, Json::array({messages.at(field)}));
        }
        EXPECT_EQ(fields, c.fields);
        // rfind with position 0 is a prefix test: the message must start with the text for the
        // first failing field.
        EXPECT_EQ(answer.body["message"].get<std::string>().rfind(messages.at(c.fields[0]), 0), 0u);
    }
    // No session exists afterwards, so a refused /connect opens none.
    EXPECT_TRUE(server.state()["sessions"].empty());
}

// The default fixture with other catalogue settings and locations.
StandinServer::Options fixtureWith(const Json& changes) {
    Json fixture = StandinServer::defaultFixture();
    // IT is added to the fixture's countries with no locations, and each top-level key in
    // `changes` replaces the fixture's own.
    fixture["countries"].push_back({{"code", "IT"}, {"name", "Italy"}});
    for (const auto& [key, value] : changes.items()) {
        fixture[key] = value;
    }
    return StandinServer::Options{.fixture = fixture};
}

class HandWrittenLocationsTest : public CatalogueTest {
protected:
    // Only "us" is folded from the catalogue, and the code matches in any letter case. FR and the
    // stray string are expected back unchanged. Texas's cities get ZILKER, with its key
    // upper-cased, at the end, plus a new name for AUSTIN, and "XX" becomes a region named by its
    // string.
    HandWrittenLocationsTest()
        : CatalogueTest(fixtureWith(Json::parse(R"({
              "locations_from_catalogue": ["us"],
              "locations": [
                {"code": "FR", "name": "France", "cities": ["Paris"], "flag": "fr"},
                {"code": "us", "name": "USA",
                 "states": {"TX": {"cities": {"zilker": "Zilker", "AUSTIN": "Austin, TX"}},
                            "XX": "Outlying"}},
                "not a country"
              ]})"))) {}
};

TEST_F(HandWrittenLocationsTest, AreFoldedIntoTheCatalogueOrServedAsWritten) {
    const Json served = api.get("/locations", token).body["locations"];
    ASSERT_EQ(served.size(), 3u) << served.dump();
    EXPECT_EQ(served[0], Json::parse(R"({"code": "FR", "name": "France", "cities": ["Paris"],
                                         "flag": "fr"})"));
    EXPECT_EQ(served[2], "not a country");

    const Json& us = served[1];
    EXPECT_EQ(us["name"], "USA");
    const Json& texas = *regionOf(us, "TX");
    const Json& catalogueTexas = *regionOf(entryOf(builtInCatalogue(), "US"), "TX");
    EXPECT_EQ(texas["name"], "Texas");
    EXPECT_EQ(texas["cities"].size(), catalogueTexas["cities"].size() + 1);
    EXPECT_EQ(texas["cities"]["AUSTIN"], "Austin, TX");
    EXPECT_EQ(std::prev(texas["cities"].end()).key(), "ZILKER");
    EXPECT_EQ(us["states"].back(), Json::parse(R"({"code": "XX", "name": "Outlying"})"));

    // A catalogue city (DALLAS) and the added ZILKER are taken. FR is served as written and IT was
    // not folded, so any place in them is taken too.
    for (const Place& place : std::vector<Place>{{"US", "TX", "ZILKER"},
                                                 {"US", "TX", "DALLAS"},
                                                 {"FR", std::nullopt, "ANYWHERE"},
                                                 {"IT", "NOWHERE", "ANY_TOWN"}}) {
        SCOPED_TRACE(describe(place));
        EXPECT_EQ(connect(place).status, 200);
    }
    Json regionOnly = connectBody();
    regionOnly["state"] = "XX";
    regionOnly.erase("city");
    // The hand-written region XX has no cities. A request with only that region is taken, but a
    // city in it is refused.
    EXPECT_EQ(api.post("/connect", regionOnly, token).status, 200);
    EXPECT_EQ(connect({"US", "XX", "AUSTIN"}).status, 422);
}

class WithoutCatalogueTest : public CatalogueTest {
protected:
    WithoutCatalogueTest()
        : CatalogueTest(fixtureWith(Json::parse(R"({"locations_from_catalogue": false})"))) {}
};

TEST_F(WithoutCatalogueTest, LocationsAreTheFixturesAndAnyPlaceIsTaken) {
    // With catalogue folding off, the fixture's locations are served unchanged and /connect checks
    // no place.
    EXPECT_EQ(api.get("/locations", token).body["locations"],
              StandinServer::defaultFixture()["locations"]);
    Answer answer = connect({"US", "ATLANTIS", "NOWHERE_CITY"});
    ASSERT_EQ(answer.status, 200) << answer.raw;
    EXPECT_EQ(answer.body["target_city"], "NOWHERE_CITY");
}

class WholeCatalogueTest : public CatalogueTest {
protected:
    WholeCatalogueTest()
        : CatalogueTest(
              fixtureWith(Json::parse(R"({"locations_from_catalogue": true, "locations": []})"))) {}
};

TEST_F(WholeCatalogueTest, ServesEveryCountryOfTheCatalogueAsItIs) {
    const Json served = api.get("/locations", token).body["locations"];
    // With folding on for everything and no hand-written locations, the catalogue is served
    // exactly as stored.
    EXPECT_EQ(served, builtInCatalogue());
    EXPECT_EQ(served.size(), 249u);

    const Json& italy = entryOf(builtInCatalogue(), "IT");
    // Italy is now folded in, so its places are checked: the first city of its last region is
    // taken, and a city from another country is refused.
    const Json& region = italy["states"].back();
    const std::string code = region["code"];
    const std::string city = region["cities"].begin().key();
    EXPECT_EQ(connect({"IT", code, city}).status, 200);
    EXPECT_EQ(connect({"IT", code, "LOS_ANGELES"}).status, 422);
}

} // namespace
} // namespace velmora::testing
