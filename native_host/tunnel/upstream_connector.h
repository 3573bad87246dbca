#pragma once

#include "stream_io.h"
#include "upstream.h"

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

namespace velmora::tunnel {

// A connection that could not be set up, and why.
struct TunnelFailure : std::exception {
    TunnelFailure(Failure why, std::uint8_t reply = 0)
        : failure(why)
        , socksReply(reply) {}
    const char* what() const noexcept override { return "the upstream gave no tunnel"; }

    Failure failure;
    std::uint8_t socksReply; // the upstream's own SOCKS reply code, when it sent one
};

// A connection through the upstream proxy to one destination, and the bytes the
// destination sent along with the upstream's answer.
struct UpstreamTunnel {
    tcp::socket socket;
    std::string early;
};

// Opens connections through the upstream proxy for the connections of one event-loop
// thread. The upstream's name is looked up without blocking the thread, and the answer
// is kept for a while, so that a slow resolver holds up only the connections that must
// wait for it.
class UpstreamConnector {
public:
    UpstreamConnector(asio::any_io_executor executor, const Upstream& upstream);
    ~UpstreamConnector();
    UpstreamConnector(const UpstreamConnector&) = delete;
    UpstreamConnector& operator=(const UpstreamConnector&) = delete;

    // Throws TunnelFailure. Bounded only by the caller's deadline.
    Task<UpstreamTunnel> open(Destination destination);

    // Lookups still running on resolver threads, across every connector.
    static int lookupsInFlight();

private:
    struct Lookup;

    Task<tcp::resolver::results_type> endpoints();
    Task<UpstreamTunnel> handshake(tcp::socket socket, Destination destination);

    asio::any_io_executor executor_;
    const Upstream& upstream_;
    std::shared_ptr<Lookup> lookup_;
};

} // namespace velmora::tunnel
