// The app's JSON parse on the shapes that cost an insertion-ordered object the most,
// each beside nlohmann::json::parse of the same bytes (sorted objects, the floor) and
// ordered_json::parse (the ordered tree built by inserting one member at a time):
// - one object of 80,000 keys (848 KiB), where each insertion searches the keys
//   before it;
// - 250 objects nested through their first member, each with 68 keys after it
//   (146 KiB), where each growing object copies the deep part it holds;
// - the 521 KiB wide and deep /locations answer of the record tests;
// - the built-in catalogue as delivered.
#include "core/json_support.h"
#include "hostile_locations.h"
#include "json_shapes.h"
#include "providers/location_catalogue_store.h"

#include <QByteArray>
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace {

using namespace velmora;

std::string builtInCatalogue() {
    const QByteArray text = readBundledLocations().value_or(QByteArray());
    return text.toStdString();
}

using Text = std::string (*)();

std::string wideObject() {
    return testing::wideObjectText(80'000);
}
std::string deepThenWide() {
    return testing::deepThenWideText(250, 68);
}
std::string wideDeepAnswer() {
    return testing::wideDeepAnswer();
}

template <typename Parse>
void parseRepeatedly(benchmark::State& state, const std::string& text, Parse parse) {
    if (parse(std::string_view(text)).is_discarded()) {
        state.SkipWithError("the text does not parse");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(parse(std::string_view(text)));
    }
    state.counters["text_KiB"] = static_cast<double>(text.size()) / 1024.0;
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

Json appParse(std::string_view text) {
    return parseJson(text);
}

void BM_ParseJson(benchmark::State& state, Text makeText) {
    parseRepeatedly(state, makeText(), appParse);
}

void BM_OrderedJsonParse(benchmark::State& state, Text makeText) {
    parseRepeatedly(state, makeText(), [](std::string_view text) {
        return nlohmann::ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
    });
}

void BM_PlainJsonParse(benchmark::State& state, Text makeText) {
    parseRepeatedly(state, makeText(), [](std::string_view text) {
        return nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    });
}

// How the time grows with the text: from 80,000 keys to 2.4 million (29 MiB), and from
// the 521 KiB wide and deep answer to one of the 32 MiB a /locations answer may be.
void BM_ParseJsonWideObjectOfKeys(benchmark::State& state) {
    parseRepeatedly(state, testing::wideObjectText(static_cast<size_t>(state.range(0))), appParse);
}
void BM_ParseJsonWideDeepAnswerOfKiB(benchmark::State& state) {
    parseRepeatedly(state, testing::wideDeepAnswer(static_cast<size_t>(state.range(0)) * 1024),
                    appParse);
}

BENCHMARK_CAPTURE(BM_ParseJson, wide_80k_keys, wideObject)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlainJsonParse, wide_80k_keys, wideObject)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OrderedJsonParse, wide_80k_keys, wideObject)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_ParseJson, deep_250_then_wide, deepThenWide)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlainJsonParse, deep_250_then_wide, deepThenWide)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OrderedJsonParse, deep_250_then_wide, deepThenWide)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_ParseJson, wide_deep_answer, wideDeepAnswer)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlainJsonParse, wide_deep_answer, wideDeepAnswer)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OrderedJsonParse, wide_deep_answer, wideDeepAnswer)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_ParseJson, built_in_catalogue, builtInCatalogue)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlainJsonParse, built_in_catalogue, builtInCatalogue)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OrderedJsonParse, built_in_catalogue, builtInCatalogue)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_ParseJsonWideObjectOfKeys)
    ->Arg(80'000)
    ->Arg(800'000)
    ->Arg(2'400'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseJsonWideDeepAnswerOfKiB)
    ->Arg(521)
    ->Arg(5 * 1024)
    ->Arg(32 * 1024)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
