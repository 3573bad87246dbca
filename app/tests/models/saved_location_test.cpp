/*
 * Tests RecentConnection and FavoriteLocation, which share the SavedLocation fields. The tests
 * cover reading with text forms and defaults, how connected_at is read and written in local time,
 * the fixed key order on output, and SavedLocation's key, locationLabel and samePlace. Several
 * tests assign a SavedLocation through a base-class reference so that a FavoriteLocation can
 * exercise its key and label.
 */
#include "model_printers.h"
#include "models/saved_location.h"

#include <QTimeZone>
#include <gtest/gtest.h>
#include <vector>

namespace velmora {
namespace {

// Without an offset in the text, the result is in local time, matching how a stored connected_at
// reads.
QDateTime local(const char* text) {
    return QDateTime::fromString(QString::fromUtf8(text), Qt::ISODateWithMs);
}

// A number such as 840 reads as "840" and a null state reads as empty. A bare object gives
// "Unknown country" and empty codes. The key joins code, state and city with |, so an all-empty
// key is "||".
TEST(SavedLocation, ReadsTheTextFormOfAnyValueElseItsDefault) {
    const auto recent = RecentConnection::fromJson(Json::parse(R"({
        "country_name": "United States", "country_code": 840, "state": null, "city": "Austin",
        "connected_at": "2025-03-05T14:22:10.250"})"));
    EXPECT_EQ(recent.countryName, "United States");
    EXPECT_EQ(recent.countryCode, "840");
    EXPECT_EQ(recent.state, "");
    EXPECT_EQ(recent.city, "Austin");
    EXPECT_EQ(recent.connectedAt, local("2025-03-05T14:22:10.250"));

    const auto bare = FavoriteLocation::fromJson(Json::object());
    EXPECT_EQ(bare.countryName, "Unknown country");
    EXPECT_EQ(bare.countryCode, "");
    EXPECT_EQ(bare.key(), "||");
}

// A missing time, unparseable text, or out-of-range fields all fall back to the current local
// time, which is checked by bracketing the call with clock reads.
TEST(SavedLocation, AMissingOrUnreadableTimeIsNow) {
    for (const char* stored : {R"({})", R"({"connected_at": "yesterday"})",
                               R"({"connected_at": "2025-13-40T99:00:00"})"}) {
        const QDateTime before = QDateTime::currentDateTime();
        const auto recent = RecentConnection::fromJson(Json::parse(stored));
        EXPECT_GE(recent.connectedAt, before) << stored;
        EXPECT_LE(recent.connectedAt, QDateTime::currentDateTime()) << stored;
        EXPECT_EQ(recent.connectedAt.timeSpec(), Qt::LocalTime) << stored;
    }
}

TEST(SavedLocation, WritesTheKeysInOrderWithALocalTime) {
    RecentConnection recent;
    recent.countryName = "United States";
    recent.countryCode = "US";
    recent.state = "Texas";
    recent.city = "Austin";
    // An instant given in UTC is written as the local time it was, without designator.
    recent.connectedAt = QDateTime(QDate(2025, 3, 5), QTime(14, 22, 10), QTimeZone::utc());
    // Computed at run time, because the written text depends on the local time zone of the machine
    // running the test.
    const QString expectedTime =
        recent.connectedAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
    EXPECT_EQ(recent.toJson().dump(),
              R"({"country_name":"United States","country_code":"US","state":"Texas",)"
              R"("city":"Austin","connected_at":")" +
                  expectedTime.toStdString() + R"("})");
    // Reading the written form back gives an equal record.
    EXPECT_EQ(RecentConnection::fromJson(recent.toJson()), recent);

    FavoriteLocation favorite;
    favorite.countryName = "Germany";
    favorite.countryCode = "DE";
    // A favorite has no connected_at key, yet empty state and city are still written as "".
    EXPECT_EQ(favorite.toJson().dump(),
              R"({"country_name":"Germany","country_code":"DE","state":"","city":""})");
    EXPECT_EQ(FavoriteLocation::fromJson(favorite.toJson()), favorite);
}

// 14:22:10+02:00 is the instant 12:22:10 UTC, and it is held with a local spec.
TEST(SavedLocation, AZonedTimeReadsAsTheSameInstantInLocalTime) {
    const auto recent =
        RecentConnection::fromJson(Json::parse(R"({"connected_at": "2025-03-05T14:22:10+02:00"})"));
    EXPECT_EQ(recent.connectedAt.timeSpec(), Qt::LocalTime);
    EXPECT_EQ(
        recent.connectedAt.toMSecsSinceEpoch(),
        QDateTime(QDate(2025, 3, 5), QTime(12, 22, 10), QTimeZone::utc()).toMSecsSinceEpoch());
}

TEST(SavedLocation, KeyAndLabel) {
    struct Case {
        SavedLocation place;
        QString key;
        QString label;
    };
    // The key keeps the code as given and lowercases state and city without trimming, so " Paris"
    // gives " paris". The label trims each part, orders them city, state, country, and drops blank
    // parts, so an empty country with state Tokyo gives just "Tokyo".
    const std::vector<Case> cases = {
        {{"United States", "US", "Texas", "Austin"},
         "US|texas|austin",
         "Austin, Texas, United States"},
        {{"Germany", "DE", "", ""}, "DE||", "Germany"},
        {{" France ", "fr", "  ", " Paris"}, "fr|  | paris", "Paris, France"},
        {{"", "JP", "Tokyo", ""}, "JP|tokyo|", "Tokyo"},
    };
    for (const Case& c : cases) {
        FavoriteLocation favorite;
        // Copies only the SavedLocation part into the favorite.
        static_cast<SavedLocation&>(favorite) = c.place;
        EXPECT_EQ(favorite.key(), c.key);
        EXPECT_EQ(favorite.locationLabel(), c.label);
    }
}

// Two towns of one name in one region are two places once their codes are known;
// a place saved without codes is the place of its name, and reads and writes as
// it always did.
TEST(SavedLocation, CodesTellNamesakesApart) {
    // The two extra arguments are the state code and the city code.
    const SavedLocation london{"United Kingdom", "GB",  "England",
                               "Sutton",         "ENG", "SUTTON_GREATER_LONDON"};
    const SavedLocation cambridgeshire{"United Kingdom", "GB",  "England",
                                       "Sutton",         "ENG", "SUTTON_CAMBRIDGESHIRE"};
    const SavedLocation uncoded{"United Kingdom", "GB", "England", "sutton"};
    EXPECT_FALSE(london.samePlace(cambridgeshire));
    // When one side has no codes, the match falls back to names, with case ignored ("sutton"
    // against "Sutton").
    EXPECT_TRUE(london.samePlace(uncoded));
    EXPECT_TRUE(uncoded.samePlace(cambridgeshire));
    // This still matches although the country name differs, the state code is empty and the
    // letters differ in case.
    EXPECT_TRUE(london.samePlace(
        SavedLocation{"UK", "GB", "england", "SUTTON", "", "sutton_greater_london"}));

    FavoriteLocation favorite;
    static_cast<SavedLocation&>(favorite) = london;
    // state_code and city_code follow city, and only when the codes are set.
    EXPECT_EQ(favorite.toJson().dump(),
              R"({"country_name":"United Kingdom","country_code":"GB","state":"England",)"
              R"("city":"Sutton","state_code":"ENG","city_code":"SUTTON_GREATER_LONDON"})");
    EXPECT_EQ(FavoriteLocation::fromJson(favorite.toJson()), favorite);
    FavoriteLocation plain;
    static_cast<SavedLocation&>(plain) = uncoded;
    // Without codes, the output has exactly the four original keys.
    EXPECT_EQ(plain.toJson().dump(), R"({"country_name":"United Kingdom","country_code":"GB",)"
                                     R"("state":"England","city":"sutton"})");
}

} // namespace
} // namespace velmora
