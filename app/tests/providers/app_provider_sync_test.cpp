// Keeping the residential state in step with what the native host reports.
#include "residential_fixture.h"

namespace velmora {
namespace {

using testing::qs;
using testing::ResidentialTest;
using testing::run;

// Connects to a city inside a state, so later checks can see both restored from the host by name.
class SyncTest : public ResidentialTest {
protected:
    void connectLosAngeles() {
        select("US", "CA", "LOS_ANGELES");
        ASSERT_TRUE(connect());
    }
};

TEST_F(SyncTest, AdoptsTheHostsConnectionAfterARestart) {
    connectLosAngeles();
    // Kept to prove that the adopted connection is the same service session.
    const qint64 sessionId = provider->authorization()->sessionId;

    // The app ends; the connection lives on in the host. A new holder starts
    // without any selection of its own.
    provider = makeProvider();
    // A local selection made before syncing, which the adopted connection must override.
    provider->selectCountry(CountryOption{"DE", "Germany"});
    int notifications = 0;
    QObject::connect(provider.get(), &AppProvider::changed, [&] { ++notifications; });
    // Adoption takes the session id, country, protocol and target names from the host, while host,
    // port and credentials stay empty. The selection is rebuilt as US, CA, LOS_ANGELES with one
    // change notification in all.
    run(provider->syncNativeState());

    ASSERT_TRUE(provider->authorization().has_value());
    const ConnectionAuthorization& adopted = *provider->authorization();
    EXPECT_EQ(adopted.sessionId, sessionId);
    EXPECT_EQ(adopted.country, (CountryOption{"US", "United States"}));
    EXPECT_EQ(adopted.host, "");
    EXPECT_EQ(adopted.port, 0);
    EXPECT_EQ(adopted.username, "");
    EXPECT_EQ(adopted.password, "");
    EXPECT_EQ(adopted.protocol, "socks5");
    EXPECT_EQ(adopted.targetState, "California");
    EXPECT_EQ(adopted.targetCity, "Los Angeles");
    EXPECT_EQ(provider->selectedCountry()->countryCode, "US");
    EXPECT_EQ(provider->selectedState()->code, "CA");
    EXPECT_EQ(provider->selectedCity()->code, "LOS_ANGELES");
    EXPECT_TRUE(provider->connectedAt().has_value());
    EXPECT_FALSE(provider->isPaused());
    EXPECT_EQ(notifications, 1);

    // Nothing new on the next round; then the host pauses and resumes.
    run(provider->syncNativeState());
    EXPECT_EQ(notifications, 1);
    host->phase = QStringLiteral("paused");
    run(provider->syncNativeState());
    EXPECT_TRUE(provider->isPaused());
    host->phase = QStringLiteral("connected");
    run(provider->syncNativeState());
    EXPECT_FALSE(provider->isPaused());
    EXPECT_EQ(notifications, 3);

    // The adopted connection closes its session like any other.
    run(provider->disconnect());
    EXPECT_FALSE(sessions().at(0)["open"].get<bool>());
}

TEST_F(SyncTest, OfflineRunsTheFullDisconnect) {
    connectLosAngeles();
    // The host going offline makes the sync run the full disconnect: the authorization is cleared
    // and the service session is closed through one /disconnect call.
    host->loseConnection();
    run(provider->syncNativeState());

    EXPECT_FALSE(provider->authorization().has_value());
    EXPECT_FALSE(provider->isBusy());
    EXPECT_FALSE(sessions().at(0)["open"].get<bool>()) << "the service session is released";
    EXPECT_EQ(countOf("/disconnect"), 1);
}

TEST_F(SyncTest, AnotherKindOfConnectionClearsTheResidentialOne) {
    connectLosAngeles();
    // A manual connection in the host drops the residential one locally only: no /disconnect is
    // sent and the service session stays open.
    host->stateOverride =
        Json{{"phase", "connected"}, {"connectionType", "manual"}, {"profileId", "1700000000000"}};
    run(provider->syncNativeState());

    EXPECT_FALSE(provider->authorization().has_value());
    EXPECT_FALSE(provider->connectedAt().has_value());
    EXPECT_TRUE(provider->diagnostics().has_value()) << "left as it was";
    EXPECT_EQ(countOf("/disconnect"), 0) << "no service call";
    EXPECT_TRUE(sessions().at(0)["open"].get<bool>());
}

TEST_F(SyncTest, NothingIsAdoptedWhenSignedOutOrBusy) {
    connectLosAngeles();
    // A fresh provider that is signed out adopts nothing, even though the host still holds the
    // connection.
    provider = makeProvider();
    run(auth->logout());
    run(provider->syncNativeState());
    EXPECT_FALSE(provider->authorization().has_value());

    // While a connect is under way, the sync leaves its state alone.
    signIn("demo@velmora.test", "demo-pass-2025");
    host->loseConnection();
    select("US");
    // Delays the connect reply so the provider stays busy while the sync runs.
    server().addFault({{"path", "/api/app/connect"}, {"delay_ms", 300}});
    auto connecting = provider->connect();
    ASSERT_TRUE(waitUntil([&] { return provider->isBusy(); }));
    // An unchanged count of state queries shows the sync returns without asking the host, and the
    // pending connect still succeeds afterwards.
    const int asked = host->count(QStringLiteral("getConnectionState"));
    run(provider->syncNativeState());
    EXPECT_EQ(host->count(QStringLiteral("getConnectionState")), asked);
    EXPECT_TRUE(run(std::move(connecting)).value.value());
}

} // namespace
} // namespace velmora
