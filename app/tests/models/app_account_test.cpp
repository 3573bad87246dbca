/*
 * Tests how AppAccount and ResidentialData are read from JSON. Missing or null keys take their
 * defaults, a blank name is replaced and ids lose their fraction. A value of the wrong kind makes
 * AppAccount::fromJson throw JsonTypeError, while the residential amounts fall back to zero
 * instead of throwing.
 */
#include "model_printers.h"
#include "models/app_account.h"

#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace velmora {
namespace {

// The id 42.9 keeps 42, the balance given as the text "12.50" reads as 12.5 and the padded used_gb
// as 2.5. Keys with no compared field, such as status or last_synced_at, do not stop the reading.
TEST(AppAccount, ReadsAFullAccountAndIgnoresOtherKeys) {
    const Json object = Json::parse(R"({
        "id": 42.9, "name": "Ann", "email": "ann@example.com", "wallet_balance": "12.50",
        "email_verified": true, "status": "active", "username": "ann",
        "residential": {"has_purchase": true, "allocated_gb": 10, "used_gb": " 2.5 ",
                        "remaining_gb": 7.5, "last_synced_at": "yesterday"}})");

    const AppAccount account = AppAccount::fromJson(object);

    EXPECT_EQ(account.id, 42);
    EXPECT_EQ(account.name, "Ann");
    EXPECT_EQ(account.email, "ann@example.com");
    EXPECT_DOUBLE_EQ(account.walletBalance, 12.5);
    EXPECT_EQ(account.residential, (ResidentialData{true, 10, 2.5, 7.5}));
}

// An empty object and one with every key null give the same defaults, so null counts as missing.
TEST(AppAccount, MissingKeysTakeTheirDefaults) {
    for (const Json& object : {Json::object(), Json::parse(R"({"id": null, "name": null,
            "email": null, "wallet_balance": null, "residential": null})")}) {
        const AppAccount account = AppAccount::fromJson(object);
        EXPECT_EQ(account.id, 0) << object.dump();
        EXPECT_EQ(account.name, "Velmora user") << object.dump();
        EXPECT_EQ(account.email, "") << object.dump();
        EXPECT_EQ(account.walletBalance, 0) << object.dump();
        EXPECT_EQ(account.residential, ResidentialData{}) << object.dump();
    }
}

// Only a name that is blank after trimming is replaced; a real name keeps its surrounding spaces.
TEST(AppAccount, NameOfBlanksIsReplacedAndARealNameIsKeptAsTyped) {
    struct Case {
        Json name;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"   ", "Velmora user"}, {"", "Velmora user"},           {"\t\n", "Velmora user"},
        {"  Ann  ", "  Ann  "},  {"Zoë", QStringLiteral("Zoë")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AppAccount::fromJson(Json{{"name", c.name}}).name, c.expected) << c.name;
    }
}

// Truncation is toward zero (-3.7 gives -3). 9007199254740993 is an odd number above 2^53 that a
// double cannot hold, so it comes back exact only if the id is not routed through a double.
TEST(AppAccount, IdKeepsTheWholePartOfANumber) {
    struct Case {
        Json id;
        qint64 expected;
    };
    const std::vector<Case> cases = {
        {42.9, 42},
        {-3.7, -3},
        {7, 7},
        {9007199254740993LL, 9007199254740993LL},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AppAccount::fromJson(Json{{"id", c.id}}).id, c.expected) << c.id;
    }
}

TEST(AppAccount, AValueOfTheWrongKindFailsTheWholeReading) {
    const std::vector<Json> objects = {
        {{"id", "42"}},
        {{"id", true}},
        {{"name", 5}},
        {{"name", Json::array({"Ann"})}},
        {{"email", false}},
        {{"residential", Json::array()}},
        {{"residential", "none"}},
    };
    for (const Json& object : objects) {
        EXPECT_THROW(AppAccount::fromJson(object), JsonTypeError) << object.dump();
    }
}

// Only the JSON value true counts; the text "true" and the number 1 do not.
TEST(ResidentialData, OnlyTheLiteralTrueIsAPurchase) {
    struct Case {
        Json value;
        bool expected;
    };
    const std::vector<Case> cases = {
        {true, true}, {"true", false}, {1, false}, {false, false}, {nullptr, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ResidentialData::fromJson(Json{{"has_purchase", c.value}}).hasPurchase,
                  c.expected)
            << c.value;
    }
}

// Unlike the account's fields, amounts never throw. Text that is not a number and a list both read
// as 0, while padded numeric text is trimmed and read.
TEST(ResidentialData, AmountsAreReadTolerantly) {
    const ResidentialData data = ResidentialData::fromJson(
        Json::parse(R"({"allocated_gb": "abc", "used_gb": [1], "remaining_gb": " 0.5 "})"));
    EXPECT_EQ(data, (ResidentialData{false, 0, 0, 0.5}));
}

} // namespace
} // namespace velmora
