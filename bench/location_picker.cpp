// The location picker with the full built-in catalogue, drawn in a window:
// how long from an applied query to the frame that shows its results, and from
// a tap on a card's expand button to the frame that shows its rows. The 70 ms
// search debounce is not part of the figure (it is set to zero here); the first
// query, which also prepares the search index, is measured on its own.
#include "bench_catalogue.h"
#include "platform/credential_store.h"
#include "platform/preferences_store.h"
#include "platform/url_opener.h"
#include "providers/app_provider.h"
#include "ui/app_context.h"
#include "ui/controllers/location_picker_controller.h"
#include "ui/ui_setup.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>
#include <benchmark/benchmark.h>
#include <memory>

Q_IMPORT_QML_PLUGIN(Velmora_UiPlugin)

namespace {

using namespace velmora;

struct Stage {
    QQuickWindow* window = nullptr;
    QQuickItem* picker = nullptr;
    LocationPickerController* controller = nullptr;
    QQuickItem* list = nullptr;
};

Stage& stage() {
    static Stage shared;
    return shared;
}

// Runs `action` and waits until the window has drawn the frame after it; the
// time in seconds.
double secondsToFrame(const std::function<void()>& action) {
    QQuickWindow* window = stage().window;
    QEventLoop loop;
    QObject::connect(window, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    action();
    window->update();
    loop.exec();
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

void settle() {
    secondsToFrame([] {});
}

void search(const QString& text) {
    // The debounce is zero: the query applies on the next turn of the loop.
    stage().controller->setSearchText(text);
}

void BM_TypeToRenderedResults(benchmark::State& state, const char* query) {
    Stage& s = stage();
    for (auto _ : state) {
        s.controller->clearSearch();
        settle();
        state.SetIterationTime(secondsToFrame([&] { search(QString::fromUtf8(query)); }));
    }
    state.counters["rows"] = s.controller->rows().rowCount();
}

// The same without drawing: from the query to the rebuilt list of lines.
void BM_TypeToRows(benchmark::State& state, const char* query) {
    Stage& s = stage();
    const QString text = QString::fromUtf8(query);
    for (auto _ : state) {
        state.PauseTiming();
        s.controller->clearSearch();
        settle();
        state.ResumeTiming();
        search(text);
        while (s.controller->appliedQuery() != text) {
            QCoreApplication::processEvents();
        }
    }
}

int rowTitled(const QString& title) {
    const auto& rows = stage().controller->rows();
    for (int row = 0; row < rows.rowCount(); ++row) {
        if (rows.data(rows.index(row), LocationPickerRows::TitleRole).toString() == title) {
            return row;
        }
    }
    return -1;
}

void showRow(int row) {
    QMetaObject::invokeMethod(stage().list, "positionViewAtIndex", Q_ARG(int, row),
                              Q_ARG(int, 1 /* ListView.Beginning */));
    settle();
}

// Expands the country card (or, in search results, the region card) titled
// `title` while it is at the top of the list.
void BM_ExpandToRenderedRows(benchmark::State& state, const char* query, const char* title) {
    Stage& s = stage();
    s.controller->clearSearch();
    if (*query) {
        search(QString::fromUtf8(query));
        while (s.controller->appliedQuery() != QString::fromUtf8(query)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }
    settle();
    const int row = rowTitled(QString::fromUtf8(title));
    if (row < 0) {
        state.SkipWithError("no such card");
        return;
    }
    int added = 0;
    for (auto _ : state) {
        showRow(row);
        const int before = s.controller->rows().rowCount();
        state.SetIterationTime(secondsToFrame([&] { s.controller->toggleExpanded(row); }));
        added = s.controller->rows().rowCount() - before;
        state.PauseTiming();
        s.controller->toggleExpanded(row);
        settle();
        state.ResumeTiming();
    }
    state.counters["rows_added"] = added;
}

void BM_FirstQueryWithIndex(benchmark::State& state) {
    Stage& s = stage();
    for (auto _ : state) {
        // A fresh picker over a fresh copy of the catalogue prepares its index again.
        state.PauseTiming();
        AppContext::current()->app()->installLocations(decodeLocations(bench::bundledView()));
        s.controller->clearSearch();
        settle();
        state.ResumeTiming();
        state.SetIterationTime(secondsToFrame([] { search(QStringLiteral("san")); }));
    }
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    qputenv("QSG_RENDER_LOOP", "basic");
    QGuiApplication application(argc, argv);
    prepareApplicationLook(application);
    PreferencesStore::setInstance(makeMemoryPreferencesStore());
    UrlOpener::setInstance(std::make_shared<MemoryUrlOpener>());
    Timing timing;
    timing.searchDebounce = std::chrono::milliseconds(0);
    AppContext context({.settings = BuildSettings::compiled(),
                        .timing = timing,
                        .credentials = std::make_shared<MemoryCredentialStore>()});
    context.app()->installLocations(decodeLocations(bench::bundledView()));

    QQmlEngine engine;
    prepareQmlEngine(engine);
    QQmlComponent component(&engine);
    component.setData("import Velmora.Ui\nLocationPicker { width: 720; height: 700 }", {});
    QQuickWindow window;
    window.resize(720, 700);
    auto* picker = qobject_cast<QQuickItem*>(component.create());
    if (!picker) {
        qCritical() << component.errors();
        return 1;
    }
    picker->setParentItem(window.contentItem());
    window.show();
    stage() = {&window, picker, picker->property("controller").value<LocationPickerController*>(),
               picker->findChild<QQuickItem*>(QStringLiteral("pickerList"))};
    settle();

    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("BM_TypeToRenderedResults/san", BM_TypeToRenderedResults, "san")
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(20);
    benchmark::RegisterBenchmark("BM_TypeToRenderedResults/new_york", BM_TypeToRenderedResults,
                                 "new york")
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(20);
    benchmark::RegisterBenchmark("BM_TypeToRenderedResults/a", BM_TypeToRenderedResults, "a")
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(20);
    benchmark::RegisterBenchmark("BM_TypeToRows/san", BM_TypeToRows, "san")
        ->Unit(benchmark::kMillisecond)
        ->Iterations(20);
    benchmark::RegisterBenchmark("BM_TypeToRows/a", BM_TypeToRows, "a")
        ->Unit(benchmark::kMillisecond)
        ->Iterations(20);
    benchmark::RegisterBenchmark("BM_ExpandToRenderedRows/united_states", BM_ExpandToRenderedRows,
                                 "", "United States")
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(20);
    benchmark::RegisterBenchmark("BM_ExpandToRenderedRows/england_3458_cities",
                                 BM_ExpandToRenderedRows, "england", "England")
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(20);
    benchmark::RegisterBenchmark("BM_FirstQueryWithIndex", BM_FirstQueryWithIndex)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete picker;
    return 0;
}
