// A real browser behind the real host on its GNOME backend: Debian's chromium, headless,
// in a throw-away desktop session whose GSettings live in a key file, with
// XDG_CURRENT_DESKTOP=GNOME so that it reads the proxy settings the host applied. It
// fetches the stand-in's IP echo by its host name (browsers send no loopback address
// through a proxy) while the app's holders connect a static lease or a residential
// country of the demo stack (scripts/standin-stack), and again once they disconnected:
// the echo sees the chosen proxy's exit, then the direct address.
#include "child_process.h"
#include "desktop_sandbox.h"
#include "location_choice.h"
#include "native_host.h"
#include "platform/credential_store.h"
#include "platform/preferences_store.h"
#include "providers/app_provider.h"
#include "providers/auth_provider.h"
#include "providers/proxy_provider.h"
#include "qt_printers.h"
#include "services/app_api_client.h"
#include "standin_fixtures.h"
#include "standin_stack.h"
#include "task_runner.h"

#include <cctype>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace velmora {

namespace {

using testing::DesktopSandbox;
using testing::qs;
using testing::run;
using testing::StandinStack;
using Json = nlohmann::json;

constexpr auto kBrowserLimit = std::chrono::seconds(60);
const std::string kDirectAddress = "127.0.0.1";
const std::string kEchoHost = "echo.velmora.test";

// Debian's chromium launcher, wherever the PATH has it.
std::optional<std::string> chromiumPath() {
    std::istringstream directories(std::getenv("PATH") ? std::getenv("PATH") : "");
    for (std::string directory; std::getline(directories, directory, ':');) {
        const std::string candidate = directory + "/chromium";
        if (!directory.empty() && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

// This process's environment as a program of a GNOME session would get it: no proxy
// variables, so that nothing but GNOME's settings can send the browser through a proxy.
std::vector<std::string> gnomeSessionEnvironment() {
    std::vector<std::string> environment{"XDG_CURRENT_DESKTOP=GNOME"};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view variable(*entry);
        const std::string name(variable.substr(0, variable.find('=')));
        std::string lower = name;
        for (char& c : lower) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        if (name != "XDG_CURRENT_DESKTOP" && !lower.ends_with("_proxy")) {
            environment.emplace_back(variable);
        }
    }
    return environment;
}

// What the program printed on its standard output before it ended; its standard error
// goes to `errorsPath`.
std::string outputOf(const std::vector<std::string>& arguments,
                     const std::vector<std::string>& environment, const std::string& errorsPath) {
    testing::ProcessPipe output;
    const int errors = ::open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const pid_t pid = testing::startProcess(arguments, output.write, errors, environment);
    ::close(errors);
    output.closeWrite();
    std::string text = testing::readUntilEnd(output.read, kBrowserLimit);
    if (!testing::waitForExit(pid, std::chrono::seconds(5))) {
        testing::stopProcess(pid);
    }
    return text;
}

// The page's JSON as the browser shows it: a response of type JSON is laid out as its
// text in one <pre> element.
Json jsonOfPage(const std::string& dom) {
    const size_t open = dom.find("<pre>");
    const size_t close = dom.find("</pre>", open);
    if (open == std::string::npos || close == std::string::npos) {
        return nullptr;
    }
    const size_t start = open + std::string_view("<pre>").size();
    return Json::parse(dom.substr(start, close - start), nullptr, false);
}

// One way to connect the app: a static lease of the demo account (by its id), or the
// residential service in a country.
struct Road {
    friend void PrintTo(const Road& road, std::ostream* out) { *out << road.name; }
    const char* name;
    const char* leaseId;     // null: residential
    const char* countryCode; // residential only
    const char* exitAddress;
    const char* exitCity;
};

class BrowserRoutingTest : public ::testing::TestWithParam<Road> {
protected:
    // The stack is started once: a test leaves it as it found it (every connection ends
    // at the service too).
    static void SetUpTestSuite() {
        stack = std::make_unique<StandinStack>();
        stackEnvironment = stack->waitUntilReady();
    }
    static void TearDownTestSuite() { stack.reset(); }

    void SetUp() override {
        browser = chromiumPath();
        if (!browser) {
            GTEST_SKIP() << "chromium is not installed (scripts/setup installs Debian's package)";
        }
        ASSERT_FALSE(stackEnvironment.empty()) << stack->output();
        ASSERT_TRUE(stackEnvironment.contains("VELMORA_ECHO_HOST_URL"))
            << "the stack's proxies cannot resolve " << kEchoHost
            << " (no mount namespace for their hosts file here): " << stack->output();
        echoByName = stackEnvironment["VELMORA_ECHO_HOST_URL"];
        sandbox.setEnvironment("VELMORA_PROXY_BACKEND", "gnome");
        sandbox.setEnvironment("VELMORA_IP_ECHO_URL", stackEnvironment["VELMORA_IP_ECHO_URL"]);
        sandbox.setEnvironment("VELMORA_DIRECT_IP_URLS",
                               stackEnvironment["VELMORA_DIRECT_IP_URLS"]);
        PreferencesStore::setInstance(makeMemoryPreferencesStore());
        host.reset(registerNativeHost(nullptr));
        ASSERT_NO_FATAL_FAILURE(signIn());
    }

    void TearDown() override {
        residential.reset();
        proxies.reset();
        auth.reset();
        host.reset();
        PreferencesStore::setInstance(nullptr);
    }

    static Timing timing() {
        Timing timing = testing::loopbackTiming();
        // No system dialog to wait for on GNOME; the pauses need not be long on loopback.
        timing.connectPauseSocks = std::chrono::milliseconds(20);
        timing.connectPauseOther = std::chrono::milliseconds(10);
        return timing;
    }

    std::string apiUrl() { return stackEnvironment["VELMORA_WEB_ORIGIN"] + "/api/app"; }

    void signIn() {
        auth = std::make_unique<AuthProvider>(credentials, qs(apiUrl()), timing());
        const auto outcome =
            run(auth->login(QStringLiteral("demo@velmora.test"), QStringLiteral("demo-pass-2025")));
        ASSERT_EQ(outcome.value, AuthLoginOutcome::authenticated);
    }

    // A service client with the session's token, as the signed-in app has it.
    std::unique_ptr<AppApiClient> signedInClient() {
        auto client = std::make_unique<AppApiClient>(qs(apiUrl()));
        client->setToken(auth->token());
        return client;
    }

    // The profile holder with the account's leases, as the dashboard fetches them.
    void connectLease(const char* id) {
        proxies = std::make_unique<AppProxyProvider>(credentials, timing());
        run(proxies->waitUntilLoaded());
        const auto client = signedInClient();
        run(proxies->fetchActiveProxies(client.get()));
        const auto connected =
            run(proxies->connectProxy(QString::fromLatin1(id), QStringList(), false));
        ASSERT_EQ(connected.value, true)
            << proxies->connectionError().value_or(QString()).toStdString();
    }

    // The residential holder with the service's catalogue, as the start-up wiring makes it.
    void connectCountry(const char* countryCode) {
        residential = std::make_unique<AppProvider>(timing());
        residential->setBuildSettings(testing::standinBuildSettings(
            testing::StandinUrls{stackEnvironment["VELMORA_WEB_ORIGIN"]}));
        residential->setAuthProvider(auth.get());
        const auto client = signedInClient();
        residential->installLocations(run(client->locations()).value.value());
        ASSERT_TRUE(testing::selectLocation(*residential, countryCode));
        const auto connected = run(residential->connect());
        ASSERT_EQ(connected.value, true)
            << residential->errorMessage().value_or(QString()).toStdString();
    }

    void connect(const Road& road) {
        if (road.leaseId != nullptr) {
            connectLease(road.leaseId);
        } else {
            connectCountry(road.countryCode);
        }
    }

    void disconnect() {
        if (proxies) {
            run(proxies->disconnectProxy());
        }
        if (residential) {
            run(residential->disconnect());
        }
    }

    // GNOME's proxy mode as a program of the session reads it.
    std::string proxyMode() {
        return outputOf({"gsettings", "get", "org.gnome.system.proxy", "mode"},
                        gnomeSessionEnvironment(), sandbox.path("gsettings-errors.txt"));
    }

    // The echo as the browser shows it, fetched by its host name. Each visit has a
    // profile of its own, so that nothing is kept from one visit to the next. The
    // browser resolves the echo's name to the stand-in's address whenever it goes
    // direct; through a proxy, the proxy resolves it.
    Json echoSeenByBrowser() {
        const std::string profile = sandbox.path("browser-" + std::to_string(++visits));
        std::vector<std::string> arguments{*browser,
                                           "--headless=new",
                                           "--user-data-dir=" + profile,
                                           "--no-first-run",
                                           "--host-resolver-rules=MAP " + kEchoHost + " " +
                                               kDirectAddress,
                                           "--dump-dom",
                                           echoByName};
        if (::geteuid() == 0) {
            // Chromium refuses to run as root inside its sandbox.
            arguments.insert(arguments.begin() + 1, "--no-sandbox");
        }
        const std::string dom =
            outputOf(arguments, gnomeSessionEnvironment(), profile + "-errors.txt");
        const Json echo = jsonOfPage(dom);
        EXPECT_TRUE(echo.is_object())
            << "the browser showed: " << dom
            << "\nit wrote: " << testing::readBytes(profile + "-errors.txt");
        return echo.is_object() ? echo : Json::object();
    }

    static inline std::unique_ptr<StandinStack> stack;
    static inline std::map<std::string, std::string> stackEnvironment;

    DesktopSandbox sandbox;
    std::optional<std::string> browser;
    std::string echoByName;
    int visits = 0;
    std::shared_ptr<MemoryCredentialStore> credentials = std::make_shared<MemoryCredentialStore>();
    std::unique_ptr<NativeHost> host;
    std::unique_ptr<AuthProvider> auth;
    std::unique_ptr<AppProxyProvider> proxies;
    std::unique_ptr<AppProvider> residential;
};

TEST_P(BrowserRoutingTest, TheBrowserLeavesThroughTheConnectedProxyAndDirectOnceDisconnected) {
    const Road& road = GetParam();
    ASSERT_EQ(echoSeenByBrowser().value("ip", ""), kDirectAddress)
        << "before connecting, the browser goes direct";

    ASSERT_NO_FATAL_FAILURE(connect(road));
    ASSERT_EQ(proxyMode(), "'manual'\n") << "the host applied GNOME's proxy settings";
    const Json connected = echoSeenByBrowser();
    EXPECT_EQ(connected.value("ip", ""), road.exitAddress) << connected.dump();
    EXPECT_EQ(connected.value("city", ""), road.exitCity) << connected.dump();

    disconnect();
    EXPECT_EQ(proxyMode(), "'none'\n");
    EXPECT_EQ(echoSeenByBrowser().value("ip", ""), kDirectAddress)
        << "once disconnected, the browser goes direct again";
}

INSTANTIATE_TEST_SUITE_P(
    EachRoad, BrowserRoutingTest,
    ::testing::Values(
        // The demo account's leases, as the stack serves them: one behind an HTTP proxy,
        // one behind a SOCKS5 proxy, each leaving from its own city.
        Road{"static_lease_http", "lease-701", nullptr, "127.0.0.5", "New York"},
        Road{"static_lease_socks5", "lease-702", nullptr, "127.0.0.6", "Berlin"},
        // The residential gateway the stack hands out for the United States.
        Road{"residential_us", nullptr, "US", "127.0.0.2", "Austin"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace velmora
