/*
 * Tests ConnectionAuthorization::fromJson on grant answers. The proxy fields come from the nested
 * connection object and numbers lose their fraction. Missing or null parts give empty values with
 * protocol "socks5". Target state and city come from the top level before the connection, and a
 * value that is read but has the wrong kind throws JsonTypeError.
 */
#include "model_printers.h"
#include "models/connection_authorization.h"

#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace velmora {
namespace {

// session_id 9001.9 keeps 9001, port 51200.7 keeps 51200 and the country code is upper-cased. Keys
// without a field, such as remaining_gb or rotation, do not change the result.
TEST(ConnectionAuthorization, ReadsTheGrantedProxy) {
    const Json answer = Json::parse(R"({
        "session_id": 9001.9, "remaining_gb": 3.5, "ip": "203.0.113.9", "zip": "10001",
        "country": {"code": "us", "name": "United States"},
        "connection": {"host": "gw.example.com", "port": 51200.7, "protocol": "http",
                       "username": "user-1", "password": "secret", "rotation": "sticky",
                       "duration_hours": 1, "session": "abc"}})");

    const ConnectionAuthorization expected{
        .sessionId = 9001,
        .country = {"US", "United States"},
        .host = "gw.example.com",
        .port = 51200,
        .protocol = "http",
        .username = "user-1",
        .password = "secret",
        .targetState = std::nullopt,
        .targetCity = std::nullopt,
    };
    EXPECT_EQ(ConnectionAuthorization::fromJson(answer), expected);
}

TEST(ConnectionAuthorization, AnswerWithoutConnectionGivesAnEmptyProxy) {
    const ConnectionAuthorization expected{
        .sessionId = 0,
        .country = {"", ""},
        .host = "",
        .port = 0,
        .protocol = "socks5",
        .username = "",
        .password = "",
        .targetState = std::nullopt,
        .targetCity = std::nullopt,
    };
    EXPECT_EQ(ConnectionAuthorization::fromJson(Json::object()), expected);
    EXPECT_EQ(ConnectionAuthorization::fromJson(
                  Json::parse(R"({"connection": null, "country": null, "session_id": null})")),
              expected);
    EXPECT_EQ(ConnectionAuthorization::fromJson(Json::parse(R"({"connection": {}})")), expected);
}

// Each target is looked up on its own. A non-null top-level value wins even when empty, so "top
// level wins" takes the state from the top and the city from the connection. When the top level
// supplies a value the connection's one is never read, so its kind does not matter.
TEST(ConnectionAuthorization, TargetsComeFromTheTopLevelElseFromTheConnection) {
    struct Case {
        const char* name;
        const char* answer;
        std::optional<QString> state;
        std::optional<QString> city;
    };
    const std::vector<Case> cases = {
        {"top level only", R"({"target_state": "TX", "target_city": "Austin"})", "TX", "Austin"},
        {"connection only", R"({"connection": {"target_state": "CA", "target_city": "Fresno"}})",
         "CA", "Fresno"},
        {"top level wins",
         R"({"target_state": "TX", "connection": {"target_state": "CA", "target_city": "Fresno"}})",
         "TX", "Fresno"},
        {"null at the top level falls through",
         R"({"target_city": null, "connection": {"target_city": "Fresno"}})", std::nullopt,
         "Fresno"},
        {"empty text at the top level is present",
         R"({"target_state": "", "connection": {"target_state": "CA"}})", "", std::nullopt},
        {"the unread connection value may be of any kind",
         R"({"target_state": "TX", "connection": {"target_state": 5}})", "TX", std::nullopt},
        {"neither", "{}", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto grant = ConnectionAuthorization::fromJson(Json::parse(c.answer));
        EXPECT_EQ(grant.targetState, c.state) << c.name;
        EXPECT_EQ(grant.targetCity, c.city) << c.name;
    }
}

// Each answer puts one wrong-kind value in a key that is read; the throw covers the nested
// connection and the targets as well.
TEST(ConnectionAuthorization, AValueOfTheWrongKindFailsTheReading) {
    const std::vector<const char*> answers = {
        R"({"session_id": "17"})",
        R"({"country": "US"})",
        R"({"country": ["US"]})",
        R"({"connection": []})",
        R"({"connection": "gw.example.com:51200"})",
        R"({"connection": {"host": 1}})",
        R"({"connection": {"port": "51200"}})",
        R"({"connection": {"protocol": 5}})",
        R"({"connection": {"username": true}})",
        R"({"connection": {"password": {}}})",
        R"({"target_state": 3})",
        R"({"connection": {"target_city": ["Austin"]}})",
    };
    for (const char* answer : answers) {
        EXPECT_THROW(ConnectionAuthorization::fromJson(Json::parse(answer)), JsonTypeError)
            << answer;
    }
}

// The country object is read by its "iso" key, upper-cased; with no name given, the code stands in
// for the name too.
TEST(ConnectionAuthorization, CountryIsReadLikeAnyCountryOption) {
    const auto grant =
        ConnectionAuthorization::fromJson(Json::parse(R"({"country": {"iso": "de", "id": 4}})"));
    EXPECT_EQ(grant.country, (CountryOption{"DE", "DE"}));
}

} // namespace
} // namespace velmora
