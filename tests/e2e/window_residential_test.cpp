// The residential road in the app's real window: the app's QML over the app context,
// the real native host on its macOS backend in this process, the real helper in front
// of the fake networksetup, the forwarder, a real SOCKS5 gateway and the stand-in.
// The test signs in, picks, connects, disconnects and signs out with clicks and keys.
#include "platform/credential_store.h"
#include "proxy_servers.h"
#include "qt_printers.h"
#include "real_host_fixture.h"
#include "standin_fixtures.h"
#include "ui/app_context.h"
#include "ui/ui_setup.h"
#include "window_residential_driver.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(Velmora_UiPlugin)

namespace velmora {
namespace {

using testing::MicrosocksServer;
using testing::ProxyCredentials;
using testing::RealHostTest;
using testing::StandinServer;
using testing::WindowResidentialDriver;

const ProxyCredentials kGatewayLogin{"velmora-res", "res-pass-2025"};
const QString kWrongCountry =
    QStringLiteral("The proxy returned the wrong country. Please try this location again.");

class WindowResidentialTest : public RealHostTest {
protected:
    static void SetUpTestSuite() {
        // Every country gets this gateway; its exit is in the United States, so any
        // other country is a mismatch.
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

    // The app as main() builds it, past its first run, on the splash screen.
    void SetUp() override {
        standin_->reset();
        startStack(*standin_);
        preferences->setBool(QStringLiteral("onboarding_complete"), true);
        Timing timing;
        timing.serviceRequestLimit = std::chrono::seconds(5);
        timing.directIpConnectLimit = std::chrono::seconds(2);
        timing.directIpResponseLimit = std::chrono::seconds(2);
        timing.directIpBodyLimit = std::chrono::seconds(2);
        context = std::make_unique<AppContext>(
            AppContext::Dependencies{.settings = testing::standinBuildSettings(*standin_),
                                     .timing = timing,
                                     .credentials = std::make_shared<MemoryCredentialStore>()});
        engine = std::make_unique<QQmlApplicationEngine>();
        prepareQmlEngine(*engine);
        engine->load(velmoraAppUrl());
        ASSERT_EQ(engine->rootObjects().size(), 1);
        auto* window = qobject_cast<QQuickWindow*>(engine->rootObjects().first());
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        ui = std::make_unique<WindowResidentialDriver>(window);
    }
    void TearDown() override {
        ui.reset();
        engine.reset();
        context.reset();
        RealHostTest::TearDown();
    }

    bool routeIs(const char* route,
                 std::chrono::milliseconds within = WindowResidentialDriver::kPatience) const {
        return WindowResidentialDriver::waitUntil(
            [&] { return context->navigator()->currentRoute() == QLatin1String(route); }, within);
    }

    // From the signed-out home, the account that asks for its security PIN through the
    // sign-in screen and the PIN dialog, back home onto the residential tab.
    void signInWithPin() {
        ASSERT_TRUE(routeIs("/home")) << context->navigator()->currentRoute().toStdString();
        ASSERT_TRUE(ui->click(QStringLiteral("homeSignInButton")));
        ASSERT_TRUE(routeIs("/login")) << context->navigator()->currentRoute().toStdString();
        ASSERT_TRUE(ui->type(QStringLiteral("emailField"), QStringLiteral("pin@velmora.test")));
        ASSERT_TRUE(ui->type(QStringLiteral("passwordField"), QStringLiteral("pin-pass-2025")));
        ASSERT_TRUE(ui->click(QStringLiteral("loginButton")));
        ASSERT_TRUE(ui->type(QStringLiteral("pinField"), QStringLiteral("4821")));
        ASSERT_TRUE(WindowResidentialDriver::waitUntil([&] {
            return ui->find(QStringLiteral("pinField"))->property("text") == QStringLiteral("4821");
        }));
        ASSERT_TRUE(ui->click(QStringLiteral("pinConfirmButton")));
        ASSERT_TRUE(routeIs("/home", std::chrono::seconds(20)))
            << context->navigator()->currentRoute().toStdString();
        ASSERT_TRUE(context->auth()->isSignedIn());
        ASSERT_TRUE(ui->click(QStringLiteral("dashboardTab0")));
        ASSERT_NE(ui->waitFor(QStringLiteral("residentialPanel")), nullptr);
    }

    // Opens the picker, searches for `query` and chooses the row titled `title` whose
    // subtitle holds `place` (the catalogue has more than one Los Angeles).
    void pick(const QString& query, const QString& title, const QString& place = QString()) {
        ASSERT_TRUE(ui->click(QStringLiteral("locationSelectorTap")));
        ASSERT_TRUE(ui->type(QStringLiteral("pickerSearchField"), query));
        // The rows move once the search applies; a click before lands on another one.
        const QObject* picker =
            ui->waitFor(QStringLiteral("locationPicker"))->property("controller").value<QObject*>();
        ASSERT_TRUE(WindowResidentialDriver::waitUntil(
            [&] { return picker->property("appliedQuery").toString() == query; }));
        const auto titled = [&](QQuickItem* row) {
            return row->property("title") == title &&
                   row->property("subtitle").toString().contains(place);
        };
        QQuickItem* row = nullptr;
        ASSERT_TRUE(WindowResidentialDriver::waitUntil([&] {
            row = ui->find(QStringLiteral("pickerRowTap"), nullptr, [&](QQuickItem* tap) {
                return titled(tap->parentItem()->parentItem());
            });
            return row != nullptr;
        })) << "no row "
            << title.toStdString();
        ASSERT_TRUE(ui->click(row));
        ASSERT_TRUE(WindowResidentialDriver::waitUntil(
            [&] { return ui->find(QStringLiteral("locationPicker")) == nullptr; }));
    }

    // Presses Connect and, the first time, lets the administrator approval go on.
    void pressConnect() {
        ASSERT_TRUE(ui->click(QStringLiteral("residentialConnect")));
        ASSERT_TRUE(ui->click(QStringLiteral("adminContinue")));
    }

    // The values of the connection details sheet's rows, once they show.
    QStringList detailsValues() {
        QStringList values;
        WindowResidentialDriver::waitUntil(
            [&] {
                values.clear();
                const QList<QQuickItem*> rows = WindowResidentialDriver::named(
                    QStringLiteral("infoRow_"), ui->find(QStringLiteral("connectionDetailsRows")));
                for (QQuickItem* row : rows) {
                    values.append(row->property("value").toString());
                }
                return !values.isEmpty();
            },
            std::chrono::seconds(20));
        return values;
    }

    bool settingsRestored() { return network.all() == before; }

    std::unique_ptr<AppContext> context;
    std::unique_ptr<QQmlApplicationEngine> engine;
    std::unique_ptr<WindowResidentialDriver> ui;
    static inline std::unique_ptr<MicrosocksServer> gateway_;
    static inline std::unique_ptr<StandinServer> standin_;
};

TEST_F(WindowResidentialTest, ACityConnectsShowsItsExitAndDisconnects) {
    ASSERT_NO_FATAL_FAILURE(signInWithPin());
    ASSERT_NO_FATAL_FAILURE(pick(QStringLiteral("Los Angeles"), QStringLiteral("Los Angeles"),
                                 QStringLiteral("United States")));
    ASSERT_NO_FATAL_FAILURE(pressConnect());

    const QStringList values = detailsValues();
    EXPECT_TRUE(context->app()->isConnected())
        << context->app()->errorMessage().value_or(QString()).toStdString();
    EXPECT_TRUE(values.contains(QStringLiteral("127.0.0.2"))) << values.join(", ").toStdString();
    EXPECT_TRUE(values.filter(QStringLiteral("United States")).size() > 0)
        << values.join(", ").toStdString();
    const std::optional<int> port = forwarderPort();
    ASSERT_TRUE(port.has_value()) << "the system settings point at the forwarder";
    EXPECT_NE(*port, gateway_->port());
    EXPECT_EQ(sandbox.forwarderPids().size(), 1u);
    EXPECT_EQ(hostState().phase, NativeVpnPhase::connected);
    EXPECT_EQ(ui->find(QStringLiteral("recentTile0")), nullptr) << "no recent tile yet";

    ASSERT_TRUE(ui->click(QStringLiteral("connectionDetailsClose")));
    ASSERT_TRUE(ui->click(QStringLiteral("residentialDisconnect")));
    ASSERT_TRUE(waitUntil([&] { return settingsRestored() && !context->app()->isConnected(); }));
    expectNothingApplied();
    EXPECT_NE(ui->waitFor(QStringLiteral("recentTile0")), nullptr);
    EXPECT_FALSE(standin_->state()["sessions"].at(0)["open"].get<bool>());
}

TEST_F(WindowResidentialTest, AGatewayInAnotherCountryShowsTheMessageAndLeavesNothing) {
    ASSERT_NO_FATAL_FAILURE(signInWithPin());
    ASSERT_NO_FATAL_FAILURE(
        pick(QStringLiteral("United Kingdom"), QStringLiteral("United Kingdom")));
    ASSERT_NO_FATAL_FAILURE(pressConnect());

    QQuickItem* bar = ui->waitFor(QStringLiteral("messageBar"), WindowResidentialDriver::kPatience,
                                  [](QQuickItem* shown) { return shown->opacity() > 0; });
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->property("text").toString(), kWrongCountry);
    EXPECT_TRUE(bar->property("isError").toBool());
    EXPECT_FALSE(helper->toolCalls().empty()) << "the proxy was applied before the check";
    expectNothingApplied();
    EXPECT_FALSE(context->app()->isConnected());
    EXPECT_EQ(ui->find(QStringLiteral("connectionDetailsRows")), nullptr);
    EXPECT_EQ(ui->find(QStringLiteral("recentTile0")), nullptr);
}

TEST_F(WindowResidentialTest, SigningOutWhileConnectedRestoresTheSettings) {
    ASSERT_NO_FATAL_FAILURE(signInWithPin());
    ASSERT_NO_FATAL_FAILURE(pick(QStringLiteral("Los Angeles"), QStringLiteral("Los Angeles"),
                                 QStringLiteral("United States")));
    ASSERT_NO_FATAL_FAILURE(pressConnect());
    ASSERT_FALSE(detailsValues().isEmpty());
    ASSERT_TRUE(forwarderPort().has_value());
    ASSERT_TRUE(ui->click(QStringLiteral("connectionDetailsClose")));

    ASSERT_TRUE(ui->click(QStringLiteral("sidebarLogOutButton")));

    ASSERT_TRUE(routeIs("/login")) << context->navigator()->currentRoute().toStdString();
    EXPECT_NE(ui->waitFor(QStringLiteral("loginButton")), nullptr);
    expectNothingApplied();
    EXPECT_FALSE(context->auth()->isSignedIn());
    EXPECT_FALSE(context->app()->isConnected());
    EXPECT_FALSE(standin_->state()["sessions"].at(0)["open"].get<bool>());
}

} // namespace
} // namespace velmora

// The window needs a GUI application, offscreen unless the caller picks a platform
// (xcb under Xvfb, to watch); the app's look as main() prepares it.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication application(argc, argv);
    velmora::prepareApplicationLook(application);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
