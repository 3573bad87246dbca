#pragma once

#include "config/timing.h"
#include "models/app_account.h"
#include "platform/credential_store.h"
#include "providers/expiring_message.h"
#include "services/app_api_client.h"

#include <QCoroTask>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

namespace velmora {

enum class AuthLoginOutcome { authenticated, pinRequired, failed };

// The account session: signs in (with the optional security PIN step), verifies
// an e-mail address by code, restores the stored session at start-up, refreshes
// the account, signs out, and ends the session when the service revokes access.
// It keeps exactly one thing: the session token, in the secure credential store.
class AuthProvider : public QObject {
    Q_OBJECT
    // A restore, sign-in, PIN check, e-mail verification or code resend is running.
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY changed)
    // The last error for the screens; empty when there is none.
    Q_PROPERTY(QString errorMessage READ errorText NOTIFY changed)
    // A session token and its account are both at hand.
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY changed)
    // A sign-in waits for the security PIN.
    Q_PROPERTY(bool isPinPending READ isPinPending NOTIFY changed)

public:
    static inline const QString kTokenKey = QStringLiteral("velmora_app_token");

    AuthProvider(std::shared_ptr<CredentialStore> credentials, QString apiBaseUrl,
                 Timing timing = {}, QObject* parent = nullptr);
    ~AuthProvider() override;

    AppApiClient& apiClient() { return apiClient_; }
    const std::optional<QString>& token() const { return token_; }
    const std::optional<AppAccount>& account() const { return account_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_.text(); }
    const std::optional<QString>& pendingPinToken() const { return pendingPinToken_; }
    bool isBusy() const { return isBusy_; }
    bool isDisposed() const { return isDisposed_; }
    bool isSignedIn() const { return token_.has_value() && account_.has_value(); }
    bool isPinPending() const { return pendingPinToken_.has_value(); }
    // Changes whenever a session begins or ends (sign-in, restore, sign-out, revocation).
    // An answer that arrives for an older generation belongs to a session that is gone
    // and is dropped.
    quint64 sessionGeneration() const { return sessionGeneration_; }
    QString errorText() const { return errorMessage_.text().value_or(QString()); }

    QCoro::Task<> restoreSession();
    QCoro::Task<AuthLoginOutcome> login(QString email, QString password);
    QCoro::Task<bool> verifySecurityPin(QString pin);
    void cancelSecurityPin();
    QCoro::Task<bool> verifyEmail(QString email, QString code);
    QCoro::Task<bool> resendVerification(QString email);
    // Raises failures other than the service's own errors to the caller.
    QCoro::Task<> refreshAccount();
    QCoro::Task<> refreshUsage();
    void replaceAccount(AppAccount account);
    // The same for an answer asked for in session `generation`: dropped when the session
    // has changed since.
    void replaceAccount(AppAccount account, quint64 generation);
    QCoro::Task<> logout();
    void dispose();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<std::optional<QString>> readToken();
    QCoro::Task<> writeToken(QString token);
    QCoro::Task<> deleteToken();
    // Restore's second half: the stored token becomes the session when the
    // service still knows it, and is forgotten otherwise.
    QCoro::Task<> adoptStoredToken(QString stored);
    QCoro::Task<> storeSession(AppLoginResult result);
    QCoro::Task<> clearSession();
    QCoro::Task<> handleAccessRevoked(QString message);
    // Marks the holder busy, clears the error and notifies, then runs `call`. On
    // failure the error becomes the service's sentence or `fallback`, busy ends and
    // nullopt comes back; on success the caller finishes and ends busy itself.
    template <typename T>
    QCoro::Task<std::optional<T>> busyCall(std::function<QCoro::Task<T>()> call, QString fallback);
    void finishBusy();
    void setError(std::optional<QString> message);
    void notify();

    std::shared_ptr<CredentialStore> credentials_;
    Timing timing_;
    AppApiClient apiClient_;
    std::optional<QString> token_;
    std::optional<AppAccount> account_;
    ExpiringMessage errorMessage_;
    std::optional<QString> pendingPinToken_;
    bool isBusy_ = false;
    bool isDisposed_ = false;
    quint64 sessionGeneration_ = 0;
};

} // namespace velmora
