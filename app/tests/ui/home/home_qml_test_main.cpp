// Qt Quick Test entry point for the home window, the usage history and the
// settings: the app's QML module and look, an app context against the stand-in
// service, a native host that answers only what it can do, and the HomeDriver
// singleton through which a test signs in and out, counts what reached the
// service, makes the service fail, sees the pages handed to the browser and
// chooses what the host can do.
#include "home_driver.h"
#include "platform/credential_store.h"
#include "platform/method_channel.h"
#include "platform/preferences_store.h"
#include "platform/url_opener.h"
#include "services/native_vpn_controller.h"
#include "services/platform_capabilities.h"
#include "standin_server.h"
#include "ui/app_context.h"
#include "ui/ui_setup.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuickTest>
#include <memory>

Q_IMPORT_QML_PLUGIN(Velmora_UiPlugin)
Q_IMPORT_QML_PLUGIN(Velmora_Testing_HomePlugin)

namespace {

class Setup : public QObject {
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable() {
        velmora::prepareApplicationLook(
            *qobject_cast<QGuiApplication*>(QCoreApplication::instance()));
        velmora::PreferencesStore::setInstance(velmora::makeMemoryPreferencesStore());
        auto browser = std::make_shared<velmora::MemoryUrlOpener>();
        velmora::UrlOpener::setInstance(browser);
        standin_ = std::make_unique<velmora::testing::StandinServer>();
        velmora::BuildSettings settings = velmora::BuildSettings::compiled();
        settings.webOrigin = QString::fromStdString(standin_->baseUrl());
        context_ = std::make_unique<velmora::AppContext>(velmora::AppContext::Dependencies{
            .settings = settings,
            .timing = {},
            .credentials = std::make_shared<velmora::MemoryCredentialStore>()});
        driver_ = std::make_unique<velmora::testing::HomeDriver>(*standin_, *context_, browser);
        velmora::testing::HomeDriver::provide(driver_.get());
        driver_->hostAppliesWebRtc(true);
    }

    void qmlEngineAvailable(QQmlEngine* engine) { velmora::prepareQmlEngine(*engine); }

    void cleanupTestCase() {
        velmora::MethodChannel::setMethodCallHandler(velmora::kVpnChannel, {});
        velmora::testing::HomeDriver::provide(nullptr);
        driver_.reset();
        context_.reset();
        standin_.reset();
    }

private:
    std::unique_ptr<velmora::testing::StandinServer> standin_;
    std::unique_ptr<velmora::AppContext> context_;
    std::unique_ptr<velmora::testing::HomeDriver> driver_;
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(velmora_home_screens, Setup)

#include "home_qml_test_main.moc"
