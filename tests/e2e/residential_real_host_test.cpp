// The residential holder signed in to the stand-in, connecting through the real native
// host: the forwarder in front of a real SOCKS5 gateway that leaves from the address the
// stand-in's echo places in the United States, the helper applying the system settings.
#include "platform/credential_store.h"
#include "providers/app_provider.h"
#include "providers/auth_provider.h"
#include "proxy_servers.h"
#include "qt_printers.h"
#include "real_host_fixture.h"
#include "standin_fixtures.h"

namespace velmora {

// Installs the service's catalogue the way the catalogue step does.
class AppProviderProbe {
public:
    static void installCatalogue(AppProvider& provider, QList<LocationCountry> locations) {
        provider.applyLocations(std::move(locations));
    }
};

namespace {

using testing::MicrosocksServer;
using testing::ProxyCredentials;
using testing::qs;
using testing::RealHostTest;
using testing::run;
using testing::StandinServer;

const ProxyCredentials kGatewayLogin{"velmora-res", "res-pass-2025"};
const std::string kDemoPassword = "demo-pass-2025";

class ResidentialRealHostTest : public RealHostTest {
protected:
    static void SetUpTestSuite() {
        // Every country gets this gateway, so any but the United States is a mismatch.
        gateway_ = std::make_unique<MicrosocksServer>(
            MicrosocksServer::Options{.exitAddress = "127.0.0.2", .credentials = kGatewayLogin});
        auto fixture = StandinServer::defaultFixture();
        fixture["connect"]["proxies"] = {{"socks5",
                                          {{"host", "127.0.0.1"},
                                           {"port", gateway_->port()},
                                           {"username", kGatewayLogin.username},
                                           {"password", kGatewayLogin.password}}}};
        standin_ = std::make_unique<StandinServer>(StandinServer::Options{.fixture = fixture});
    }
    static void TearDownTestSuite() {
        standin_.reset();
        gateway_.reset();
    }

    void SetUp() override {
        standin_->reset();
        startStack(*standin_);
        auth = std::make_unique<AuthProvider>(std::make_shared<MemoryCredentialStore>(),
                                              qs(standin_->apiUrl()), timing());
        const auto outcome = run(auth->login(QStringLiteral("demo@velmora.test"),
                                             QString::fromStdString(kDemoPassword)));
        ASSERT_EQ(outcome.value, AuthLoginOutcome::authenticated);
        provider = makeProvider();
    }
    void TearDown() override {
        provider.reset();
        auth.reset();
        RealHostTest::TearDown();
    }

    static Timing timing() {
        Timing timing;
        timing.errorDisplay = std::chrono::seconds(30);
        timing.serviceRequestLimit = std::chrono::seconds(5);
        timing.directIpConnectLimit = std::chrono::seconds(2);
        timing.directIpResponseLimit = std::chrono::seconds(2);
        timing.directIpBodyLimit = std::chrono::seconds(2);
        return timing;
    }

    // A holder as the start-up wiring makes it, with the service's catalogue.
    std::unique_ptr<AppProvider> makeProvider() {
        auto made = std::make_unique<AppProvider>(timing());
        made->setBuildSettings(testing::standinBuildSettings(*standin_));
        made->setAuthProvider(auth.get());
        AppApiClient client(qs(standin_->apiUrl()));
        client.setToken(auth->token());
        AppProviderProbe::installCatalogue(*made, run(client.locations()).value.value());
        return made;
    }

    // Selects a country, and a region and city of it, by their codes in the catalogue.
    void select(const char* countryCode, const char* stateCode = nullptr,
                const char* cityCode = nullptr) {
        for (const LocationCountry& country : provider->locations()) {
            if (country.code != QLatin1String(countryCode)) {
                continue;
            }
            provider->selectCountry(CountryOption{country.code, country.name});
            for (const LocationItem& state : country.states) {
                if (stateCode != nullptr && state.code == QLatin1String(stateCode)) {
                    provider->selectState(state);
                    for (const LocationItem& city : state.cities) {
                        if (cityCode != nullptr && city.code == QLatin1String(cityCode)) {
                            provider->selectCity(city);
                        }
                    }
                }
            }
        }
        ASSERT_EQ(provider->selectedCountry()->countryCode, QLatin1String(countryCode));
        ASSERT_EQ(provider->selectedCity().has_value(), cityCode != nullptr);
    }

    bool connect() { return run(provider->connect()).value.value_or(false); }

    nlohmann::ordered_json sessions() { return standin_->state()["sessions"]; }

    std::unique_ptr<AuthProvider> auth;
    std::unique_ptr<AppProvider> provider;
    static inline std::unique_ptr<MicrosocksServer> gateway_;
    static inline std::unique_ptr<StandinServer> standin_;
};

TEST_F(ResidentialRealHostTest, ConnectsACityAndDisconnectsAgain) {
    select("US", "CA", "LOS_ANGELES");
    ASSERT_TRUE(connect()) << provider->errorMessage().value_or(QString()).toStdString();

    ASSERT_TRUE(provider->diagnostics().has_value());
    EXPECT_EQ(provider->diagnostics()->ip, "127.0.0.2");
    EXPECT_EQ(provider->diagnostics()->country, "United States");
    ASSERT_EQ(provider->recentConnections().size(), 1);
    EXPECT_EQ(provider->recentConnections().first().key(), "US|california|los angeles");

    const auto session = sessions().at(0);
    EXPECT_TRUE(session["open"].get<bool>());
    const NativeVpnSnapshot state = hostState();
    EXPECT_EQ(state.phase, NativeVpnPhase::connected);
    EXPECT_EQ(state.connectionType, QStringLiteral("residential"));
    EXPECT_EQ(state.sessionId, session["id"].get<qint64>());
    EXPECT_EQ(state.city, QStringLiteral("Los Angeles"));
    const std::optional<int> port = forwarderPort();
    ASSERT_TRUE(port.has_value());
    EXPECT_NE(*port, gateway_->port());
    EXPECT_EQ(sandbox.forwarderPids().size(), 1u);
    expectNeverInToolCalls(kGatewayLogin.password);
    expectNeverInToolCalls(kDemoPassword);

    ASSERT_TRUE(waitUntil([&] { return !standin_->state()["connection_stats"].empty(); }));
    const auto stats = standin_->state()["connection_stats"].at(0);
    EXPECT_EQ(stats["session_id"], session["id"]);
    EXPECT_EQ(stats["external_ip"], "127.0.0.2");

    run(provider->disconnect());
    EXPECT_FALSE(provider->isConnected());
    EXPECT_EQ(provider->errorMessage(), std::nullopt);
    expectNothingApplied();
    EXPECT_FALSE(sessions().at(0)["open"].get<bool>());
}

TEST_F(ResidentialRealHostTest, AGatewayExitingInAnotherCountryLeavesNothingApplied) {
    select("GB");
    EXPECT_FALSE(connect());

    EXPECT_EQ(
        provider->errorMessage(),
        QStringLiteral("The proxy returned the wrong country. Please try this location again."));
    EXPECT_FALSE(provider->isConnected());
    EXPECT_TRUE(provider->recentConnections().isEmpty());
    EXPECT_FALSE(helper->toolCalls().empty()) << "the proxy was applied before the check";
    expectNothingApplied();
    const auto opened = sessions();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_FALSE(opened.at(0)["open"].get<bool>());
    EXPECT_TRUE(standin_->state()["connection_stats"].empty());
}

TEST_F(ResidentialRealHostTest, AFreshHolderAdoptsTheConnectionOfARestartedHost) {
    select("US", "CA", "LOS_ANGELES");
    const QDateTime pressed = QDateTime::currentDateTime();
    ASSERT_TRUE(connect()) << provider->errorMessage().value_or(QString()).toStdString();
    const ConnectionAuthorization first = *provider->authorization();
    const QDateTime connectedAt = *provider->connectedAt();

    // The app ends and starts again; the connection lives on in the system settings,
    // the forwarder and the host's record.
    provider = makeProvider();
    startHost();
    run(provider->syncNativeState());

    ASSERT_TRUE(provider->isConnected());
    const ConnectionAuthorization& adopted = *provider->authorization();
    EXPECT_EQ(adopted.sessionId, first.sessionId);
    EXPECT_EQ(adopted.country, first.country);
    EXPECT_EQ(adopted.protocol, QStringLiteral("socks5"));
    EXPECT_EQ(adopted.targetState, QStringLiteral("California"));
    EXPECT_EQ(adopted.targetCity, QStringLiteral("Los Angeles"));
    EXPECT_EQ(adopted.password, QString()) << "the host never hands credentials back";
    // The host's time is when it applied the proxy, before the exit was inspected.
    ASSERT_TRUE(provider->connectedAt().has_value());
    EXPECT_GE(*provider->connectedAt(), pressed.addMSecs(-1));
    EXPECT_LE(*provider->connectedAt(), connectedAt);
    EXPECT_EQ(provider->selectedCountry()->countryCode, "US");
    ASSERT_TRUE(provider->selectedCity().has_value());
    EXPECT_EQ(provider->selectedCity()->code, "LOS_ANGELES");
    EXPECT_TRUE(forwarderPort().has_value());

    run(provider->disconnect());
    expectNothingApplied();
    EXPECT_FALSE(sessions().at(0)["open"].get<bool>());
}

TEST_F(ResidentialRealHostTest, ADeadForwarderEndsTheSessionAtTheNextSync) {
    select("US", "TX");
    ASSERT_TRUE(connect()) << provider->errorMessage().value_or(QString()).toStdString();
    killForwarder();

    run(provider->syncNativeState());
    EXPECT_FALSE(provider->isConnected());
    expectNothingApplied();
    EXPECT_FALSE(sessions().at(0)["open"].get<bool>()) << "nothing more is charged";
}

} // namespace
} // namespace velmora
