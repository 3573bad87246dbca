// Faults under the app's real window on the residential road: the service gone in the
// middle of a connect, and the helper gone while connected. The window says what
// failed, nothing stays applied that is not in use, and the user's own proxy settings
// come back.
#include "loopback_relay.h"
#include "qt_printers.h"
#include "window_app.h"

#include <algorithm>

namespace velmora {
namespace {

using testing::LoopbackRelay;
using testing::StandinUrls;
using testing::WindowAppTest;

const QString kNoWorkingConnection = QStringLiteral(
    "This proxy could not establish a working internet connection. Please try again.");
const QString kNotDisconnected = QStringLiteral("The native proxy could not be disconnected.");

// The app and the host reach the stand-in through a relay that the test can cut: the
// service is then gone for every client, and comes back as it was (its sessions and
// the user's session token), as a service does after a network outage.
class WindowFaultTest : public WindowAppTest {
protected:
    static void SetUpTestSuite() {
        startServers();
        relay = std::make_unique<LoopbackRelay>(standin().port());
    }
    static void TearDownTestSuite() {
        relay.reset();
        WindowAppTest::TearDownTestSuite();
    }
    StandinUrls serviceUrls() override { return {relay->url()}; }

    // Signed in, on the residential tab, Los Angeles chosen.
    void SetUp() override {
        relay->restore();
        WindowAppTest::SetUp();
        preferences->setBool(QStringLiteral("onboarding_complete"), true);
        ASSERT_NO_FATAL_FAILURE(startApp());
        ASSERT_NO_FATAL_FAILURE(signInWithPin());
        ASSERT_NO_FATAL_FAILURE(pickLosAngeles());
    }

    bool echoAsked() {
        const auto asked = standin().addressRequests();
        return std::any_of(asked.begin(), asked.end(),
                           [](const auto& request) { return request["path"] == "/ip-echo"; });
    }

    void expectConnectedThroughForwarder() {
        EXPECT_TRUE(context->app()->isConnected())
            << context->app()->errorMessage().value_or(QString()).toStdString();
        EXPECT_TRUE(forwarderPort().has_value());
        EXPECT_EQ(sandbox.forwarderPids().size(), 1u);
        EXPECT_EQ(hostState().phase, NativeVpnPhase::connected);
    }

    void disconnectFromTheWindow() {
        ASSERT_TRUE(driver->click(QStringLiteral("residentialDisconnect"))) << shown();
        ASSERT_TRUE(waitUntil([&] { return settingsRestored() && !context->app()->isConnected(); }))
            << shown();
        expectNothingApplied();
    }

    static inline std::unique_ptr<LoopbackRelay> relay;
};

TEST_F(WindowFaultTest, AServiceGoneWhileTheExitIsInspectedLeavesNothingApplied) {
    // The echo through the new connection is held at the service, and the service goes
    // while the system settings point at the forwarder.
    standin().addFault({{"path", "/ip-echo"}, {"delay_ms", 15000}, {"times", 1}});
    ASSERT_NO_FATAL_FAILURE(pressConnect());
    ASSERT_TRUE(waitUntil([&] { return forwarderPort().has_value() && echoAsked(); }, kConnect))
        << shown();
    relay->cut();

    QQuickItem* bar = waitForMessageBar();
    ASSERT_NE(bar, nullptr) << shown();
    EXPECT_EQ(bar->property("text").toString(), kNoWorkingConnection);
    EXPECT_TRUE(bar->property("isError").toBool());
    EXPECT_TRUE(waitUntil([&] { return settingsRestored(); }));
    expectNothingApplied();
    EXPECT_FALSE(context->app()->isConnected());
    EXPECT_EQ(driver->find(QStringLiteral("connectionDetailsRows")), nullptr);

    // The service is back: the same press connects (the approval was explained before).
    relay->restore();
    ASSERT_TRUE(driver->click(QStringLiteral("residentialConnect"))) << shown();
    ASSERT_FALSE(detailsValues().isEmpty())
        << context->app()->errorMessage().value_or(QString()).toStdString();
    expectConnectedThroughForwarder();
    ASSERT_NO_FATAL_FAILURE(closeDetails());
    ASSERT_NO_FATAL_FAILURE(disconnectFromTheWindow());
}

TEST_F(WindowFaultTest, AHelperGoneWhileConnectedIsToldAndTheNextStartPutsTheSettingsBack) {
    ASSERT_NO_FATAL_FAILURE(pressConnect());
    ASSERT_FALSE(detailsValues().isEmpty())
        << context->app()->errorMessage().value_or(QString()).toStdString();
    ASSERT_NO_FATAL_FAILURE(closeDetails());
    const std::optional<int> port = forwarderPort();
    ASSERT_TRUE(port.has_value());

    helper->kill();
    ASSERT_TRUE(driver->click(QStringLiteral("residentialDisconnect")));
    QQuickItem* bar = waitForMessageBar();
    ASSERT_NE(bar, nullptr) << shown();
    EXPECT_EQ(bar->property("text").toString(), kNotDisconnected);
    EXPECT_TRUE(bar->property("isError").toBool());
    // Nothing half-done: the connection the system still uses stays shown and paid for.
    EXPECT_TRUE(context->app()->isConnected());
    EXPECT_EQ(forwarderPort(), port);
    EXPECT_EQ(sandbox.forwarderPids().size(), 1u);
    EXPECT_TRUE(standin().state()["sessions"].at(0)["open"].get<bool>());

    // The next start, with the helper running again, finds the connection and ends it.
    ASSERT_NO_FATAL_FAILURE(startHelper());
    ASSERT_NO_FATAL_FAILURE(restartApp());
    ASSERT_TRUE(waitUntil([&] { return context->app()->isConnected(); }, kFirstScreen)) << shown();
    EXPECT_EQ(forwarderPort(), port);
    ASSERT_NO_FATAL_FAILURE(disconnectFromTheWindow());
    EXPECT_FALSE(standin().state()["sessions"].at(0)["open"].get<bool>());
}

} // namespace
} // namespace velmora
