#pragma once

// What tests of the app's holders ask of the stand-in: build settings that point at
// it, and its demo account with static leases of the test's own proxies.
#include "config/build_settings.h"
#include "config/timing.h"
#include "proxy_servers.h"
#include "qt_printers.h"
#include "standin_server.h"

#include <string>

namespace velmora::testing {

// The compiled settings with the web origin, the echo and the three direct-address
// endpoints of the stand-in at `urls`.
inline BuildSettings standinBuildSettings(const StandinUrls& urls) {
    BuildSettings settings = BuildSettings::compiled();
    settings.webOrigin = qs(urls.base);
    settings.ipEchoUrl = qs(urls.ipEcho());
    settings.directIpUrls.clear();
    for (const std::string& url : urls.direct()) {
        settings.directIpUrls.append(qs(url));
    }
    return settings;
}
inline BuildSettings standinBuildSettings(const StandinServer& standin) {
    return standinBuildSettings(standin.urls());
}

// Limits of service and direct-address exchanges that let a loaded machine through and
// that need not be longer on loopback.
inline Timing loopbackTiming() {
    Timing timing;
    timing.serviceRequestLimit = std::chrono::seconds(5);
    timing.directIpConnectLimit = std::chrono::seconds(2);
    timing.directIpResponseLimit = std::chrono::seconds(2);
    timing.directIpBodyLimit = std::chrono::seconds(2);
    return timing;
}

// The default fixture, with every residential session (/connect) going through
// `gateway`, a SOCKS5 proxy that asks for `login`.
inline nlohmann::ordered_json fixtureWithResidentialGateway(const MicrosocksServer& gateway,
                                                            const ProxyCredentials& login) {
    auto fixture = StandinServer::defaultFixture();
    fixture["connect"]["proxies"] = {{"socks5",
                                      {{"host", gateway.host()},
                                       {"port", gateway.port()},
                                       {"username", login.username},
                                       {"password", login.password}}}};
    return fixture;
}

// The stand-in's demo account with two leases: a SOCKS5 one on `livePort` with
// `login`, and one of `deadProtocol` on `deadPort`, where nobody listens.
inline nlohmann::ordered_json demoFixtureWithLeases(int livePort, int deadPort,
                                                    const ProxyCredentials& login,
                                                    const char* deadProtocol) {
    auto fixture = StandinServer::defaultFixture();
    for (auto& account : fixture["accounts"]) {
        if (account["email"] != "demo@velmora.test") {
            continue;
        }
        nlohmann::ordered_json live = {{"id", "lease-live"},
                                       {"name", "Static GB"},
                                       {"host", "127.0.0.1"},
                                       {"port", livePort},
                                       {"protocol", "socks5"},
                                       {"requiresAuth", true},
                                       {"username", login.username},
                                       {"password", login.password},
                                       {"isLease", true},
                                       {"country", "United Kingdom"},
                                       {"country_code", "GB"}};
        auto dead = live;
        dead["id"] = "lease-dead";
        dead["port"] = deadPort;
        dead["protocol"] = deadProtocol;
        account["static_leases"] = nlohmann::ordered_json::array({live, dead});
    }
    return fixture;
}

} // namespace velmora::testing
