// Both connection flows, the coordinator and the real host over the stand-in, with what
// users and the service do at the worst moment: a sign-out, a revocation, the other
// flow's connect, a disconnect or the deletion of the profile, at each wait of a connect.
// Every row ends against the same invariants.
#include "connection/connection_coordinator.h"
#include "location_choice.h"
#include "loopback.h"
#include "platform/credential_store.h"
#include "platform/method_channel.h"
#include "providers/app_provider.h"
#include "providers/auth_provider.h"
#include "providers/proxy_provider.h"
#include "proxy_servers.h"
#include "qt_printers.h"
#include "real_host_fixture.h"
#include "standin_fixtures.h"

#include <QTimer>

namespace velmora {
namespace {

using testing::kHttpLogin;
using testing::kSocksLogin;
using testing::qs;
using testing::RealHostTest;
using testing::run;
using testing::StackServers;

const QString kDemo = QStringLiteral("demo@velmora.test");
const QString kDemoPassword = QStringLiteral("demo-pass-2025");
const QString kOther = QStringLiteral("nodata@velmora.test");
const QString kOtherPassword = QStringLiteral("nodata-pass-2025");
const QString kProfileId = QStringLiteral("http-1");
const QString kForeign =
    QStringLiteral("Disconnect the active proxy before starting another connection.");

enum class Event { signOut, revoke, otherFlowConnects, disconnect, deleteProfile };

// Where the event comes: at the nth call of a channel method, or while the service holds
// its answer to /connect.
struct Wait {
    const char* method; // nullptr: the service's /connect
    int nth = 1;
};

struct Row {
    const char* name;
    ConnectionFlow flow;
    Wait wait;
    Event event;
};

// Public, so that the tables' steps can reach the session they act on.
class ConnectionRaceTest : public RealHostTest {
public:
    using RealHostTest::standin;

    static void SetUpTestSuite() { startServersWithLeases(); }

    void SetUp() override {
        RealHostTest::SetUp();
        // Every channel call passes here on its way to the real host, so that an event can
        // come while a connect waits for it.
        MethodChannel::setMethodCallHandler(kVpnChannel, [this](QString method, Json argument) {
            return forward(std::move(method), std::move(argument));
        });
    }

    void TearDown() override {
        endSession();
        RealHostTest::TearDown();
    }

    static Timing timing() {
        Timing timing = stackTiming();
        timing.errorDisplay = std::chrono::seconds(30);
        return timing;
    }

    QCoro::Task<Json> forward(QString method, Json argument) {
        if (trigger && trigger->method && method == QLatin1String(trigger->method) &&
            ++seen == trigger->nth) {
            fire();
        }
        co_return co_await host->handle(std::move(method), std::move(argument));
    }

    // A fresh session of `email`, with both holders and the coordinator as the app wires them.
    void beginSession(const QString& email = kDemo, const QString& password = kDemoPassword) {
        endSession();
        auth = std::make_unique<AuthProvider>(std::make_shared<MemoryCredentialStore>(),
                                              qs(standin().apiUrl()), timing());
        ASSERT_EQ(run(auth->login(email, password)).value, AuthLoginOutcome::authenticated);
        app = std::make_unique<AppProvider>(timing());
        app->setBuildSettings(testing::standinBuildSettings(standin()));
        app->setAuthProvider(auth.get());
        app->installLocations(run(auth->apiClient().locations()).value.value());
        proxy = std::make_unique<AppProxyProvider>(credentials, timing());
        run(proxy->waitUntilLoaded());
        ProxyProfile profile;
        profile.id = kProfileId;
        profile.name = QStringLiteral("Office");
        profile.host = QStringLiteral("127.0.0.1");
        profile.port = servers->http.port();
        profile.protocol = QStringLiteral("http");
        profile.requiresAuth = true;
        profile.username = qs(kHttpLogin.username);
        profile.password = qs(kHttpLogin.password);
        run(proxy->saveProxy(profile));
        run(proxy->fetchActiveProxies(&auth->apiClient()));
        coordinator = std::make_unique<ConnectionCoordinator>(auth.get(), app.get(), proxy.get());
    }

    void endSession() {
        coordinator.reset();
        proxy.reset();
        app.reset();
        auth.reset();
    }

    QCoro::Task<> connect(ConnectionFlow flow, std::optional<bool>& result) {
        if (flow == ConnectionFlow::residential) {
            result = co_await app->connect();
        } else {
            result = co_await proxy->connectProxy(kProfileId, QStringList(), false);
        }
    }

    QCoro::Task<> disconnect(ConnectionFlow flow) {
        if (flow == ConnectionFlow::residential) {
            co_await app->disconnect();
        } else {
            co_await proxy->disconnectProxy();
        }
    }

    void fire() {
        const ConnectionFlow other = row->flow == ConnectionFlow::residential
                                         ? ConnectionFlow::profile
                                         : ConnectionFlow::residential;
        switch (row->event) {
        case Event::signOut:
            pending.push_back(coordinator->signOut());
            break;
        case Event::revoke:
            standin().suspend(kDemo.toStdString());
            pending.push_back(auth->refreshUsage());
            break;
        case Event::otherFlowConnects:
            pending.push_back(connect(other, otherConnected));
            break;
        case Event::disconnect:
            pending.push_back(disconnect(row->flow));
            break;
        case Event::deleteProfile:
            pending.push_back(proxy->deleteProxy(kProfileId));
            break;
        }
    }

    // The invariants that hold after anything, whoever interrupted whom.
    void expectInvariants(bool sessionsClosable = true) {
        const NativeVpnSnapshot state = hostState();
        const bool inForce = state.phase != NativeVpnPhase::offline;
        EXPECT_FALSE(app->isConnected() && proxy->activeProfileId()) << "two connections shown";
        EXPECT_EQ(sandbox.forwarderPids().size(), inForce ? 1u : 0u)
            << "a forwarder outlives its record, or a record its forwarder";
        if (inForce) {
            EXPECT_TRUE(forwarderPort().has_value())
                << "in force, but the settings point elsewhere";
        } else {
            EXPECT_EQ(network.all(), before) << "nothing in force, settings not restored";
        }
        const bool shownResidential = app->isConnected() && auth->isSignedIn();
        const bool shownProfile =
            proxy->activeProfileId() && proxy->findProfile(*proxy->activeProfileId());
        EXPECT_TRUE(!inForce || shownResidential || shownProfile ||
                    coordinator->hasUnshownConnection())
            << "a connection in force without a control to end it";
        if (!sessionsClosable) {
            return;
        }
        const nlohmann::ordered_json service = standin().state();
        for (const auto& session : service["sessions"]) {
            if (session["open"].get<bool>()) {
                EXPECT_TRUE(inForce && state.sessionId == session["id"].get<qint64>())
                    << "service session " << session["id"] << " open without its connection";
            }
        }
    }

    // Ends whatever is still in force through the controls a user has, and checks that
    // nothing is left.
    void endEverything() {
        run(coordinator->sync());
        if (coordinator->hasUnshownConnection()) {
            run(coordinator->disconnectUnshown());
        }
        if (app->isConnected()) {
            run(app->disconnect());
        }
        if (proxy->activeProfileId()) {
            run(proxy->disconnectProxy());
        }
        expectNothingApplied();
    }

    void runRow(const Row& current) {
        SCOPED_TRACE(current.name);
        beginSession();
        row = &current;
        trigger = current.wait;
        seen = 0;
        otherConnected.reset();
        if (current.flow == ConnectionFlow::residential) {
            ASSERT_TRUE(testing::selectLocation(*app, "US", "TX"));
        }
        if (!current.wait.method) {
            standin().addFault({{"path", "/api/app/connect"}, {"delay_ms", 400}});
            QTimer::singleShot(150, [this] { fire(); });
        }

        std::optional<bool> connected;
        run(connect(current.flow, connected));
        for (QCoro::Task<>& task : pending) {
            run(std::move(task));
        }
        pending.clear();
        trigger.reset();
        run(coordinator->sync());

        ASSERT_TRUE(connected.has_value());
        switch (current.event) {
        case Event::signOut:
            EXPECT_FALSE(*connected);
            EXPECT_FALSE(auth->isSignedIn());
            EXPECT_EQ(hostState().phase, NativeVpnPhase::offline);
            break;
        case Event::revoke:
            EXPECT_FALSE(auth->isSignedIn());
            EXPECT_EQ(*connected, current.flow == ConnectionFlow::profile)
                << "a profile is no account's; a residential connect ends with its session";
            break;
        case Event::otherFlowConnects:
            EXPECT_TRUE(*connected);
            EXPECT_EQ(otherConnected, false);
            if (current.flow == ConnectionFlow::residential) {
                EXPECT_EQ(proxy->connectionError(), kForeign);
            } else {
                EXPECT_EQ(app->errorMessage(), kForeign);
            }
            break;
        case Event::disconnect:
            EXPECT_FALSE(*connected);
            EXPECT_EQ(hostState().phase, NativeVpnPhase::offline);
            break;
        case Event::deleteProfile:
            EXPECT_FALSE(*connected);
            EXPECT_FALSE(proxy->findProfile(kProfileId).has_value());
            EXPECT_EQ(hostState().phase, NativeVpnPhase::offline);
            break;
        }
        expectInvariants(current.event != Event::revoke);
        endEverything();
        standin().reset();
    }

    std::shared_ptr<MemoryCredentialStore> credentials = std::make_shared<MemoryCredentialStore>();
    std::unique_ptr<AuthProvider> auth;
    std::unique_ptr<AppProvider> app;
    std::unique_ptr<AppProxyProvider> proxy;
    std::unique_ptr<ConnectionCoordinator> coordinator;
    const Row* row = nullptr;
    std::optional<Wait> trigger;
    int seen = 0;
    std::vector<QCoro::Task<>> pending;
    std::optional<bool> otherConnected;
};

TEST_F(ConnectionRaceTest, AResidentialConnectInterruptedAtEachWait) {
    using enum Event;
    const auto residential = ConnectionFlow::residential;
    const Row rows[] = {
        {"sign-out while the host is asked", residential, {"getConnectionStatus"}, signOut},
        {"sign-out while the service opens the session", residential, {nullptr}, signOut},
        {"sign-out while the proxy is applied", residential, {"connectProxy"}, signOut},
        {"sign-out while the exit is inspected", residential, {"inspectProxy"}, signOut},
        {"sign-out while the host confirms", residential, {"confirmProxyConnection"}, signOut},
        {"revoked while the service opens the session", residential, {nullptr}, revoke},
        {"revoked while the proxy is applied", residential, {"connectProxy"}, revoke},
        {"revoked while the exit is inspected", residential, {"inspectProxy"}, revoke},
        {"a profile connect while the host is asked",
         residential,
         {"getConnectionStatus"},
         otherFlowConnects},
        {"a profile connect while the proxy is applied",
         residential,
         {"connectProxy"},
         otherFlowConnects},
        {"disconnect while the service opens the session", residential, {nullptr}, disconnect},
        {"disconnect while the exit is inspected", residential, {"inspectProxy"}, disconnect},
    };
    for (const Row& current : rows) {
        runRow(current);
    }
}

TEST_F(ConnectionRaceTest, AProfileConnectInterruptedAtEachWait) {
    using enum Event;
    const auto profile = ConnectionFlow::profile;
    const Row rows[] = {
        {"sign-out while the permission is asked", profile, {"checkVpnPermission"}, signOut},
        {"sign-out while the proxy is applied", profile, {"connectProxy"}, signOut},
        {"sign-out while the exit is inspected", profile, {"inspectProxy"}, signOut},
        {"sign-out while the host confirms", profile, {"confirmProxyConnection"}, signOut},
        {"revoked while the proxy is applied", profile, {"connectProxy"}, revoke},
        {"a residential connect while the host is asked",
         profile,
         {"getConnectionStatus"},
         otherFlowConnects},
        {"a residential connect while the exit is inspected",
         profile,
         {"inspectProxy"},
         otherFlowConnects},
        {"the profile deleted while the permission is asked",
         profile,
         {"checkVpnPermission"},
         deleteProfile},
        {"the profile deleted while the proxy is applied",
         profile,
         {"connectProxy"},
         deleteProfile},
        {"the profile deleted while the host confirms",
         profile,
         {"confirmProxyConnection"},
         deleteProfile},
        {"disconnect while the exit is inspected", profile, {"inspectProxy"}, disconnect},
    };
    for (const Row& current : rows) {
        runRow(current);
    }
}

TEST_F(ConnectionRaceTest, BothFlowsStartedTogetherGiveOneConnection) {
    for (const bool residentialFirst : {true, false}) {
        SCOPED_TRACE(residentialFirst ? "residential first" : "profile first");
        beginSession();
        ASSERT_TRUE(testing::selectLocation(*app, "US", "TX"));
        std::optional<bool> residential;
        std::optional<bool> profile;
        std::vector<QCoro::Task<>> both;
        if (residentialFirst) {
            both.push_back(connect(ConnectionFlow::residential, residential));
            both.push_back(connect(ConnectionFlow::profile, profile));
        } else {
            both.push_back(connect(ConnectionFlow::profile, profile));
            both.push_back(connect(ConnectionFlow::residential, residential));
        }
        for (QCoro::Task<>& task : both) {
            run(std::move(task));
        }
        run(coordinator->sync());

        EXPECT_EQ(residential, residentialFirst);
        EXPECT_EQ(profile, !residentialFirst);
        expectInvariants();
        endEverything();
    }
}

TEST_F(ConnectionRaceTest, WhatNoViewShowsGetsOneBannerThatEndsIt) {
    struct Case {
        const char* name;
        std::function<void(ConnectionRaceTest&)> connect;
        std::function<void(ConnectionRaceTest&)> hide;
        QString kind;
        bool told; // the user hears that the service session expires on its own
    };
    const auto residential = [](ConnectionRaceTest& t) {
        ASSERT_TRUE(testing::selectLocation(*t.app, "US", "TX"));
        ASSERT_TRUE(run(t.app->connect()).value.value_or(false));
    };
    const auto lease = [](ConnectionRaceTest& t) {
        ASSERT_TRUE(run(t.proxy->connectProxy(QStringLiteral("lease-live"), QStringList(), false))
                        .value.value_or(false));
    };
    const Case cases[] = {
        {"access revoked while connected", residential,
         [](ConnectionRaceTest& t) {
             standin().suspend(kDemo.toStdString());
             run(t.auth->refreshUsage());
             ASSERT_FALSE(t.auth->isSignedIn());
         },
         QStringLiteral("Residential proxy"), true},
        {"another account signs in", residential,
         [](ConnectionRaceTest& t) {
             ASSERT_EQ(run(t.auth->login(kOther, kOtherPassword)).value,
                       AuthLoginOutcome::authenticated);
         },
         QStringLiteral("Residential proxy"), true},
        {"the lease is no longer listed", lease,
         [](ConnectionRaceTest& t) {
             standin().addFault({{"path", "/api/app/active-proxies"},
                                 {"status", 200},
                                 {"body", R"({"proxies": []})"}});
             run(t.proxy->fetchActiveProxies(&t.auth->apiClient()));
             ASSERT_TRUE(t.proxy->leases().isEmpty());
         },
         QStringLiteral("Static lease"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        beginSession();
        c.connect(*this);
        c.hide(*this);
        std::vector<QString> notices;
        QObject::connect(coordinator.get(), &ConnectionCoordinator::notice,
                         [&](const QString& text) { notices.push_back(text); });

        run(coordinator->sync());

        EXPECT_FALSE(app->isConnected()) << "never shown as this account's connection";
        ASSERT_TRUE(coordinator->hasUnshownConnection());
        EXPECT_EQ(coordinator->unshownKind(), c.kind);
        expectInvariants(false);
        run(coordinator->disconnectUnshown());
        EXPECT_FALSE(coordinator->hasUnshownConnection());
        EXPECT_EQ(notices.size(), c.told ? 1u : 0u);
        expectNothingApplied();
        standin().reset();
    }
}

TEST_F(ConnectionRaceTest, AnswersOfAnEarlierSessionAreDropped) {
    struct Case {
        const char* name;
        const char* path;
        // What asks, and whether it has finished before the session changes (the
        // statistics go out on their own once a connect is done).
        std::function<QCoro::Task<>(ConnectionRaceTest&)> ask;
        bool finishedFirst;
    };
    const Case cases[] = {
        {"/usage", "/api/app/usage",
         [](ConnectionRaceTest& t) -> QCoro::Task<> { co_await t.auth->refreshUsage(); }, false},
        {"/account", "/api/app/account",
         [](ConnectionRaceTest& t) -> QCoro::Task<> { co_await t.auth->refreshAccount(); }, false},
        {"/connection-stats", "/api/app/connection-stats",
         [](ConnectionRaceTest& t) -> QCoro::Task<> {
             testing::selectLocation(*t.app, "US", "TX");
             co_await t.app->connect();
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        beginSession();
        standin().addFault({{"path", c.path}, {"hold_ms", 2500}});
        QCoro::Task<> late = c.ask(*this);
        if (c.finishedFirst) {
            run(std::move(late));
        }
        // Signed out and in as another account while the first account's answer is held.
        run(auth->logout());
        ASSERT_EQ(run(auth->login(kOther, kOtherPassword)).value, AuthLoginOutcome::authenticated);
        const qint64 other = auth->account()->id;

        if (!c.finishedFirst) {
            run(std::move(late));
        }
        run(QCoro::sleepFor(std::chrono::milliseconds(2700))); // the held answer arrives

        ASSERT_TRUE(auth->isSignedIn()) << "a late answer must not end the new session";
        EXPECT_EQ(auth->account()->id, other);
        EXPECT_EQ(auth->errorMessage(), std::nullopt);
        endEverything();
        standin().reset();
    }
}

} // namespace
} // namespace velmora
