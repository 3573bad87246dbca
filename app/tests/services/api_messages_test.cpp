/*
 * Table-driven unit tests for the pure helpers that turn service answers into text and connect
 * requests into JSON bodies, with no network or client involved. Each test feeds literal inputs
 * straight into one helper and compares the result with an exact QString or JSON dump. Every row
 * is labelled with its name or input, so a failure points at the case. The rows pin down the order
 * in which an error message is chosen, how body bytes become text and then a payload, and how the
 * connect body orders and filters its keys.
 */
#include "services/api_messages.h"
#include "services/app_api_client.h"

#include <gtest/gtest.h>
#include <vector>

namespace velmora::api {
namespace {

// Read off the rows: a string message that is not blank wins, trimmed. Otherwise the errors object
// is walked in the order the answer lists its keys, so the zeta row needs Json to keep that order.
// The first entry that is a non-empty list starting with a string, or a non-blank string, decides.
// A list's first element comes back untouched, even padded or empty, while a plain string is
// trimmed.
TEST(MessageFromPayload, MessageFirstThenTheErrorsWalk) {
    struct Case {
        const char* name;
        const char* payload;
        QString message;
    };
    const std::vector<Case> cases = {
        {"message trimmed", R"({"message":"  Wrong password.  "})", "Wrong password."},
        {"blank message falls through to errors",
         R"({"message":"  ","errors":{"email":["The email is taken.","Second."]}})",
         "The email is taken."},
        {"first list element unchanged, not trimmed", R"({"errors":{"a":[" spaced "]}})",
         " spaced "},
        {"list starting with the empty text gives it", R"({"errors":{"a":[""],"b":["later"]}})",
         ""},
        {"empty list skipped", R"({"errors":{"a":[],"b":"  From b  "}})", "From b"},
        {"list of numbers skipped", R"({"errors":{"a":[1],"b":["From b"]}})", "From b"},
        {"blank text skipped", R"({"errors":{"a":"   ","b":["From b"]}})", "From b"},
        {"numbers and objects skipped", R"({"errors":{"a":5,"b":{"c":"x"}}})", ""},
        {"errors in answer order", R"({"errors":{"zeta":["Zeta first."],"alpha":["Alpha."]}})",
         "Zeta first."},
        {"errors not an object", R"({"errors":["Not an object."]})", ""},
        {"message not a text", R"({"message":42,"errors":{"a":["From a"]}})", "From a"},
        {"nothing", "{}", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(messageFromPayload(Json::parse(c.payload)), c.message) << c.name;
    }
}

// Only a message equal to "server error" after trimming and ignoring case is dropped. A longer
// message holding those words passes, and the same words picked from the errors object are dropped
// too.
TEST(UsableMessage, DropsTheBareServerErrorInAnyCase) {
    for (const char* bare : {"server error", " Server Error ", "SERVER ERROR"}) {
        EXPECT_EQ(usableMessage(Json{{"message", bare}}), QString()) << bare;
    }
    EXPECT_EQ(usableMessage(Json{{"message", "Internal server error"}}),
              QStringLiteral("Internal server error"));
    EXPECT_EQ(usableMessage(Json{{"errors", {{"a", {"server error"}}}}}), QString());
}

// Revocation needs "network" together with "restricted", or a suspension or unavailable-account
// phrase, in any letter case. Either network word alone, the generic 403 wording and a cut-off
// "suspend" are not enough.
TEST(AccessRevoked, NeedsBothNetworkWordsOrASuspensionPhrase) {
    const std::vector<std::pair<const char*, bool>> cases = {
        {"Your account has been suspended.", true},
        {"YOUR ACCOUNT HAS BEEN SUSPENDED", true},
        {"This account is unavailable right now.", true},
        {"Access from this network is restricted.", true},
        {"Restricted: network policy", true},
        {"This network is not allowed.", false},
        {"Access is restricted.", false},
        {"This request is not allowed for your account.", false},
        {"Your account has been suspend", false},
        {"", false},
    };
    for (const auto& [message, revoked] : cases) {
        EXPECT_EQ(isAccessRevokedMessage(QString::fromUtf8(message)), revoked) << message;
    }
}

TEST(DecodeBody, DeclaredCharsetThenJsonAsUtf8ThenLatin1) {
    // The é takes two bytes in UTF-8 and one in Latin-1, so decoding with the wrong charset would
    // not give back the same four characters.
    const QByteArray utf8 = QStringLiteral("Café").toUtf8();
    const QByteArray latin1 = QStringLiteral("Café").toLatin1();
    struct Case {
        const char* name;
        QByteArray body;
        QByteArray contentType;
    };
    // Order of choice: a declared charset wins, quoted or not and in any case. Without one, a JSON
    // type means UTF-8; anything else, an unknown charset included, falls back to Latin-1. The
    // UTF-16 body uses fromRawData with an explicit length of 10 because its zero bytes would end
    // a C string: a two-byte byte-order mark, then two bytes per character.
    const std::vector<Case> cases = {
        {"json without charset is UTF-8", utf8, "application/json"},
        {"declared UTF-8", utf8, "text/html; charset=UTF-8"},
        {"quoted charset", utf8, "application/json; charset=\"utf-8\""},
        {"declared Latin-1 on json", latin1, "application/json; charset=ISO-8859-1"},
        {"text without charset is Latin-1", latin1, "text/plain"},
        {"no content type is Latin-1", latin1, ""},
        {"unknown charset is Latin-1", latin1, "application/json; charset=x-unknown"},
        {"UTF-16 declared",
         QByteArray::fromRawData("\xff\xfe"
                                 "C\0a\0f\0\xe9\0",
                                 10),
         "application/json; charset=utf-16"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodeBody(c.body, c.contentType), QStringLiteral("Café")) << c.name;
    }
}

// Text counts as a payload only when it parses to a JSON object. Anything else, null and cut-off
// JSON included, yields an empty object rather than an error.
TEST(PayloadFromText, OnlyAnObjectIsAPayload) {
    EXPECT_EQ(payloadFromText(QStringLiteral(R"({"a":1})")), Json({{"a", 1}}));
    for (const char* other : {"", "[1,2]", "\"text\"", "<html>", "{\"a\":", "null"}) {
        EXPECT_EQ(payloadFromText(QString::fromUtf8(other)), Json::object()) << other;
    }
    // Nesting deep enough to exhaust the stack of whatever walks it is no answer.
    const QString deep =
        QStringLiteral("{\"a\":") + QString(100000, u'[') + QString(100000, u']') + u'}';
    EXPECT_EQ(payloadFromText(deep), Json::object());
    // 200 levels are still accepted, so the refusal above comes from depth alone; size 1 is the
    // single key a.
    const QString fine = QStringLiteral("{\"a\":") + QString(200, u'[') + QString(200, u']') + u'}';
    EXPECT_EQ(payloadFromText(fine).size(), 1u);
}

// Trimmed whole numbers lose their leading zeros and plus sign. Negatives, fractions, letters,
// empty text, trailing junk and a twenty-digit value all fall back to 5.
TEST(InstalledBuildNumber, WholeNumbersOfZeroOrMoreElseFive) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"12", "12"},
        {"0012", "12"},
        {"0", "0"},
        {"+7", "7"},
        {" 42 ", "42"},
        {"-3", "5"},
        {"1.5", "5"},
        {"abc", "5"},
        {"", "5"},
        {"12a", "5"},
        {"99999999999999999999", "5"},
    };
    for (const auto& [raw, sent] : cases) {
        EXPECT_EQ(installedBuildNumber(QString::fromUtf8(raw)), QString::fromUtf8(sent)) << raw;
    }
}

} // namespace
} // namespace velmora::api

namespace velmora {
namespace {

// Keys come in a fixed order, with the platform right after the country. State, city and session
// are sent trimmed and only when not blank, so the all-blank city never appears.
// previous_proxy_port is added last and only for 51200 to 51250 inclusive, so 51199, 51251 and 0
// are left out.
TEST(ConnectRequestBody, KeysInOrderWithTheOptionalOnesOnlyWhenUsable) {
    ConnectRequest request{
        .countryCode = QStringLiteral("US"),
        .clientIp = QStringLiteral("203.0.113.9"),
        .protocol = QStringLiteral("socks5"),
        .rotation = QStringLiteral("sticky"),
        .durationHours = 6,
        .lifetime = QStringLiteral("30m"),
    };
    EXPECT_EQ(request.toBody().dump(),
              R"({"country":"US","platform":"velmora-vpn","client_ip":"203.0.113.9",)"
              R"("protocol":"socks5","rotation":"sticky","duration_hours":6,"lifetime":"30m"})");

    request.stateCode = QStringLiteral("  TX ");
    request.cityCode = QStringLiteral("   ");
    request.sessionKey = QStringLiteral(" abc123 ");
    const std::vector<std::pair<int, bool>> ports = {
        {51199, false}, {51200, true}, {51250, true}, {51251, false}, {0, false}};
    for (const auto& [port, sent] : ports) {
        request.previousProxyPort = port;
        std::string expected = R"({"country":"US","platform":"velmora-vpn",)"
                               R"("client_ip":"203.0.113.9","protocol":"socks5",)"
                               R"("rotation":"sticky","duration_hours":6,"lifetime":"30m",)"
                               R"("state":"TX","session":"abc123")";
        if (sent) {
            expected += ",\"previous_proxy_port\":" + std::to_string(port);
        }
        EXPECT_EQ(request.toBody().dump(), expected + "}") << port;
    }
}

} // namespace
} // namespace velmora
