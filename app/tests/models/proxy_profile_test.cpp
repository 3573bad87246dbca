/*
 * Tests how ProxyProfile::fromJson reads a stored record and how toJson writes one. The reading
 * tests cover defaults for missing or null keys, which value kinds become text or numbers and
 * which kinds throw JsonTypeError, and ISO parsing of expiry. readWith builds a record with a
 * fixed id plus one key, so each case exercises a single field. The WrittenProfile fixture holds
 * one full lease that the writing tests copy, change and read back.
 */
#include "model_printers.h"
#include "models/proxy_profile.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace velmora {
namespace {

// Keeps every expected expiry on one fixed date, so cases differ only by time and spec. The spec
// matters because the expiry tests check timeSpec separately.
QDateTime utc(int hour, int minute, int second, int ms = 0) {
    return QDateTime(QDate(2024, 5, 1), QTime(hour, minute, second, ms), Qt::UTC);
}

// Local-time counterpart, for expiry strings that carry no offset.
QDateTime local(int hour, int minute, int second = 0) {
    return QDateTime(QDate(2024, 5, 1), QTime(hour, minute, second), Qt::LocalTime);
}

// Always sets id, so the current-time id fallback never runs here.
ProxyProfile readWith(const char* key, const Json& value) {
    return ProxyProfile::fromJson(Json{{"id", "p"}, {key, value}});
}

TEST(ProxyProfile, RecordWithOnlyAnIdTakesEveryDefault) {
    const ProxyProfile expected{
        .id = "p1",
        .name = "Proxy",
        .host = "",
        .port = 8080,
        .protocol = "http",
        .requiresAuth = false,
        .username = std::nullopt,
        .password = std::nullopt,
        .isLease = false,
        .country = std::nullopt,
        .countryCode = std::nullopt,
        .state = std::nullopt,
        .city = std::nullopt,
        .expiry = std::nullopt,
    };
    // A missing key and an explicit null must produce the same defaults.
    EXPECT_EQ(ProxyProfile::fromJson(Json{{"id", "p1"}}), expected);
    EXPECT_EQ(ProxyProfile::fromJson(Json::parse(R"({"id": "p1", "name": null, "host": null,
        "port": null, "protocol": null, "requiresAuth": null, "username": null,
        "password": null, "isLease": null, "country": null, "country_code": null,
        "state": null, "city": null, "expiry": null})")),
              expected);
}

// A numeric id becomes its text, so 42 gives "42", and an empty string is kept. A missing or null
// id becomes the current epoch milliseconds as text.
TEST(ProxyProfile, IdIsTheTextFormElseTheCurrentTimeInMilliseconds) {
    EXPECT_EQ(ProxyProfile::fromJson(Json{{"id", 42}}).id, "42");
    EXPECT_EQ(ProxyProfile::fromJson(Json{{"id", ""}}).id, "");

    for (const Json& object : {Json::object(), Json{{"id", nullptr}}}) {
        // Reads the clock before and after the call, so the generated stamp must lie within
        // [before, after].
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const QString id = ProxyProfile::fromJson(object).id;
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        bool isNumber = false;
        const qint64 stamp = id.toLongLong(&isNumber);
        EXPECT_TRUE(isNumber && stamp >= before && stamp <= after) << id.toStdString();
    }
}

TEST(ProxyProfile, PortIsAnIntegerOrTextOfOneElse8080) {
    struct Case {
        const char* name;
        Json value;
        qint64 expected;
    };
    // Integers are kept with no range check (70000, -1). Text is trimmed and may carry one plus
    // sign, so " 3128 " gives 3128. Every other case falls back to 8080, including "12abc", hex
    // text, any real value (even 3128.0), overflow past 64 bits, booleans and null.
    const std::vector<Case> cases = {
        {"integer", 3128, 3128},
        {"integer taken as it is", 70000, 70000},
        {"negative integer as it is", -1, -1},
        {"text of digits", "3128", 3128},
        {"text with blanks", " 3128 ", 3128},
        {"text with a plus sign", "+3128", 3128},
        {"text that is no number", "abc", 8080},
        {"both signs", "+-3128", 8080},
        {"blank between digits", "31 28", 8080},
        {"digits then text", "12abc", 8080},
        {"hexadecimal text", "0x1F", 8080},
        {"empty text", "", 8080},
        {"fraction", 3128.5, 8080},
        {"integral real", 3128.0, 8080},
        {"text with a fraction", "3128.0", 8080},
        {"beyond 64 bits", std::numeric_limits<std::uint64_t>::max(), 8080},
        {"text beyond 64 bits", "99999999999999999999", 8080},
        {"truth value", true, 8080},
        {"null", nullptr, 8080},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(readWith("port", c.value).port, c.expected) << c.name;
    }
    // A missing port key also falls back to 8080.
    EXPECT_EQ(ProxyProfile::fromJson(Json{{"id", "p"}}).port, 8080);
}

// Only true, 1 or 1.0 set a flag. 2, the texts "true" and "1", and null all read as false.
TEST(ProxyProfile, FlagsAreOnlyBooleanTrueOrTheNumberOne) {
    struct Case {
        Json value;
        bool expected;
    };
    const std::vector<Case> cases = {
        {true, true}, {1, true},       {1.0, true},  {false, false},   {0, false},
        {2, false},   {"true", false}, {"1", false}, {nullptr, false},
    };
    for (const char* key : {"requiresAuth", "isLease"}) {
        for (const auto& c : cases) {
            const ProxyProfile profile = readWith(key, c.value);
            // Picks the field that the current key fills.
            const bool flag =
                std::string(key) == "isLease" ? profile.isLease : profile.requiresAuth;
            EXPECT_EQ(flag, c.expected) << key << " = " << c.value;
        }
    }
}

// Lease details keep the text form of a non-string value (49 gives "49", true gives "true"), while
// null stays absent rather than becoming text.
TEST(ProxyProfile, LeaseDetailsAreTextFormsAndAbsentStaysAbsent) {
    const ProxyProfile profile = ProxyProfile::fromJson(Json::parse(
        R"({"id": "p", "country": "Germany", "country_code": 49, "state": null, "city": true})"));
    EXPECT_EQ(profile.country, "Germany");
    EXPECT_EQ(profile.countryCode, "49");
    EXPECT_EQ(profile.state, std::nullopt);
    EXPECT_EQ(profile.city, "true");
}

// Unlike the lease details, these fields accept only strings or null. Any other kind throws, so
// the whole record fails to load.
TEST(ProxyProfile, AWrongKindInATextFieldMakesTheRecordUnreadable) {
    struct Case {
        const char* key;
        Json value;
    };
    const std::vector<Case> cases = {
        {"name", 1},     {"host", Json::array()}, {"protocol", Json::object()},
        {"username", 5}, {"password", false},     {"host", 1.5},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(readWith(c.key, c.value), JsonTypeError) << c.key << " = " << c.value;
    }
}

TEST(ProxyProfile, ExpiryIsReadAsIsoDateTime) {
    struct Case {
        Json value;
        std::optional<QDateTime> expected;
    };
    // Z and offset forms become the UTC instant, so 12:20:30+02:00 gives 10:20:30Z. Forms without
    // an offset become local time, and a date alone becomes local midnight. Fractions past
    // milliseconds are cut, so .123456 gives 123. Offsets that push the instant outside years 1 to
    // 9999 are rejected, such as 00:30+01:00 on 0001-01-01, which lands in year 0. Non-string
    // values give no expiry.
    const std::vector<Case> cases = {
        {"2024-05-01T10:20:30Z", utc(10, 20, 30)},
        {"2024-05-01T10:20:30.007Z", utc(10, 20, 30, 7)},
        {"2024-05-01T10:20:30.123456Z", utc(10, 20, 30, 123)},
        {"2024-05-01T12:20:30+02:00", utc(10, 20, 30)},
        {"2024-05-01T05:20:30-05:00", utc(10, 20, 30)},
        {"2024-05-01T10:20:30", local(10, 20, 30)},
        {"2024-05-01T10:20", local(10, 20)},
        {"2024-05-01", local(0, 0)},
        {"tomorrow", std::nullopt},
        {"", std::nullopt},
        {"2024-13-01", std::nullopt},
        {"2024-05-01T25:00:00Z", std::nullopt},
        {"2024-05-01T10:20:30Z trailing", std::nullopt},
        {"0001-01-01T00:30:00Z", QDateTime(QDate(1, 1, 1), QTime(0, 30), Qt::UTC)},
        {"0001-01-01T00:30:00+01:00", std::nullopt},
        {"9999-12-31T23:30:00-01:00", std::nullopt},
        {"9999-12-31T24:00:00", std::nullopt},
        {2024, std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<QDateTime> expiry = readWith("expiry", c.value).expiry;
        // Asserts here so that a presence mismatch stops the loop before an empty optional is
        // dereferenced.
        ASSERT_EQ(expiry.has_value(), c.expected.has_value()) << c.value;
        if (expiry) {
            EXPECT_EQ(*expiry, *c.expected) << c.value;
            // QDateTime equality compares instants only, so the spec needs its own check.
            EXPECT_EQ(expiry->timeSpec(), c.expected->timeSpec()) << c.value;
        }
    }
}

// Leaves password and state absent so the writing tests can check that they come out as null.
class WrittenProfile : public ::testing::Test {
protected:
    const ProxyProfile lease{
        .id = "p1",
        .name = "Office",
        .host = "10.0.0.1",
        .port = 3128,
        .protocol = "socks5",
        .requiresAuth = true,
        .username = "u",
        .password = std::nullopt,
        .isLease = true,
        .country = "Germany",
        .countryCode = "DE",
        .state = std::nullopt,
        .city = "Berlin",
        .expiry = utc(10, 20, 30, 7),
    };
};

// All fourteen keys are written in a fixed order, including nulls, and the expiry keeps its
// milliseconds (.007).
TEST_F(WrittenProfile, WritesAllFourteenKeysInOrder) {
    EXPECT_EQ(lease.toJson().dump(),
              R"({"id":"p1","name":"Office","host":"10.0.0.1","port":3128,"protocol":"socks5",)"
              R"("requiresAuth":true,"username":"u","password":null,"isLease":true,)"
              R"("country":"Germany","country_code":"DE","state":null,"city":"Berlin",)"
              R"("expiry":"2024-05-01T10:20:30.007Z"})");
}

TEST_F(WrittenProfile, WritesExpiryInUtcWithZAndLocalTimeWithoutSuffix) {
    struct Case {
        const char* name;
        QDateTime expiry;
        const char* text;
    };
    // An offset time is converted to UTC and written with Z, so 12:20:30 at +7200 s gives
    // 10:20:30.000Z. A local time keeps its milliseconds but gets no suffix.
    const std::vector<Case> cases = {
        {"UTC", utc(23, 59, 59, 999), "2024-05-01T23:59:59.999Z"},
        {"offset written as UTC",
         QDateTime(QDate(2024, 5, 1), QTime(12, 20, 30), Qt::OffsetFromUTC, 7200),
         "2024-05-01T10:20:30.000Z"},
        {"local", local(10, 20, 30), "2024-05-01T10:20:30.000"},
    };
    for (const auto& c : cases) {
        ProxyProfile profile = lease;
        profile.expiry = c.expiry;
        EXPECT_EQ(profile.toJson()["expiry"], c.text) << c.name;
    }
}

// Round-trips a UTC expiry, a local expiry and no expiry at all. Setting a password makes the
// round trip cover a present password too.
TEST_F(WrittenProfile, ReadsBackWhatItWrote) {
    for (const std::optional<QDateTime>& expiry :
         {std::optional(utc(10, 20, 30, 7)), std::optional(local(8, 0)),
          std::optional<QDateTime>()}) {
        ProxyProfile profile = lease.withPassword("secret");
        profile.expiry = expiry;
        const ProxyProfile reread = ProxyProfile::fromJson(profile.toJson());
        EXPECT_EQ(reread, profile);
        if (expiry) {
            // Equality alone would accept a UTC value read back as local, so the spec is compared
            // as well.
            EXPECT_EQ(reread.expiry->timeSpec(), expiry->timeSpec());
        }
    }
}

TEST_F(WrittenProfile, WithPasswordChangesOnlyThePassword) {
    const ProxyProfile withSecret = lease.withPassword("secret");
    EXPECT_EQ(withSecret.password, "secret");
    // The lease has no password, so clearing it must give back an equal lease, which shows no
    // other field changed.
    EXPECT_EQ(withSecret.withPassword(std::nullopt), lease);
}

} // namespace
} // namespace velmora
