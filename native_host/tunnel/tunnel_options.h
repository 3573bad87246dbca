#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velmora::tunnel {

// How much the forwarder takes on, and how long it waits for each side.
struct TunnelLimits {
    // Connections served at the same time; more are accepted and closed at once.
    std::size_t maxConnections = 1024;
    // For a client's request: an HTTP head, or a SOCKS greeting and request.
    std::chrono::milliseconds requestTimeout{15'000};
    // For the upstream: the lookup of its name, the connection and its handshake.
    std::chrono::milliseconds connectTimeout{10'000};
    // For a connection on which nothing moves either way.
    std::chrono::milliseconds idleTimeout{600'000};
};

// The command line:
//   velmora-tunnel [--port N] [--control PATH | --control-dir DIR] [--detach] [--threads N]
//                  [--max-connections N] [--request-timeout-ms N] [--connect-timeout-ms N]
//                  [--idle-timeout-ms N]
// The upstream and its credentials are never on it: they come on standard input.
struct TunnelOptions {
    std::uint16_t port = 0;
    std::string controlPath;      // the control socket itself
    std::string controlDirectory; // else velmora-tunnel-<port>.sock in this private directory
    bool detach = false;
    unsigned threads = 0; // event-loop threads for connections; 0: the default
    TunnelLimits limits;
};

// Throws std::invalid_argument on anything else.
TunnelOptions parseTunnelOptions(const std::vector<std::string>& arguments);

// Reads standard input until it holds one complete JSON value or ends (at most 64 KiB).
std::string readSettingsText(int fd);

} // namespace velmora::tunnel
