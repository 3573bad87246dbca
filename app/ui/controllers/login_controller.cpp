/*
 * Drives the sign-in screen. The setters hold the typed fields, and start() fills them once from
 * the remembered data. signIn() runs the session holder's login, keeps the overlay up for its
 * minimum time, passes a PIN request to the dialog host, then saves or forgets the remembered data
 * and replaces the screen with home. Remembered data lives in two places: a flag and the e-mail in
 * the preferences store, the password in the credential store; the free helpers below keep the two
 * in step. The coroutines that touch the controller after an await hold a QPointer to it and stop
 * when it is gone.
 */
#include "ui/controllers/login_controller.h"

#include "platform/event_loop_turn.h"
#include "platform/preferences_store.h"
#include "providers/auth_provider.h"
#include "ui/app_context.h"
#include "ui/controllers/security_pin_controller.h"
#include "ui/controllers/velmora_browser.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTimer>

namespace velmora {

namespace {

Q_LOGGING_CATEGORY(lcLogin, "velmora.login", QtWarningMsg)

const QString kHomeRoute = QStringLiteral("/home");
// The only flag value that counts as remembered; a missing key or any other value reads as nothing
// remembered.
const QString kRemembered = QStringLiteral("true");

struct RememberedLogin {
    QString email;
    QString password;
};

// The remembered data, or nothing when sign-in data is not remembered. A
// password the keychain cannot give leaves its field empty.
QCoro::Task<std::optional<RememberedLogin>>
readRememberedLogin(std::shared_ptr<CredentialStore> credentials) {
    PreferencesStore& preferences = PreferencesStore::instance();
    // Without the flag, neither the e-mail nor the keychain is read.
    if (preferences.getString(LoginController::kRememberLoginKey) != kRemembered) {
        co_return std::nullopt;
    }
    // The password starts empty and is filled from the keychain below.
    RememberedLogin remembered{
        preferences.getString(LoginController::kRememberedEmailKey).value_or(QString()), {}};
    try {
        const auto password = co_await credentials->read(LoginController::kRememberedPasswordKey);
        remembered.password = password.value_or(QString());
    } catch (const CredentialStoreError& error) {
        qCWarning(lcLogin) << "The remembered password could not be read:" << error.what();
    }
    co_return remembered;
}

// The preference keys go first, so even when the keychain removal fails the flag is gone and
// readRememberedLogin reports nothing.
QCoro::Task<> forgetRememberedLogin(std::shared_ptr<CredentialStore> credentials) {
    PreferencesStore& preferences = PreferencesStore::instance();
    preferences.remove(LoginController::kRememberLoginKey);
    preferences.remove(LoginController::kRememberedEmailKey);
    try {
        co_await credentials->remove(LoginController::kRememberedPasswordKey);
    } catch (const CredentialStoreError& error) {
        qCWarning(lcLogin) << "The remembered password could not be deleted:" << error.what();
    }
}

// The password goes to the keychain first: the preferences only say "remembered"
// once it is there, so the two never disagree.
QCoro::Task<> rememberLogin(std::shared_ptr<CredentialStore> credentials, QString email,
                            QString password) {
    bool stored = false;
    try {
        co_await credentials->write(LoginController::kRememberedPasswordKey, password);
        stored = true;
    } catch (const CredentialStoreError& error) {
        qCWarning(lcLogin) << "The sign-in data could not be remembered:" << error.what();
    }
    // A failed write forgets everything, so an older remembered e-mail is not left flagged beside
    // a stale password.
    if (!stored) {
        co_await forgetRememberedLogin(credentials);
        co_return;
    }
    PreferencesStore& preferences = PreferencesStore::instance();
    preferences.setString(LoginController::kRememberLoginKey, kRemembered);
    preferences.setString(LoginController::kRememberedEmailKey, email);
}

// Gives nothing on success, else the text the PIN dialog shows: the holder's error text, or
// kVerifyFailed when the holder is gone or has no text.
QCoro::Task<std::optional<QString>> verifyPinWith(QPointer<AuthProvider> auth, QString pin) {
    if (!auth) {
        co_return SecurityPinController::kVerifyFailed;
    }
    const bool verified = co_await auth->verifySecurityPin(std::move(pin));
    if (verified) {
        co_return std::nullopt;
    }
    // Checked again because the holder can be destroyed during the await.
    if (!auth || auth->errorText().isEmpty()) {
        co_return SecurityPinController::kVerifyFailed;
    }
    co_return auth->errorText();
}

// Frees the callbacks once nothing in the current turn of the event loop can
// still be calling them.
struct DeleteLater {
    // Used as the unique_ptr deleter in showSecurityPin.
    void operator()(QObject* object) const { object->deleteLater(); }
};

} // namespace

LoginController::LoginController(QObject* parent)
    : QObject(parent)
    , context_(AppContext::current())
    , error_(context_ ? context_->timing().errorDisplay : Timing{}.errorDisplay,
             [this] { Q_EMIT stateChanged(); }) {
    if (context_) {
        // busy() depends on the holder's isBusy, so the holder's changes are passed on as
        // stateChanged.
        connect(context_->auth(), &AuthProvider::changed, this, &LoginController::stateChanged);
    }
}

std::unique_ptr<SecurityPinCallbacks>
LoginController::securityPinCallbacks(QPointer<AuthProvider> auth) {
    // The lambdas capture the QPointer by value, so they do not keep the holder alive and find it
    // null once it is destroyed.
    SecurityPinCallbacks::Verify verify = [auth](QString pin) {
        return verifyPinWith(auth, pin);
    };
    SecurityPinCallbacks::Cancel cancel = [auth] {
        if (auth) {
            auth->cancelSecurityPin();
        }
    };
    return std::make_unique<SecurityPinCallbacks>(std::move(verify), std::move(cancel));
}

void LoginController::setEmail(const QString& email) {
    // The setters notify only on a real change, so QML writing back the same value emits nothing.
    if (email != email_) {
        email_ = email;
        Q_EMIT fieldsChanged();
    }
}

void LoginController::setPassword(const QString& password) {
    if (password != password_) {
        password_ = password;
        Q_EMIT fieldsChanged();
    }
}

void LoginController::setObscurePassword(bool obscure) {
    if (obscure != obscurePassword_) {
        obscurePassword_ = obscure;
        Q_EMIT fieldsChanged();
    }
}

void LoginController::setRememberMe(bool remember) {
    if (remember != rememberMe_) {
        rememberMe_ = remember;
        Q_EMIT fieldsChanged();
    }
}

bool LoginController::busy() const {
    return isSigningIn_ || (context_ && context_->auth()->isBusy());
}

void LoginController::setSigningIn(bool signingIn) {
    isSigningIn_ = signingIn;
    Q_EMIT stateChanged();
}

void LoginController::start() {
    // Runs once per controller; a second call does nothing.
    if (started_) {
        return;
    }
    started_ = true;
    restoreRememberedLogin();
}

QCoro::Task<> LoginController::restoreRememberedLogin() {
    if (!context_) {
        co_return;
    }
    QPointer<LoginController> self = this;
    const auto remembered = co_await readRememberedLogin(context_->credentialStore());
    if (!self || !remembered) {
        co_return;
    }
    // The members are written directly and fieldsChanged is emitted once, instead of three setter
    // notifications.
    rememberMe_ = true;
    email_ = remembered->email;
    password_ = remembered->password;
    Q_EMIT fieldsChanged();
}

void LoginController::login() {
    signIn();
}

QCoro::Task<> LoginController::signIn() {
    // The isSigningIn_ guard drops a second sign-in, for example from a double tap.
    if (isSigningIn_ || !context_) {
        co_return;
    }
    const QString email = email_.trimmed();
    const QString password = password_;
    if (email.isEmpty() || password.isEmpty()) {
        showError(kMissingFields);
        co_return;
    }
    clearError();
    setSigningIn(true);
    QElapsedTimer shown;
    shown.start();

    QPointer<LoginController> self = this;
    // The error text is read right after the login await, before the overlay wait, so it belongs
    // to this attempt.
    QPointer<AuthProvider> auth = context_->auth();
    const milliseconds minimum = context_->timing().signInOverlayMinimum;
    const AuthLoginOutcome outcome = co_await auth->login(email, password);
    const QString holderError = auth ? auth->errorText() : QString();
    // The overlay stays up for its minimum time, however quick the answer.
    const milliseconds remaining = minimum - milliseconds(shown.elapsed());
    if (remaining > milliseconds::zero()) {
        co_await waitAtLeast(remaining);
    }
    if (!self) {
        co_return;
    }
    switch (outcome) {
    case AuthLoginOutcome::failed:
        setSigningIn(false);
        // The holder's own text is preferred over the generic kSignInFailed.
        showError(holderError.isEmpty() ? kSignInFailed : holderError);
        break;
    case AuthLoginOutcome::pinRequired: {
        // The overlay stays up under the dialog until it closes.
        const bool verified = co_await showSecurityPin();
        if (!self) {
            co_return;
        }
        // A closed or cancelled dialog only drops the overlay and shows no error. After a
        // successful login the overlay stays up until home replaces this screen.
        if (verified) {
            co_await completeLogin(email, password);
        } else {
            setSigningIn(false);
        }
        break;
    }
    case AuthLoginOutcome::authenticated:
        co_await completeLogin(email, password);
        break;
    }
}

// Called only from signIn, which has checked context_. The callbacks live until the dialog
// answers, and are then freed with deleteLater rather than during the dialog's own call.
QCoro::Task<bool> LoginController::showSecurityPin() {
    QPointer<AppContext> context = context_;
    const std::unique_ptr<SecurityPinCallbacks, DeleteLater> callbacks(
        securityPinCallbacks(context->auth()).release());
    QVariantMap arguments;
    arguments.insert(QStringLiteral("callbacks"), QVariant::fromValue<QObject*>(callbacks.get()));
    const QVariant answer = co_await context->dialogs()->show(DialogHost::SecurityPin, arguments);
    // Any answer other than true counts as not verified.
    co_return answer.toBool();
}

QCoro::Task<> LoginController::completeLogin(QString email, QString password) {
    QPointer<LoginController> self = this;
    // The data is saved before navigating away, so the next start can read it.
    co_await saveRememberedLogin(email, password);
    if (self && context_) {
        context_->navigator()->replace(kHomeRoute);
    }
}

QCoro::Task<> LoginController::saveRememberedLogin(QString email, QString password) {
    auto credentials = context_->credentialStore();
    // rememberMe_ is read at save time, so ticking the box during the sign-in still counts.
    if (rememberMe_) {
        co_await rememberLogin(credentials, email, password);
    } else {
        co_await forgetRememberedLogin(credentials);
    }
}

void LoginController::continueLater() {
    if (isSigningIn_ || !context_) {
        return;
    }
    // Any pending PIN step is cancelled before going home.
    context_->auth()->cancelSecurityPin();
    context_->navigator()->replace(kHomeRoute);
}

void LoginController::openWebsite(const QString& path) {
    openVelmoraBrowser(this, path);
}

void LoginController::showError(QString text) {
    error_.set(std::move(text));
    Q_EMIT stateChanged();
}

void LoginController::clearError() {
    // Emits only when a message was shown.
    if (error_.text()) {
        error_.set(std::nullopt);
        Q_EMIT stateChanged();
    }
}

} // namespace velmora
