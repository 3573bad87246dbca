// Qt Quick Test entry point for the app's screens: the QML module from the
// resources, the app's look, and an app context with in-memory stores whose
// service address answers nothing.
#include "platform/credential_store.h"
#include "platform/preferences_store.h"
#include "platform/url_opener.h"
#include "ui/app_context.h"
#include "ui/ui_setup.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuickTest>
#include <memory>

Q_IMPORT_QML_PLUGIN(Velmora_UiPlugin)

namespace {

class Setup : public QObject {
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable() {
        velmora::prepareApplicationLook(
            *qobject_cast<QGuiApplication*>(QCoreApplication::instance()));
        velmora::PreferencesStore::setInstance(velmora::makeMemoryPreferencesStore());
        velmora::UrlOpener::setInstance(std::make_shared<velmora::MemoryUrlOpener>());
        velmora::BuildSettings settings = velmora::BuildSettings::compiled();
        // The discard port: every service call fails at once, as offline.
        settings.webOrigin = QStringLiteral("http://127.0.0.1:9");
        context_ = std::make_unique<velmora::AppContext>(velmora::AppContext::Dependencies{
            .settings = settings,
            .timing = {},
            .credentials = std::make_shared<velmora::MemoryCredentialStore>()});
    }

    void qmlEngineAvailable(QQmlEngine* engine) { velmora::prepareQmlEngine(*engine); }

    void cleanupTestCase() { context_.reset(); }

private:
    std::unique_ptr<velmora::AppContext> context_;
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(velmora_screens, Setup)

#include "qml_test_main.moc"
