#pragma once

// The real servers behind the tests across the deliverables, started once for a suite:
// the proxies that connections go through and the stand-in service that hands out the
// residential one.
#include "proxy_servers.h"
#include "standin_server.h"

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

namespace velmora::testing {

// The residential gateway's login: the stand-in hands it out with every /connect.
inline const ProxyCredentials kGatewayLogin{"velmora-res", "res-pass-2025"};
// The logins of the HTTP and the SOCKS5 proxy that profiles and static leases name.
inline const ProxyCredentials kHttpLogin{"velmora-http", "http-pass-2025"};
inline const ProxyCredentials kSocksLogin{"velmora-socks", "socks-pass-2025"};

// The residential gateway (SOCKS5) and the HTTP proxy leave from 127.0.0.2, which the
// stand-in's echo places in the United States, so that a connection to any other
// country is a mismatch; the SOCKS5 proxy leaves from 127.0.0.3.
class StackServers {
public:
    using Fixture = nlohmann::ordered_json;
    // Makes the stand-in's fixture once the proxies listen, so that it can name them.
    using FixtureMaker = std::function<Fixture(const StackServers&)>;

    static Fixture defaultFixture(const StackServers&) { return StandinServer::defaultFixture(); }

    // The stand-in serves what `makeFixture` gives, with the gateway as the residential
    // proxy of every protocol.
    explicit StackServers(const FixtureMaker& makeFixture = defaultFixture)
        : fixture_(withGateway(makeFixture(*this))) {
        startStandin();
    }

    MicrosocksServer gateway{{.exitAddress = "127.0.0.2", .credentials = kGatewayLogin}};
    TinyproxyServer http{{.exitAddress = "127.0.0.2", .basicAuth = kHttpLogin}};
    MicrosocksServer socks{{.exitAddress = "127.0.0.3", .credentials = kSocksLogin}};

    StandinServer& standin() { return *standin_; }
    bool standinRuns() const { return standin_ != nullptr; }
    // The stand-in ends, and with it everything it kept (sessions, tokens).
    void stopStandin() { standin_.reset(); }
    // A fresh stand-in with the same fixture, on a port of its own.
    void startStandin() {
        standin_ = std::make_unique<StandinServer>(Options{.fixture = fixture_});
    }

private:
    using Options = StandinServer::Options;

    Fixture withGateway(Fixture fixture) const {
        fixture["connect"]["proxies"] = {{"socks5",
                                          {{"host", "127.0.0.1"},
                                           {"port", gateway.port()},
                                           {"username", kGatewayLogin.username},
                                           {"password", kGatewayLogin.password}}}};
        return fixture;
    }

    Fixture fixture_;
    std::unique_ptr<StandinServer> standin_;
};

} // namespace velmora::testing
