// The catalogue preload on the full built-in catalogue: decoding against a plain
// nlohmann::json parse of the same bytes, building the records, and the whole
// preload of a fresh holder with the longest stretch the event loop was kept busy.
// Also the resident memory the installed catalogue holds.
#include "bench_catalogue.h"
#include "loop_watch.h"
#include "platform/freed_memory.h"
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
        bench::LoopWatch watch;
        QCoro::waitFor(provider->preloadLocations());
        longestWallMs = std::max(longestWallMs, watch.longestWallMs());
        longestCpuMs = std::max(longestCpuMs, watch.longestCpuMs());
        installed = provider->locationTree()->countryCount();
        state.PauseTiming();
        QElapsedTimer searching;
        searching.start();
        LocationSearchResults results = searchLocations(provider->locationTree(), u"a"_qs);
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
    state.counters["installed_with_search_rss_MiB"] = footprint.installedMiB;
    state.counters["installed_with_search_heap_MiB"] = footprint.installedAnonMiB;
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
    velmora::allocateFromOneArena(); // as the app does
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
