// Finding the direct IPv4 address from the stand-in's three direct-address endpoints,
// over real HTTP on loopback.
#include "diagnostics_printers.h"
#include "qt_printers.h"
#include "raw_tcp_server.h"
#include "services/proxy_diagnostics.h"
#include "standin_server.h"
#include "task_runner.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora {
namespace {

using testing::qs;
using testing::RawTcpServer;
using testing::run;
using testing::StandinServer;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// The text detectDirectIpv4 throws once no endpoint gave a usable IPv4 answer;
// ProxyDiagnosticsError builds its runtime_error from the same message, so the failure text the
// runner reports should equal it.
const std::string kUndetectable = "Unable to detect the direct IPv4 address.";

// One server runs for the whole suite and is reset before each test, so tests share its port but
// not its scripted modes, faults or recorded requests.
class DirectIpv4Test : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = std::make_unique<StandinServer>(); }
    static void TearDownTestSuite() { server_.reset(); }
    void SetUp() override { server_->reset(); }

    StandinServer& server() { return *server_; }

    // Starts from the compiled defaults and replaces only the direct-address list. With no urls
    // given, the list is the server's three endpoints in order, so an empty vector never yields an
    // empty search.
    BuildSettings settings(std::vector<std::string> urls = {}) {
        BuildSettings settings = BuildSettings::compiled();
        // Without this the compiled endpoints would be asked too, and outside this server.
        settings.directIpUrls.clear();
        for (const std::string& url : urls.empty() ? server().directUrls() : urls) {
            settings.directIpUrls.append(qs(url));
        }
        return settings;
    }

    // The paths asked, in order.
    std::vector<std::string> pathsAsked() {
        std::vector<std::string> paths;
        // The server records requests in arrival order; keeping just the path lets a case compare
        // which endpoints were asked and in what order.
        for (const Json& request : server().addressRequests()) {
            paths.push_back(request["path"].get<std::string>());
        }
        return paths;
    }

private:
    static inline std::unique_ptr<StandinServer> server_;
};

// Only the first endpoint gets format=json, from endpointUrl with i == 0. Its default answer is
// the loopback address the client connects from, so the search stops after one request.
TEST_F(DirectIpv4Test, AsksTheFirstEndpointForJsonWithTheClientsHeaders) {
    const auto outcome = run(ProxyDiagnostics::detectDirectIpv4(settings()));
    ASSERT_TRUE(outcome.succeeded()) << outcome.otherError.value_or("");
    EXPECT_EQ(*outcome.value, QStringLiteral("127.0.0.1"));

    const Json asked = server().addressRequests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0]["path"], "/direct/1");
    // The query holds exactly the one item, nothing else appended.
    EXPECT_EQ(asked[0]["query"], Json({{"format", "json"}}));
    EXPECT_EQ(asked[0]["headers"]["Accept"], "application/json");
    EXPECT_EQ(asked[0]["headers"]["User-Agent"], "Velmora-Android/1.0");
}

TEST_F(DirectIpv4Test, MovesOnUntilAnEndpointAnswersAnIpv4Address) {
    struct Mode {
        int endpoint;
        std::string mode;
        std::optional<std::string> value;
    };
    // An empty `address` means every endpoint was tried and the search threw; `asked` shows where
    // the search stopped.
    struct Case {
        std::string name;
        std::vector<Mode> modes;
        std::optional<Json> fault;
        std::optional<std::string> address; // none: the search fails
        std::vector<std::string> asked;
    };
    // Only the first path lacks a trailing slash; the recorded paths keep each endpoint's form.
    const std::vector<std::string> all{"/direct/1", "/direct/2/", "/direct/3/"};
    const std::vector<Case> cases{
        {"a failing first endpoint, then the plain-text second",
         {{1, "fail", {}}, {2, "normal", "198.51.100.2"}},
         {},
         "198.51.100.2",
         {"/direct/1", "/direct/2/"}},
        {"IPv6 answers are skipped",
         {{1, "ipv6", {}}, {2, "ipv6", {}}, {3, "normal", "198.51.100.3"}},
         {},
         "198.51.100.3",
         all},
        {"bodies that are not usable addresses, then one with blanks around it",
         {{1, "garbage", {}}, {2, "text", "1"}, {3, "text", " \n198.51.100.33 \n"}},
         {},
         "198.51.100.33",
         all},
        {"malformed UTF-8 around otherwise good addresses",
         {{1, "bad-utf8", "203.0.113.1"}, {2, "bad-utf8", "203.0.113.2"}},
         {},
         "127.0.0.1",
         all},
        {"a JSON ip of another kind or absent, and a shorthand address",
         {{1, "text", R"({"ip": 1})"}, {2, "text", "010.1.1.1"}, {3, "text", R"({"address":1})"}},
         {},
         std::nullopt,
         all},
        {"only a status of 200 counts",
         {},
         Json{{"path", "/direct/1"}, {"status", 203}, {"body", R"({"ip":"198.51.100.1"})"}},
         "127.0.0.1",
         {"/direct/1", "/direct/2/"}},
        {"every endpoint failing",
         {{1, "fail", {}}, {2, "fail", {}}, {3, "fail", {}}},
         {},
         std::nullopt,
         all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset per case so modes, faults and recorded paths from one case do not leak into the
        // next.
        server().reset();
        for (const Mode& mode : c.modes) {
            server().setDirect(mode.endpoint, mode.mode, mode.value);
        }
        if (c.fault) {
            server().addFault(*c.fault);
        }
        const auto outcome = run(ProxyDiagnostics::detectDirectIpv4(settings()));
        if (c.address) {
            ASSERT_TRUE(outcome.succeeded()) << outcome.otherError.value_or("");
            EXPECT_EQ(*outcome.value, qs(*c.address));
        } else {
            EXPECT_EQ(outcome.otherError, kUndetectable);
        }
        // Confirms the search stops at the first usable answer and never asks past it.
        EXPECT_EQ(pathsAsked(), c.asked);
    }
}

// The second URL has no path; endpointUrl gives non-first endpoints "/" then. Its answer is not
// taken, so the third endpoint is asked.
TEST_F(DirectIpv4Test, AsksAnEndpointWithoutPathAtTheRoot) {
    server().setDirect(1, "fail");
    server().setDirect(3, "normal", "198.51.100.3");
    const std::vector<std::string> urls{server().directUrls()[0], server().baseUrl(),
                                        server().directUrls()[2]};
    const auto outcome = run(ProxyDiagnostics::detectDirectIpv4(settings(urls)));
    ASSERT_TRUE(outcome.succeeded()) << outcome.otherError.value_or("");
    EXPECT_EQ(*outcome.value, QStringLiteral("198.51.100.3"));
    EXPECT_EQ(pathsAsked(), (std::vector<std::string>{"/direct/1", "/", "/direct/3/"}));
}

// Each stage has its own limit: the other two are set far beyond the test's own time
// limit, so that a stage bounded by the wrong limit hangs the test instead of passing.
TEST_F(DirectIpv4Test, EachStageEndsAtItsOwnLimit) {
    constexpr auto kShort = 300ms;
    // A day is far beyond the test's own time limit, so a stage waiting on it can only end by
    // hanging the test.
    constexpr auto kForever = std::chrono::duration_cast<milliseconds>(24h);
    // Connections to this server never complete, so only the connect limit can end the first
    // attempt.
    RawTcpServer neverAccepting(RawTcpServer::Behaviour::neverAccept);
    const std::string unconnectable =
        "http://127.0.0.1:" + std::to_string(neverAccepting.port()) + "/direct/1";
    struct Case {
        std::string name;
        std::string mode;
        std::string firstUrl;
        Timing timing;
    };
    // Each case stalls exactly one stage and gives only that stage the short limit.
    const std::vector<Case> cases{
        {"a connection that is never accepted",
         "normal",
         unconnectable,
         {.directIpConnectLimit = kShort,
          .directIpResponseLimit = kForever,
          .directIpBodyLimit = kForever}},
        {"no response after the request",
         "stall",
         server().directUrls()[0],
         {.directIpConnectLimit = kForever,
          .directIpResponseLimit = kShort,
          .directIpBodyLimit = kForever}},
        {"a body that stops short",
         "stall-body",
         server().directUrls()[0],
         {.directIpConnectLimit = kForever,
          .directIpResponseLimit = kForever,
          .directIpBodyLimit = kShort}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server().reset();
        server().setDirect(1, c.mode, "198.51.100.1");
        server().setDirect(2, "normal", "198.51.100.2");
        const std::vector<std::string> urls{c.firstUrl, server().directUrls()[1],
                                            server().directUrls()[2]};
        const auto outcome = run(ProxyDiagnostics::detectDirectIpv4(settings(urls), c.timing));
        ASSERT_TRUE(outcome.succeeded()) << outcome.otherError.value_or("");
        EXPECT_EQ(*outcome.value, QStringLiteral("198.51.100.2"));
    }
}

// The 1500 ms delay is well past the 300 ms connect limit. Success shows that limit stops counting
// once the request is sent, and relies on the default response limit being longer than the delay.
TEST_F(DirectIpv4Test, TheConnectLimitEndsOnceTheRequestIsSent) {
    // The answer comes well after the connect limit, but within the response limit.
    server().setDirect(1, "normal", "198.51.100.1");
    server().addFault({{"path", "/direct/1"}, {"delay_ms", 1500}});
    Timing timing;
    timing.directIpConnectLimit = 300ms;
    const auto outcome = run(ProxyDiagnostics::detectDirectIpv4(settings(), timing));
    ASSERT_TRUE(outcome.succeeded()) << outcome.otherError.value_or("");
    EXPECT_EQ(*outcome.value, QStringLiteral("198.51.100.1"));
}

} // namespace
} // namespace velmora
