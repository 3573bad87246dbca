#pragma once

// The residential holder against the real stand-in service, whose /connect hands
// out real proxies on loopback, and a scripted native host that does what the host
// must: it keeps the connection it was given, reports it, and inspects the exit
// address by fetching the stand-in's IP echo through that very proxy.
#include "location_choice.h"
#include "model_printers.h"
#include "platform/preferences_store.h"
#include "providers/app_provider.h"
#include "proxy_servers.h"
#include "qt_printers.h"
#include "scripted_host.h"
#include "standin_fixtures.h"
#include "standin_server.h"
#include "task_runner.h"

#include <QCoroNetworkReply>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>

namespace velmora {

namespace testing {

inline const ProxyCredentials kGatewayLogin{"velmora-res", "res-pass-2025"};

// What the native host does with the channel's calls, with the few answers a test
// may change.
class EmulatedHost {
public:
    explicit EmulatedHost(QString ipEchoUrl)
        : echoUrl_(std::move(ipEchoUrl)) {
        channel.respondLater = [this](QString method, Json argument) {
            return answer(method, argument);
        };
    }

    // "connectProxy": true applies the proxy; false or a platform error does not.
    Json connectReply = true;
    std::optional<PlatformException> connectFailure;
    bool confirms = true;
    bool disconnects = true;
    bool webRtcApplies = true;
    // Replaces the answers about the connection in force, e.g. a manual proxy.
    std::optional<bool> statusOverride;
    std::optional<Json> stateOverride;
    QString phase = QStringLiteral("connected");

    // The residential "connectProxy" argument in force, if any.
    std::optional<Json> applied;
    bool confirmed = false;
    ScriptedHost channel;

    int count(const QString& method) const {
        int n = 0;
        for (const QString& name : channel.methods()) {
            n += name == method ? 1 : 0;
        }
        return n;
    }

    // The proxy stops working behind the app's back (its forwarder died).
    void loseConnection() {
        applied.reset();
        confirmed = false;
    }

private:
    QCoro::Task<Json> answer(QString method, Json argument) {
        if (method == QLatin1String("getConnectionStatus")) {
            co_return statusOverride.value_or(applied.has_value());
        }
        if (method == QLatin1String("connectProxy")) {
            if (connectFailure) {
                throw *connectFailure;
            }
            if (connectReply == Json(true)) {
                applied = argument;
            }
            // A copy: QCoro moves from a non-const lvalue given to co_return.
            co_return Json(connectReply);
        }
        if (method == QLatin1String("inspectProxy")) {
            co_return co_await inspect();
        }
        if (method == QLatin1String("confirmProxyConnection")) {
            confirmed = confirms && applied.has_value();
            co_return confirmed;
        }
        if (method == QLatin1String("disconnectProxy")) {
            if (disconnects) {
                loseConnection();
            }
            co_return disconnects;
        }
        if (method == QLatin1String("getConnectionState")) {
            co_return stateOverride ? *stateOverride : snapshot();
        }
        if (method == QLatin1String("setWebRtcProtection")) {
            co_return webRtcApplies;
        }
        throw MissingPluginException(kVpnChannel, method);
    }

    Json snapshot() const {
        if (!applied || !confirmed) {
            return {{"phase", "offline"}};
        }
        const Json& form = *applied;
        Json state = {
            {"phase", phase.toStdString()},
            {"connectedAt", QDateTime::currentMSecsSinceEpoch()},
            {"connectionType", form["connectionType"]},
            {"sessionId", form["sessionId"]},
            {"countryCode", form["countryCode"]},
            {"country", form["country"]},
            {"state", form["state"]},
            {"city", form["city"]},
            {"protocol", form["protocol"]},
        };
        if (form.contains("accountId")) {
            state["accountId"] = form["accountId"];
        }
        return state;
    }

    // The echo's answer as seen through the applied proxy.
    QCoro::Task<Json> inspect() {
        if (!applied) {
            throw PlatformException(QStringLiteral("INSPECT_FAILED"),
                                    QStringLiteral("No proxy is in force."));
        }
        const Json& form = *applied;
        const bool socks = form["protocol"] == "socks5";
        QNetworkProxy proxy(
            socks ? QNetworkProxy::Socks5Proxy : QNetworkProxy::HttpProxy,
            qs(form["host"].get<std::string>()), static_cast<quint16>(form["port"].get<int>()),
            qs(form["username"].get<std::string>()), qs(form["password"].get<std::string>()));
        QNetworkAccessManager client;
        client.setProxy(proxy);
        const QUrl url(echoUrl_ + QStringLiteral("?format=json"));
        std::unique_ptr<QNetworkReply> reply(client.get(QNetworkRequest(url)));
        co_await reply.get();
        if (reply->error() != QNetworkReply::NoError) {
            throw PlatformException(QStringLiteral("INSPECT_FAILED"),
                                    QStringLiteral("The exit address could not be checked."));
        }
        co_return parseJson(reply->readAll().toStdString());
    }

    QString echoUrl_;
};

// Members are public: the cases of table tests arrange them through the fixture.
class ResidentialTest : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        // /connect hands out these gateways: SOCKS5 leaves from the address the echo
        // places in the United States, HTTP(S) from the direct address itself.
        socks_ = std::make_unique<MicrosocksServer>(
            MicrosocksServer::Options{.exitAddress = "127.0.0.2", .credentials = kGatewayLogin});
        http_ = std::make_unique<TinyproxyServer>(
            TinyproxyServer::Options{.exitAddress = "127.0.0.1", .basicAuth = kGatewayLogin});
        auto fixture = StandinServer::defaultFixture();
        auto gateway = [](int port) {
            return nlohmann::ordered_json{{"host", "127.0.0.1"},
                                          {"port", port},
                                          {"username", kGatewayLogin.username},
                                          {"password", kGatewayLogin.password}};
        };
        fixture["connect"]["proxies"] = {{"socks5", gateway(socks_->port())},
                                         {"http", gateway(http_->port())},
                                         {"https", gateway(http_->port())}};
        server_ = std::make_unique<StandinServer>(StandinServer::Options{.fixture = fixture});
    }
    static void TearDownTestSuite() {
        server_.reset();
        http_.reset();
        socks_.reset();
    }

    void SetUp() override {
        server_->reset();
        preferences = makeMemoryPreferencesStore();
        PreferencesStore::setInstance(preferences);
        replaceHost();
        auth = std::make_unique<AuthProvider>(std::make_shared<MemoryCredentialStore>(),
                                              qs(server_->apiUrl()), timing());
        signIn("demo@velmora.test", "demo-pass-2025");
        provider = makeProvider();
    }

    void TearDown() override {
        provider.reset();
        auth.reset();
        host.reset();
        PreferencesStore::setInstance(nullptr);
    }

    static Timing timing() {
        Timing timing = loopbackTiming();
        timing.errorDisplay = std::chrono::seconds(30);
        return timing;
    }

    // A fresh host; the old one leaves the channel first, so that it cannot take the
    // new one's handler with it.
    void replaceHost() {
        host.reset();
        host = std::make_unique<EmulatedHost>(qs(server_->ipEchoUrl()));
    }

    // A fresh service, host and holder for the next case of a table, signed in.
    void startOver() {
        server().reset();
        signIn("demo@velmora.test", "demo-pass-2025");
        replaceHost();
        provider = makeProvider();
    }

    // A holder as the start-up wiring makes it, with the service's catalogue.
    std::unique_ptr<AppProvider> makeProvider(Timing timing = ResidentialTest::timing()) {
        auto made = std::make_unique<AppProvider>(timing);
        made->setBuildSettings(testing::standinBuildSettings(*server_));
        made->setAuthProvider(auth.get());
        AppApiClient client(qs(server_->apiUrl()));
        client.setToken(auth->token());
        made->installLocations(run(client.locations()).value.value());
        return made;
    }

    void signIn(const char* email, const char* password) {
        const auto outcome =
            run(auth->login(QString::fromUtf8(email), QString::fromUtf8(password)));
        ASSERT_EQ(outcome.value, AuthLoginOutcome::authenticated) << email;
    }

    // Selects country, region and city by their codes in the catalogue.
    void select(const char* countryCode, const char* stateCode = nullptr,
                const char* cityCode = nullptr) {
        ASSERT_TRUE(selectLocation(*provider, countryCode, stateCode, cityCode)) << countryCode;
        if (stateCode == nullptr) {
            return;
        }
        ASSERT_TRUE(provider->selectedState().has_value()) << stateCode;
        ASSERT_EQ(provider->selectedCity().has_value(), cityCode != nullptr) << cityCode;
    }

    bool connect() { return run(provider->connect()).value.value(); }

    StandinServer& server() { return *server_; }
    nlohmann::ordered_json sessions() { return server().state()["sessions"]; }
    // The API paths the stand-in received, without the /api/app prefix.
    std::vector<std::string> apiPaths() {
        std::vector<std::string> paths;
        const auto state = server().state();
        for (const auto& request : state["requests"]) {
            paths.push_back(request["path"].get<std::string>().substr(8));
        }
        return paths;
    }
    int countOf(const std::string& path) {
        const auto paths = apiPaths();
        return static_cast<int>(std::count(paths.begin(), paths.end(), path));
    }

    // Runs the event loop until `done` holds or `within` passes.
    template <typename Condition>
    static bool waitUntil(Condition done,
                          std::chrono::milliseconds within = std::chrono::seconds(5)) {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < within.count()) {
            run(QCoro::sleepFor(std::chrono::milliseconds(10)));
        }
        return done();
    }

    std::shared_ptr<PreferencesStore> preferences;
    std::unique_ptr<EmulatedHost> host;
    std::unique_ptr<AuthProvider> auth;
    std::unique_ptr<AppProvider> provider;

private:
    static inline std::unique_ptr<MicrosocksServer> socks_;
    static inline std::unique_ptr<TinyproxyServer> http_;
    static inline std::unique_ptr<StandinServer> server_;
};

} // namespace testing
} // namespace velmora
