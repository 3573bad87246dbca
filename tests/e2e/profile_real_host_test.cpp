// The profile holder connecting manual profiles through the real native host: the
// app's own check against real proxies (tinyproxy with Basic authentication, microsocks
// with a password), then the host's forwarder and system settings, the exit inspected
// through the forwarder.
#include "loopback.h"
#include "models/connection_authorization.h"
#include "platform/credential_store.h"
#include "providers/proxy_provider.h"
#include "proxy_servers.h"
#include "qt_printers.h"
#include "real_host_fixture.h"
#include "services/app_api_client.h"
#include "services/native_vpn_controller.h"
#include "standin_fixtures.h"

#include <QTimer>

namespace velmora {
namespace {

using testing::kHttpLogin;
using testing::kSocksLogin;
using testing::ProxyCredentials;
using testing::qs;
using testing::RealHostTest;
using testing::run;
using testing::StackServers;
using testing::TinyproxyServer;

const QString kCheckFailed =
    QStringLiteral("Failed to connect to proxy. Invalid IP, port, or authentication.");
const QString kNoWorkingInternet =
    QStringLiteral("This proxy could not establish a working internet connection.");
const QString kForeignConnection =
    QStringLiteral("Disconnect the active proxy before starting another connection.");

ProxyProfile profileFor(const char* id, int port, const char* protocol,
                        const ProxyCredentials& login) {
    ProxyProfile profile;
    profile.id = QString::fromLatin1(id);
    profile.name = QStringLiteral("Profile ") + profile.id;
    profile.host = QStringLiteral("127.0.0.1");
    profile.port = port;
    profile.protocol = QString::fromLatin1(protocol);
    profile.requiresAuth = true;
    profile.username = qs(login.username);
    profile.password = qs(login.password);
    return profile;
}

class ProfileRealHostTest : public RealHostTest {
protected:
    static void SetUpTestSuite() { startServersWithLeases(); }

    void SetUp() override {
        RealHostTest::SetUp();
        credentials = std::make_shared<MemoryCredentialStore>();
        start();
    }
    void TearDown() override {
        provider.reset();
        RealHostTest::TearDown();
    }

    // A holder as the app makes it, once its load (the host's snapshot included) is over.
    void start(Timing timing = stackTiming()) {
        provider = std::make_unique<AppProxyProvider>(credentials, timing);
        const auto loaded = run(provider->waitUntilLoaded());
        ASSERT_TRUE(loaded.succeeded()) << loaded.otherError.value_or("");
    }

    bool connect(const QString& id) {
        const auto outcome = run(provider->connectProxy(id, QStringList(), false));
        EXPECT_TRUE(outcome.succeeded()) << outcome.otherError.value_or("");
        return outcome.value.value_or(false);
    }

    static ProxyProfile httpProfile(const std::string& password = kHttpLogin.password) {
        return profileFor("http-1", servers->http.port(), "http", {kHttpLogin.username, password});
    }
    static ProxyProfile socksProfile() {
        return profileFor("socks-1", servers->socks.port(), "socks5", kSocksLogin);
    }

    std::shared_ptr<MemoryCredentialStore> credentials;
    std::unique_ptr<AppProxyProvider> provider;
};

TEST_F(ProfileRealHostTest, ManualProfilesConnectThroughTheHost) {
    struct Case {
        const char* name;
        ProxyProfile profile;
        const char* exitAddress;
        std::string password;
    };
    const std::vector<Case> cases = {
        {"http with Basic authentication", httpProfile(), "127.0.0.2", kHttpLogin.password},
        {"socks5 with a password", socksProfile(), "127.0.0.3", kSocksLogin.password},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run(provider->saveProxy(c.profile));
        ASSERT_TRUE(connect(c.profile.id))
            << provider->connectionError().value_or(QString()).toStdString();

        EXPECT_EQ(provider->activeProfileId(), c.profile.id);
        EXPECT_EQ(provider->connectionError(), std::nullopt);
        ASSERT_TRUE(provider->diagnostics().has_value());
        EXPECT_EQ(provider->diagnostics()->ip, QString::fromLatin1(c.exitAddress));
        const NativeVpnSnapshot state = hostState();
        EXPECT_EQ(state.phase, NativeVpnPhase::connected);
        EXPECT_EQ(state.connectionType, QStringLiteral("manual"));
        EXPECT_EQ(state.profileId, c.profile.id);
        const std::optional<int> port = forwarderPort();
        ASSERT_TRUE(port.has_value());
        EXPECT_NE(*port, c.profile.port);
        expectNeverInToolCalls(c.password);

        run(provider->disconnectProxy());
        EXPECT_EQ(provider->activeProfileId(), std::nullopt);
        expectNothingApplied();
    }
}

TEST_F(ProfileRealHostTest, AProfileFailingTheCheckIsNeverHandedToTheHost) {
    run(provider->saveProxy(httpProfile("wrong-pass-2025")));
    const auto callsBefore = helper->toolCalls().size();

    EXPECT_FALSE(connect(QStringLiteral("http-1")));
    EXPECT_EQ(provider->connectionError(), kCheckFailed);
    EXPECT_EQ(provider->activeProfileId(), std::nullopt);
    EXPECT_EQ(helper->toolCalls().size(), callsBefore) << "the helper changed nothing";
    expectNothingApplied();
}

TEST_F(ProfileRealHostTest, AnUpstreamGoneAfterTheCheckIsRemovedAgain) {
    // A proxy of this test's own, ended a moment after the app's check reached it and
    // well before the host applies it: the check takes milliseconds on loopback, the
    // pause before the host call is made long here.
    auto upstream = std::make_unique<TinyproxyServer>(
        TinyproxyServer::Options{.exitAddress = "127.0.0.2", .basicAuth = kHttpLogin});
    const ProxyProfile profile = profileFor("dies", upstream->port(), "http", kHttpLogin);
    run(provider->saveProxy(profile));
    Timing slow = stackTiming();
    slow.connectPauseOther = std::chrono::milliseconds(1000);
    start(slow);
    QElapsedTimer sinceCheck;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!upstream) {
            return;
        }
        if (!sinceCheck.isValid() && upstream->requestCount() > 0) {
            sinceCheck.start();
        }
        if (sinceCheck.isValid() && sinceCheck.elapsed() >= 300) {
            upstream.reset();
        }
    });
    watch.start(5);

    EXPECT_FALSE(connect(profile.id));
    watch.stop();
    EXPECT_EQ(upstream, nullptr) << "the check went through the proxy";
    EXPECT_EQ(provider->connectionError(), kNoWorkingInternet);
    EXPECT_EQ(provider->activeProfileId(), std::nullopt);
    EXPECT_FALSE(helper->toolCalls().empty()) << "the host applied the proxy first";
    expectNothingApplied();
}

TEST_F(ProfileRealHostTest, AResidentialConnectionInTheHostIsNotTakenOver) {
    ConnectionAuthorization residential;
    residential.sessionId = 7001;
    residential.country = {QStringLiteral("US"), QStringLiteral("United States")};
    residential.host = QStringLiteral("127.0.0.1");
    residential.port = servers->http.port();
    residential.protocol = QStringLiteral("http");
    residential.username = qs(kHttpLogin.username);
    residential.password = qs(kHttpLogin.password);
    const auto started = run(NativeVpnController::connect(residential, std::nullopt, std::nullopt,
                                                          QStringList(), false, false));
    ASSERT_EQ(started.value, NativeConnectionResult::started);
    ASSERT_EQ(run(NativeVpnController::confirmConnection()).value, true);
    const std::optional<int> residentialPort = forwarderPort();
    ASSERT_TRUE(residentialPort.has_value());

    run(provider->saveProxy(socksProfile()));
    EXPECT_FALSE(connect(QStringLiteral("socks-1")));
    EXPECT_EQ(provider->connectionError(), kForeignConnection);
    EXPECT_EQ(provider->activeProfileId(), std::nullopt);
    EXPECT_EQ(forwarderPort(), residentialPort);
    EXPECT_EQ(hostState().connectionType, QStringLiteral("residential"));

    EXPECT_EQ(run(NativeVpnController::disconnect()).value, true);
    expectNothingApplied();
}

TEST_F(ProfileRealHostTest, ARestartedAppFindsItsProfileActiveAndDeletingItRestores) {
    run(provider->saveProxy(socksProfile()));
    ASSERT_TRUE(connect(QStringLiteral("socks-1")))
        << provider->connectionError().value_or(QString()).toStdString();

    // Only the host remembers which profile is in force: the new run's preferences
    // hold the profiles alone.
    const auto saved = preferences->getStringList(AppProxyProvider::kSavedProxiesKey);
    ASSERT_TRUE(saved.has_value());
    provider.reset();
    preferences = makeMemoryPreferencesStore();
    preferences->setStringList(AppProxyProvider::kSavedProxiesKey, *saved);
    PreferencesStore::setInstance(preferences);
    startHost();
    start();

    EXPECT_EQ(provider->activeProfileId(), QStringLiteral("socks-1"));
    EXPECT_TRUE(forwarderPort().has_value());

    run(provider->deleteProxy(QStringLiteral("socks-1")));
    EXPECT_TRUE(provider->profiles().isEmpty());
    EXPECT_EQ(provider->activeProfileId(), std::nullopt);
    expectNothingApplied();
}

// A lease is the service's own proxy: the host gets it whatever the app's check said,
// and the exit inspection decides.
TEST_F(ProfileRealHostTest, StaticLeasesGoToTheHostAndTheInspectionDecides) {
    AppApiClient client(qs(standin().apiUrl()));
    const auto login =
        run(client.login(QStringLiteral("demo@velmora.test"), QStringLiteral("demo-pass-2025")));
    ASSERT_TRUE(login.value && login.value->result);
    client.setToken(login.value->result->token);
    run(provider->fetchActiveProxies(&client));
    ASSERT_EQ(provider->leases().size(), 2);

    ASSERT_TRUE(connect(QStringLiteral("lease-live")))
        << provider->connectionError().value_or(QString()).toStdString();
    EXPECT_EQ(hostState().connectionType, QStringLiteral("static"));
    EXPECT_EQ(hostState().profileId, QStringLiteral("lease-live"));
    EXPECT_EQ(provider->diagnostics()->ip, QStringLiteral("127.0.0.3"));
    expectNeverInToolCalls(kSocksLogin.password);
    run(provider->disconnectProxy());
    expectNothingApplied();

    const auto callsBefore = helper->toolCalls().size();
    EXPECT_FALSE(connect(QStringLiteral("lease-dead")));
    EXPECT_GT(helper->toolCalls().size(), callsBefore) << "handed to the host all the same";
    EXPECT_EQ(provider->connectionError(), kNoWorkingInternet);
    EXPECT_EQ(provider->activeProfileId(), std::nullopt);
    expectNothingApplied();
}

TEST_F(ProfileRealHostTest, AHostThatCannotApplyTellsWhy) {
    sandbox.setEnvironment("VELMORA_HELPER_SOCKET", helper->path("gone.sock"));
    startHost();
    run(provider->saveProxy(socksProfile()));

    EXPECT_FALSE(connect(QStringLiteral("socks-1")));
    EXPECT_EQ(provider->connectionError(),
              QStringLiteral("The Velmora proxy helper is not running."));
    EXPECT_EQ(provider->activeProfileId(), std::nullopt);
    expectNothingApplied();
}

TEST_F(ProfileRealHostTest, ADeadForwarderClearsTheActiveProfileAtTheNextSync) {
    run(provider->saveProxy(httpProfile()));
    ASSERT_TRUE(connect(QStringLiteral("http-1")))
        << provider->connectionError().value_or(QString()).toStdString();
    killForwarder();

    run(provider->syncNativeState());
    EXPECT_EQ(provider->activeProfileId(), std::nullopt);
    EXPECT_EQ(preferences->getString(AppProxyProvider::kActiveProxyKey).value_or(QString()),
              QString());
    expectNothingApplied();
}

} // namespace
} // namespace velmora
