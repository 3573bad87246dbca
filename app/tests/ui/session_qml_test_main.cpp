// Qt Quick Test entry point for the sign-in, security-PIN and e-mail
// verification screens: the app's QML module and look, an app context against
// the stand-in service with shortened timings, and the SessionDriver singleton
// through which a test puts the session holder into the state it needs.
#include "platform/credential_store.h"
#include "platform/preferences_store.h"
#include "platform/url_opener.h"
#include "standin_server.h"
#include "ui/app_context.h"
#include "ui/controllers/login_controller.h"
#include "ui/controllers/security_pin_controller.h"
#include "ui/ui_setup.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuickTest>
#include <memory>

Q_IMPORT_QML_PLUGIN(Velmora_UiPlugin)

namespace {

using namespace std::chrono_literals;

class SessionDriver : public QObject {
    Q_OBJECT

public:
    SessionDriver(velmora::testing::StandinServer& standin, velmora::AppContext& context)
        : standin_(standin)
        , context_(context) {}

    // Keeps the session holder busy for about `ms`: a code resend that the
    // service answers late.
    Q_INVOKABLE void holdSessionBusy(int ms) {
        standin_.addFault({{"path", "/api/app/resend-verification"}, {"delay_ms", ms}});
        context_.auth()->resendVerification(QStringLiteral("unverified@velmora.test"));
    }

    // The service drops the connection of the next sign-in, which then explains
    // the failure at length.
    Q_INVOKABLE void dropNextSignIn() {
        standin_.addFault({{"path", "/api/app/login"}, {"reset", true}});
    }

    // Signs in to the account with a security PIN; the holder then waits for it.
    Q_INVOKABLE void startPinSignIn() {
        context_.auth()->login(QStringLiteral("pin@velmora.test"), QStringLiteral("pin-pass-2025"));
    }

    // The callbacks the sign-in screen gives its PIN dialog.
    Q_INVOKABLE QObject* pinCallbacks() {
        auto callbacks = velmora::LoginController::securityPinCallbacks(context_.auth());
        callbacks->setParent(this);
        return callbacks.release();
    }

    // Back to a signed-out holder and a fresh service.
    Q_INVOKABLE void reset() {
        context_.auth()->cancelSecurityPin();
        context_.auth()->logout();
        standin_.reset();
    }

private:
    velmora::testing::StandinServer& standin_;
    velmora::AppContext& context_;
};

// What Qt's accessibility bridge tells a screen reader about an item.
class AccessibilityProbe : public QObject {
    Q_OBJECT

public:
    Q_INVOKABLE QVariantMap describe(QObject* item) const {
        QAccessibleInterface* face = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
        if (!face) {
            return {};
        }
        const QAccessible::State state = face->state();
        return {{QStringLiteral("name"), face->text(QAccessible::Name)},
                {QStringLiteral("description"), face->text(QAccessible::Description)},
                {QStringLiteral("role"), static_cast<int>(face->role())},
                {QStringLiteral("invisible"), static_cast<bool>(state.invisible)},
                {QStringLiteral("focused"), static_cast<bool>(state.focused)}};
    }
};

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
        driver_ = std::make_unique<SessionDriver>(*standin_, *context_);
    }

    void qmlEngineAvailable(QQmlEngine* engine) {
        velmora::prepareQmlEngine(*engine);
        qmlRegisterSingletonInstance("Velmora.Testing", 1, 0, "SessionDriver", driver_.get());
        qmlRegisterSingletonInstance("Velmora.Testing", 1, 0, "AccessibilityProbe", &probe_);
    }

    void cleanupTestCase() {
        driver_.reset();
        context_.reset();
        standin_.reset();
    }

private:
    std::unique_ptr<velmora::testing::StandinServer> standin_;
    std::unique_ptr<velmora::AppContext> context_;
    std::unique_ptr<SessionDriver> driver_;
    AccessibilityProbe probe_;
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(velmora_session_screens, Setup)

#include "session_qml_test_main.moc"
