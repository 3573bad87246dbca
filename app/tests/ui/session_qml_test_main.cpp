// Qt Quick Test entry point for the sign-in, security-PIN and e-mail
// verification screens: the app's QML module and look, an app context against
// the stand-in service with shortened timings, and the SessionDriver singleton
// through which a test puts the session holder into the state it needs.
#include "platform/credential_store.h"
#include "platform/preferences_store.h"
#include "platform/url_opener.h"
#include "session_drivers.h"
#include "standin_server.h"
#include "ui/app_context.h"
#include "ui/ui_setup.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuickTest>
#include <memory>

Q_IMPORT_QML_PLUGIN(Velmora_UiPlugin)
Q_IMPORT_QML_PLUGIN(Velmora_Testing_SessionPlugin)

namespace {

using namespace std::chrono_literals;

class Setup : public QObject {
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable() {
        // As with a screen reader running: the controls keep their accessible state.
        QAccessible::setActive(true);
        velmora::prepareApplicationLook(
            *qobject_cast<QGuiApplication*>(QCoreApplication::instance()));
        velmora::PreferencesStore::setInstance(velmora::makeMemoryPreferencesStore());
        velmora::UrlOpener::setInstance(std::make_shared<velmora::MemoryUrlOpener>());
        standin_ = std::make_unique<velmora::testing::StandinServer>();
        velmora::BuildSettings settings = velmora::BuildSettings::compiled();
        settings.webOrigin = QString::fromStdString(standin_->baseUrl());
        velmora::Timing timing;
        timing.signInOverlayMinimum = 300ms;
        timing.errorDisplay = 1500ms;
        timing.resendCooldownSeconds = 3;
        timing.resendCooldownTick = 200ms;
        context_ = std::make_unique<velmora::AppContext>(velmora::AppContext::Dependencies{
            .settings = settings,
            .timing = timing,
            .credentials = std::make_shared<velmora::MemoryCredentialStore>()});
        driver_ = std::make_unique<velmora::testing::SessionDriver>(*standin_, *context_);
        velmora::testing::SessionDriver::provide(driver_.get());
    }

    void qmlEngineAvailable(QQmlEngine* engine) { velmora::prepareQmlEngine(*engine); }

    void cleanupTestCase() {
        velmora::testing::SessionDriver::provide(nullptr);
        driver_.reset();
        context_.reset();
        standin_.reset();
    }

private:
    std::unique_ptr<velmora::testing::StandinServer> standin_;
    std::unique_ptr<velmora::AppContext> context_;
    std::unique_ptr<velmora::testing::SessionDriver> driver_;
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(velmora_session_screens, Setup)

#include "session_qml_test_main.moc"
