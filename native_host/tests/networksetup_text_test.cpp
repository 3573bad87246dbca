// Reading networksetup's answers and writing the command chains the helper runs,
// checked against the helper's own reading of them.
#include "network_services.h"
#include "proxy_command.h"

#include <gtest/gtest.h>

namespace velmora::host::networksetup {
namespace {

const std::string kTool = "/usr/sbin/networksetup";

ProxySetting proxy(bool enabled, const QString& server, int port) {
    return {enabled, server, port, false, QString()};
}

ProxySetting loggedIn(bool enabled, const QString& server, int port, const QString& user) {
    return {
        .enabled = enabled, .server = server, .port = port, .authenticated = true, .user = user};
}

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
         proxy(true, "proxy.example", 8080)},
        {"Enabled: No\nServer: \nPort: 0\nAuthenticated Proxy Enabled: 0\n", proxy(false, "", 0)},
        {"Enabled: Yes\nServer: corp.example\nPort: 3128\nAuthenticated Proxy Enabled: 1\n"
         "Username: Dana O'Neil\n",
         loggedIn(true, "corp.example", 3128, "Dana O'Neil")},
        {"Enabled: No\nServer: corp.example\nPort: 3128\nAuthenticated Proxy Enabled: 1\n",
         loggedIn(false, "corp.example", 3128, "")},
        // networksetup reports an unknown service on standard output, status 0.
        {"** Error: The parameters were not valid.\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseProxySetting(QString::fromUtf8(c.answer)), c.expected) << c.answer;
    }
}

// Whatever a service or a user is called, the helper must read back exactly the
// arguments meant.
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
        // A user name travels like a service name.
        const ProxySetting login{true, "corp.example", 3128, true, name};
        const QList<Step> steps =
            pointAtForwarder(name, 41234) + restoreLogin(name, ProxyKind::web, login);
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

TEST(NetworkServices, PointingSetsAllThreeProxiesWithoutLoginAndSwitchesThemOn) {
    const QList<Step> expected = {
        {"-setwebproxy", "Wi-Fi", "127.0.0.1", "5000", "off"},
        {"-setwebproxystate", "Wi-Fi", "on"},
        {"-setsecurewebproxy", "Wi-Fi", "127.0.0.1", "5000", "off"},
        {"-setsecurewebproxystate", "Wi-Fi", "on"},
        {"-setsocksfirewallproxy", "Wi-Fi", "127.0.0.1", "5000", "off"},
        {"-setsocksfirewallproxystate", "Wi-Fi", "on"},
    };
    EXPECT_EQ(pointAtForwarder(QStringLiteral("Wi-Fi"), 5000), expected);
}

TEST(NetworkServices, RestoringPutsBackServerAndStateThenTheLogin) {
    struct Case {
        const char* name;
        ProxyKind kind;
        ProxySetting previous;
        QList<Step> setting;
        QList<Step> login;
    };
    const Case cases[] = {
        {"open and on",
         ProxyKind::web,
         proxy(true, "corp.example", 3128),
         {{"-setwebproxy", "Wi-Fi", "corp.example", "3128", "off"},
          {"-setwebproxystate", "Wi-Fi", "on"}},
         {}},
        {"open and off",
         ProxyKind::socks,
         proxy(false, "old.example", 1080),
         {{"-setsocksfirewallproxy", "Wi-Fi", "old.example", "1080", "off"},
          {"-setsocksfirewallproxystate", "Wi-Fi", "off"}},
         {}},
        // No server before: nothing to give back but the state.
        {"no server",
         ProxyKind::secureWeb,
         proxy(false, "", 0),
         {{"-setsecurewebproxystate", "Wi-Fi", "off"}},
         {}},
        // The login follows with the user name alone; the state again after it, since
        // setting a server switches the proxy on.
        {"authenticated and off",
         ProxyKind::web,
         loggedIn(false, "corp.example", 3128, "dana"),
         {{"-setwebproxy", "Wi-Fi", "corp.example", "3128", "off"},
          {"-setwebproxystate", "Wi-Fi", "off"}},
         {{"-setwebproxy", "Wi-Fi", "corp.example", "3128", "on", "dana"},
          {"-setwebproxystate", "Wi-Fi", "off"}}},
        // Without a user name there is nothing to switch it on with.
        {"authenticated without a user name",
         ProxyKind::web,
         loggedIn(true, "corp.example", 3128, ""),
         {{"-setwebproxy", "Wi-Fi", "corp.example", "3128", "off"},
          {"-setwebproxystate", "Wi-Fi", "on"}},
         {}},
        {"a user name that would cut the chain",
         ProxyKind::web,
         loggedIn(true, "corp.example", 3128, "a && b"),
         {{"-setwebproxy", "Wi-Fi", "corp.example", "3128", "off"},
          {"-setwebproxystate", "Wi-Fi", "on"}},
         {}},
    };
    const QString service = QStringLiteral("Wi-Fi");
    for (const Case& c : cases) {
        EXPECT_EQ(restoreSetting(service, c.kind, c.previous), c.setting) << c.name;
        EXPECT_EQ(restoreLogin(service, c.kind, c.previous), c.login) << c.name;
    }
}

TEST(NetworkServices, OnlyTheAddressAndStateTellWhetherAProxySendsToTheForwarder) {
    EXPECT_TRUE(sendsToForwarder(proxy(true, "127.0.0.1", 5000), 5000));
    // How it logs in does not change where it sends programs.
    EXPECT_TRUE(sendsToForwarder(loggedIn(true, "127.0.0.1", 5000, "dana"), 5000));
    EXPECT_FALSE(sendsToForwarder(proxy(false, "127.0.0.1", 5000), 5000));
    EXPECT_FALSE(sendsToForwarder(proxy(true, "127.0.0.1", 5001), 5000));
    EXPECT_FALSE(sendsToForwarder(proxy(true, "localhost", 5000), 5000));
    EXPECT_FALSE(sendsToForwarder(std::nullopt, 5000));
}

TEST(NetworkServices, ALoginLeftOffBehindAnAddressPutBackIsFound) {
    const ProxySetting previous{true, "corp.example", 3128, true, "dana"};
    EXPECT_TRUE(loginStillOff(ProxySetting{true, "corp.example", 3128, false, "dana"}, previous));
    // Still ours, somebody else's, already back, or never logged in: nothing left off.
    EXPECT_FALSE(loginStillOff(proxy(true, "127.0.0.1", 5000), previous));
    EXPECT_FALSE(loginStillOff(proxy(true, "other.example", 3128), previous));
    EXPECT_FALSE(loginStillOff(proxy(false, "corp.example", 3128), previous));
    EXPECT_FALSE(loginStillOff(previous, previous));
    EXPECT_FALSE(
        loginStillOff(proxy(true, "corp.example", 3128), proxy(true, "corp.example", 3128)));
    EXPECT_FALSE(loginStillOff(std::nullopt, previous));
}

TEST(NetworkServices, NamesThatCutACommandCannotBeCommanded) {
    EXPECT_TRUE(canBeCommanded(QStringLiteral("Wi-Fi & Co")));
    EXPECT_FALSE(canBeCommanded(QStringLiteral("Wi-Fi && /usr/sbin/networksetup -x")));
}

TEST(NetworkServices, SettingsSurviveTheirRecordForm) {
    const ProxySetting setting{true, "proxy.example", 8080, true, "dana"};
    EXPECT_EQ(ProxySetting::fromJson(setting.toJson()), setting);
    // As an earlier version recorded it: without the login.
    EXPECT_EQ(ProxySetting::fromJson(Json{{"enabled", true}, {"server", "p"}, {"port", 1}}),
              (proxy(true, "p", 1)));
    EXPECT_EQ(ProxySetting::fromJson(Json{{"enabled", "yes"}}), std::nullopt);
    EXPECT_EQ(ProxySetting::fromJson(Json::array()), std::nullopt);
}

} // namespace
} // namespace velmora::host::networksetup
