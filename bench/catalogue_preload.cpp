// The catalogue preload on the full built-in catalogue: decoding against a plain
// nlohmann::json parse of the same bytes, building the records, and the whole
// preload of a fresh holder with the longest stretch the event loop was kept busy.
// Also the resident memory the installed catalogue holds.
#include "bench_catalogue.h"
#include "platform/preferences_store.h"
#include "providers/app_provider.h"
#include "services/location_search.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>
#include <nlohmann/json.hpp>

#include <time.h>

namespace {

using namespace velmora;

void BM_PlainParse(benchmark::State& state) {
    for (auto _ : state) {
        nlohmann::json document = nlohmann::json::parse(bench::bundledView());
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(state.iterations() * bench::bundledText().size());
}

void BM_DecodeLocationMaps(benchmark::State& state) {
    for (auto _ : state) {
        auto maps = decodeLocationMaps(bench::bundledView());
        benchmark::DoNotOptimize(maps);
    }
    state.SetBytesProcessed(state.iterations() * bench::bundledText().size());
}

void BM_BuildRecords(benchmark::State& state) {
    const std::vector<Json> maps = decodeLocationMaps(bench::bundledView()).value();
    for (auto _ : state) {
        QList<LocationCountry> countries;
        for (const Json& map : maps) {
            countries.append(LocationCountry::fromJson(map));
        }
        benchmark::DoNotOptimize(countries);
    }
}

// Records the longest stretch between two turns of the event loop while it runs:
// by the wall clock, and by the processor time the loop's thread used in it (which
// leaves out the time other processes had the processor, on a busy machine).
class LoopWatch {
public:
    LoopWatch() {
        QObject::connect(&tick_, &QTimer::timeout, [this] {
            const qint64 cpu = threadCpuNs();
            longestWall_ = std::max(longestWall_, sinceTick_.nsecsElapsed());
            longestCpu_ = std::max(longestCpu_, cpu - cpuAtTick_);
            sinceTick_.restart();
            cpuAtTick_ = cpu;
        });
        tick_.start(0);
        sinceTick_.start();
        cpuAtTick_ = threadCpuNs();
    }
    double longestWallMs() const { return static_cast<double>(longestWall_) / 1e6; }
    double longestCpuMs() const { return static_cast<double>(longestCpu_) / 1e6; }

private:
    static qint64 threadCpuNs() {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<qint64>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    }

    QTimer tick_;
    QElapsedTimer sinceTick_;
    qint64 cpuAtTick_ = 0;
    qint64 longestWall_ = 0;
    qint64 longestCpu_ = 0;
};

// A fresh holder in a fresh data directory, preloading from the built-in asset
// (first start) or from the cache file the first start wrote (every later start).
void runPreloads(benchmark::State& state, bool fromCache) {
    QTemporaryDir dataHome;
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
    PreferencesStore::setInstance(makeMemoryPreferencesStore());
    if (fromCache) {
        AppProvider first;
        QCoro::waitFor(first.preloadLocations());
    }
    const QString cacheFile = locationCacheFilePath();
    double longestWallMs = 0;
    double longestCpuMs = 0;
    double firstSearchMs = 0;
    qsizetype installed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!fromCache) {
            QFile::remove(cacheFile);
        }
        auto provider = std::make_unique<AppProvider>();
        state.ResumeTiming();
        LoopWatch watch;
        QCoro::waitFor(provider->preloadLocations());
        longestWallMs = std::max(longestWallMs, watch.longestWallMs());
        longestCpuMs = std::max(longestCpuMs, watch.longestCpuMs());
        installed = provider->locations().size();
        state.PauseTiming();
        // A search right after the install waits for what is left of preparing
        // the search index on its worker.
        QElapsedTimer searching;
        searching.start();
        LocationSearchResults results = searchLocations(provider->locations(), u"a"_qs);
        benchmark::DoNotOptimize(results);
        firstSearchMs =
            std::max(firstSearchMs, static_cast<double>(searching.nsecsElapsed()) / 1e6);
        state.ResumeTiming();
    }
    state.counters["first_search_after_install_ms"] = firstSearchMs;
    state.counters["longest_ui_stretch_ms"] = longestWallMs;
    state.counters["longest_ui_stretch_cpu_ms"] = longestCpuMs;
    state.counters["countries"] = static_cast<double>(installed);
    PreferencesStore::setInstance(nullptr);
}

void BM_PreloadFirstStart(benchmark::State& state) {
    runPreloads(state, false);
}

void BM_PreloadFromCache(benchmark::State& state) {
    runPreloads(state, true);
}

void BM_InstalledCatalogueMemory(benchmark::State& state) {
    QTemporaryDir dataHome;
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
    PreferencesStore::setInstance(makeMemoryPreferencesStore());
    bench::CatalogueFootprint footprint;
    for (auto _ : state) {
        footprint = bench::installedCatalogueFootprint();
    }
    state.counters["installed_rss_MiB"] = footprint.installedMiB;
    state.counters["installed_with_search_index_rss_MiB"] = footprint.withSearchIndexMiB;
    PreferencesStore::setInstance(nullptr);
}

BENCHMARK(BM_PlainParse)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_DecodeLocationMaps)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_BuildRecords)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_PreloadFirstStart)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_PreloadFromCache)->Unit(benchmark::kMillisecond)->Iterations(10);
// Measured first thing in a process of its own would be cleaner; run it with
// --benchmark_filter=Memory for the figure without the other benchmarks' heap.
BENCHMARK(BM_InstalledCatalogueMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
