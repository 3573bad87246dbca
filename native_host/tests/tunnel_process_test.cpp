/*
 * Runs the forwarder as a real process between test clients and real upstream proxies, and checks
 * what reaches a local echo server or HTTP origin. A client connects to the forwarder's port and
 * speaks SOCKS5, HTTP CONNECT or absolute-form HTTP. The forwarder relays through the upstream
 * named in its settings to the destination. The parameterized suites get their upstream from a
 * start function that builds the proxy, parks it in a type-erased shared pointer kept for the
 * whole test, and returns the settings. Other tests cover failing upstreams, hidden credentials,
 * malformed input, detached mode, bulk transfer and many parallel relays.
 */
#include "child_process.h"
#include "loopback.h"
#include "proxy_servers.h"
#include "tunnel_fixture.h"

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

namespace velmora::testing {
namespace {

using Json = nlohmann::ordered_json;

// The upstream servers and the forwarder's settings both use these values, so authentication
// succeeds. The credentials test searches /proc for these strings, so they must be ones that would
// not turn up there by chance.
const ProxyCredentials kCredentials{"traveller", "Xq7-secret-Pw9"};

// Without credentials, both fields are present as empty strings rather than left out, so the
// settings always have the same five keys.
Json socksUpstream(int port, const std::optional<ProxyCredentials>& credentials) {
    return {{"protocol", "socks5"},
            {"host", "127.0.0.1"},
            {"port", port},
            {"username", credentials ? credentials->username : ""},
            {"password", credentials ? credentials->password : ""}};
}

// Only the protocol differs from the SOCKS form, so both upstream kinds share one settings layout.
Json httpUpstream(int port, const std::optional<ProxyCredentials>& credentials) {
    Json upstream = socksUpstream(port, credentials);
    upstream["protocol"] = "http";
    return upstream;
}

// Each kind of upstream the forwarder speaks to, started for real.
struct UpstreamCase {
    const char* name;
    // start builds the proxy and hands ownership to keep; a shared_ptr<void> still runs the
    // proxy's own destructor. It returns settings that point at the proxy's port.
    std::function<Json(std::shared_ptr<void>& keep)> start;
};

const UpstreamCase kUpstreams[] = {
    {"microsocks_with_password",
     [](std::shared_ptr<void>& keep) {
         auto proxy = std::make_shared<MicrosocksServer>(
             MicrosocksServer::Options{.credentials = kCredentials});
         // Without this the proxy would be destroyed when the lambda returns, and the settings
         // would point at a closed port.
         keep = proxy;
         return socksUpstream(proxy->port(), kCredentials);
     }},
    {"tinyproxy_with_basic_auth",
     [](std::shared_ptr<void>& keep) {
         auto proxy =
             std::make_shared<TinyproxyServer>(TinyproxyServer::Options{.basicAuth = kCredentials});
         keep = proxy;
         return httpUpstream(proxy->port(), kCredentials);
     }},
    {"tinyproxy_without_auth",
     [](std::shared_ptr<void>& keep) {
         auto proxy = std::make_shared<TinyproxyServer>();
         keep = proxy;
         return httpUpstream(proxy->port(), std::nullopt);
     }},
};

class ThroughUpstream : public ::testing::TestWithParam<UpstreamCase> {
protected:
    void SetUp() override {
        // The argument is evaluated first, so the proxy is already listening when the forwarder
        // process starts.
        tunnel_ = std::make_unique<TunnelProcess>(GetParam().start(upstream_));
    }

    // This is declared before tunnel_, so it is destroyed after it: the forwarder stops before its
    // upstream goes away.
    std::shared_ptr<void> upstream_;
    std::unique_ptr<TunnelProcess> tunnel_;
    EchoServer echo_;
};

// The round trip of one message through a relay; then the client's half-close must reach
// the origin, whose close comes back as the end of the stream. (The upstream proxies
// close both ways at the first end of stream, so the echo is awaited before it.)
void expectEcho(int fd, const std::string& message, std::optional<std::string> echoed = {}) {
    sendAll(fd, message);
    const std::string expected = echoed.value_or(message);
    EXPECT_EQ(receiveExactly(fd, expected.size()), expected);
    ::shutdown(fd, SHUT_WR);
    // An empty result means the stream ended with no stray bytes. A missing close would end at
    // connectLoopback's read limit rather than hang.
    EXPECT_EQ(receiveUntilEnd(fd), "");
}

TEST_P(ThroughUpstream, SocksClientsReachIpv4AndNamedDestinations) {
    const std::pair<SocksAddress, const char*> destinations[] = {{SocksAddress::ipv4, "127.0.0.1"},
                                                                 {SocksAddress::name, "localhost"}};
    for (const auto& [type, host] : destinations) {
        SCOPED_TRACE(host);
        const int fd = connectLoopback(tunnel_->port());
        // 0 is the SOCKS5 success reply. The port is narrowed to 16 bits because the protocol
        // carries it that way.
        ASSERT_EQ(socksConnect(fd, type, host, static_cast<std::uint16_t>(echo_.port())), 0);
        expectEcho(fd, "hello through " + std::string(host));
        ::close(fd);
    }
}

TEST_P(ThroughUpstream, HttpConnectReachesTheDestination) {
    const int fd = connectLoopback(tunnel_->port());
    const std::string authority = "127.0.0.1:" + std::to_string(echo_.port());
    sendAll(fd, "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n");
    // Only the status-line prefix is compared, so any reason phrase passes. receiveHead consumes
    // through the blank line, so what follows is pure tunnel data.
    EXPECT_EQ(receiveHead(fd).substr(0, 12), "HTTP/1.1 200");
    expectEcho(fd, "bytes after the tunnel stands");
    ::close(fd);
}

TEST_P(ThroughUpstream, AbsoluteFormRequestsReachTheOriginInOriginForm) {
    HttpOrigin origin("origin");
    const std::string authority = origin.authority();
    const std::string host = "Host: " + authority + "\r\n";
    // Three pipelined requests share one stream. A POST carries an 11-byte body ("hello world"). A
    // GET's absolute URI has no path, so its origin form must become "/?q=1". A final GET checks
    // that the stream stays in step. The Proxy-Connection and Proxy-Authorization fields must be
    // stripped.
    const std::string requests =
        "POST http://" + authority + "/submit HTTP/1.1\r\n" + host +
        "Proxy-Connection: keep-alive\r\nContent-Length: 11\r\n\r\nhello world" + "GET http://" +
        authority + "?q=1 HTTP/1.1\r\n" + host + "Proxy-Authorization: Basic eDp5\r\n\r\n" +
        "GET http://" + authority + "/last HTTP/1.1\r\n" + host + "\r\n";
    const int fd = connectLoopback(tunnel_->port());
    sendAll(fd, requests.substr(0, 40)); // a head in pieces must still be read whole
    // The pause makes the two pieces likely to arrive in separate reads.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    sendAll(fd, requests.substr(40));
    for (const char* expected :
         {"origin POST /submit hello world", "origin GET /?q=1 ", "origin GET /last "}) {
        const std::optional<HttpResponse> response = receiveResponse(fd);
        ASSERT_TRUE(response.has_value()) << expected;
        EXPECT_EQ(response->statusLine, "HTTP/1.1 200 OK");
        EXPECT_EQ(response->body, expected);
    }
    ::close(fd);
    // What was meant for the proxy never reaches the origin.
    for (const auto& names : origin.fieldNames()) {
        for (const std::string& name : names) {
            EXPECT_FALSE(name.starts_with("proxy-")) << name;
        }
    }
}

// The name lambda gives each instance a readable suffix instead of an index.
INSTANTIATE_TEST_SUITE_P(Upstreams, ThroughUpstream, ::testing::ValuesIn(kUpstreams),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace velmora::testing

namespace velmora::testing {
namespace {

// IPv6 destinations need an upstream whose outgoing side speaks IPv6.
TEST(TunnelDestinations, SocksClientReachesAnIpv6Destination) {
    // With exitAddress set to ::1, the upstream's outgoing connections use IPv6 and can reach an
    // echo server bound to ::1.
    MicrosocksServer proxy(
        MicrosocksServer::Options{.exitAddress = "::1", .credentials = kCredentials});
    TunnelProcess tunnel(socksUpstream(proxy.port(), kCredentials));
    EchoServer echo("::1");
    const int fd = connectLoopback(tunnel.port());
    ASSERT_EQ(socksConnect(fd, SocksAddress::ipv6, "::1", static_cast<std::uint16_t>(echo.port())),
              0);
    expectEcho(fd, "hello over IPv6");
    ::close(fd);
}

// What a client is answered when the upstream cannot give it a tunnel.
std::string socksFailure(int tunnelPort, int destinationPort) {
    const int fd = connectLoopback(tunnelPort);
    const int code = socksConnect(fd, SocksAddress::ipv4, "127.0.0.1",
                                  static_cast<std::uint16_t>(destinationPort));
    ::close(fd);
    // The prefix makes the result directly comparable with FailureCase::socksAnswer. A refused
    // greeting shows as "socks -1".
    return "socks " + std::to_string(code);
}

std::string httpFailure(int tunnelPort, int destinationPort) {
    const int fd = connectLoopback(tunnelPort);
    const std::string authority = "127.0.0.1:" + std::to_string(destinationPort);
    sendAll(fd, "CONNECT " + authority + " HTTP/1.1\r\n\r\n");
    const std::string head = receiveHead(fd);
    ::close(fd);
    // Keeps only the status line. An empty head gives an empty string, because find returns npos
    // and substr then takes everything.
    return head.substr(0, head.find("\r\n"));
}

struct FailureCase {
    const char* name;
    std::function<Json(std::shared_ptr<void>& keep)> start;
    std::string socksAnswer;
    std::string httpAnswer;
};

// The username matches kCredentials, so only the password check can fail.
const ProxyCredentials kWrong{"traveller", "not-the-password"};

// The expected answers use standard codes. Authentication failures give SOCKS reply 2 (not allowed
// by ruleset) and HTTP 407. An unreachable upstream gives reply 1 (general failure) and HTTP 502.
const FailureCase kFailures[] = {
    {"socks_wrong_password",
     [](std::shared_ptr<void>& keep) {
         auto proxy = std::make_shared<MicrosocksServer>(
             MicrosocksServer::Options{.credentials = kCredentials});
         keep = proxy;
         return socksUpstream(proxy->port(), kWrong);
     },
     "socks 2", "HTTP/1.1 407 Proxy Authentication Required"},
    {"http_wrong_password",
     [](std::shared_ptr<void>& keep) {
         auto proxy =
             std::make_shared<TinyproxyServer>(TinyproxyServer::Options{.basicAuth = kCredentials});
         keep = proxy;
         return httpUpstream(proxy->port(), kWrong);
     },
     "socks 2", "HTTP/1.1 407 Proxy Authentication Required"},
    {"socks_unreachable",
     [](std::shared_ptr<void>&) { return socksUpstream(freeLoopbackPort(), kCredentials); },
     "socks 1", "HTTP/1.1 502 Bad Gateway"},
    {"http_unreachable",
     [](std::shared_ptr<void>&) { return httpUpstream(freeLoopbackPort(), kCredentials); },
     "socks 1", "HTTP/1.1 502 Bad Gateway"},
};

class UpstreamFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(UpstreamFailure, ReachesTheClientInItsProtocolAndIsCounted) {
    std::shared_ptr<void> upstream;
    TunnelProcess tunnel(GetParam().start(upstream));
    EchoServer echo;
    EXPECT_EQ(socksFailure(tunnel.port(), echo.port()), GetParam().socksAnswer);
    EXPECT_EQ(httpFailure(tunnel.port(), echo.port()), GetParam().httpAnswer);
    // Zero accepted connections proves no failed request leaked through to the destination.
    EXPECT_EQ(echo.accepted(), 0);
    // Each case makes two attempts, one SOCKS and one HTTP, and each failure is counted once.
    EXPECT_EQ(tunnel.status()["failures"], 2);
}

INSTANTIATE_TEST_SUITE_P(Upstreams, UpstreamFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TunnelCredentials, NeverAppearInTheProcessArgumentsOrEnvironment) {
    MicrosocksServer proxy(MicrosocksServer::Options{.credentials = kCredentials});
    TunnelProcess tunnel(socksUpstream(proxy.port(), kCredentials), {"--port", "0"});
    const std::string proc = "/proc/" + std::to_string(tunnel.pid());
    const std::string arguments = readBytes(proc + "/cmdline");
    const std::string environment = readBytes(proc + "/environ");
    ASSERT_NE(arguments.find("--control"), std::string::npos); // the files were readable
    EXPECT_EQ(arguments.find(kCredentials.password), std::string::npos);
    EXPECT_EQ(environment.find(kCredentials.password), std::string::npos);
    EXPECT_EQ(arguments.find(kCredentials.username), std::string::npos);
}

// Each bad request gets its answer and its connection closed; the forwarder serves on.
TEST(TunnelBadInput, IsAnsweredClosedAndCountedWhileServiceGoesOn) {
    MicrosocksServer proxy;
    TunnelProcess tunnel(socksUpstream(proxy.port(), std::nullopt));
    EchoServer echo;
    const struct {
        const char* name;
        std::string request;
        std::string answerStart;
    } cases[] = {
        {"greeting without methods", std::string{5, 0}, ""},
        {"greeting without 'no authentication'", std::string{5, 1, 2}, std::string{5, '\xff'}},
        {"SOCKS BIND", std::string{5, 1, 0, 5, 2, 0, 1, 127, 0, 0, 1, 0, 80},
         std::string{5, 0, 5, 7}},
        {"unknown address type", std::string{5, 1, 0, 5, 1, 0, 9, 1, 2}, std::string{5, 0, 5, 8}},
        {"request line without a host", "GET /index.html HTTP/1.1\r\nHost: example\r\n\r\n",
         "HTTP/1.1 400"},
        {"not HTTP", "hello\r\n\r\n", "HTTP/1.1 400"},
        {"head over 64 KiB",
         "GET http://example/ HTTP/1.1\r\nX-Filler: " + std::string(70 * 1024, 'a') + "\r\n\r\n",
         "HTTP/1.1 431"},
    };
    for (const auto& badCase : cases) {
        SCOPED_TRACE(badCase.name);
        const int fd = connectLoopback(tunnel.port());
        sendAll(fd, badCase.request);
        // receiveUntilEnd returns only once the stream ends, so this also checks that the
        // connection was closed.
        const std::string answer = receiveUntilEnd(fd); // ends: the forwarder closed
        EXPECT_EQ(answer.substr(0, badCase.answerStart.size()), badCase.answerStart);
        ::close(fd);
    }
    const int fd = connectLoopback(tunnel.port());
    ASSERT_EQ(
        socksConnect(fd, SocksAddress::ipv4, "127.0.0.1", static_cast<std::uint16_t>(echo.port())),
        0);
    expectEcho(fd, "still serving");
    ::close(fd);
    // Every case counts exactly once as a failure, including the one that gets no answer.
    EXPECT_EQ(tunnel.status()["failures"], std::size(cases));
}

} // namespace
} // namespace velmora::testing

namespace velmora::testing {
namespace {

bool processExists(pid_t pid) {
    // Signal 0 only checks whether the process exists. EPERM means it exists but belongs to
    // another user, so only ESRCH counts as gone.
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

// A detached forwarder is not our child: its end can only be watched for.
bool waitForProcessEnd(pid_t pid) {
    // Up to 1000 rounds of 10 ms, so about ten seconds before giving up.
    for (int round = 0; round < 1000 && processExists(pid); ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !processExists(pid);
}

TEST(TunnelDetached, OutlivesItsStarterAnswersStatusAndEndsOnSigterm) {
    // Kills the detached forwarder should the test end before it does.
    DesktopSandbox sandbox;
    MicrosocksServer proxy;
    EchoServer echo;
    TempDirectory directory;
    const std::string control = directory / "control.sock";
    const std::string settings = socksUpstream(proxy.port(), std::nullopt).dump();
    pid_t starter = -1;
    // The starter's first output line describes the detached forwarder: its pid, port and control
    // path.
    const nlohmann::json line = startTunnel(
        {VELMORA_TUNNEL_EXECUTABLE, "--detach", "--control", control}, settings, starter);
    ASSERT_TRUE(line.is_object());
    // The starter must exit with 0 once the forwarder is detached, while the forwarder keeps
    // running.
    EXPECT_EQ(waitForExit(starter, std::chrono::seconds(10)), 0);
    const pid_t forwarder = line["pid"].get<pid_t>();
    ASSERT_NE(forwarder, starter);
    EXPECT_EQ(line["control"], control);
    // A process whose session id equals its pid leads its own session, apart from the starter's.
    EXPECT_EQ(::getsid(forwarder), forwarder); // a session of its own

    const int relay = connectLoopback(line["port"].get<int>());
    ASSERT_EQ(socksConnect(relay, SocksAddress::ipv4, "127.0.0.1",
                           static_cast<std::uint16_t>(echo.port())),
              0);
    sendAll(relay, "ping");
    EXPECT_EQ(receiveExactly(relay, 4), "ping");
    const nlohmann::json status = queryForwarderStatus(control);
    EXPECT_EQ(status["alive"], true);
    EXPECT_EQ(status["pid"], forwarder);
    EXPECT_EQ(status["port"], line["port"]);
    // The single relay opened above is still open, so exactly one connection is counted.
    EXPECT_EQ(status["connections"], 1);

    // A second forwarder told to use the same control socket leaves the first alone.
    pid_t second = -1;
    // This forwarder is not detached, so it is the starter's own process and its exit code can be
    // waited for. Code 1 means it refused to take over the socket.
    startTunnel({VELMORA_TUNNEL_EXECUTABLE, "--control", control}, settings, second);
    EXPECT_EQ(waitForExit(second, std::chrono::seconds(10)), 1);
    EXPECT_EQ(queryForwarderStatus(control)["pid"], forwarder);

    ::kill(forwarder, SIGTERM);
    ASSERT_TRUE(waitForProcessEnd(forwarder));
    EXPECT_EQ(receiveUntilEnd(relay), ""); // the relay was cut
    ::close(relay);
    // After SIGTERM the status query gets nothing, the socket file is removed and the port no
    // longer accepts connections.
    EXPECT_TRUE(queryForwarderStatus(control).is_null());
    EXPECT_FALSE(std::filesystem::exists(control));
    EXPECT_FALSE(acceptsConnections(line["port"].get<int>()));
}

// Bytes whose every megabyte differs, so that lost, repeated or reordered pieces show.
std::string patternChunk(std::size_t index, std::size_t size) {
    std::string chunk(size, '\0');
    for (std::size_t at = 0; at < size; ++at) {
        // The byte at offset at of chunk index is (at*31 + index*7 + at/4099) & 0xff. For example,
        // offset 0 is 0 in chunk 0 and 7 in chunk 1, so neighbouring chunks differ. The at/4099
        // term shifts the sequence every 4099 bytes, so a skipped or repeated 256-byte run inside
        // a chunk also shows.
        chunk[at] = static_cast<char>((at * 31 + index * 7 + at / 4099) & 0xff);
    }
    return chunk;
}

TEST_P(ThroughUpstream, HundredMegabytesArriveIntactInBothDirections) {
    constexpr std::size_t kChunk = 1024 * 1024;
    constexpr std::size_t kChunks = 100;
    const int fd = connectLoopback(tunnel_->port());
    const std::string authority = "127.0.0.1:" + std::to_string(echo_.port());
    sendAll(fd, "CONNECT " + authority + " HTTP/1.1\r\n\r\n");
    ASSERT_EQ(receiveHead(fd).substr(0, 12), "HTTP/1.1 200");
    // The echo sends everything back, so the upload and the download run at once.
    std::thread upload([&] {
        for (std::size_t index = 0; index < kChunks; ++index) {
            sendAll(fd, patternChunk(index, kChunk));
        }
    });
    std::size_t intact = 0;
    for (std::size_t index = 0; index < kChunks; ++index) {
        // A chunk cut short by an early end of stream compares unequal and is not counted.
        intact += receiveExactly(fd, kChunk) == patternChunk(index, kChunk) ? 1 : 0;
    }
    upload.join();
    EXPECT_EQ(intact, kChunks);
    ::close(fd);
}

TEST(TunnelParallel, TwoHundredConnectionsRelayAtOnce) {
    constexpr int kConnections = 200;
    MicrosocksServer proxy(MicrosocksServer::Options{.credentials = kCredentials});
    TunnelProcess tunnel(socksUpstream(proxy.port(), kCredentials));
    EchoServer echo;
    std::vector<int> clients;
    for (int index = 0; index < kConnections; ++index) {
        // Every relay is set up before any data is sent, so all 200 are open at the same time when
        // the status is read.
        clients.push_back(connectLoopback(tunnel.port()));
        ASSERT_EQ(socksConnect(clients.back(), SocksAddress::name, "localhost",
                               static_cast<std::uint16_t>(echo.port())),
                  0);
    }
    EXPECT_EQ(tunnel.status()["connections"], kConnections);
    for (int index = 0; index < kConnections; ++index) {
        sendAll(clients[index], "connection " + std::to_string(index));
    }
    int echoed = 0;
    for (int index = 0; index < kConnections; ++index) {
        const std::string message = "connection " + std::to_string(index);
        echoed += receiveExactly(clients[index], message.size()) == message ? 1 : 0;
        ::close(clients[index]);
    }
    EXPECT_EQ(echoed, kConnections);
    // Exactly one accepted connection per client shows the forwarder made no retries or extra
    // destination connections.
    EXPECT_EQ(echo.accepted(), kConnections);
}

} // namespace
} // namespace velmora::testing
