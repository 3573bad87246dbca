// The real velmora-vpn against an empty Qt Quick window built the same way, both started
// offscreen in a throw-away desktop session, the app against the stand-in service with
// onboarding done, so that it goes home (signed out). Run it inside
// app/tests/platform/keychain_sandbox.sh --with-keyring, so that the app finds a Secret
// Service as on a desktop (without one, reading the keychain takes seconds):
//
// - LaunchToFirstFrame: from the start of the process to its first rendered frame (Qt's
//   scene-graph log); as counters, medians of the app's and the empty window's times and
//   their ratio, when the app reached its home route, and the empty window with Qt
//   WebEngine loaded at start (what the app saves by loading it only with its marketplace
//   screen) and a window with Qt Quick Controls' application window, a route stack and
//   one line of text (the least a first screen like the app's costs in the toolkit).
// - ResidentMemoryAtHome: resident memory of the app (and any child) once home, with the
//   built-in catalogue preloaded, against the empty window (and the other two);
//   the budget counter is app / (2 × empty + the installed catalogue with its search
//   index), at most 1 on target.
// - IdleCpuAtHome: processor time over VELMORA_IDLE_SECONDS (60 by default) once home and
//   settled, as a share of one core; the empty window over the same time for reference.
// - IdleCpuConnectedAtHome: the same for the app signed in and connected: an earlier run
//   (this process, with the app's own holders, native host and stores) signed in and
//   connected to the United States through the stand-in's gateway and the forwarder, so
//   that the app, started after it, adopts the connection and shows the connected
//   dashboard. The forwarder's own share is a counter of its own.
#include "app_process.h"
#include "bench_catalogue.h"
#include "desktop_sandbox.h"
#include "native_host.h"
#include "platform/credential_store.h"
#include "platform/preferences_store.h"
#include "providers/app_provider.h"
#include "providers/auth_provider.h"
#include "proxy_servers.h"
#include "standin_fixtures.h"
#include "standin_server.h"
#include "task_runner.h"
#include "temp_directory.h"

#include <QCoreApplication>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using velmora::testing::AppProcess;
using Clock = std::chrono::steady_clock;

const std::string kFirstFrame = "Frame rendered with";
const velmora::testing::ProxyCredentials kGatewayLogin{"velmora-res", "res-pass-2025"};

// One throw-away session and stand-in for every benchmark of the run.
struct Session {
    velmora::testing::DesktopSandbox sandbox;
    velmora::testing::MicrosocksServer gateway{
        {.exitAddress = "127.0.0.2", .credentials = kGatewayLogin}};
    // Residential sessions leave through it, from an address the stand-in's echo places
    // in the United States.
    velmora::testing::StandinServer standin{
        {.fixture = velmora::testing::fixtureWithResidentialGateway(gateway, kGatewayLogin)}};

    Session() {
        velmora::testing::writeBytes(sandbox.home() + "/.config/Velmora/Velmora VPN.conf",
                                     "[General]\nonboarding_complete=true\n");
        // For the app and for the native host of this process alike.
        sandbox.setEnvironment("VELMORA_WEB_ORIGIN", standin.baseUrl());
        sandbox.setEnvironment("VELMORA_IP_ECHO_URL", standin.ipEchoUrl());
        std::string direct;
        for (const std::string& url : standin.directUrls()) {
            direct += (direct.empty() ? "" : " ") + url;
        }
        sandbox.setEnvironment("VELMORA_DIRECT_IP_URLS", direct);
    }
};

Session& session() {
    static Session instance;
    return instance;
}

std::vector<std::string> environment() {
    session();
    return {"QT_LOGGING_RULES=velmora.navigation.debug=true;velmora.residential.debug=true;"
            "qt.scenegraph.time.renderloop=true"};
}

std::unique_ptr<AppProcess> start(const char* executable) {
    return std::make_unique<AppProcess>(executable, environment());
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Reads whitespace-separated fields of /proc/<pid>/stat after the command name; none
// when the process ended after it was listed.
std::vector<std::string> statFields(pid_t pid) {
    const std::string stat = velmora::testing::readBytes("/proc/" + std::to_string(pid) + "/stat");
    const size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos) {
        return {};
    }
    std::istringstream rest(stat.substr(nameEnd + 1));
    std::vector<std::string> fields;
    for (std::string field; rest >> field;) {
        fields.push_back(field);
    }
    return fields;
}

// The process and every process below it.
std::vector<pid_t> family(pid_t root) {
    std::vector<pid_t> members{root};
    for (size_t at = 0; at < members.size(); ++at) {
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos) {
                continue;
            }
            const auto fields = statFields(std::stoi(name));
            if (fields.size() > 1 && std::stoi(fields[1]) == members[at]) {
                members.push_back(std::stoi(name));
            }
        }
    }
    return members;
}

double residentMiB(pid_t root) {
    double kib = 0;
    for (pid_t pid : family(root)) {
        std::istringstream status(
            velmora::testing::readBytes("/proc/" + std::to_string(pid) + "/status"));
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("VmRSS:")) {
                kib += std::stod(line.substr(6));
            }
        }
    }
    return kib / 1024;
}

// User and system time of the family so far, in seconds.
double cpuSeconds(pid_t root) {
    double ticks = 0;
    for (pid_t pid : family(root)) {
        const auto fields = statFields(pid);
        if (fields.size() > 12) {
            ticks += std::stod(fields[11]) + std::stod(fields[12]); // utime, stime
        }
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

void startedOrSkip(benchmark::State& state, AppProcess& process, const std::string& text,
                   const char* what) {
    if (!process.waitFor(text, 60s)) {
        state.SkipWithError((std::string(what) + " never showed: " + process.console()).c_str());
    }
}

double secondsToFirstFrame(benchmark::State& state, const char* executable) {
    const auto from = Clock::now();
    auto window = start(executable);
    startedOrSkip(state, *window, kFirstFrame, "the empty window's first frame");
    return secondsSince(from);
}

double medianMs(std::vector<double> seconds) {
    std::sort(seconds.begin(), seconds.end());
    const size_t middle = seconds.size() / 2;
    const double median =
        seconds.size() % 2 == 1 ? seconds[middle] : (seconds[middle - 1] + seconds[middle]) / 2;
    return median * 1000;
}

// Each iteration starts the empty window, the one with Qt WebEngine and the app in turn,
// so that a busy moment of the machine falls on all of them; the counters are medians,
// which one such moment does not move.
void BM_LaunchToFirstFrame(benchmark::State& state) {
    std::vector<double> app;
    std::vector<double> empty;
    std::vector<double> webEngine;
    std::vector<double> controlsText;
    std::vector<double> home;
    for (auto _ : state) {
        empty.push_back(secondsToFirstFrame(state, VELMORA_EMPTY_WINDOW_EXECUTABLE));
        webEngine.push_back(secondsToFirstFrame(state, VELMORA_WEBENGINE_WINDOW_EXECUTABLE));
        controlsText.push_back(secondsToFirstFrame(state, VELMORA_CONTROLS_TEXT_WINDOW_EXECUTABLE));

        const auto appStart = Clock::now();
        auto velmora = start(VELMORA_APP_EXECUTABLE);
        startedOrSkip(state, *velmora, kFirstFrame, "the app's first frame");
        app.push_back(secondsSince(appStart));
        startedOrSkip(state, *velmora, velmora::testing::routeLine("/home"), "the home route");
        home.push_back(secondsSince(appStart));
        state.SetIterationTime(app.back());
    }
    state.counters["app_median_ms"] = medianMs(app);
    state.counters["empty_window_ms"] = medianMs(empty);
    state.counters["webengine_window_ms"] = medianMs(webEngine);
    state.counters["controls_text_window_ms"] = medianMs(controlsText);
    state.counters["controls_text_ratio"] = medianMs(controlsText) / medianMs(empty);
    state.counters["home_route_ms"] = medianMs(home);
    state.counters["ratio"] = medianMs(app) / medianMs(empty);
}
BENCHMARK(BM_LaunchToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(21);

// What the installed catalogue with its search texts holds, measured in this process
// (as catalogue_preload does) over the app's cache file and an in-memory preferences
// store: "the catalogue's own size" of the budget.
velmora::bench::CatalogueFootprint catalogueFootprint() {
    session();
    velmora::PreferencesStore::setInstance(velmora::makeMemoryPreferencesStore());
    const velmora::bench::CatalogueFootprint footprint =
        velmora::bench::installedCatalogueFootprint();
    velmora::PreferencesStore::setInstance(nullptr);
    return footprint;
}

double settledWindowMiB(benchmark::State& state, const char* executable) {
    auto window = start(executable);
    startedOrSkip(state, *window, kFirstFrame, "the empty window's first frame");
    std::this_thread::sleep_for(2s);
    return residentMiB(window->pid());
}

void BM_ResidentMemoryAtHome(benchmark::State& state) {
    double app = 0;
    double empty = 0;
    double webEngine = 0;
    double controlsText = 0;
    for (auto _ : state) {
        empty = settledWindowMiB(state, VELMORA_EMPTY_WINDOW_EXECUTABLE);
        webEngine = settledWindowMiB(state, VELMORA_WEBENGINE_WINDOW_EXECUTABLE);
        controlsText = settledWindowMiB(state, VELMORA_CONTROLS_TEXT_WINDOW_EXECUTABLE);

        auto velmora = start(VELMORA_APP_EXECUTABLE);
        startedOrSkip(state, *velmora, velmora::testing::routeLine("/home"), "the home route");
        std::this_thread::sleep_for(2s);
        app = residentMiB(velmora->pid());
    }
    const velmora::bench::CatalogueFootprint catalogue = catalogueFootprint();
    state.counters["app_MiB"] = app;
    state.counters["empty_window_MiB"] = empty;
    state.counters["webengine_window_MiB"] = webEngine;
    state.counters["controls_text_window_MiB"] = controlsText;
    state.counters["catalogue_with_search_MiB"] = catalogue.installedMiB;
    state.counters["budget"] = app / (2 * empty + catalogue.installedMiB);
    state.counters["app_to_empty_window"] = app / empty;
}
BENCHMARK(BM_ResidentMemoryAtHome)->Unit(benchmark::kMillisecond)->Iterations(1);

std::chrono::seconds idleSpan() {
    const char* configured = std::getenv("VELMORA_IDLE_SECONDS");
    return std::chrono::seconds(configured ? std::atoi(configured) : 60);
}

// Processor time of the processes over the idle span, as a share of one core.
double idleShare(const std::vector<pid_t>& roots) {
    const auto total = [&] {
        double seconds = 0;
        for (pid_t root : roots) {
            seconds += cpuSeconds(root);
        }
        return seconds;
    };
    const double before = total();
    const auto from = Clock::now();
    std::this_thread::sleep_for(idleSpan());
    return (total() - before) / secondsSince(from);
}

// Arg 0: the app at home; 1: the empty window.
void BM_IdleCpuAtHome(benchmark::State& state) {
    const bool app = state.range(0) == 0;
    double share = 0;
    for (auto _ : state) {
        auto process = start(app ? VELMORA_APP_EXECUTABLE : VELMORA_EMPTY_WINDOW_EXECUTABLE);
        startedOrSkip(state, *process, app ? velmora::testing::routeLine("/home") : kFirstFrame,
                      "the window");
        std::this_thread::sleep_for(3s); // start-up work settles
        share = idleShare({process->pid()});
    }
    state.counters["cpu_percent_of_one_core"] = share * 100;
}
BENCHMARK(BM_IdleCpuAtHome)
    ->ArgName("empty_window")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

using velmora::testing::run;

// What an earlier run of the app leaves: signed in (the session in the keychain, as the
// app keeps it) and connected through the native host, whose connection outlives it.
// The holders and the host are the app's own, over the app's stores.
class EarlierRun {
public:
    EarlierRun() {
        velmora::PreferencesStore::setInstance(velmora::makeSettingsPreferencesStore());
        auth_ = std::make_unique<velmora::AuthProvider>(
            velmora::makeKeychainCredentialStore(),
            QString::fromStdString(session().standin.apiUrl()), velmora::Timing{});
    }
    ~EarlierRun() {
        host_.reset();
        auth_.reset();
        velmora::PreferencesStore::setInstance(nullptr);
    }

    // Signs in and connects to the United States; false when either fails.
    bool connect() {
        const auto signedIn = run(
            auth_->login(QStringLiteral("demo@velmora.test"), QStringLiteral("demo-pass-2025")));
        if (signedIn.value != velmora::AuthLoginOutcome::authenticated) {
            return false;
        }
        host_.reset(velmora::registerNativeHost(nullptr));
        velmora::AppProvider residential;
        residential.setBuildSettings(velmora::testing::standinBuildSettings(session().standin));
        residential.setAuthProvider(auth_.get());
        run(residential.preloadLocations()); // chooses the United States
        const bool connected = run(residential.connect()).value.value_or(false);
        host_.reset(); // the app's host takes over
        return connected;
    }

    // Ends the connection and the session, so that later runs start from neither.
    void clearUp() {
        host_.reset(velmora::registerNativeHost(nullptr));
        run(velmora::NativeVpnController::disconnect());
        host_.reset();
        run(auth_->logout());
    }

private:
    std::unique_ptr<velmora::AuthProvider> auth_;
    std::unique_ptr<velmora::NativeHost> host_;
};

void BM_IdleCpuConnectedAtHome(benchmark::State& state) {
    double share = 0;
    double forwarderShare = 0;
    for (auto _ : state) {
        EarlierRun earlier;
        if (!earlier.connect()) {
            state.SkipWithError("the earlier run did not connect");
            break;
        }
        {
            auto app = start(VELMORA_APP_EXECUTABLE);
            startedOrSkip(state, *app, "Adopted the residential connection",
                          "the adopted connection");
            std::this_thread::sleep_for(3s); // start-up work settles
            const std::vector<int> forwarders = session().sandbox.forwarderPids();
            if (forwarders.size() != 1) {
                state.SkipWithError("no forwarder carries the connection");
            }
            const double before = forwarders.empty() ? 0 : cpuSeconds(forwarders.front());
            const auto from = Clock::now();
            share = idleShare({app->pid()});
            if (!forwarders.empty()) {
                forwarderShare = (cpuSeconds(forwarders.front()) - before) / secondsSince(from);
            }
        }
        earlier.clearUp();
    }
    state.counters["cpu_percent_of_one_core"] = share * 100;
    state.counters["forwarder_cpu_percent_of_one_core"] = forwarderShare * 100;
}
BENCHMARK(BM_IdleCpuConnectedAtHome)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

// The earlier run's holders need an application, named as the app so that they use its
// stores.
int main(int argc, char** argv) {
    QCoreApplication::setOrganizationName(QStringLiteral("Velmora"));
    QCoreApplication::setApplicationName(QStringLiteral("Velmora VPN"));
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
