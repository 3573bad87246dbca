// Per-query time of the location search over the full built-in catalogue,
// against the floor of one memmem scan over the same folded names and codes the
// search walks. Also what building the catalogue's tree costs, in time and memory.
#include "services/location_search.h"

#include "bench_catalogue.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace velmora;

const std::shared_ptr<const LocationTree>& tree() {
    static const std::shared_ptr<const LocationTree> built =
        buildLocationTree(bench::bundledView(), loadCityProminence()).value();
    return built;
}

// The folded texts of every column, one after another, as the search holds them.
const std::string& floorBuffer() {
    static const std::string buffer = [] {
        std::string all;
        for (const LocationSearchColumn* column :
             {&tree()->countryColumn(), &tree()->regionColumn(), &tree()->cityColumn()}) {
            all += column->folded;
            all += column->codes;
        }
        return all;
    }();
    return buffer;
}

void BM_Search(benchmark::State& state, const char* query) {
    const auto& catalogue = tree();
    const QString text = QString::fromUtf8(query);
    for (auto _ : state) {
        LocationSearchResults results = searchLocations(catalogue, text);
        benchmark::DoNotOptimize(results);
    }
}

void BM_MemmemFloor(benchmark::State& state, const char* query) {
    const std::string& buffer = floorBuffer();
    const std::string folded = QString::fromUtf8(query).toLower().toStdString();
    for (auto _ : state) {
        size_t hits = 0;
        const char* at = buffer.data();
        const char* end = buffer.data() + buffer.size();
        while ((at = static_cast<const char*>(::memmem(at, static_cast<size_t>(end - at),
                                                       folded.data(), folded.size()))) != nullptr) {
            ++hits;
            at += folded.size();
        }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["buffer_MiB"] = static_cast<double>(buffer.size()) / (1024.0 * 1024.0);
}

// Decoding the text, reading the records and building the tree, as a worker does
// for every catalogue it installs; the tree's resident size is what stays.
void BM_BuildTree(benchmark::State& state) {
    double heldMiB = 0;
    double countedMiB = 0;
    const CityProminence prominence = loadCityProminence();
    for (auto _ : state) {
        const double before = bench::residentMiB();
        auto built = buildLocationTree(bench::bundledView(), prominence).value();
        state.PauseTiming();
        heldMiB = bench::residentMiB() - before;
        countedMiB = static_cast<double>(built->heldBytes()) / (1024.0 * 1024.0);
        state.ResumeTiming();
        benchmark::DoNotOptimize(built);
    }
    state.counters["tree_rss_MiB"] = heldMiB;
    state.counters["tree_bytes_MiB"] = countedMiB;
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
VELMORA_QUERY(b, "b");
VELMORA_QUERY(sa, "sa");
VELMORA_QUERY(san, "san");
VELMORA_QUERY(new, "new");
VELMORA_QUERY(new_york, "new york");
VELMORA_QUERY(tx, "tx");
VELMORA_QUERY(uk, "uk");
VELMORA_QUERY(paris, "paris");
VELMORA_QUERY(zurich, "zurich");
VELMORA_QUERY(zzzz, "zzzz");
BENCHMARK(BM_BuildTree)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
