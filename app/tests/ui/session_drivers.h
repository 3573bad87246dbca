// The singletons of the sign-in screens' Qt Quick tests (module
// Velmora.Testing.Session): SessionDriver puts the session holder into the state
// a test needs, and AccessibilityProbe reads what a screen reader is told.
#pragma once

#include "program_singleton.h"
#include "standin_server.h"
#include "ui/app_context.h"
#include "ui/controllers/login_controller.h"
#include "ui/controllers/security_pin_controller.h"

#include <QAccessible>
#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace velmora::testing {

class SessionDriver : public QObject, public ProgramSingleton<SessionDriver> {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    SessionDriver(StandinServer& standin, velmora::AppContext& context)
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
    StandinServer& standin_;
    velmora::AppContext& context_;
};

// What Qt's accessibility bridge tells a screen reader about an item.
class AccessibilityProbe : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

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

} // namespace velmora::testing
