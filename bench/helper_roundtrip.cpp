// Sequential "ping" round trips through the real helper's socket, against the
// floor of the same exchange with a minimal accept/read/write/close server.
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

// Copied entry by entry into the helper's environment, so the helper sees the benchmark's
// environment plus its socket path.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
// sizeof counts the closing NUL, so writers send sizeof kPing - 1 bytes: the 19 characters up to
// and including the newline.
constexpr char kPing[] = "{\"command\":\"ping\"}\n";

sockaddr_un addressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The value-initialised address keeps its last byte zero, so a path longer than sun_path is
    // cut short but stays terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

// One exchange: connect, send the request, read until the server closes.
bool roundTrip(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = addressOf(path);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return false;
    }
    bool answered = ::write(fd, kPing, sizeof kPing - 1) == static_cast<ssize_t>(sizeof kPing - 1);
    char reply[256];
    ssize_t total = 0;
    // Reads until the server closes (0) or fails (-1); the reply's content is discarded and only
    // its byte count is kept.
    for (ssize_t n; (n = ::read(fd, reply, sizeof reply)) > 0;) {
        total += n;
    }
    ::close(fd);
    // An exchange counts only if the whole request went out and at least one byte came back.
    return answered && total > 0;
}

// The floor runs in a process of its own, as the helper does, so that both
// sides pay the same cost of switching between processes.
class Floor {
public:
    explicit Floor(const std::string& path) {
        int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address = addressOf(path);
        ::unlink(path.c_str());
        if (listener < 0 ||
            ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 8) != 0) {
            std::perror("floor server");
            std::exit(1);
        }
        // The child inherits the bound listener and serves forever; the parent only closes its own
        // copy, so the socket stays open in the child.
        pid_ = ::fork();
        if (pid_ == 0) {
            serve(listener);
        }
        ::close(listener);
    }
    // SIGTERM ends the endless accept loop; waitpid reaps the child so no zombie is left.
    ~Floor() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }

private:
    [[noreturn]] static void serve(int listener) {
        for (;;) {
            int connection = ::accept(listener, nullptr, nullptr);
            if (connection < 0) {
                continue;
            }
            char buffer[4096];
            // One read of at most 4096 bytes, echoed back, then close, which ends the client's
            // read loop.
            ssize_t n = ::read(connection, buffer, sizeof buffer);
            if (n > 0) {
                [[maybe_unused]] ssize_t written =
                    ::write(connection, buffer, static_cast<size_t>(n));
            }
            ::close(connection);
        }
    }
    pid_t pid_ = -1;
};

class Helper {
public:
    // Starts the helper with the caller's uid as its --uid argument.
    explicit Helper(const std::string& socketPath) {
        std::string uid = std::to_string(::getuid());
        std::vector<std::string> env;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            env.emplace_back(*entry);
        }
        env.push_back("VELMORA_HELPER_SOCKET=" + socketPath);
        std::vector<char*> envp;
        for (auto& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>(VELMORA_HELPER_EXECUTABLE), const_cast<char*>("--uid"),
                        uid.data(), nullptr};
        ::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv, envp.data());
        // Polls up to 500 times at 10 ms, about 5 s, until a ping succeeds; if none does,
        // construction still returns and the benchmark's first round trip reports the failure.
        for (int i = 0; i < 500 && !roundTrip(socketPath); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~Helper() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_ = -1;
};

struct Samples {
    std::vector<double> microseconds;
    // Sorts in place and picks index floor(p * (n - 1)): with 1000 samples, p = 0.99 gives 989 and
    // p = 0.5 gives 499.
    double percentile(double p) {
        if (microseconds.empty()) {
            return 0;
        }
        std::sort(microseconds.begin(), microseconds.end());
        return microseconds[static_cast<size_t>(p * static_cast<double>(microseconds.size() - 1))];
    }
};

// Kept at namespace scope so main can read the samples after the benchmarks finish.
std::string gHelperSocket;
std::string gFloorSocket;
Samples gHelperSamples;
Samples gFloorSamples;

void measure(benchmark::State& state, const std::string& path, Samples& samples) {
    // The library may call the benchmark several times while sizing its iteration count; clearing
    // keeps only the last run's samples.
    samples.microseconds.clear();
    for (auto _ : state) {
        auto started = Clock::now();
        if (!roundTrip(path)) {
            state.SkipWithError("round trip failed");
            return;
        }
        samples.microseconds.push_back(
            std::chrono::duration<double, std::micro>(Clock::now() - started).count());
    }
    state.counters["p50_us"] = samples.percentile(0.5);
    state.counters["p99_us"] = samples.percentile(0.99);
}

void BM_HelperPing(benchmark::State& state) {
    measure(state, gHelperSocket, gHelperSamples);
}
void BM_FloorEcho(benchmark::State& state) {
    measure(state, gFloorSocket, gFloorSamples);
}

// Registered before the helper benchmark, so the floor is measured first.
BENCHMARK(BM_FloorEcho)->MinTime(2.0);
BENCHMARK(BM_HelperPing)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/velmora-bench-XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    gHelperSocket = dir + "/helper.sock";
    gFloorSocket = dir + "/floor.sock";
    {
        // Scoped so both servers are stopped before the ratio is printed and their directory is
        // removed.
        Helper helper(gHelperSocket);
        Floor floor(gFloorSocket);
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    const double helperP50 = gHelperSamples.percentile(0.5);
    const double floorP50 = gFloorSamples.percentile(0.5);
    // Prints the ratio only when both sides recorded samples, avoiding a division by zero.
    if (helperP50 > 0 && floorP50 > 0) {
        std::printf("helper p50 %.1f us, floor p50 %.1f us, ratio %.2f\n", helperP50, floorP50,
                    helperP50 / floorP50);
    }
    std::filesystem::remove_all(dir);
}
