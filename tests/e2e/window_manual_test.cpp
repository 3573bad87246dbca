// The app's own window (the whole QML tree of the desktop app, offscreen) driven with
// the mouse and keyboard against the stand-in service, the real native host on its
// macOS backend, its forwarder and the real helper in front of the fake networksetup:
// a manual profile from the first start to disconnected, an app restart that adopts the
// running connection, and a forwarder that dies under a connected window.
#include "platform/credential_store.h"
#include "platform/url_opener.h"
#include "proxy_servers.h"
#include "real_host_fixture.h"
#include "standin_fixtures.h"
#include "ui/app_context.h"
#include "ui/ui_setup.h"
#include "window_driver.h"

#include <QQmlApplicationEngine>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(Velmora_UiPlugin)

namespace velmora {
namespace {

using testing::ProxyCredentials;
using testing::qs;
using testing::RealHostTest;
using testing::StandinServer;
using testing::TinyproxyServer;
using testing::WindowDriver;

const ProxyCredentials kLogin{"velmora-http", "http-pass-2025"};
const QString kProfileName = QStringLiteral("Office gateway");
const QString kExitAddress = QStringLiteral("127.0.0.2");
const QString kManualTab = QStringLiteral("dashboardTab2");
// The splash screen's restore: the session, the catalogue and the update check.
constexpr std::chrono::seconds kFirstScreen{15};
constexpr int kOnboardingPagesAtMost = 10;

class WindowManualTest : public RealHostTest {
protected:
    static void SetUpTestSuite() {
        upstream_ = std::make_unique<TinyproxyServer>(
            TinyproxyServer::Options{.exitAddress = "127.0.0.2", .basicAuth = kLogin});
        standin_ = std::make_unique<StandinServer>();
    }
    static void TearDownTestSuite() {
        standin_.reset();
        upstream_.reset();
    }

    void SetUp() override {
        standin_->reset();
        startStack(*standin_);
        UrlOpener::setInstance(std::make_shared<MemoryUrlOpener>());
        credentials = std::make_shared<MemoryCredentialStore>();
        startApp();
    }
    void TearDown() override {
        quitApp();
        UrlOpener::setInstance(nullptr);
        RealHostTest::TearDown();
    }

    // The app as main() puts it together, over the stores a previous run left.
    void startApp() {
        Timing timing;
        timing.splashMinimum = std::chrono::milliseconds(30);
        timing.connectPauseOther = std::chrono::milliseconds(10);
        timing.permissionRounds = 2;
        timing.permissionRoundInterval = std::chrono::milliseconds(5);
        context = std::make_unique<AppContext>(
            AppContext::Dependencies{.settings = testing::standinBuildSettings(*standin_),
                                     .timing = timing,
                                     .credentials = credentials});
        engine = std::make_unique<QQmlApplicationEngine>();
        prepareQmlEngine(*engine);
        engine->load(velmoraAppUrl());
        ASSERT_EQ(engine->rootObjects().size(), 1);
        auto* window = qobject_cast<QQuickWindow*>(engine->rootObjects().front());
        ASSERT_NE(window, nullptr);
        driver = std::make_unique<WindowDriver>(*window);
        ASSERT_TRUE(driver->show());
    }

    // The window closes and the holders go, as when the app quits; the host keeps the
    // connection record for the next start.
    void quitApp() {
        driver.reset();
        engine.reset();
        context.reset();
    }

    void restartApp() {
        quitApp();
        startHost();
        startApp();
    }

    // First start: through the onboarding pages to "Later", then a profile with the
    // upstream's login added from the empty manual tab.
    void addProfileFromFirstStart() {
        ASSERT_NE(driver->waitFor(QStringLiteral("onboardingPager"), kFirstScreen), nullptr)
            << shown();
        for (int page = 0;
             page < kOnboardingPagesAtMost && !driver->find(QStringLiteral("laterButton"));
             ++page) {
            ASSERT_TRUE(driver->click(QStringLiteral("nextButton")));
            driver->waitUntil([&] { return driver->find(QStringLiteral("laterButton")); },
                              std::chrono::milliseconds(500));
        }
        ASSERT_TRUE(driver->click(QStringLiteral("laterButton")));
        ASSERT_TRUE(driver->click(kManualTab));
        ASSERT_TRUE(driver->click(QStringLiteral("emptyAddProxyButton")));

        ASSERT_TRUE(driver->typeInto(QStringLiteral("nameField"), kProfileName)) << shown();
        ASSERT_TRUE(driver->typeInto(QStringLiteral("hostField"), QStringLiteral("127.0.0.1")));
        ASSERT_TRUE(
            driver->typeInto(QStringLiteral("portField"), QString::number(upstream_->port())));
        ASSERT_TRUE(driver->click(QStringLiteral("authSwitch")));
        ASSERT_TRUE(driver->typeInto(QStringLiteral("usernameField"), qs(kLogin.username)));
        ASSERT_TRUE(driver->typeInto(QStringLiteral("passwordField"), qs(kLogin.password)));
        ASSERT_TRUE(driver->click(QStringLiteral("saveProfileButton")));

        ASSERT_TRUE(driver->waitUntil([&] { return driver->find(QStringLiteral("profilesList")); }))
            << "back on the manual tab with the new profile";
        EXPECT_EQ(driver->text(QStringLiteral("profileName")), kProfileName);
    }

    // Connect on the profile's row; the one-time approval explanation is accepted and
    // the details sheet of the new connection opens.
    void connectFromManualTab() {
        ASSERT_TRUE(driver->click(kManualTab));
        ASSERT_TRUE(driver->click(QStringLiteral("connectButton")));
        ASSERT_TRUE(driver->click(QStringLiteral("adminContinue")));
        ASSERT_NE(
            driver->waitFor(QStringLiteral("connectionDetailsRows"), std::chrono::seconds(10)),
            nullptr)
            << driver->text(QStringLiteral("inlineErrorText")).toStdString();
    }

    // The sheet is closed and gone, its dimmed backdrop too.
    void closeDetails() {
        ASSERT_TRUE(driver->click(QStringLiteral("connectionDetailsClose")));
        ASSERT_TRUE(driver->waitUntil([&] {
            return !driver->find(QStringLiteral("connectionDetailsContent")) &&
                   !driver->find(QStringLiteral("connectionDetailsRows"));
        }));
    }

    std::string shown() const { return driver->shownNames().join(u' ').toStdString(); }

    bool shownConnected() const {
        return driver->text(QStringLiteral("activeProfileName")) == kProfileName;
    }
    bool shownIdle() const {
        return !driver->find(QStringLiteral("dashboardActiveProfile")) &&
               driver->find(QStringLiteral("connectButton"));
    }

    // The window's details sheet, the host and the system settings agree on the
    // connection through the forwarder.
    void expectConnectedThroughForwarder() {
        QQuickItem* ipRow = driver->find(QStringLiteral("infoRow_IP address"));
        ASSERT_NE(ipRow, nullptr);
        EXPECT_EQ(ipRow->property("value").toString(), kExitAddress);
        EXPECT_TRUE(shownConnected());
        const NativeVpnSnapshot state = hostState();
        EXPECT_EQ(state.phase, NativeVpnPhase::connected);
        EXPECT_EQ(state.connectionType, QStringLiteral("manual"));
        const std::optional<int> port = forwarderPort();
        ASSERT_TRUE(port.has_value()) << "every service points at one forwarder";
        EXPECT_NE(*port, upstream_->port());
        EXPECT_EQ(sandbox.forwarderPids().size(), 1u);
        expectNeverInToolCalls(kLogin.password);
    }

    std::shared_ptr<MemoryCredentialStore> credentials;
    std::unique_ptr<AppContext> context;
    std::unique_ptr<QQmlApplicationEngine> engine;
    std::unique_ptr<WindowDriver> driver;
    static inline std::unique_ptr<TinyproxyServer> upstream_;
    static inline std::unique_ptr<StandinServer> standin_;
};

TEST_F(WindowManualTest, AManualProfileFromFirstStartToDisconnected) {
    ASSERT_NO_FATAL_FAILURE(addProfileFromFirstStart());
    ASSERT_NO_FATAL_FAILURE(connectFromManualTab());
    expectConnectedThroughForwarder();

    ASSERT_NO_FATAL_FAILURE(closeDetails());
    ASSERT_TRUE(driver->click(QStringLiteral("disconnectProxyButton")));
    EXPECT_TRUE(driver->waitUntil([&] { return shownIdle(); }));
    EXPECT_TRUE(driver->waitUntil([&] { return network.all() == before; }));
    expectNothingApplied();
}

TEST_F(WindowManualTest, ARestartedAppShowsTheConnectionItFindsRunning) {
    ASSERT_NO_FATAL_FAILURE(addProfileFromFirstStart());
    ASSERT_NO_FATAL_FAILURE(connectFromManualTab());
    const std::optional<int> port = forwarderPort();
    ASSERT_TRUE(port.has_value());

    ASSERT_NO_FATAL_FAILURE(restartApp());
    EXPECT_TRUE(driver->waitUntil([&] { return shownConnected(); }, kFirstScreen))
        << "the dashboard shows the adopted connection";
    EXPECT_EQ(forwarderPort(), port) << "the connection was left as it ran";
    EXPECT_EQ(hostState().phase, NativeVpnPhase::connected);

    // The adopted connection is the window's to end.
    ASSERT_TRUE(driver->click(QStringLiteral("disconnectProxyButton")));
    EXPECT_TRUE(driver->waitUntil([&] { return shownIdle(); }));
    EXPECT_TRUE(driver->waitUntil([&] { return network.all() == before; }));
    expectNothingApplied();
}

TEST_F(WindowManualTest, AForwarderGoneShowsTheProfileIdleAndRestoresTheSettings) {
    ASSERT_NO_FATAL_FAILURE(addProfileFromFirstStart());
    ASSERT_NO_FATAL_FAILURE(connectFromManualTab());
    ASSERT_NO_FATAL_FAILURE(closeDetails());

    killForwarder();
    EXPECT_TRUE(driver->waitUntil([&] { return shownIdle(); }, std::chrono::seconds(5)));
    EXPECT_TRUE(driver->waitUntil([&] { return network.all() == before; }));
    expectNothingApplied();
}

} // namespace
} // namespace velmora
