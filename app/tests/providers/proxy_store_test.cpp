// The proxy profile holder without network: storing profiles and their passwords,
// restoring the connection state at start, keeping in step with the host, the
// self-clearing error, disposal and what the screens bind to.
#include "proxy_provider_fixture.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QVariantMap>
#include <vector>

namespace velmora {
namespace {

using testing::manualProfile;
using testing::ProxyProviderTest;
using testing::run;
using testing::withLogin;
using namespace std::chrono_literals;

const QString kForeign =
    QStringLiteral("Disconnect the active proxy before starting another connection.");

Json record(const char* id, std::optional<const char*> password = std::nullopt) {
    ProxyProfile profile = manualProfile(QString::fromUtf8(id), 3128);
    if (password) {
        profile = withLogin(profile, QStringLiteral("user"), QString::fromUtf8(*password));
    }
    return profile.toJson();
}

using ProxyStoreTest = ProxyProviderTest;

TEST_F(ProxyStoreTest, SavingReplacesInPlaceAndPutsNewProfilesOnTop) {
    start();
    for (const char* id : {"a", "b", "c"}) {
        finish(provider->saveProxy(manualProfile(QString::fromUtf8(id), 8080)));
    }
    EXPECT_EQ(ids(), (QStringList{"c", "b", "a"}));

    ProxyProfile edited = withLogin(manualProfile("b", 9090), "bob", "b-secret");
    edited.name = QStringLiteral("Renamed");
    finish(provider->saveProxy(edited));

    EXPECT_EQ(ids(), (QStringList{"c", "b", "a"}));
    EXPECT_EQ(provider->profiles().at(1), edited);
    EXPECT_EQ(notifications, 4);
    const std::vector<Json> stored = storedRecords();
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[1]["name"], "Renamed");
    EXPECT_EQ(stored[1]["port"], 9090);
    EXPECT_EQ(stored[1]["username"], "bob");
    EXPECT_TRUE(stored[1]["password"].is_null()) << stored[1].dump();
    EXPECT_EQ(storedPassword("b"), QStringLiteral("b-secret"));

    // Without a password the entry goes too.
    finish(provider->saveProxy(manualProfile("b", 9090)));
    EXPECT_EQ(storedPassword("b"), std::nullopt);
}

TEST_F(ProxyStoreTest, AFreshStartReadsProfilesAndPasswordsBack) {
    start();
    finish(provider->saveProxy(withLogin(manualProfile("a", 3128), "ann", "a-secret")));
    finish(provider->saveProxy(manualProfile("b", 1080, "socks5")));
    provider.reset();

    start();
    ASSERT_EQ(ids(), (QStringList{"b", "a"}));
    EXPECT_EQ(provider->profiles().at(1).password, QStringLiteral("a-secret"));
    EXPECT_EQ(provider->profiles().at(0).protocol, QStringLiteral("socks5"));
}

TEST_F(ProxyStoreTest, DeletingRemovesTheProfileAndItsPassword) {
    start();
    finish(provider->saveProxy(withLogin(manualProfile("a", 3128), "ann", "a-secret")));
    finish(provider->saveProxy(manualProfile("b", 3128)));
    host.forgetCalls();

    finish(provider->deleteProxy("a"));

    EXPECT_EQ(ids(), QStringList{"b"});
    EXPECT_EQ(storedRecords().size(), 1u);
    EXPECT_EQ(storedPassword("a"), std::nullopt);
    EXPECT_FALSE(host.methods().contains("disconnectProxy")) << "a is not connected";
}

TEST_F(ProxyStoreTest, DeletingTheActiveProfileDisconnectsItFirst) {
    storeRecords({record("a"), record("b")});
    preferences->setString(AppProxyProvider::kActiveProxyKey, "a");
    host.script.snapshot = {
        {"phase", "connected"}, {"connectionType", "manual"}, {"profileId", "a"}};
    start();
    ASSERT_EQ(provider->activeProfileId(), QStringLiteral("a"));

    finish(provider->deleteProxy("a"));

    EXPECT_EQ(host.methods(), QStringList{"disconnectProxy"});
    EXPECT_EQ(provider->activeProfileId(), std::nullopt);
    EXPECT_EQ(storedActiveId(), std::nullopt);
    EXPECT_EQ(ids(), QStringList{"b"});
}

// Passwords from an older version's records move into the credential store, and
// the preferences keep no password once the list has been written again.
TEST_F(ProxyStoreTest, PasswordsInStoredRecordsMoveIntoTheCredentialStore) {
    storeRecords(
        {record("old", "kept-in-the-clear"), record("both", "stale-copy"), record("plain")});
    run(credentials->write(AppProxyProvider::kPasswordKeyPrefix + "both", "from-the-keychain"));
    start();

    ASSERT_EQ(ids(), (QStringList{"old", "both", "plain"}));
    EXPECT_EQ(provider->profiles().at(0).password, QStringLiteral("kept-in-the-clear"));
    EXPECT_EQ(provider->profiles().at(1).password, QStringLiteral("from-the-keychain"));
    EXPECT_EQ(provider->profiles().at(2).password, std::nullopt);
    EXPECT_EQ(storedPassword("old"), QStringLiteral("kept-in-the-clear"));
    EXPECT_EQ(storedPassword("both"), QStringLiteral("from-the-keychain"));
    for (const Json& stored : storedRecords()) {
        EXPECT_TRUE(stored["password"].is_null()) << stored.dump();
    }
}

TEST_F(ProxyStoreTest, ALockedCredentialStoreLosesNoPasswordAndLeaksNone) {
    storeRecords({record("old", "kept-in-the-clear")});
    credentials->setFailing(true);
    start();

    // The record already held it; with nowhere safer to go it stays there.
    ASSERT_EQ(provider->profiles().size(), 1);
    EXPECT_EQ(provider->profiles().at(0).password, QStringLiteral("kept-in-the-clear"));
    EXPECT_EQ(storedRecords().at(0)["password"], "kept-in-the-clear");

    // A new password is never written in the clear; the user is told why it will not last.
    finish(provider->saveProxy(withLogin(manualProfile("new", 3128), "nia", "new-secret")));
    EXPECT_TRUE(storedRecords().at(0)["password"].is_null());
    EXPECT_EQ(provider->profiles().at(0).password, QStringLiteral("new-secret"));
    ASSERT_TRUE(provider->connectionError().has_value());
    EXPECT_FALSE(provider->connectionError()->contains("new-secret"));

    // Once the store works again, the next write moves the old one over.
    credentials->setFailing(false);
    finish(provider->saveProxy(manualProfile("other", 3128)));
    EXPECT_EQ(storedPassword("old"), QStringLiteral("kept-in-the-clear"));
    for (const Json& stored : storedRecords()) {
        EXPECT_TRUE(stored["password"].is_null()) << stored.dump();
    }
}

TEST_F(ProxyStoreTest, AnUnreadableStoredEntryCostsOnlyItself) {
    preferences->setStringList(AppProxyProvider::kSavedProxiesKey,
                               {QString::fromStdString(record("a").dump()), "not json", "[1, 2]",
                                R"({"id": "typed", "name": 5})",
                                QString::fromStdString(record("b").dump())});
    start();
    EXPECT_EQ(ids(), (QStringList{"a", "b"}));
}

// What the host reports at start, and what was stored, decide the active profile.
TEST_F(ProxyStoreTest, AStartRestoresTheConnectionTheHostStillHolds) {
    struct Case {
        const char* name;
        Json snapshot;
        std::optional<QString> storedId;
        std::optional<QString> active;
        bool paused;
    };
    const std::vector<Case> cases = {
        {"manual connection",
         {{"phase", "connected"}, {"connectionType", "manual"}, {"profileId", "p2"}},
         "p1",
         "p2",
         false},
        {"paused static lease",
         {{"phase", "paused"}, {"connectionType", "static"}, {"profileId", "lease-701"}},
         std::nullopt,
         "lease-701",
         true},
        {"host names no flow, the stored id does", {{"phase", "connecting"}}, "p1", "p1", false},
        {"host names neither flow nor profile, nothing stored",
         {{"phase", "connected"}},
         std::nullopt,
         std::nullopt,
         false},
        {"a residential connection",
         {{"phase", "connected"}, {"connectionType", "residential"}},
         "p1",
         std::nullopt,
         false},
        {"nothing connected",
         {{"phase", "offline"}, {"profileId", "p1"}},
         "p1",
         std::nullopt,
         false},
        {"no answer at all", nullptr, "p1", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreferencesStore::setInstance(preferences = makeMemoryPreferencesStore());
        if (c.storedId) {
            preferences->setString(AppProxyProvider::kActiveProxyKey, *c.storedId);
        }
        host.script.snapshot = c.snapshot;
        start();
        EXPECT_EQ(provider->activeProfileId(), c.active);
        EXPECT_EQ(provider->isPaused(), c.paused);
        EXPECT_EQ(storedActiveId(), c.active);
        EXPECT_FALSE(provider->isConnecting());
    }
}

TEST_F(ProxyStoreTest, SyncFollowsTheHostAndNotifiesOnlyOnChange) {
    struct Step {
        const char* name;
        Json snapshot;
        std::optional<QString> active;
        bool paused;
        bool notifies;
    };
    const Json connected = {
        {"phase", "connected"}, {"connectionType", "manual"}, {"profileId", "p1"}};
    const std::vector<Step> steps = {
        {"a connection appears", connected, "p1", false, true},
        {"nothing changed", connected, "p1", false, false},
        {"paused",
         {{"phase", "paused"}, {"connectionType", "manual"}, {"profileId", "p1"}},
         "p1",
         true,
         true},
        {"host forgets which profile, the holder still knows",
         {{"phase", "paused"}, {"connectionType", "static"}},
         "p1",
         true,
         false},
        {"host names no flow", {{"phase", "connected"}}, "p1", false, true},
        {"a residential connection took over",
         {{"phase", "connected"}, {"connectionType", "residential"}},
         std::nullopt,
         false,
         true},
        {"host names no flow and the holder knows none",
         {{"phase", "paused"}},
         std::nullopt,
         false,
         false},
    };
    start();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        host.script.snapshot = step.snapshot;
        notifications = 0;
        finish(provider->syncNativeState());
        EXPECT_EQ(provider->activeProfileId(), step.active);
        EXPECT_EQ(provider->isPaused(), step.paused);
        EXPECT_EQ(storedActiveId(), step.active);
        EXPECT_EQ(notifications, step.notifies ? 1 : 0);
    }
}

TEST_F(ProxyStoreTest, AConnectOwnedElsewhereIsRefusedAndUnknownIdsQuietly) {
    storeRecords({record("a")});
    host.script.connectedElsewhere = true;
    start();

    EXPECT_FALSE(connect("missing"));
    EXPECT_EQ(provider->connectionError(), std::nullopt);

    EXPECT_FALSE(connect("a"));
    EXPECT_EQ(provider->connectionError(), kForeign);
    EXPECT_EQ(host.methods(),
              (QStringList{"checkVpnPermission", "checkVpnPermission", "getConnectionStatus"}));
}

TEST_F(ProxyStoreTest, ConnectingTheActiveProfileAsksTheHostNothing) {
    storeRecords({record("a")});
    host.script.snapshot = {
        {"phase", "connected"}, {"connectionType", "manual"}, {"profileId", "a"}};
    start();
    EXPECT_TRUE(connect("a"));
    EXPECT_TRUE(host.methods().isEmpty()) << host.methods().join(", ").toStdString();
}

TEST_F(ProxyStoreTest, APermissionThatStaysOutstandingEndsTheWait) {
    storeRecords({record("a")});
    start();
    host.script.permission = {true, true, true, true, true, true};

    EXPECT_FALSE(connect("a"));

    EXPECT_EQ(provider->connectionError(),
              QStringLiteral("Approve the Android VPN permission to connect."));
    // One attempt that makes the system ask, then one question a round.
    EXPECT_EQ(host.methods().count("connectProxy"), 1);
    EXPECT_EQ(host.methods().count("checkVpnPermission"),
              1 + testing::shortTiming().permissionRounds);
    EXPECT_EQ(provider->activeProfileId(), std::nullopt);
}

TEST_F(ProxyStoreTest, DisposingStopsAPermissionWaitAndAllNotifications) {
    storeRecords({record("a")});
    Timing timing = testing::shortTiming();
    timing.permissionRoundInterval = 50ms;
    timing.permissionRounds = 100;
    start(timing);
    host.script.permission = std::deque<bool>(200, true);

    auto waiting = provider->connectProxy("a", QStringList(), false);
    run(QCoro::sleepFor(120ms));
    provider->dispose();
    const qsizetype asked = host.methods().count("checkVpnPermission");
    const auto outcome = run(std::move(waiting));

    EXPECT_EQ(outcome.value, false);
    EXPECT_LE(host.methods().count("checkVpnPermission"), asked + 1);
    EXPECT_EQ(notifications, 0);
    finish(provider->saveProxy(manualProfile("b", 3128)));
    EXPECT_EQ(notifications, 0);
}

TEST_F(ProxyStoreTest, OperationsWaitForTheLoadAndSurviveTheHoldersEnd) {
    storeRecords({record("a")});
    provider = std::make_unique<AppProxyProvider>(credentials, testing::shortTiming());
    // Saved before the stored list has been read: it must not be overwritten by it.
    auto saving = provider->saveProxy(manualProfile("early", 3128));
    finish(std::move(saving));
    EXPECT_EQ(ids(), (QStringList{"early", "a"}));

    provider = std::make_unique<AppProxyProvider>(credentials, testing::shortTiming());
    auto orphan = provider->saveProxy(manualProfile("late", 3128));
    provider.reset();
    finish(std::move(orphan));
}

TEST_F(ProxyStoreTest, TheErrorClearsItselfUnlessReplaced) {
    storeRecords({record("a")});
    host.script.connectedElsewhere = true;
    Timing timing = testing::shortTiming();
    timing.errorDisplay = 400ms;
    start(timing);

    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(connect("a"));
    run(QCoro::sleepFor(250ms));
    EXPECT_FALSE(connect("a")); // set again: the 400 ms start over
    run(QCoro::sleepFor(250ms));
    EXPECT_EQ(provider->connectionError(), kForeign)
        << "cleared " << clock.elapsed() << " ms after the first error";

    notifications = 0;
    while (provider->connectionError() && clock.elapsed() < 5000) {
        run(QCoro::sleepFor(20ms));
    }
    EXPECT_EQ(provider->connectionError(), std::nullopt);
    EXPECT_EQ(notifications, 1);

    EXPECT_FALSE(connect("a"));
    notifications = 0;
    provider->clearConnectionError();
    EXPECT_EQ(provider->connectionErrorText(), QString());
    EXPECT_EQ(notifications, 1);
}

// Through the meta-object, as QML calls and binds: numbers arrive as reals.
TEST_F(ProxyStoreTest, ScreensSaveMapsAndSeeProfilesWithoutPasswords) {
    storeRecords({record("a")});
    host.script.snapshot = {{"phase", "paused"}, {"connectionType", "manual"}, {"profileId", "a"}};
    start();
    QObject* screen = provider.get();
    const auto settle = [this] {
        QElapsedTimer clock;
        clock.start();
        notifications = 0;
        while (notifications == 0 && clock.elapsed() < 5000) {
            run(QCoro::sleepFor(5ms));
        }
    };

    const QVariantMap fromForm{
        {"id", "q1"},          {"name", "From QML"},     {"host", "10.0.0.5"},
        {"port", 3128.0},      {"protocol", "socks5"},   {"requiresAuth", true},
        {"username", "quinn"}, {"password", "q-secret"}, {"isLease", false}};
    ASSERT_TRUE(QMetaObject::invokeMethod(screen, "saveProxy", Q_ARG(QVariantMap, fromForm)));
    settle();
    ASSERT_EQ(ids(), (QStringList{"q1", "a"}));
    EXPECT_EQ(provider->profiles().at(0).port, 3128);
    EXPECT_EQ(provider->profiles().at(0).password, QStringLiteral("q-secret"));

    const auto shown = screen->property("profiles").value<QList<ProfileSummary>>();
    ASSERT_EQ(shown.size(), 2);
    const ProfileSummary& first = shown.at(0);
    EXPECT_EQ(first.name, QStringLiteral("From QML"));
    EXPECT_EQ(first.port, 3128);
    EXPECT_EQ(first.username, QStringLiteral("quinn"));
    EXPECT_EQ(first.place, QStringLiteral("10.0.0.5:3128"));
    EXPECT_EQ(screen->property("activeProfileId").toString(), QStringLiteral("a"));
    EXPECT_TRUE(screen->property("isPaused").toBool());
    EXPECT_EQ(screen->property("connectingProfileId").toString(), QString());
    EXPECT_FALSE(screen->property("diagnostics").value<ExitDetails>().isKnown);

    // A map of the wrong form is a fault of the screen: nothing is saved.
    const QVariantMap wrong{{"id", "bad"}, {"name", QVariantList{1}}};
    ASSERT_TRUE(QMetaObject::invokeMethod(screen, "saveProxy", Q_ARG(QVariantMap, wrong)));
    run(QCoro::sleepFor(20ms));
    EXPECT_EQ(ids(), (QStringList{"q1", "a"}));

    ASSERT_TRUE(QMetaObject::invokeMethod(screen, "startDeleteProxy", Q_ARG(QString, "a")));
    settle();
    EXPECT_EQ(ids(), QStringList{"q1"});
    EXPECT_EQ(screen->property("activeProfileId").toString(), QString());
    EXPECT_TRUE(host.methods().contains("disconnectProxy"));

    host.script.connectedElsewhere = true;
    const QVariantList excluded{"com.example.app"};
    ASSERT_TRUE(QMetaObject::invokeMethod(screen, "connectProxy", Q_ARG(QString, "q1"),
                                          Q_ARG(QVariantList, excluded), Q_ARG(bool, false)));
    settle();
    EXPECT_EQ(screen->property("connectionError").toString(), kForeign);
    ASSERT_TRUE(QMetaObject::invokeMethod(screen, "clearConnectionError"));
    EXPECT_EQ(screen->property("connectionError").toString(), QString());

    host.script.connectedElsewhere = false;
    host.script.snapshot = {
        {"phase", "connected"}, {"connectionType", "manual"}, {"profileId", "q1"}};
    finish(provider->syncNativeState());
    host.forgetCalls();
    ASSERT_TRUE(QMetaObject::invokeMethod(screen, "startDisconnectProxy"));
    settle();
    EXPECT_EQ(host.methods(), QStringList{"disconnectProxy"});
    EXPECT_EQ(screen->property("activeProfileId").toString(), QString());
}

} // namespace
} // namespace velmora
