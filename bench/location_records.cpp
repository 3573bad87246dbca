// The location record readers on answers made to be expensive (places nested
// through their "city" member: a chain 10,000 deep built in memory, and a 521 KiB
// wide and deep /locations answer read as the service client reads it), against
// the same readers on the built-in catalogue; and the size of the compact cache
// text of the built-in catalogue. Each read reports the high-water mark of the
// resident memory above where it stood before the read (peak_MiB).
#include "core/json_support.h"
#include "hostile_locations.h"
#include "models/location.h"
#include "providers/location_catalogue_store.h"

#include <QByteArray>
#include <QList>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

#include <malloc.h>

namespace {

using namespace velmora;

// The built-in catalogue as delivered.
std::string_view builtInText() {
    static const QByteArray text = readBundledLocations().value_or(QByteArray());
    return {text.constData(), static_cast<size_t>(text.size())};
}

// A line of /proc/self/status such as "VmHWM:   1234 kB", in MiB.
double statusMiB(const char* field) {
    double kib = 0;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status) != nullptr) {
            if (std::strncmp(line, field, std::strlen(field)) == 0) {
                std::sscanf(line + std::strlen(field), "%lf", &kib);
            }
        }
        std::fclose(status);
    }
    return kib / 1024.0;
}

// The resident memory's high-water mark during `work` above where it stood before,
// in MiB. Freed heap is given back first, or `work` could reuse it unseen; writing 5
// to clear_refs starts the mark afresh.
template <typename Work> double peakGrowthMiB(Work&& work) {
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const double before = statusMiB("VmRSS:");
    work();
    return statusMiB("VmHWM:") - before;
}

// The countries of a /locations answer as the service client reads them.
QList<LocationCountry> readAnswer(const std::string& text) {
    QList<LocationCountry> countries;
    const Json answer = parseJson(text);
    if (const Json* list = member(answer, "locations"); list != nullptr && list->is_array()) {
        for (const Json& element : *list) {
            countries.append(LocationCountry::fromJson(element));
        }
    }
    return countries;
}

void BM_ReadDeepChain(benchmark::State& state) {
    const Json country = testing::deepCountry(static_cast<int>(state.range(0)));
    state.counters["peak_MiB"] =
        peakGrowthMiB([&] { benchmark::DoNotOptimize(LocationCountry::fromJson(country)); });
    for (auto _ : state) {
        benchmark::DoNotOptimize(LocationCountry::fromJson(country));
    }
}

void BM_ReadWideDeepAnswer(benchmark::State& state) {
    const std::string text = testing::wideDeepAnswer();
    state.counters["answer_KiB"] = static_cast<double>(text.size()) / 1024.0;
    state.counters["peak_MiB"] = peakGrowthMiB([&] { benchmark::DoNotOptimize(readAnswer(text)); });
    for (auto _ : state) {
        benchmark::DoNotOptimize(readAnswer(text));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

// The floor for the answer above: parsing it alone.
void BM_ParseWideDeepAnswer(benchmark::State& state) {
    const std::string text = testing::wideDeepAnswer();
    for (auto _ : state) {
        benchmark::DoNotOptimize(parseJson(text));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

// The built-in catalogue's records, read the same way, for scale.
void BM_ReadBuiltInCatalogue(benchmark::State& state) {
    state.counters["peak_MiB"] =
        peakGrowthMiB([] { benchmark::DoNotOptimize(decodeLocations(builtInText())); });
    for (auto _ : state) {
        benchmark::DoNotOptimize(decodeLocations(builtInText()));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(builtInText().size()));
}

// The cache text the built-in catalogue is written as after a merge.
void BM_CompactCatalogueText(benchmark::State& state) {
    const QList<LocationCountry> countries = decodeLocations(builtInText());
    size_t size = 0;
    for (auto _ : state) {
        const std::string text = compactJson(countries);
        size = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["asset_bytes"] = static_cast<double>(builtInText().size());
    state.counters["compact_bytes"] = static_cast<double>(size);
}

BENCHMARK(BM_ReadDeepChain)->Arg(1000)->Arg(2000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadWideDeepAnswer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseWideDeepAnswer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBuiltInCatalogue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompactCatalogueText)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
