#pragma once

// The real native host on its macOS backend in this process, the real helper process on
// a temporary socket in front of the fake networksetup, and the stand-in's address
// endpoints in the environment the host and the app's services read. The app's holders
// run on top of it in the tests that use it.
#include "desktop_sandbox.h"
#include "fake_network.h"
#include "helper_process.h"
#include "native_host.h"
#include "platform/preferences_store.h"
#include "services/native_vpn_controller.h"
#include "standin_server.h"
#include "task_runner.h"

#include <QCoroTimer>
#include <QElapsedTimer>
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

    // Every proxy names a server before: what the tool restores is then compared as is.
    void startStack(StandinServer& standin) {
        network.setProxy(kWifi, "web", {true, "corp-proxy.example", 3128});
        network.setProxy(kWifi, "secureweb", {true, "corp-proxy.example", 3128});
        network.setProxy(kWifi, "socksfirewall", {false, "old-socks.example", 1080});
        network.setProxy(kLan, "web", {false, "lan-proxy.example", 8080});
        network.setProxy(kLan, "secureweb", {false, "lan-proxy.example", 8080});
        network.setProxy(kLan, "socksfirewall", {false, "lan-socks.example", 1081});
        before = network.all();

        helper = startHelperForHost(network, sandbox, standin.ipEchoUrl());
        ASSERT_TRUE(helper->waitUntilListening());
        std::string direct;
        for (const std::string& url : standin.directUrls()) {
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

    // A host over the connection record the previous one left, as after an app restart.
    void startHost() {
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

    DesktopSandbox sandbox;
    FakeNetwork network{sandbox.path("network"), {kWifi, kLan}};
    std::map<std::string, FakeProxy> before;
    std::shared_ptr<PreferencesStore> preferences;
    std::unique_ptr<HelperProcess> helper;
    std::unique_ptr<NativeHost> host;
};

} // namespace velmora::testing
