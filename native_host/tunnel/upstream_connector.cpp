#include "upstream_connector.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace velmora::tunnel {

namespace {

using asio::use_awaitable;
using boost::system::error_code;

// How long a looked-up address of the upstream is used before it is looked up again.
constexpr auto kAddressLifetime = std::chrono::seconds(30);
// More than an upstream's handshake answer may take (an HTTP head, a SOCKS reply).
constexpr std::size_t kMaxHandshakeBytes = 32 * 1024;

std::atomic<int> lookupsRunning{0};

} // namespace

// One lookup of the upstream's name, shared by every connection that waits for it. It
// lives on while the resolver works, also when everyone waiting has given up.
struct UpstreamConnector::Lookup {
    explicit Lookup(const asio::any_io_executor& executor)
        : done(executor, Clock::time_point::max()) {}

    asio::steady_timer done; // cancelled when the answer is there
    bool finished = false;
    error_code error;
    tcp::resolver::results_type results;
    Clock::time_point expires;
};

UpstreamConnector::UpstreamConnector(asio::any_io_executor executor, const Upstream& upstream)
    : executor_(std::move(executor))
    , upstream_(upstream) {}

UpstreamConnector::~UpstreamConnector() = default;

int UpstreamConnector::lookupsInFlight() {
    return lookupsRunning.load();
}

Task<tcp::resolver::results_type> UpstreamConnector::endpoints() {
    const std::string port = std::to_string(upstream_.port);
    error_code literal;
    const asio::ip::address address = asio::ip::make_address(upstream_.host, literal);
    if (!literal) {
        co_return tcp::resolver::results_type::create(tcp::endpoint(address, upstream_.port),
                                                      upstream_.host, port);
    }
    const bool stale =
        !lookup_ || (lookup_->finished && (lookup_->error || Clock::now() >= lookup_->expires));
    if (stale) {
        auto lookup = std::make_shared<Lookup>(executor_);
        lookup_ = lookup;
        ++lookupsRunning;
        asio::co_spawn(
            executor_,
            [lookup, host = upstream_.host, port]() -> Task<> {
                tcp::resolver resolver(co_await asio::this_coro::executor);
                auto [error, results] =
                    co_await resolver.async_resolve(host, port, asio::as_tuple(use_awaitable));
                lookup->error = error;
                lookup->results = std::move(results);
                lookup->expires = Clock::now() + kAddressLifetime;
                lookup->finished = true;
                lookup->done.cancel();
                --lookupsRunning;
            },
            asio::detached);
    }
    const std::shared_ptr<Lookup> lookup = lookup_;
    while (!lookup->finished) {
        // The wait ends when the lookup cancels it as it finishes, or when the caller's
        // deadline cancels it: then the caller gives up.
        try {
            co_await lookup->done.async_wait(use_awaitable);
        } catch (const boost::system::system_error&) {
            if (!lookup->finished) {
                throw;
            }
        }
    }
    if (lookup->error || lookup->results.empty()) {
        throw TunnelFailure(Failure::unreachable);
    }
    co_return lookup->results;
}

Task<UpstreamTunnel> UpstreamConnector::open(Destination destination) {
    const tcp::resolver::results_type addresses = co_await endpoints();
    tcp::socket socket(executor_);
    auto [error, endpoint] =
        co_await asio::async_connect(socket, addresses, asio::as_tuple(use_awaitable));
    if (error) {
        throw TunnelFailure(Failure::unreachable);
    }
    tuneSocket(socket);
    try {
        co_return co_await handshake(std::move(socket), std::move(destination));
    } catch (const boost::system::system_error&) {
        throw TunnelFailure(Failure::unreachable); // reset or closed in the middle
    }
}

Task<UpstreamTunnel> UpstreamConnector::handshake(tcp::socket socket, Destination destination) {
    UpstreamHandshake exchange(upstream_, std::move(destination));
    co_await writeAll(socket, exchange.opening());
    InputBuffer received;
    for (;;) {
        const UpstreamHandshake::Step step = exchange.feed(received.data());
        if (step.failure != Failure::none) {
            throw TunnelFailure(step.failure, step.socksReply);
        }
        received.consume(step.consumed);
        if (!step.send.empty()) {
            co_await writeAll(socket, step.send);
        }
        if (step.done) {
            co_return UpstreamTunnel{std::move(socket), std::string(received.data())};
        }
        if (step.consumed == 0) {
            const bool more = co_await received.readMore(socket, kMaxHandshakeBytes);
            if (!more) {
                throw TunnelFailure(Failure::unreachable);
            }
        }
    }
}

} // namespace velmora::tunnel
