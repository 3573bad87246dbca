// The stand-in's IP-echo and direct-address endpoints, asked over real HTTP on loopback,
// from 127.0.0.1 and from other loopback addresses.
#include "standin_server.h"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmora::testing {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// A status of 0 with an empty body means nothing usable came back: the bind, connect or send
// failed, or the reply had no complete header block.
struct RawAnswer {
    int status = 0;
    std::string body;
};

// A GET on a fresh connection that leaves from `source`, read until the server closes.
RawAnswer getFrom(const std::string& source, int port, const std::string& target) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A recv that waits longer than 10 s returns -1 and ends the read loop. A held answer
    // therefore cannot block a test for ever, and whatever arrived is still parsed.
    const timeval patience{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // "Connection: close" makes the server close the socket after one answer, and that close is
    // what ends the recv loop.
    const std::string request =
        "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + "Connection: close\r\n\r\n";
    std::string received;
    // The chain stops at the first failure. If the bind, the connect or a full send fails, nothing
    // is read and the empty `received` gives the zero RawAnswer.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) == 0 &&
        ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
        char chunk[4096];
        ssize_t n = 0;
        // recv returns 0 when the server closes and -1 on error or timeout; either one ends the
        // loop.
        while ((n = ::recv(fd, chunk, sizeof chunk, 0)) > 0) {
            received.append(chunk, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    const size_t bodyAt = received.find("\r\n\r\n");
    // The shortest status line, "HTTP/1.1 200", has 12 characters. The code sits at offsets 9 to
    // 11, so "HTTP/1.1 404 Not Found" gives 404.
    if (received.size() < 12 || bodyAt == std::string::npos) {
        return {};
    }
    // The body is taken as raw bytes after the first blank line, with no decoding, so byte-exact
    // bodies can be compared.
    return {std::stoi(received.substr(9, 3)), received.substr(bodyAt + 4)};
}

// Each test gets a fresh StandinServer with the default fixture and its own port.
class AddressEndpointsTest : public ::testing::Test {
protected:
    StandinServer server;

    RawAnswer get(const std::string& target, const std::string& source = "127.0.0.1") {
        return getFrom(source, server.port(), target);
    }
};

TEST_F(AddressEndpointsTest, EchoDescribesTheCallerFromTheFixture) {
    struct Case {
        std::string caller;
        Json expected;
    };
    const std::vector<Case> cases{
        {"127.0.0.1",
         {{"ip", "127.0.0.1"},
          {"country", "Germany"},
          {"country_code", "DE"},
          {"countryCode", "DE"},
          {"region", "Berlin"},
          {"city", "Berlin"},
          {"isp", "Velmora Test Home"}}},
        {"127.0.0.2",
         {{"ip", "127.0.0.2"},
          {"country", "United States"},
          {"country_code", "US"},
          {"countryCode", "US"},
          {"region", "Texas"},
          {"city", "Austin"},
          {"isp", "Velmora Test Residential"}}},
        {"127.0.0.9", {{"ip", "127.0.0.9"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caller);
        const RawAnswer answer = get("/ip-echo?format=json", c.caller);
        EXPECT_EQ(answer.status, 200);
        // Parsing without exceptions turns a bad body into a discarded value that equals no
        // expected object, so the check fails instead of throwing.
        EXPECT_EQ(Json::parse(answer.body, nullptr, false), c.expected) << answer.body;
    }

    const Json recorded = server.addressRequests();
    ASSERT_EQ(recorded.size(), cases.size());
    EXPECT_EQ(recorded[1]["path"], "/ip-echo");
    EXPECT_EQ(recorded[1]["query"], Json({{"format", "json"}}));
    EXPECT_EQ(recorded[1]["caller"], "127.0.0.2");
}

// Endpoint 1 answers JSON, and endpoints 2 and 3 answer one line of text. A set value replaces the
// caller's address, and the text, garbage and bad-utf8 modes send bodies byte for byte as the
// table lists them.
TEST_F(AddressEndpointsTest, DirectEndpointsAnswerInTheirFormByMode) {
    struct Case {
        int endpoint;
        std::string mode;
        std::optional<std::string> value;
        int status;
        std::string body;
    };
    const std::vector<Case> cases{
        {1, "normal", std::nullopt, 200, R"({"ip":"127.0.0.1"})"},
        {2, "normal", std::nullopt, 200, "127.0.0.1\n"},
        {3, "normal", "198.51.100.3", 200, "198.51.100.3\n"},
        {1, "ipv6", std::nullopt, 200, R"({"ip":"2001:db8::1"})"},
        {2, "ipv6", "2001:db8::2", 200, "2001:db8::2\n"},
        {3, "fail", std::nullopt, 500, R"({"message":"The address endpoint failed."})"},
        {2, "text", " not an address ", 200, " not an address "},
        {1, "garbage", std::nullopt, 200, "{ this is not JSON"},
        {1, "bad-utf8", "203.0.113.1", 200, "{\"ip\":\"203.0.113.1\",\"note\":\"\xff\"}"},
        {3, "bad-utf8", std::nullopt, 200, "127.0.0.1\n\xc3"},
    };
    // Each endpoint is asked in its own form: endpoint 1 with ?format=json, and 2 and 3 with a
    // trailing slash. The list is indexed by endpoint minus one.
    const std::vector<std::string> paths{"/direct/1?format=json", "/direct/2/", "/direct/3/"};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.endpoint) + " " + c.mode);
        server.setDirect(c.endpoint, c.mode, c.value);
        const RawAnswer answer = get(paths[static_cast<size_t>(c.endpoint - 1)]);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body, c.body);
    }

    server.reset();
    // /direct/3 without its trailing slash is still answered.
    EXPECT_EQ(get("/direct/3").body, "127.0.0.1\n") << "reset makes every endpoint normal";
    // Only this last request remains, so reset cleared the earlier records and recording went on
    // afterwards.
    EXPECT_EQ(server.addressRequests().size(), 1u) << "reset drops the records";
    EXPECT_EQ(get("/direct/4/").status, 404);
}

TEST_F(AddressEndpointsTest, HeldAnswersWaitUntilTheModeChanges) {
    server.setDirect(2, "stall");
    server.setDirect(3, "stall-body");
    // Each request runs on its own thread with a 5-minute read timeout, so only the server can end
    // the wait within the test.
    auto ask = [port = server.port()](const char* path) {
        return std::async(std::launch::async, [port, path] {
            httplib::Client client("127.0.0.1", port);
            client.set_read_timeout(std::chrono::minutes(5));
            return client.Get(path);
        });
    };
    auto stalled = ask("/direct/2/");
    auto cutShort = ask("/direct/3/");
    // The loop polls for up to 500 × 10 ms = 5 s until both requests have been recorded, which
    // proves both reached the server before the checks.
    for (int i = 0; i < 500 && server.addressRequests().size() < 2; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(server.addressRequests().size(), 2u);
    EXPECT_EQ(stalled.wait_for(200ms), std::future_status::timeout);
    EXPECT_EQ(cutShort.wait_for(0ms), std::future_status::timeout);

    // Moving endpoint 2 out of stall releases its held request, which is expected to come back as
    // 503 and not as a normal body.
    server.setDirect(2, "normal");
    const auto released = stalled.get();
    ASSERT_TRUE(released);
    EXPECT_EQ(released->status, 503);
    EXPECT_EQ(cutShort.wait_for(0ms), std::future_status::timeout) << "only endpoint 2 changed";

    server.reset();
    // Reset ends endpoint 3's stall-body hold. Its answer is expected to fail on the client
    // because the announced body is not delivered in full.
    EXPECT_FALSE(cutShort.get()) << "the announced body never arrives whole";
}

TEST_F(AddressEndpointsTest, RejectsSettingsItCannotApply) {
    // The rejected settings are an endpoint out of range, an endpoint given as a string, an
    // unknown mode, a missing mode, text without a value, and a value that is not a string.
    const std::vector<Json> settings{
        {{"endpoint", 0}, {"mode", "normal"}},    {{"endpoint", "1"}, {"mode", "normal"}},
        {{"endpoint", 1}, {"mode", "sometimes"}}, {{"endpoint", 1}},
        {{"endpoint", 2}, {"mode", "text"}},      {{"endpoint", 2}, {"mode", "ipv6"}, {"value", 6}},
    };
    for (const Json& setting : settings) {
        SCOPED_TRACE(setting.dump());
        EXPECT_THROW(server.post("/_standin/direct", setting.dump()), std::runtime_error);
    }
    // Endpoint 2 still answers normally, so none of the rejected settings took effect.
    EXPECT_EQ(get("/direct/2/").body, "127.0.0.1\n");
}

TEST(AddressEndpointsLifecycle, StopsAtOnceWhileAnAnswerIsHeld) {
    // This test has a local server rather than the fixture, because terminate() ends that server
    // during the test.
    StandinServer server;
    server.setDirect(1, "stall");
    auto pending = std::async(std::launch::async, [port = server.port()] {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(std::chrono::minutes(15));
        return static_cast<bool>(client.Get("/direct/1?format=json"));
    });
    for (int i = 0; i < 500 && server.addressRequests().empty(); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(server.addressRequests().size(), 1u);
    // terminate() is expected to return 0 while the stall is still held. With the client's
    // 15-minute timeout, a stop that waited for the held answer would hang the test.
    EXPECT_EQ(server.terminate(), 0);
    pending.wait();
}

} // namespace
} // namespace velmora::testing
