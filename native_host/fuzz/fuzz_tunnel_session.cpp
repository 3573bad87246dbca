// Drives one whole client connection of the forwarder over loopback sockets: arbitrary
// bytes from the client, and arbitrary bytes from an upstream proxy that answers every
// connection the forwarder opens with them. This reaches the connection's whole state
// machine (SOCKS and HTTP requests, the upstream's handshake, kept-alive requests and
// their responses, relaying, refusals), not only its parsers.
//
// Input: one byte of settings (bit 0: HTTP or SOCKS5 upstream, bit 1: with credentials),
// two bytes of the client part's length (big-endian), the client part, then the
// upstream's part.
#include "session.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace velmora::tunnel;

namespace {

using asio::use_awaitable;
using boost::system::error_code;

// Both of the fuzzer's own ends reset on close, so that no connection lingers in
// TIME_WAIT and thousands of runs do not use up the loopback's ports.
void resetOnClose(tcp::socket& socket) {
    error_code ignored;
    socket.set_option(asio::socket_base::linger(true, 0), ignored);
}

// Reads until the far side is done, dropping what comes.
Task<> readToEnd(tcp::socket& socket) {
    char bytes[4096];
    for (;;) {
        const auto [error, count] =
            co_await socket.async_read_some(asio::buffer(bytes), asio::as_tuple(use_awaitable));
        if (error || count == 0) {
            co_return;
        }
    }
}

struct Loopback {
    Loopback() {
        std::signal(SIGPIPE, SIG_IGN);
        asio::co_spawn(io, serveUpstream(), asio::detached);
    }

    // The upstream proxy: each connection gets the current input's upstream bytes, then
    // the end of its stream; whatever the forwarder sends is read to its end.
    Task<> serveUpstream() {
        for (;;) {
            tcp::socket connection = co_await upstream.async_accept(use_awaitable);
            asio::co_spawn(io, answer(std::move(connection), upstreamBytes), asio::detached);
        }
    }

    static Task<> answer(tcp::socket connection, std::string bytes) {
        resetOnClose(connection);
        co_await asio::async_write(connection, asio::buffer(bytes), asio::as_tuple(use_awaitable));
        error_code ignored;
        connection.shutdown(tcp::socket::shutdown_send, ignored);
        co_await readToEnd(connection);
    }

    // The client: sends its bytes, ends its stream, reads the forwarder's answers to the end.
    static Task<> client(tcp::socket socket, tcp::endpoint forwarder, std::string bytes) {
        co_await socket.async_connect(forwarder, use_awaitable);
        resetOnClose(socket);
        co_await asio::async_write(socket, asio::buffer(bytes), asio::as_tuple(use_awaitable));
        error_code ignored;
        socket.shutdown(tcp::socket::shutdown_send, ignored);
        co_await readToEnd(socket);
    }

    asio::io_context io;
    tcp::acceptor front{io, {asio::ip::address_v4::loopback(), 0}};
    tcp::acceptor upstream{io, {asio::ip::address_v4::loopback(), 0}};
    std::string upstreamBytes;
};

Loopback& loopback() {
    static Loopback instance;
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t clientLength = std::min<std::size_t>(
        static_cast<std::uint8_t>(input[1]) << 8 | static_cast<std::uint8_t>(input[2]), size - 3);
    Loopback& world = loopback();
    world.upstreamBytes = std::string(input.substr(3 + clientLength));

    Upstream upstream;
    upstream.protocol = (input[0] & 1) != 0 ? Upstream::Protocol::http : Upstream::Protocol::socks5;
    upstream.host = "127.0.0.1";
    upstream.port = world.upstream.local_endpoint().port();
    if ((input[0] & 2) != 0) {
        upstream.username = "traveller";
        upstream.password = "secret";
    }
    // Short, so that a connection waiting on either side ends soon; most end sooner, when
    // both sides have ended their streams.
    const TunnelLimits limits{.maxConnections = 8,
                              .requestTimeout = std::chrono::milliseconds(100),
                              .connectTimeout = std::chrono::milliseconds(100),
                              .idleTimeout = std::chrono::milliseconds(100)};
    UpstreamConnector connector(world.io.get_executor(), upstream);
    std::atomic<std::uint64_t> failures{0};
    SessionContext context{limits, connector, failures};

    bool served = false;
    bool answered = false;
    asio::co_spawn(
        world.io,
        [&]() -> Task<> {
            tcp::socket accepted = co_await world.front.async_accept(use_awaitable);
            co_await serveClient(std::move(accepted), context);
        },
        [&](const std::exception_ptr&) { served = true; });
    asio::co_spawn(world.io,
                   Loopback::client(tcp::socket(world.io), world.front.local_endpoint(),
                                    std::string(input.substr(3, clientLength))),
                   [&](const std::exception_ptr&) { answered = true; });
    while (!served || !answered) {
        world.io.run_one();
    }
    return 0;
}
