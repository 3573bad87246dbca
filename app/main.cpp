// The desktop app: platform services, then the toolkit, then the shared state
// holders and the root view.
#include "config/build_settings.h"
#include "native_host.h"
#include "platform/app_paths.h"
#include "platform/credential_store.h"
#include "platform/freed_memory.h"
#include "platform/preferences_store.h"
#include "platform/url_opener.h"
#include "ui/app_context.h"
#include "ui/ui_setup.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>
#include <cstdio>
#include <exception>
#include <functional>
#include <stdexcept>

Q_IMPORT_QML_PLUGIN(Velmora_UiPlugin)

namespace {

using velmora::AppContext;

// One platform service and how it is registered. Most register before the
// application object exists (the web view must); one that needs an owner for
// its objects registers right after it, with the application as owner.
struct PlatformService {
    enum class Stage { beforeApplication, withApplication };
    const char* name;
    Stage stage;
    std::function<void(QObject* owner)> registerService;
};

void registerApplicationDirectory(QObject*) {
    const QFileInfo directory(velmora::AppPaths::applicationSupportDirectory());
    if (!directory.isDir() || !directory.isWritable()) {
        throw std::runtime_error("the application support directory cannot be used");
    }
}

void registerPreferencesStore(QObject*) {
    velmora::PreferencesStore::setInstance(velmora::makeSettingsPreferencesStore());
}

void registerUrlOpener(QObject*) {
    velmora::UrlOpener::setInstance(velmora::makeDesktopUrlOpener());
}

void registerWebView(QObject*) {
    velmora::prepareWebView();
}

void registerNativeHostChannel(QObject* owner) {
    velmora::registerNativeHost(owner);
}

const PlatformService kPlatformServices[] = {
    {"application directory", PlatformService::Stage::beforeApplication,
     registerApplicationDirectory},
    {"preferences store", PlatformService::Stage::beforeApplication, registerPreferencesStore},
    {"URL opener", PlatformService::Stage::beforeApplication, registerUrlOpener},
    {"web view", PlatformService::Stage::beforeApplication, registerWebView},
    {"native host", PlatformService::Stage::withApplication, registerNativeHostChannel},
};

// Registers the services of one stage, one after the other; a failing one is
// reported and skipped.
void registerPlatformServices(PlatformService::Stage stage, QObject* owner) {
    for (const PlatformService& service : kPlatformServices) {
        if (service.stage != stage) {
            continue;
        }
        try {
            service.registerService(owner);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "Could not register the platform service \"%s\": %s\n",
                         service.name, error.what());
        } catch (...) {
            std::fprintf(stderr, "Could not register the platform service \"%s\"\n", service.name);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    velmora::allocateFromOneArena();
    QCoreApplication::setOrganizationName(QStringLiteral("Velmora"));
    QCoreApplication::setApplicationName(QStringLiteral("Velmora VPN"));
    const velmora::BuildSettings settings = velmora::BuildSettings::fromEnvironment();
    QCoreApplication::setApplicationVersion(settings.version);

    registerPlatformServices(PlatformService::Stage::beforeApplication, nullptr);

    QGuiApplication application(argc, argv);
    registerPlatformServices(PlatformService::Stage::withApplication, &application);
    velmora::prepareApplicationLook(application, velmora::FontLoading::firstScreenFirst);

    // The holders come into being on first use; the context owns them until the
    // view tree is torn down.
    AppContext context({.settings = settings,
                        .timing = {},
                        .credentials = velmora::makeKeychainCredentialStore()});

    QQmlApplicationEngine engine;
    velmora::prepareQmlEngine(engine);
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &application,
        [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.load(velmora::velmoraAppUrl());
    if (auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0))) {
        velmora::registerOtherFontsAfterFirstFrame(*window);
    }
    return application.exec();
}
