#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::tunnel {

// The command line: `velmora-tunnel [--port N] [--control PATH] [--detach]`. The
// upstream and its credentials are never on it: they come on standard input.
struct TunnelOptions {
    std::uint16_t port = 0;
    std::string controlPath; // empty: velmora-tunnel-<port>.sock in the runtime directory
    bool detach = false;
};

// Throws std::invalid_argument on anything else.
TunnelOptions parseTunnelOptions(const std::vector<std::string>& arguments);

// Where the control socket goes unless told: the user's runtime directory
// ($XDG_RUNTIME_DIR, else $TMPDIR, which is per user on macOS, else /tmp).
std::string defaultControlPath(std::uint16_t port);
// Where forwarders put their control sockets when not told: $XDG_RUNTIME_DIR, else
// $TMPDIR, else /tmp (without a trailing slash).
std::string defaultControlDirectory();
// The name of a control socket there starts with this.
inline constexpr const char* kControlSocketPrefix = "velmora-tunnel-";

// Reads standard input until it holds one complete JSON value or ends (at most 64 KiB).
std::string readSettingsText(int fd);

} // namespace velmora::tunnel
