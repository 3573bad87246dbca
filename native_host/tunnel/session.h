#pragma once

#include "stream_io.h"
#include "tunnel_options.h"
#include "upstream_connector.h"

#include <atomic>
#include <cstdint>

namespace velmora::tunnel {

// What the connections of one event-loop thread share.
struct SessionContext {
    const TunnelLimits& limits;
    UpstreamConnector& connector;
    // Connections that ended with an error answer to their client.
    std::atomic<std::uint64_t>& failures;
};

// Serves one client of the forwarder: reads its SOCKS5 or HTTP proxy request, asks the
// upstream for the same destination and relays until both sides are done. Kept-alive
// HTTP clients get each request framed and passed on in order, to the origin it names.
Task<> serveClient(tcp::socket client, SessionContext& context);

} // namespace velmora::tunnel
