// Per-query time of the location search over the full built-in catalogue,
// against the floor of one memmem scan over a buffer of the same normalised names
// and codes. Also what preparing the search index costs, in time and memory.
#include "services/location_search.h"

#include "bench_catalogue.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace velmora;

const QList<LocationCountry>& catalogue() {
    static const QList<LocationCountry> countries = decodeLocations(bench::bundledView());
    return countries;
}

const LocationSearchIndex& searchIndex() {
    static const LocationSearchIndex index(catalogue());
    return index;
}

void appendNormalised(std::string& buffer, const QString& name, const QString& code) {
    buffer += normalizeLocationText(name).toStdString();
    buffer += '\n';
    if (!code.isEmpty()) {
        buffer += normalizeLocationText(code).toStdString();
        buffer += '\n';
    }
}

// Every name and code the search looks at, normalised, one after another.
const std::string& floorBuffer() {
    static const std::string buffer = [] {
        std::string all;
        for (const LocationCountry& country : catalogue()) {
            appendNormalised(all, country.name, country.code);
            for (const LocationItem& region : country.states) {
                appendNormalised(all, region.name, region.code);
                for (const LocationItem& city : region.cities) {
                    appendNormalised(all, city.name, city.code);
                }
            }
            for (const LocationItem& city : country.cities) {
                appendNormalised(all, city.name, city.code);
            }
        }
        return all;
    }();
    return buffer;
}

void BM_Search(benchmark::State& state, const char* query) {
    const LocationSearchIndex& index = searchIndex();
    const QString text = QString::fromUtf8(query);
    for (auto _ : state) {
        LocationSearchResults results = index.search(text);
        benchmark::DoNotOptimize(results);
    }
}

void BM_MemmemFloor(benchmark::State& state, const char* query) {
    const std::string& buffer = floorBuffer();
    const size_t length = std::strlen(query);
    for (auto _ : state) {
        size_t hits = 0;
        const char* at = buffer.data();
        const char* end = buffer.data() + buffer.size();
        while ((at = static_cast<const char*>(
                    ::memmem(at, static_cast<size_t>(end - at), query, length))) != nullptr) {
            ++hits;
            at += length;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["buffer_MiB"] = static_cast<double>(buffer.size()) / (1024.0 * 1024.0);
}

void BM_PrepareIndex(benchmark::State& state) {
    const QList<LocationCountry>& countries = catalogue();
    double heldMiB = 0;
    for (auto _ : state) {
        const double before = bench::residentMiB();
        auto index = std::make_unique<LocationSearchIndex>(countries);
        state.PauseTiming();
        heldMiB = bench::residentMiB() - before;
        state.ResumeTiming();
        benchmark::DoNotOptimize(index);
    }
    state.counters["index_rss_MiB"] = heldMiB;
}

#define VELMORA_QUERY(name, query)                                                                 \
    BENCHMARK_CAPTURE(BM_Search, name, query)                                                      \
        ->Unit(benchmark::kMicrosecond)                                                            \
        ->Repetitions(10)                                                                          \
        ->ReportAggregatesOnly(true);                                                              \
    BENCHMARK_CAPTURE(BM_MemmemFloor, name, query)                                                 \
        ->Unit(benchmark::kMicrosecond)                                                            \
        ->Repetitions(10)                                                                          \
        ->ReportAggregatesOnly(true)

VELMORA_QUERY(a, "a");
VELMORA_QUERY(san, "san");
VELMORA_QUERY(new, "new");
VELMORA_QUERY(new_york, "new york");
VELMORA_QUERY(tx, "tx");
VELMORA_QUERY(zzzz, "zzzz");
BENCHMARK(BM_PrepareIndex)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
