// Reading the host's description of the exit address and the checks made on it.
#include "diagnostics_printers.h"
#include "services/proxy_diagnostics.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velmora {
namespace {

// The two failure messages resultFromData throws in a ProxyDiagnosticsError; cases compare them
// with error.message().
const QString kInvalidIp = QStringLiteral("The proxy did not return a valid exit IP.");
const QString kNotThroughProxy = QStringLiteral("Traffic did not pass through the proxy.");

using Expected = std::variant<ProxyDiagnosticsResult, QString>; // the record, or the failure

// A null pointer becomes nullopt, so cases give "no direct address" or "no expected code" as
// nullptr. "" stays a present empty text, which the empty-direct-address case depends on.
std::optional<QString> text(const char* value) {
    return value ? std::optional(QString::fromUtf8(value)) : std::nullopt;
}

// The expected record in field order ip, country, city, region, isp, speed; the defaults are what
// resultFromData gives for fields the data lacks.
ProxyDiagnosticsResult record(const char* ip, const char* country = "Not supplied",
                              const char* city = "Not supplied",
                              const char* region = "Not supplied", const char* isp = "Not supplied",
                              const char* speed = "Unavailable") {
    return {QString::fromUtf8(ip),     QString::fromUtf8(country), QString::fromUtf8(city),
            QString::fromUtf8(region), QString::fromUtf8(isp),     QString::fromUtf8(speed)};
}

// Each case expects either a record or a failure message. The ip comes from "ip", then
// "ipAddress", then "query", and values are trimmed and turned to text (13 gives "13", 12.0 gives
// "12.0"). The country code is compared in upper case and a two-letter country is read as a code.
// Only strict IP forms are accepted, and the IP is checked before the location.
TEST(ProxyDiagnosticsResultFromData, ReadsTheExitAndChecksIt) {
    struct Case {
        std::string name;
        Json data;
        const char* directIp;
        const char* expectedCode;
        Expected expected;
    };
    const std::vector<Case> cases{
        {"every field under its first key",
         {{"ip", "203.0.113.7"},
          {"country", "United States"},
          {"countryCode", "US"},
          {"city", "Austin"},
          {"state", "Texas"},
          {"isp", "Velmora Test Residential"},
          {"speed", "42 Mbps"}},
         "198.51.100.1",
         "US",
         record("203.0.113.7", "United States", "Austin", "Texas", "Velmora Test Residential",
                "42 Mbps")},
        {"later keys when earlier ones are blank or null; values of any kind as text",
         {{"ip", "  "},
          {"ipAddress", nullptr},
          {"query", " 2001:db8::5 "},
          {"country_name", "Japan"},
          {"cityName", "Tokyo"},
          {"regionName", 13},
          {"organization", "Velmora Test Mobile"},
          {"speed", 12.0}},
         nullptr,
         nullptr,
         record("2001:db8::5", "Japan", "Tokyo", "13", "Velmora Test Mobile", "12.0")},
        {"only the ip: every other field has its default",
         {{"ip", "203.0.113.7"}},
         nullptr,
         nullptr,
         record("203.0.113.7")},
        {"a lower-case cc is compared in upper case",
         {{"ip", "203.0.113.7"}, {"cc", "gb"}},
         nullptr,
         "GB",
         record("203.0.113.7")},
        {"a two-letter country counts as the code; the expected code is trimmed and upper-cased",
         {{"ip", "203.0.113.7"}, {"country", "de"}},
         nullptr,
         " de ",
         record("203.0.113.7", "de")},
        {"a longer country is no code",
         {{"ip", "203.0.113.7"}, {"country", "Germany"}},
         nullptr,
         "DE",
         QStringLiteral("Proxy location mismatch: expected DE, received unknown.")},
        {"another code is a mismatch",
         {{"ip", "203.0.113.7"}, {"country_code2", "gb"}},
         nullptr,
         "us",
         QStringLiteral("Proxy location mismatch: expected US, received GB.")},
        {"the direct address as exit",
         {{"ip", "198.51.100.1"}},
         "198.51.100.1",
         nullptr,
         kNotThroughProxy},
        {"an empty direct address is no comparison",
         {{"ip", "198.51.100.1"}},
         "",
         nullptr,
         record("198.51.100.1")},
        {"no ip at all", Json::object(), nullptr, nullptr, kInvalidIp},
        {"a shorthand IPv4 form", {{"ip", "1"}}, nullptr, nullptr, kInvalidIp},
        {"an octal-looking IPv4 form", {{"ip", "010.1.1.1"}}, nullptr, nullptr, kInvalidIp},
        {"a host name", {{"query", "proxy.velmora.test"}}, nullptr, nullptr, kInvalidIp},
        {"an IPv6 address with a zone", {{"ip", "fe80::1%lo"}}, nullptr, nullptr, kInvalidIp},
        {"an invalid ip is reported before a mismatch",
         {{"ip", "nowhere"}, {"countryCode", "GB"}},
         nullptr,
         "US",
         kInvalidIp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Either branch catches the wrong outcome. A returned record when a failure was expected
        // fails the first assertion, and a thrown error when a record was expected fails the one
        // in the catch; ASSERT ends the whole test at the first such case.
        try {
            const ProxyDiagnosticsResult result =
                ProxyDiagnostics::resultFromData(c.data, text(c.directIp), text(c.expectedCode));
            ASSERT_TRUE(std::holds_alternative<ProxyDiagnosticsResult>(c.expected))
                << "no failure, got ip " << result.ip.toStdString();
            EXPECT_EQ(result, std::get<ProxyDiagnosticsResult>(c.expected));
        } catch (const ProxyDiagnosticsError& error) {
            ASSERT_TRUE(std::holds_alternative<QString>(c.expected))
                << "failed with " << error.what();
            EXPECT_EQ(error.message(), std::get<QString>(c.expected));
        }
    }
}

// Keys are tried in the order given, not the data's. Blank and null values and missing keys are
// skipped, a number becomes its text, and the first hit is trimmed (" x " gives "x"). With no hit
// the fallback comes back exactly as given, spaces included; without one it is "Not supplied".
TEST(ProxyDiagnosticsRead, TakesTheFirstNonBlankKeyElseTheFallbackAsGiven) {
    const Json data = {{"blank", " \t"}, {"none", nullptr}, {"number", 7}, {"text", " x "}};
    const QString fallback = QStringLiteral(" kept as given ");
    EXPECT_EQ(ProxyDiagnostics::read(data, {"missing", "blank", "none", "text", "number"}),
              QStringLiteral("x"));
    EXPECT_EQ(ProxyDiagnostics::read(data, {"number", "text"}), QStringLiteral("7"));
    EXPECT_EQ(ProxyDiagnostics::read(data, {"missing", "blank", "none"}, fallback), fallback);
    EXPECT_EQ(ProxyDiagnostics::read(data, {"blank"}), QStringLiteral("Not supplied"));
}

} // namespace
} // namespace velmora
