#pragma once

#include "config/build_settings.h"
#include "config/timing.h"
#include "connection/connection_gate.h"
#include "models/connection_authorization.h"
#include "models/location.h"
#include "models/saved_location.h"
#include "providers/expiring_message.h"
#include "providers/residential/residential_selection.h"
#include "services/native_vpn_controller.h"
#include "services/proxy_diagnostics.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <exception>
#include <memory>
#include <optional>

namespace velmora {

class AuthProvider;
class LocationCatalogue;
class SavedLocations;
class SessionLink;

// The residential connection of the signed-in account and the start-up of its
// residential state: connect, disconnect, keeping in step with the native host,
// usage and the low-data alert, and the selection a connect opens a session for. It
// takes turns with the profile flow at the connection gate. It owns neither the
// catalogue (it resolves places in it and starts its loading) nor the saved places
// and preferences (it reads the preferences and records each connection as recent).
class ResidentialConnection : public QObject {
    Q_OBJECT

public:
    ResidentialConnection(Timing timing, std::shared_ptr<const SessionLink> session,
                          LocationCatalogue& catalogue, SavedLocations& saved,
                          QObject* parent = nullptr);

    // Where the direct address is looked up; the environment's settings unless set.
    void setBuildSettings(BuildSettings settings) { buildSettings_ = std::move(settings); }

    const ResidentialSelection& selection() const { return selection_; }
    const std::optional<ConnectionAuthorization>& authorization() const { return authorization_; }
    const std::optional<QDateTime>& connectedAt() const { return connectedAt_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_.text(); }
    const std::optional<ProxyDiagnosticsResult>& diagnostics() const { return diagnostics_; }
    bool isLoading() const { return isLoading_; }
    bool isBusy() const { return isBusy_; }
    bool isPaused() const { return isPaused_; }
    bool isInitialized() const { return isInitialized_; }
    bool isConnected() const { return authorization_.has_value(); }
    bool lowDataAlertShown() const { return lowDataAlertShown_; }
    // The id of the account that made the connection in force, when known.
    const std::optional<QString>& connectionAccountId() const { return connectionAccountId_; }

    // Starts up the residential state of the signed-in account once: data-low check,
    // recents, favourites, preferences, then the catalogue.
    QCoro::Task<> initialize();
    // Opens a residential connection for the selection; true when connected at the end.
    QCoro::Task<bool> connect();
    // Selects the recent connection's location as the catalogue knows it, then connects.
    QCoro::Task<bool> connectRecent(RecentConnection recent);
    // Closes the connection, on the device and at the service.
    QCoro::Task<> disconnect();
    // Follows the native host's view of the connection; skipped while busy.
    QCoro::Task<> syncNativeState();
    // The same with a snapshot already taken (the coordinator takes one for both flows).
    QCoro::Task<> syncWith(NativeVpnSnapshot snapshot);
    // Connects and disconnects of both flows take turns at this gate; a connection made
    // alone has one of its own.
    void setConnectionGate(std::shared_ptr<ConnectionGate> gate) { gate_ = std::move(gate); }
    const std::shared_ptr<ConnectionGate>& connectionGate() const { return gate_; }
    // Re-reads the quota while a residential connection is in force.
    QCoro::Task<> refreshUsage();
    // Reports the exit address of the active connection; failures are ignored.
    QCoro::Task<> recordConnectionStats(QString ip, QString isp);

    // Unchanged while connected or busy.
    void selectCountry(std::optional<CountryOption> option);
    void selectState(std::optional<LocationItem> item);
    void selectCity(std::optional<LocationItem> item);
    // Changes the selection only.
    QCoro::Task<> selectFavorite(FavoriteLocation favorite);
    // Stored at once, and applied at once when a connection exists.
    QCoro::Task<> setWebRtcProtection(bool enabled);

    // No expiry of the error text from now on.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    // Everything a connect keeps between its steps.
    struct ConnectAttempt;

    void notify();
    void setError(std::optional<QString> text);
    void clearConnectionState();
    // The selection changes only while no connection is in force or being made.
    bool maySelect() const { return !authorization_ && !isBusy_; }
    // The refusals before anything is started; the answer when connect ends there.
    // Takes the gate's turn into `turn` when the connect may go on.
    QCoro::Task<std::optional<bool>> refuseConnect(std::optional<ConnectionGate::Turn>& turn);
    // Steps from the direct address to the usage refresh; throws on failure, and
    // ConnectionCancelled when the connect was asked to stop.
    QCoro::Task<> openConnection(QPointer<AuthProvider> auth,
                                 std::shared_ptr<ConnectAttempt> attempt,
                                 const ConnectionGate::Turn& turn);
    // Releases what a failed connect started and says why it failed.
    QCoro::Task<> abandonConnection(QPointer<AuthProvider> auth, ConnectAttempt attempt,
                                    std::exception_ptr failure);
    QCoro::Task<> disconnectUnknown();
    // Closes a service session that carries no connection; failures are ignored.
    QCoro::Task<> cleanupAuthorization(QPointer<AuthProvider> auth,
                                       std::optional<ConnectionAuthorization> authorization);
    static QString newSessionKey();
    QCoro::Task<> notifyIfDataLow();
    void adoptNativeConnection(const NativeVpnSnapshot& snapshot);
    // Adopts, follows the pause of, or lets go of a residential connection in force.
    void followResidentialConnection(const NativeVpnSnapshot& snapshot);
    bool madeBySignedInAccount(const NativeVpnSnapshot& snapshot) const;

    Timing timing_;
    std::shared_ptr<const SessionLink> session_;
    LocationCatalogue& catalogue_;
    SavedLocations& saved_;
    BuildSettings buildSettings_ = BuildSettings::fromEnvironment();
    ResidentialSelection selection_;
    std::optional<ConnectionAuthorization> authorization_;
    std::optional<QString> connectionAccountId_;
    std::shared_ptr<ConnectionGate> gate_ = std::make_shared<ConnectionGate>();
    std::optional<QDateTime> connectedAt_;
    ExpiringMessage errorMessage_;
    std::optional<ProxyDiagnosticsResult> diagnostics_;
    bool isLoading_ = false;
    bool isBusy_ = false;
    bool isPaused_ = false;
    bool isInitialized_ = false;
    bool lowDataAlertShown_ = false;
};

} // namespace velmora
