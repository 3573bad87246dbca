#include "qt_printers.h"
#include "ui/texts/profile_texts.h"

#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace velmora {
namespace {

ProxyProfile profileIn(std::optional<QString> city, std::optional<QString> state,
                       std::optional<QString> countryCode) {
    ProxyProfile profile;
    profile.host = "10.0.0.5";
    profile.port = 3128;
    profile.city = std::move(city);
    profile.state = std::move(state);
    profile.countryCode = std::move(countryCode);
    return profile;
}

TEST(ProfilePlace, NamesCityRegionAndCountryElseHostAndPort) {
    struct Case {
        ProxyProfile profile;
        QString expected;
    };
    const std::vector<Case> cases = {
        {profileIn("Austin", "Texas", "US"), "Austin, Texas, US"},
        {profileIn("Berlin", std::nullopt, "DE"), "Berlin, DE"},
        {profileIn(std::nullopt, "Texas", std::nullopt), "Texas"},
        {profileIn("", " ", ""), "10.0.0.5:3128"},
        {profileIn(std::nullopt, std::nullopt, std::nullopt), "10.0.0.5:3128"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(profilePlace(c.profile), c.expected) << c.expected.toStdString();
    }
}

TEST(ProfileLines, ProtocolInCapitalsWithThePausedMark) {
    EXPECT_EQ(profileProtocolLine("socks5", false), "SOCKS5");
    EXPECT_EQ(profileProtocolLine("http", true), QStringLiteral("HTTP  ·  PAUSED"));
    EXPECT_EQ(activeProfileStatusLine("https", false), QStringLiteral("HTTPS  ·  Connected"));
    EXPECT_EQ(activeProfileStatusLine("socks5", true), QStringLiteral("SOCKS5  ·  Paused"));
    EXPECT_EQ(deleteProxyQuestion("Office"), "Remove Office from your manual proxies?");
}

TEST(StatusPill, PausedOutranksConnectingWhichOutranksConnected) {
    struct Case {
        bool connected;
        bool connecting;
        bool paused;
        StatusPillLook expected;
    };
    const std::vector<Case> cases = {
        {true, false, true, {"PAUSED", StatusTone::Paused, true}},
        {true, true, true, {"PAUSED", StatusTone::Paused, true}},
        {false, false, true, {"PAUSED", StatusTone::Paused, false}},
        {true, true, false, {"CONNECTING", StatusTone::Active, true}},
        {false, true, false, {"CONNECTING", StatusTone::Active, true}},
        {true, false, false, {"CONNECTED", StatusTone::Active, true}},
        {false, false, false, {"OFFLINE", StatusTone::Offline, false}},
    };
    for (const auto& c : cases) {
        const StatusPillLook look = statusPill(c.connected, c.connecting, c.paused);
        EXPECT_EQ(look.text, c.expected.text) << c.connected << c.connecting << c.paused;
        EXPECT_EQ(look.tone, c.expected.tone) << c.connected << c.connecting << c.paused;
        EXPECT_EQ(look.lit, c.expected.lit) << c.connected << c.connecting << c.paused;
    }
}

} // namespace
} // namespace velmora
