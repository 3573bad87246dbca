// scripts/standin-stack as the app, the screenshots and end-to-end tests use it: the real
// script, the real stand-in, tinyproxy and microsocks, and curl as the proxies' client.
#include "child_process.h"
#include "standin_stack.h"
#include "temp_directory.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <unistd.h>

namespace velmora::testing {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

constexpr auto kStartLimit = StandinStack::kStartLimit;

std::vector<pid_t> pidsIn(const std::string& text) {
    std::vector<pid_t> pids;
    std::istringstream words(text);
    for (pid_t pid = 0; words >> pid;) {
        pids.push_back(pid);
    }
    return pids;
}

bool alive(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

// Whether every process is gone within a few seconds.
bool allGone(const std::vector<pid_t>& pids) {
    for (int i = 0; i < 100; ++i) {
        if (std::none_of(pids.begin(), pids.end(), alive)) {
            return true;
        }
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

struct CurlResult {
    std::optional<int> status;
    std::string body;
};

// GET `url` through a proxy with curl, the credentials passed on its standard input. An
// answer other than 2xx, a refused proxy login among them, is a failure status.
CurlResult getThrough(const std::string& proxy, const std::string& username,
                      const std::string& password, const std::string& url) {
    ProcessPipe input;
    ProcessPipe output;
    const pid_t curl = startProcess(
        {"curl", "--silent", "--fail", "--max-time", "10", "--config", "-", "--proxy", proxy, url},
        output.write, -1, std::nullopt, input.read);
    output.closeWrite();
    input.closeRead();
    const std::string config = "proxy-user = \"" + username + ":" + password + "\"\n";
    EXPECT_EQ(::write(input.write, config.data(), config.size()),
              static_cast<ssize_t>(config.size()));
    input.closeWrite();
    CurlResult result;
    result.body = readUntilEnd(output.read, 15s);
    result.status = waitForExit(curl, 5s);
    return result;
}

Json connectBody(const std::string& country, const std::string& protocol) {
    return Json{{"country", country},   {"platform", "velmora-vpn"}, {"client_ip", "127.0.0.1"},
                {"protocol", protocol}, {"rotation", "sticky"},      {"duration_hours", 1},
                {"lifetime", "1h"}};
}

TEST(StandinStack, ProxiesHandedOutByConnectLeaveFromTheirCountry) {
    StandinStack stack;
    auto environment = stack.waitUntilReady();
    ASSERT_FALSE(environment.empty()) << stack.output();
    const std::string origin = environment["VELMORA_WEB_ORIGIN"];
    ASSERT_EQ(origin.rfind("http://127.0.0.1:", 0), 0u) << origin;
    EXPECT_EQ(environment["VELMORA_IP_ECHO_URL"], origin + "/ip-echo");
    EXPECT_EQ(environment["VELMORA_DIRECT_IP_URLS"],
              origin + "/direct/1 " + origin + "/direct/2/ " + origin + "/direct/3/");
    EXPECT_EQ(std::filesystem::status(stack.envFile()).permissions() &
                  std::filesystem::perms::others_all,
              std::filesystem::perms::none);
    EXPECT_EQ(environment["VELMORA_ECHO_HOST_URL"],
              "http://echo.velmora.test:" + origin.substr(origin.rfind(':') + 1) + "/ip-echo");
    const std::vector<pid_t> pids = pidsIn(environment["VELMORA_STACK_PIDS"]);
    // The stand-in, two proxies for each of three countries and one for each of the
    // demo account's two static leases.
    EXPECT_EQ(pids.size(), 9u);

    httplib::Client service(origin);
    service.set_read_timeout(30s);
    auto direct = service.Get("/direct/1?format=json");
    ASSERT_TRUE(direct);
    EXPECT_EQ(Json::parse(direct->body)["ip"], "127.0.0.1");
    auto signedIn = service.Post("/api/app/login",
                                 R"({"email": "demo@velmora.test", "password": "demo-pass-2025"})",
                                 "application/json");
    ASSERT_TRUE(signedIn);
    const std::string token = Json::parse(signedIn->body).value("token", "");
    const httplib::Headers bearer{{"Authorization", "Bearer " + token}};

    struct Case {
        const char* country;
        const char* protocol;
        const char* exitAddress;
        const char* exitCountry;
    };
    const std::vector<Case> cases{
        {"US", "http", "127.0.0.2", "US"},   {"US", "socks5", "127.0.0.2", "US"},
        {"GB", "https", "127.0.0.3", "GB"},  {"GB", "socks5", "127.0.0.3", "GB"},
        {"JP", "http", "127.0.0.4", "JP"},   {"JP", "socks5", "127.0.0.4", "JP"},
        {"DE", "socks5", "127.0.0.2", "US"}, // no proxy of its own: the first country's
    };
    std::string proxyPassword;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.country) + " over " + c.protocol);
        auto granted = service.Post("/api/app/connect", bearer,
                                    connectBody(c.country, c.protocol).dump(), "application/json");
        ASSERT_TRUE(granted);
        ASSERT_EQ(granted->status, 200) << granted->body;
        const Json connection = Json::parse(granted->body)["connection"];
        proxyPassword = connection["password"];
        const std::string scheme = connection["protocol"] == "socks5" ? "socks5://" : "http://";
        const std::string proxy = scheme + connection["host"].get<std::string>() + ":" +
                                  std::to_string(connection["port"].get<int>());
        const CurlResult answer = getThrough(proxy, connection["username"], connection["password"],
                                             environment["VELMORA_IP_ECHO_URL"] + "?format=json");
        EXPECT_EQ(answer.status, 0);
        const Json echo = Json::parse(answer.body, nullptr, false);
        ASSERT_TRUE(echo.is_object()) << answer.body;
        EXPECT_EQ(echo.value("ip", ""), c.exitAddress) << echo.dump();
        EXPECT_EQ(echo.value("country_code", ""), c.exitCountry) << echo.dump();
        // The proxies demand the credentials.
        const CurlResult refused = getThrough(proxy, connection["username"], "wrong", origin);
        EXPECT_NE(refused.status, 0);
        EXPECT_EQ(refused.body.find("127.0.0."), std::string::npos);
    }

    EXPECT_EQ(stack.stop(SIGTERM), 143) << stack.output();
    EXPECT_TRUE(allGone(pids));
    EXPECT_FALSE(std::filesystem::exists(stack.envFile()));
    // This run's proxy password stays out of the stack's output and the environment.
    ASSERT_FALSE(proxyPassword.empty());
    EXPECT_EQ(stack.output().find(proxyPassword), std::string::npos);
    for (const auto& [name, value] : environment) {
        EXPECT_EQ(value.find(proxyPassword), std::string::npos) << name;
    }
}

// The demo account's leases name proxies of the stack, with passwords made for the run,
// that leave from the address the echo places in the lease's city; a browser's request
// for the echo by its host name goes through them as well.
TEST(StandinStack, StaticLeasesLeaveFromTheirCityWithTheRunsPasswords) {
    StandinStack stack;
    auto environment = stack.waitUntilReady();
    ASSERT_FALSE(environment.empty()) << stack.output();
    httplib::Client service(environment["VELMORA_WEB_ORIGIN"]);
    service.set_read_timeout(30s);
    auto signedIn = service.Post("/api/app/login",
                                 R"({"email": "demo@velmora.test", "password": "demo-pass-2025"})",
                                 "application/json");
    ASSERT_TRUE(signedIn);
    const httplib::Headers bearer{
        {"Authorization", "Bearer " + Json::parse(signedIn->body).value("token", "")}};
    auto listed = service.Get("/api/app/active-proxies", bearer);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->status, 200) << listed->body;
    const Json leases = Json::parse(listed->body)["proxies"];

    struct Case {
        const char* id;
        const char* fixturePassword;
        const char* exitAddress;
        const char* exitCity;
    };
    const std::vector<Case> cases{
        {"lease-701", "lease-us-pass", "127.0.0.5", "New York"},
        {"lease-702", "lease-de-pass", "127.0.0.6", "Berlin"},
    };
    ASSERT_EQ(leases.size(), cases.size()) << leases.dump();
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const Json& lease = leases[i];
        SCOPED_TRACE(c.id);
        ASSERT_EQ(lease["id"], c.id);
        ASSERT_EQ(lease["host"], "127.0.0.1");
        const std::string password = lease["password"];
        EXPECT_NE(password, c.fixturePassword) << "made for the run";
        // socks5h: the proxy resolves the echo's name, as for a browser.
        const std::string scheme = lease["protocol"] == "socks5" ? "socks5h://" : "http://";
        const std::string proxy = scheme + "127.0.0.1:" + std::to_string(lease["port"].get<int>());
        const CurlResult answer =
            getThrough(proxy, lease["username"], password, environment["VELMORA_ECHO_HOST_URL"]);
        EXPECT_EQ(answer.status, 0) << stack.output();
        const Json echo = Json::parse(answer.body, nullptr, false);
        ASSERT_TRUE(echo.is_object()) << answer.body;
        EXPECT_EQ(echo.value("ip", ""), c.exitAddress) << echo.dump();
        EXPECT_EQ(echo.value("city", ""), c.exitCity) << echo.dump();
        EXPECT_EQ(echo.value("country_code", ""), lease["country_code"]) << echo.dump();
        EXPECT_NE(
            getThrough(proxy, lease["username"], "wrong", environment["VELMORA_ECHO_HOST_URL"])
                .status,
            0);
        EXPECT_EQ(stack.output().find(password), std::string::npos);
        for (const auto& [name, value] : environment) {
            EXPECT_EQ(value.find(password), std::string::npos) << name;
        }
    }
}

TEST(StandinStack, NothingOutlivesTheStackHoweverItEnds) {
    struct Case {
        const char* name;
        int signal;
        std::optional<int> status;
    };
    const std::vector<Case> cases{
        {"interrupted", SIGINT, 130},
        // No trap runs: the children follow through their parent-death signal.
        {"killed", SIGKILL, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StandinStack stack;
        auto environment = stack.waitUntilReady();
        ASSERT_FALSE(environment.empty()) << stack.output();
        const std::vector<pid_t> pids = pidsIn(environment["VELMORA_STACK_PIDS"]);
        ASSERT_FALSE(pids.empty());
        EXPECT_EQ(stack.stop(c.signal), c.status);
        EXPECT_TRUE(allGone(pids));
    }
}

// Like the app under its keyring sandbox, the command starts programs of its own; an
// interrupted stack ends them too.
TEST(StandinStack, AnInterruptEndsWhatTheCommandStarted) {
    TempDirectory directory;
    const std::string started = directory / "started";
    StandinStack stack({"sh", "-c",
                        "sleep 300 & echo $! >\"$1.partial\"; mv \"$1.partial\" \"$1\"; wait",
                        "command", started});
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (!std::filesystem::exists(started) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    const std::vector<pid_t> grandchild = pidsIn(readBytes(started));
    ASSERT_EQ(grandchild.size(), 1u) << stack.output();

    EXPECT_EQ(stack.stop(SIGINT), 130);
    EXPECT_TRUE(allGone(grandchild));
}

TEST(StandinStack, RunsACommandInTheEnvironmentAndEndsWithIt) {
    TempDirectory directory;
    const std::string seen = directory / "seen";
    // The command sees the stack answering, records its processes and fails on purpose.
    StandinStack stack({"sh", "-c",
                        "curl --silent --fail \"$VELMORA_IP_ECHO_URL\" >\"$1\" && "
                        "printf '\\n%s\\n' \"$VELMORA_STACK_PIDS\" >>\"$1\" && exit 7",
                        "command", seen});
    auto status = stack.waitForEnd(kStartLimit);
    ASSERT_TRUE(status) << stack.output();
    EXPECT_EQ(*status, 7) << stack.output();

    std::istringstream lines(readBytes(seen));
    std::string echo;
    std::string pidLine;
    std::getline(lines, echo);
    std::getline(lines, pidLine);
    EXPECT_EQ(Json::parse(echo, nullptr, false).value("country_code", ""), "DE") << echo;
    const std::vector<pid_t> pids = pidsIn(pidLine);
    EXPECT_EQ(pids.size(), 9u);
    EXPECT_TRUE(allGone(pids));
}

} // namespace
} // namespace velmora::testing
