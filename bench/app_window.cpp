// The real velmora-vpn against an empty Qt Quick window built the same way, both started
// offscreen in a throw-away desktop session, the app against the stand-in service with
// onboarding done, so that it goes home (signed out). Run it inside
// app/tests/platform/keychain_sandbox.sh --with-keyring, so that the app finds a Secret
// Service as on a desktop (without one, reading the keychain takes seconds):
//
// - LaunchToFirstFrame: from the start of the process to its first rendered frame (Qt's
//   scene-graph log); the empty window's time and the ratio as counters, when the app
//   reached its home route, and the empty window with Qt WebEngine set up as the app
//   does (the share of the app's start that is WebEngine's).
// - ResidentMemoryAtHome: resident memory of the app (and any child) once home, with the
//   built-in catalogue preloaded, against the empty window (and the one with WebEngine);
//   the budget counter is app / (2 × empty + catalogue file), at most 1 on target.
// - IdleCpuAtHome: processor time over VELMORA_IDLE_SECONDS (60 by default) once home and
//   settled, as a share of one core; the empty window over the same time for reference.
#include "app_process.h"
#include "desktop_sandbox.h"
#include "standin_server.h"
#include "temp_directory.h"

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

// One throw-away session and stand-in for every benchmark of the run.
struct Session {
    velmora::testing::DesktopSandbox sandbox;
    velmora::testing::StandinServer standin;

    Session() {
        velmora::testing::writeBytes(sandbox.home() + "/.config/Velmora/Velmora VPN.conf",
                                     "[General]\nonboarding_complete=true\n");
    }
};

Session& session() {
    static Session instance;
    return instance;
}

std::vector<std::string> environment() {
    return {"VELMORA_WEB_ORIGIN=" + session().standin.baseUrl(),
            "QT_LOGGING_RULES=velmora.navigation.debug=true;qt.scenegraph.time.renderloop=true"};
}

std::unique_ptr<AppProcess> start(const char* executable) {
    return std::make_unique<AppProcess>(executable, environment());
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Reads whitespace-separated fields of /proc/<pid>/stat after the command name.
std::vector<std::string> statFields(pid_t pid) {
    const std::string stat = velmora::testing::readBytes("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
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

void BM_LaunchToFirstFrame(benchmark::State& state) {
    double app = 0;
    double empty = 0;
    double webEngine = 0;
    double home = 0;
    for (auto _ : state) {
        empty += secondsToFirstFrame(state, VELMORA_EMPTY_WINDOW_EXECUTABLE);
        webEngine += secondsToFirstFrame(state, VELMORA_WEBENGINE_WINDOW_EXECUTABLE);

        const auto appStart = Clock::now();
        auto velmora = start(VELMORA_APP_EXECUTABLE);
        startedOrSkip(state, *velmora, kFirstFrame, "the app's first frame");
        const double first = secondsSince(appStart);
        startedOrSkip(state, *velmora, velmora::testing::routeLine("/home"), "the home route");
        home += secondsSince(appStart);
        app += first;
        state.SetIterationTime(first);
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["empty_window_ms"] = empty / runs * 1000;
    state.counters["webengine_window_ms"] = webEngine / runs * 1000;
    state.counters["home_route_ms"] = home / runs * 1000;
    state.counters["ratio"] = app / empty;
}
BENCHMARK(BM_LaunchToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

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
    for (auto _ : state) {
        empty = settledWindowMiB(state, VELMORA_EMPTY_WINDOW_EXECUTABLE);
        webEngine = settledWindowMiB(state, VELMORA_WEBENGINE_WINDOW_EXECUTABLE);

        auto velmora = start(VELMORA_APP_EXECUTABLE);
        startedOrSkip(state, *velmora, velmora::testing::routeLine("/home"), "the home route");
        std::this_thread::sleep_for(2s);
        app = residentMiB(velmora->pid());
    }
    const double catalogue =
        static_cast<double>(std::filesystem::file_size(VELMORA_CATALOGUE_FILE)) / (1024 * 1024);
    state.counters["app_MiB"] = app;
    state.counters["empty_window_MiB"] = empty;
    state.counters["webengine_window_MiB"] = webEngine;
    state.counters["catalogue_MiB"] = catalogue;
    state.counters["budget"] = app / (2 * empty + catalogue);
}
BENCHMARK(BM_ResidentMemoryAtHome)->Unit(benchmark::kMillisecond)->Iterations(1);

std::chrono::seconds idleSpan() {
    const char* configured = std::getenv("VELMORA_IDLE_SECONDS");
    return std::chrono::seconds(configured ? std::atoi(configured) : 60);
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
        const double before = cpuSeconds(process->pid());
        const auto from = Clock::now();
        std::this_thread::sleep_for(idleSpan());
        share = (cpuSeconds(process->pid()) - before) / secondsSince(from);
    }
    state.counters["cpu_percent_of_one_core"] = share * 100;
}
BENCHMARK(BM_IdleCpuAtHome)
    ->ArgName("empty_window")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

} // namespace

BENCHMARK_MAIN();
