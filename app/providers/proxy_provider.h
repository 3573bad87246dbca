#pragma once

#include "config/timing.h"
#include "models/proxy_profile.h"
#include "platform/credential_store.h"
#include "providers/expiring_message.h"
#include "services/proxy_diagnostics.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <memory>
#include <optional>

namespace velmora {

class AppApiClient;
struct NativeVpnSnapshot;

// Opens once, when the holder's load is over or the holder is gone. Waiters keep it
// alive, so that they resume even when the holder goes away first.
class LoadGate : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void opened();
};

// The state holder of manual proxy profiles and static leases: stores, fetches,
// connects and disconnects them and keeps in step with the native host.
//
// Manual profiles live in the preferences store without their passwords; each
// password has its own entry in the credential store. Every operation waits until
// the stored profiles and the host's state have been loaded, so that nothing done
// early is overwritten by the load.
class AppProxyProvider : public QObject {
    Q_OBJECT
    // Manual profiles, newest first, as maps of their stored form without the password.
    Q_PROPERTY(QVariantList profiles READ profileMaps NOTIFY changed)
    // Static leases of the signed-in account, as last fetched, in the same form.
    Q_PROPERTY(QVariantList leases READ leaseMaps NOTIFY changed)
    // Id of the profile whose connection is in force; empty when there is none.
    Q_PROPERTY(QString activeProfileId READ activeProfileIdText NOTIFY changed)
    // Id of the profile being connected; empty when there is none.
    Q_PROPERTY(QString connectingProfileId READ connectingProfileIdText NOTIFY changed)
    // A connect of a profile is in progress.
    Q_PROPERTY(bool isConnecting READ isConnecting NOTIFY changed)
    // The host reports the connection in force as paused.
    Q_PROPERTY(bool isPaused READ isPaused NOTIFY changed)
    // A fetch of static leases is in progress.
    Q_PROPERTY(bool isLoadingLeases READ isLoadingLeases NOTIFY changed)
    // The last connection error; empty when there is none. Clears itself.
    Q_PROPERTY(QString connectionError READ connectionErrorText NOTIFY changed)
    // Exit-address details of the last connect (ip, country, city, region, isp, speed); empty when
    // none.
    Q_PROPERTY(QVariantMap diagnostics READ diagnosticsMap NOTIFY changed)

public:
    static inline const QString kSavedProxiesKey = QStringLiteral("saved_proxies");
    static inline const QString kActiveProxyKey = QStringLiteral("active_proxy_id");
    static inline const QString kPasswordKeyPrefix = QStringLiteral("proxy_password_");

    // Starts loading the stored profiles and the host's state without waiting.
    explicit AppProxyProvider(std::shared_ptr<CredentialStore> credentials, Timing timing = {},
                              QObject* parent = nullptr);
    ~AppProxyProvider() override;

    const QList<ProxyProfile>& profiles() const { return profiles_; }
    const QList<ProxyProfile>& leases() const { return leases_; }
    const std::optional<QString>& activeProfileId() const { return activeProfileId_; }
    const std::optional<QString>& connectingProfileId() const { return connectingProfileId_; }
    bool isConnecting() const { return isConnecting_; }
    bool isPaused() const { return isPaused_; }
    bool isLoadingLeases() const { return isLoadingLeases_; }
    const std::optional<QString>& connectionError() const { return connectionError_.text(); }
    const std::optional<ProxyDiagnosticsResult>& diagnostics() const { return diagnostics_; }
    bool isDisposed() const { return isDisposed_; }
    bool isLoaded() const { return isLoaded_; }

    // Completes once the load started by the constructor has finished.
    QCoro::Task<> waitUntilLoaded();

    // Adds the profile, or replaces the one with its id where it stands.
    QCoro::Task<> saveProxy(ProxyProfile profile);
    // Removes a manual profile; disconnects it first when it is the active one.
    QCoro::Task<> deleteProxy(QString id);
    // Refreshes `leases` from the service; any failure leaves them empty, without a message.
    QCoro::Task<> fetchActiveProxies(AppApiClient* client);
    // Checks the profile's proxy, hands it to the host, inspects the exit and has the
    // host confirm; true when the profile is connected at the end.
    QCoro::Task<bool> connectProxy(QString id, QStringList excludedPackages, bool splitTunneling);
    QCoro::Task<> disconnectProxy();
    // Aligns `activeProfileId` and `isPaused` with the host; skipped while connecting.
    QCoro::Task<> syncNativeState();
    Q_INVOKABLE void clearConnectionError();
    // No notifications and no timers afterwards; unfinished work stops at its next step.
    void dispose();

    // ---- For the QML screens: each starts its operation without waiting ---------
    // A profile in its stored form, as the add and edit screen builds it.
    Q_INVOKABLE void saveProxy(const QVariantMap& profile);
    Q_INVOKABLE void connectProxy(const QString& id, const QVariantList& excludedPackages,
                                  bool splitTunneling);
    Q_INVOKABLE void startDeleteProxy(const QString& id);
    Q_INVOKABLE void startDisconnectProxy();

    QVariantList profileMaps() const;
    QVariantList leaseMaps() const;
    QString activeProfileIdText() const { return activeProfileId_.value_or(QString()); }
    QString connectingProfileIdText() const { return connectingProfileId_.value_or(QString()); }
    QString connectionErrorText() const { return connectionError().value_or(QString()); }
    QVariantMap diagnosticsMap() const;

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> loadProxies();
    // The stored profiles with their passwords filled in from the credential store.
    QCoro::Task<QList<ProxyProfile>> readStoredProfiles();
    QCoro::Task<> persistProxies();
    QCoro::Task<> movePasswordsOutOfRecords();
    QCoro::Task<> storePassword(ProxyProfile profile);
    QCoro::Task<> forgetPassword(QString id);

    // The connect from the check of the proxy on (the permission and ownership
    // questions are answered), and its step that adopts a started connection.
    QCoro::Task<bool> runConnect(ProxyProfile profile, QStringList excludedPackages,
                                 bool splitTunneling);
    QCoro::Task<bool> connectOncePermitted(ProxyProfile profile, QStringList excludedPackages,
                                           bool splitTunneling);
    QCoro::Task<> adoptStartedConnection(QString id, QString directIp, quint64 generation);
    void beginConnect(const QString& id);
    bool finishConnect(const QString& id, std::optional<QString> error);
    bool refuseConnect(const QString& message);
    bool isCurrent(quint64 generation) const { return generation == stateGeneration_; }

    std::optional<ProxyProfile> findProfile(const QString& id) const;
    // Takes the host's view of the profile connection; true when anything changed.
    bool adoptHostState(const NativeVpnSnapshot& snapshot,
                        const std::optional<QString>& knownProfileId);
    void rememberActiveProfile();

    void setConnectionError(std::optional<QString> text);
    void safeNotify();

    std::shared_ptr<CredentialStore> credentials_;
    Timing timing_;
    QList<ProxyProfile> profiles_;
    QList<ProxyProfile> leases_;
    std::optional<QString> activeProfileId_;
    std::optional<QString> connectingProfileId_;
    bool isConnecting_ = false;
    bool isPaused_ = false;
    bool isLoadingLeases_ = false;
    bool isDisposed_ = false;
    bool isLoaded_ = false;
    std::shared_ptr<LoadGate> loadGate_ = std::make_shared<LoadGate>();
    ExpiringMessage connectionError_;
    std::optional<ProxyDiagnosticsResult> diagnostics_;
    // Profiles whose stored record still carries the password in the clear; the next
    // write of the list moves it into the credential store.
    QSet<QString> passwordsInRecords_;
    // Bumped by every connect and disconnect: a step that resumes after another one
    // began leaves the connection state to the newer one.
    quint64 stateGeneration_ = 0;
    // Only the latest fetch of leases may set them.
    quint64 leaseFetch_ = 0;
};

} // namespace velmora
