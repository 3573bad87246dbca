// Every screen and state of the app's shell, reached in the real app window against
// the stand-in service by route and controller calls, the way a user's actions would.
// What happens at each state is the caller's: the screenshot tool grabs the window,
// the screen audit checks it.
#include "scenes.h"

#include "config/build_settings.h"
#include "platform/credential_store.h"
#include "platform/method_channel.h"
#include "platform/preferences_store.h"
#include "platform/url_opener.h"
#include "services/native_vpn_controller.h"
#include "services/platform_capabilities.h"
#include "standin_server.h"
#include "ui/app_context.h"
#include "ui/controllers/add_proxy_controller.h"
#include "ui/controllers/dashboard_controller.h"
#include "ui/controllers/location_picker_controller.h"
#include "ui/controllers/velmora_browser.h"
#include "ui/ui_setup.h"

#include <QCoroTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>
#include <cstdio>
#include <memory>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using velmora::AppContext;

// Hands nothing to a browser; takes its time and then refuses, so that the
// update screen's busy state and its error can both be seen.
class SlowRefusingOpener : public velmora::UrlOpener {
public:
    QCoro::Task<bool> openExternal(QUrl) override {
        co_await QCoro::sleepFor(1500ms);
        co_return false;
    }
};

// A native host that takes its time over every call, and one that knows none.
QCoro::Task<velmora::Json> heldHost(QString, velmora::Json) {
    co_await QCoro::sleepFor(30s);
    co_return velmora::Json();
}

QCoro::Task<velmora::Json> refusingHost(QString method, velmora::Json) {
    throw velmora::MissingPluginException(velmora::kVpnChannel, method);
    co_return velmora::Json();
}

// What the scripted host of the dashboard scenes reports. Built outside the
// coroutines: GCC 12 mis-compiles braced lists inside them.
// `accountId`: the account that made it; the demo account (1001) adopts only its own.
velmora::Json residentialSnapshot(const char* phase, const char* accountId = "1001") {
    return {{"phase", phase},      {"connectionType", "residential"},
            {"sessionId", 41},     {"accountId", accountId},
            {"countryCode", "US"}, {"country", "United States"},
            {"state", "Texas"},    {"city", "Austin"},
            {"protocol", "socks5"}};
}

// Looks of the residential panel that need a connect in flight or an account
// without data.
QVariantMap connectingLook() {
    return {{"busy", true},
            {"canConnect", false},
            {"statusTitle", QStringLiteral("Proxy connecting...")}};
}

QVariantMap noDataLook() {
    return {{"hasData", false},
            {"canConnect", false},
            {"selectorSubtitle", QStringLiteral("Residential GB is required")}};
}

velmora::Json manualSnapshot() {
    return {{"phase", "connected"}, {"connectionType", "manual"}, {"profileId", "office"}};
}

class SceneScript;
velmora::MethodChannel::Handler scriptedHost(SceneScript* script);

class SceneScript {
public:
    SceneScript(QQuickWindow& window, AppContext& context, velmora::screens::SceneHook atScene,
                velmora::testing::StandinServer& standin)
        : window_(window)
        , context_(context)
        , atScene_(std::move(atScene))
        , standin_(standin) {}

    QCoro::Task<int> run() {
        resize(1180, 780);
        co_await QCoro::sleepFor(450ms);
        scene("01-splash");

        co_await untilRoute(QStringLiteral("/onboarding"));
        for (int page = 0; page < 4; ++page) {
            item("onboardingPager")->setProperty("currentIndex", page);
            co_await QCoro::sleepFor(700ms);
            scene(QStringLiteral("02-onboarding-slide-%1").arg(page));
        }
        resize(560, 640);
        co_await QCoro::sleepFor(500ms);
        scene("02-onboarding-slide-3-small-window");
        resize(1180, 780);

        co_await updateScreens();

        context_.navigator()->replace(QStringLiteral("/home"));
        co_await QCoro::sleepFor(600ms);
        scene("04-home-signed-out");
        co_await velmora::openVelmoraBrowser(item("homeContent"), QStringLiteral("/wallet"), true);
        co_await QCoro::sleepFor(300ms);
        scene("05-message-bar-signed-out-purchase");

        co_await context_.auth()->login(QStringLiteral("demo@velmora.test"),
                                        QStringLiteral("demo-pass-2025"));
        co_await QCoro::sleepFor(3500ms); // the message bar has gone
        scene("04-home-signed-in");

        context_.navigator()->push(QStringLiteral("/login"));
        co_await QCoro::sleepFor(600ms);
        scene("06-login-route");
        context_.navigator()->replace(QStringLiteral("/verify-email"),
                                      QStringLiteral("demo@velmora.test"));
        co_await QCoro::sleepFor(600ms);
        scene("06-verify-email-route");
        context_.navigator()->pop();
        co_await QCoro::sleepFor(600ms);

        co_await sessionScreens();
        co_await homeScreens();
        co_await addProxyScreens();
        co_await profileViews();
        co_await dashboardScreens();
        co_await marketplace();
        co_return failures_;
    }

private:
    QCoro::Task<> updateScreens() {
        const QVariantMap optional = {
            {"versionName", "2.0.0"},
            {"title", "Velmora 2.0"},
            {"releaseNotes", "Static leases, a new dashboard and faster location search."},
            {"downloadUrl", "https://velmora.test/download/velmora-2.0.0.dmg"},
            {"forceUpdate", false}};
        QVariantMap mandatory = optional;
        mandatory["forceUpdate"] = true;
        mandatory["title"] = "   ";
        mandatory["releaseNotes"] = "";

        for (const auto& [name, arguments] :
             {std::pair{QStringLiteral("optional"), optional}, {"mandatory", mandatory}}) {
            context_.dialogs()->show(velmora::DialogHost::Update, arguments);
            for (const auto& [layout, width] :
                 {std::pair{QStringLiteral("wide"), 1180}, {QStringLiteral("narrow"), 620}}) {
                resize(width, 780);
                co_await QCoro::sleepFor(600ms);
                scene(QStringLiteral("03-update-%1-%2").arg(name, layout));
            }
            resize(1180, 780);
            co_await QCoro::sleepFor(300ms);
            QObject* controller = updateController();
            QMetaObject::invokeMethod(controller, "downloadUpdate");
            co_await QCoro::sleepFor(400ms);
            scene(QStringLiteral("03-update-%1-opening").arg(name));
            co_await QCoro::sleepFor(1500ms);
            scene(QStringLiteral("03-update-%1-refused").arg(name));
            if (name == QStringLiteral("mandatory")) {
                resize(620, 780);
                co_await QCoro::sleepFor(500ms);
                scene("03-update-mandatory-refused-narrow");
                resize(1180, 780);
            }
            // Mandatory screens cannot be closed by the user; the tool closes it.
            context_.dialogs()->close(openDialogId());
            co_await QCoro::sleepFor(400ms);
        }
        co_return;
    }

    // Sign-in, its verification overlay, the security PIN dialog and the e-mail
    // verification screen, each in the states a user meets.
    QCoro::Task<> sessionScreens() {
        co_await context_.auth()->logout();
        context_.navigator()->replace(QStringLiteral("/login"));
        co_await QCoro::sleepFor(700ms);
        scene("08-login-empty");
        resize(420, 640);
        co_await QCoro::sleepFor(400ms);
        scene("08-login-small-window");
        resize(1180, 780);

        QObject* login = screenController();
        login->setProperty("email", QStringLiteral("demo@velmora.test"));
        login->setProperty("password", QStringLiteral("not-the-password"));
        QMetaObject::invokeMethod(login, "login");
        co_await QCoro::sleepFor(900ms);
        scene("08-login-overlay");
        co_await QCoro::sleepFor(2600ms);
        scene("08-login-error-banner");
        co_await QCoro::sleepFor(3200ms); // the banner has gone

        login->setProperty("email", QStringLiteral("pin@velmora.test"));
        login->setProperty("password", QStringLiteral("pin-pass-2025"));
        login->setProperty("rememberMe", true);
        QMetaObject::invokeMethod(login, "login");
        co_await QCoro::sleepFor(3800ms);
        QObject* pin = updateController(); // the open dialog's controller
        scene("08-pin-0-digits");
        const QStringList typed = {QStringLiteral("12"), QStringLiteral("1234")};
        for (const QString& digits : typed) {
            pin->setProperty("pin", digits);
            co_await QCoro::sleepFor(400ms);
            scene(QStringLiteral("08-pin-%1-digits").arg(digits.size()));
        }
        QMetaObject::invokeMethod(pin, "verify");
        co_await QCoro::sleepFor(1200ms);
        scene("08-pin-error");
        QMetaObject::invokeMethod(pin, "cancel");
        co_await QCoro::sleepFor(600ms);
        scene("08-login-after-pin-cancelled");

        context_.navigator()->replace(QStringLiteral("/verify-email"),
                                      QStringLiteral("unverified@velmora.test"));
        co_await QCoro::sleepFor(700ms);
        scene("09-verify-countdown");
        QObject* verify = screenController();
        verify->setProperty("code", QStringLiteral("123"));
        QMetaObject::invokeMethod(verify, "verify");
        co_await QCoro::sleepFor(300ms);
        scene("09-verify-error");
        // New codes wait for the whole countdown.
        while (verify->property("resendCooldown").toInt() > 0) {
            co_await QCoro::sleepFor(500ms);
        }
        scene("09-verify-resend-ready");
        QMetaObject::invokeMethod(verify, "resend");
        co_await QCoro::sleepFor(800ms);
        scene("09-verify-info");
        resize(420, 640);
        co_await QCoro::sleepFor(400ms);
        scene("09-verify-small-window");
        resize(1180, 780);
        co_return;
    }

    // The home window in manual mode and signed in on each section, low on data,
    // the usage history in each of its states and the settings with a choice sheet.
    QCoro::Task<> homeScreens() {
        co_await context_.auth()->logout();
        context_.navigator()->replace(QStringLiteral("/home"));
        co_await QCoro::sleepFor(900ms);
        scene("10-home-manual-mode");

        co_await context_.auth()->login(QStringLiteral("demo@velmora.test"),
                                        QStringLiteral("demo-pass-2025"));
        co_await QCoro::sleepFor(900ms);
        scene("10-home-signed-in-connections");
        QObject* home = screenController();

        selectSection(home, 1);
        co_await QCoro::sleepFor(1500ms);
        scene("11-history-sessions");
        resize(640, 780);
        co_await QCoro::sleepFor(600ms);
        scene("11-history-sessions-narrow");
        resize(1180, 780);

        standin_.addFault({{"path", "/api/app/history"}, {"delay_ms", 4000}});
        selectSection(home, 1);
        co_await QCoro::sleepFor(900ms);
        scene("11-history-loading");
        co_await QCoro::sleepFor(3800ms);

        standin_.addFault({{"path", "/api/app/history"}, {"status", 200}, {"body", "{}"}});
        selectSection(home, 1);
        co_await QCoro::sleepFor(1200ms);
        scene("11-history-empty");

        standin_.addFault({{"path", "/api/app/history"}, {"status", 500}});
        selectSection(home, 1);
        co_await QCoro::sleepFor(1200ms);
        scene("11-history-unavailable");

        selectSection(home, 2);
        co_await QCoro::sleepFor(700ms);
        scene("12-settings");
        if (QQuickItem* tab = item("profileTab")) {
            tab->setProperty("defaultsOpen", true);
        }
        co_await QCoro::sleepFor(500ms);
        scene("12-settings-defaults-open");
        QObject* sheet = item("protocolField")
                             ? item("protocolField")->property("sheet").value<QObject*>()
                             : nullptr;
        if (sheet) {
            QMetaObject::invokeMethod(sheet, "open");
        }
        co_await QCoro::sleepFor(700ms);
        scene("12-settings-choice-sheet");
        if (sheet) {
            QMetaObject::invokeMethod(sheet, "close");
        }
        co_await QCoro::sleepFor(500ms);

        // Low on data: the pill and the quota card turn red.
        if (std::optional<velmora::AppAccount> account = context_.auth()->account()) {
            account->residential.remainingGb = 0.05;
            account->residential.usedGb = 9.95;
            context_.auth()->replaceAccount(*account);
        }
        selectSection(home, 1);
        co_await QCoro::sleepFor(1500ms);
        scene("13-low-data-history");
        co_await context_.auth()->refreshAccount();
        co_return;
    }

    void selectSection(QObject* home, int index) {
        if (home) {
            QMetaObject::invokeMethod(home, "selectSection", Q_ARG(int, index));
        }
    }

    // The controller of the screen on top of the route stack.
    QObject* screenController() {
        auto* stack = item("routeStack");
        auto* screen = stack ? stack->property("currentItem").value<QQuickItem*>() : nullptr;
        QObject* controller = screen ? screen->property("controller").value<QObject*>() : nullptr;
        if (!controller) {
            std::fprintf(stderr, "the current screen has no controller\n");
            ++failures_;
        }
        return controller;
    }

    QCoro::Task<> marketplace() {
        context_.navigator()->push(
            QStringLiteral("/marketplace"),
            QVariantMap{{"token", "demo+vpn@velmora.test"}, {"ssoToken", "one-time-token"}});
        co_await QCoro::sleepFor(550ms);
        scene("07-marketplace-loading");
        co_await QCoro::sleepFor(2500ms);
        scene("07-marketplace-loaded");

        // The site goes away: reloading shows the failure in the red bar.
        standin_.terminate();
        QMetaObject::invokeMethod(item("marketplaceWebView"), "reload");
        co_await QCoro::sleepFor(2500ms);
        scene("07-marketplace-load-failed");
        co_return;
    }

    // The add and edit form: empty, its checks, a saved profile, editing it.
    QCoro::Task<> addProxyScreens() {
        context_.navigator()->push(QStringLiteral("/add-proxy"));
        co_await QCoro::sleepFor(600ms);
        scene("10-add-proxy-empty");
        auto* form = window_.findChild<velmora::AddProxyController*>();
        if (!form) {
            ++failures_;
            co_return;
        }
        form->save();
        co_await QCoro::sleepFor(200ms);
        scene("10-add-proxy-required");
        form->setName(QStringLiteral("Office gateway"));
        form->setHost(QStringLiteral("proxy.office.example"));
        form->setPort(QStringLiteral("31a8"));
        form->setRequiresAuth(true);
        form->setUsername(QStringLiteral("ann"));
        form->setPassword(QStringLiteral("office-pass"));
        form->save();
        co_await QCoro::sleepFor(300ms);
        scene("10-add-proxy-invalid-port-with-credentials");
        form->setPort(QStringLiteral("3128"));
        form->save();
        co_await QCoro::sleepFor(700ms);
        scene("10-add-proxy-saved-message");

        const QVariantList stored = context_.proxy()->profileMaps();
        if (stored.isEmpty()) {
            ++failures_;
            co_return;
        }
        context_.navigator()->push(QStringLiteral("/add-proxy"), stored.first());
        co_await QCoro::sleepFor(700ms);
        scene("10-edit-proxy");
        QObject* protocols = item("protocolBox")->property("popup").value<QObject*>();
        QMetaObject::invokeMethod(protocols, "open");
        co_await QCoro::sleepFor(400ms);
        scene("10-edit-proxy-protocols");
        QMetaObject::invokeMethod(protocols, "close");
        context_.navigator()->pop();
        context_.proxy()->startDeleteProxy(stored.first().toMap().value("id").toString());
        co_await QCoro::sleepFor(3200ms); // the message bar has gone
    }

    // The profile views in a plain host window, state by state; the details
    // sheet's own inspection is held, then refused, by a stand-in host.
    QCoro::Task<> profileViews() {
        const QStringList names = {QStringLiteral("11-profile-views-rows-and-details"),
                                   QStringLiteral("11-profile-views-paused-pending-empty"),
                                   QStringLiteral("11-profile-views-loading-empty-leases-failed")};
        for (int stage = 0; stage < names.size(); ++stage) {
            velmora::MethodChannel::setMethodCallHandler(
                velmora::kVpnChannel, stage == 1 ? velmora::MethodChannel::Handler(heldHost)
                                                 : velmora::MethodChannel::Handler(refusingHost));
            QQmlComponent component(qmlEngine(window_.contentItem()),
                                    QUrl::fromLocalFile(QStringLiteral(VELMORA_PROFILE_GALLERY)));
            std::unique_ptr<QObject> gallery(
                component.createWithInitialProperties({{QStringLiteral("stage"), stage}}));
            auto* window = qobject_cast<QQuickWindow*>(gallery.get());
            if (!window) {
                std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
                ++failures_;
                co_return;
            }
            co_await QCoro::sleepFor(900ms);
            sceneIn(*window, names.at(stage));
            if (stage == 1) {
                QObject* panel = window->property("panel").value<QObject*>();
                const QVariant profiles = window->property("profiles");
                QMetaObject::invokeMethod(
                    panel, "requestDelete",
                    Q_ARG(velmora::ProfileSummary,
                          profiles.toList().at(3).value<velmora::ProfileSummary>()));
                co_await QCoro::sleepFor(500ms);
                sceneIn(*window, QStringLiteral("11-profile-views-delete-dialog"));
            }
        }
        velmora::MethodChannel::setMethodCallHandler(velmora::kVpnChannel, {});
    }

    // The proxy dashboard hosted in the window: the residential panel in each
    // of its states, the refusals, the administrator explanation, the location
    // picker and a guest's view. A scripted native host reports the connection
    // states; looks that need a connect in flight are set on the panel.
    QCoro::Task<> dashboardScreens() {
        velmora::Json& snapshot = hostSnapshot_;
        velmora::MethodChannel::setMethodCallHandler(velmora::kVpnChannel, scriptedHost(this));
        // The macOS host, whose first connect explains the administrator approval.
        velmora::PlatformCapabilities::forget();
        co_await context_.auth()->login(QStringLiteral("demo@velmora.test"),
                                        QStringLiteral("demo-pass-2025"));
        co_await context_.app()->preloadLocations();
        // The dashboard is shown on its own, above a screen without a clock: the home
        // window's ticks would reconcile the scripted connections with the stand-in,
        // which never opened them.
        context_.navigator()->replace(QStringLiteral("/login"));
        resize(1180, 780);
        co_await QCoro::sleepFor(3500ms); // the message bar has gone

        auto dashboard = hostDashboard(false);
        co_await QCoro::sleepFor(900ms);
        scene("10-dashboard-residential-idle");
        setPanel(*dashboard, connectingLook());
        co_await QCoro::sleepFor(650ms);
        scene("10-dashboard-residential-connecting");
        dashboard = hostDashboard(false);
        setPanel(*dashboard, noDataLook());
        co_await QCoro::sleepFor(600ms);
        scene("10-dashboard-residential-no-data");
        dashboard = hostDashboard(false);

        snapshot = residentialSnapshot("connected");
        co_await context_.app()->syncNativeState();
        co_await QCoro::sleepFor(600ms);
        scene("10-dashboard-residential-connected");
        auto* controller = dashboard->findChild<velmora::DashboardController*>();
        controller->toggleProxy(QStringLiteral("office"));
        co_await QCoro::sleepFor(400ms);
        scene("10-dashboard-refusal-residential-in-force");
        snapshot = residentialSnapshot("paused");
        co_await context_.app()->syncNativeState();
        co_await QCoro::sleepFor(600ms);
        scene("10-dashboard-residential-paused");
        snapshot = velmora::Json::object();
        co_await context_.app()->syncNativeState();
        co_await QCoro::sleepFor(3500ms);

        // Another account's connection, still in force: the banner that ends it.
        snapshot = residentialSnapshot("connected", "1002");
        co_await context_.coordinator()->sync();
        co_await QCoro::sleepFor(600ms);
        scene("10-dashboard-unshown-connection");
        resize(420, 560);
        co_await QCoro::sleepFor(600ms);
        scene("10-dashboard-unshown-connection-420x560");
        resize(1180, 780);
        snapshot = velmora::Json::object();
        co_await context_.coordinator()->sync();
        co_await QCoro::sleepFor(400ms);

        snapshot = manualSnapshot();
        co_await context_.proxy()->syncNativeState();
        co_await QCoro::sleepFor(600ms);
        scene("10-dashboard-manual-proxy-active");
        controller->connectResidential();
        co_await QCoro::sleepFor(400ms);
        scene("10-dashboard-refusal-active-proxy");
        snapshot = velmora::Json::object();
        co_await context_.proxy()->syncNativeState();
        const auto country = context_.app()->selectedCountry();
        context_.app()->selectCountry(std::nullopt);
        controller->connectResidential();
        co_await QCoro::sleepFor(400ms);
        scene("10-dashboard-refusal-no-location");
        context_.app()->selectCountry(country);
        co_await QCoro::sleepFor(3200ms);

        int dialog = -1;
        QObject::connect(controller->dialogs(), &velmora::DialogHost::opened,
                         [&dialog](int id) { dialog = id; });
        controller->connectResidential();
        co_await QCoro::sleepFor(600ms);
        scene("10-dashboard-admin-dialog");
        controller->dialogs()->close(dialog);
        co_await QCoro::sleepFor(400ms);

        co_await pickerScreens(*controller);
        resize(900, 800);
        controller->chooseResidentialLocation();
        co_await QCoro::sleepFor(700ms);
        scene("11-picker-compact-900x800");
        dashboard->findChild<velmora::LocationPickerController*>()->dismiss();
        co_await QCoro::sleepFor(400ms);
        resize(420, 560);
        controller->chooseResidentialLocation();
        co_await QCoro::sleepFor(700ms);
        if (auto* narrow = dashboard->findChild<velmora::LocationPickerController*>()) {
            co_await otherCitiesShown(*narrow, "11-picker-other-cities-420x560");
            narrow->dismiss();
            co_await QCoro::sleepFor(400ms);
        }
        resize(1180, 780);

        dashboard = hostDashboard(true);
        co_await QCoro::sleepFor(700ms);
        scene("10-dashboard-guest-manual");
        dashboard->findChild<velmora::DashboardController*>()->setSection(0);
        co_await QCoro::sleepFor(500ms);
        scene("10-dashboard-guest-residential");
        dashboard.reset();
        velmora::MethodChannel::setMethodCallHandler(velmora::kVpnChannel, {});
        co_return;
    }

    QCoro::Task<> pickerScreens(velmora::DashboardController& controller) {
        controller.chooseResidentialLocation();
        co_await QCoro::sleepFor(900ms);
        scene("11-picker-browsing");
        auto* picker = window_.findChild<velmora::LocationPickerController*>();
        if (!picker) {
            ++failures_;
            co_return;
        }
        // The first country, its first region and that region's first city.
        const int country = rowTitled(*picker, QStringLiteral("United States"));
        picker->toggleExpanded(country);
        picker->toggleExpanded(country + 1);
        picker->toggleFavorite(country + 2);
        co_await QCoro::sleepFor(700ms);
        scene("11-picker-expanded");
        co_await searched(*picker, QStringLiteral("york"), "11-picker-searching");
        co_await otherCitiesShown(*picker, "11-picker-other-cities");
        // Typed without its accent.
        co_await searched(*picker, QStringLiteral("Dusseldorf"), "11-picker-searching-folded");
        co_await searched(*picker, QStringLiteral("b"), "11-picker-searching-one-letter");
        co_await searched(*picker, QStringLiteral("zzzz"), "11-picker-no-results");
        picker->setSearchText(QStringLiteral("austin"));
        co_await QCoro::sleepFor(500ms);
        picker->choose(rowTitled(*picker, QStringLiteral("Austin")));
        co_await QCoro::sleepFor(700ms);
        scene("10-dashboard-residential-city-chosen");
    }

    QCoro::Task<> searched(velmora::LocationPickerController& picker, QString query,
                           const char* shot) {
        picker.setSearchText(query);
        co_await QCoro::sleepFor(700ms);
        scene(shot);
    }

    // A country with regions lists its own cities after them.
    QCoro::Task<> otherCitiesShown(velmora::LocationPickerController& picker, const char* shot) {
        picker.setSearchText(QStringLiteral("united kingdom"));
        co_await QCoro::sleepFor(700ms);
        picker.toggleExpanded(rowTitled(picker, QStringLiteral("United Kingdom")));
        co_await QCoro::sleepFor(700ms);
        scene(shot);
    }

    static int rowTitled(const velmora::LocationPickerController& picker, const QString& title) {
        const auto& rows = picker.rows();
        for (int row = 0; row < rows.rowCount(); ++row) {
            if (rows.data(rows.index(row), velmora::LocationPickerRows::TitleRole) == title) {
                return row;
            }
        }
        std::fprintf(stderr, "no picker row %s\n", qPrintable(title));
        return -1;
    }

    // A dashboard over the whole window, as the home window's first section.
    std::unique_ptr<QQuickItem> hostDashboard(bool accountRequired) {
        QQmlComponent component(qmlEngine(window_.contentItem()));
        component.setData("import QtQuick\nimport Velmora.Ui\nRectangle { color: Theme.background\n"
                          "property alias dashboard: dashboard\n"
                          "ProxyDashboard { id: dashboard; anchors.fill: parent } }",
                          {});
        std::unique_ptr<QQuickItem> host(qobject_cast<QQuickItem*>(component.beginCreate(
            qmlContext(window_.contentItem()) ? qmlContext(window_.contentItem())
                                              : qmlEngine(window_.contentItem())->rootContext())));
        if (!host) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            ++failures_;
            return host;
        }
        host->property("dashboard")
            .value<QQuickItem*>()
            ->setProperty("accountRequired", accountRequired);
        component.completeCreate();
        host->setParent(window_.contentItem());
        host->setParentItem(window_.contentItem());
        host->setZ(100);
        host->setSize(window_.contentItem()->size());
        QObject::connect(
            window_.contentItem(), &QQuickItem::widthChanged, host.get(),
            [item = host.get(), this] { item->setSize(window_.contentItem()->size()); });
        QObject::connect(
            window_.contentItem(), &QQuickItem::heightChanged, host.get(),
            [item = host.get(), this] { item->setSize(window_.contentItem()->size()); });
        return host;
    }

    void setPanel(QQuickItem& host, const QVariantMap& values) {
        auto* panel = host.findChild<QQuickItem*>(QStringLiteral("residentialPanel"));
        if (!panel) {
            ++failures_;
            return;
        }
        for (auto value = values.begin(); value != values.end(); ++value) {
            panel->setProperty(qPrintable(value.key()), value.value());
        }
    }

    QCoro::Task<> untilRoute(QString route) {
        for (int attempt = 0; attempt < 100 && context_.navigator()->currentRoute() != route;
             ++attempt) {
            co_await QCoro::sleepFor(100ms);
        }
        co_await QCoro::sleepFor(700ms);
    }

    QQuickItem* item(const char* objectName) {
        auto* found = window_.findChild<QQuickItem*>(QString::fromLatin1(objectName));
        if (!found) {
            std::fprintf(stderr, "no item named %s\n", objectName);
            ++failures_;
        }
        return found;
    }

    QObject* updateController() {
        for (QQuickItem* candidate : window_.findChildren<QQuickItem*>()) {
            if (QObject* controller = candidate->property("controller").value<QObject*>();
                controller && candidate->property("dialogId").isValid()) {
                return controller;
            }
        }
        ++failures_;
        return nullptr;
    }

    int openDialogId() {
        for (QQuickItem* candidate : window_.findChildren<QQuickItem*>()) {
            if (const QVariant id = candidate->property("dialogId"); id.isValid()) {
                return id.toInt();
            }
        }
        return -1;
    }

    void resize(int width, int height) { window_.resize(width, height); }

    void scene(const QString& name) { sceneIn(window_, name); }

    void sceneIn(QQuickWindow& window, const QString& name) {
        if (!atScene_(window, name)) {
            ++failures_;
        }
    }

    QQuickWindow& window_;
    AppContext& context_;
    velmora::screens::SceneHook atScene_;
    velmora::testing::StandinServer& standin_;
    int failures_ = 0;

public:
    // The connection state the dashboard scenes' host reports.
    velmora::Json hostSnapshot_ = velmora::Json::object();
};

velmora::MethodChannel::Handler scriptedHost(SceneScript* script) {
    return [script](QString method, velmora::Json) -> QCoro::Task<velmora::Json> {
        if (method == u"getConnectionState") {
            co_return velmora::Json(script->hostSnapshot_); // a copy: co_return moves
        }
        if (method == u"getPlatformCapabilities") {
            co_return velmora::Json{
                {"backend", "macos"}, {"webRtcProtection", true}, {"administratorApproval", true}};
        }
        co_return velmora::Json(method == u"disconnectProxy");
    };
}

} // namespace

namespace velmora::screens {

void prepareSceneProcess() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    if (::geteuid() == 0) {
        // Chromium refuses to sandbox its renderers as root.
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    // Animations follow the clock, not frames: a slow software GL renders few
    // frames, and the states must still have settled when they are looked at.
    qputenv("QSG_USE_SIMPLE_ANIMATION_DRIVER", "1");
    qputenv("QSG_RENDER_LOOP", "basic");
    prepareWebView();
}

int playScenes(const SceneHook& atScene) {
    velmora::testing::StandinServer standin;
    PreferencesStore::setInstance(makeMemoryPreferencesStore());
    UrlOpener::setInstance(std::make_shared<SlowRefusingOpener>());
    BuildSettings settings = BuildSettings::compiled();
    settings.webOrigin = QString::fromStdString(standin.baseUrl());
    AppContext context({.settings = settings,
                        .timing = {},
                        .credentials = std::make_shared<MemoryCredentialStore>()});

    QQmlApplicationEngine engine;
    prepareQmlEngine(engine);
    engine.load(velmoraAppUrl());
    auto* window = engine.rootObjects().isEmpty()
                       ? nullptr
                       : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (!window) {
        std::fprintf(stderr, "the app's root view did not load\n");
        return 1;
    }

    SceneScript script(*window, context, atScene, standin);
    int failures = 0;
    QEventLoop loop;
    auto play = [&]() -> QCoro::Task<> {
        failures = co_await script.run();
        loop.quit();
    };
    QTimer::singleShot(0, [&] { play(); });
    loop.exec();
    return failures;
}

} // namespace velmora::screens
