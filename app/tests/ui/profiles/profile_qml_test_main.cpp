// Qt Quick Test entry point for the proxy-profile views: the app's QML module
// and look, an app context with in-memory stores, and a scripted native host
// that holds no connection and answers "inspectProxy" with an address that
// names no city and no speed. ProfilesDriver lets a test read what the host
// was asked and reset the stored profiles.
#include "platform/credential_store.h"
#include "platform/preferences_store.h"
#include "platform/url_opener.h"
#include "profiles_driver.h"
#include "scripted_host.h"
#include "ui/app_context.h"
#include "ui/ui_setup.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuickTest>
#include <memory>

Q_IMPORT_QML_PLUGIN(Velmora_UiPlugin)
Q_IMPORT_QML_PLUGIN(Velmora_Testing_ProfilesPlugin)

namespace {

class Setup : public QObject {
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable() {
        velmora::prepareApplicationLook(
            *qobject_cast<QGuiApplication*>(QCoreApplication::instance()));
        velmora::PreferencesStore::setInstance(velmora::makeMemoryPreferencesStore());
        velmora::UrlOpener::setInstance(std::make_shared<velmora::MemoryUrlOpener>());
        host_ = std::make_unique<velmora::testing::ScriptedHost>();
        host_->respond = [](const QString& method, const velmora::Json&) -> velmora::Json {
            if (method == u"getConnectionState") {
                return velmora::Json::object();
            }
            if (method == u"inspectProxy") {
                return {{"ip", "203.0.113.9"}, {"country", "Germany"}};
            }
            throw velmora::MissingPluginException(velmora::kVpnChannel, method);
        };
        velmora::BuildSettings settings = velmora::BuildSettings::compiled();
        // The discard port: every service call fails at once, as offline.
        settings.webOrigin = QStringLiteral("http://127.0.0.1:9");
        context_ = std::make_unique<velmora::AppContext>(velmora::AppContext::Dependencies{
            .settings = settings,
            .timing = {},
            .credentials = std::make_shared<velmora::MemoryCredentialStore>()});
        driver_ = std::make_unique<velmora::testing::ProfilesDriver>(*host_);
        velmora::testing::ProfilesDriver::provide(driver_.get());
    }

    void qmlEngineAvailable(QQmlEngine* engine) { velmora::prepareQmlEngine(*engine); }

    void cleanupTestCase() {
        velmora::testing::ProfilesDriver::provide(nullptr);
        driver_.reset();
        context_.reset();
        host_.reset();
    }

private:
    std::unique_ptr<velmora::testing::ScriptedHost> host_;
    std::unique_ptr<velmora::AppContext> context_;
    std::unique_ptr<velmora::testing::ProfilesDriver> driver_;
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(velmora_profile_views, Setup)

#include "profile_qml_test_main.moc"
