// The home window's controllers against the stand-in service and a scripted
// native host: the start sequence, the guarded sync and the ticks, sign-out,
// the usage history and the settings.
#include "scripted_host.h"
#include "services/platform_capabilities.h"
#include "shell_test_fixture.h"
#include "ui/controllers/dashboard_controller.h"
#include "ui/controllers/history_controller.h"
#include "ui/controllers/home_controller.h"
#include "ui/controllers/settings_controller.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QTest>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::qs;
using testing::run;

// The host's answer when nothing is connected. The default responder also falls back to it once
// the host is told to disconnect, so a later sync sees both connections gone.
const Json kOffline = {{"phase", "offline"}};
// A residential connection as the host reports it. Syncing the app holder against this snapshot
// makes isConnected() true, which the quota and sign-out tests need before they start.
const Json kResidentialInForce = {{"phase", "connected"}, {"connectionType", "residential"},
                                  {"sessionId", 5001},    {"accountId", "1001"},
                                  {"countryCode", "US"},  {"country", "United States"}};
// A manual connection on profile-1. The proxy holder's sync takes its activeProfileId from it, and
// the app holder treats it as no residential connection.
const Json kProfileInForce = {
    {"phase", "connected"}, {"connectionType", "manual"}, {"profileId", "profile-1"}};

// Spins the event loop for `span`.
void spin(std::chrono::milliseconds span) {
    // Each processEvents pass returns after at most 5 ms, so the clock is checked often. The loop
    // keeps running the whole span even when no events are pending, which lets timers and resumed
    // coroutines run in between.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < span.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// Adds a scripted native host to the shell fixture. Tests change what the host reports by
// assigning `snapshot` and then syncing a holder, or by replacing `host.respond` outright.
class HomeTest : public testing::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // PlatformCapabilities is reached through static calls, so an answer from an earlier test
        // would otherwise still be known here. Settings tests wait for a fresh answer.
        PlatformCapabilities::forget();
        // getConnectionState serves the current snapshot. disconnectProxy resets the snapshot to
        // offline and reports success, so a sync after a disconnect sees nothing connected. Every
        // other method gets null.
        host.respond = [this](const QString& method, const Json&) -> Json {
            if (method == QLatin1String("getConnectionState")) {
                return snapshot;
            }
            if (method == QLatin1String("disconnectProxy")) {
                snapshot = kOffline;
                return true;
            }
            return nullptr;
        };
    }

    // Builds the context with the given timing and signs in the demo account. EXPECT rather than
    // ASSERT lets a failed login show up without aborting inside a helper that returns a
    // reference.
    AppContext& makeSignedInContext(Timing timing = shortTiming()) {
        makeContext(timing);
        const auto outcome = run(context->auth()->login(testing::kDemoEmail, "demo-pass-2025"));
        EXPECT_EQ(outcome.value, AuthLoginOutcome::authenticated);
        return *context;
    }

    // The service paths requested so far, under /api/app, in order.
    std::vector<std::string> requestedPaths() {
        std::vector<std::string> paths;
        const Json state = server().state();
        for (const auto& request : state["requests"]) {
            paths.push_back(request["path"].get<std::string>());
        }
        return paths;
    }

    // Counts exact path matches. For example, requestsTo("/usage") counts the entries equal to
    // "/api/app/usage".
    int requestsTo(const std::string& path) {
        const auto paths = requestedPaths();
        return static_cast<int>(std::count(paths.begin(), paths.end(), "/api/app" + path));
    }

    // Counts how often the host was asked `method` across the calls the scripted host has recorded
    // since it was last cleared.
    int channelCalls(const QString& method) const {
        const auto methods = host.methods();
        return static_cast<int>(std::count(methods.begin(), methods.end(), method));
    }

    // A settings screen asks the host for its capabilities at once; the answer is awaited,
    // so that no question is left waiting when the test ends.
    static void awaitCapabilities() {
        // qWaitFor gives up after its default timeout of five seconds, and the ASSERT then stops
        // the calling test.
        ASSERT_TRUE(QTest::qWaitFor([] { return PlatformCapabilities::known().has_value(); }));
    }

    // A fresh fixture is built for each test, so every test starts with the host reporting
    // offline.
    Json snapshot = kOffline;
    testing::ScriptedHost host;
};

// ---- Start sequence, sync and ticks ------------------------------------------------

TEST_F(HomeTest, TheStartSequenceRefreshesTheQuotaThenInitializesThenSyncs) {
    makeSignedInContext();
    // The proxy holder's load may itself ask the host. Awaiting it before clearing the calls
    // leaves only the start sequence's calls to count.
    run(context->proxy()->waitUntilLoaded());
    host.calls.clear();
    // A slow quota answer shows that initialization waits for it.
    server().addFault({{"path", "/api/app/usage"}, {"delay_ms", 200}});
    // Records how many usage requests had reached the service when the app holder first reported
    // loading. A value of 1 shows that the quota request went out before initialization began.
    std::optional<int> usageAnswersAtInitialize;
    QObject::connect(context->app(), &AppProvider::changed, [&] {
        if (context->app()->isLoading() && !usageAnswersAtInitialize) {
            usageAnswersAtInitialize = requestsTo("/usage");
        }
    });
    std::optional<bool> initializedAtFirstSync;
    // Notes whether the app holder was already initialized when the first state question arrived,
    // then answers offline.
    host.respond = [&](const QString& method, const Json&) -> Json {
        if (method == QLatin1String("getConnectionState") && !initializedAtFirstSync) {
            initializedAtFirstSync = context->app()->isInitialized();
        }
        return kOffline;
    };
    HomeController home;

    run(home.startSequence());

    EXPECT_EQ(usageAnswersAtInitialize, 1);
    EXPECT_EQ(initializedAtFirstSync, true);
    // One question serves both holders, since they share a single snapshot.
    EXPECT_EQ(channelCalls("getConnectionState"), 1) << "one snapshot for both holders";
    EXPECT_FALSE(home.syncInProgress());
}

TEST_F(HomeTest, ASlowSyncMakesTheTicksSkipTheirOwn) {
    Timing timing = shortTiming();
    // A 30 ms sync tick is much faster than the 200 ms sync. The hour-long quota tick keeps quota
    // work out of the second being watched.
    timing.homeSyncTick = 30ms;
    timing.quotaRefreshTick = 1h;
    makeContext(timing);
    run(context->proxy()->waitUntilLoaded());
    host.calls.clear();
    int inFlight = 0;
    int mostInFlight = 0;
    // Every state question takes 200 ms. inFlight counts the questions open at once and
    // mostInFlight keeps the highest count seen.
    host.respondLater = [&](QString method, Json) -> QCoro::Task<Json> {
        if (method != QLatin1String("getConnectionState")) {
            co_return Json(nullptr);
        }
        mostInFlight = std::max(mostInFlight, ++inFlight);
        co_await QCoro::sleepFor(200ms);
        --inFlight;
        co_return Json(kOffline);
    };
    bool sawSyncRunning = false;
    {
        // The controller lives only in this block, so leaving it closes the screen while a sync
        // may still be running.
        HomeController home;
        QObject::connect(&home, &HomeController::syncInProgressChanged,
                         [&] { sawSyncRunning = sawSyncRunning || home.syncInProgress(); });
        home.setUp();
        // With 200 ms per sync, one second allows about five syncs back to back, which is why the
        // bounds below are 3 to 6.
        spin(1000ms);
    }
    spin(250ms); // the last sync ends; the closed screen starts none

    const int syncs = channelCalls("getConnectionState");
    EXPECT_EQ(mostInFlight, 1) << "one snapshot for both holders, never two syncs";
    EXPECT_GE(syncs, 3);
    // 1000 ms / 30 ms ≈ 33 ticks.
    EXPECT_LE(syncs, 6) << "a 30 ms tick without the guard would start about 33";
    EXPECT_TRUE(sawSyncRunning);
    // The 200 ms spin below must add no host call once the closing sync has ended.
    const int afterClose = static_cast<int>(host.calls.size());
    spin(200ms);
    EXPECT_EQ(static_cast<int>(host.calls.size()), afterClose) << "the timers stopped";
}

TEST_F(HomeTest, AFailedSyncClearsTheMarkSoThatTheNextTickTriesAgain) {
    makeContext();
    run(context->proxy()->waitUntilLoaded());
    // Every host call throws. The sync must still clear its in-progress mark, or the second call
    // below would be skipped and the call count would not grow.
    host.respond = [](const QString&, const Json&) -> Json {
        throw PlatformException(QStringLiteral("BROKEN"), QStringLiteral("host gone"));
    };
    HomeController home;

    run(home.syncNativeState());
    EXPECT_FALSE(home.syncInProgress());
    const auto before = host.calls.size();
    run(home.syncNativeState());
    EXPECT_GT(host.calls.size(), before);
}

TEST_F(HomeTest, TheQuotaTickFollowsTheResidentialConnection) {
    struct Case {
        const char* name;
        bool connected;
        Json hostAtTick;
        int stateQuestions;
        int usageRequests;
        bool connectedAfter;
    };
    // The fields give the name, whether the app holder is connected before the tick, the host's
    // answer at the tick, the expected state questions, the expected new usage requests and
    // whether the holder is connected afterwards. In the third case the sync finds a profile
    // instead, so the holder disconnects and no quota request is made.
    const Case cases[] = {
        {"no residential connection: the session's quota", false, kOffline, 0, 1, false},
        {"connected: sync, then the holder's quota", true, kResidentialInForce, 1, 1, true},
        {"replaced by a profile at the sync: no quota", true, kProfileInForce, 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The service and context are rebuilt for each case, so each starts from a new session and
        // an empty request log.
        server().reset();
        makeSignedInContext();
        run(context->proxy()->waitUntilLoaded());
        // The holder is first connected against the residential snapshot. Only then is the host
        // switched to the answer the tick should see.
        if (c.connected) {
            snapshot = kResidentialInForce;
            run(context->app()->syncNativeState());
            ASSERT_TRUE(context->app()->isConnected());
        }
        snapshot = c.hostAtTick;
        host.calls.clear();
        const int usageBefore = requestsTo("/usage");
        HomeController home;

        run(home.quotaTick());

        EXPECT_EQ(channelCalls("getConnectionState"), c.stateQuestions);
        EXPECT_EQ(requestsTo("/usage") - usageBefore, c.usageRequests);
        EXPECT_EQ(context->app()->isConnected(), c.connectedAfter);
    }
}

TEST_F(HomeTest, SelectingHistoryCountsGenerationsAndManualModeShowsOnlyTheFirstSection) {
    makeContext();
    HomeController home;
    // Before sign-in the screen is in manual mode: the pick of section 2 shows section 0 and only
    // one section exists. After login the earlier pick of 2 is shown.
    home.selectSection(2);
    EXPECT_EQ(home.shownSection(), 0) << "manual mode";
    EXPECT_EQ(home.title(), "Manual proxies");
    EXPECT_EQ(home.sections().size(), 1);

    run(context->auth()->login(testing::kDemoEmail, "demo-pass-2025"));
    EXPECT_EQ(home.shownSection(), 2);
    EXPECT_EQ(home.title(), "Settings");
    home.selectSection(1);
    // Picking the same section twice still gives generation 2, so a repeated pick counts.
    home.selectSection(1);
    EXPECT_EQ(home.historyGeneration(), 2);
    EXPECT_EQ(home.accountName(), "Demo User");
    EXPECT_EQ(home.accountInitial(), "D");
}

// ---- Sign-out and residential data ----------------------------------------------

TEST_F(HomeTest, SignOutDisconnectsBothConnectionsBeforeTheSessionEnds) {
    makeSignedInContext();
    // Starting at /home means the /login route checked at the end can only come from the sign-out.
    context->navigator()->replace("/home");
    // Both connections are made in force, the profile through the proxy holder and the residential
    // one through the app holder, so the sign-out has two disconnects to order.
    snapshot = kProfileInForce;
    run(context->proxy()->syncNativeState());
    ASSERT_EQ(context->proxy()->activeProfileId(), QString("profile-1"));
    snapshot = kResidentialInForce;
    run(context->app()->syncNativeState());
    ASSERT_TRUE(context->app()->isConnected());
    host.calls.clear();
    // What had reached the service each time the host was told to disconnect.
    std::vector<std::pair<int, int>> logoutsAndDisconnectsAtHostDisconnect;
    host.respond = [&](const QString& method, const Json&) -> Json {
        if (method == QLatin1String("disconnectProxy")) {
            logoutsAndDisconnectsAtHostDisconnect.emplace_back(requestsTo("/logout"),
                                                               requestsTo("/disconnect"));
            return true;
        }
        return method == QLatin1String("getConnectionState") ? Json(kOffline) : Json(nullptr);
    };
    HomeController home;

    run(home.signOutInOrder());

    ASSERT_EQ(logoutsAndDisconnectsAtHostDisconnect.size(), 2u);
    // (0,0) means the residential connection was dropped at the host before any service call.
    // (0,1) means the service's /disconnect came next, then the profile. /logout follows both.
    EXPECT_EQ(logoutsAndDisconnectsAtHostDisconnect[0], std::make_pair(0, 0))
        << "the residential connection first";
    EXPECT_EQ(logoutsAndDisconnectsAtHostDisconnect[1], std::make_pair(0, 1))
        << "its service session closed, then the profile";
    EXPECT_EQ(requestsTo("/logout"), 1);
    EXPECT_FALSE(context->app()->isConnected());
    EXPECT_FALSE(context->proxy()->activeProfileId().has_value());
    EXPECT_FALSE(context->auth()->isSignedIn());
    EXPECT_EQ(context->navigator()->currentRoute(), "/login");
}

TEST_F(HomeTest, SignOutWithoutConnectionsOnlyEndsTheSessionOnceWhenPressedTwice) {
    makeSignedInContext();
    HomeController home;
    // signOut is not awaited and signOutInOrder follows at once, like a double press. Only one
    // /logout may result.
    home.signOut();
    run(home.signOutInOrder());
    // The route changes a turn after the session ends.
    for (int turn = 0; turn < 300 && context->navigator()->currentRoute() != u"/login"; ++turn) {
        spin(10ms);
    }
    EXPECT_FALSE(context->auth()->isSignedIn());
    EXPECT_EQ(channelCalls("disconnectProxy"), 0);
    EXPECT_EQ(requestsTo("/logout"), 1);
    EXPECT_EQ(context->navigator()->currentRoute(), "/login");
}

TEST_F(HomeTest, OpeningResidentialDataRereadsTheAccountEvenWhenTheSessionIsRefused) {
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "opened");
        server().reset();
        makeSignedInContext();
        // A fresh opener per case keeps the first case's opened address out of the second case's
        // count.
        opener = std::make_shared<MemoryUrlOpener>();
        UrlOpener::setInstance(opener);
        if (refused) {
            server().addFault({{"path", "/api/app/web-session"},
                               {"status", 500},
                               {"body", R"({"message":"Website unavailable."})"}});
        }
        HomeController home;

        run(home.openResidentialDataPage());

        EXPECT_EQ(opener->opened().size(), refused ? 0 : 1);
        if (!refused) {
            // The redirect target /residential-gb appears URL-encoded in the opened address.
            EXPECT_TRUE(opener->opened().at(0).toString().contains("redirect=%2Fresidential-gb"))
                << opener->opened().at(0).toString().toStdString();
        }
        // When refused, the service's own message reaches the message bar. The account is reread
        // exactly once in both cases.
        EXPECT_EQ(context->messageBarText(), refused ? "Website unavailable." : "");
        EXPECT_EQ(requestsTo("/account"), 1);
    }
}

// The dashboard in the first section: a refresh whose account answer cannot be read
// still ends, so that the next pull (or the one after a purchase) refreshes again.
TEST_F(HomeTest, ADashboardRefreshEndsWhenTheAccountCannotBeRead) {
    makeSignedInContext();
    DashboardController dashboard;
    // With this setting the refresh goes ahead here even though the account answer cannot be read.
    dashboard.setAccountRequired(false);
    // The service answers 200, but "name" is a number, so the account in the body cannot be read.
    server().addFault({{"path", "/api/app/account"},
                       {"status", 200},
                       {"body", R"({"account": {"id": 7, "name": 42}})"}});

    run(dashboard.doRefresh());
    EXPECT_FALSE(dashboard.isRefreshing());
    EXPECT_EQ(requestsTo("/account"), 1);

    // A second refresh reaching the service shows the first did not leave the dashboard marked as
    // refreshing.
    run(dashboard.doRefresh());
    EXPECT_EQ(requestsTo("/account"), 2) << "the next pull refreshes again";
    EXPECT_FALSE(dashboard.isRefreshing());
}

// ---- Usage history ----------------------------------------------------------------

// Waits for the load in progress to end.
bool finished(HistoryController& history) {
    QElapsedTimer clock;
    clock.start();
    // Gives up after five seconds and then returns false; callers ASSERT on the result.
    while (history.loading() && clock.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return !history.loading();
}

// Builds `sessions` entries that share one usage and the country code US, each numbered by
// `index`. For example, historyOf(3, 0) gives three sessions that used no data.
Json historyOf(int sessions, double eachGb) {
    Json list = Json::array();
    for (int i = 0; i < sessions; ++i) {
        list.push_back({{"usage_delta_gb", eachGb}, {"target_country", "US"}, {"index", i}});
    }
    return {{"sessions", list}};
}

TEST_F(HomeTest, HistoryListsTheFirstFifteenSessionsThatUsedData) {
    makeSignedInContext();
    HistoryController history;
    // The controller starts a load as soon as it is built, so it is already loading here.
    EXPECT_TRUE(history.loading());
    EXPECT_EQ(history.outcome(), "loading");
    ASSERT_TRUE(finished(history));
    EXPECT_FALSE(history.loading());
    EXPECT_EQ(history.outcome(), "sessions");
    // Loaded before any catalogue: the code stands in for the name until one arrives.
    ASSERT_FALSE(history.sessionCards().isEmpty());
    // The country code stands in for the name until the locations catalogue arrives.
    EXPECT_EQ(history.sessionCards()[0].countryName, "US");
    int renamed = 0;
    QObject::connect(&history, &HistoryController::changed, [&] { ++renamed; });
    // Loading the catalogue renames the cards, and this takes exactly one change notification.
    run(context->app()->preloadLocations());
    EXPECT_EQ(renamed, 1);

    const QList<HistorySession> shown = history.sessionCards();
    ASSERT_EQ(shown.size(), 3) << "the 0 GB session is left out";
    const HistorySession& first = shown[0];
    EXPECT_EQ(first.countryName, "United States");
    EXPECT_EQ(first.locationLine, "Austin, Texas");
    EXPECT_EQ(first.usedAmount, "1280 MB");
    EXPECT_FALSE(first.dateLine.isEmpty());
    // The screen reader hears the renamed country too.
    EXPECT_TRUE(first.spokenText.startsWith("Session in Austin, Texas, United States, "))
        << first.spokenText.toStdString();
    // This session's usage arrives as text in the service data and is still formatted in MB.
    EXPECT_EQ(shown[2].usedAmount, "256 MB") << "a number given as text";
    EXPECT_EQ(shown[2].locationLine, "London");

    Json many = historyOf(20, 0.5);
    // A leading 0 GB session, then twenty of 0.5 GB. The zero one is dropped and fifteen of the
    // twenty are kept, so the first shown uses 0.5.
    many["sessions"].insert(many["sessions"].begin(), Json{{"usage_delta_gb", 0}});
    server().addFault({{"path", "/api/app/history"}, {"status", 200}, {"body", many.dump()}});
    run(history.load());
    ASSERT_EQ(history.sessions().size(), 15);
    EXPECT_EQ(history.sessions().front().usageDeltaGb, 0.5);
}

TEST_F(HomeTest, HistoryOutcomes) {
    struct Case {
        const char* name;
        Json fault;
        QString outcome;
    };
    const Case cases[] = {
        {"server error", {{"status", 500}, {"body", R"({"message":"Down."})"}}, "unavailable"},
        {"connection reset", {{"reset", true}}, "unavailable"},
        {"not JSON, read as an empty answer", {{"status", 200}, {"body", "<html>"}}, "empty"},
        {"no sessions key", {{"status", 200}, {"body", "{}"}}, "empty"},
        {"only unused sessions", {{"status", 200}, {"body", historyOf(3, 0).dump()}}, "empty"},
        {"sessions", {{"status", 200}, {"body", historyOf(1, 0.01).dump()}}, "sessions"},
    };
    // Each case adds its own fault, and a new controller loads on construction, so each case reads
    // its own answer.
    makeSignedInContext();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json fault = c.fault;
        fault["path"] = "/api/app/history";
        server().addFault(fault);
        HistoryController history;
        ASSERT_TRUE(finished(history));
        EXPECT_EQ(history.outcome(), c.outcome);
    }
}

TEST_F(HomeTest, OnlyTheNewestHistoryLoadIsFollowed) {
    makeSignedInContext();
    server().addFault({{"path", "/api/app/history"},
                       {"status", 200},
                       {"delay_ms", 400},
                       {"body", historyOf(2, 1).dump()}});
    // Built with a 400 ms delay fault in place, so the load started by construction is the slow
    // one.
    HistoryController history; // the slow load
    spin(50ms);
    // After 50 ms a second load meets a 500 and ends as unavailable while the slow one is still
    // pending.
    server().addFault({{"path", "/api/app/history"}, {"status", 500}});
    run(history.load());
    ASSERT_EQ(history.outcome(), "unavailable");

    // 600 ms is enough for the 400 ms answer. It must not replace the newer outcome or fill the
    // list.
    spin(600ms); // the slow answer arrives and is ignored
    EXPECT_EQ(history.outcome(), "unavailable");
    EXPECT_TRUE(history.sessions().isEmpty());
}

TEST_F(HomeTest, AddDataOpensTheSignedPageThenRereadsTheAccountAndReloads) {
    makeSignedInContext();
    HistoryController history;
    ASSERT_TRUE(finished(history));
    const int historyLoads = requestsTo("/history");

    // Opens the signed page, rereads the account, then reloads the list. The last request in the
    // log must be the history load.
    run(history.addResidentialData());

    ASSERT_EQ(opener->opened().size(), 1);
    EXPECT_TRUE(opener->opened().at(0).toString().contains("redirect=%2Fresidential-gb"));
    EXPECT_EQ(requestsTo("/account"), 1);
    EXPECT_EQ(requestsTo("/history"), historyLoads + 1);
    const auto paths = requestedPaths();
    EXPECT_EQ(paths.back(), "/api/app/history") << "the list reloads after the account";
}

// ---- Settings ---------------------------------------------------------------------

TEST_F(HomeTest, EveryPickGoesToItsSetterEvenTheCurrentValue) {
    makeSignedInContext();
    SettingsController settings;
    awaitCapabilities();
    AppProvider* app = context->app();
    struct Case {
        QString field;
        QString value;
        QString key;
        std::function<QString()> read;
    };
    // "http" is chosen twice. Because the stored key is removed before each case, finding it
    // stored again shows the setter ran even when the value was already current.
    const Case cases[] = {
        {"protocol", "http", AppProvider::kProtocolKey,
         [app] {
             return app->protocol();
         }},
        {"protocol", "http", AppProvider::kProtocolKey,
         [app] {
             return app->protocol();
         }},
        {"rotation", "rotating", AppProvider::kRotationKey,
         [app] {
             return app->rotation();
         }},
        {"rotation", "sticky", AppProvider::kRotationKey,
         [app] {
             return app->rotation();
         }},
        {"stickyLifetime", "1d", AppProvider::kStickyLifetimeKey,
         [app] {
             return app->stickyLifetime();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.field + "=" + c.value).toStdString());
        // Clearing the stored key means the check after choose can only pass if the setter stored
        // it again.
        preferences->remove(c.key);
        QSignalSpy notified(app, &AppProvider::changed);

        settings.choose(c.field, c.value);

        EXPECT_EQ(notified.count(), 1);
        EXPECT_EQ(c.read(), c.value);
        EXPECT_EQ(preferences->getString(c.key), c.value) << "stored, so the setter ran";
    }
    QSignalSpy notified(app, &AppProvider::changed);
    // A field the settings do not know changes nothing and notifies nothing.
    settings.choose("nothing", "http");
    EXPECT_EQ(notified.count(), 0);
}

TEST_F(HomeTest, SettingsShowTheHoldersValues) {
    makeSignedInContext();
    SettingsController settings;
    awaitCapabilities();
    EXPECT_EQ(settings.accountName(), "Demo User");
    EXPECT_EQ(settings.email(), testing::kDemoEmail);
    EXPECT_EQ(settings.walletBalance(), "$42.50");
    EXPECT_TRUE(settings.offersStickyDuration());
    run(context->app()->setRotation("rotating"));
    // Once rotation is "rotating", the sticky duration is no longer offered.
    EXPECT_FALSE(settings.offersStickyDuration());
}

// The switch can be used only where the host says it applies the protection;
// elsewhere it says why, and the stored choice waits for a host that can.
TEST_F(HomeTest, TheWebRtcSwitchFollowsWhatTheHostCanApply) {
    const QString on = "Enabled by default for Chrome sessions";
    const QString off = "Disabled; Chrome may expose the direct IP";
    const QString unavailable =
        "Not available on this system: Velmora applies WebRTC protection on macOS only.";
    struct Case {
        const char* name;
        std::function<Json()> answer;
        bool available;
    };
    // Wraps a fixed JSON answer in a callable, so each case's answer can be built when the host is
    // asked.
    auto answering = [](Json answer) {
        return [answer] {
            return answer;
        };
    };
    // Only the macOS answer counts as available. The GNOME answer, a missing host method and a
    // flag given as the string "true" all leave the switch unavailable.
    const std::vector<Case> cases = {
        {"macOS",
         answering(
             {{"backend", "macos"}, {"webRtcProtection", true}, {"administratorApproval", true}}),
         true},
        {"GNOME",
         answering(
             {{"backend", "gnome"}, {"webRtcProtection", false}, {"administratorApproval", false}}),
         false},
        {"missing method",
         []() -> Json { throw MissingPluginException(kVpnChannel, "getPlatformCapabilities"); },
         false},
        {"wrong kind", answering({{"backend", "macos"}, {"webRtcProtection", "true"}}), false},
    };
    makeSignedInContext();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case forgets the previous answer and stores protection as on, so what happens when
        // the switch is turned off depends only on this case's answer.
        PlatformCapabilities::forget();
        preferences->setBool(AppProvider::kWebRtcProtectionKey, true);
        run(context->app()->setWebRtcProtection(true));
        // `c` is captured by reference. This holds because the vector element outlives the case's
        // iteration.
        host.respond = [&c](const QString& method, const Json&) -> Json {
            return method == QLatin1String("getPlatformCapabilities") ? c.answer() : kOffline;
        };
        SettingsController settings;
        QSignalSpy notified(&settings, &SettingsController::changed);
        // Until the host answers the switch is unavailable, yet the subtitle already shows the
        // stored choice.
        EXPECT_FALSE(settings.webRtcAvailable()) << "not before the host has answered";
        EXPECT_EQ(settings.webRtcSubtitle(), on);

        ASSERT_TRUE(QTest::qWaitFor([] { return PlatformCapabilities::known().has_value(); }));
        EXPECT_GE(notified.count(), 1) << "the answer reaches the bindings";
        EXPECT_EQ(settings.webRtcAvailable(), c.available);
        EXPECT_EQ(settings.webRtcSubtitle(), c.available ? on : unavailable);

        // Where the host can apply it, turning the switch off stores false. Elsewhere the stored
        // true is left waiting, so the stored value equals !available.
        settings.setWebRtcProtection(false);
        spin(50ms);
        EXPECT_EQ(preferences->getBool(AppProvider::kWebRtcProtectionKey), !c.available);
        EXPECT_EQ(settings.webRtcProtection(), !c.available);
        EXPECT_EQ(settings.webRtcSubtitle(), c.available ? off : unavailable);
    }
}

TEST_F(HomeTest, AddFundsAndInformationPagesOpenTheirAddresses) {
    makeSignedInContext();
    SettingsController settings;
    // The wallet page opens with its redirect, and the account is reread afterwards to show the
    // new balance.
    run(settings.addWalletFunds());
    ASSERT_EQ(opener->opened().size(), 1);
    EXPECT_TRUE(opener->opened().at(0).toString().contains("redirect=%2Fwallet"));
    EXPECT_EQ(requestsTo("/account"), 1) << "the new balance is read";

    settings.openInformationPage("/privacy");
    // A path climbing out with ".." opens nothing, so only two addresses are opened in all.
    settings.openInformationPage("/../admin");
    // openInformationPage is not awaited, so the test waits 200 ms for the opener.
    spin(200ms);
    ASSERT_EQ(opener->opened().size(), 2);
    EXPECT_EQ(opener->opened().at(1).toString(), qs(server().baseUrl()) + "/privacy");
    // The single web-session request is the wallet's; the privacy page opens the service's base
    // address plus its path directly.
    EXPECT_EQ(requestsTo("/web-session"), 1) << "information pages need no session";
}

} // namespace
} // namespace velmora
