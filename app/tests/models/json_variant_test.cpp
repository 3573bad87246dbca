/*
 * Checks the conversion between the QVariant values QML hands over and Json. It runs a table of
 * single values through jsonFromVariant, takes a proxy profile through variantFromJson and back,
 * and checks the maps, lists and nulls that variantFromJson gives.
 */
#include "core/json_variant.h"
#include "model_printers.h"
#include "models/proxy_profile.h"

#include <QDateTime>
#include <QVariantList>
#include <QVariantMap>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace velmora {
namespace {

TEST(JsonFromVariant, TakesWhatQmlHandsOver) {
    struct Case {
        const char* name;
        QVariant value;
        Json json;
    };
    // NaN has no JSON form, and the table expects it to come out as null.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Reals with no fraction, such as 3128.0 or -2.0, are expected as integers, but 1e19 lies past
    // the 64-bit range and stays a real. The date is expected as UTC text with milliseconds.
    const std::vector<Case> cases = {
        {"nothing", QVariant(), nullptr},
        {"null", QVariant::fromValue(nullptr), nullptr},
        {"text", QStringLiteral("Zürich"), "Zürich"},
        {"truth value", true, true},
        {"integer", 8080, 8080},
        {"whole number as a real", 3128.0, 3128},
        {"negative whole real", -2.0, -2},
        {"real with a fraction", 80.5, 80.5},
        {"real beyond 64 bits stays real", 1e19, 1e19},
        {"not a number", nan, nullptr},
        {"list of texts", QStringList{"a", "b"}, Json::array({"a", "b"})},
        {"nested map",
         QVariantMap{{"port", 1080.0}, {"apps", QVariantList{"x", 2}}, {"none", QVariant()}},
         Json{{"apps", Json::array({"x", 2})}, {"none", nullptr}, {"port", 1080}}},
        {"date and time", QDateTime(QDate(2030, 1, 31), QTime(0, 0), Qt::UTC),
         "2030-01-31T00:00:00.000Z"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(jsonFromVariant(c.value), c.json) << c.name;
    }
}

TEST(JsonFromVariant, AProfileSurvivesTheWayThroughQml) {
    ProxyProfile profile = ProxyProfile::fromJson(Json::parse(R"({
        "id": "p1", "name": "Home", "host": "10.0.0.1", "port": 1080, "protocol": "socks5",
        "requiresAuth": true, "username": "u", "password": "p", "isLease": true,
        "country": "Japan", "country_code": "JP", "expiry": "2030-01-31T00:00:00.000Z"})"));
    // The profile goes from JSON to QVariant, back to JSON, and is read again. Equality with the
    // first profile shows that no member is lost or changes its type on the way.
    EXPECT_EQ(ProxyProfile::fromJson(jsonFromVariant(variantFromJson(profile.toJson()))), profile);
}

TEST(VariantFromJson, GivesMapsListsAndNull) {
    const QVariant value = variantFromJson(Json::parse(R"({"a": [1, 2.5, "x", true], "b": null})"));
    const QVariantMap map = value.toMap();
    // Elements keep their order and kinds: the whole number 1 is expected as a qint64 and 2.5 as a
    // real.
    EXPECT_EQ(map.value("a").toList(), (QVariantList{qint64(1), 2.5, "x", true}));
    // Member b must be both present and null, not dropped, which is why contains is checked as
    // well.
    EXPECT_TRUE(map.value("b").isNull());
    EXPECT_TRUE(map.contains("b"));
}

} // namespace
} // namespace velmora
