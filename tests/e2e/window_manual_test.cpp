// The manual-profile road in the app's own window: a profile from the first start to
// disconnected, an app restart that adopts the running connection, and a forwarder that
// dies under a connected window.
#include "window_app.h"

namespace velmora {
namespace {

using testing::kHttpLogin;
using testing::WindowAppTest;

const QString kExitAddress = QStringLiteral("127.0.0.2");

class WindowManualTest : public WindowAppTest {
protected:
    // A first start: no preferences, no session.
    void SetUp() override {
        WindowAppTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(startApp());
    }

    void addProfileFromFirstStart() {
        ASSERT_NO_FATAL_FAILURE(skipOnboarding());
        ASSERT_NO_FATAL_FAILURE(addProfile());
    }

    // The window's details sheet, the host and the system settings agree on the
    // connection through the forwarder.
    void expectConnectedThroughForwarder() {
        QQuickItem* ipRow = driver->find(QStringLiteral("infoRow_IP address"));
        ASSERT_NE(ipRow, nullptr);
        EXPECT_EQ(ipRow->property("value").toString(), kExitAddress);
        EXPECT_TRUE(profileShownConnected());
        const NativeVpnSnapshot state = hostState();
        EXPECT_EQ(state.phase, NativeVpnPhase::connected);
        EXPECT_EQ(state.connectionType, QStringLiteral("manual"));
        const std::optional<int> port = forwarderPort();
        ASSERT_TRUE(port.has_value()) << "every service points at one forwarder";
        EXPECT_NE(*port, servers->http.port());
        EXPECT_EQ(sandbox.forwarderPids().size(), 1u);
        expectNeverInToolCalls(kHttpLogin.password);
    }
};

TEST_F(WindowManualTest, AManualProfileFromFirstStartToDisconnected) {
    ASSERT_NO_FATAL_FAILURE(addProfileFromFirstStart());
    ASSERT_NO_FATAL_FAILURE(connectProfile());
    expectConnectedThroughForwarder();

    ASSERT_NO_FATAL_FAILURE(closeDetails());
    ASSERT_TRUE(driver->click(QStringLiteral("disconnectProxyButton")));
    EXPECT_TRUE(driver->waitUntil([&] { return profileShownIdle(); }));
    EXPECT_TRUE(driver->waitUntil([&] { return settingsRestored(); }));
    expectNothingApplied();
}

TEST_F(WindowManualTest, ARestartedAppShowsTheConnectionItFindsRunning) {
    ASSERT_NO_FATAL_FAILURE(addProfileFromFirstStart());
    ASSERT_NO_FATAL_FAILURE(connectProfile());
    const std::optional<int> port = forwarderPort();
    ASSERT_TRUE(port.has_value());

    ASSERT_NO_FATAL_FAILURE(restartApp());
    EXPECT_TRUE(driver->waitUntil([&] { return profileShownConnected(); }, kFirstScreen))
        << "the dashboard shows the adopted connection";
    EXPECT_EQ(forwarderPort(), port) << "the connection was left as it ran";
    EXPECT_EQ(hostState().phase, NativeVpnPhase::connected);

    // The adopted connection is the window's to end.
    ASSERT_TRUE(driver->click(QStringLiteral("disconnectProxyButton")));
    EXPECT_TRUE(driver->waitUntil([&] { return profileShownIdle(); }));
    EXPECT_TRUE(driver->waitUntil([&] { return settingsRestored(); }));
    expectNothingApplied();
}

TEST_F(WindowManualTest, AForwarderGoneShowsTheProfileIdleAndRestoresTheSettings) {
    ASSERT_NO_FATAL_FAILURE(addProfileFromFirstStart());
    ASSERT_NO_FATAL_FAILURE(connectProfile());
    ASSERT_NO_FATAL_FAILURE(closeDetails());

    killForwarder();
    EXPECT_TRUE(driver->waitUntil([&] { return profileShownIdle(); }, std::chrono::seconds(5)));
    EXPECT_TRUE(driver->waitUntil([&] { return settingsRestored(); }));
    expectNothingApplied();
}

} // namespace
} // namespace velmora
