#pragma once

// The real native host on its macOS backend in this process, the real helper process on
// a temporary socket in front of the fake networksetup, and the stand-in's address
// endpoints in the environment the host and the app's services read, over the suite's
// real servers. The app's holders run on top of it in the tests that use it.
#include "config/timing.h"
#include "desktop_sandbox.h"
#include "fake_network.h"
#include "helper_process.h"
#include "native_host.h"
#include "platform/preferences_store.h"
#include "services/native_vpn_controller.h"
#include "stack_servers.h"
#include "standin_server.h"
#include "task_runner.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <signal.h>

namespace velmora::testing {

class RealHostTest : public ::testing::Test {
protected:
    static inline const std::string kWifi = "Wi-Fi";
    static inline const std::string kLan = "Thunderbolt Ethernet";

    // The servers with the stand-in's default fixture; a suite that wants another one
    // starts them itself.
    static void SetUpTestSuite() { startServers(); }
    static void TearDownTestSuite() { servers.reset(); }
    static void
    startServers(const StackServers::FixtureMaker& fixture = StackServers::defaultFixture) {
        servers = std::make_unique<StackServers>(fixture);
    }
    static StandinServer& standin() { return servers->standin(); }

    // Where the app and the host reach the stand-in: at its own address unless a suite
    // puts something in front of it.
    virtual StandinUrls serviceUrls() { return standin().urls(); }

    // The stand-in as its fixture made it, and the stack in front of it.
    void SetUp() override {
        standin().reset();
        startStack(serviceUrls());
    }

    // Limits that let a loaded machine through and pauses that need not be long on
    // loopback.
    static Timing stackTiming() {
        Timing timing;
        timing.serviceRequestLimit = std::chrono::seconds(5);
        timing.directIpConnectLimit = std::chrono::seconds(2);
        timing.directIpResponseLimit = std::chrono::seconds(2);
        timing.directIpBodyLimit = std::chrono::seconds(2);
        timing.connectPauseSocks = std::chrono::milliseconds(20);
        timing.connectPauseOther = std::chrono::milliseconds(10);
        timing.permissionRounds = 2;
        timing.permissionRoundInterval = std::chrono::milliseconds(5);
        return timing;
    }

    // Every proxy names a server before: what the tool restores is then compared as is.
    void startStack(const StandinUrls& standin) {
        network.setProxy(kWifi, "web", {true, "corp-proxy.example", 3128});
        network.setProxy(kWifi, "secureweb", {true, "corp-proxy.example", 3128});
        network.setProxy(kWifi, "socksfirewall", {false, "old-socks.example", 1080});
        network.setProxy(kLan, "web", {false, "lan-proxy.example", 8080});
        network.setProxy(kLan, "secureweb", {false, "lan-proxy.example", 8080});
        network.setProxy(kLan, "socksfirewall", {false, "lan-socks.example", 1081});
        before = network.all();

        echoUrl = standin.ipEcho();
        startHelper();
        std::string direct;
        for (const std::string& url : standin.direct()) {
            direct += (direct.empty() ? "" : " ") + url;
        }
        sandbox.setEnvironment("VELMORA_DIRECT_IP_URLS", direct);
        preferences = makeMemoryPreferencesStore();
        PreferencesStore::setInstance(preferences);
        startHost();
    }

    void TearDown() override {
        host.reset();
        PreferencesStore::setInstance(nullptr);
    }

    // A helper in place of the one before (if any), on a socket of its own that the host
    // is pointed at.
    void startHelper() {
        helper.reset();
        helper = startHelperForHost(network, sandbox, echoUrl);
        ASSERT_TRUE(helper->waitUntilListening());
    }

    // A host over the connection record the previous one left, as after an app restart.
    void startHost() {
        if (host) {
            // Calls the quit app made may still run in the old host, and must not resume
            // in one that is gone: a call of this test's own takes its turn behind them.
            hostState();
        }
        host.reset(); // one host at a time, as in the app
        host.reset(registerNativeHost(nullptr));
    }

    // The forwarder port every enabled service's proxies point at, when they all do.
    std::optional<int> forwarderPort() const {
        const FakeProxy wifi = network.proxy(kWifi, "web");
        for (const char* kind : FakeNetwork::kKinds) {
            if (network.proxy(kWifi, kind) != FakeProxy{true, "127.0.0.1", wifi.port} ||
                network.proxy(kLan, kind) != FakeProxy{true, "127.0.0.1", wifi.port}) {
                return std::nullopt;
            }
        }
        return wifi.port;
    }

    NativeVpnSnapshot hostState() {
        const auto state = run(NativeVpnController::connectionState());
        EXPECT_TRUE(state.value.has_value()) << state.otherError.value_or("");
        return state.value.value_or(NativeVpnSnapshot{});
    }

    // Nothing of a connection is left: settings as before, no forwarder, host offline.
    void expectNothingApplied() {
        EXPECT_EQ(network.all(), before);
        EXPECT_TRUE(sandbox.forwarderPids().empty());
        EXPECT_EQ(hostState().phase, NativeVpnPhase::offline);
    }

    // No argument the helper ran the tool with carries `secret`.
    void expectNeverInToolCalls(const std::string& secret) const {
        for (const auto& call : helper->toolCalls()) {
            for (const std::string& argument : call) {
                EXPECT_EQ(argument.find(secret), std::string::npos) << argument;
            }
        }
    }

    // The service paths the stand-in was asked for so far, in order.
    static std::vector<std::string> requestedPaths() {
        std::vector<std::string> paths;
        const nlohmann::ordered_json state = standin().state();
        for (const auto& request : state["requests"]) {
            paths.push_back(request["path"].get<std::string>());
        }
        return paths;
    }
    static bool requested(const std::string& path) {
        const std::vector<std::string> paths = requestedPaths();
        return std::find(paths.begin(), paths.end(), path) != paths.end();
    }

    // The forwarder dies behind everybody's back.
    void killForwarder() {
        const std::vector<int> forwarders = sandbox.forwarderPids();
        ASSERT_EQ(forwarders.size(), 1u);
        ::kill(forwarders.front(), SIGKILL);
        ASSERT_TRUE(waitUntil([&] { return sandbox.forwarderPids().empty(); }));
    }

    // Runs the event loop until `done` holds or `within` passes.
    template <typename Condition>
    static bool waitUntil(Condition done,
                          std::chrono::milliseconds within = std::chrono::seconds(5)) {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < within.count()) {
            run(QCoro::sleepFor(std::chrono::milliseconds(10)));
        }
        return done();
    }

    static inline std::unique_ptr<StackServers> servers;
    DesktopSandbox sandbox;
    std::string echoUrl;
    FakeNetwork network{sandbox.path("network"), {kWifi, kLan}};
    std::map<std::string, FakeProxy> before;
    std::shared_ptr<PreferencesStore> preferences;
    std::unique_ptr<HelperProcess> helper;
    std::unique_ptr<NativeHost> host;
};

} // namespace velmora::testing
