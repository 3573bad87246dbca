// GNOME's proxy settings through gsettings, in a throw-away session whose GSettings
// live in a key file under a temporary HOME; and the whole host on that backend,
// driven through the channel by the app's own clients, with a real SOCKS proxy and the
// stand-in's IP echo behind the forwarder.
#include "desktop_sandbox.h"
#include "gnome_proxy_backend.h"
#include "gsettings_tool.h"
#include "models/proxy_profile.h"
#include "native_host.h"
#include "platform/preferences_store.h"
#include "proxy_servers.h"
#include "services/native_proxy_service.h"
#include "services/native_vpn_controller.h"
#include "services/proxy_diagnostics.h"
#include "standin_server.h"
#include "task_runner.h"
#include "tool_runner.h"

#include <gtest/gtest.h>
#include <memory>

namespace velmora::host {
namespace {

using gsettings::set;
using gsettings::Settings;
using velmora::testing::run;

Settings current() {
    return gsettings::getAll(gsettings::kProxyKeys);
}

class GnomeBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        gsettings::setUsersOwnProxy();
        before = current();
    }

    velmora::testing::DesktopSandbox sandbox;
    GnomeProxyBackend backend;
    Settings before;
};

// The login goes off and comes back with everything else; the password, the automatic
// configuration and the hosts that bypass the proxy are never written, and the
// password is not even kept in what the record stores.
TEST_F(GnomeBackendTest, AppliesReadsBackAndRestores) {
    ASSERT_EQ(run(backend.available()).value, true);
    const Json captured = *run(backend.capture()).value;
    EXPECT_EQ(captured.dump().find("S3cret"), std::string::npos);

    ASSERT_TRUE(run(backend.apply(captured, 41234)).succeeded());
    EXPECT_EQ(current(), gsettings::pointingAt(before, 41234));
    EXPECT_EQ(run(backend.pointsAt(captured, 41234)).value, true);
    EXPECT_EQ(run(backend.pointsAt(captured, 41235)).value, false);

    ASSERT_TRUE(run(backend.restore(captured, 41234)).succeeded());
    EXPECT_EQ(current(), before);
    EXPECT_EQ(run(backend.setWebRtcProtection(true)).value, false);
}

// How programs log in does not change where they go: the connection stays in force.
TEST_F(GnomeBackendTest, TheLoginDoesNotDecideWhetherTheSettingsPointAtTheForwarder) {
    const Json captured = *run(backend.capture()).value;
    ASSERT_TRUE(run(backend.apply(captured, 41234)).succeeded());
    set("org.gnome.system.proxy.http use-authentication", "true");
    EXPECT_EQ(run(backend.pointsAt(captured, 41234)).value, true);
    set("org.gnome.system.proxy.https port", "41235");
    EXPECT_EQ(run(backend.pointsAt(captured, 41234)).value, false);
}

TEST_F(GnomeBackendTest, ASettingChangedMeanwhileIsKept) {
    const Json captured = *run(backend.capture()).value;
    ASSERT_TRUE(run(backend.apply(captured, 41234)).succeeded());
    set("org.gnome.system.proxy.socks host", "'socks.someone-else.example'");
    set("org.gnome.system.proxy.http authentication-user", "'erin'");

    ASSERT_TRUE(run(backend.restore(captured, 41234)).succeeded());
    Settings expected = before;
    expected["org.gnome.system.proxy.socks host"] = "'socks.someone-else.example'";
    expected["org.gnome.system.proxy.http authentication-user"] = "'erin'";
    // The socks port and the login switch still were ours: they go back with the rest.
    EXPECT_EQ(current(), expected);
}

// A record of an earlier version captured no login: the login is left as it is.
TEST_F(GnomeBackendTest, ARecordWithoutTheLoginRestoresTheRest) {
    Json captured = *run(backend.capture()).value;
    ASSERT_TRUE(run(backend.apply(captured, 41234)).succeeded());
    captured.erase("org.gnome.system.proxy.http use-authentication");
    captured.erase("org.gnome.system.proxy.http authentication-user");

    ASSERT_TRUE(run(backend.restore(captured, 41234)).succeeded());
    Settings expected = before;
    expected["org.gnome.system.proxy.http use-authentication"] = "false";
    expected["org.gnome.system.proxy.http authentication-user"] = "''";
    EXPECT_EQ(current(), expected);
}

TEST_F(GnomeBackendTest, WithoutTheSchemaTheBackendIsUnavailable) {
    sandbox.setEnvironment("GSETTINGS_SCHEMA_DIR", sandbox.path("no-schemas"));
    sandbox.setEnvironment("XDG_DATA_DIRS", sandbox.path("no-data"));
    EXPECT_EQ(run(backend.available()).value, false);
    EXPECT_EQ(run(GnomeProxyBackend(QStringLiteral("/nonexistent/gsettings")).available()).value,
              false);
}

// The host on the GNOME backend, driven through the channel by the app's clients.
class GnomeHostTest : public GnomeBackendTest {
protected:
    void SetUp() override {
        GnomeBackendTest::SetUp();
        sandbox.setEnvironment("VELMORA_PROXY_BACKEND", "gnome");
        sandbox.setEnvironment("VELMORA_IP_ECHO_URL", standin.ipEchoUrl());
        PreferencesStore::setInstance(makeMemoryPreferencesStore());
        host.reset(registerNativeHost(nullptr));
    }
    void TearDown() override {
        host.reset();
        PreferencesStore::setInstance(nullptr);
    }

    ProxyProfile socksProfile() const {
        ProxyProfile profile;
        profile.id = QStringLiteral("manual-socks");
        profile.host = QStringLiteral("127.0.0.1");
        profile.port = socks.port();
        profile.protocol = QStringLiteral("socks5");
        profile.requiresAuth = true;
        profile.username = QStringLiteral("traveller");
        profile.password = QStringLiteral("Xq7-secret-Pw9");
        return profile;
    }

    velmora::testing::StandinServer standin;
    velmora::testing::MicrosocksServer socks{{.credentials = {{"traveller", "Xq7-secret-Pw9"}}}};
    std::unique_ptr<NativeHost> host;
};

TEST_F(GnomeHostTest, AProfileConnectionRunsThroughTheForwarder) {
    const QStringList none;
    ASSERT_EQ(run(NativeProxyService::connectToProxy(socksProfile(), none, false)).value, true);
    ASSERT_EQ(sandbox.forwarderPids().size(), 1u);
    const Settings applied = current();
    EXPECT_EQ(applied.at("org.gnome.system.proxy mode"), "'manual'");
    EXPECT_EQ(applied.at("org.gnome.system.proxy.socks host"), "'127.0.0.1'");

    // microsocks leaves from 127.0.0.3, which the echo places in Great Britain.
    const auto inspected = run(ProxyDiagnostics::inspect(QStringLiteral("127.0.0.1")));
    ASSERT_TRUE(inspected.succeeded()) << inspected.otherError.value_or("");
    EXPECT_EQ(inspected.value->ip, QStringLiteral("127.0.0.3"));
    EXPECT_EQ(inspected.value->country, QStringLiteral("United Kingdom"));
    EXPECT_TRUE(inspected.value->speed.endsWith(QStringLiteral(" ms")));

    EXPECT_EQ(run(NativeProxyService::confirmConnection()).value, true);
    const NativeVpnSnapshot snapshot = *run(NativeVpnController::connectionState()).value;
    EXPECT_EQ(snapshot.phase, NativeVpnPhase::connected);
    EXPECT_EQ(snapshot.connectionType, QStringLiteral("manual"));
    EXPECT_EQ(snapshot.profileId, QStringLiteral("manual-socks"));
    EXPECT_TRUE(snapshot.connectedAt.has_value());
    EXPECT_EQ(run(NativeVpnController::setWebRtcProtection(true)).value, false);

    EXPECT_EQ(run(NativeProxyService::disconnectProxy()).value, true);
    EXPECT_EQ(current(), before);
    EXPECT_TRUE(sandbox.forwarderPids().empty());
    EXPECT_EQ(run(NativeVpnController::connectionState()).value->phase, NativeVpnPhase::offline);
    EXPECT_EQ(run(NativeProxyService::isConnected()).value, false);
    EXPECT_EQ(run(NativeProxyService::checkVpnPermission()).value, false);
}

TEST_F(GnomeHostTest, WithoutAnEngineTheConnectSaysSo) {
    sandbox.setEnvironment("VELMORA_TUNNEL_PATH", sandbox.path("no-such-tunnel"));
    ConnectionAuthorization authorization;
    authorization.host = QStringLiteral("127.0.0.1");
    authorization.port = socks.port();
    authorization.protocol = QStringLiteral("socks5");
    const auto result = run(NativeVpnController::connect(authorization, std::nullopt, std::nullopt,
                                                         QStringList(), false, false));
    EXPECT_EQ(result.value, NativeConnectionResult::engineUnavailable);
    EXPECT_EQ(NativeVpnController::lastError(),
              QStringLiteral("The local proxy forwarder is not installed."));
    EXPECT_EQ(current(), before);
}

} // namespace
} // namespace velmora::host
