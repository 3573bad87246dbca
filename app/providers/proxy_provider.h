#pragma once

#include "config/timing.h"
#include "connection/connection_gate.h"
#include "models/proxy_profile.h"
#include "platform/credential_store.h"
#include "providers/expiring_message.h"
#include "providers/profiles/profile_connection.h"
#include "providers/profiles/profile_store.h"
#include "services/proxy_diagnostics.h"

#include <QCoroTask>
#include <QDateTime>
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

// What the screens show of a manual profile or a static lease: its stored form
// without the password (only the edit form needs that, and it asks the holder),
// absent values as empty, and where its proxy is.
struct ProfileSummary {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString host MEMBER host)
    Q_PROPERTY(int port MEMBER port)
    Q_PROPERTY(QString protocol MEMBER protocol)
    Q_PROPERTY(bool requiresAuth MEMBER requiresAuth)
    Q_PROPERTY(QString username MEMBER username)
    Q_PROPERTY(bool isLease MEMBER isLease)
    Q_PROPERTY(QString country MEMBER country)
    Q_PROPERTY(QString countryCode MEMBER countryCode)
    Q_PROPERTY(QString state MEMBER state)
    Q_PROPERTY(QString city MEMBER city)
    Q_PROPERTY(QDateTime expiry MEMBER expiry)
    // City, region and country code that are not blank, or "host:port".
    Q_PROPERTY(QString place MEMBER place)

public:
    QString id;
    QString name;
    QString host;
    int port = 0;
    QString protocol;
    bool requiresAuth = false;
    QString username;
    bool isLease = false;
    QString country;
    QString countryCode;
    QString state;
    QString city;
    QDateTime expiry;
    QString place;

    static ProfileSummary of(const ProxyProfile& profile);
    bool operator==(const ProfileSummary&) const = default;
};

// The exit address of the last connect as the details sheet shows it; all empty
// when there is none.
struct ExitDetails : ProxyDiagnosticsResult {
    Q_GADGET
    // An inspection found the address.
    Q_PROPERTY(bool isKnown MEMBER isKnown)

public:
    bool isKnown = false;

    static ExitDetails of(const std::optional<ProxyDiagnosticsResult>& result);
    std::optional<ProxyDiagnosticsResult> result() const;
    bool operator==(const ExitDetails&) const = default;
};

// The state holder of manual proxy profiles and static leases that the screens and
// the coordinator talk to. It owns two parts and forwards to them: the stored
// profiles and leases (ProfileStore) and the connection of a profile (ProfileConnection).
// It adds what the screens see of both: one notification, which stops when the holder
// is disposed, one error text for both, the start-up load, which reads the stored
// profiles and the host's state before any operation goes on, and the rows and
// details the QML screens read.
class AppProxyProvider : public QObject {
    Q_OBJECT
    // Manual profiles, newest first.
    Q_PROPERTY(QList<velmora::ProfileSummary> profiles READ profileSummaries NOTIFY changed)
    // Static leases of the signed-in account, as last fetched.
    Q_PROPERTY(QList<velmora::ProfileSummary> leases READ leaseSummaries NOTIFY changed)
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
    // Exit-address details of the last connect; not known when there are none.
    Q_PROPERTY(velmora::ExitDetails diagnostics READ exitDetails NOTIFY changed)

public:
    static inline const QString& kSavedProxiesKey = ProfileStore::kSavedProxiesKey;
    static inline const QString& kActiveProxyKey = ProfileConnection::kActiveProxyKey;
    static inline const QString& kPasswordKeyPrefix = ProfileStore::kPasswordKeyPrefix;

    // Starts loading the stored profiles and the host's state without waiting.
    explicit AppProxyProvider(std::shared_ptr<CredentialStore> credentials, Timing timing = {},
                              QObject* parent = nullptr);
    ~AppProxyProvider() override;

    const QList<ProxyProfile>& profiles() const { return store_->profiles(); }
    const QList<ProxyProfile>& leases() const { return store_->leases(); }
    const std::optional<QString>& activeProfileId() const { return connection_->activeProfileId(); }
    const std::optional<QString>& connectingProfileId() const {
        return connection_->connectingProfileId();
    }
    bool isConnecting() const { return connection_->isConnecting(); }
    bool isPaused() const { return connection_->isPaused(); }
    bool isLoadingLeases() const { return store_->isLoadingLeases(); }
    const std::optional<QString>& connectionError() const { return connectionError_.text(); }
    const std::optional<ProxyDiagnosticsResult>& diagnostics() const {
        return connection_->diagnostics();
    }
    bool isDisposed() const { return isDisposed_; }
    bool isLoaded() const { return store_->isLoaded(); }

    // Completes once the load started by the constructor has finished.
    QCoro::Task<> waitUntilLoaded() { return store_->waitUntilLoaded(); }

    // Adds the profile, or replaces the one with its id where it stands.
    QCoro::Task<> saveProxy(ProxyProfile profile) { return store_->saveProxy(std::move(profile)); }
    // Removes a manual profile; disconnects it first when it is the active one.
    QCoro::Task<> deleteProxy(QString id);
    // Refreshes `leases` from the service; any failure leaves them empty, without a message.
    QCoro::Task<> fetchActiveProxies(AppApiClient* client) {
        return store_->fetchActiveProxies(client);
    }
    // Checks the profile's proxy, hands it to the host, inspects the exit and has the
    // host confirm; true when the profile is connected at the end.
    QCoro::Task<bool> connectProxy(QString id, QStringList excludedPackages, bool splitTunneling) {
        return connection_->connectProxy(std::move(id), std::move(excludedPackages),
                                         splitTunneling);
    }
    QCoro::Task<> disconnectProxy() { return connection_->disconnectProxy(); }
    // Aligns `activeProfileId` and `isPaused` with the host; skipped while connecting.
    QCoro::Task<> syncNativeState() { return connection_->syncNativeState(); }
    // The same with a snapshot already taken (the coordinator takes one for both flows).
    void syncWith(const NativeVpnSnapshot& snapshot) { connection_->syncWith(snapshot); }
    // Connects and disconnects of both flows take turns at this gate; a holder made
    // alone has one of its own.
    void setConnectionGate(std::shared_ptr<ConnectionGate> gate) {
        connection_->setConnectionGate(std::move(gate));
    }
    // The manual profile or static lease with this id, if this holder knows it.
    std::optional<ProxyProfile> findProfile(const QString& id) const {
        return store_->findProfile(id);
    }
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

    QList<ProfileSummary> profileSummaries() const;
    QList<ProfileSummary> leaseSummaries() const;
    ExitDetails exitDetails() const { return ExitDetails::of(diagnostics()); }
    // The same in the stored JSON form without the password, for the C++ callers
    // that pass a profile on as a route or dialog argument.
    QVariantList profileMaps() const;
    QString activeProfileIdText() const { return activeProfileId().value_or(QString()); }
    QString connectingProfileIdText() const { return connectingProfileId().value_or(QString()); }
    QString connectionErrorText() const { return connectionError().value_or(QString()); }
    QVariantMap diagnosticsMap() const;

Q_SIGNALS:
    void changed();

private:
    // Reads the stored profiles, then the host's state, and installs both.
    QCoro::Task<> load();
    // Unless disposed.
    void safeNotify();

    void setConnectionError(std::optional<QString> text);

    ExpiringMessage connectionError_;
    bool isDisposed_ = false;
    // Children of the holder: they go in its QObject destruction, once its QPointers
    // are cleared and its relays are gone, the connection before the store it uses. An
    // operation that the store's end wakes from its wait for the load thus finds the
    // holder gone.
    ProfileStore* store_;
    ProfileConnection* connection_;
};

} // namespace velmora
