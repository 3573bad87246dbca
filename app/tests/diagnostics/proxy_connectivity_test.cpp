// The check that a proxy answers, against real tinyproxy and microsocks processes and
// raw listeners that misbehave, all on loopback; the HTTP test fetches the stand-in's
// IP-echo endpoint through the proxy.
#include "log_capture.h"
#include "proxy_servers.h"
#include "raw_tcp_server.h"
#include "services/native_proxy_service.h"
#include "standin_server.h"
#include "task_runner.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora {
namespace {

using testing::LogCapture;
using testing::MicrosocksServer;
using testing::ProxyCredentials;
using testing::RawTcpServer;
using testing::run;
using testing::StandinServer;
using testing::TinyproxyServer;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// Logins the two guarded proxies are started with. Cases that offer them must get through, and the
// challenge test scans every captured log line for the HTTP password to show it is never written
// out.
const ProxyCredentials kHttpLogin{"velmora-user", "http-pass-2025"};
const ProxyCredentials kSocksLogin{"velmora-socks", "socks-pass-2025"};

// Host and port as plain values for profileFor; the port is an int, so a number past 65535 can be
// built and handed to the service unchanged.
struct Endpoint {
    std::string host;
    int port = 0;
};

// The protocol text is passed through untouched, so spelling and case ("HTTP", "SoCkS5") are left
// to the service. Username and password are set only when a login is given, independently of
// requiresAuth, which lets cases pair credentials with requiresAuth false.
ProxyProfile profileFor(const Endpoint& endpoint, const std::string& protocol,
                        bool requiresAuth = false,
                        const std::optional<ProxyCredentials>& login = std::nullopt) {
    ProxyProfile profile;
    profile.id = QStringLiteral("profile-1");
    profile.name = QStringLiteral("Check");
    profile.host = QString::fromStdString(endpoint.host);
    profile.port = endpoint.port;
    profile.protocol = QString::fromStdString(protocol);
    profile.requiresAuth = requiresAuth;
    if (login) {
        profile.username = QString::fromStdString(login->username);
        profile.password = QString::fromStdString(login->password);
    }
    return profile;
}

// The product's own console lines, without Qt's.
QStringList nativeLines() {
    QStringList lines;
    for (const QString& line : LogCapture::lines()) {
        if (line.startsWith(QStringLiteral("velmora.native "))) {
            // The prefix tested above is 15 characters long, so mid(15) leaves only the message,
            // which the failure cases match by its start.
            lines.append(line.mid(15));
        }
    }
    return lines;
}

class ProxyConnectivityTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        standin_ = std::make_unique<StandinServer>();
        // checkProxyConnectivity reads the echo endpoint from the build settings.
        qputenv("VELMORA_IP_ECHO_URL", QByteArray::fromStdString(standin_->ipEchoUrl()));
        openHttp_ = std::make_unique<TinyproxyServer>();
        guardedHttp_ = std::make_unique<TinyproxyServer>(
            TinyproxyServer::Options{.exitAddress = "127.0.0.2", .basicAuth = kHttpLogin});
        openSocks_ = std::make_unique<MicrosocksServer>();
        guardedSocks_ = std::make_unique<MicrosocksServer>(
            MicrosocksServer::Options{.exitAddress = "127.0.0.3", .credentials = kSocksLogin});
    }
    // Teardown runs in the reverse order of setup, and the variable is cleared so no later suite
    // reads an echo URL whose server is gone.
    static void TearDownTestSuite() {
        guardedSocks_.reset();
        openSocks_.reset();
        guardedHttp_.reset();
        openHttp_.reset();
        standin_.reset();
        qunsetenv("VELMORA_IP_ECHO_URL");
    }
    void SetUp() override { standin_->reset(); }

    static Endpoint openHttp() { return {openHttp_->host(), openHttp_->port()}; }
    static Endpoint guardedHttp() { return {guardedHttp_->host(), guardedHttp_->port()}; }
    static Endpoint openSocks() { return {openSocks_->host(), openSocks_->port()}; }
    static Endpoint guardedSocks() { return {guardedSocks_->host(), guardedSocks_->port()}; }
    static StandinServer& standin() { return *standin_; }

    // Runs the check to completion. An outcome that ended in another error fails the test and is
    // read as false, so a broken run never counts as a passing proxy.
    static bool check(const ProxyProfile& profile, Timing timing = {}) {
        const auto outcome = run(NativeProxyService::checkProxyConnectivity(profile, timing));
        EXPECT_TRUE(outcome.succeeded()) << outcome.otherError.value_or("");
        return outcome.value.value_or(false);
    }

private:
    static inline std::unique_ptr<StandinServer> standin_;
    static inline std::unique_ptr<TinyproxyServer> openHttp_;
    static inline std::unique_ptr<TinyproxyServer> guardedHttp_;
    static inline std::unique_ptr<MicrosocksServer> openSocks_;
    static inline std::unique_ptr<MicrosocksServer> guardedSocks_;
};

TEST_F(ProxyConnectivityTest, RealProxiesPassWhenTheyAnswerAsExpected) {
    struct Case {
        std::string name;
        ProxyProfile profile;
        bool passes;
        int echoRequests; // requests that reached the stand-in's echo endpoint
    };
    // The echo count shows which path a protocol took. Only the HTTP test fetches the echo
    // endpoint, once; SOCKS and https never touch it, and the refused HTTP cases stay at zero
    // because the proxy answers 407 before forwarding anything.
    const std::vector<Case> cases{
        {"http through an open proxy", profileFor(openHttp(), "http"), true, 1},
        {"an unknown protocol takes the HTTP test", profileFor(openHttp(), "quic"), true, 1},
        {"http with credentials the proxy accepts",
         profileFor(guardedHttp(), "HTTP", true, kHttpLogin), true, 1},
        {"407 to a profile without credentials", profileFor(guardedHttp(), "http", true), false, 0},
        {"credentials are only offered when the profile requires them",
         profileFor(guardedHttp(), "http", false, kHttpLogin), false, 0},
        {"only a user name is no credentials",
         [] {
             // Starts from a full login and drops only the password; a username alone must be
             // treated as having no credentials.
             ProxyProfile profile = profileFor(guardedHttp(), "http", true, kHttpLogin);
             profile.password.reset();
             return profile;
         }(),
         false, 0},
        {"socks5 through microsocks", profileFor(openSocks(), "socks5"), true, 0},
        {"a SOCKS proxy that wants a password still answers the greeting",
         profileFor(guardedSocks(), "SoCkS5"), true, 0},
        {"https takes the bare TCP test", profileFor(openHttp(), "https"), true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset per case so addressRequests counts only this case's fetches.
        standin().reset();
        EXPECT_EQ(check(c.profile), c.passes);
        EXPECT_EQ(standin().addressRequests().size(), static_cast<size_t>(c.echoRequests));
    }
    // The HTTP test asks the echo endpoint for JSON.
    standin().reset();
    ASSERT_TRUE(check(profileFor(openHttp(), "http")));
    const Json asked = standin().addressRequests();
    ASSERT_EQ(asked.size(), 1u);
    // The query must be exactly format=json and nothing more, and the recorded caller must be the
    // proxy's exit address rather than the test's own.
    EXPECT_EQ(asked[0]["path"], "/ip-echo");
    EXPECT_EQ(asked[0]["query"], Json({{"format", "json"}}));
    EXPECT_EQ(asked[0]["caller"], "127.0.0.2") << "the request went through the proxy";
}

// The fault answers 204 on the echo path once. The first check fails on it and the second gets 200
// and passes, so one request spends the fault and a status other than 200 fails.
TEST_F(ProxyConnectivityTest, OnlyStatus200Passes) {
    standin().addFault({{"path", "/ip-echo"}, {"status", 204}});
    EXPECT_FALSE(check(profileFor(openHttp(), "http")));
    EXPECT_TRUE(check(profileFor(openHttp(), "http")));
}

TEST_F(ProxyConnectivityTest, AnswersTheProxysChallengeOnlyOnce) {
    struct Case {
        std::string name;
        std::optional<ProxyCredentials> login;
        bool passes;
        int requestsSeen; // by the proxy: the first try, then at most one with credentials
    };
    const std::vector<Case> cases{
        {"no credentials", std::nullopt, false, 1},
        {"the right credentials", kHttpLogin, true, 2},
        {"wrong credentials", ProxyCredentials{"velmora-user", "not-the-password"}, false, 2},
    };
    // A fresh proxy per case keeps requestCount to this case alone. Without credentials the 407
    // ends the check after one request; with any credentials there is exactly one retry, so a
    // wrong password gives two requests, not a loop of challenges.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture capture;
        TinyproxyServer proxy(
            TinyproxyServer::Options{.exitAddress = "127.0.0.2", .basicAuth = kHttpLogin});
        EXPECT_EQ(check(profileFor({proxy.host(), proxy.port()}, "http", true, c.login)), c.passes);
        EXPECT_EQ(proxy.requestCount(), c.requestsSeen) << proxy.log();
        if (c.login) {
            const QString password = QString::fromStdString(c.login->password);
            for (const QString& line : LogCapture::lines()) {
                EXPECT_FALSE(line.contains(password)) << line.toStdString();
            }
        }
    }
}

TEST_F(ProxyConnectivityTest, UnreachableOrMisbehavingProxiesFail) {
    const int closedPort = [] {
        // The listener is destroyed when the lambda returns, leaving a port that nothing listens
        // on, so connections to it are refused.
        RawTcpServer gone(RawTcpServer::Behaviour::closeAtOnce);
        return gone.port();
    }();
    RawTcpServer silent(RawTcpServer::Behaviour::silent);
    RawTcpServer closing(RawTcpServer::Behaviour::closeAtOnce);
    RawTcpServer noMethod(RawTcpServer::Behaviour::answer, std::string("\x05\xff", 2));
    RawTcpServer socks4(RawTcpServer::Behaviour::answer, std::string("\x04\x5a", 2));
    RawTcpServer http(RawTcpServer::Behaviour::answer, "HTTP/1.1 400 Bad Request\r\n\r\n");
    RawTcpServer neverAccepting(RawTcpServer::Behaviour::neverAccept);
    const Endpoint closed{"127.0.0.1", closedPort};
    auto at = [](const RawTcpServer& server) {
        return Endpoint{server.host(), server.port()};
    };
    // Short limits make the silent and never-accepting listeners fail within 300 ms each rather
    // than after the service's default waits.
    Timing timing;
    timing.socksGreetingWait = 300ms;
    timing.httpCheckConnectLimit = 300ms;
    timing.httpCheckAnswerLimit = 300ms;

    struct Case {
        std::string name;
        ProxyProfile profile;
        bool passes;
        std::optional<QString> logLine; // the start of the one line written
    };
    const QString socksFailed = QStringLiteral("SOCKS handshake failed: ");
    const QString httpFailed = QStringLiteral("Proxy validation failed: ");
    // Only some failures write a line. A refused SOCKS or HTTP connection and each HTTP failure
    // here do, while the https check and greeting failures on a live SOCKS listener stay silent. A
    // SOCKS4 or SOCKS5 first byte counts as an answer, even one refusing every method. The last
    // port is the open proxy's port plus 65536, so if it were cut to 16 bits it would reach the
    // open proxy and pass.
    const std::vector<Case> cases{
        {"https to a closed port", profileFor(closed, "https"), false, std::nullopt},
        {"socks to a closed port", profileFor(closed, "socks5"), false, socksFailed},
        {"http to a closed port", profileFor(closed, "http"), false, httpFailed},
        {"a silent SOCKS listener", profileFor(at(silent), "socks5"), false, std::nullopt},
        {"a SOCKS listener that closes at once", profileFor(at(closing), "socks5"), false,
         std::nullopt},
        {"0x05 0xFF: SOCKS5 without an acceptable method", profileFor(at(noMethod), "socks5"), true,
         std::nullopt},
        {"0x04: a SOCKS4 answer", profileFor(at(socks4), "socks4"), true, std::nullopt},
        {"another first byte", profileFor(at(http), "socks5"), false, std::nullopt},
        {"HTTPS in capitals only connects", profileFor(at(closing), "HTTPS"), true, std::nullopt},
        {"the same listener fails the HTTP test", profileFor(at(closing), "http"), false,
         httpFailed},
        {"an HTTP proxy that takes the request and never answers", profileFor(at(silent), "http"),
         false, httpFailed},
        {"an HTTP proxy whose connection is never accepted", profileFor(at(neverAccepting), "http"),
         false, httpFailed},
        {"a port out of range", profileFor({"127.0.0.1", openHttp().port + 65536}, "http"), false,
         httpFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture capture;
        EXPECT_EQ(check(c.profile, timing), c.passes);
        const QStringList lines = nativeLines();
        if (c.logLine) {
            // Exactly one line, starting with the expected prefix and longer than it, so the error
            // text follows the prefix.
            ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
            EXPECT_TRUE(lines[0].startsWith(*c.logLine)) << lines[0].toStdString();
            EXPECT_GT(lines[0].size(), c.logLine->size()) << "the error follows";
        } else {
            EXPECT_TRUE(lines.isEmpty()) << lines.join(u'\n').toStdString();
        }
    }
}

} // namespace
} // namespace velmora
