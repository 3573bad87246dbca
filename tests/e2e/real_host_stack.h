#pragma once

// The real native host on its macOS backend in this process, the real helper process on
// a temporary socket in front of the fake networksetup, and the stand-in's address
// endpoints in the environment the host and the app's services read. The end-to-end
// tests (real_host_fixture.h) and the benchmark of a connect run the app on top of it.
#include "config/timing.h"
#include "desktop_sandbox.h"
#include "fake_network.h"
#include "helper_process.h"
#include "native_host.h"
#include "platform/preferences_store.h"
#include "services/native_vpn_controller.h"
#include "standin_fixtures.h"
#include "standin_server.h"
#include "task_runner.h"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace velmora::testing {

class RealHostStack {
public:
    static inline const std::string kWifi = "Wi-Fi";
    static inline const std::string kLan = "Thunderbolt Ethernet";

    RealHostStack() = default;
    RealHostStack(const RealHostStack&) = delete;
    RealHostStack& operator=(const RealHostStack&) = delete;
    ~RealHostStack() { stopStack(); }

    // Limits that let a loaded machine through and pauses that need not be long on
    // loopback.
    static Timing stackTiming() {
        Timing timing = loopbackTiming();
        timing.connectPauseSocks = std::chrono::milliseconds(20);
        timing.connectPauseOther = std::chrono::milliseconds(10);
        timing.permissionRounds = 2;
        timing.permissionRoundInterval = std::chrono::milliseconds(5);
        return timing;
    }

    // Every proxy names a server before: what the tool restores is then compared as is.
    // Throws std::runtime_error when the helper does not listen.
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

    void stopStack() {
        host.reset();
        PreferencesStore::setInstance(nullptr);
    }

    // A helper in place of the one before (if any), on a socket of its own that the host
    // is pointed at. Throws std::runtime_error when it does not listen.
    void startHelper() {
        helper.reset();
        helper = startHelperForHost(network, sandbox, echoUrl);
        if (!helper->waitUntilListening()) {
            throw std::runtime_error("the helper does not listen");
        }
    }

    // A host over the connection record the previous one left, as after an app restart.
    void startHost() {
        if (host) {
            // Calls the quit app made may still run in the old host, and must not resume
            // in one that is gone: a call of our own takes its turn behind them.
            run(NativeVpnController::connectionState());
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

    DesktopSandbox sandbox;
    std::string echoUrl;
    FakeNetwork network{sandbox.path("network"), {kWifi, kLan}};
    std::map<std::string, FakeProxy> before;
    std::shared_ptr<PreferencesStore> preferences;
    std::unique_ptr<HelperProcess> helper;
    std::unique_ptr<NativeHost> host;
};

} // namespace velmora::testing
