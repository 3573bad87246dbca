/*
 * Measures how proxies on loopback carry load: it runs an origin server and drives many client
 * connections through a proxy route to it, collecting latencies, throughput, reconnects and
 * failures. The origin's acceptor thread deals accepted sockets round robin to epoll workers,
 * which echo fixed-size frames, stream a payload after a 'D' frame, or answer HTTP GETs with a
 * small fixed body. On the client side, runTask splits Slots over a few Loop threads, each driving
 * every slot through connect, the route's opening exchanges and then the task's exchanges. A
 * coordinating thread opens the counting window, closes it by the StopRule or a time limit, and
 * aborts stragglers through atomics in Shared. ConnectionSet keeps parked descriptors between
 * runs, so round trips can reuse them, while download and close consume them.
 */
#include "tunnel_load.h"

#include "upstream.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmora::bench {

namespace {

// Number of epoll workers the origin deals accepted connections to.
constexpr int kOriginThreads = 4;
// Upper bound on client epoll threads per run; fewer are used when there are fewer slots.
constexpr int kLoadThreads = 4;
constexpr int kBacklog = 4096;
// Largest single payload send, size of the shared payload buffer and size of each client read.
constexpr std::size_t kChunk = 256 * 1024;
// Connections are opened this many at a time: all at once would overflow the listen
// backlogs of the proxies and leave some to the second-long SYN retry.
constexpr std::size_t kOpenBatch = 256;
// Exchanges still under way when a window closes may finish within this; a path that
// holds one longer has failed it.
constexpr auto kDrainLimit = std::chrono::seconds(10);
// Opening, downloading and closing have no window; a path that takes longer has failed.
constexpr auto kRunLimit = std::chrono::seconds(120);
// Round trips and churn are counted once every client has done one: when all start at
// once, the first ones queue behind each other, which steady use does not see.
constexpr auto kWarmUpLimit = std::chrono::seconds(10);
// A reply that has no blank line within this many bytes is reported as an error rather than
// buffered forever.
constexpr std::size_t kMaxHead = 16 * 1024;
// Its size goes into every Content-Length header, so a client knows where each response ends.
constexpr std::string_view kResponseBody = "velmora bench origin: a small fixed answer.\n";

// Built once on first use (function-local statics are initialised thread-safely) and shared by
// every payload send, so a download streams 'x' bytes without a buffer per connection.
const char* payloadBytes() {
    static const std::string bytes(kChunk, 'x');
    return bytes.data();
}

// Port 0 leaves the choice to the kernel, which the origin relies on when it binds.
sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

// Turns off Nagle's algorithm so small frames and heads leave at once instead of waiting, which
// would inflate measured round trips; a failure is ignored.
void noDelay(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Only meaningful straight after the failing call, before anything else can overwrite errno.
bool wouldBlock() {
    return errno == EAGAIN || errno == EWOULDBLOCK;
}

// Casting to unsigned char keeps std::tolower defined for bytes above 127.
std::string lowercase(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// Every frame is exactly kFrameSize bytes: the kind byte, then the text, padded with '.' or cut to
// size. For example frame('D', "1048576") is 'D', the seven digits and dots up to kFrameSize, and
// the origin's digit parse stops at the first dot.
std::string frame(char kind, const std::string& text = {}) {
    std::string bytes = kind + text;
    bytes.resize(kFrameSize, '.');
    return bytes;
}

// With `closes` the response announces that the origin closes the connection after it, matching a
// request that asked for that.
std::string httpResponse(bool closes) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
           std::to_string(kResponseBody.size()) + "\r\n" + (closes ? "Connection: close\r\n" : "") +
           "\r\n" + std::string(kResponseBody);
}

} // namespace

// ---------------------------------------------------------------------------------------
// The origin

namespace {

// Origin side of one accepted socket: `in` holds request bytes not yet answered, `out` and
// `outSent` the queued replies and how far they have gone, `payloadLeft` the download bytes still
// to stream. The mode is fixed by the first byte received.
struct OriginConnection {
    enum class Mode { unknown, frames, http };

    int fd = -1;
    Mode mode = Mode::unknown;
    std::string in;
    std::string out;
    std::size_t outSent = 0;
    std::size_t payloadLeft = 0;
    bool closing = false; // once everything is sent
    bool wantsOut = false;
};

// Answers every complete request in `c.in`; stops at the one after which it closes.
void answerFrames(OriginConnection& c) {
    // Consumes only whole frames and keeps a trailing partial one; with two and a half frames
    // buffered it answers two, erases 2 * kFrameSize bytes and keeps the half. A 'D' frame gets no
    // echo but sets up the payload, a 'Q' frame is echoed, and either stops the loop so later
    // frames stay unanswered.
    std::size_t at = 0;
    for (; !c.closing && c.in.size() - at >= kFrameSize; at += kFrameSize) {
        const std::string_view request(c.in.data() + at, kFrameSize);
        if (request.front() == 'D') {
            // from_chars stops at the first non-digit, the padding, so the count is just the
            // digits after 'D'.
            std::from_chars(request.data() + 1, request.data() + request.size(), c.payloadLeft);
            c.closing = true;
            continue;
        }
        // Any other frame is echoed back unchanged, which is what a ping expects.
        c.out.append(request);
        c.closing = request.front() == 'Q';
    }
    c.in.erase(0, at);
}

void answerHttp(OriginConnection& c) {
    std::size_t end = 0;
    // Only the head up to the blank line is looked at; request bodies are not expected. The close
    // test is case-insensitive and searches the whole head, and once a request asks to close,
    // requests after it are left unanswered.
    while (!c.closing && (end = c.in.find("\r\n\r\n")) != std::string::npos) {
        c.closing = lowercase(std::string_view(c.in).substr(0, end)).find("connection: close") !=
                    std::string::npos;
        c.out += httpResponse(c.closing);
        c.in.erase(0, end + 4);
    }
}

// The mode is chosen once, from the first byte: 'G', as in GET, means HTTP, anything else means
// frames.
void answer(OriginConnection& c) {
    if (c.mode == OriginConnection::Mode::unknown && !c.in.empty()) {
        c.mode =
            c.in.front() == 'G' ? OriginConnection::Mode::http : OriginConnection::Mode::frames;
    }
    if (c.mode == OriginConnection::Mode::http) {
        answerHttp(c);
    } else {
        answerFrames(c);
    }
}

// Reads what the client sent; false when it has gone.
bool readRequests(OriginConnection& c) {
    // Drains the socket until it would block; only that outcome counts as still connected, while
    // end of stream or any other error returns false. Once closing, bytes are still read but
    // thrown away, so the receive buffer empties.
    char chunk[16 * 1024];
    for (;;) {
        const ssize_t n = ::read(c.fd, chunk, sizeof chunk);
        if (n > 0) {
            if (!c.closing) {
                c.in.append(chunk, static_cast<std::size_t>(n));
            }
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return n < 0 && wouldBlock();
    }
}

enum class Flushed { blocked, done, failed };

// Sends queued replies first and the payload after them. On blocked, progress stays in outSent and
// payloadLeft so the next EPOLLOUT resumes where this stopped; `out` is cleared only when fully
// sent.
Flushed sendAnswers(OriginConnection& c) {
    while (c.outSent < c.out.size()) {
        const ssize_t n =
            ::send(c.fd, c.out.data() + c.outSent, c.out.size() - c.outSent, MSG_NOSIGNAL);
        if (n < 0) {
            return wouldBlock() ? Flushed::blocked : Flushed::failed;
        }
        c.outSent += static_cast<std::size_t>(n);
    }
    c.out.clear();
    c.outSent = 0;
    while (c.payloadLeft > 0) {
        const ssize_t n =
            ::send(c.fd, payloadBytes(), std::min(c.payloadLeft, kChunk), MSG_NOSIGNAL);
        if (n < 0) {
            return wouldBlock() ? Flushed::blocked : Flushed::failed;
        }
        c.payloadLeft -= static_cast<std::size_t>(n);
    }
    return Flushed::done;
}

} // namespace

// One origin thread: its own epoll set plus an eventfd to be woken by. The acceptor thread hands
// descriptors in through `arrivals` under the mutex, `connections` owns each connection keyed by
// its fd, and each epoll entry points at its OriginConnection, with a null pointer marking the
// eventfd.
struct Origin::Worker {
    int epoll = -1;
    int wake = -1;
    std::mutex mutex;
    std::vector<int> arrivals;
    std::unordered_map<int, std::unique_ptr<OriginConnection>> connections;
    std::thread thread;

    // The null data pointer is how run tells the wake-up descriptor from connections.
    Worker() {
        epoll = ::epoll_create1(EPOLL_CLOEXEC);
        wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.ptr = nullptr;
        if (epoll < 0 || wake < 0 || ::epoll_ctl(epoll, EPOLL_CTL_ADD, wake, &event) != 0) {
            throw std::runtime_error("the origin cannot set up epoll");
        }
    }

    // Runs after the thread is joined, so no connection is still being served when its fd is
    // closed.
    ~Worker() {
        for (auto& [fd, connection] : connections) {
            ::close(fd);
        }
        ::close(wake);
        ::close(epoll);
    }

    // Called from the acceptor thread; the lock is held only for the push, and the wake makes the
    // worker adopt the fd without waiting out its epoll timeout.
    void hand(int fd) {
        {
            std::lock_guard lock(mutex);
            arrivals.push_back(fd);
        }
        wakeUp();
    }

    // Adding to the eventfd counter makes it readable; a failed write is ignored, since the
    // descriptor stays readable either way.
    void wakeUp() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake, &one, sizeof one);
    }

    // The 100 ms timeout lets the loop see `stopping` even when no connection is active.
    void run(const std::atomic<bool>& stopping) {
        epoll_event events[256];
        while (!stopping) {
            const int count = ::epoll_wait(epoll, events, 256, 100);
            for (int i = 0; i < count; ++i) {
                auto* connection = static_cast<OriginConnection*>(events[i].data.ptr);
                if (connection == nullptr) {
                    adoptArrivals();
                } else {
                    serve(*connection, events[i].events);
                }
            }
        }
    }

    // Reading resets the eventfd counter so the level-triggered wake-up does not fire again;
    // swapping the vector keeps the lock short. Several handed fds may arrive on one wake-up.
    void adoptArrivals() {
        std::uint64_t ignored = 0;
        [[maybe_unused]] const ssize_t n = ::read(wake, &ignored, sizeof ignored);
        std::vector<int> fds;
        {
            std::lock_guard lock(mutex);
            fds.swap(arrivals);
        }
        for (int fd : fds) {
            auto connection = std::make_unique<OriginConnection>();
            connection->fd = fd;
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.ptr = connection.get();
            ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event);
            connections.emplace(fd, std::move(connection));
        }
    }

    // Order matters: read, answer complete requests, then send. Hang-up and error events also go
    // through the read, which notices the end. After drop the connection object is gone, so every
    // path returns at once.
    void serve(OriginConnection& c, std::uint32_t events) {
        if ((events & (EPOLLIN | EPOLLHUP | EPOLLERR)) && !readRequests(c)) {
            drop(c);
            return;
        }
        answer(c);
        switch (sendAnswers(c)) {
        case Flushed::blocked:
            wantOut(c, true);
            break;
        case Flushed::failed:
            drop(c);
            break;
        case Flushed::done:
            if (c.closing) {
                readRequests(c); // unread bytes would turn our close into a reset
                drop(c);
            } else {
                wantOut(c, false);
            }
            break;
        }
    }

    // EPOLLOUT is level-triggered, so it is asked for only while output is pending; left on, an
    // idle writable socket would wake the worker constantly. The flag avoids redundant epoll_ctl
    // calls.
    void wantOut(OriginConnection& c, bool wanted) {
        if (c.wantsOut == wanted) {
            return;
        }
        c.wantsOut = wanted;
        epoll_event event{};
        event.events = EPOLLIN | (wanted ? EPOLLOUT : 0u);
        event.data.ptr = &c;
        ::epoll_ctl(epoll, EPOLL_CTL_MOD, c.fd, &event);
    }

    // The fd is copied first because erasing the map entry destroys `c`; closing the only
    // descriptor for the socket also takes it out of the epoll set.
    void drop(OriginConnection& c) {
        const int fd = c.fd;
        ::close(fd);
        connections.erase(fd);
    }
};

// Binds to port 0 and reads the chosen port back with getsockname. All workers exist before any
// thread starts, and the acceptor starts last, so every handed fd finds a running worker.
Origin::Origin() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, kBacklog) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("the origin cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    for (int i = 0; i < kOriginThreads; ++i) {
        workers_.push_back(std::make_unique<Worker>());
    }
    for (auto& worker : workers_) {
        worker->thread = std::thread([this, raw = worker.get()] { raw->run(stopping_); });
    }
    acceptor_ = std::thread([this] { acceptLoop(); });
}

// Shutting the listener down makes the blocking accept4 fail so acceptLoop returns; the acceptor
// is joined before the workers so nothing is handed to a stopped worker, and each worker is woken
// so it sees `stopping_` at once.
Origin::~Origin() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    for (auto& worker : workers_) {
        worker->wakeUp();
        worker->thread.join();
    }
    ::close(listener_);
}

// Deals connections round robin: with four workers, the fifth accepted connection goes to worker 0
// again. An error other than those handled below, including the one after shutdown, ends the loop.
void Origin::acceptLoop() {
    std::size_t next = 0;
    while (!stopping_) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            if (errno == EMFILE || errno == ENFILE) {
                // Out of descriptors until some connection ends: the client times out.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            return;
        }
        noDelay(fd);
        workers_[next++ % workers_.size()]->hand(fd);
    }
}

// ---------------------------------------------------------------------------------------
// Routes

namespace {

// Empty without a login, so the request simply has no authorization header; otherwise Basic
// credentials of "username:password" encoded with base64.
std::string authorizationLine(const std::optional<ProxyLogin>& login) {
    if (!login) {
        return {};
    }
    return "Proxy-Authorization: Basic " +
           velmora::tunnel::base64(login->username + ":" + login->password) + "\r\n";
}

std::string hostAndPort(int port) {
    return "127.0.0.1:" + std::to_string(port);
}

// The reply must equal `expect` byte for byte, and its size is the reply length.
Exchange fixedReply(std::string request, std::string expect, bool endsStream = false) {
    Exchange exchange{std::move(request), ReplyKind::fixed, expect.size(), expect, endsStream};
    return exchange;
}

// The origin echoes frames, so the expected reply is the request itself.
Exchange framePing() {
    const std::string ping = frame('P');
    return fixedReply(ping, ping);
}

// The origin echoes 'Q' and then closes, so the exchange ends the stream and the client waits for
// end of file after the echo.
Exchange frameFarewell() {
    const std::string farewell = frame('Q');
    return fixedReply(farewell, farewell, true);
}

} // namespace

namespace {

// A route that ends in a tunnel to the echoing origin: framed pings, then a farewell.
Route tunnelRoute(int port) {
    // Has no opening steps yet; the SOCKS and CONNECT routes append theirs.
    Route route;
    route.port = port;
    route.ping = framePing();
    route.farewell = frameFarewell();
    return route;
}

} // namespace

Route socksRoute(int port, int originPort, const std::optional<ProxyLogin>& login) {
    Route route = tunnelRoute(port);
    const char method = login ? 2 : 0;
    route.opening.push_back(fixedReply({5, 1, method}, {5, method}));
    if (login) {
        // Subnegotiation version 1, then a one-byte username length, the username, a one-byte
        // password length and the password.
        std::string request{1, static_cast<char>(login->username.size())};
        request += login->username;
        request += static_cast<char>(login->password.size());
        request += login->password;
        route.opening.push_back(fixedReply(request, {1, 0}));
    }
    std::string connect{5, 1, 0, 1, 127, 0, 0, 1};
    connect += static_cast<char>(originPort >> 8);
    connect += static_cast<char>(originPort & 0xff);
    route.opening.push_back({connect, ReplyKind::socksReply, 0, {}, false});
    return route;
}

// The proxy's answer to CONNECT is only a head, so its reply kind is httpHead; after it the socket
// is a tunnel to the echoing origin.
Route connectRoute(int port, int originPort, const std::optional<ProxyLogin>& login) {
    Route route = tunnelRoute(port);
    const std::string target = hostAndPort(originPort);
    route.opening.push_back({"CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n" +
                                 authorizationLine(login) + "\r\n",
                             ReplyKind::httpHead,
                             0,
                             {},
                             false});
    return route;
}

// No tunnel and no opening steps: each ping is a full GET sent through the proxy, and the farewell
// adds Connection: close so the origin ends the stream after its response. `reconnects` lets
// lost() resend a request when the proxy has closed an idle connection.
Route absoluteFormRoute(int port, int originPort, const std::optional<ProxyLogin>& login) {
    Route route;
    route.port = port;
    const std::string target = hostAndPort(originPort);
    const std::string head = "GET http://" + target + "/ HTTP/1.1\r\nHost: " + target + "\r\n" +
                             authorizationLine(login);
    route.ping = {head + "\r\n", ReplyKind::httpResponse, 0, {}, false};
    route.farewell = {head + "Connection: close\r\n\r\n", ReplyKind::httpResponse, 0, {}, true};
    route.reconnects = true;
    return route;
}

// The 'D' frame carries the byte count; the reply is that many payload bytes, after which the
// origin closes, hence endsStream.
Route withDownload(Route route, std::size_t bytes) {
    if (route.reconnects) {
        throw std::logic_error("downloads go through tunnels, not absolute-form requests");
    }
    route.download = {frame('D', std::to_string(bytes)), ReplyKind::payload, bytes, {}, true};
    return route;
}

// The rule gets the time since the counting window opened and ends the run once it reaches
// `length`.
StopRule after(Clock::duration length) {
    return [length](Clock::duration counted) {
        return counted >= length;
    };
}

// Reorders `values` in place and picks the element at floor(q * (n - 1)) with no interpolation:
// for five values q = 0.5 gives index 2 and q = 0.99 gives index 3. An empty vector gives 0.
double quantile(std::vector<double>& values, double q) {
    if (values.empty()) {
        return 0;
    }
    const auto at = values.begin() + static_cast<std::ptrdiff_t>(q * (values.size() - 1));
    std::nth_element(values.begin(), at, values.end());
    return *at;
}

// ---------------------------------------------------------------------------------------
// The clients

namespace {

// The status code sits at offsets 9 to 11 of "HTTP/1.x 200"; the size check requires at least one
// byte after it.
bool okStatus(std::string_view head) {
    return head.starts_with("HTTP/1.") && head.size() > 12 && head.substr(9, 3) == "200";
}

// Searching for the header after a line break keeps it from matching inside the status line; 17 is
// the length of "\r\ncontent-length:". Spaces after the colon are skipped, and a missing header
// gives 0.
std::size_t contentLength(std::string_view head) {
    const std::string lower = lowercase(head);
    const std::size_t at = lower.find("\r\ncontent-length:");
    std::size_t length = 0;
    if (at != std::string::npos) {
        std::size_t digits = at + 17;
        while (digits < lower.size() && lower[digits] == ' ') {
            ++digits;
        }
        std::from_chars(lower.data() + digits, lower.data() + lower.size(), length);
    }
    return length;
}

// Needs five bytes before judging anything; a nonzero second byte is the refusal code. The full
// length comes from velmora::tunnel::socksReplyLength, where 0 is reported as an unknown address
// type, and 0 is returned until every byte of the reply is there.
std::size_t socksReplyLength(std::string_view received, std::string& error) {
    if (received.size() < 5) {
        return 0;
    }
    if (received[0] != 5 || received[1] != 0) {
        error = "SOCKS5 connect refused with code " +
                std::to_string(static_cast<unsigned char>(received[1]));
        return 0;
    }
    const std::size_t length = velmora::tunnel::socksReplyLength(received);
    if (length == 0) {
        error = "SOCKS5 reply with an unknown address type";
        return 0;
    }
    return received.size() >= length ? length : 0;
}

// For a head alone the reply ends after the blank line; for a full response Content-Length bytes
// follow. With the blank line starting at offset 100 and Content-Length 44, the reply needs 100 +
// 4 + 44 = 148 bytes before it is complete.
std::size_t httpLength(const Exchange& exchange, std::string_view received, std::string& error) {
    const std::size_t end = received.find("\r\n\r\n");
    if (end == std::string_view::npos) {
        if (received.size() > kMaxHead) {
            error = "an endless HTTP head";
        }
        return 0;
    }
    const std::string_view head = received.substr(0, end);
    if (!okStatus(head)) {
        error = "answered " + std::string(head.substr(0, head.find('\r')));
        return 0;
    }
    const std::size_t length =
        end + 4 + (exchange.reply == ReplyKind::httpResponse ? contentLength(head) : 0);
    return received.size() >= length ? length : 0;
}

// How long the reply at the start of `received` is; 0 while incomplete. Sets `error` when
// it is wrong.
std::size_t replyLength(const Exchange& exchange, std::string_view received, std::string& error) {
    // Payload replies are counted in take rather than parsed, so they never reach a length here.
    switch (exchange.reply) {
    case ReplyKind::fixed:
        if (received.size() < exchange.size) {
            return 0;
        }
        if (received.substr(0, exchange.size) != exchange.expect) {
            error = "an unexpected reply";
            return 0;
        }
        return exchange.size;
    case ReplyKind::socksReply:
        return socksReplyLength(received, error);
    case ReplyKind::httpHead:
    case ReplyKind::httpResponse:
        return httpLength(exchange, received, error);
    case ReplyKind::payload:
        break;
    }
    return 0;
}

enum class Task { open, roundTrips, download, farewell, churn };

// One client connection and its progress. The fd can outlive a run: a parked slot's fd is carried
// to the next run. `served` counts exchanges on the current connection, opening steps included,
// `rounds` counts the task's exchanges, `payload` the payload bytes received and `received`
// buffered reply bytes not yet consumed.
struct Slot {
    enum class Phase { parked, connecting, sending, receiving, ending, finished };
    enum class Kind { opening, untimed, timed };

    int fd = -1;
    Phase phase = Phase::parked;
    std::size_t openingStep = 0;
    const Exchange* current = nullptr;
    Kind kind = Kind::untimed;
    bool retry = false;     // the current exchange goes again on a new connection
    std::size_t served = 0; // exchanges done on this connection
    std::size_t rounds = 0; // exchanges of the task done
    std::size_t sent = 0;
    std::size_t payload = 0;
    std::string received;
    bool wantsOut = false;
    bool warm = false; // has done one timed exchange or connection, or given up
    Clock::time_point exchangeStart;
    Clock::time_point connectionStart;
};

// Results of one Loop thread, merged by runTask after all threads are joined.
struct Tally {
    std::vector<double> latencyMicros;
    std::uint64_t completed = 0;
    std::uint64_t bytes = 0;
    std::uint64_t reconnects = 0;
    std::uint64_t failures = 0;
    std::string firstFailure;
    Clock::time_point finishedAt;
};

// Written by the coordinating thread and read by each Loop; `warm` counts slots that have warmed
// up and `running` the Loop threads not yet returned.
struct Shared {
    std::atomic<bool> counting{false}; // the window is open
    std::atomic<bool> stopping{false}; // the window has closed
    std::atomic<bool> aborted{false};  // whatever is still under way has failed
    std::atomic<std::size_t> warm{0};
    std::atomic<int> running{0};
};

// One epoll thread's share of the slots of a run.
class Loop {
public:
    Loop(const Route& route, Task task, Shared& shared, std::vector<Slot*> slots)
        : route_(route)
        , task_(task)
        , shared_(shared)
        , slots_(std::move(slots)) {}

    // Runs until every slot has parked or finished, or the run is aborted. If epoll cannot be
    // created each slot is counted active and then failed without a retry, so the tally holds one
    // failure per slot. The 5 ms wait bounds how late an abort is noticed.
    Tally run() {
        epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
        if (epoll_ < 0) {
            for (Slot* slot : slots_) {
                ++active_;
                fail(*slot, std::string("epoll: ") + std::strerror(errno), Retry::no);
            }
            return std::move(tally_);
        }
        scratch_.resize(kChunk);
        for (Slot* slot : slots_) {
            start(*slot);
        }
        epoll_event events[512];
        while (active_ > 0 && !shared_.aborted) {
            const int count = ::epoll_wait(epoll_, events, 512, 5);
            for (int i = 0; i < count; ++i) {
                onEvent(*static_cast<Slot*>(events[i].data.ptr), events[i].events);
            }
        }
        // Only an abort leaves slots mid-exchange here; they count as failures, and with `aborted`
        // set fail does not reconnect churning slots.
        for (Slot* slot : slots_) {
            if (slot->phase != Slot::Phase::parked && slot->phase != Slot::Phase::finished) {
                fail(*slot, "no answer in time");
            }
        }
        ::close(epoll_);
        tally_.finishedAt = Clock::now();
        return std::move(tally_);
    }

private:
    bool stopping() const { return shared_.stopping.load(std::memory_order_relaxed); }
    // True only while the window is open and not yet closed; latencies and reconnects outside it
    // are not counted.
    bool counting() const {
        return shared_.counting.load(std::memory_order_relaxed) && !stopping();
    }

    // A slot with an fd comes from an earlier run: its opening is skipped and `served` is raised
    // to at least 1, so a closed idle connection can count as stale in lost() and be retried.
    void start(Slot& s) {
        ++active_;
        if (s.fd < 0) {
            connect(s);
            return;
        }
        // A held connection stands: it has been opened and has done a ping.
        s.openingStep = route_.opening.size();
        s.served = std::max<std::size_t>(s.served, 1);
        watch(s, EPOLL_CTL_ADD, EPOLLIN);
        next(s);
    }

    // Each epoll entry carries the Slot pointer, so the slots vector must not move while the Loop
    // runs.
    void watch(Slot& s, int operation, std::uint32_t events) {
        epoll_event event{};
        event.events = events;
        event.data.ptr = &s;
        ::epoll_ctl(epoll_, operation, s.fd, &event);
    }

    void wantOut(Slot& s, bool wanted) {
        if (s.wantsOut != wanted) {
            s.wantsOut = wanted;
            watch(s, EPOLL_CTL_MOD, EPOLLIN | (wanted ? EPOLLOUT : 0u));
        }
    }

    // On a retry connectionStart is kept, so a churn cycle is timed from the first attempt.
    // EINPROGRESS is the usual result of a non-blocking connect; EPOLLOUT reports when it
    // completes.
    void connect(Slot& s) {
        s.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (s.fd < 0) {
            fail(s, std::string("socket: ") + std::strerror(errno), Retry::no);
            return;
        }
        noDelay(s.fd);
        if (!s.retry) {
            s.connectionStart = Clock::now();
        }
        s.openingStep = 0;
        s.served = 0;
        s.received.clear();
        s.payload = 0;
        s.phase = Slot::Phase::connecting;
        const sockaddr_in address = loopback(route_.port);
        if (::connect(s.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
            errno != EINPROGRESS) {
            fail(s, std::string("connect: ") + std::strerror(errno), Retry::no);
            return;
        }
        s.wantsOut = true;
        watch(s, EPOLL_CTL_ADD, EPOLLIN | EPOLLOUT);
    }

    // Any event while connecting lands here; SO_ERROR holds the outcome of the non-blocking
    // connect.
    void connected(Slot& s) {
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0) {
            fail(s, std::string("connect: ") + std::strerror(error));
            return;
        }
        wantOut(s, false);
        next(s);
    }

    // The slot stands ready: what it does next.
    void next(Slot& s) {
        // Order: the route's opening steps, then a pending retry, then the task. Open does one
        // untimed ping and then parks, round trips ping until stopping, and download, farewell and
        // churn each do one exchange that ends the stream.
        if (s.openingStep < route_.opening.size()) {
            begin(s, route_.opening[s.openingStep++], Slot::Kind::opening);
            return;
        }
        if (s.retry) {
            s.retry = false;
            transmit(s); // timed from the first attempt, as the user waits from then on
            return;
        }
        switch (task_) {
        case Task::open:
            s.rounds == 0 ? begin(s, route_.ping, Slot::Kind::untimed) : park(s);
            break;
        case Task::roundTrips:
            stopping() ? park(s) : begin(s, route_.ping, Slot::Kind::timed);
            break;
        case Task::download:
            begin(s, route_.download, Slot::Kind::timed);
            break;
        case Task::farewell:
        case Task::churn:
            begin(s, route_.farewell, Slot::Kind::untimed);
            break;
        }
    }

    void begin(Slot& s, const Exchange& exchange, Slot::Kind kind) {
        s.exchangeStart = Clock::now();
        s.current = &exchange;
        s.kind = kind;
        transmit(s);
    }

    // A retry comes here directly, keeping the exchange and its start time from the first attempt.
    void transmit(Slot& s) {
        s.sent = 0;
        s.phase = Slot::Phase::sending;
        send(s);
    }

    // Sending and reading can happen on the same event, so a reply or close that arrives while a
    // request is still going out is noticed.
    void onEvent(Slot& s, std::uint32_t events) {
        if (s.phase == Slot::Phase::connecting) {
            connected(s);
            return;
        }
        if (s.phase == Slot::Phase::sending && (events & (EPOLLOUT | EPOLLERR))) {
            send(s);
        }
        const bool reading = s.phase == Slot::Phase::sending || s.phase == Slot::Phase::receiving ||
                             s.phase == Slot::Phase::ending;
        if (reading && (events & (EPOLLIN | EPOLLHUP | EPOLLERR))) {
            receive(s);
        }
    }

    // Once the whole request is written EPOLLOUT is dropped and the slot waits for the reply; a
    // would-block keeps EPOLLOUT on so the rest goes out later.
    void send(Slot& s) {
        const std::string& request = s.current->request;
        while (s.sent < request.size()) {
            const ssize_t n =
                ::send(s.fd, request.data() + s.sent, request.size() - s.sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                wouldBlock() ? wantOut(s, true) : lost(s, std::strerror(errno));
                return;
            }
            s.sent += static_cast<std::size_t>(n);
        }
        wantOut(s, false);
        s.phase = Slot::Phase::receiving;
    }

    // For a payload, reads are capped at what is still due, so bytes after the payload are not
    // counted as payload: a 614400-byte download reads 262144, 262144 and then 90112. In the
    // ending phase any byte is an error and end of file completes the exchange. Reading stops when
    // the socket would block or take reports the reply complete.
    void receive(Slot& s) {
        for (;;) {
            const bool counting =
                s.phase != Slot::Phase::ending && s.current->reply == ReplyKind::payload;
            const std::size_t room =
                counting ? std::min(kChunk, s.current->size - s.payload) : kChunk;
            const ssize_t n = ::read(s.fd, scratch_.data(), std::max<std::size_t>(room, 1));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                if (!wouldBlock()) {
                    lost(s, std::strerror(errno));
                }
                return;
            }
            if (n == 0) {
                s.phase == Slot::Phase::ending ? streamEnded(s) : lost(s, "closed too early");
                return;
            }
            if (s.phase == Slot::Phase::ending) {
                fail(s, "bytes after the last reply");
                return;
            }
            if (!take(s, static_cast<std::size_t>(n))) {
                return; // the slot moved on; epoll tells again about what else is there
            }
        }
    }

    // Takes `n` bytes read into the scratch buffer; false once the reply is complete.
    bool take(Slot& s, std::size_t n) {
        // Payload bytes are only counted, never stored; other replies are buffered until
        // replyLength finds a complete one, whose bytes are then removed from the buffer.
        if (s.current->reply == ReplyKind::payload) {
            s.payload += n;
            tally_.bytes += n;
            if (s.payload < s.current->size) {
                return true;
            }
            replyDone(s);
            return false;
        }
        s.received.append(scratch_.data(), n);
        std::string error;
        const std::size_t length = replyLength(*s.current, s.received, error);
        if (!error.empty()) {
            fail(s, error);
            return false;
        }
        if (length == 0) {
            return true;
        }
        s.received.erase(0, length);
        replyDone(s);
        return false;
    }

    // A reply that ends the stream is not done until end of file arrives, so its exchange is
    // counted in streamEnded.
    void replyDone(Slot& s) {
        if (s.current->endsStream) {
            s.phase = Slot::Phase::ending;
            return;
        }
        exchangeDone(s);
        next(s);
    }

    // Opening steps count toward `served` but not toward rounds or latencies.
    void exchangeDone(Slot& s) {
        ++s.served;
        if (s.kind == Slot::Kind::opening) {
            return;
        }
        ++s.rounds;
        if (s.kind == Slot::Kind::timed) {
            record(s, s.exchangeStart);
        }
    }

    // Warming happens whether or not the window is open; a latency is kept only while counting.
    void record(Slot& s, Clock::time_point since) {
        warmUp(s);
        if (counting()) {
            tally_.latencyMicros.push_back(
                std::chrono::duration<double, std::micro>(Clock::now() - since).count());
            ++tally_.completed;
        }
    }

    // Counts each slot once; runTask opens the window when the count reaches the number of slots.
    void warmUp(Slot& s) {
        if (!s.warm) {
            s.warm = true;
            ++shared_.warm;
        }
    }

    // For churn the whole cycle from connectionStart, connect through farewell and close, is
    // recorded as one latency before the slot connects again; other tasks finish here. A
    // download's own latency was already recorded in exchangeDone.
    void streamEnded(Slot& s) {
        exchangeDone(s);
        closeConnection(s);
        if (task_ != Task::churn) {
            finish(s);
            return;
        }
        if (stopping()) {
            finish(s);
            return;
        }
        record(s, s.connectionStart);
        connect(s);
    }

    // The connection ended or broke before the reply. A proxy without keep-alive closes
    // an idle connection: the request goes again on a new one.
    void lost(Slot& s, const std::string& why) {
        // A connection counts as stale only on a reconnecting route, outside the opening, after it
        // has served an exchange, and when nothing of the current reply has arrived and the stream
        // is not in its ending phase.
        const bool stale = route_.reconnects && s.kind != Slot::Kind::opening && s.served > 0 &&
                           s.received.empty() && s.payload == 0 && s.phase != Slot::Phase::ending;
        if (!stale) {
            fail(s, why);
            return;
        }
        if (counting()) {
            ++tally_.reconnects;
        }
        closeConnection(s);
        s.retry = true;
        connect(s);
    }

    // A churning client starts over after a failure, unless the failure came before the
    // connection was even under way: starting over at once would fail the same way.
    enum class Retry { ifChurning, no };

    // Only the first failure's message is kept. A churning slot reconnects unless the window has
    // closed or the run was aborted; otherwise the slot finishes.
    void fail(Slot& s, const std::string& why, Retry retry = Retry::ifChurning) {
        if (++tally_.failures == 1) {
            tally_.firstFailure = why;
        }
        closeConnection(s);
        s.retry = false;
        if (retry == Retry::ifChurning && task_ == Task::churn && !stopping() && !shared_.aborted) {
            connect(s);
            return;
        }
        finish(s);
    }

    // Closing the descriptor also removes it from the epoll set.
    void closeConnection(Slot& s) {
        if (s.fd >= 0) {
            ::close(s.fd);
            s.fd = -1;
        }
        s.wantsOut = false;
    }

    // The fd stays open but leaves this Loop's epoll set, so the next run can add it to its own;
    // parkedConnections collects it after the run.
    void park(Slot& s) {
        warmUp(s);
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, s.fd, nullptr);
        s.wantsOut = false;
        s.phase = Slot::Phase::parked;
        --active_;
    }

    // The phase check keeps a slot from lowering `active_` twice.
    void finish(Slot& s) {
        warmUp(s); // so that a client that gave up does not hold the window shut
        if (s.phase != Slot::Phase::finished) {
            s.phase = Slot::Phase::finished;
            --active_;
        }
    }

    const Route& route_;
    Task task_;
    Shared& shared_;
    std::vector<Slot*> slots_;
    int epoll_ = -1;
    // Slots not yet parked or finished; run stops when it reaches zero.
    std::size_t active_ = 0;
    std::vector<char> scratch_;
    Tally tally_;
};

// Runs `task` on every slot on a few epoll threads until each has parked or finished.
// Round trips and churn open their window once every slot is warm, and close it when
// `done` answers true; the other tasks count from the start until the last slot is done.
LoadResult runTask(const Route& route, Task task, std::vector<Slot>& slots, const StopRule& done) {
    // Slots are dealt round robin, so with 10 slots and 4 threads thread 0 gets slots 0, 4 and 8
    // and thread 3 gets 3 and 7. The coordinator checks every millisecond: without a warm-up the
    // window opens at the start; with one it opens once all slots are warm or after kWarmUpLimit.
    // It closes when `done` is true for the time since opening or after kRunLimit, and kDrainLimit
    // after closing the run is aborted.
    Shared shared;
    const bool warmsUp = task == Task::roundTrips || task == Task::churn;
    // With no slots no thread starts and the wait below ends at once.
    const std::size_t threads = std::min<std::size_t>(kLoadThreads, slots.size());
    std::vector<Tally> tallies(threads);
    std::vector<std::thread> workers;
    const Clock::time_point start = Clock::now();
    std::optional<Clock::time_point> openedAt;
    if (!warmsUp) {
        openedAt = start;
        shared.counting = true;
    }
    shared.running = static_cast<int>(threads);
    for (std::size_t t = 0; t < threads; ++t) {
        std::vector<Slot*> share;
        for (std::size_t i = t; i < slots.size(); i += threads) {
            share.push_back(&slots[i]);
        }
        // Each thread writes only its own element of `tallies`, which is sized before any thread
        // starts.
        workers.emplace_back([&, t, share = std::move(share)]() mutable {
            tallies[t] = Loop(route, task, shared, std::move(share)).run();
            --shared.running;
        });
    }
    std::optional<Clock::time_point> stoppedAt;
    while (shared.running > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const Clock::time_point now = Clock::now();
        if (!openedAt && (shared.warm >= slots.size() || now - start > kWarmUpLimit)) {
            openedAt = now;
            shared.counting = true;
        }
        if (!stoppedAt && ((openedAt && done(now - *openedAt)) || now - start > kRunLimit)) {
            stoppedAt = now;
            shared.stopping = true;
        }
        if (stoppedAt && now - *stoppedAt > kDrainLimit) {
            shared.aborted = true;
        }
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    LoadResult result;
    Clock::time_point end = start;
    for (Tally& tally : tallies) {
        result.latencyMicros.insert(result.latencyMicros.end(), tally.latencyMicros.begin(),
                                    tally.latencyMicros.end());
        result.completed += tally.completed;
        result.bytes += tally.bytes;
        result.reconnects += tally.reconnects;
        // firstFailure comes from the lowest-numbered thread that had any failure.
        if (result.failures == 0 && tally.failures > 0) {
            result.firstFailure = tally.firstFailure;
        }
        result.failures += tally.failures;
        end = std::max(end, tally.finishedAt);
    }
    if (openedAt) {
        // Measured from the window opening to its closing, or to the last thread's end when no
        // stop rule fired; for instance opened at 2 s and stopped at 12 s gives 10 seconds.
        result.seconds = std::chrono::duration<double>(stoppedAt.value_or(end) - *openedAt).count();
    }
    return result;
}

// Each slot gets a held fd, so start skips the connect and the opening.
std::vector<Slot> slotsFor(const std::vector<int>& fds) {
    std::vector<Slot> slots(fds.size());
    for (std::size_t i = 0; i < fds.size(); ++i) {
        slots[i].fd = fds[i];
    }
    return slots;
}

// Failed and finished slots have had their fd closed and set to -1, so only connections that
// parked cleanly are kept.
std::vector<int> parkedConnections(const std::vector<Slot>& slots) {
    std::vector<int> fds;
    for (const Slot& slot : slots) {
        if (slot.phase == Slot::Phase::parked && slot.fd >= 0) {
            fds.push_back(slot.fd);
        }
    }
    return fds;
}

// A stop rule that never fires: the run ends only when every slot is done.
bool never(Clock::duration) {
    return false;
}

} // namespace

// Opens connections in batches of kOpenBatch: 600 connections take batches of 256, 256 and 88.
// Connections that parked in a failing batch are added first, so close() sends farewells on all
// opened ones before the error is thrown with the count.
ConnectionSet::ConnectionSet(const Route& route, std::size_t count)
    : route_(route) {
    while (fds_.size() < count) {
        std::vector<Slot> slots(std::min(kOpenBatch, count - fds_.size()));
        const LoadResult result = runTask(route_, Task::open, slots, never);
        const std::vector<int> opened = parkedConnections(slots);
        fds_.insert(fds_.end(), opened.begin(), opened.end());
        if (result.failures > 0) {
            const std::size_t opened = fds_.size();
            close();
            throw std::runtime_error("opened " + std::to_string(opened) + " of " +
                                     std::to_string(count) + " connections through port " +
                                     std::to_string(route_.port) +
                                     ", then: " + result.firstFailure);
        }
    }
}

ConnectionSet::~ConnectionSet() {
    close();
}

// Slots that failed drop out of the set; only connections that parked again are kept for later
// runs.
LoadResult ConnectionSet::roundTrips(const StopRule& done) {
    std::vector<Slot> slots = slotsFor(fds_);
    LoadResult result = runTask(route_, Task::roundTrips, slots, done);
    fds_ = parkedConnections(slots);
    return result;
}

// The set is emptied first, because every download ends with the origin closing the connection.
LoadResult ConnectionSet::download() {
    if (route_.download.request.empty()) {
        throw std::logic_error("the route has no download");
    }
    std::vector<Slot> slots = slotsFor(fds_);
    fds_.clear();
    return runTask(route_, Task::download, slots, never);
}

// Sends each held connection its farewell and closes any descriptor a slot still holds afterwards.
void ConnectionSet::close() {
    if (fds_.empty()) {
        return;
    }
    std::vector<Slot> slots = slotsFor(fds_);
    fds_.clear();
    runTask(route_, Task::farewell, slots, never);
    for (const Slot& slot : slots) {
        if (slot.fd >= 0) {
            ::close(slot.fd);
        }
    }
}

// Slots start without an fd, so each connects, runs the route's opening and farewell, and connects
// again until the window closes.
LoadResult churn(const Route& route, std::size_t concurrency, const StopRule& done) {
    std::vector<Slot> slots(concurrency);
    return runTask(route, Task::churn, slots, done);
}

} // namespace velmora::bench
