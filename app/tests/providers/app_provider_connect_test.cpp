// Opening and closing residential connections: the stand-in service, real proxies
// and a scripted native host.
#include "residential_fixture.h"

#include <QRegularExpression>
#include <functional>
#include <vector>

namespace velmora {
namespace {

using testing::qs;
using testing::ResidentialTest;
using testing::run;

// The message expected for the cases of EveryFailureReleasesWhatItStarted that fail after the
// direct address or at the exit check: no direct address, an unreadable exit address, an exit
// equal to the direct address, and a refused confirmation.
const QString kNoWorkingConnection = QStringLiteral(
    "This proxy could not establish a working internet connection. Please try again.");

// Adds nothing to ResidentialTest; every test here drives its provider, scripted host and service
// through the fixture's helpers such as select, connect, sessions and countOf.
class ConnectTest : public ResidentialTest {};

// Follows one whole connect and disconnect for Los Angeles, checking the provider's state, the
// service's request, what the host applied, the recent list with its stored copy, and the
// follow-up statistics and usage calls.
TEST_F(ConnectTest, ConnectsACityAndRecordsIt) {
    select("US", "CA", "LOS_ANGELES");
    ASSERT_TRUE(connect());

    ASSERT_TRUE(provider->authorization().has_value());
    EXPECT_FALSE(provider->isBusy());
    EXPECT_EQ(provider->errorMessage(), std::nullopt);
    ASSERT_TRUE(provider->diagnostics().has_value());
    EXPECT_EQ(provider->diagnostics()->ip, "127.0.0.2");
    EXPECT_EQ(provider->diagnostics()->country, "United States");
    EXPECT_EQ(provider->diagnostics()->isp, "Velmora Test Residential");
    ASSERT_TRUE(provider->connectedAt().has_value());

    // What the service was asked for.
    const auto session = sessions().at(0);
    // The fixture starts with no sessions, so index 0 is the one this connect opened, still marked
    // open.
    EXPECT_TRUE(session["open"].get<bool>());
    const auto& body = session["body"];
    EXPECT_EQ(body["country"], "US");
    EXPECT_EQ(body["state"], "CA");
    EXPECT_EQ(body["city"], "LOS_ANGELES");
    EXPECT_EQ(body["client_ip"], "127.0.0.1");
    EXPECT_EQ(body["protocol"], "socks5");
    EXPECT_EQ(body["rotation"], "sticky");
    EXPECT_EQ(body["duration_hours"], 24);
    EXPECT_EQ(body["lifetime"], "1d");
    // A sticky session carries an eight-character key of lowercase letters and digits;
    // SessionKeyFollowsTheRotation shows that a rotating one sends none.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-z]{8}$"))
                    .match(qs(body["session"].get<std::string>()))
                    .hasMatch());
    // The authorization carries the id the service gave the session, which later ties the
    // statistics and the host's applied settings to it.
    EXPECT_EQ(provider->authorization()->sessionId, session["id"].get<qint64>());

    // What the host was asked to apply: names, not codes.
    ASSERT_TRUE(host->applied.has_value());
    // The service gets codes (CA, LOS_ANGELES) while the host gets display names, so the two must
    // not be compared by code.
    EXPECT_EQ((*host->applied)["state"], "California");
    EXPECT_EQ((*host->applied)["city"], "Los Angeles");
    EXPECT_EQ((*host->applied)["sessionId"], session["id"]);
    EXPECT_EQ((*host->applied)["webRtcProtection"], true);
    EXPECT_TRUE(host->confirmed);

    ASSERT_EQ(provider->recentConnections().size(), 1);
    const RecentConnection& recent = provider->recentConnections().first();
    // The key joins the country code, the region name in lower case and the city name in lower
    // case with '|', so "California" and "Los Angeles" become "US|california|los angeles".
    EXPECT_EQ(recent.key(), "US|california|los angeles");
    EXPECT_EQ(recent.countryName, "United States");
    EXPECT_EQ(recent.connectedAt, *provider->connectedAt());
    // The recents are also saved in preferences; this only checks that the saved text mentions the
    // city.
    EXPECT_TRUE(preferences->getString(AppProvider::kRecentsKeyPrefix + "1001")
                    ->contains(QStringLiteral("Los Angeles")));
    // The port of this connection is remembered under kLastProxyPortKey.
    EXPECT_EQ(preferences->getInt(AppProvider::kLastProxyPortKey), provider->authorization()->port);

    // Statistics go out without being waited for; usage is refreshed.
    ASSERT_TRUE(waitUntil([&] { return !server().state()["connection_stats"].empty(); }));
    const auto stats = server().state()["connection_stats"].at(0);
    EXPECT_EQ(stats["session_id"], session["id"]);
    EXPECT_EQ(stats["external_ip"], "127.0.0.2");
    EXPECT_EQ(stats["isp"], "Velmora Test Residential");
    EXPECT_EQ(countOf("/usage"), 1);

    run(provider->disconnect());
    EXPECT_FALSE(provider->authorization().has_value());
    EXPECT_FALSE(provider->diagnostics().has_value());
    EXPECT_FALSE(provider->isBusy());
    EXPECT_EQ(provider->errorMessage(), std::nullopt);
    EXPECT_FALSE(host->applied.has_value());
    EXPECT_FALSE(sessions().at(0)["open"].get<bool>());
    // Usage once while the session is still open, once after it closed.
    const auto paths = apiPaths();
    // Reads the last three API paths; the connect above already made more than three requests, so
    // the iterator arithmetic stays in range.
    const std::vector<std::string> tail(paths.end() - 3, paths.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"/usage", "/disconnect", "/usage"}));
    // Disconnecting clears the connection but not the list of recent connections.
    EXPECT_EQ(provider->recentConnections().size(), 1) << "the recent connection stays";
}

TEST_F(ConnectTest, SessionKeyFollowsTheRotation) {
    // The default rotation is sticky (see the body checks above), so each of the first two
    // connects sends a session key; sessions 0, 1 and 2 are the three connects in order.
    select("US");
    ASSERT_TRUE(connect());
    const QString firstKey = qs(sessions().at(0)["body"]["session"].get<std::string>());
    run(provider->disconnect());
    ASSERT_TRUE(connect());
    const QString secondKey = qs(sessions().at(1)["body"]["session"].get<std::string>());
    EXPECT_NE(firstKey, secondKey) << "a fresh key at each connect";
    run(provider->disconnect());

    // After switching to rotating, the body names the rotation and leaves out the session key
    // altogether.
    run(provider->setRotation(QStringLiteral("rotating")));
    ASSERT_TRUE(connect());
    EXPECT_FALSE(sessions().at(2)["body"].contains("session"));
    EXPECT_EQ(sessions().at(2)["body"]["rotation"], "rotating");
}

// Each failure point of the connect sequence: the message, whether the native proxy
// had to be stopped again, and whether a service session was opened (and so had to
// be closed, so that nothing is charged).
TEST_F(ConnectTest, EveryFailureReleasesWhatItStarted) {
    // nativeStarted expects exactly one disconnectProxy call to stop the native proxy again;
    // sessionOpened expects one connectProxy call, one recorded session closed again and one
    // /disconnect request.
    struct Case {
        const char* name;
        std::function<void(ConnectTest&)> arrange;
        QString message;
        bool nativeStarted;
        bool sessionOpened;
    };
    // Builds an arrange step that makes the host's connect fail with this code; with no message
    // the provider's own text for the code is expected, with one the host's text is shown as it
    // is.
    auto nativeFails = [](const char* code, std::optional<QString> message) {
        return [code, message](ConnectTest& t) {
            t.host->connectFailure = PlatformException(QString::fromUtf8(code), message);
        };
    };
    const std::vector<Case> cases = {
        {"direct address unknown",
         [](ConnectTest& t) {
             // Each of the three direct-address endpoints fails, so the sequence stops before any
             // session is opened.
             for (int endpoint = 1; endpoint <= 3; ++endpoint) {
                 t.server().setDirect(endpoint, "fail");
             }
         },
         kNoWorkingConnection, false, false},
        {"service error",
         [](ConnectTest& t) {
             // A 503 whose body has a message: the provider shows that message, and no session
             // exists to close.
             t.server().addFault(
                 {{"path", "/api/app/connect"},
                  {"status", 503},
                  {"body", R"({"message": "Residential gateways are busy right now."})"}});
         },
         QStringLiteral("Residential gateways are busy right now."), false, false},
        {"a country the service does not offer",
         [](ConnectTest& t) {
             // A country outside the service's catalogue is refused before any session is opened.
             t.provider->selectCountry(
                 CountryOption{QStringLiteral("PH"), QStringLiteral("Philippines")});
         },
         QStringLiteral("The selected country is not available."), false, false},
        {"engine unavailable, with the host's text",
         nativeFails("TUNNEL_ENGINE_UNAVAILABLE", QStringLiteral("The proxy engine is missing.")),
         QStringLiteral("The proxy engine is missing."), false, true},
        {"engine unavailable, no text", nativeFails("TUNNEL_ENGINE_UNAVAILABLE", std::nullopt),
         QStringLiteral("The secure VPN tunnel engine is not installed yet. No traffic was "
                        "routed and nothing was charged."),
         false, true},
        {"permission outstanding", [](ConnectTest& t) { t.host->connectReply = false; },
         QStringLiteral("Approve the Android VPN permission, then tap Connect again."), false,
         true},
        {"start failed, with the host's text",
         nativeFails("VPN_START_FAILED", QStringLiteral("The system proxy could not be set.")),
         QStringLiteral("The system proxy could not be set."), false, true},
        {"start failed, no text", nativeFails("VPN_START_FAILED", std::nullopt),
         QStringLiteral("macOS could not activate this proxy. Nothing was charged."), false, true},
        {"invalid exit address",
         [](ConnectTest& t) {
             t.server().addFault(
                 {{"path", "/ip-echo"}, {"status", 200}, {"body", R"({"ip": "not-an-address"})"}});
         },
         kNoWorkingConnection, true, true},
        {"exit is the direct address",
         [](ConnectTest& t) { run(t.provider->setProtocol(QStringLiteral("http"))); },
         kNoWorkingConnection, true, true},
        {"exit in another country", [](ConnectTest& t) { t.select("GB"); },
         QStringLiteral("The proxy returned the wrong country. Please try this location again."),
         true, true},
        {"confirmation refused", [](ConnectTest& t) { t.host->confirms = false; },
         kNoWorkingConnection, true, true},
    };
    // startOver comes before arrange so that each case starts from a fresh provider, host and
    // service and counts only its own calls and sessions.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        c.arrange(*this);

        EXPECT_FALSE(connect());
        EXPECT_EQ(provider->errorMessage(), c.message);
        EXPECT_FALSE(provider->authorization().has_value());
        EXPECT_FALSE(provider->diagnostics().has_value());
        EXPECT_FALSE(provider->isBusy());
        EXPECT_TRUE(provider->recentConnections().isEmpty());
        EXPECT_FALSE(host->applied.has_value()) << "nothing left applied";
        // Both engine-unavailable cases, the outstanding permission and both start failures open a
        // session but never start the native proxy, so only the later cases expect a
        // disconnectProxy.
        EXPECT_EQ(host->count(QStringLiteral("disconnectProxy")), c.nativeStarted ? 1 : 0);
        EXPECT_EQ(host->count(QStringLiteral("connectProxy")), c.sessionOpened ? 1 : 0);
        const auto opened = sessions();
        ASSERT_EQ(opened.size(), c.sessionOpened ? 1u : 0u);
        if (c.sessionOpened) {
            EXPECT_FALSE(opened.at(0)["open"].get<bool>()) << "the session was closed again";
            EXPECT_EQ(countOf("/disconnect"), 1);
        }
        // No case reaches the point where statistics are sent.
        EXPECT_TRUE(server().state()["connection_stats"].empty());
    }
}

// Each of these refusals is checked before any request: the API path count, the address lookups
// and the host's connectProxy calls stay unchanged.
TEST_F(ConnectTest, RefusalsContactNobody) {
    struct Case {
        const char* name;
        std::function<void(ConnectTest&)> arrange;
        bool answer;
        QString message;
    };
    const std::vector<Case> cases = {
        {"not signed in", [](ConnectTest& t) { run(t.auth->logout()); }, false,
         QStringLiteral("Please sign in before connecting.")},
        {"no country", [](ConnectTest& t) { t.provider->selectCountry(std::nullopt); }, false,
         QStringLiteral("Please sign in before connecting.")},
        {"a manual proxy is active", [](ConnectTest& t) { t.host->statusOverride = true; }, false,
         QStringLiteral("Disconnect the active proxy before starting another connection.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        c.arrange(*this);
        // Taken after arrange, because logout or the other arrange steps may themselves make
        // requests.
        const size_t requestsBefore = apiPaths().size();

        EXPECT_EQ(connect(), c.answer);
        EXPECT_EQ(provider->errorMessage(), c.message);
        EXPECT_FALSE(provider->isBusy());
        EXPECT_EQ(apiPaths().size(), requestsBefore);
        EXPECT_TRUE(server().addressRequests().empty()) << "no direct address looked up";
        EXPECT_EQ(host->count(QStringLiteral("connectProxy")), 0);
    }
}

// waitUntil first lets the statistics post, which connect does not await, land before the counts
// are taken, so only the second connect could change them.
TEST_F(ConnectTest, AlreadyConnectedAnswersTrueWithoutAnyCall) {
    select("US");
    ASSERT_TRUE(connect());
    ASSERT_TRUE(waitUntil([&] { return !server().state()["connection_stats"].empty(); }));
    const size_t requestsBefore = apiPaths().size();
    const size_t callsBefore = host->channel.calls.size();

    EXPECT_TRUE(connect());
    EXPECT_EQ(provider->errorMessage(), QStringLiteral("This connection is already active."));
    EXPECT_EQ(apiPaths().size(), requestsBefore);
    EXPECT_EQ(host->channel.calls.size(), callsBefore);
}

// Both connects start before either is run; the second must answer false and the first true, with
// one session between them.
TEST_F(ConnectTest, OnlyOneConnectRunsAtATime) {
    select("US");
    // Two presses in a row: the second answers false at once or after the host's
    // status, and never opens a second session.
    auto first = provider->connect();
    auto second = provider->connect();
    EXPECT_EQ(run(std::move(second)).value, false);
    EXPECT_EQ(run(std::move(first)).value, true);
    EXPECT_EQ(sessions().size(), 1u);

    run(provider->disconnect());
    // A press while a connect waits for the service is refused without a message.
    server().addFault({{"path", "/api/app/connect"}, {"delay_ms", 300}});
    auto slow = provider->connect();
    ASSERT_TRUE(waitUntil([&] { return provider->isBusy(); }));
    EXPECT_EQ(run(provider->connect()).value, false);
    EXPECT_EQ(provider->errorMessage(), std::nullopt);
    EXPECT_EQ(run(std::move(slow)).value, true);
    EXPECT_EQ(sessions().size(), 2u);
}

// A recent connection is matched against the current catalogue: the lowercase "us" still finds US,
// but the unknown region Atlantis drops both region and city, so only the country is connected.
TEST_F(ConnectTest, ConnectRecentUsesWhatTheCatalogueStillHas) {
    // The region no longer exists: the country alone.
    RecentConnection gone;
    gone.countryName = QStringLiteral("United States");
    gone.countryCode = QStringLiteral("us");
    gone.state = QStringLiteral("Atlantis");
    gone.city = QStringLiteral("Los Angeles");
    EXPECT_TRUE(run(provider->connectRecent(gone)).value.value());
    EXPECT_EQ(provider->selectedCountry(), (CountryOption{"US", "United States"}));
    EXPECT_FALSE(provider->selectedState().has_value());
    EXPECT_FALSE(provider->selectedCity().has_value());
    const auto body = sessions().at(0)["body"];
    EXPECT_EQ(body["country"], "US");
    EXPECT_FALSE(body.contains("state"));
    EXPECT_FALSE(body.contains("city"));

    // Refused while connected, without touching the selection.
    RecentConnection london;
    london.countryName = QStringLiteral("United Kingdom");
    london.countryCode = QStringLiteral("GB");
    london.city = QStringLiteral("london");
    // Refused while connected: the answer is false and the selection stays on US.
    EXPECT_FALSE(run(provider->connectRecent(london)).value.value());
    EXPECT_EQ(provider->selectedCountry()->countryCode, "US");
    run(provider->disconnect());

    // A city of the country's own list, matched regardless of case.
    EXPECT_FALSE(run(provider->connectRecent(london)).value.value()) << "its exit is in the US";
    EXPECT_EQ(provider->selectedCity()->code, "LONDON");
    EXPECT_EQ(sessions().at(1)["body"]["city"], "LONDON");
}

TEST_F(ConnectTest, DisconnectFailures) {
    select("US");
    ASSERT_TRUE(connect());

    // The device refuses: the connection stays shown.
    host->disconnects = false;
    // When the host will not disconnect, the service is not told, and the connection stays in
    // place.
    run(provider->disconnect());
    EXPECT_TRUE(provider->authorization().has_value());
    EXPECT_EQ(provider->errorMessage(),
              QStringLiteral("The native proxy could not be disconnected."));
    EXPECT_FALSE(provider->isBusy());
    EXPECT_EQ(countOf("/disconnect"), 0);

    // The device lets go, the service does not confirm: Idle, with the message.
    host->disconnects = true;
    server().addFault({{"path", "/api/app/disconnect"}, {"status", 500}});
    // The host lets go but the service answers 500: the provider goes idle and only reports that
    // cleanup could not be confirmed.
    run(provider->disconnect());
    EXPECT_FALSE(provider->authorization().has_value());
    EXPECT_EQ(
        provider->errorMessage(),
        QStringLiteral(
            "Proxy disconnected on this device, but account cleanup could not be confirmed."));
    EXPECT_FALSE(provider->isBusy());

    // Without a residential connection, only the device is asked.
    host->disconnects = false;
    run(provider->disconnect());
    EXPECT_EQ(provider->errorMessage(),
              QStringLiteral("The proxy could not be disconnected completely."));
    host->disconnects = true;
    const int asked = host->count(QStringLiteral("disconnectProxy"));
    run(provider->disconnect());
    EXPECT_EQ(host->count(QStringLiteral("disconnectProxy")), asked + 1);
    // countOf counts the failed /disconnect above, so it stays at 1: with no residential
    // connection left, only the host is asked.
    EXPECT_EQ(countOf("/disconnect"), 1);
}

// errorDisplay is shortened to 400 ms and the provider rebuilt with it; with no country selected
// each connect is refused and sets an error message.
TEST_F(ConnectTest, AnErrorSetAgainKeepsItsFullTime) {
    Timing quick = timing();
    quick.errorDisplay = std::chrono::milliseconds(400);
    provider = makeProvider(quick);
    provider->selectCountry(std::nullopt);

    connect();
    run(QCoro::sleepFor(std::chrono::milliseconds(250)));
    QElapsedTimer sinceSecond;
    // Setting the message again at about 250 ms must restart its 400 ms display rather than keep
    // the first one's timer.
    connect();
    sinceSecond.start();
    ASSERT_TRUE(provider->errorMessage().has_value());
    ASSERT_TRUE(waitUntil([&] { return !provider->errorMessage().has_value(); }));
    // The first setting's timer would have cleared it some 150 ms after the second;
    // timers may fire a little early, so the bound leaves room below 400 ms.
    EXPECT_GE(sinceSecond.elapsed(), 300);
}

} // namespace
} // namespace velmora
