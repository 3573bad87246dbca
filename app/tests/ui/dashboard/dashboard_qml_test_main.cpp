// Qt Quick Test entry point for the proxy dashboard, the residential panel and
// the location picker: the app's QML module and look, an app context with
// in-memory stores whose service address answers nothing, and the
// DashboardDriver singleton through which a test gives the residential holder
// a small catalogue.
#include "platform/credential_store.h"
#include "platform/preferences_store.h"
#include "platform/url_opener.h"
#include "providers/app_provider.h"
#include "ui/app_context.h"
#include "ui/ui_setup.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuickTest>
#include <memory>

Q_IMPORT_QML_PLUGIN(Velmora_UiPlugin)

namespace {

class DashboardDriver : public QObject {
    Q_OBJECT

public:
    explicit DashboardDriver(velmora::AppContext& context)
        : context_(context) {}

    // Two countries: one with a region of two cities, one with cities only.
    Q_INVOKABLE void installSmallCatalogue() {
        using velmora::LocationItem;
        const LocationItem austin{{}, "Austin", QString("Texas"), {}};
        const LocationItem dallas{{}, "Dallas", QString("Texas"), {}};
        const LocationItem texas{"TX", "Texas", std::nullopt, {austin, dallas}};
        const LocationItem berlin{{}, "Berlin", std::nullopt, {}};
        context_.app()->installLocations(
            {{"US", "United States", {texas}, {}}, {"DE", "Germany", {}, {berlin}}});
    }

    Q_INVOKABLE bool isFavorite(const QString& countryCode, const QString& state,
                                const QString& city) {
        auto present = [](const QString& text) {
            return text.isEmpty() ? std::nullopt : std::optional(text);
        };
        return context_.app()->isFavorite(countryCode, present(state), present(city));
    }

    // The code of the residential holder's chosen country; empty without one.
    Q_INVOKABLE QString selectedCountryCode() const {
        const auto& country = context_.app()->selectedCountry();
        return country ? country->countryCode : QString();
    }

    Q_INVOKABLE void selectUnitedStates() {
        context_.app()->selectCountry(
            velmora::CountryOption{QStringLiteral("US"), QStringLiteral("United States")});
    }

private:
    velmora::AppContext& context_;
};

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
        driver_ = std::make_unique<DashboardDriver>(*context_);
    }

    void qmlEngineAvailable(QQmlEngine* engine) {
        velmora::prepareQmlEngine(*engine);
        qmlRegisterSingletonInstance("Velmora.Testing", 1, 0, "DashboardDriver", driver_.get());
    }

    void cleanupTestCase() {
        driver_.reset();
        context_.reset();
    }

private:
    std::unique_ptr<velmora::AppContext> context_;
    std::unique_ptr<DashboardDriver> driver_;
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(velmora_dashboard, Setup)

#include "dashboard_qml_test_main.moc"
