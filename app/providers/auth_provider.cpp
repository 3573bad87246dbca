#include "providers/auth_provider.h"

#include <QLoggingCategory>
#include <QPointer>

namespace velmora {

namespace {

Q_LOGGING_CATEGORY(lcAuth, "velmora.auth", QtWarningMsg)

const QString kSignInFailed = QStringLiteral("Unable to sign in right now. Please try again.");
const QString kPinExpired = QStringLiteral("Your PIN request expired. Please sign in again.");
const QString kPinFailed = QStringLiteral("Unable to verify your Security PIN. Please try again.");
const QString kEmailFailed = QStringLiteral("Unable to verify your email right now.");
const QString kResendFailed = QStringLiteral("Unable to send a new code right now.");

} // namespace

AuthProvider::AuthProvider(std::shared_ptr<CredentialStore> credentials, QString apiBaseUrl,
                           Timing timing, QObject* parent)
    : QObject(parent)
    , credentials_(std::move(credentials))
    , timing_(timing)
    , apiClient_(std::move(apiBaseUrl), timing)
    , errorMessage_(timing.errorDisplay, [this] { notify(); }) {
    apiClient_.setOnAccessRevoked(
        [this](QString message) -> QCoro::Task<> { return handleAccessRevoked(message); });
}

AuthProvider::~AuthProvider() {
    dispose();
}

void AuthProvider::notify() {
    if (!isDisposed_) {
        Q_EMIT changed();
    }
}

void AuthProvider::setError(std::optional<QString> message) {
    errorMessage_.set(std::move(message));
}

QCoro::Task<std::optional<QString>> AuthProvider::readToken() {
    auto credentials = credentials_;
    co_return co_await credentials->read(kTokenKey);
}

QCoro::Task<> AuthProvider::writeToken(QString token) {
    auto credentials = credentials_;
    co_await credentials->write(kTokenKey, token);
}

QCoro::Task<> AuthProvider::deleteToken() {
    auto credentials = credentials_;
    co_await credentials->remove(kTokenKey);
}

QCoro::Task<> AuthProvider::storeSession(AppLoginResult result) {
    ++sessionGeneration_;
    token_ = result.token;
    account_ = result.account;
    apiClient_.setToken(result.token);
    try {
        co_await writeToken(result.token);
    } catch (const CredentialStoreError& error) {
        // The session works; it just will not be restored at the next start.
        qCWarning(lcAuth) << "The session could not be kept in the keychain:" << error.what();
    }
}

QCoro::Task<> AuthProvider::clearSession() {
    ++sessionGeneration_;
    token_.reset();
    account_.reset();
    pendingPinToken_.reset();
    apiClient_.setToken(std::nullopt);
    try {
        co_await deleteToken();
    } catch (const CredentialStoreError& error) {
        qCWarning(lcAuth) << "The stored session could not be deleted:" << error.what();
    }
}

QCoro::Task<> AuthProvider::handleAccessRevoked(QString message) {
    QPointer<AuthProvider> self = this;
    setError(message);
    co_await clearSession();
    if (self) {
        notify();
    }
}

QCoro::Task<> AuthProvider::restoreSession() {
    QPointer<AuthProvider> self = this;
    isBusy_ = true;
    notify();

    std::optional<QString> stored;
    try {
        stored = co_await readToken();
    } catch (const CredentialStoreError&) {
        // A keychain that cannot be read holds no session we could use.
    }
    if (self && stored && !stored->isEmpty()) {
        co_await adoptStoredToken(*stored);
    }
    if (self) {
        finishBusy();
    }
}

QCoro::Task<> AuthProvider::adoptStoredToken(QString stored) {
    QPointer<AuthProvider> self = this;
    apiClient_.setToken(stored);
    std::optional<AppAccount> account;
    try {
        account = co_await apiClient_.account();
    } catch (const std::exception&) {
    }
    if (!self) {
        co_return;
    }
    if (!account) {
        co_await clearSession();
        co_return;
    }
    ++sessionGeneration_;
    account_ = account;
    token_ = stored;
    const quint64 generation = sessionGeneration_;
    std::optional<AppAccount> usage;
    try {
        usage = co_await apiClient_.usage();
    } catch (const std::exception&) {
        // The account from /account stands.
    }
    if (!self) {
        co_return;
    }
    if (usage && generation == sessionGeneration_) {
        account_ = usage;
    }
    setError(std::nullopt);
}

// Callers build `call` in a statement of its own: GCC 12 destroys a lambda or
// std::function temporary of a co_await expression twice.
template <typename T>
QCoro::Task<std::optional<T>> AuthProvider::busyCall(std::function<QCoro::Task<T>()> call,
                                                     QString fallback) {
    QPointer<AuthProvider> self = this;
    isBusy_ = true;
    setError(std::nullopt);
    notify();

    std::optional<T> result;
    std::exception_ptr failure;
    try {
        result = co_await call();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return std::nullopt;
    }
    if (failure) {
        setError(serviceMessageOr(failure, fallback));
        finishBusy();
    }
    co_return result;
}

void AuthProvider::finishBusy() {
    isBusy_ = false;
    notify();
}

QCoro::Task<AuthLoginOutcome> AuthProvider::login(QString email, QString password) {
    QPointer<AuthProvider> self = this;
    pendingPinToken_.reset();
    std::function<QCoro::Task<AppLoginResponse>()> call = [this, email, password] {
        return apiClient_.login(email, password);
    };
    const auto response = co_await busyCall(std::move(call), kSignInFailed);
    if (!self || !response) {
        co_return AuthLoginOutcome::failed;
    }
    if (response->pinToken) {
        pendingPinToken_ = response->pinToken;
        finishBusy();
        co_return AuthLoginOutcome::pinRequired;
    }
    co_await storeSession(*response->result);
    if (self) {
        finishBusy();
    }
    co_return AuthLoginOutcome::authenticated;
}

QCoro::Task<bool> AuthProvider::verifySecurityPin(QString pin) {
    if (!pendingPinToken_) {
        setError(kPinExpired);
        notify();
        co_return false;
    }
    QPointer<AuthProvider> self = this;
    const QString pinToken = *pendingPinToken_;
    std::function<QCoro::Task<AppLoginResult>()> call = [this, pinToken, pin] {
        return apiClient_.verifySecurityPin(pinToken, pin);
    };
    const auto result = co_await busyCall(std::move(call), kPinFailed);
    if (!self || !result) {
        // The pending PIN request stays, so that another PIN can be tried.
        co_return false;
    }
    co_await storeSession(*result);
    if (self) {
        pendingPinToken_.reset();
        finishBusy();
    }
    co_return true;
}

void AuthProvider::cancelSecurityPin() {
    pendingPinToken_.reset();
    setError(std::nullopt);
    notify();
}

QCoro::Task<bool> AuthProvider::verifyEmail(QString email, QString code) {
    QPointer<AuthProvider> self = this;
    std::function<QCoro::Task<AppLoginResult>()> call = [this, email, code] {
        return apiClient_.verifyEmail(email, code);
    };
    const auto result = co_await busyCall(std::move(call), kEmailFailed);
    if (!self || !result) {
        co_return false;
    }
    co_await storeSession(*result);
    if (self) {
        finishBusy();
    }
    co_return true;
}

QCoro::Task<bool> AuthProvider::resendVerification(QString email) {
    QPointer<AuthProvider> self = this;
    std::function<QCoro::Task<bool>()> call = [this, email]() -> QCoro::Task<bool> {
        co_await apiClient_.resendVerification(email);
        co_return true;
    };
    const auto sent = co_await busyCall(std::move(call), kResendFailed);
    if (!self || !sent) {
        co_return false;
    }
    finishBusy();
    co_return true;
}

QCoro::Task<> AuthProvider::refreshAccount() {
    if (!token_) {
        co_return;
    }
    QPointer<AuthProvider> self = this;
    const quint64 generation = sessionGeneration_;
    std::optional<AppAccount> account;
    std::optional<QString> serviceError;
    try {
        account = co_await apiClient_.account();
    } catch (const AppApiException& error) {
        serviceError = error.message();
    }
    if (!self || generation != sessionGeneration_) {
        co_return;
    }
    if (serviceError) {
        setError(serviceError);
    } else {
        account_ = account;
    }
    notify();
}

QCoro::Task<> AuthProvider::refreshUsage() {
    if (!token_) {
        co_return;
    }
    QPointer<AuthProvider> self = this;
    const quint64 generation = sessionGeneration_;
    std::optional<AppAccount> account;
    try {
        account = co_await apiClient_.usage();
    } catch (const std::exception&) {
        co_return;
    }
    if (self) {
        replaceAccount(std::move(*account), generation);
    }
}

void AuthProvider::replaceAccount(AppAccount account) {
    account_ = std::move(account);
    notify();
}

void AuthProvider::replaceAccount(AppAccount account, quint64 generation) {
    if (generation == sessionGeneration_ && token_) {
        replaceAccount(std::move(account));
    }
}

QCoro::Task<> AuthProvider::logout() {
    QPointer<AuthProvider> self = this;
    if (token_) {
        try {
            co_await apiClient_.logout();
        } catch (const std::exception&) {
            // Signed out here whatever the service said.
        }
        if (!self) {
            co_return;
        }
    }
    co_await clearSession();
    if (self) {
        notify();
    }
}

void AuthProvider::dispose() {
    if (isDisposed_) {
        return;
    }
    isDisposed_ = true;
    errorMessage_.stop();
    apiClient_.dispose();
}

} // namespace velmora
