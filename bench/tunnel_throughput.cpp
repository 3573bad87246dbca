// velmora-tunnel against the upstream proxy alone and against socat as a plain relay in
// front of the same upstream, side by side in one run: bulk downloads, keep-alive round
// trips and connection churn at 1 to 2,000 connections, for a SOCKS5 upstream
// (microsocks) and an HTTP one (tinyproxy), both with credentials; then the forwarder's
// memory, what idle connections cost the active one, and what another user's flood of
// connections costs the owner. A table at the end puts the figures side by side.
//
// Extra forwarder arguments come from $VELMORA_TUNNEL_BENCH_ARGS (e.g. "--threads 2"),
// another forwarder build from $VELMORA_TUNNEL_BENCH_BINARY. A forwarder that caps its
// connections below 5,000 fails the 2,000- and 5,000-connection runs (and says so): raise
// its cap there, e.g. VELMORA_TUNNEL_BENCH_ARGS="--max-connections 12000".
#include "child_process.h"
#include "proxy_servers.h"
#include "tunnel_load.h"
#include "tunnel_processes.h"

#include <array>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <grp.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace velmora::bench;
namespace support = velmora::testing;

// kGiB is a double so that dividing a byte count by it keeps the fraction.
constexpr std::size_t kMiB = 1024 * 1024;
constexpr double kGiB = 1024.0 * 1024 * 1024;
// Enough bytes that the processor time of a relay (counted in 10 ms ticks) is measurable.
constexpr std::size_t kBulkBytes = 256 * kMiB;
// What the single active connection downloads in idleCost.
constexpr std::size_t kSingleDownloadBytes = 64 * kMiB;
// How long each round-trip and churn measurement counts.
constexpr auto kWindow = std::chrono::seconds(1);
// bulk splits kBulkBytes across the connections with integer division: 256 MiB over 16 is 16 MiB
// each, over 2000 it is 134217 bytes each.
constexpr std::array<std::size_t, 4> kConcurrencies{1, 16, 256, 2000};
constexpr std::size_t kMemoryConnections = 2000;
// The 0 entry is the baseline idleCost keeps for its ratios, so it has to come first.
constexpr std::array<std::size_t, 3> kIdleCounts{0, 2000, 5000};
constexpr int kFloodConnections = 10000;
constexpr uid_t kNobody = 65534;
// main runs connectionFlood instead of the benchmarks when given this flag; floodWhileTripping
// starts this same executable with it.
constexpr const char* kFloodFlag = "--connection-flood";
// tinyproxy serves this many clients at once; its default would cap the comparison.
constexpr int kTinyproxyClients = 6000;

enum class Upstream { socks, http };
// A Path's value indexes Summary's value arrays, so this order must match the table's upstream
// alone, forwarder and socat columns.
enum class Path { upstreamAlone, forwarder, socat };
constexpr std::array kUpstreams{Upstream::socks, Upstream::http};
// registerEach registers the paths in this order, so within each row the upstream alone runs first
// and its figure is there when compare asks for it.
constexpr std::array kPaths{Path::upstreamAlone, Path::forwarder, Path::socat};

const ProxyLogin& login() {
    // One static login: the upstream servers, the forwarder's settings and the clients' routes all
    // use it, so they always agree.
    static const ProxyLogin bench{"velmora-bench", "bench-only-password"};
    return bench;
}

std::string nameOf(Upstream upstream) {
    return upstream == Upstream::socks ? "socks" : "http";
}

std::string nameOf(Path path) {
    switch (path) {
    case Path::upstreamAlone:
        return "upstream_alone";
    case Path::forwarder:
        return "forwarder";
    case Path::socat:
        return "socat";
    }
    return {};
}

std::string labelOf(Upstream upstream, Path path) {
    const std::string proxy = upstream == Upstream::socks ? "microsocks" : "tinyproxy";
    switch (path) {
    case Path::upstreamAlone:
        return proxy + " alone";
    case Path::forwarder:
        return "velmora-tunnel -> " + proxy;
    case Path::socat:
        return "socat -> " + proxy;
    }
    return {};
}

nlohmann::json upstreamSettings(Upstream upstream, int port) {
    // The JSON the forwarder reads on standard input, shaped as ForwarderProcess expects.
    return {{"protocol", upstream == Upstream::socks ? "socks5" : "http"},
            {"host", "127.0.0.1"},
            {"port", port},
            {"username", login().username},
            {"password", login().password}};
}

support::MicrosocksServer::Options microsocksOptions() {
    return {.credentials = support::ProxyCredentials{login().username, login().password}};
}

support::TinyproxyServer::Options tinyproxyOptions() {
    return {.basicAuth = support::ProxyCredentials{login().username, login().password},
            .maxClients = kTinyproxyClients};
}

// Everything the comparisons run against, started once for the whole run.
class Stage {
public:
    // Members are built in declaration order, so the origin and both upstreams exist before the
    // forwarders and relays read their ports; if one throws, those already built are destroyed.
    Stage()
        : microsocks(microsocksOptions())
        , tinyproxy(tinyproxyOptions())
        , socksForwarder(upstreamSettings(Upstream::socks, microsocks.port()))
        , httpForwarder(upstreamSettings(Upstream::http, tinyproxy.port()))
        , socksSocat(microsocks.port())
        , httpSocat(tinyproxy.port()) {}

    Origin origin;
    support::MicrosocksServer microsocks;
    support::TinyproxyServer tinyproxy;
    ForwarderProcess socksForwarder;
    ForwarderProcess httpForwarder;
    SocatRelay socksSocat;
    SocatRelay httpSocat;

    int port(Upstream upstream, Path path) const {
        const bool socks = upstream == Upstream::socks;
        switch (path) {
        case Path::upstreamAlone:
            return socks ? microsocks.port() : tinyproxy.port();
        case Path::forwarder:
            return socks ? socksForwarder.port() : httpForwarder.port();
        case Path::socat:
            return socks ? socksSocat.port() : httpSocat.port();
        }
        return 0;
    }

    pid_t upstreamPid(Upstream upstream) const {
        return upstream == Upstream::socks ? microsocks.pid() : tinyproxy.pid();
    }

    pid_t forwarderPid(Upstream upstream) const {
        return upstream == Upstream::socks ? socksForwarder.pid() : httpForwarder.pid();
    }

    // The forwarder takes clients without credentials; it adds them upstream.
    static std::optional<ProxyLogin> loginFor(Path path) {
        // socat relays bytes untouched, so its clients, like the upstream alone's, must send the
        // credentials themselves.
        return path == Path::forwarder ? std::nullopt : std::optional(login());
    }

    // SOCKS5 or CONNECT tunnels to the origin.
    Route tunnel(Upstream upstream, Path path) const {
        return upstream == Upstream::socks
                   ? socksRoute(port(upstream, path), origin.port(), loginFor(path))
                   : connectRoute(port(upstream, path), origin.port(), loginFor(path));
    }

    // What round trips use: frames through SOCKS5, absolute-form requests to an HTTP proxy.
    Route requests(Upstream upstream, Path path) const {
        // Over SOCKS5 a round trip is a frame in the tunnel; for an HTTP upstream it is an
        // absolute-form request each time.
        return upstream == Upstream::socks
                   ? tunnel(upstream, path)
                   : absoluteFormRoute(port(upstream, path), origin.port(), loginFor(path));
    }
};

std::unique_ptr<Stage> stageInstance;
// Once setup has failed the message is kept, so that every later benchmark fails fast with it
// instead of starting the processes again.
std::string stageFailure;

// Started on first use, so that listing the benchmarks starts nothing.
Stage& stage() {
    // A repeated setup attempt would start processes again after one had already failed.
    if (!stageFailure.empty()) {
        throw std::runtime_error(stageFailure);
    }
    if (!stageInstance) {
        try {
            stageInstance = std::make_unique<Stage>();
        } catch (const std::exception& error) {
            stageFailure = std::string("cannot set up the paths: ") + error.what();
            throw;
        }
    }
    return *stageInstance;
}

// ---------------------------------------------------------------------------------------
// The figures, kept for the table at the end.

class Summary {
public:
    // Putting the same figure, row and path twice keeps the later value.
    void put(const std::string& figure, std::size_t connections, Path path, double value) {
        row(figure, connections).values[static_cast<std::size_t>(path)] = value;
    }

    std::optional<double> upstreamAlone(const std::string& figure, std::size_t connections) {
        // Empty when the upstream alone has not been measured for this row, for instance when a
        // filter left it out.
        return row(figure, connections).values[static_cast<std::size_t>(Path::upstreamAlone)];
    }

    void note(const std::string& line) { notes_.push_back(line); }

    void print(std::ostream& out) const {
        if (rows_.empty() && notes_.empty()) {
            return; // nothing ran
        }
        // Printing the header starts a throwaway forwarder through forwarderTakesThreads.
        const std::vector<std::string> extra = forwarderExtraArguments();
        std::string arguments;
        for (const std::string& argument : extra) {
            arguments += (arguments.empty() ? "" : " ") + argument;
        }
        out << "\nvelmora-tunnel side by side: " << forwarderExecutable()
            << " (takes --threads: " << (forwarderTakesThreads() ? "yes" : "no")
            << "; extra arguments: " << (arguments.empty() ? "none" : arguments) << ")\n";
        if (!rows_.empty()) {
            printRows(out);
        }
        for (const std::string& line : notes_) {
            out << line << "\n";
        }
        out.flush();
    }

private:
    struct Row {
        std::string figure;
        std::size_t connections = 0;
        std::array<std::optional<double>, 3> values;
    };

    // Linear search; a new row goes at the end, so rows print in the order their figures were
    // first put.
    Row& row(const std::string& figure, std::size_t connections) {
        for (Row& row : rows_) {
            if (row.figure == figure && row.connections == connections) {
                return row;
            }
        }
        rows_.push_back({figure, connections, {}});
        return rows_.back();
    }

    // Values of 100 or more print without decimals, smaller ones with two: 1234.56 becomes "1235",
    // 3.14159 becomes "3.14"; the text is right-aligned in `width`, and a missing value shows as
    // "-".
    static std::string cell(const std::optional<double>& value, int width) {
        char text[32] = "-";
        if (value) {
            std::snprintf(text, sizeof text, *value >= 100 ? "%.0f" : "%.2f", *value);
        }
        std::string padded(text);
        return std::string(width > static_cast<int>(padded.size()) ? width - padded.size() : 0,
                           ' ') +
               padded;
    }

    static std::optional<double> ratio(const std::optional<double>& value,
                                       const std::optional<double>& base) {
        // No ratio when either value is missing or the base is zero, which keeps division by zero
        // out of the table.
        if (!value || !base || *base == 0) {
            return std::nullopt;
        }
        return *value / *base;
    }

    void printRows(std::ostream& out) const {
        out << "figure                         conns  upstream alone  forwarder      socat"
               "  fwd/upstream  socat/upstream\n";
        for (const Row& row : rows_) {
            std::string figure = row.figure;
            // The figure name is padded or cut to exactly 30 characters so that the columns line
            // up with the heading.
            figure.resize(30, ' ');
            const auto& v = row.values;
            std::string connections = std::to_string(row.connections);
            // The count is right-aligned in six characters; a longer count is not padded.
            connections.insert(0, 6 - std::min<std::size_t>(6, connections.size()), ' ');
            out << figure << connections << cell(v[0], 16) << cell(v[1], 11) << cell(v[2], 11)
                << cell(ratio(v[1], v[0]), 14) << cell(ratio(v[2], v[0]), 16) << "\n";
        }
    }

    std::vector<Row> rows_;
    std::vector<std::string> notes_;
};

Summary& summary() {
    static Summary instance;
    return instance;
}

// Puts the figure into the table and, when the upstream alone has one, the ratio to it
// into the benchmark's counters under `ratioName`.
void compare(benchmark::State& state, const std::string& figure, std::size_t connections, Path path,
             double value, const std::string& ratioName) {
    summary().put(figure, connections, path, value);
    const std::optional<double> base = summary().upstreamAlone(figure, connections);
    // The upstream alone gets no ratio to itself, and a base of zero gives none.
    if (path != Path::upstreamAlone && base && *base > 0) {
        state.counters[ratioName] = value / *base;
    }
}

void reportFailures(benchmark::State& state, const LoadResult& result, const std::string& where) {
    if (result.failures == 0) {
        return;
    }
    // Added to the counter, so several results reported on one state sum up.
    state.counters["failures"] += static_cast<double>(result.failures);
    std::cerr << where << ": " << result.failures
              << " connections failed, the first with: " << result.firstFailure << "\n";
}

std::string figureName(Upstream upstream, const std::string& what) {
    return nameOf(upstream) + " " + what;
}

// Runs `body`, turning what it throws into the benchmark's error.
template <typename Body> void guarded(benchmark::State& state, Body&& body) {
    try {
        body();
    } catch (const std::exception& error) {
        // The benchmark is marked failed and the run goes on with the next one; a setup failure
        // from stage() lands here too.
        state.SkipWithError(error.what());
    }
}

// ---------------------------------------------------------------------------------------
// Bulk downloads, keep-alive round trips and churn on each path.

void bulk(benchmark::State& state, Upstream upstream, Path path, std::size_t connections) {
    guarded(state, [&] {
        Stage& paths = stage();
        // Every connection downloads its share of kBulkBytes, so the total stays near 256 MiB
        // whatever the concurrency.
        const Route route = withDownload(paths.tunnel(upstream, path), kBulkBytes / connections);
        LoadResult result;
        double forwarderSeconds = 0;
        double upstreamSeconds = 0;
        // Registered with one iteration, so the loop body runs once and the figures below come
        // from that run.
        for (auto _ : state) {
            // Opening the connections, with their untimed ping, happens before the processor times
            // are read, so only the downloads are counted.
            ConnectionSet set(route, connections);
            // The forwarder's time is read on every path but recorded only for the forwarder path;
            // on the others the difference is only the idle forwarder's own.
            const double forwarderBefore = processorSecondsOf(paths.forwarderPid(upstream));
            const double upstreamBefore = processorSecondsOf(paths.upstreamPid(upstream));
            result = set.download();
            forwarderSeconds = processorSecondsOf(paths.forwarderPid(upstream)) - forwarderBefore;
            upstreamSeconds = processorSecondsOf(paths.upstreamPid(upstream)) - upstreamBefore;
            // Manual time, so the benchmark reports the download window rather than the time spent
            // opening connections.
            state.SetIterationTime(result.seconds);
        }
        // Bytes over the measured window; the GiB figure turns processor seconds into seconds per
        // GiB relayed.
        const double rate = static_cast<double>(result.bytes) / result.seconds;
        const double gib = static_cast<double>(result.bytes) / kGiB;
        state.counters["bytes_per_second"] = rate;
        if (path == Path::forwarder) {
            state.counters["fwd_cpu_s_per_gib"] = forwarderSeconds / gib;
            summary().put(figureName(upstream, "fwd cpu s/GiB"), connections, path,
                          forwarderSeconds / gib);
        }
        state.counters["upstream_cpu_s_per_gib"] = upstreamSeconds / gib;
        state.SetLabel(labelOf(upstream, path));
        reportFailures(state, result, "bulk through " + labelOf(upstream, path));
        compare(state, figureName(upstream, "bulk MiB/s"), connections, path, rate / kMiB,
                "ratio_vs_upstream");
    });
}

void roundTrips(benchmark::State& state, Upstream upstream, Path path, std::size_t connections) {
    guarded(state, [&] {
        const Route route = stage().requests(upstream, path);
        LoadResult result;
        for (auto _ : state) {
            // A fresh set of connections for the iteration; it stays open until the set is
            // destroyed at the end of the loop body.
            ConnectionSet set(route, connections);
            result = set.roundTrips(after(kWindow));
            state.SetIterationTime(result.seconds);
        }
        const double rate = static_cast<double>(result.completed) / result.seconds;
        const double p50 = quantile(result.latencyMicros, 0.5);
        state.counters["rt_p50_us"] = p50;
        state.counters["rt_p99_us"] = quantile(result.latencyMicros, 0.99);
        state.counters["rt_per_second"] = rate;
        if (result.reconnects > 0) {
            // Only HTTP paths that close between requests reconnect; the ratio shows how many new
            // connections each round trip cost.
            state.counters["reconnects_per_rt"] =
                static_cast<double>(result.reconnects) / static_cast<double>(result.completed);
        }
        state.SetLabel(labelOf(upstream, path) +
                       (upstream == Upstream::http ? ", absolute-form requests" : ""));
        reportFailures(state, result, "round trips through " + labelOf(upstream, path));
        compare(state, figureName(upstream, "rt/s"), connections, path, rate, "ratio_vs_upstream");
        compare(state, figureName(upstream, "rt p50 us (lower better)"), connections, path, p50,
                "p50_vs_upstream");
    });
}

void connectionChurn(benchmark::State& state, Upstream upstream, Path path,
                     std::size_t connections) {
    guarded(state, [&] {
        const Route route = stage().tunnel(upstream, path);
        LoadResult result;
        for (auto _ : state) {
            // churn opens and closes its own connections; nothing is held between measurements.
            result = churn(route, connections, after(kWindow));
            state.SetIterationTime(result.seconds);
        }
        const double rate = static_cast<double>(result.completed) / result.seconds;
        state.counters["connections_per_second"] = rate;
        state.counters["connection_p50_us"] = quantile(result.latencyMicros, 0.5);
        state.counters["connection_p99_us"] = quantile(result.latencyMicros, 0.99);
        state.SetLabel(labelOf(upstream, path) + ": connect, handshake, one round trip, close");
        reportFailures(state, result, "churn through " + labelOf(upstream, path));
        compare(state, figureName(upstream, "churn conn/s"), connections, path, rate,
                "ratio_vs_upstream");
    });
}

// ---------------------------------------------------------------------------------------
// The forwarder's memory, idle connections, another user's flood.

// The highest resident size each process reaches while it lives.
class PeakSampler {
public:
    // The thread starts only after pids_ and peaks_ exist and samples every 10 ms until stop().
    explicit PeakSampler(std::vector<pid_t> pids)
        : pids_(std::move(pids))
        , peaks_(pids_.size(), 0) {
        thread_ = std::thread([this] {
            while (!stopping_) {
                sample();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    ~PeakSampler() { stop(); }

    // Joins the thread, then takes one last sample so the state at the end counts; after the first
    // call the thread is no longer joinable, so later calls and the destructor just return the
    // peaks.
    std::vector<double> stop() {
        if (thread_.joinable()) {
            stopping_ = true;
            thread_.join();
            sample();
        }
        return peaks_;
    }

private:
    void sample() {
        for (std::size_t i = 0; i < pids_.size(); ++i) {
            // Keeps the highest VmRSS seen per process; a reading of 0 cannot lower it.
            peaks_[i] = std::max(peaks_[i], memoryOf(pids_[i]).residentMiB);
        }
    }

    std::vector<pid_t> pids_;
    std::vector<double> peaks_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

double kibPerConnection(double withMiB, double withoutMiB, std::size_t connections) {
    // The growth in MiB turned into KiB per connection: 30 MiB with and 10 MiB without over 2000
    // connections gives 20 × 1024 / 2000 = 10.24 KiB.
    return (withMiB - withoutMiB) * 1024 / static_cast<double>(connections);
}

// A fresh forwarder and microsocks, so that their peaks are this benchmark's own.
void memory(benchmark::State& state) {
    guarded(state, [&] {
        const int originPort = stage().origin.port();
        ProcessMemory base, idle, microsocksBase, microsocksIdle;
        std::vector<double> busy;
        double peak = 0;
        for (auto _ : state) {
            // A new microsocks and forwarder on each iteration, away from the shared stage, so
            // their sizes and VmHWM start from nothing.
            support::MicrosocksServer microsocks(microsocksOptions());
            ForwarderProcess forwarder(upstreamSettings(Upstream::socks, microsocks.port()));
            // The client talks SOCKS5 to the forwarder without credentials; the forwarder adds
            // them upstream.
            const Route route = withDownload(socksRoute(forwarder.port(), originPort, {}),
                                             kBulkBytes / kMemoryConnections);
            // Read before any connection is open, so base is the processes' size at rest.
            base = memoryOf(forwarder.pid());
            microsocksBase = memoryOf(microsocks.pid());
            ConnectionSet set(route, kMemoryConnections);
            // Read after all 2000 connections have done their ping, so idle minus base is their
            // cost.
            idle = memoryOf(forwarder.pid());
            microsocksIdle = memoryOf(microsocks.pid());
            // busy[0] is the forwarder and busy[1] microsocks, in the order of these pids.
            PeakSampler sampler({forwarder.pid(), microsocks.pid()});
            reportFailures(state, set.roundTrips(after(kWindow)), "busy round trips");
            reportFailures(state, set.download(), "busy downloads");
            busy = sampler.stop();
            // VmHWM covers the forwarder's whole life, including the busy phase the sampler may
            // have missed between samples.
            peak = memoryOf(forwarder.pid()).peakMiB;
        }
        const double perIdle =
            kibPerConnection(idle.residentMiB, base.residentMiB, kMemoryConnections);
        const double microsocksPerIdle = kibPerConnection(
            microsocksIdle.residentMiB, microsocksBase.residentMiB, kMemoryConnections);
        state.counters["rss_base_mib"] = base.residentMiB;
        state.counters["rss_idle_mib"] = idle.residentMiB;
        state.counters["rss_busy_mib"] = busy[0];
        state.counters["hwm_mib"] = peak;
        state.counters["kib_per_idle_connection"] = perIdle;
        state.counters["microsocks_rss_idle_mib"] = microsocksIdle.residentMiB;
        state.counters["microsocks_rss_busy_mib"] = busy[1];
        state.counters["microsocks_kib_per_idle_connection"] = microsocksPerIdle;
        state.SetLabel("velmora-tunnel -> microsocks, 2000 connections idle, then busy");
        char line[512];
        std::snprintf(line, sizeof line,
                      "forwarder memory (MiB): %.1f with no connection, %.1f with %zu idle "
                      "(%.1f KiB each), %.1f at most with them busy, peak %.1f; microsocks "
                      "behind it: %.1f, %.1f idle (%.1f KiB each), %.1f busy",
                      base.residentMiB, idle.residentMiB, kMemoryConnections, perIdle, busy[0],
                      peak, microsocksBase.residentMiB, microsocksIdle.residentMiB,
                      microsocksPerIdle, busy[1]);
        summary().note(line);
    });
}

struct IdleFigures {
    double p50 = 0;
    double rate = 0;
};

// One connection's round trips and download while `idleCount` others sit open.
void idleCost(benchmark::State& state, std::size_t idleCount) {
    guarded(state, [&] {
        Stage& paths = stage();
        const Route route =
            withDownload(paths.tunnel(Upstream::socks, Path::forwarder), kSingleDownloadBytes);
        LoadResult trips;
        LoadResult download;
        double resident = 0;
        for (auto _ : state) {
            // Held in an optional so that a count of 0 opens no set at all.
            std::optional<ConnectionSet> idle;
            if (idleCount > 0) {
                idle.emplace(route, idleCount);
            }
            ConnectionSet active(route, 1);
            trips = active.roundTrips(after(kWindow));
            download = active.download();
            // Read while the idle connections are still open, so the forwarder's size includes
            // them.
            resident = memoryOf(paths.socksForwarder.pid()).residentMiB;
            state.SetIterationTime(trips.seconds + download.seconds);
        }
        // Static, so the idle-0 run's figures survive into the later runs; if that run was
        // filtered out, p50 stays 0 and the ratios are left out.
        static IdleFigures quiet;
        const IdleFigures figures{quantile(trips.latencyMicros, 0.5),
                                  static_cast<double>(download.bytes) / download.seconds};
        if (idleCount == 0) {
            quiet = figures;
        }
        state.counters["rt_p50_us"] = figures.p50;
        state.counters["rt_p99_us"] = quantile(trips.latencyMicros, 0.99);
        state.counters["bytes_per_second"] = figures.rate;
        state.counters["fwd_rss_mib"] = resident;
        if (quiet.p50 > 0) {
            state.counters["p50_vs_no_idle"] = figures.p50 / quiet.p50;
            state.counters["download_vs_no_idle"] = figures.rate / quiet.rate;
        }
        state.SetLabel("velmora-tunnel -> microsocks, one active connection");
        reportFailures(state, trips, "round trips beside idle connections");
        reportFailures(state, download, "download beside idle connections");
        char line[256];
        std::snprintf(line, sizeof line,
                      "with %5zu idle connections: one connection's round trip p50 %.1f us, "
                      "download %.0f MiB/s (forwarder %.1f MiB)",
                      idleCount, figures.p50, figures.rate / kMiB, resident);
        summary().note(line);
    });
}

std::string ownExecutable() {
    char path[4096] = {};
    // readlink does not terminate the path, so the length it returns bounds the string.
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        throw std::runtime_error("cannot find the benchmark's own executable");
    }
    return std::string(path, static_cast<std::size_t>(length));
}

// Starts the child that floods 127.0.0.1:`port` as nobody, and runs the owner's round
// trips until it has finished.
struct Flood {
    LoadResult trips;
    int opened = 0;
    int failed = 0;
    double seconds = 0;
};

Flood floodWhileTripping(ConnectionSet& owner, int port) {
    support::ProcessPipe output;
    const pid_t child = support::startProcess(
        {ownExecutable(), kFloodFlag, std::to_string(port), std::to_string(kFloodConnections)},
        output.write);
    output.closeWrite();
    std::optional<int> exit;
    Flood flood;
    // The stop rule ignores the counted time and asks the child with a zero wait, so the owner's
    // round trips run exactly as long as the flood does.
    flood.trips = owner.roundTrips([&](Clock::duration) {
        exit = support::waitForExit(child, std::chrono::milliseconds(0));
        return exit.has_value();
    });
    const std::string said = support::readUntilEnd(output.read, std::chrono::seconds(5));
    // The round trips end only once the child has exited, so exit holds a value here; any status
    // but 0, such as 3 when the drop to nobody failed, throws with what the child printed.
    if (exit != 0) {
        throw std::runtime_error("the flood as nobody failed: " + said);
    }
    // Reads the three numbers connectionFlood prints: connected, failed and seconds.
    std::istringstream(said) >> flood.opened >> flood.failed >> flood.seconds;
    return flood;
}

// The owner's round trips while a process running as nobody opens and closes
// kFloodConnections connections to the forwarder as fast as it can. The same flood at
// the origin's listener is the control: a busy machine alone changes round trips too
// (often for the better, as processors then stay awake).
void otherUserFlood(benchmark::State& state) {
    // Only root can switch the child to nobody's user and group.
    if (::geteuid() != 0) {
        state.SkipWithError("skipped: needs root to run the other user's client as nobody");
        return;
    }
    guarded(state, [&] {
        Stage& paths = stage();
        const Route route = paths.tunnel(Upstream::socks, Path::forwarder);
        LoadResult quiet;
        Flood control;
        Flood flood;
        for (auto _ : state) {
            ConnectionSet owner(route, 1);
            quiet = owner.roundTrips(after(kWindow));
            // The control flood goes to the origin's listener, so the comparison below separates
            // the forwarder's own cost from a busy machine's.
            control = floodWhileTripping(owner, paths.origin.port());
            flood = floodWhileTripping(owner, paths.socksForwarder.port());
            state.SetIterationTime(quiet.seconds + control.trips.seconds + flood.trips.seconds);
        }
        const double quietP50 = quantile(quiet.latencyMicros, 0.5);
        const double controlP50 = quantile(control.trips.latencyMicros, 0.5);
        const double floodP50 = quantile(flood.trips.latencyMicros, 0.5);
        state.counters["rt_p50_quiet_us"] = quietP50;
        state.counters["rt_p50_control_flood_us"] = controlP50;
        state.counters["rt_p50_flood_us"] = floodP50;
        state.counters["rt_p99_flood_us"] = quantile(flood.trips.latencyMicros, 0.99);
        state.counters["p50_vs_quiet"] = floodP50 / quietP50;
        state.counters["p50_vs_control_flood"] = floodP50 / controlP50;
        state.counters["flood_connections_per_second"] =
            (flood.opened + flood.failed) / flood.seconds;
        state.counters["flood_connects_failed"] = flood.failed;
        state.SetLabel("owner's round trips while nobody opens and closes 10000 connections");
        reportFailures(state, quiet, "quiet round trips");
        reportFailures(state, control.trips, "round trips during the control flood");
        reportFailures(state, flood.trips, "round trips during the flood");
        char line[320];
        std::snprintf(line, sizeof line,
                      "another user's %d connections to the forwarder in %.2f s (%d connected): "
                      "owner's round trip p50 %.1f us; %.1f us quiet (x%.2f); %.1f us with the "
                      "same flood at another listener (x%.2f)",
                      flood.opened + flood.failed, flood.seconds, flood.opened, floodP50, quietP50,
                      floodP50 / quietP50, controlP50, floodP50 / controlP50);
        summary().note(line);
    });
}

// The child of otherUserFlood: drops to nobody, then opens and closes `count`
// connections to 127.0.0.1:`port`; prints how many connected, how many did not, and in
// how many seconds.
int connectionFlood(int port, int count) {
    // Groups first, then the group, then the user, because nothing can be changed once the user is
    // nobody; checking getuid confirms the drop happened.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0 ||
        ::getuid() != kNobody) {
        std::printf("cannot become nobody: %s\n", std::strerror(errno));
        // A nonzero status makes floodWhileTripping throw with this printed message.
        return 3;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    int opened = 0;
    int failed = 0;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < count; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Each connect blocks until it succeeds or fails; the descriptor is closed at once, so the
        // listener sees a stream of connections that open and close.
        const bool connected = fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address),
                                                    sizeof address) == 0;
        connected ? ++opened : ++failed;
        if (fd >= 0) {
            ::close(fd);
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // This exact format is what floodWhileTripping reads back.
    std::printf("%d %d %.6f\n", opened, failed, seconds);
    return 0;
}

// ---------------------------------------------------------------------------------------

// Each connection costs the benchmark two descriptors (client and origin side); 5,000
// idle ones need more than the usual 1,024. The proxies started from here inherit it.
void raiseDescriptorLimit() {
    rlimit limit{};
    // Only the soft limit moves, up to the hard one; a failed getrlimit or setrlimit leaves the
    // limit as it was.
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Registers one benchmark per upstream, concurrency and path, in that order, named like
// tunnel/socks/bulk/c16/forwarder; each runs once and reports manual time.
template <typename Function> void registerEach(const std::string& workload, Function function) {
    for (const Upstream upstream : kUpstreams) {
        for (const std::size_t connections : kConcurrencies) {
            for (const Path path : kPaths) {
                const std::string name = "tunnel/" + nameOf(upstream) + "/" + workload + "/c" +
                                         std::to_string(connections) + "/" + nameOf(path);
                benchmark::RegisterBenchmark(name.c_str(), function, upstream, path, connections)
                    ->Iterations(1)
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
}

void registerAll() {
    registerEach("bulk", bulk);
    registerEach("round_trips", roundTrips);
    registerEach("churn", connectionChurn);
    // Without UseManualTime: this one reports wall time, since it measures memory rather than a
    // window.
    benchmark::RegisterBenchmark("tunnel/socks/memory/c2000/forwarder", memory)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    // Registered in kIdleCounts order, so the idle-0 baseline runs first.
    for (const std::size_t idle : kIdleCounts) {
        const std::string name =
            "tunnel/socks/idle_cost/idle" + std::to_string(idle) + "/forwarder";
        benchmark::RegisterBenchmark(name.c_str(), idleCost, idle)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("tunnel/socks/other_user_flood/forwarder", otherUserFlood)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv) {
    // Checked before benchmark::Initialize, so the flood child neither touches the limits nor
    // takes its arguments for benchmark flags.
    if (argc == 4 && std::strcmp(argv[1], kFloodFlag) == 0) {
        return connectionFlood(std::atoi(argv[2]), std::atoi(argv[3]));
    }
    // Raised before any process starts, so the proxies and forwarders the stage starts inherit it.
    raiseDescriptorLimit();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    registerAll();
    int status = 0;
    try {
        benchmark::RunSpecifiedBenchmarks();
        // The table prints only when the run did not throw.
        summary().print(std::cout);
    } catch (const std::exception& error) {
        std::cerr << "tunnel_throughput: " << error.what() << "\n";
        status = 1;
    }
    stageInstance.reset(); // every process it started ends here
    benchmark::Shutdown();
    return status;
}
