// Connecting profiles with the app's own checks going through real proxies (tinyproxy
// with Basic authentication, microsocks with a password) and the stand-in's echo and
// direct-address endpoints; the native host is scripted, and its exit inspection
// fetches the echo through the applied proxy as the real host does.
#include "loopback.h"
#include "proxy_provider_fixture.h"
#include "proxy_servers.h"
#include "services/app_api_client.h"
#include "standin_fixtures.h"
#include "standin_server.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <functional>
#include <vector>

namespace velmora {
namespace {

using testing::manualProfile;
using testing::MicrosocksServer;
using testing::ProfileHost;
using testing::ProxyCredentials;
using testing::ProxyProviderTest;
using testing::qs;
using testing::run;
using testing::StandinServer;
using testing::TinyproxyServer;
using testing::withLogin;
using namespace std::chrono_literals;

const ProxyCredentials kHttpLogin{"velmora-http", "http-pass-2025"};
const ProxyCredentials kSocksLogin{"velmora-socks", "socks-pass-2025"};
const QString kCheckFailed =
    QStringLiteral("Failed to connect to proxy. Invalid IP, port, or authentication.");
const QString kNoWorkingInternet =
    QStringLiteral("This proxy could not establish a working internet connection.");
const QString kHostRefused = QStringLiteral("macOS could not activate this proxy.");
const QString kNoDirectAddress =
    QStringLiteral("Unable to verify your internet connection. Please try again.");

class ProxyConnectTest : public ProxyProviderTest {
protected:
    static void SetUpTestSuite() {
        http_ = std::make_unique<TinyproxyServer>(
            TinyproxyServer::Options{.exitAddress = "127.0.0.2", .basicAuth = kHttpLogin});
        socks_ = std::make_unique<MicrosocksServer>(
            MicrosocksServer::Options{.exitAddress = "127.0.0.3", .credentials = kSocksLogin});
        standin_ = std::make_unique<StandinServer>(StandinServer::Options{
            .fixture = testing::demoFixtureWithLeases(socks_->port(), testing::freeLoopbackPort(),
                                                      kSocksLogin, "http")});
        qputenv("VELMORA_IP_ECHO_URL", QByteArray::fromStdString(standin_->ipEchoUrl()));
        std::string direct;
        for (const std::string& url : standin_->directUrls()) {
            direct += (direct.empty() ? "" : " ") + url;
        }
        qputenv("VELMORA_DIRECT_IP_URLS", QByteArray::fromStdString(direct));
    }
    static void TearDownTestSuite() {
        standin_.reset();
        socks_.reset();
        http_.reset();
    }

    void SetUp() override {
        ProxyProviderTest::SetUp();
        standin_->reset();
        host.echoUrl = qs(standin_->ipEchoUrl());
    }

    static ProxyProfile httpProfile(const std::string& password = kHttpLogin.password) {
        return withLogin(manualProfile("http-1", http_->port()), qs(kHttpLogin.username),
                         qs(password));
    }
    static ProxyProfile socksProfile() {
        return withLogin(manualProfile("socks-1", socks_->port(), "socks5"),
                         qs(kSocksLogin.username), qs(kSocksLogin.password));
    }

    // A client signed in to the demo account.
    static std::unique_ptr<AppApiClient> signedInClient() {
        auto client = std::make_unique<AppApiClient>(qs(standin_->apiUrl()));
        const auto login = run(client->login("demo@velmora.test", "demo-pass-2025"));
        EXPECT_TRUE(login.succeeded());
        if (login.value && login.value->result) {
            client->setToken(login.value->result->token);
        }
        return client;
    }

    static inline std::unique_ptr<TinyproxyServer> http_;
    static inline std::unique_ptr<MicrosocksServer> socks_;
    static inline std::unique_ptr<StandinServer> standin_;
};

const QStringList kAsked = {"checkVpnPermission", "getConnectionStatus"};

TEST_F(ProxyConnectTest, ManualProfilesConnectThroughRealProxies) {
    struct Case {
        const char* name;
        ProxyProfile profile;
        const char* exitIp;
        const char* country;
    };
    const std::vector<Case> cases = {
        {"HTTP with Basic authentication (tinyproxy)", httpProfile(), "127.0.0.2", "United States"},
        {"SOCKS5 with a password (microsocks)", socksProfile(), "127.0.0.3", "United Kingdom"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        finish(provider->saveProxy(c.profile));
        host.forgetCalls();
        notifications = 0;

        EXPECT_TRUE(connect(c.profile.id, {"com.example.excluded"}, true));

        EXPECT_EQ(host.methods(),
                  kAsked + QStringList({"connectProxy", "inspectProxy", "confirmProxyConnection"}));
        EXPECT_EQ(provider->activeProfileId(), c.profile.id);
        EXPECT_EQ(storedActiveId(), c.profile.id);
        EXPECT_FALSE(provider->isConnecting());
        EXPECT_EQ(provider->connectingProfileId(), std::nullopt);
        EXPECT_EQ(provider->connectionError(), std::nullopt);
        ASSERT_TRUE(provider->diagnostics().has_value());
        EXPECT_EQ(provider->diagnostics()->ip, QString::fromUtf8(c.exitIp));
        EXPECT_EQ(provider->diagnostics()->country, QString::fromUtf8(c.country));
        EXPECT_EQ(provider->diagnosticsMap().value("ip").toString(), QString::fromUtf8(c.exitIp));
        EXPECT_GE(notifications, 2) << "connecting, then connected";

        const Json form = host.connectForm().value_or(Json());
        EXPECT_EQ(form["connectionType"], "manual");
        EXPECT_EQ(form["profileId"], c.profile.id.toStdString());
        EXPECT_EQ(form["password"], c.profile.password->toStdString());
        EXPECT_EQ(form["excludedPackages"], Json::array({"com.example.excluded"}));
        EXPECT_EQ(form["splitTunneling"], true);

        finish(provider->disconnectProxy());
        EXPECT_EQ(provider->activeProfileId(), std::nullopt);
        EXPECT_EQ(provider->diagnostics(), std::nullopt);
        EXPECT_EQ(storedActiveId(), std::nullopt);
        EXPECT_EQ(host.methods().last(), "disconnectProxy");
        provider.reset();
    }
}

// Every way a connect can fail, with what the user is told and what the host was asked.
TEST_F(ProxyConnectTest, FailedConnectsTellWhyAndLeaveNothingApplied) {
    struct Case {
        const char* name;
        ProxyProfile profile;
        std::function<void(ProfileHost&)> script;
        QString error;
        QStringList methods;
    };
    const auto nothing = [](ProfileHost&) {
    };
    const std::vector<Case> cases = {
        {"wrong password: the app's own check fails", httpProfile("wrong-pass"), nothing,
         kCheckFailed, kAsked},
        {"nothing listens on the port", manualProfile("dead", testing::freeLoopbackPort()), nothing,
         kCheckFailed, kAsked},
        {"the host refuses with a reason", socksProfile(),
         [](ProfileHost& host) {
             host.script.connectFailure = PlatformException(
                 "VPN_START_FAILED", QStringLiteral("The network settings could not be changed."));
         },
         "The network settings could not be changed.", kAsked + QStringList{"connectProxy"}},
        {"the host refuses without a reason", socksProfile(),
         [](ProfileHost& host) {
             host.script.connectFailure = PlatformException("VPN_START_FAILED");
         },
         kHostRefused, kAsked + QStringList{"connectProxy"}},
        {"the host answers false", socksProfile(),
         [](ProfileHost& host) { host.script.connectAnswer = false; }, kHostRefused,
         kAsked + QStringList{"connectProxy"}},
        {"traffic does not leave through the proxy", socksProfile(),
         [](ProfileHost& host) {
             host.script.inspection = Json{{"ip", "127.0.0.1"}, {"country", "Germany"}};
         },
         kNoWorkingInternet,
         kAsked + QStringList{"connectProxy", "inspectProxy", "disconnectProxy"}},
        {"the host cannot inspect the exit", socksProfile(),
         [](ProfileHost& host) { host.script.inspection = Json::object(); }, kNoWorkingInternet,
         kAsked + QStringList{"connectProxy", "inspectProxy", "disconnectProxy"}},
        {"the host does not confirm", httpProfile(),
         [](ProfileHost& host) { host.script.confirmAnswer = false; }, kNoWorkingInternet,
         kAsked + QStringList{"connectProxy", "inspectProxy", "confirmProxyConnection",
                              "disconnectProxy"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.script = {};
        c.script(host);
        start();
        const ProxyProfile& profile = c.profile;
        finish(provider->saveProxy(profile));
        host.forgetCalls();

        EXPECT_FALSE(connect(profile.id));

        EXPECT_EQ(provider->connectionError(), c.error);
        EXPECT_EQ(host.methods(), c.methods);
        EXPECT_EQ(provider->activeProfileId(), std::nullopt);
        EXPECT_EQ(storedActiveId(), std::nullopt);
        EXPECT_FALSE(provider->isConnecting());
        EXPECT_EQ(provider->connectingProfileId(), std::nullopt);
        provider.reset();
    }
}

TEST_F(ProxyConnectTest, WithoutADirectAddressNothingIsHandedToTheHost) {
    for (int endpoint = 1; endpoint <= 3; ++endpoint) {
        standin_->setDirect(endpoint, "fail");
    }
    start();
    finish(provider->saveProxy(socksProfile()));
    host.forgetCalls();

    EXPECT_FALSE(connect(socksProfile().id));

    EXPECT_EQ(provider->connectionError(), kNoDirectAddress);
    EXPECT_EQ(host.methods(), kAsked);
}

TEST_F(ProxyConnectTest, StaticLeasesGoToTheHostEvenWhenTheirCheckFails) {
    start();
    const auto client = signedInClient();
    finish(provider->fetchActiveProxies(client.get()));
    ASSERT_EQ(provider->leases().size(), 2);

    // Nothing listens behind this lease: the app's check fails, the host still gets it,
    // and its exit inspection through the dead proxy is what stops the connect.
    EXPECT_FALSE(connect("lease-dead"));
    EXPECT_EQ(host.methods(),
              kAsked + QStringList({"connectProxy", "inspectProxy", "disconnectProxy"}));
    EXPECT_EQ(host.connectForm().value_or(Json())["connectionType"], "static");
    EXPECT_EQ(provider->connectionError(), kNoWorkingInternet);

    host.forgetCalls();
    EXPECT_TRUE(connect("lease-live"));
    EXPECT_EQ(provider->activeProfileId(), QStringLiteral("lease-live"));
    EXPECT_EQ(provider->diagnostics()->country, QStringLiteral("United Kingdom"));
    EXPECT_EQ(host.connectForm().value_or(Json())["connectionType"], "static");
    EXPECT_TRUE(provider->profiles().isEmpty()) << "leases are never stored as profiles";
}

TEST_F(ProxyConnectTest, AFailedLeaseFetchLeavesNoLeasesAndNoMessage) {
    struct Case {
        const char* name;
        Json fault;
    };
    const std::vector<Case> cases = {
        {"service error", {{"status", 500}, {"body", R"({"message": "Server error."})"}}},
        {"not JSON", {{"status", 200}, {"body", "<html>"}}},
        {"a lease of the wrong form", {{"status", 200}, {"body", R"({"proxies": [{"name": 5}]})"}}},
        {"connection reset", {{"status", 200}, {"reset", true}}},
    };
    start();
    const auto client = signedInClient();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        finish(provider->fetchActiveProxies(client.get()));
        ASSERT_EQ(provider->leases().size(), 2);
        Json fault = c.fault;
        fault["path"] = "/api/app/active-proxies";
        standin_->addFault(fault);
        notifications = 0;

        finish(provider->fetchActiveProxies(client.get()));

        EXPECT_TRUE(provider->leases().isEmpty());
        EXPECT_TRUE(provider->leaseSummaries().isEmpty());
        EXPECT_FALSE(provider->isLoadingLeases());
        EXPECT_EQ(provider->connectionError(), std::nullopt);
        EXPECT_EQ(notifications, 2) << "loading, then done";
    }
}

TEST_F(ProxyConnectTest, AGrantedPermissionStartsTheConnectOver) {
    start();
    finish(provider->saveProxy(socksProfile()));
    host.forgetCalls();
    host.script.permission = {true, true, false};

    EXPECT_TRUE(connect(socksProfile().id));

    const QStringList expected =
        kAsked + QStringList{"connectProxy", "checkVpnPermission", "checkVpnPermission"} + kAsked +
        QStringList{"connectProxy", "inspectProxy", "confirmProxyConnection"};
    EXPECT_EQ(host.methods(), expected);
    EXPECT_EQ(provider->activeProfileId(), socksProfile().id);
}

TEST_F(ProxyConnectTest, ADisconnectDuringAConnectKeepsTheProxyOff) {
    Timing timing = testing::shortTiming();
    timing.connectPauseSocks = 500ms;
    start(timing);
    finish(provider->saveProxy(socksProfile()));

    auto connecting = provider->connectProxy(socksProfile().id, QStringList(), false);
    QElapsedTimer clock;
    clock.start();
    while (!provider->isConnecting() && clock.elapsed() < 5000) {
        run(QCoro::sleepFor(5ms));
    }
    ASSERT_TRUE(provider->isConnecting());
    finish(provider->disconnectProxy());
    const auto connected = run(std::move(connecting));

    EXPECT_EQ(connected.value, false);
    EXPECT_FALSE(host.methods().contains("connectProxy"));
    EXPECT_EQ(provider->activeProfileId(), std::nullopt);
    EXPECT_FALSE(provider->isConnecting());
}

} // namespace
} // namespace velmora
