#pragma once

#include "models/proxy_profile.h"
#include "platform/credential_store.h"

#include <QCoroTask>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

namespace velmora {

class AppApiClient;

Q_DECLARE_LOGGING_CATEGORY(lcProxies)

// Opens once, when the store's load is over or the store is gone. Waiters keep it
// alive, so that they resume even when the store goes away first.
class LoadGate : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void opened();
};

// The stored proxy profiles and the static leases of the signed-in account. Manual
// profiles live in the preferences store without their passwords; each password has
// its own entry in the credential store, and a password an older version kept in its
// record is moved there. The store is loaded once: every operation waits for that,
// so that nothing done early is overwritten by the load. It connects nothing and does
// not know which profile is in force.
class ProfileStore : public QObject {
    Q_OBJECT

public:
    static inline const QString kSavedProxiesKey = QStringLiteral("saved_proxies");
    static inline const QString kPasswordKeyPrefix = QStringLiteral("proxy_password_");

    explicit ProfileStore(std::shared_ptr<CredentialStore> credentials, QObject* parent = nullptr);
    // Operations still waiting for the load resume and find the store gone.
    ~ProfileStore() override;

    const QList<ProxyProfile>& profiles() const { return profiles_; }
    const QList<ProxyProfile>& leases() const { return leases_; }
    bool isLoadingLeases() const { return isLoadingLeases_; }
    bool isLoaded() const { return isLoaded_; }
    // Completes once the load has finished (or the store is gone).
    QCoro::Task<> waitUntilLoaded() const;
    // The manual profile or static lease with this id, if the store has it.
    std::optional<ProxyProfile> findProfile(const QString& id) const;

    // The load's first step: the stored profiles with their passwords filled in from
    // the credential store, not yet installed.
    QCoro::Task<QList<ProxyProfile>> readStoredProfiles();
    // The load's last step: installs `stored`, moves the passwords still kept in their
    // records into the credential store, then lets the waiting operations go on.
    QCoro::Task<> finishLoad(QList<ProxyProfile> stored);

    // Adds the profile, or replaces the one with its id where it stands.
    QCoro::Task<> saveProxy(ProxyProfile profile);
    // Removes a manual profile and its password; whoever uses it has let go of it.
    QCoro::Task<> removeProxy(QString id);
    // Refreshes `leases` from the service; any failure leaves them empty, without a message.
    QCoro::Task<> fetchActiveProxies(AppApiClient* client);

Q_SIGNALS:
    void changed();
    // Why a password will not outlast this run: the credential store refused it.
    void errorReported(std::optional<QString> text);

private:
    QCoro::Task<> persistProxies();
    QCoro::Task<> movePasswordsOutOfRecords();
    QCoro::Task<> storePassword(ProxyProfile profile);
    QCoro::Task<> forgetPassword(QString id);

    std::shared_ptr<CredentialStore> credentials_;
    QList<ProxyProfile> profiles_;
    QList<ProxyProfile> leases_;
    bool isLoadingLeases_ = false;
    bool isLoaded_ = false;
    std::shared_ptr<LoadGate> loadGate_ = std::make_shared<LoadGate>();
    // Profiles whose stored record still carries the password in the clear; the next
    // write of the list moves it into the credential store.
    QSet<QString> passwordsInRecords_;
    // Only the latest fetch of leases may set them.
    quint64 leaseFetch_ = 0;
};

} // namespace velmora
