// The app's channel clients, through the native host on its macOS backend, the real
// helper process on a temporary socket, and a fake networksetup that keeps the network
// services' proxies and records every call; real proxies and the stand-in's IP echo
// behind the forwarder.
#include "desktop_sandbox.h"
#include "fake_network.h"
#include "helper_process.h"
#include "models/connection_authorization.h"
#include "models/proxy_profile.h"
#include "native_host.h"
#include "platform/preferences_store.h"
#include "proxy_servers.h"
#include "services/native_proxy_service.h"
#include "services/native_vpn_controller.h"
#include "services/proxy_diagnostics.h"
#include "standin_server.h"
#include "task_runner.h"

#include <QDir>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

#include <signal.h>

namespace velmora {
namespace {

using velmora::testing::FakeNetwork;
using velmora::testing::FakeProxy;
using velmora::testing::HelperProcess;
using velmora::testing::run;
using velmora::testing::startHelperForHost;

const velmora::testing::ProxyCredentials kCredentials{"velmora-res", "res-pass-2025"};
const std::string kWifi = "Wi-Fi";
const std::string kLan = "USB 10/100/1000 LAN";
const std::string kPhone = "Bob's iPhone";
const std::string kBluetooth = "Bluetooth PAN";

class MacosConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        network.setProxy(kWifi, "web", {true, "corp-proxy.example", 3128});
        network.setProxy(kWifi, "secureweb", {true, "corp-proxy.example", 3128});
        network.setProxy(kPhone, "socksfirewall", {false, "old-socks.example", 1080});
        network.setProxy(kBluetooth, "web", {true, "bt-proxy.example", 8080});
        before = network.all();

        helper = startHelperForHost(network, sandbox, standin.ipEchoUrl());
        ASSERT_TRUE(helper->waitUntilListening());
        PreferencesStore::setInstance(makeMemoryPreferencesStore());
        startHost();
    }
    void TearDown() override {
        host.reset();
        PreferencesStore::setInstance(nullptr);
    }

    void startHost() {
        host.reset(); // one host at a time, as in the app
        host.reset(registerNativeHost(nullptr));
    }

public: // for the table of connect cases
    ConnectionAuthorization residential() const {
        ConnectionAuthorization authorization;
        authorization.sessionId = 5001;
        authorization.country = {QStringLiteral("US"), QStringLiteral("United States")};
        authorization.host = QStringLiteral("127.0.0.1");
        authorization.port = tinyproxy.port();
        authorization.protocol = QStringLiteral("http");
        authorization.username = QString::fromStdString(kCredentials.username);
        authorization.password = QString::fromStdString(kCredentials.password);
        authorization.targetState = QStringLiteral("Texas");
        return authorization;
    }

    ProxyProfile manual() const {
        ProxyProfile profile;
        profile.id = QStringLiteral("manual-socks");
        profile.host = QStringLiteral("127.0.0.1");
        profile.port = microsocks.port();
        profile.protocol = QStringLiteral("socks5");
        profile.requiresAuth = true;
        profile.username = QString::fromStdString(kCredentials.username);
        profile.password = QString::fromStdString(kCredentials.password);
        return profile;
    }

    bool connectResidential(bool webRtc = false) {
        const auto result = run(NativeVpnController::connect(
            residential(), QStringLiteral("Austin"), std::nullopt, QStringList(), false, webRtc));
        EXPECT_EQ(NativeVpnController::lastError(), std::nullopt);
        return result.value == NativeConnectionResult::started;
    }

protected:
    // The forwarder port every enabled service's proxies point at, when they all do.
    std::optional<int> forwarderPort() const {
        const FakeProxy wifi = network.proxy(kWifi, "web");
        for (const std::string& service : {kWifi, kLan, kPhone}) {
            for (const char* kind : FakeNetwork::kKinds) {
                if (network.proxy(service, kind) != FakeProxy{true, "127.0.0.1", wifi.port}) {
                    return std::nullopt;
                }
            }
        }
        return wifi.port;
    }

    // The proxies as they are now, where a proxy that had no server before and is off
    // again counts as put back: the tool cannot give a proxy an empty server, and one
    // that is off is used by nobody, whatever server it names.
    std::map<std::string, FakeProxy> restoredView() const {
        std::map<std::string, FakeProxy> now = network.all();
        for (auto& [key, proxy] : now) {
            if (before.at(key).server.empty() && !proxy.enabled) {
                proxy = before.at(key);
            }
        }
        return now;
    }

    std::string policyFile() const {
        return helper->policyRoot() + "/Library/Managed Preferences/com.google.Chrome.plist";
    }

    velmora::testing::DesktopSandbox sandbox;
    FakeNetwork network{sandbox.path("network"), {kWifi, kLan, "*" + kBluetooth, kPhone}};
    std::map<std::string, FakeProxy> before;
    velmora::testing::StandinServer standin;
    velmora::testing::TinyproxyServer tinyproxy{{.basicAuth = kCredentials}};
    velmora::testing::MicrosocksServer microsocks{{.credentials = kCredentials}};
    std::unique_ptr<HelperProcess> helper;
    std::unique_ptr<NativeHost> host;
};

// Each client's connect, as the residential and the profile flows make it.
struct ConnectCase {
    friend void PrintTo(const ConnectCase& c, std::ostream* out) { *out << c.name; }

    const char* name;
    std::function<bool(MacosConnectionTest&)> connect;
    std::function<bool()> confirm;
    std::function<bool()> disconnect;
    const char* exitAddress;
    const char* countryCode;
    const char* connectionType;
};

class ClientCase : public MacosConnectionTest, public ::testing::WithParamInterface<ConnectCase> {};

TEST_P(ClientCase, ConnectsEveryEnabledServiceAndRestoresThemAll) {
    const ConnectCase& c = GetParam();
    ASSERT_TRUE(c.connect(*this));
    const std::optional<int> port = forwarderPort();
    ASSERT_TRUE(port.has_value());
    EXPECT_NE(*port, tinyproxy.port());
    EXPECT_NE(*port, microsocks.port());
    // The disabled service is left alone.
    for (const char* kind : FakeNetwork::kKinds) {
        EXPECT_EQ(network.proxy(kBluetooth, kind), before.at(kBluetooth + " " + kind));
    }
    const auto calls = helper->toolCalls();
    ASSERT_FALSE(calls.empty());
    for (const auto& call : calls) {
        for (const std::string& argument : call) {
            EXPECT_EQ(argument.find(kCredentials.password), std::string::npos) << argument;
            EXPECT_EQ(argument.find(kCredentials.username), std::string::npos) << argument;
        }
    }

    // The exit lies behind the upstream proxy, not at the direct address (Germany).
    const auto inspected = run(
        ProxyDiagnostics::inspect(QStringLiteral("127.0.0.1"), QString::fromLatin1(c.countryCode)));
    ASSERT_TRUE(inspected.succeeded()) << inspected.otherError.value_or("");
    EXPECT_EQ(inspected.value->ip, QString::fromLatin1(c.exitAddress));

    EXPECT_TRUE(c.confirm());
    const NativeVpnSnapshot snapshot = *run(NativeVpnController::connectionState()).value;
    EXPECT_EQ(snapshot.phase, NativeVpnPhase::connected);
    EXPECT_EQ(snapshot.connectionType, QString::fromLatin1(c.connectionType));
    EXPECT_EQ(run(NativeVpnController::isConnected()).value, true);

    EXPECT_TRUE(c.disconnect());
    EXPECT_EQ(restoredView(), before);
    EXPECT_TRUE(sandbox.forwarderPids().empty());
    EXPECT_EQ(run(NativeVpnController::connectionState()).value->phase, NativeVpnPhase::offline);
}

INSTANTIATE_TEST_SUITE_P(
    BothFlows, ClientCase,
    ::testing::Values(
        ConnectCase{"residential_through_tinyproxy",
                    [](MacosConnectionTest& test) { return test.connectResidential(); },
                    [] { return *run(NativeVpnController::confirmConnection()).value; },
                    [] { return *run(NativeVpnController::disconnect()).value; }, "127.0.0.2", "US",
                    "residential"},
        ConnectCase{"manual_through_microsocks",
                    [](MacosConnectionTest& test) {
                        return *run(NativeProxyService::connectToProxy(test.manual(), QStringList(),
                                                                       false))
                                    .value;
                    },
                    [] { return *run(NativeProxyService::confirmConnection()).value; },
                    [] { return *run(NativeProxyService::disconnectProxy()).value; }, "127.0.0.3",
                    "GB", "manual"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MacosConnectionTest, ASettingChangedMeanwhileIsKept) {
    ASSERT_TRUE(connectResidential());
    const FakeProxy someoneElses{true, "someone-else.example", 8888};
    network.setProxy(kLan, "web", someoneElses);

    EXPECT_EQ(run(NativeVpnController::confirmConnection()).value, false);
    EXPECT_EQ(run(NativeVpnController::disconnect()).value, true);
    std::map<std::string, FakeProxy> expected = before;
    expected[kLan + " web"] = someoneElses;
    EXPECT_EQ(restoredView(), expected);
}

TEST_F(MacosConnectionTest, WebRtcProtectionReachesChromesPolicy) {
    ASSERT_TRUE(connectResidential(true));
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(policyFile())));
    EXPECT_NE(velmora::testing::readBytes(policyFile()).find("WebRtcIPHandling"),
              std::string::npos);

    EXPECT_EQ(run(NativeVpnController::setWebRtcProtection(false)).value, true);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(policyFile())));
    EXPECT_EQ(run(NativeVpnController::setWebRtcProtection(true)).value, true);
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(policyFile())));

    EXPECT_EQ(run(NativeVpnController::disconnect()).value, true);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(policyFile())));
    // Without a connection there is nothing to protect.
    EXPECT_EQ(run(NativeVpnController::setWebRtcProtection(true)).value, false);
}

TEST_F(MacosConnectionTest, ARestartedHostReportsTheLiveConnection) {
    ASSERT_TRUE(connectResidential());
    ASSERT_EQ(run(NativeVpnController::confirmConnection()).value, true);
    const NativeVpnSnapshot first = *run(NativeVpnController::connectionState()).value;

    startHost();
    const NativeVpnSnapshot again = *run(NativeVpnController::connectionState()).value;
    EXPECT_EQ(again, first);
    EXPECT_EQ(again.phase, NativeVpnPhase::connected);
    EXPECT_EQ(again.sessionId, 5001);
    EXPECT_EQ(again.countryCode, QStringLiteral("US"));
    EXPECT_EQ(again.state, QStringLiteral("Texas"));
    EXPECT_EQ(again.city, QStringLiteral("Austin"));
    EXPECT_EQ(again.protocol, QStringLiteral("http"));
    EXPECT_TRUE(forwarderPort().has_value());

    EXPECT_EQ(run(NativeVpnController::disconnect()).value, true);
    EXPECT_EQ(restoredView(), before);
}

TEST_F(MacosConnectionTest, ARestartedHostRestoresWhenTheForwarderWasKilled) {
    ASSERT_TRUE(connectResidential());
    ASSERT_EQ(run(NativeVpnController::confirmConnection()).value, true);
    host.reset();
    const std::vector<int> forwarders = sandbox.forwarderPids();
    ASSERT_EQ(forwarders.size(), 1u);
    ::kill(forwarders.front(), SIGKILL);
    for (int attempt = 0; attempt < 300 && !sandbox.forwarderPids().empty(); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    startHost();
    EXPECT_EQ(run(NativeVpnController::connectionState()).value->phase, NativeVpnPhase::offline);
    EXPECT_EQ(restoredView(), before);
    EXPECT_EQ(run(NativeVpnController::isConnected()).value, false);
    const QDir appData(
        QString::fromStdString(sandbox.home() + "/.local/share/Velmora/Velmora VPN"));
    EXPECT_TRUE(appData.entryList(QDir::Files).isEmpty());
}

TEST_F(MacosConnectionTest, WithTheHelperDownNothingIsApplied) {
    sandbox.setEnvironment("VELMORA_HELPER_SOCKET", helper->path("gone.sock"));
    startHost();

    const auto result = run(NativeVpnController::connect(residential(), std::nullopt, std::nullopt,
                                                         QStringList(), false, true));
    EXPECT_EQ(result.value, NativeConnectionResult::failed);
    EXPECT_EQ(NativeVpnController::lastError(),
              QStringLiteral("The Velmora proxy helper is not running."));
    EXPECT_EQ(run(NativeProxyService::connectToProxy(manual(), QStringList(), false)).value, false);
    EXPECT_EQ(NativeProxyService::lastError(),
              QStringLiteral("The Velmora proxy helper is not running."));

    EXPECT_EQ(restoredView(), before);
    EXPECT_TRUE(sandbox.forwarderPids().empty());
    EXPECT_EQ(run(NativeVpnController::connectionState()).value->phase, NativeVpnPhase::offline);
}

} // namespace
} // namespace velmora
