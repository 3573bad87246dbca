// Renders every screen and state of the app's shell offscreen against the
// stand-in service and writes one PNG per state:
//
//   velmora-screenshots [output directory, default build/screenshots]
//
// It drives the app by route and controller calls, the way a user's actions
// would, and grabs the window after the transitions have settled.
#include "config/build_settings.h"
#include "platform/credential_store.h"
#include "platform/preferences_store.h"
#include "platform/url_opener.h"
#include "standin_server.h"
#include "ui/app_context.h"
#include "ui/controllers/velmora_browser.h"
#include "ui/ui_setup.h"

#include <QCoroTimer>
#include <QDir>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>
#include <cstdio>
#include <memory>

#include <unistd.h>

Q_IMPORT_QML_PLUGIN(Velmora_UiPlugin)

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

class Screenshots {
public:
    Screenshots(QQuickWindow& window, AppContext& context, QString directory,
                velmora::testing::StandinServer& standin)
        : window_(window)
        , context_(context)
        , directory_(std::move(directory))
        , standin_(standin) {}

    QCoro::Task<int> run() {
        resize(1180, 780);
        co_await QCoro::sleepFor(450ms);
        save("01-splash");

        co_await untilRoute(QStringLiteral("/onboarding"));
        for (int page = 0; page < 4; ++page) {
            item("onboardingPager")->setProperty("currentIndex", page);
            co_await QCoro::sleepFor(700ms);
            save(QStringLiteral("02-onboarding-slide-%1").arg(page));
        }
        resize(560, 640);
        co_await QCoro::sleepFor(500ms);
        save("02-onboarding-slide-3-small-window");
        resize(1180, 780);

        co_await updateScreens();

        context_.navigator()->replace(QStringLiteral("/home"));
        co_await QCoro::sleepFor(600ms);
        save("04-home-signed-out");
        co_await velmora::openVelmoraBrowser(item("homeContent"), QStringLiteral("/wallet"), true);
        co_await QCoro::sleepFor(300ms);
        save("05-message-bar-signed-out-purchase");

        co_await context_.auth()->login(QStringLiteral("demo@velmora.test"),
                                        QStringLiteral("demo-pass-2025"));
        co_await QCoro::sleepFor(3500ms); // the message bar has gone
        save("04-home-signed-in");

        context_.navigator()->push(QStringLiteral("/login"));
        co_await QCoro::sleepFor(600ms);
        save("06-login-route");
        context_.navigator()->replace(QStringLiteral("/verify-email"),
                                      QStringLiteral("demo@velmora.test"));
        co_await QCoro::sleepFor(600ms);
        save("06-verify-email-route");
        context_.navigator()->pop();
        co_await QCoro::sleepFor(600ms);

        co_await sessionScreens();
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
            context_.dialogs()->show(QStringLiteral("update"), arguments);
            for (const auto& [layout, width] :
                 {std::pair{QStringLiteral("wide"), 1180}, {QStringLiteral("narrow"), 620}}) {
                resize(width, 780);
                co_await QCoro::sleepFor(600ms);
                save(QStringLiteral("03-update-%1-%2").arg(name, layout));
            }
            resize(1180, 780);
            co_await QCoro::sleepFor(300ms);
            QObject* controller = updateController();
            QMetaObject::invokeMethod(controller, "downloadUpdate");
            co_await QCoro::sleepFor(400ms);
            save(QStringLiteral("03-update-%1-opening").arg(name));
            co_await QCoro::sleepFor(1500ms);
            save(QStringLiteral("03-update-%1-refused").arg(name));
            if (name == QStringLiteral("mandatory")) {
                resize(620, 780);
                co_await QCoro::sleepFor(500ms);
                save("03-update-mandatory-refused-narrow");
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
        save("08-login-empty");
        resize(420, 640);
        co_await QCoro::sleepFor(400ms);
        save("08-login-small-window");
        resize(1180, 780);

        QObject* login = screenController();
        login->setProperty("email", QStringLiteral("demo@velmora.test"));
        login->setProperty("password", QStringLiteral("not-the-password"));
        QMetaObject::invokeMethod(login, "login");
        co_await QCoro::sleepFor(900ms);
        save("08-login-overlay");
        co_await QCoro::sleepFor(2600ms);
        save("08-login-error-banner");
        co_await QCoro::sleepFor(3200ms); // the banner has gone

        login->setProperty("email", QStringLiteral("pin@velmora.test"));
        login->setProperty("password", QStringLiteral("pin-pass-2025"));
        login->setProperty("rememberMe", true);
        QMetaObject::invokeMethod(login, "login");
        co_await QCoro::sleepFor(3800ms);
        QObject* pin = updateController(); // the open dialog's controller
        save("08-pin-0-digits");
        const QStringList typed = {QStringLiteral("12"), QStringLiteral("1234")};
        for (const QString& digits : typed) {
            pin->setProperty("pin", digits);
            co_await QCoro::sleepFor(400ms);
            save(QStringLiteral("08-pin-%1-digits").arg(digits.size()));
        }
        QMetaObject::invokeMethod(pin, "verify");
        co_await QCoro::sleepFor(1200ms);
        save("08-pin-error");
        QMetaObject::invokeMethod(pin, "cancel");
        co_await QCoro::sleepFor(600ms);
        save("08-login-after-pin-cancelled");

        context_.navigator()->replace(QStringLiteral("/verify-email"),
                                      QStringLiteral("unverified@velmora.test"));
        co_await QCoro::sleepFor(700ms);
        save("09-verify-countdown");
        QObject* verify = screenController();
        verify->setProperty("code", QStringLiteral("123"));
        QMetaObject::invokeMethod(verify, "verify");
        co_await QCoro::sleepFor(300ms);
        save("09-verify-error");
        // New codes wait for the whole countdown.
        while (verify->property("resendCooldown").toInt() > 0) {
            co_await QCoro::sleepFor(500ms);
        }
        save("09-verify-resend-ready");
        QMetaObject::invokeMethod(verify, "resend");
        co_await QCoro::sleepFor(800ms);
        save("09-verify-info");
        resize(420, 640);
        co_await QCoro::sleepFor(400ms);
        save("09-verify-small-window");
        resize(1180, 780);
        co_return;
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
        save("07-marketplace-loading");
        co_await QCoro::sleepFor(2500ms);
        save("07-marketplace-loaded");

        // The site goes away: reloading shows the failure in the red bar.
        standin_.terminate();
        QMetaObject::invokeMethod(item("marketplaceWebView"), "reload");
        co_await QCoro::sleepFor(2500ms);
        save("07-marketplace-load-failed");
        co_return;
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

    void save(const QString& name) {
        const QString path = QDir(directory_).filePath(name + QStringLiteral(".png"));
        if (!window_.grabWindow().save(path)) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(path));
            ++failures_;
            return;
        }
        std::printf("%s\n", qPrintable(path));
    }

    QQuickWindow& window_;
    AppContext& context_;
    QString directory_;
    velmora::testing::StandinServer& standin_;
    int failures_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    if (::geteuid() == 0) {
        // Chromium refuses to sandbox its renderers as root.
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    // Animations follow the clock, not frames: a slow software GL renders few
    // frames, and the states must still have settled when they are grabbed.
    qputenv("QSG_USE_SIMPLE_ANIMATION_DRIVER", "1");
    qputenv("QSG_RENDER_LOOP", "basic");
    QtWebEngineQuick::initialize();
    QGuiApplication application(argc, argv);
    velmora::prepareApplicationLook(application);
    const QString directory =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(VELMORA_SCREENSHOT_DIRECTORY);
    QDir().mkpath(directory);

    velmora::testing::StandinServer standin;
    velmora::PreferencesStore::setInstance(velmora::makeMemoryPreferencesStore());
    velmora::UrlOpener::setInstance(std::make_shared<SlowRefusingOpener>());
    velmora::BuildSettings settings = velmora::BuildSettings::compiled();
    settings.webOrigin = QString::fromStdString(standin.baseUrl());
    AppContext context({.settings = settings,
                        .timing = {},
                        .credentials = std::make_shared<velmora::MemoryCredentialStore>()});

    QQmlApplicationEngine engine;
    velmora::prepareQmlEngine(engine);
    engine.load(velmora::velmoraAppUrl());
    auto* window = engine.rootObjects().isEmpty()
                       ? nullptr
                       : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (!window) {
        std::fprintf(stderr, "the app's root view did not load\n");
        return 1;
    }

    Screenshots screenshots(*window, context, directory, standin);
    int failures = 0;
    auto script = [&]() -> QCoro::Task<> {
        failures = co_await screenshots.run();
        QCoreApplication::quit();
    };
    QTimer::singleShot(0, [&] { script(); });
    application.exec();
    return failures == 0 ? 0 : 1;
}
