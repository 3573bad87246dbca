// The service's catalogue applied in the background: a holder that shows a small
// catalogue fetches /locations of the full catalogue's size from the stand-in, reads
// and merges it and swaps it in. Measured: the longest stretch the event loop was
// kept busy meanwhile, side by side with the longest stretch of the same loop over
// the same time with nothing to do (its floor on this machine), and the whole
// refresh's duration.
#include "bench_catalogue.h"
#include "loop_watch.h"
#include "platform/credential_store.h"
#include "platform/preferences_store.h"
#include "providers/app_provider.h"
#include "providers/auth_provider.h"
#include "standin_server.h"
#include "task_runner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

using namespace velmora;
using velmora::testing::StandinServer;

// A stand-in whose /locations is the whole built-in catalogue.
StandinServer& fullCatalogueService() {
    static StandinServer server([] {
        nlohmann::ordered_json fixture = StandinServer::defaultFixture();
        fixture["locations_from_catalogue"] = true;
        return StandinServer::Options{.fixture = fixture};
    }());
    return server;
}

// Runs the event loop until `done` holds or `limit` has passed.
template <typename Done> void spinUntil(Done done, std::chrono::milliseconds limit) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < limit.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

QList<LocationCountry> smallCatalogue() {
    return decodeLocations(R"([{"code":"FR","name":"France","cities":["Paris"]}])");
}

void BM_ServiceRefreshStall(benchmark::State& state) {
    QTemporaryDir dataHome;
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
    PreferencesStore::setInstance(makeMemoryPreferencesStore());
    StandinServer& service = fullCatalogueService();
    AuthProvider auth(std::make_shared<MemoryCredentialStore>(),
                      QString::fromStdString(service.apiUrl()));
    const auto outcome =
        velmora::testing::run(auth.login(u"demo@velmora.test"_qs, u"demo-pass-2025"_qs));
    if (outcome.value != AuthLoginOutcome::authenticated) {
        state.SkipWithError("could not sign in to the stand-in");
        return;
    }
    double refreshMs = 0;
    double longestMs = 0;
    double longestCpuMs = 0;
    double idleLongestMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto provider = std::make_unique<AppProvider>();
        provider->setAuthProvider(&auth);
        provider->installLocations(smallCatalogue());
        state.ResumeTiming();
        QElapsedTimer refreshing;
        refreshing.start();
        bench::LoopWatch watch;
        provider->startLocationRefresh();
        spinUntil([&] { return provider->locationTree()->countryCount() > 1; },
                  std::chrono::seconds(60));
        // The old catalogue goes and the cache write finishes under the watch too.
        spinUntil([] { return false; }, std::chrono::milliseconds(300));
        const double elapsed = static_cast<double>(refreshing.nsecsElapsed()) / 1e6;
        longestMs = std::max(longestMs, watch.longestWallMs());
        longestCpuMs = std::max(longestCpuMs, watch.longestCpuMs());
        refreshMs = std::max(refreshMs, elapsed - 300);
        if (provider->locationTree()->countryCount() <= 1) {
            state.SkipWithError("the refresh did not arrive");
            break;
        }
        state.PauseTiming();
        provider.reset();
        bench::LoopWatch idle; // the same loop with nothing to do, as long
        spinUntil([] { return false; }, std::chrono::milliseconds(static_cast<int>(elapsed)));
        idleLongestMs = std::max(idleLongestMs, idle.longestWallMs());
        state.ResumeTiming();
    }
    state.counters["longest_ui_stretch_ms"] = longestMs;
    state.counters["longest_ui_stretch_cpu_ms"] = longestCpuMs;
    state.counters["idle_loop_longest_stretch_ms"] = idleLongestMs;
    state.counters["refresh_ms"] = refreshMs;
    PreferencesStore::setInstance(nullptr);
}

BENCHMARK(BM_ServiceRefreshStall)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
