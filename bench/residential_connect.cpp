// The residential connect in the app's real window (its QML offscreen, over the app
// context) against the stand-in stack: the real native host on its macOS backend in
// this process, the real helper in front of the fake networksetup, the forwarder and a
// real SOCKS5 gateway whose exit the stand-in's echo places in the United States.
//
// Signed in, with Los Angeles chosen and the one-time administrator approval already
// explained, each iteration presses Connect and waits until the connection details
// sheet shows the exit address: that span is the iteration's time. The counters split
// it into its waits, in milliseconds (mean over the iterations), as the app logs them
// under velmora.steps:
// - "press": from the mouse button going down to the start of the holder's connect;
// - the holder's steps in order: host check (the host holds no connection), direct
//   address, service session (/connect), native start, exit inspection, confirmation,
//   recent connection, usage (the quota refresh), low-data check;
// - "sheet": from the end of the holder's connect to the sheet's rows on screen;
// - host.*: the native host's own steps inside "native start" (engine check,
//   forwarder, settings read, record, settings applied through the helper), "exit
//   inspection" (forwarder alive, echo through the forwarder) and "confirmation"
//   (forwarder alive, settings read).
// Between iterations the sheet is closed and the connection ended.
#include "core/step_clock.h"
#include "location_choice.h"
#include "platform/credential_store.h"
#include "platform/preferences_store.h"
#include "proxy_servers.h"
#include "real_host_stack.h"
#include "standin_fixtures.h"
#include "task_runner.h"
#include "ui/app_context.h"
#include "ui/ui_setup.h"
#include "window_driver.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

Q_IMPORT_QML_PLUGIN(Velmora_UiPlugin)

namespace {

using namespace std::chrono_literals;
using velmora::testing::MicrosocksServer;
using velmora::testing::ProxyCredentials;
using velmora::testing::RealHostStack;
using velmora::testing::StandinServer;
using velmora::testing::WindowDriver;

const ProxyCredentials kGatewayLogin{"velmora-res", "res-pass-2025"};

// The step lines the app logs, each with the moment it arrived on the bench's clock.
struct StepLine {
    std::string flow;
    std::string step;
    double milliseconds = 0;
    double at = 0;
};

QElapsedTimer& benchClock() {
    static QElapsedTimer clock;
    return clock;
}

double nowMs() {
    return static_cast<double>(benchClock().nsecsElapsed()) / 1e6;
}

std::vector<StepLine>& stepLines() {
    static std::vector<StepLine> lines;
    return lines;
}

QtMessageHandler& otherMessages() {
    static QtMessageHandler handler = nullptr;
    return handler;
}

// "<flow> | <step> | <milliseconds> ms", as StepClock writes it; anything else goes on
// to the console.
void recordStep(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (context.category == nullptr || std::string_view(context.category) != "velmora.steps") {
        if (otherMessages() != nullptr) {
            otherMessages()(type, context, message);
        }
        return;
    }
    static const QRegularExpression form(QStringLiteral("^(.*) \\| (.*) \\| ([0-9.]+) ms$"));
    const QRegularExpressionMatch parts = form.match(message);
    if (parts.hasMatch()) {
        stepLines().push_back({parts.captured(1).toStdString(), parts.captured(2).toStdString(),
                               parts.captured(3).toDouble(), nowMs()});
    }
}

// The moment the mouse button goes down on the window: the driver waits for the button
// to rest before it clicks, and that wait is not the app's.
class PressClock : public QObject {
public:
    explicit PressClock(QQuickWindow& window) { window.installEventFilter(this); }

    std::optional<double> pressedAt;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress && !pressedAt) {
            pressedAt = nowMs();
        }
        return QObject::eventFilter(watched, event);
    }
};

// Runs the event loop, without sleeping in between, until `done` holds (checked on
// every frame and every millisecond) or `within` passes.
bool runUntil(QQuickWindow& window, const std::function<bool()>& done,
              std::chrono::milliseconds within = 20s) {
    if (done()) {
        return true;
    }
    QEventLoop loop;
    const auto check = [&] {
        if (done()) {
            loop.quit();
        }
    };
    QObject::connect(&window, &QQuickWindow::frameSwapped, &loop, check);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, check);
    poll.start(1);
    QTimer::singleShot(within, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

// The stand-in stack, the real host, and the app's window signed in at home.
class ConnectStack {
public:
    ConnectStack() {
        gateway_ = std::make_unique<MicrosocksServer>(
            MicrosocksServer::Options{.exitAddress = "127.0.0.2", .credentials = kGatewayLogin});
        standin_ = std::make_unique<StandinServer>(StandinServer::Options{
            .fixture = velmora::testing::fixtureWithResidentialGateway(*gateway_, kGatewayLogin)});
        stack_.startStack(standin_->urls());
        stack_.preferences->setBool(QStringLiteral("onboarding_complete"), true);
        stack_.preferences->setBool(QStringLiteral("macos_admin_prompt_explained"), true);

        context_ = std::make_unique<velmora::AppContext>(velmora::AppContext::Dependencies{
            .settings = velmora::testing::standinBuildSettings(*standin_),
            .timing = {},
            .credentials = std::make_shared<velmora::MemoryCredentialStore>()});
        const auto signedIn = velmora::testing::run(context_->auth()->login(
            QStringLiteral("demo@velmora.test"), QStringLiteral("demo-pass-2025")));
        if (signedIn.value != velmora::AuthLoginOutcome::authenticated) {
            throw std::runtime_error("the demo account did not sign in");
        }
        engine_ = std::make_unique<QQmlApplicationEngine>();
        velmora::prepareQmlEngine(*engine_);
        engine_->load(velmora::velmoraAppUrl());
        window_ = engine_->rootObjects().isEmpty()
                      ? nullptr
                      : qobject_cast<QQuickWindow*>(engine_->rootObjects().first());
        if (window_ == nullptr) {
            throw std::runtime_error("the app's window did not load");
        }
        driver_ = std::make_unique<WindowDriver>(*window_);
        if (!driver_->waitFor(QStringLiteral("residentialConnect"), 30s) ||
            !runUntil(*window_, [&] { return context_->app()->isInitialized(); })) {
            throw std::runtime_error("the residential panel did not show");
        }
        chooseLosAngeles();
    }

    ~ConnectStack() {
        driver_.reset();
        engine_.reset();
        context_.reset();
        stack_.stopStack();
    }

    QQuickWindow& window() { return *window_; }
    WindowDriver& driver() { return *driver_; }
    velmora::AppProvider& residential() { return *context_->app(); }

    // Closes the sheet and ends the connection, as the dashboard's Disconnect does.
    bool disconnect() {
        if (!driver_->click(QStringLiteral("connectionDetailsClose")) || !driver_->waitUntil([&] {
                return !driver_->find(QStringLiteral("connectionDetailsRows"));
            })) {
            return false;
        }
        velmora::testing::run(residential().disconnect());
        return !residential().isConnected() && stack_.sandbox.forwarderPids().empty();
    }

private:
    // The built-in catalogue's cities have names only.
    void chooseLosAngeles() {
        if (!velmora::testing::selectLocation(residential(), "US", "CA", "Los Angeles")) {
            throw std::runtime_error("Los Angeles is not in the catalogue");
        }
    }

    std::unique_ptr<MicrosocksServer> gateway_;
    std::unique_ptr<StandinServer> standin_;
    RealHostStack stack_;
    std::unique_ptr<velmora::AppContext> context_;
    std::unique_ptr<QQmlApplicationEngine> engine_;
    QQuickWindow* window_ = nullptr;
    std::unique_ptr<WindowDriver> driver_;
};

// A step's name as a counter: "exit inspection" gives "exit_inspection".
std::string counterName(std::string name) {
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
}

// Adds this connect's waits to `sums`; false when the holder's steps are missing.
bool addWaits(double pressedAt, double sheetAt, std::map<std::string, double>& sums) {
    const StepLine* first = nullptr;
    const StepLine* last = nullptr;
    for (const StepLine& line : stepLines()) {
        if (line.flow == "residential connect") {
            first = first ? first : &line;
            last = &line;
            sums[counterName(line.step)] += line.milliseconds;
        } else {
            // "native connect" and its steps: host.connect.<step>.
            const std::string call = line.flow.substr(line.flow.find(' ') + 1);
            sums[counterName("host." + call + "." + line.step)] += line.milliseconds;
        }
    }
    if (first == nullptr) {
        return false;
    }
    sums["press"] += first->at - first->milliseconds - pressedAt;
    sums["sheet"] += sheetAt - last->at;
    return true;
}

void BM_ResidentialConnectToDetailsSheet(benchmark::State& state) {
    std::unique_ptr<ConnectStack> stack;
    try {
        stack = std::make_unique<ConnectStack>();
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    QLoggingCategory::setFilterRules(QStringLiteral("velmora.steps.debug=true"));
    otherMessages() = qInstallMessageHandler(recordStep);
    std::map<std::string, double> sums;
    for (auto _ : state) {
        WindowDriver& ui = stack->driver();
        // Clickable, and no screen transition running (the click would wait for it).
        ui.waitUntil([&] {
            const QQuickItem* button = ui.find(QStringLiteral("residentialConnect"));
            const QQuickItem* screens = ui.find(QStringLiteral("routeStack"));
            return button && button->isEnabled() && screens && !screens->property("busy").toBool();
        });
        stepLines().clear();
        PressClock press(stack->window());
        const bool shown =
            ui.click(QStringLiteral("residentialConnect")) && runUntil(stack->window(), [&] {
                return ui.find(QStringLiteral("connectionDetailsRows")) != nullptr;
            });
        const double sheetAt = nowMs();
        if (!shown || !press.pressedAt || !addWaits(*press.pressedAt, sheetAt, sums)) {
            state.SkipWithError("the connection details never showed");
            break;
        }
        state.SetIterationTime((sheetAt - *press.pressedAt) / 1000);
        if (!stack->disconnect()) {
            state.SkipWithError("the connection did not end");
            break;
        }
    }
    qInstallMessageHandler(otherMessages());
    QLoggingCategory::setFilterRules(QString());
    for (const auto& [wait, total] : sums) {
        state.counters[wait] = total / static_cast<double>(state.iterations());
    }
}
BENCHMARK(BM_ResidentialConnectToDetailsSheet)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (::geteuid() == 0) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    QGuiApplication application(argc, argv);
    velmora::prepareApplicationLook(application);
    benchClock().start();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
