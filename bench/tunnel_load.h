#pragma once

// The two ends of the forwarder benchmark that live in the benchmark's own process: the
// destination every path leads to, and the clients that load a path with many
// connections at once, each a small state machine on a few epoll threads, so that
// thousands of connections cost the load side little and their timings stay honest.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velmora::bench {

using Clock = std::chrono::steady_clock;

// Every request on a raw tunnel is one frame of this size: 'P' a ping the origin echoes,
// 'Q' a ping after which the origin closes, 'D' followed by a decimal byte count a
// download of that many bytes, after which the origin closes.
constexpr std::size_t kFrameSize = 64;

// The destination of every path: 127.0.0.1 at a free port, served by epoll threads. A
// connection whose first byte is 'G' is an HTTP/1.1 keep-alive server answering every
// request with a small fixed response (and closing after one that asks for it); any
// other connection speaks frames. The origin always closes first: its side keeps the
// TIME_WAIT, not the proxies' bound ports, which would run out after a few thousand.
class Origin {
public:
    Origin();
    ~Origin();
    Origin(const Origin&) = delete;
    Origin& operator=(const Origin&) = delete;

    int port() const { return port_; }

    struct Worker;

private:
    void acceptLoop();

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::vector<std::unique_ptr<Worker>> workers_;
    std::thread acceptor_;
};

// What ends a reply and what it must hold.
enum class ReplyKind {
    fixed,        // `size` bytes equal to `expect` (an echo, or a SOCKS method choice)
    socksReply,   // a SOCKS5 connect reply (its length follows its address type), success
    httpHead,     // a head up to its blank line with status 200 (a CONNECT answer)
    httpResponse, // a head with status 200 and the body its Content-Length announces
    payload,      // `size` bytes, counted, not kept
};

// One request and the reply the client waits for.
struct Exchange {
    std::string request;
    ReplyKind reply = ReplyKind::fixed;
    std::size_t size = 0;
    std::string expect;
    // The origin closes after this reply; the exchange is over once the stream ends.
    bool endsStream = false;
};

// One way to reach the origin: a port and what is said there before the origin's bytes
// flow, with the exchanges the workloads repeat.
struct Route {
    int port = 0;
    std::vector<Exchange> opening; // SOCKS5 or CONNECT; empty for absolute-form requests
    Exchange ping;                 // one small round trip
    Exchange farewell;             // a round trip after which the origin closes
    Exchange download;             // `size` payload bytes, after which the origin closes
    // A proxy that serves one request per connection closes between round trips; a
    // client then sends the request again on a new connection, as a browser does.
    bool reconnects = false;
};

struct ProxyLogin {
    std::string username;
    std::string password;
};

// SOCKS5 to the origin (user name and password when `login` is given).
Route socksRoute(int port, int originPort, const std::optional<ProxyLogin>& login);
// An HTTP CONNECT tunnel to the origin (Basic credentials when `login` is given).
Route connectRoute(int port, int originPort, const std::optional<ProxyLogin>& login);
// Absolute-form HTTP requests to the origin (Basic credentials when `login` is given).
Route absoluteFormRoute(int port, int originPort, const std::optional<ProxyLogin>& login);
// The route with its download asking for `bytes`.
Route withDownload(Route route, std::size_t bytes);

// Whether a measurement is over, given how long it has counted so far.
using StopRule = std::function<bool(Clock::duration counted)>;
StopRule after(Clock::duration length);

struct LoadResult {
    double seconds = 0;                // the measured window
    std::vector<double> latencyMicros; // per round trip, or per connection for churn
    std::uint64_t completed = 0;       // round trips or connections within the window
    std::uint64_t bytes = 0;           // payload bytes received
    std::uint64_t reconnects = 0;
    std::uint64_t failures = 0;
    std::string firstFailure;
};

// Connections through one route, opened and held by the benchmark; each has done one
// untimed ping, so that every hop up to the origin stands. Closing them sends the
// farewell, so that the origin closes first.
class ConnectionSet {
public:
    // Throws std::runtime_error when any of them fails.
    ConnectionSet(const Route& route, std::size_t count);
    ~ConnectionSet();
    ConnectionSet(const ConnectionSet&) = delete;
    ConnectionSet& operator=(const ConnectionSet&) = delete;

    std::size_t size() const { return fds_.size(); }

    // Ping-pong on every connection at once, counted from when each has done one round
    // trip until `done` answers true (asked every millisecond); the connections stay open.
    LoadResult roundTrips(const StopRule& done);
    // Every connection downloads the route's download; they are closed afterwards.
    LoadResult download();
    // Sends the farewell on every connection and closes each once the origin has.
    void close();

private:
    Route route_;
    std::vector<int> fds_;
};

// `concurrency` clients each connect, open the route, do the farewell round trip and
// close, again and again; counted from when each has done so once until `done` answers
// true.
LoadResult churn(const Route& route, std::size_t concurrency, const StopRule& done);

// The given quantile (0..1) of `values`, which it reorders; 0 when empty.
double quantile(std::vector<double>& values, double q);

} // namespace velmora::bench
