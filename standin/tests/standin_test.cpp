// The stand-in service driven as a client would: the real executable, real HTTP on
// loopback.
#include "api_client.h"
#include "self_signed_certificate.h"
#include "standin_server.h"
#include "temp_directory.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <set>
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

using namespace std::chrono_literals;

constexpr const char* kSuspension = "Your account has been suspended. Contact support.";

// One request on a fresh connection, and everything that comes back until the server
// closes it: the client library would hide a header sent with an empty value.
std::string exchangeRaw(int port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const timeval patience{10, 0}; // a server that never closes fails the test, not the run
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string received;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
        char chunk[4096];
        ssize_t n = 0;
        while ((n = ::recv(fd, chunk, sizeof chunk, 0)) > 0) {
            received.append(chunk, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    return received;
}

// Every endpoint that needs a session, with a body that would be accepted.
struct Endpoint {
    const char* method;
    const char* path;
    Json body;
};
const std::vector<Endpoint>& signedInEndpoints() {
    static const std::vector<Endpoint> all{
        {"GET", "/account", nullptr},
        {"GET", "/usage", nullptr},
        {"GET", "/history", nullptr},
        {"GET", "/active-proxies", nullptr},
        {"GET", "/countries", nullptr},
        {"GET", "/locations", nullptr},
        {"POST", "/web-session", {{"target", "/wallet"}}},
        {"POST", "/connect", connectBody()},
        {"POST", "/disconnect", {{"session_id", 5001}}},
        {"POST", "/connection-stats", {{"session_id", 5001}, {"external_ip", "198.51.100.4"}}},
        {"POST", "/logout", Json::object()},
    };
    return all;
}

Answer call(Api& api, const Endpoint& endpoint, const std::string& token) {
    return std::string(endpoint.method) == "GET" ? api.get(endpoint.path, token)
                                                 : api.post(endpoint.path, endpoint.body, token);
}

class StandinTest : public ::testing::Test {
protected:
    StandinServer server;
    Api api{server};
};

TEST_F(StandinTest, SignInAnswersByAccountKind) {
    struct Case {
        std::string email;
        std::string password;
        int status;
        std::function<void(const Json&)> check;
    };
    const std::vector<Case> cases{
        {kDemo, kDemoPassword, 200,
         [](const Json& body) {
             EXPECT_FALSE(body.value("token", "").empty());
             const Json& account = body.at("account");
             std::vector<std::string> keys;
             for (const auto& [key, value] : account.items()) {
                 keys.push_back(key);
             }
             EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "email", "email_verified",
                                                       "wallet_balance", "residential"}));
             EXPECT_EQ(account["id"], 1001);
             EXPECT_EQ(account["residential"]["remaining_gb"], 6.75);
         }},
        {"DEMO@velmora.test", kDemoPassword, 200, nullptr},
        {kDemo, "wrong", 401,
         [](const Json& body) {
             EXPECT_EQ(body["message"], "Invalid email or password.");
         }},
        {"nobody@velmora.test", kDemoPassword, 401, nullptr},
        {"suspended@velmora.test", "suspended-pass-2025", 403,
         [](const Json& body) {
             EXPECT_EQ(body["message"], kSuspension);
         }},
        {"unverified@velmora.test", "unverified-pass-2025", 403,
         [](const Json& body) {
             EXPECT_NE(body["message"].get<std::string>().find("verify your email"),
                       std::string::npos);
         }},
        {"pin@velmora.test", "pin-pass-2025", 200,
         [](const Json& body) {
             EXPECT_EQ(body["pin_required"], true);
             EXPECT_FALSE(body.value("pin_token", "").empty());
             EXPECT_FALSE(body.contains("token"));
         }},
        {"", "", 422,
         [](const Json& body) {
             EXPECT_EQ(body["message"], "The email field is required. (and 1 more error)");
             EXPECT_EQ(body["errors"]["email"][0], "The email field is required.");
             EXPECT_EQ(body["errors"]["password"][0], "The password field is required.");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.email + " / " + c.password);
        Answer answer = api.post("/login", {{"email", c.email}, {"password", c.password}});
        EXPECT_EQ(answer.status, c.status) << answer.raw;
        auto contentType = answer.headers.find("Content-Type");
        ASSERT_NE(contentType, answer.headers.end());
        EXPECT_EQ(contentType->second, "application/json; charset=utf-8");
        if (c.status != 200) {
            EXPECT_FALSE(answer.body.value("message", "").empty()) << answer.raw;
        }
        if (c.check) {
            c.check(answer.body);
        }
    }
    EXPECT_EQ(server.state()["tokens"][kDemo], 2);
}

TEST_F(StandinTest, PinTokenSurvivesWrongPinsAndIsSpentBySuccess) {
    auto pinToken = [&] {
        return api.post("/login", {{"email", "pin@velmora.test"}, {"password", "pin-pass-2025"}})
            .body.value("pin_token", "");
    };
    const std::string token = pinToken();
    Answer wrong = api.post("/verify-pin", {{"pin_token", token}, {"pin", "0000"}});
    EXPECT_EQ(wrong.status, 422);
    EXPECT_EQ(wrong.body["message"], "The Security PIN is incorrect.");
    EXPECT_EQ(server.state()["pin_tokens_live"], 1);

    Answer right = api.post("/verify-pin", {{"pin_token", token}, {"pin", "4821"}});
    ASSERT_EQ(right.status, 200) << right.raw;
    EXPECT_EQ(right.body["account"]["email"], "pin@velmora.test");
    EXPECT_EQ(api.get("/account", right.body["token"]).status, 200);

    Answer again = api.post("/verify-pin", {{"pin_token", token}, {"pin", "4821"}});
    EXPECT_EQ(again.status, 422);
    EXPECT_FALSE(again.body.contains("token"));
    EXPECT_EQ(server.state()["pin_tokens_live"], 0);

    // Five wrong PINs use the challenge up; the right one cannot follow.
    const std::string guessed = pinToken();
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(api.post("/verify-pin", {{"pin_token", guessed}, {"pin", "1111"}}).status, 422);
    }
    EXPECT_EQ(api.post("/verify-pin", {{"pin_token", guessed}, {"pin", "4821"}}).status, 422);
}

TEST_F(StandinTest, EmailVerificationUsesTheLatestCode) {
    const std::string email = "unverified@velmora.test";
    const Json credentials{{"email", email}, {"password", "unverified-pass-2025"}};
    EXPECT_EQ(api.post("/login", credentials).status, 403);
    const std::string first = server.state()["verification_codes"].value(email, "");
    ASSERT_EQ(first.size(), 6u);

    // A new code replaces the old one (drawn again in the rare case they coincide).
    std::string latest = first;
    for (int i = 0; i < 5 && latest == first; ++i) {
        Answer resent = api.post("/resend-verification", {{"email", email}});
        EXPECT_EQ(resent.status, 200);
        EXPECT_EQ(resent.body["message"], "A new verification code has been sent.");
        latest = server.state()["verification_codes"].value(email, "");
    }
    ASSERT_NE(latest, first);
    EXPECT_EQ(api.post("/verify-email", {{"email", email}, {"code", first}}).status, 422);
    EXPECT_EQ(api.post("/resend-verification", {{"email", "nobody@velmora.test"}}).status, 422);

    Answer verified = api.post("/verify-email", {{"email", email}, {"code", latest}});
    ASSERT_EQ(verified.status, 200) << verified.raw;
    EXPECT_EQ(verified.body["account"]["email_verified"], true);
    EXPECT_EQ(api.get("/account", verified.body["token"]).status, 200);
    EXPECT_EQ(api.post("/login", credentials).status, 200);
    EXPECT_EQ(api.post("/verify-email", {{"email", email}, {"code", latest}}).status, 422);
}

TEST_F(StandinTest, SessionEndpointsNeedALiveToken) {
    const std::string first = api.signIn(kDemo, kDemoPassword);
    const std::string second = api.signIn(kDemo, kDemoPassword);
    Answer out = api.post("/logout", Json::object(), first);
    EXPECT_EQ(out.status, 200);
    EXPECT_EQ(out.body["message"], "Signed out.");
    EXPECT_EQ(server.state()["tokens"][kDemo], 1);
    EXPECT_EQ(api.get("/account", second).status, 200);

    for (const std::string& token : {std::string(), first, std::string("made-up")}) {
        for (const Endpoint& endpoint : signedInEndpoints()) {
            SCOPED_TRACE(std::string(endpoint.path) + " with token \"" + token + "\"");
            Answer answer = call(api, endpoint, token);
            EXPECT_EQ(answer.status, 401);
            EXPECT_EQ(answer.body["message"], "Unauthenticated.");
        }
    }
}

TEST_F(StandinTest, SuspensionRefusesEveryCallOfALiveSession) {
    const std::string token = api.signIn(kDemo, kDemoPassword);
    server.suspend(kDemo);
    for (const Endpoint& endpoint : signedInEndpoints()) {
        SCOPED_TRACE(endpoint.path);
        Answer answer = call(api, endpoint, token);
        EXPECT_EQ(answer.status, 403);
        EXPECT_EQ(answer.body["message"], kSuspension);
    }
    EXPECT_EQ(api.post("/login", {{"email", kDemo}, {"password", kDemoPassword}}).status, 403);

    server.reset();
    EXPECT_EQ(api.get("/account", token).status, 401);
    EXPECT_EQ(api.post("/login", {{"email", kDemo}, {"password", kDemoPassword}}).status, 200);
}

TEST_F(StandinTest, SignedInReadsGiveTheFixtureAsItIs) {
    const Json fixture = StandinServer::defaultFixture();
    const Json& demo = fixture["accounts"][0];
    const std::string token = api.signIn(kDemo, kDemoPassword);
    EXPECT_EQ(api.get("/history", token).body, Json({{"sessions", demo["history"]}}));
    EXPECT_EQ(api.get("/active-proxies", token).body, Json({{"proxies", demo["static_leases"]}}));
    EXPECT_EQ(api.get("/countries", token).body, Json({{"countries", fixture["countries"]}}));
    // /locations merges in the built-in catalogue: see catalogue_test.cpp.
    EXPECT_EQ(api.get("/usage", token).body, api.get("/account", token).body);

    const std::string url =
        api.post("/web-session", {{"target", "/residential-gb"}}, token).body.value("url", "");
    const std::string prefix = server.baseUrl() + "/sso?token=";
    ASSERT_EQ(url.rfind(prefix, 0), 0u) << url;
    const std::string suffix = "&redirect=%2Fresidential-gb";
    EXPECT_EQ(url.substr(url.size() - suffix.size()), suffix);
    EXPECT_NE(api.post("/web-session", {{"target", "/residential-gb"}}, token).body["url"], url);
}

TEST_F(StandinTest, ConnectOpensARecordedSessionThatDisconnectCloses) {
    const std::string token = api.signIn(kDemo, kDemoPassword);
    Answer granted = api.post("/connect", connectBody(), token);
    ASSERT_EQ(granted.status, 200) << granted.raw;
    EXPECT_EQ(granted.body, Json::parse(R"({
        "session_id": 5001,
        "country": {"code": "US", "name": "United States"},
        "connection": {"host": "127.0.0.1", "port": 51202, "protocol": "socks5",
                       "username": "velmora-res", "password": "res-pass-2025",
                       "rotation": "sticky", "duration_hours": 6, "session": "k3y-51ck7y"},
        "target_state": "TX", "target_city": "AUSTIN", "remaining_gb": 6.75})"));

    Json rotating = connectBody();
    rotating["protocol"] = "http";
    rotating["rotation"] = "rotating";
    for (const char* key : {"state", "city", "session", "previous_proxy_port"}) {
        rotating.erase(key);
    }
    Answer second = api.post("/connect", rotating, token);
    ASSERT_EQ(second.status, 200) << second.raw;
    EXPECT_EQ(second.body["session_id"], 5002);
    EXPECT_EQ(second.body["connection"]["port"], 51201);
    EXPECT_TRUE(second.body["target_state"].is_null());
    EXPECT_TRUE(second.body["connection"]["session"].is_null());

    const Json stats{{"session_id", 5001}, {"external_ip", "198.51.100.4"}, {"isp", "Loopback"}};
    EXPECT_EQ(api.post("/connection-stats", stats, token).status, 200);
    EXPECT_EQ(api.post("/disconnect", {{"session_id", 5001}}, token).status, 200);
    EXPECT_EQ(api.post("/disconnect", {{"session_id", 9999}}, token).status, 404);
    // Another account cannot end or report on this account's session.
    const std::string other = api.signIn("lowdata@velmora.test", "lowdata-pass-2025");
    EXPECT_EQ(api.post("/disconnect", {{"session_id", 5002}}, other).status, 404);
    EXPECT_EQ(api.post("/connection-stats", stats, other).status, 404);

    const Json state = server.state();
    ASSERT_EQ(state["sessions"].size(), 2u);
    EXPECT_EQ(state["sessions"][0]["account_id"], 1001);
    EXPECT_EQ(state["sessions"][0]["open"], false);
    EXPECT_EQ(state["sessions"][0]["body"], connectBody()); // keys in their order too
    EXPECT_EQ(state["sessions"][1]["open"], true);
    EXPECT_EQ(state["connection_stats"], Json::array({stats}));
}

TEST_F(StandinTest, ConnectIsRefusedWithoutDataOrWithABadRequest) {
    struct Case {
        const char* email;
        const char* password;
        std::function<void(Json&)> change;
        int status;
        std::string message;
    };
    auto set = [](const char* key, Json value) {
        return [=](Json& body) {
            body[key] = value;
        };
    };
    const std::vector<Case> cases{
        {"nodata@velmora.test", "nodata-pass-2025", nullptr, 403,
         "You have not purchased residential data yet. Buy data to connect."},
        {"spent@velmora.test", "spent-pass-2025", nullptr, 403,
         "You do not have residential data left. Buy more data to connect."},
        {kDemo, kDemoPassword, set("country", "ZZ"), 422, "The selected country is not available."},
        {kDemo, kDemoPassword, set("protocol", "ftp"), 422, "The selected protocol is invalid."},
        {kDemo, kDemoPassword, set("duration_hours", "6"), 422,
         "The duration hours field must be an integer."},
        {kDemo, kDemoPassword, set("client_ip", "not-an-address"), 422,
         "The client ip field must be a valid IPv4 address."},
        {kDemo, kDemoPassword, set("previous_proxy_port", 51199), 422,
         "The previous proxy port field must be between 51200 and 51250."},
        {kDemo, kDemoPassword, [](Json& body) { body.erase("lifetime"); }, 422,
         "The lifetime field is required."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const std::string token = api.signIn(c.email, c.password);
        Json body = connectBody();
        if (c.change) {
            c.change(body);
        }
        Answer answer = api.post("/connect", body, token);
        EXPECT_EQ(answer.status, c.status) << answer.raw;
        EXPECT_EQ(answer.body["message"], c.message);
    }
    EXPECT_TRUE(server.state()["sessions"].empty());
}

TEST_F(StandinTest, UpdateAnswersByBuildNumberAndPlatform) {
    struct Case {
        std::string query;
        int status;
        Json expected; // null: only the status is checked
    };
    const std::string origin = server.baseUrl();
    const std::vector<Case> cases{
        {"platform=macos&version_code=4",
         200,
         {{"update_available", true},
          {"version_name", "1.0.0"},
          {"version_code", 5},
          {"title", "Velmora 1.0"},
          {"release_notes", "Static leases and a new dashboard."},
          {"download_url", origin + "/download/velmora-1.0.0.dmg"},
          {"force_update", false}}},
        {"platform=macos&version_code=2", 200, nullptr},
        {"platform=macos&version_code=5", 200, {{"update_available", false}}},
        {"platform=windows&version_code=5", 200, nullptr},
        {"platform=macos&version_code=five", 422, nullptr},
        {"version_code=4", 422, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        Answer answer = api.get("/update?" + c.query);
        EXPECT_EQ(answer.status, c.status) << answer.raw;
        if (!c.expected.is_null()) {
            EXPECT_EQ(answer.body, c.expected);
        }
    }
    EXPECT_EQ(api.get("/update?platform=macos&version_code=2").body["force_update"], true);
    EXPECT_EQ(api.get("/update?platform=windows&version_code=5").body["version_code"], 9);
}

TEST_F(StandinTest, RecordsEveryApiRequestAsReceived) {
    const std::string token = api.signIn(kDemo, kDemoPassword);
    httplib::Client raw(server.baseUrl());
    raw.Post("/api/app/connect", {{"Authorization", "Bearer " + token}, {"Accept", "text/html"}},
             "not json", "text/plain");
    raw.Get("/api/app/update?platform=macos&version_code=12");

    const Json requests = server.state()["requests"];
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0]["path"], "/api/app/login");
    EXPECT_EQ(requests[0]["headers"]["Accept"], "application/json");
    EXPECT_EQ(requests[0]["headers"]["Content-Type"], "application/json; charset=utf-8");
    EXPECT_TRUE(requests[0]["headers"]["Authorization"].is_null());
    EXPECT_EQ(Json::parse(requests[0]["body"].get<std::string>()),
              Json({{"email", kDemo}, {"password", kDemoPassword}}));
    EXPECT_EQ(requests[1], Json::parse(R"({"method": "POST", "path": "/api/app/connect",
        "query": {}, "body": "not json", "headers": {"Accept": "text/html",
        "Content-Type": "text/plain", "Authorization": "Bearer )" +
                                       token + R"("}})"));
    EXPECT_EQ(requests[2]["method"], "GET");
    EXPECT_EQ(requests[2]["query"], Json({{"platform", "macos"}, {"version_code", "12"}}));
    EXPECT_EQ(requests[2]["body"], "");
}

TEST_F(StandinTest, FaultsChangeTheNextMatchingAnswers) {
    const std::string token = api.signIn(kDemo, kDemoPassword);
    httplib::Client client(server.baseUrl());
    client.set_read_timeout(30s);
    const httplib::Headers auth{{"Authorization", "Bearer " + token}};
    struct Case {
        const char* name;
        Json fault;
        std::function<void(const httplib::Result&)> check;
    };
    const std::vector<Case> cases{
        {"status and body",
         {{"status", 500}, {"body", R"({"message":"server error"})"}},
         [](const httplib::Result& result) {
             ASSERT_TRUE(result);
             EXPECT_EQ(result->status, 500);
             EXPECT_EQ(result->body, R"({"message":"server error"})");
             EXPECT_EQ(result->get_header_value("Content-Type"), "application/json; charset=utf-8");
         }},
        {"raw bytes in another charset",
         // {"message":"Café fermé"} in Latin-1
         {{"status", 422},
          {"body_base64", "eyJtZXNzYWdlIjoiQ2Fm6SBmZXJt6SJ9"},
          {"content_type", "application/json; charset=iso-8859-1"}},
         [](const httplib::Result& result) {
             ASSERT_TRUE(result);
             EXPECT_EQ(result->status, 422);
             EXPECT_EQ(result->body, "{\"message\":\"Caf\xe9 ferm\xe9\"}");
             EXPECT_EQ(result->get_header_value("Content-Type"),
                       "application/json; charset=iso-8859-1");
         }},
        {"connection reset mid-body",
         {{"reset", true}},
         [](const httplib::Result& result) {
             EXPECT_FALSE(result);
         }},
        {"delay, then the real answer",
         {{"delay_ms", 300}},
         [](const httplib::Result& result) {
             ASSERT_TRUE(result);
             EXPECT_EQ(result->status, 200);
             EXPECT_EQ(Json::parse(result->body)["account"]["email"], kDemo);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json fault = c.fault;
        fault["path"] = "/api/app/account";
        server.addFault(fault);
        const auto started = std::chrono::steady_clock::now();
        c.check(client.Get("/api/app/account", auth));
        const auto elapsed = std::chrono::steady_clock::now() - started;
        if (c.fault.contains("delay_ms")) {
            EXPECT_GE(elapsed, std::chrono::milliseconds(c.fault["delay_ms"].get<int>()));
        }
        // One use by default: the next call is answered normally.
        auto next = client.Get("/api/app/account", auth);
        ASSERT_TRUE(next);
        EXPECT_EQ(next->status, 200);
    }

    // A held answer is the one made when the request came: a sign-out during the hold
    // does not change it.
    const httplib::Headers second{{"Authorization", "Bearer " + api.signIn(kDemo, kDemoPassword)}};
    server.addFault({{"path", "/api/app/account"}, {"hold_ms", 400}});
    auto held = std::async(std::launch::async, [&] {
        httplib::Client late(server.baseUrl());
        return late.Get("/api/app/account", second);
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(client.Post("/api/app/logout", second, "{}", "application/json")->status, 200);
    const auto heldAnswer = held.get();
    ASSERT_TRUE(heldAnswer);
    EXPECT_EQ(heldAnswer->status, 200);
    EXPECT_EQ(Json::parse(heldAnswer->body)["account"]["email"], kDemo);
    EXPECT_NE(client.Get("/api/app/account", second)->status, 200) << "signed out meanwhile";

    // No Content-Type header at all, not even an empty one.
    server.addFault({{"path", "/api/app/account"},
                     {"status", 502},
                     {"body", "<html>Bad gateway</html>"},
                     {"content_type", ""}});
    const std::string bare =
        exchangeRaw(server.port(), "GET /api/app/account HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(bare, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 24\r\nConnection: close\r\n\r\n"
                    "<html>Bad gateway</html>");

    // Until reset, and only for the method named.
    server.addFault(
        {{"path", "/api/app/logout"}, {"method", "GET"}, {"times", 0}, {"status", 503}});
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(client.Get("/api/app/logout", auth)->status, 503);
    }
    EXPECT_EQ(client.Post("/api/app/logout", auth, "{}", "application/json")->status, 200);
    server.reset();
    EXPECT_EQ(client.Get("/api/app/logout")->status, 405);
}

TEST_F(StandinTest, RejectsFaultsItCannotApply) {
    const std::vector<Json> descriptions{
        {{"path", "/api/app/account"}},
        {{"status", 500}},
        {{"path", "/api/app/account"}, {"delay_ms", 10}, {"body", "x"}},
        {{"path", "/api/app/account"}, {"hold_ms", 10}, {"status", 500}},
        {{"path", "/api/app/account"}, {"status", 99}},
        {{"path", "/api/app/account"}, {"status", 500}, {"body_base64", "***"}},
        {{"path", "/api/app/account"}, {"status", 500}, {"body", "a"}, {"body_base64", "YQ=="}},
    };
    for (const Json& description : descriptions) {
        SCOPED_TRACE(description.dump());
        EXPECT_THROW(server.addFault(description), std::runtime_error);
    }
}

TEST_F(StandinTest, ConnectHandsOutTheCountrysGatewayElseTheDefault) {
    Json fixture = StandinServer::defaultFixture();
    fixture["connect"]["country_proxies"] = {{"gb",
                                              {{"socks5",
                                                {{"host", "127.0.0.1"},
                                                 {"port", 40003},
                                                 {"username", "gb-user"},
                                                 {"password", "gb-pass"}}}}}};
    StandinServer countries(StandinServer::Options{.fixture = fixture});
    Api client(countries);
    const std::string token = client.signIn(kDemo, kDemoPassword);
    struct Case {
        const char* country;
        const char* protocol;
        int port;
        const char* username;
    };
    const std::vector<Case> cases{
        {"GB", "socks5", 40003, "gb-user"},
        {"gb", "socks5", 40003, "gb-user"},
        {"GB", "http", 51201, "velmora-res"}, // no GB gateway for HTTP: the default one
        {"US", "socks5", 51202, "velmora-res"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.country) + " " + c.protocol);
        Json body = connectBody();
        body["country"] = c.country;
        body["protocol"] = c.protocol;
        body.erase("state"); // the whole country: Texas is a region of the US alone
        body.erase("city");
        Answer granted = client.post("/connect", body, token);
        ASSERT_EQ(granted.status, 200) << granted.raw;
        EXPECT_EQ(granted.body["connection"]["port"], c.port);
        EXPECT_EQ(granted.body["connection"]["username"], c.username);
    }
}

TEST(StandinGateways, AGatewayFileReplacesTheFixturesGateways) {
    TempDirectory directory;
    std::ofstream(directory / "gateways.json") << R"({
        "proxies": {"http": {"host": "127.0.0.1", "port": 40001, "username": "u", "password": "p"}},
        "country_proxies": {"JP": {"http": {"host": "127.0.0.1", "port": 40004,
                                            "username": "jp", "password": "jp-p"}}}})";
    StandinServer server(
        StandinServer::Options{.extraArguments = {"--gateways", directory / "gateways.json"}});
    Api api(server);
    const std::string token = api.signIn(kDemo, kDemoPassword);
    Json body = connectBody();
    body["protocol"] = "http";
    EXPECT_EQ(api.post("/connect", body, token).body["connection"],
              Json::parse(R"({"host": "127.0.0.1", "port": 40001, "protocol": "http",
                              "username": "u", "password": "p", "rotation": "sticky",
                              "duration_hours": 6, "session": "k3y-51ck7y"})"));
    body["country"] = "JP";
    body.erase("state"); // Texas is not a region of Japan
    body.erase("city");
    EXPECT_EQ(api.post("/connect", body, token).body["connection"]["port"], 40004);
    // The file has no SOCKS5 gateway, and the fixture's no longer counts.
    body["protocol"] = "socks5";
    EXPECT_EQ(api.post("/connect", body, token).status, 503);
}

// A page of the stand-in's website as a browser gets it, redirects not followed.
struct PageAnswer {
    int status = 0;
    std::string body;
    std::string location;
    std::string setCookie;
};

PageAnswer fetchPage(const StandinServer& server, const std::string& target,
                     const std::string& cookie = "") {
    httplib::Client browser(server.baseUrl());
    httplib::Headers headers;
    if (!cookie.empty()) {
        headers.emplace("Cookie", "theme=dark; " + cookie);
    }
    auto result = browser.Get(target, headers);
    if (!result) {
        ADD_FAILURE() << target << ": no answer: " << httplib::to_string(result.error());
        return {};
    }
    return {result->status, result->body, result->get_header_value("Location"),
            result->get_header_value("Set-Cookie")};
}

// "velmora_session=…" from a Set-Cookie header, as a browser sends it back.
std::string sessionCookie(const PageAnswer& answer) {
    return answer.setCookie.substr(0, answer.setCookie.find(';'));
}

std::string queryOf(const std::string& url) {
    return url.substr(url.find('?'));
}

TEST_F(StandinTest, WebsitePagesAnswerAsPlainStandInPages) {
    struct Case {
        const char* path;
        const char* title;
    };
    const std::vector<Case> cases{
        {"/register", "Create an account"},
        {"/forgot-password", "Reset your password"},
        {"/residential-gb", "Buy residential data"},
        {"/wallet", "Wallet"},
        {"/marketplace", "Marketplace"},
        {"/about", "About Velmora"},
        {"/privacy", "Privacy policy"},
        {"/terms", "Terms of service"},
        {"/what-is-my-ip", "What is my IP?"},
        {"/ip-address-lookup", "IP address lookup"},
    };
    httplib::Client browser(server.baseUrl());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto page = browser.Get(c.path);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200);
        EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
        EXPECT_NE(page->body.find(std::string("<title>") + c.title), std::string::npos);
        EXPECT_NE(page->body.find("stand-in"), std::string::npos);
        EXPECT_NE(page->body.find("Not signed in."), std::string::npos);
        auto posted = browser.Post(c.path, "", "text/plain");
        ASSERT_TRUE(posted);
        EXPECT_EQ(posted->status, 405);
    }
    // The address pages describe the caller as the echo does.
    const std::string lookup = fetchPage(server, "/what-is-my-ip").body;
    for (const char* detail : {"127.0.0.1", "Germany", "Velmora Test Home"}) {
        EXPECT_NE(lookup.find(detail), std::string::npos) << detail;
    }
}

TEST_F(StandinTest, WebSessionLinkSignsTheBrowserInOnce) {
    const std::string token = api.signIn(kDemo, kDemoPassword);
    const Answer session = api.post("/web-session", {{"target", "/wallet"}}, token);
    ASSERT_EQ(session.status, 200) << session.raw;
    const std::string link = session.body["url"];
    ASSERT_EQ(link.rfind(server.baseUrl() + "/sso?token=", 0), 0u) << link;
    EXPECT_EQ(server.state()["web_tokens_live"], 1);

    const PageAnswer signedIn = fetchPage(server, "/sso" + queryOf(link));
    EXPECT_EQ(signedIn.status, 302);
    EXPECT_EQ(signedIn.location, "/wallet");
    EXPECT_NE(signedIn.setCookie.find("HttpOnly"), std::string::npos) << signedIn.setCookie;
    EXPECT_NE(fetchPage(server, "/wallet", sessionCookie(signedIn))
                  .body.find("Signed in as demo@velmora.test."),
              std::string::npos);

    EXPECT_EQ(fetchPage(server, "/sso" + queryOf(link)).status, 403); // spent
    EXPECT_EQ(server.state()["web_tokens_live"], 0);
    EXPECT_EQ(fetchPage(server, "/wallet", "velmora_session=forged").body.find("Signed in"),
              std::string::npos);
}

TEST_F(StandinTest, SignInLinksAreRefusedUnlessValid) {
    const std::string token = api.signIn(kDemo, kDemoPassword);
    auto freshToken = [&] {
        const std::string link = api.post("/web-session", {{"target", "/"}}, token).body["url"];
        return link.substr(link.find("token=") + 6, 40);
    };
    auto magicToken = [&](const std::string& email) {
        return Json::parse(server.post("/_standin/web-token", Json{{"email", email}}.dump()))
            .value("token", "");
    };
    struct Case {
        std::string name;
        std::function<std::string()> target;
        int status;
    };
    const std::vector<Case> cases{
        {"unknown token", [] { return "/sso?token=nope&redirect=%2Fwallet"; }, 403},
        {"no token", [] { return "/sso?redirect=%2Fwallet"; }, 403},
        {"magic link without e-mail", [&] { return "/magic-login?token=" + magicToken(kDemo); },
         403},
        {"magic link of another account",
         [&] { return "/magic-login?email=pin%40velmora.test&token=" + magicToken(kDemo); }, 403},
        {"magic link of a suspended account",
         [&] {
             return "/magic-login?email=suspended%40velmora.test&token=" +
                    magicToken("suspended@velmora.test");
         },
         403},
        {"another site",
         [&] { return "/sso?token=" + freshToken() + "&redirect=https%3A%2F%2Fx.test%2F"; }, 400},
        {"protocol-relative",
         [&] { return "/sso?token=" + freshToken() + "&redirect=%2F%2Fx.test"; }, 400},
        {"backslash", [&] { return "/sso?token=" + freshToken() + "&redirect=%2F%5Cx.test"; }, 400},
        {"header injection",
         [&] { return "/sso?token=" + freshToken() + "&redirect=%2Fa%0D%0ASet-Cookie%3A%20x"; },
         400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PageAnswer answer = fetchPage(server, c.target());
        EXPECT_EQ(answer.status, c.status);
        EXPECT_TRUE(answer.location.empty());
        EXPECT_TRUE(answer.setCookie.empty());
        EXPECT_NE(answer.body.find("stand-in"), std::string::npos);
    }
    // A malformed link (no e-mail, a destination off the site) leaves its token unspent;
    // a well-formed one spends it whatever the outcome.
    EXPECT_EQ(server.state()["web_tokens_live"], 5);
    EXPECT_EQ(server.state()["web_sessions_live"], 0);
}

TEST(StandinWebsite, MagicLinkSignsInByPercentEncodedAddressOnce) {
    Json fixture = StandinServer::defaultFixture();
    fixture["accounts"].push_back(
        {{"id", 2001}, {"email", "Plus+Tag Space@velmora.test"}, {"password", "x"}});
    StandinServer server(StandinServer::Options{.fixture = fixture});
    const std::string token = Json::parse(
        server.post("/_standin/web-token", R"({"email": "plus+tag space@velmora.test"})"))["token"];
    const std::string link = "/magic-login?email=plus%2Btag%20space%40velmora.test&token=" + token;

    const PageAnswer signedIn = fetchPage(server, link);
    EXPECT_EQ(signedIn.status, 302);
    EXPECT_EQ(signedIn.location, "/marketplace");
    EXPECT_NE(fetchPage(server, "/marketplace", sessionCookie(signedIn))
                  .body.find("Signed in as Plus+Tag Space@velmora.test."),
              std::string::npos);
    EXPECT_EQ(fetchPage(server, link).status, 403);
    EXPECT_THROW(server.post("/_standin/web-token", R"({"email": "nobody@velmora.test"})"),
                 std::runtime_error);
}

TEST(StandinTls, ServesHttpsWithTheGivenCertificate) {
    SelfSignedCertificate certificate;
    StandinServer server(StandinServer::Options{.tlsCertificate = certificate.certificatePath(),
                                                .tlsKey = certificate.keyPath()});
    ASSERT_EQ(server.baseUrl().rfind("https://127.0.0.1:", 0), 0u);

    httplib::SSLClient trusting("127.0.0.1", server.port());
    trusting.set_ca_cert_path(certificate.certificatePath());
    trusting.enable_server_certificate_verification(true);
    auto update = trusting.Get("/api/app/update?platform=macos&version_code=4");
    ASSERT_TRUE(update) << httplib::to_string(update.error());
    EXPECT_EQ(Json::parse(update->body)["download_url"],
              server.baseUrl() + "/download/velmora-1.0.0.dmg");

    // Answers written past the library go through TLS too: a cut-short body fails the
    // exchange where a fallback answer would arrive whole.
    server.addFault({{"path", "/api/app/countries"}, {"reset", true}});
    EXPECT_FALSE(trusting.Get("/api/app/countries"));
    EXPECT_TRUE(trusting.Get("/api/app/countries"));

    httplib::SSLClient untrusting("127.0.0.1", server.port());
    untrusting.enable_server_certificate_verification(true);
    EXPECT_FALSE(untrusting.Get("/api/app/update?platform=macos&version_code=4"));
}

TEST(StandinLifecycle, StopsAtOnceWhileAnAnswerIsDelayed) {
    StandinServer server;
    server.addFault({{"path", "/api/app/countries"}, {"delay_ms", 600000}});
    auto pending = std::async(std::launch::async, [url = server.baseUrl()] {
        httplib::Client client(url);
        client.set_read_timeout(std::chrono::minutes(15));
        return static_cast<bool>(client.Get("/api/app/countries"));
    });
    for (int i = 0; i < 500 && server.state()["requests"].empty(); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(server.state()["requests"].size(), 1u);
    EXPECT_EQ(server.terminate(), 0);
    pending.wait();
}

TEST(StandinLifecycle, RefusesBadStartArgumentsWithOneLine) {
    TempDirectory directory;
    std::ofstream(directory / "broken.json") << "{\"accounts\": [";
    std::ofstream(directory / "no-password.json")
        << R"({"accounts": [{"id": 1, "email": "a@velmora.test"}]})";
    std::ofstream(directory / "flat-geo.json") << R"({"ip_geo": {"127.0.0.2": "US"}})";
    std::ofstream(directory / "no-port.json") << R"({"proxies": {"http": {"host": "127.0.0.1"}}})";
    std::ofstream(directory / "unknown-country.json")
        << R"({"locations_from_catalogue": ["US", "ZZ"]})";
    std::ofstream(directory / "catalogue-text.json") << R"({"locations_from_catalogue": "US"})";
    std::ofstream(directory / "uncoded-city.json")
        << R"({"locations": [{"code": "US", "states": [{"code": "TX", "cities": ["Austin"]}]}],
              "locations_from_catalogue": ["US"]})";
    std::ofstream(directory / "locations-map.json")
        << R"({"locations": {"US": "United States"}, "locations_from_catalogue": true})";
    const std::string fixture = VELMORA_STANDIN_DEFAULT_FIXTURE;
    struct Case {
        std::vector<std::string> arguments;
        std::string says;
    };
    const std::vector<Case> cases{
        {{}, "--fixture"},
        {{"--fixture", directory / "missing.json"}, "cannot read"},
        {{"--fixture", directory / "broken.json"}, "not valid JSON"},
        {{"--fixture", directory / "no-password.json"}, "accounts[0].password"},
        {{"--fixture", directory / "flat-geo.json"}, "ip_geo.127.0.0.2"},
        {{"--fixture", directory / "unknown-country.json"}, "ZZ, which the catalogue lacks"},
        {{"--fixture", directory / "catalogue-text.json"}, "locations_from_catalogue must be"},
        {{"--fixture", directory / "uncoded-city.json"},
         "locations[0].states.TX.cities has \"Austin\" without a code"},
        {{"--fixture", directory / "locations-map.json"}, "locations must be a list"},
        {{"--fixture", fixture, "--port", "70000"}, "--port"},
        {{"--fixture", fixture, "--tls-cert", fixture}, "go together"},
        {{"--fixture", fixture, "--tls-cert", fixture, "--tls-key", fixture}, "TLS certificate"},
        {{"--fixture", fixture, "--verbose"}, "unknown argument"},
        {{"--fixture", fixture, "--gateways", directory / "missing.json"}, "gateway file"},
        {{"--fixture", fixture, "--gateways", directory / "no-port.json"},
         "gateways.proxies.http.port"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        const StandinExit exit = runStandinToExit(c.arguments);
        EXPECT_EQ(exit.status, 2);
        EXPECT_NE(exit.standardError.find(c.says), std::string::npos) << exit.standardError;
        EXPECT_EQ(std::count(exit.standardError.begin(), exit.standardError.end(), '\n'), 1)
            << exit.standardError;
    }
}

} // namespace
} // namespace velmora::testing
