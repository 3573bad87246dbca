// Sign-out from the home window through the real native host and helper: a
// residential connection and a manual profile connection are each taken down
// (system settings back, forwarder gone, service session closed) before the
// session ends at the service, and the window lands on the sign-in screen.
#include "platform/credential_store.h"
#include "proxy_servers.h"
#include "qt_printers.h"
#include "real_host_fixture.h"
#include "standin_fixtures.h"
#include "ui/app_context.h"
#include "ui/controllers/home_controller.h"

namespace velmora {

namespace {

using testing::kSocksLogin;
using testing::qs;
using testing::RealHostTest;
using testing::run;

class SignOutRealHostTest : public RealHostTest {
protected:
    void SetUp() override {
        RealHostTest::SetUp();
        context = std::make_unique<AppContext>(
            AppContext::Dependencies{.settings = testing::standinBuildSettings(standin()),
                                     .timing = stackTiming(),
                                     .credentials = std::make_shared<MemoryCredentialStore>()});
        context->app()->setBuildSettings(testing::standinBuildSettings(standin()));
        const auto signedIn =
            run(context->auth()->login(QStringLiteral("demo@velmora.test"), "demo-pass-2025"));
        ASSERT_EQ(signedIn.value, AuthLoginOutcome::authenticated);
        ASSERT_TRUE(run(context->proxy()->waitUntilLoaded()).succeeded());
        context->navigator()->replace(QStringLiteral("/home"));
    }
    void TearDown() override {
        context.reset();
        RealHostTest::TearDown();
    }

    void connectResidential() {
        AppProvider* app = context->app();
        app->installLocations(run(context->auth()->apiClient().locations()).value.value());
        app->selectCountry(CountryOption{QStringLiteral("US"), QStringLiteral("United States")});
        ASSERT_TRUE(run(app->connect()).value.value_or(false))
            << app->errorMessage().value_or(QString()).toStdString();
    }

    void connectProfile() {
        ProxyProfile profile;
        profile.id = QStringLiteral("socks-1");
        profile.name = QStringLiteral("My SOCKS proxy");
        profile.host = QStringLiteral("127.0.0.1");
        profile.port = servers->socks.port();
        profile.protocol = QStringLiteral("socks5");
        profile.requiresAuth = true;
        profile.username = qs(kSocksLogin.username);
        profile.password = qs(kSocksLogin.password);
        AppProxyProvider* proxy = context->proxy();
        run(proxy->saveProxy(profile));
        ASSERT_TRUE(
            run(proxy->connectProxy(profile.id, QStringList(), false)).value.value_or(false))
            << proxy->connectionError().value_or(QString()).toStdString();
    }

    std::unique_ptr<AppContext> context;
};

TEST_F(SignOutRealHostTest, AResidentialConnectionIsClosedBeforeTheSessionEnds) {
    connectResidential();
    ASSERT_EQ(hostState().phase, NativeVpnPhase::connected);
    std::optional<bool> loggedOutWhenReleased;
    QObject::connect(context->app(), &AppProvider::changed, [&] {
        if (!context->app()->isConnected() && !loggedOutWhenReleased) {
            loggedOutWhenReleased = requested("/api/app/logout");
        }
    });
    HomeController home;

    run(home.signOutInOrder());

    EXPECT_EQ(loggedOutWhenReleased, false);
    expectNothingApplied();
    EXPECT_FALSE(standin().state()["sessions"].at(0)["open"].get<bool>()) << "nothing charged";
    const auto paths = requestedPaths();
    const auto disconnect = std::find(paths.begin(), paths.end(), "/api/app/disconnect");
    const auto logout = std::find(paths.begin(), paths.end(), "/api/app/logout");
    ASSERT_NE(logout, paths.end());
    EXPECT_LT(disconnect, logout);
    EXPECT_FALSE(context->auth()->isSignedIn());
    EXPECT_EQ(context->navigator()->currentRoute(), "/login");
}

TEST_F(SignOutRealHostTest, AProfileConnectionIsClosedBeforeTheSessionEnds) {
    connectProfile();
    ASSERT_EQ(hostState().phase, NativeVpnPhase::connected);
    std::optional<bool> loggedOutWhenReleased;
    QObject::connect(context->proxy(), &AppProxyProvider::changed, [&] {
        if (!context->proxy()->activeProfileId() && !loggedOutWhenReleased) {
            loggedOutWhenReleased = requested("/api/app/logout");
        }
    });
    HomeController home;

    run(home.signOutInOrder());

    EXPECT_EQ(loggedOutWhenReleased, false);
    expectNothingApplied();
    EXPECT_TRUE(requested("/api/app/logout"));
    EXPECT_FALSE(context->auth()->isSignedIn());
    EXPECT_EQ(context->navigator()->currentRoute(), "/login");
}

} // namespace
} // namespace velmora
