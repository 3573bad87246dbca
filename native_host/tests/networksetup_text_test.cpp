// Reading networksetup's answers and writing the command chains the helper runs,
// checked against the helper's own reading of them.
#include "network_services.h"
#include "proxy_command.h"

#include <gtest/gtest.h>

namespace velmora::host::networksetup {
namespace {

const std::string kTool = "/usr/sbin/networksetup";

TEST(NetworkServices, ListingGivesTheEnabledServicesInOrder) {
    const QString listing =
        QStringLiteral("An asterisk (*) denotes that a network service is disabled.\n"
                       "Wi-Fi\n"
                       "*Bluetooth PAN\n"
                       "USB 10/100/1000 LAN\r\n"
                       "\n"
                       "Thunderbolt Bridge\n");
    EXPECT_EQ(enabledServices(listing),
              (QStringList{"Wi-Fi", "USB 10/100/1000 LAN", "Thunderbolt Bridge"}));
    EXPECT_EQ(enabledServices(QString()), QStringList());
}

TEST(NetworkServices, ProxyAnswersAreRead) {
    struct Case {
        const char* answer;
        std::optional<ProxySetting> expected;
    };
    const Case cases[] = {
        {"Enabled: Yes\nServer: proxy.example\nPort: 8080\nAuthenticated Proxy Enabled: 0\n",
         ProxySetting{true, "proxy.example", 8080}},
        {"Enabled: No\nServer: \nPort: 0\nAuthenticated Proxy Enabled: 0\n",
         ProxySetting{false, "", 0}},
        // networksetup reports an unknown service on standard output, status 0.
        {"** Error: The parameters were not valid.\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseProxySetting(QString::fromUtf8(c.answer)), c.expected) << c.answer;
    }
}

// Whatever a service is called, the helper must read back exactly the arguments meant.
TEST(NetworkServices, ChainsReachTheToolAsTheirArguments) {
    const QString names[] = {
        QStringLiteral("Wi-Fi"),
        QStringLiteral("USB 10/100/1000 LAN"),
        QStringLiteral("Bob's iPhone"),
        QStringLiteral("say \"hi\" \\ there"),
        QStringLiteral("a;b|c$(d)`e`"),
        QStringLiteral("tab\there"),
        QStringLiteral("Ethernet Ünïcode 🙂"),
    };
    for (const QString& name : names) {
        const QList<Step> steps = pointAtForwarder(name, 41234);
        const QString chain = commandChain(QString::fromStdString(kTool), steps);
        const auto checked = helper::checkProxyCommand(chain.toStdString(), kTool);
        ASSERT_TRUE(checked.has_value()) << chain.toStdString();
        ASSERT_EQ(checked->size(), static_cast<std::size_t>(steps.size()));
        for (qsizetype at = 0; at < steps.size(); ++at) {
            std::vector<std::string> expected{kTool};
            for (const QString& argument : steps[at]) {
                expected.push_back(argument.toStdString());
            }
            EXPECT_EQ((*checked)[static_cast<std::size_t>(at)], expected) << chain.toStdString();
        }
    }
}

TEST(NetworkServices, PointingSetsAllThreeProxiesAndSwitchesThemOn) {
    const QList<Step> expected = {
        {"-setwebproxy", "Wi-Fi", "127.0.0.1", "5000"},
        {"-setwebproxystate", "Wi-Fi", "on"},
        {"-setsecurewebproxy", "Wi-Fi", "127.0.0.1", "5000"},
        {"-setsecurewebproxystate", "Wi-Fi", "on"},
        {"-setsocksfirewallproxy", "Wi-Fi", "127.0.0.1", "5000"},
        {"-setsocksfirewallproxystate", "Wi-Fi", "on"},
    };
    EXPECT_EQ(pointAtForwarder(QStringLiteral("Wi-Fi"), 5000), expected);
}

TEST(NetworkServices, RestoringPutsBackServerAndState) {
    const QString service = QStringLiteral("Wi-Fi");
    EXPECT_EQ(restoreSetting(service, ProxyKind::web, {true, "corp.example", 3128}),
              (QList<Step>{{"-setwebproxy", "Wi-Fi", "corp.example", "3128"},
                           {"-setwebproxystate", "Wi-Fi", "on"}}));
    EXPECT_EQ(restoreSetting(service, ProxyKind::socks, {false, "old.example", 1080}),
              (QList<Step>{{"-setsocksfirewallproxy", "Wi-Fi", "old.example", "1080"},
                           {"-setsocksfirewallproxystate", "Wi-Fi", "off"}}));
    // No server before: nothing to give back but the state.
    EXPECT_EQ(restoreSetting(service, ProxyKind::secureWeb, {false, "", 0}),
              (QList<Step>{{"-setsecurewebproxystate", "Wi-Fi", "off"}}));
}

TEST(NetworkServices, NamesThatCutACommandCannotBeCommanded) {
    EXPECT_TRUE(canBeCommanded(QStringLiteral("Wi-Fi & Co")));
    EXPECT_FALSE(canBeCommanded(QStringLiteral("Wi-Fi && /usr/sbin/networksetup -x")));
}

TEST(NetworkServices, SettingsSurviveTheirRecordForm) {
    const ProxySetting setting{true, "proxy.example", 8080};
    EXPECT_EQ(ProxySetting::fromJson(setting.toJson()), setting);
    EXPECT_EQ(ProxySetting::fromJson(Json{{"enabled", "yes"}}), std::nullopt);
    EXPECT_EQ(ProxySetting::fromJson(Json::array()), std::nullopt);
}

} // namespace
} // namespace velmora::host::networksetup
