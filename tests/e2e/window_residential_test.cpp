// The residential road in the app's real window: the test signs in, picks, connects,
// disconnects and signs out with clicks and keys; sign-out also with a manual profile
// connected instead.
#include "qt_printers.h"
#include "window_app.h"

namespace velmora {
namespace {

using testing::kGatewayLogin;
using testing::WindowAppTest;

const QString kWrongCountry =
    QStringLiteral("The proxy returned the wrong country. Please try this location again.");

class WindowResidentialTest : public WindowAppTest {
protected:
    // Past its first run, on the splash screen.
    void SetUp() override {
        WindowAppTest::SetUp();
        preferences->setBool(QStringLiteral("onboarding_complete"), true);
        ASSERT_NO_FATAL_FAILURE(startApp());
    }

public: // for the table of sign-out cases
    void connectCity() {
        ASSERT_NO_FATAL_FAILURE(pickLosAngeles());
        ASSERT_NO_FATAL_FAILURE(pressConnect());
        ASSERT_FALSE(detailsValues().isEmpty())
            << context->app()->errorMessage().value_or(QString()).toStdString();
    }

    void connectManualProfile() {
        ASSERT_NO_FATAL_FAILURE(addProfile());
        ASSERT_NO_FATAL_FAILURE(connectProfile());
    }
};

TEST_F(WindowResidentialTest, ACityConnectsShowsItsExitAndDisconnects) {
    ASSERT_NO_FATAL_FAILURE(signInWithPin());
    ASSERT_NO_FATAL_FAILURE(pickLosAngeles());
    ASSERT_NO_FATAL_FAILURE(pressConnect());

    const QStringList values = detailsValues();
    EXPECT_TRUE(context->app()->isConnected())
        << context->app()->errorMessage().value_or(QString()).toStdString();
    EXPECT_TRUE(values.contains(QStringLiteral("127.0.0.2"))) << values.join(", ").toStdString();
    EXPECT_TRUE(values.filter(QStringLiteral("United States")).size() > 0)
        << values.join(", ").toStdString();
    const std::optional<int> port = forwarderPort();
    ASSERT_TRUE(port.has_value()) << "the system settings point at the forwarder";
    EXPECT_NE(*port, servers->gateway.port());
    EXPECT_EQ(sandbox.forwarderPids().size(), 1u);
    EXPECT_EQ(hostState().phase, NativeVpnPhase::connected);
    expectNeverInToolCalls(kGatewayLogin.password);
    EXPECT_EQ(driver->find(QStringLiteral("recentTile0")), nullptr) << "no recent tile yet";

    ASSERT_NO_FATAL_FAILURE(closeDetails());
    ASSERT_TRUE(driver->click(QStringLiteral("residentialDisconnect")));
    ASSERT_TRUE(waitUntil([&] { return settingsRestored() && !context->app()->isConnected(); }));
    expectNothingApplied();
    EXPECT_NE(driver->waitFor(QStringLiteral("recentTile0")), nullptr);
    EXPECT_FALSE(standin().state()["sessions"].at(0)["open"].get<bool>());
}

TEST_F(WindowResidentialTest, AGatewayInAnotherCountryShowsTheMessageAndLeavesNothing) {
    ASSERT_NO_FATAL_FAILURE(signInWithPin());
    ASSERT_NO_FATAL_FAILURE(
        pick(QStringLiteral("United Kingdom"), QStringLiteral("United Kingdom")));
    ASSERT_NO_FATAL_FAILURE(pressConnect());

    QQuickItem* bar = waitForMessageBar();
    ASSERT_NE(bar, nullptr) << shown();
    EXPECT_EQ(bar->property("text").toString(), kWrongCountry);
    EXPECT_TRUE(bar->property("isError").toBool());
    EXPECT_FALSE(helper->toolCalls().empty()) << "the proxy was applied before the check";
    expectNothingApplied();
    EXPECT_FALSE(context->app()->isConnected());
    EXPECT_EQ(driver->find(QStringLiteral("connectionDetailsRows")), nullptr);
    EXPECT_EQ(driver->find(QStringLiteral("recentTile0")), nullptr);
}

// Sign-out takes down whichever kind of connection is active (one at a time: the
// dashboard and the host refuse a second) before the session ends at the service.
struct SignOutCase {
    friend void PrintTo(const SignOutCase& c, std::ostream* out) { *out << c.name; }
    const char* name;
    void (WindowResidentialTest::*connect)();
    const char* connectionType;
    size_t serviceSessions; // opened at the service by the connect
};

class SigningOut : public WindowResidentialTest,
                   public ::testing::WithParamInterface<SignOutCase> {};

TEST_P(SigningOut, EndsTheConnectionBeforeTheSessionAndShowsTheSignInScreen) {
    const SignOutCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(signInWithPin());
    ASSERT_NO_FATAL_FAILURE((this->*c.connect)());
    ASSERT_EQ(hostState().connectionType, QString::fromLatin1(c.connectionType));
    ASSERT_TRUE(forwarderPort().has_value());
    ASSERT_NO_FATAL_FAILURE(closeDetails());
    // The session's end is held at the service, so that the state at that moment shows.
    standin().addFault({{"path", "/api/app/logout"}, {"delay_ms", 1500}, {"times", 1}});

    ASSERT_TRUE(driver->click(QStringLiteral("sidebarLogOutButton")));

    ASSERT_TRUE(waitUntil([&] { return requested("/api/app/logout"); }, kConnect)) << shown();
    expectNothingApplied();
    const auto sessions = standin().state()["sessions"];
    EXPECT_EQ(sessions.size(), c.serviceSessions);
    for (const auto& session : sessions) {
        EXPECT_FALSE(session["open"].get<bool>()) << "nothing is charged after sign-out";
    }
    EXPECT_EQ(context->navigator()->currentRoute(), QStringLiteral("/home"));

    ASSERT_TRUE(routeIs("/login")) << shown();
    EXPECT_NE(driver->waitFor(QStringLiteral("loginButton")), nullptr);
    EXPECT_FALSE(context->auth()->isSignedIn());
    EXPECT_FALSE(context->app()->isConnected());
    EXPECT_EQ(context->proxy()->activeProfileId(), std::nullopt);
    expectNothingApplied();
}

INSTANTIATE_TEST_SUITE_P(
    EachKindOfConnection, SigningOut,
    ::testing::Values(SignOutCase{"residential", &SigningOut::connectCity, "residential", 1},
                      SignOutCase{"manual_profile", &SigningOut::connectManualProfile, "manual",
                                  0}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace velmora
