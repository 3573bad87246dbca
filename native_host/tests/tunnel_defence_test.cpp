// The forwarder against what another local user, a flood, a slow peer or a crafted
// request can do to it: real forwarder processes, real upstream proxies, real origins.
#include "child_process.h"
#include "loopback.h"
#include "proxy_servers.h"
#include "raw_tcp_server.h"
#include "tunnel_fixture.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmora::testing {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const ProxyCredentials kCredentials{"traveller", "Xq7-secret-Pw9"};

Json upstreamAt(const char* protocol, const std::string& host, int port,
                const std::optional<ProxyCredentials>& credentials = kCredentials) {
    return {{"protocol", protocol},
            {"host", host},
            {"port", port},
            {"username", credentials ? credentials->username : ""},
            {"password", credentials ? credentials->password : ""}};
}

// Limits shrunk so that every deadline passes within a test.
const std::vector<std::string> kShortLimits{
    "--request-timeout-ms", "400", "--connect-timeout-ms", "400", "--idle-timeout-ms", "700"};

std::string socksGreetingAndRequest(int port) {
    return std::string{5, 1, 0, 5, 1, 0, 1, 127, 0, 0, 1} + static_cast<char>(port >> 8) +
           static_cast<char>(port & 0xff);
}

// Whether the owner's own SOCKS client still gets through to `echo`.
bool ownerGetsThrough(int tunnelPort, const EchoServer& echo) {
    const int fd = connectLoopback(tunnelPort);
    const bool through = socksConnect(fd, SocksAddress::ipv4, "127.0.0.1",
                                      static_cast<std::uint16_t>(echo.port())) == 0;
    sendAll(fd, "ping");
    const bool echoed = through && receiveExactly(fd, 4) == "ping";
    ::close(fd);
    return echoed;
}

void raiseOwnDescriptorLimit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

// Waits until the forwarder's status says so many connections are served.
bool waitForConnections(const TunnelProcess& tunnel, int count) {
    for (int round = 0; round < 500; ++round) {
        if (tunnel.status()["connections"] == count) {
            return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

TEST(TunnelOwner, AnotherUsersConnectionsAreClosedUnansweredWhileTheOwnersPass) {
    if (!canActAsAnotherUser()) {
        GTEST_SKIP() << "acting as another user needs root";
    }
    MicrosocksServer proxy(MicrosocksServer::Options{.credentials = kCredentials});
    TunnelProcess tunnel(upstreamAt("socks5", "127.0.0.1", proxy.port()));
    EchoServer echo;
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"SOCKS5", socksGreetingAndRequest(echo.port())},
        {"HTTP CONNECT", "CONNECT 127.0.0.1:" + std::to_string(echo.port()) + " HTTP/1.1\r\n\r\n"},
        {"absolute-form",
         "GET http://127.0.0.1:" + std::to_string(echo.port()) + "/ HTTP/1.1\r\n\r\n"},
        {"silent", ""},
    };
    int refused = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ForeignClients clients(tunnel.port(), 3, c.bytes);
        const ForeignClients::Outcome outcome = clients.outcome();
        EXPECT_EQ(outcome.closedUnanswered, 3);
        EXPECT_EQ(outcome.answered, 0);
        refused += 3;
    }
    EXPECT_EQ(echo.accepted(), 0);
    EXPECT_EQ(tunnel.status()["refused"], refused);
    EXPECT_TRUE(ownerGetsThrough(tunnel.port(), echo));
}

// The forwarder is given a descriptor limit far below the flood. Neither another user's
// flood nor the owner's own may end it or make it spin, and the owner's requests get
// through during the first and once the second has been cut off by the request deadline.
TEST(TunnelFlood, BeyondTheDescriptorLimitItNeitherEndsNorSpins) {
    if (!canActAsAnotherUser()) {
        GTEST_SKIP() << "acting as another user needs root";
    }
    raiseOwnDescriptorLimit();
    MicrosocksServer proxy(MicrosocksServer::Options{.credentials = kCredentials});
    TunnelProcess tunnel(upstreamAt("socks5", "127.0.0.1", proxy.port()), kShortLimits,
                         {"prlimit", "--nofile=64:64", "--"});
    EchoServer echo;
    const auto busyFor = [&](const std::function<void()>& during) {
        const auto before = processorTime(tunnel.pid());
        during();
        return processorTime(tunnel.pid()) - before;
    };

    {
        ForeignClients flood(tunnel.port(), 1000);
        EXPECT_EQ(flood.outcome().closedUnanswered, 1000);
        const auto busy = busyFor([&] {
            std::this_thread::sleep_for(1s);
            EXPECT_TRUE(ownerGetsThrough(tunnel.port(), echo));
        });
        EXPECT_LT(busy.count(), 0.25) << "processor seconds over one second of flood";
    }

    std::vector<int> own;
    for (int index = 0; index < 200; ++index) {
        own.push_back(connectLoopback(tunnel.port()));
    }
    const auto busy = busyFor([] { std::this_thread::sleep_for(1s); });
    EXPECT_LT(busy.count(), 0.25) << "processor seconds over one second at the limit";
    EXPECT_EQ(tunnel.status()["alive"], true);
    int cut = 0;
    for (int fd : own) {
        cut += receiveUntilEnd(fd).empty() ? 1 : 0; // ended by us, unanswered
        ::close(fd);
    }
    EXPECT_EQ(cut, 200);
    EXPECT_TRUE(ownerGetsThrough(tunnel.port(), echo));
}

// Each way a client or an upstream can keep a connection waiting ends at its deadline,
// with the answer the client's protocol expects.
TEST(TunnelDeadlines, EveryWaitEndsAtItsLimit) {
    MicrosocksServer proxy;
    RawTcpServer silentUpstream(RawTcpServer::Behaviour::silent);
    RawTcpServer fullUpstream(RawTcpServer::Behaviour::neverAccept);
    TunnelProcess tunnel(upstreamAt("socks5", "127.0.0.1", proxy.port(), std::nullopt),
                         kShortLimits);
    TunnelProcess silent(upstreamAt("http", "127.0.0.1", silentUpstream.port()), kShortLimits);
    TunnelProcess full(upstreamAt("socks5", "127.0.0.1", fullUpstream.port()), kShortLimits);
    const std::string connect = "CONNECT 127.0.0.1:9 HTTP/1.1\r\n\r\n";
    const struct {
        const char* name;
        const TunnelProcess& through;
        std::string sent;
        std::string answerStart;
    } cases[] = {
        {"nothing sent", tunnel, "", ""},
        {"an HTTP head never finished", tunnel, "GET http://example.test/ HTTP/1.1\r\nHost: x\r\n",
         ""},
        {"a SOCKS greeting never finished", tunnel, std::string{5, 2, 0}, ""},
        {"a SOCKS request never finished", tunnel, std::string{5, 1, 0, 5, 1, 0, 1, 127},
         std::string{5, 0}},
        {"an upstream that never answers its handshake (HTTP)", silent, connect,
         "HTTP/1.1 502 Bad Gateway"},
        {"an upstream that never answers its handshake (SOCKS)", silent, socksGreetingAndRequest(9),
         std::string{5, 0, 5, 1}},
        {"an upstream that never accepts", full, connect, "HTTP/1.1 502 Bad Gateway"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int fd = connectLoopback(c.through.port());
        const auto start = Clock::now();
        sendAll(fd, c.sent);
        const std::string answer = receiveUntilEnd(fd);
        const auto waited = Clock::now() - start;
        ::close(fd);
        EXPECT_EQ(answer.substr(0, c.answerStart.size()), c.answerStart);
        EXPECT_GE(waited, 300ms);
        EXPECT_LT(waited, 5s);
    }
}

TEST(TunnelDeadlines, AnIdleTunnelIsClosedAndABusyOneIsNot) {
    MicrosocksServer proxy;
    TunnelProcess tunnel(upstreamAt("socks5", "127.0.0.1", proxy.port(), std::nullopt),
                         kShortLimits);
    EchoServer echo;
    const int busy = connectLoopback(tunnel.port());
    const int idle = connectLoopback(tunnel.port());
    for (int fd : {busy, idle}) {
        ASSERT_EQ(socksConnect(fd, SocksAddress::ipv4, "127.0.0.1",
                               static_cast<std::uint16_t>(echo.port())),
                  0);
    }
    // Twice the idle limit, with a message every fifth of it on the busy tunnel.
    for (int round = 0; round < 10; ++round) {
        sendAll(busy, "tick");
        ASSERT_EQ(receiveExactly(busy, 4), "tick") << round;
        std::this_thread::sleep_for(140ms);
    }
    EXPECT_EQ(receiveUntilEnd(idle), ""); // long closed by the forwarder
    const auto start = Clock::now();
    EXPECT_EQ(receiveUntilEnd(busy), "");
    EXPECT_LT(Clock::now() - start, 5s);
    ::close(busy);
    ::close(idle);
}

// Bare LF line ends are refused at once, not held until the head deadline.
TEST(TunnelDeadlines, ABareLineFeedHeadIsRefusedAtOnce) {
    MicrosocksServer proxy;
    TunnelProcess tunnel(upstreamAt("socks5", "127.0.0.1", proxy.port(), std::nullopt),
                         {"--request-timeout-ms", "20000"});
    const int fd = connectLoopback(tunnel.port());
    const auto start = Clock::now();
    sendAll(fd, "GET http://example.test/ HTTP/1.1\nHost: example.test\n\n");
    EXPECT_EQ(receiveUntilEnd(fd).substr(0, 12), "HTTP/1.1 400");
    EXPECT_LT(Clock::now() - start, 10s);
    ::close(fd);
}

// Kept-alive clients send requests for several origins, framed every way HTTP/1.1 allows
// and some ways it forbids; every answer must come from the origin its request named, in
// order, and a request whose length is uncertain ends the connection.
TEST(TunnelFraming, NoRequestIsEverAnsweredByAnotherOrigin) {
    MicrosocksServer proxy(MicrosocksServer::Options{.credentials = kCredentials});
    TunnelProcess tunnel(upstreamAt("socks5", "127.0.0.1", proxy.port()));
    HttpOrigin a("A");
    HttpOrigin b("B");
    const auto get = [](const HttpOrigin& origin, const std::string& path) {
        return "GET http://" + origin.authority() + path +
               " HTTP/1.1\r\nHost: " + origin.authority() + "\r\n\r\n";
    };
    const auto post = [](const HttpOrigin& origin, const std::string& fields,
                         const std::string& body) {
        return "POST http://" + origin.authority() + "/p HTTP/1.1\r\nHost: " + origin.authority() +
               "\r\n" + fields + "\r\n" + body;
    };
    const std::string smuggled = get(b, "/smuggled");
    const std::string smuggledChunk = [&] {
        char size[16];
        std::snprintf(size, sizeof size, "%zx", smuggled.size());
        return std::string(size) + "\r\n" + smuggled + "\r\n0\r\n\r\n";
    }();
    const struct {
        const char* name;
        std::string sent;
        std::vector<std::string> answers; // bodies, or the forwarder's status line
    } cases[] = {
        {"chunked, then another origin",
         post(a, "Transfer-Encoding: chunked\r\n", "5\r\nhello\r\n0\r\n\r\n") + get(b, "/after"),
         {"A POST /p hello", "B GET /after "}},
        {"a chunked body that looks like a request for another origin",
         post(a, "Transfer-Encoding: chunked\r\n", smuggledChunk) + get(a, "/after"),
         {"A POST /p " + smuggled, "A GET /after "}},
        {"a body by length that looks like a request for another origin",
         post(a, "Content-Length: " + std::to_string(smuggled.size()) + "\r\n", smuggled) +
             get(b, "/after"),
         {"A POST /p " + smuggled, "B GET /after "}},
        {"pipelined requests to two origins",
         get(a, "/1") + get(b, "/2") + get(a, "/3") + get(b, "/4"),
         {"A GET /1 ", "B GET /2 ", "A GET /3 ", "B GET /4 "}},
        {"Content-Length and Transfer-Encoding both",
         post(a, "Content-Length: 4\r\nTransfer-Encoding: chunked\r\n", "0\r\n\r\n") + smuggled,
         {"HTTP/1.1 400 Bad Request"}},
        {"two different Content-Lengths",
         post(a, "Content-Length: 4\r\nContent-Length: 40\r\n", "abcd") + smuggled,
         {"HTTP/1.1 400 Bad Request"}},
        {"a coding other than chunked last",
         post(a, "Transfer-Encoding: chunked, identity\r\n", "0\r\n\r\n") + smuggled,
         {"HTTP/1.1 400 Bad Request"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int fd = connectLoopback(tunnel.port());
        sendAll(fd, c.sent);
        for (const std::string& expected : c.answers) {
            const std::optional<HttpResponse> response = receiveResponse(fd);
            ASSERT_TRUE(response.has_value()) << expected;
            EXPECT_EQ(response->statusLine == "HTTP/1.1 200 OK" ? response->body
                                                                : response->statusLine,
                      expected);
        }
        if (c.answers.back().starts_with("HTTP/1.1 400")) {
            EXPECT_EQ(receiveUntilEnd(fd), ""); // and nothing after it
        }
        ::close(fd);
    }
    for (const auto& names : b.fieldNames()) {
        EXPECT_FALSE(names.empty());
    }
    // B served exactly the requests named for it: "/after" once and "/2", "/4".
    EXPECT_EQ(b.fieldNames().size(), 4u);
}

int runQuietly(const std::vector<std::string>& arguments) {
    const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = startProcess(arguments, quiet, quiet);
    ::close(quiet);
    return waitForExit(pid, 10s).value_or(-1);
}

// A resolver that never answers, in a mount namespace of the forwarder's own whose
// resolv.conf names a server that takes queries and never replies.
class SilentResolver {
public:
    SilentResolver() {
        socket_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(53);
        ::inet_pton(AF_INET, "127.0.0.77", &address.sin_addr);
        bound_ = ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        writeBytes(directory_ / "resolv.conf",
                   "nameserver 127.0.0.77\noptions timeout:30 attempts:1\n");
    }
    ~SilentResolver() { ::close(socket_); }

    bool usable() const { return bound_ && runQuietly({"unshare", "-m", "true"}) == 0; }
    std::vector<std::string> wrapper() const {
        return {"unshare",
                "-m",
                "--propagation",
                "private",
                "sh",
                "-c",
                "mount --bind \"$0\" /etc/resolv.conf && exec \"$@\"",
                directory_ / "resolv.conf"};
    }

private:
    TempDirectory directory_;
    int socket_ = -1;
    bool bound_ = false;
};

TEST(TunnelResolver, AnUnansweringResolverHoldsOnlyTheConnectionsThatNeedIt) {
    SilentResolver resolver;
    if (!resolver.usable()) {
        GTEST_SKIP() << "needs root for a mount namespace and a resolver on port 53";
    }
    TunnelProcess tunnel(upstreamAt("socks5", "upstream.velmora.test", 1080), kShortLimits,
                         resolver.wrapper());
    auto waiting = std::async(std::launch::async, [&] {
        const int fd = connectLoopback(tunnel.port());
        const auto start = Clock::now();
        const int reply = socksConnect(fd, SocksAddress::name, "example.test", 80);
        ::close(fd);
        return std::make_pair(reply, Clock::now() - start);
    });
    std::this_thread::sleep_for(100ms);
    const auto queried = Clock::now();
    EXPECT_EQ(tunnel.status()["alive"], true);
    EXPECT_LT(Clock::now() - queried, 1s);
    const int other = connectLoopback(tunnel.port());
    sendAll(other, std::string{5, 1, 2});
    EXPECT_EQ(receiveUntilEnd(other), (std::string{5, '\xff'}));
    ::close(other);
    const auto [reply, waited] = waiting.get();
    EXPECT_EQ(reply, 1); // general failure: the upstream could not be reached
    EXPECT_LT(waited, 5s);
    // Ending does not wait for the resolver's thread either.
    const auto stopping = Clock::now();
    ::kill(tunnel.pid(), SIGTERM);
    EXPECT_EQ(waitForExit(tunnel.pid(), 10s), 0);
    EXPECT_LT(Clock::now() - stopping, 5s);
}

// The process's resident memory once it has held still for a moment, or once `enough`
// says so; the last reading after a few seconds either way.
std::size_t settledResidentKiB(pid_t pid, const std::function<bool(std::size_t)>& enough = {}) {
    std::size_t last = residentKiB(pid);
    for (int round = 0; round < 50; ++round) {
        std::this_thread::sleep_for(100ms);
        const std::size_t now = residentKiB(pid);
        if (enough ? enough(now) : now == last) {
            return now;
        }
        last = now;
    }
    return last;
}

// 2,000 request heads that never end fill the forwarder with buffers; once their
// clients are gone, the memory goes back.
TEST(TunnelMemory, ReturnsToItsIdleSizeAfterAFloodOfUnfinishedHeads) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps freed memory in quarantine";
#endif
    raiseOwnDescriptorLimit();
    MicrosocksServer proxy;
    TunnelProcess tunnel(upstreamAt("socks5", "127.0.0.1", proxy.port(), std::nullopt),
                         {"--max-connections", "4096"});
    // Idle means at rest after some work: every event-loop thread has served a connection.
    for (int index = 0; index < 64; ++index) {
        const int fd = connectLoopback(tunnel.port());
        sendAll(fd, std::string{5, 1, 0});
        EXPECT_EQ(receiveExactly(fd, 2), (std::string{5, 0}));
        ::close(fd);
    }
    ASSERT_TRUE(waitForConnections(tunnel, 0));
    std::this_thread::sleep_for(1500ms); // memory goes back a second after the last connection
    const std::size_t idle = residentKiB(tunnel.pid());
    const std::string head =
        "GET http://example.test/ HTTP/1.1\r\nX-Filler: " + std::string(30 * 1024, 'a');
    std::vector<int> clients;
    for (int index = 0; index < 2000; ++index) {
        clients.push_back(connectLoopback(tunnel.port()));
        sendAll(clients.back(), head);
    }
    ASSERT_TRUE(waitForConnections(tunnel, 2000));
    const std::size_t flooded = settledResidentKiB(tunnel.pid()); // every head read
    for (int fd : clients) {
        ::close(fd);
    }
    ASSERT_TRUE(waitForConnections(tunnel, 0));
    const std::size_t after = settledResidentKiB(
        tunnel.pid(), [&](std::size_t resident) { return resident < idle + 4 * 1024; });
    std::printf("resident: idle %zu KiB, 2,000 heads %zu KiB, after %zu KiB\n", idle, flooded,
                after);
    EXPECT_GT(flooded, idle + 20 * 1024); // the heads were really held
    EXPECT_LT(after, idle + 4 * 1024);
}

} // namespace
} // namespace velmora::testing
