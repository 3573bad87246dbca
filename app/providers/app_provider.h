#pragma once

#include "config/build_settings.h"
#include "config/timing.h"
#include "connection/connection_gate.h"
#include "models/connection_authorization.h"
#include "models/location.h"
#include "models/saved_location.h"
#include "providers/auth_provider.h"
#include "providers/expiring_message.h"
#include "providers/location_catalogue_store.h"
#include "providers/residential/location_catalogue.h"
#include "providers/residential/residential_connection.h"
#include "providers/residential/saved_locations.h"
#include "providers/residential/session_link.h"
#include "services/location_search.h"
#include "services/native_vpn_controller.h"
#include "services/proxy_diagnostics.h"

#include <QCoroTask>
#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>
#include <memory>
#include <optional>

namespace velmora {

// The residential state holder the screens and the coordinator talk to. It owns
// three parts and forwards to them: the location catalogue (LocationCatalogue), the
// saved places and preferences (SavedLocations) and the residential connection with
// the selection (ResidentialConnection). Of its own it keeps the session holder the
// parts work for and the one notification of all three, which stops when the holder
// is disposed.
class AppProvider : public QObject {
    Q_OBJECT

public:
    explicit AppProvider(Timing timing = {}, QObject* parent = nullptr);
    ~AppProvider() override;

    AuthProvider* authProvider() const { return session_->auth(); }
    // The start-up wiring hands over the session holder each time the session changes.
    void setAuthProvider(AuthProvider* authProvider);

    // ---- Catalogue -----------------------------------------------------------
    // The installed catalogue; a new catalogue is a new tree, so a view that keeps
    // the tree it shows compares pointers on a notification.
    const std::shared_ptr<const LocationTree>& locationTree() const { return catalogue_->tree(); }
    bool hasLocations() const { return !catalogue_->isEmpty(); }
    // The catalogue country of this code, built for the caller.
    std::optional<LocationCountry> catalogueCountry(const QString& code) const {
        return catalogue_->country(code);
    }
    const QList<CountryOption>& countries() const { return catalogue_->countries(); }
    const std::optional<CountryOption>& selectedCountry() const {
        return connection_->selection().country();
    }
    // The catalogue country of the selected country's code, if any.
    std::optional<LocationCountry> selectedLocation() const {
        return connection_->selection().location();
    }

    // Completes when the catalogue is loaded from the cache or the built-in asset;
    // at once when it is already there. Every caller shares one preload.
    QCoro::Task<> preloadLocations() { return catalogue_->preloadLocations(); }
    // The catalogue step of initialize: true when a catalogue was at hand (the
    // caller then counts initialization complete and starts the background
    // refresh); false once the service's list has been fetched and installed.
    // Failures of that service fetch reach the caller.
    QCoro::Task<bool> loadCatalogueForInitialize() {
        return catalogue_->loadCatalogueForInitialize();
    }
    // Fetches the service's catalogue in the background and merges it in; failures
    // are ignored.
    void startLocationRefresh() { catalogue_->startLocationRefresh(); }
    // Installs a catalogue already in hand, as the catalogue step does, and notifies:
    // for tools and tests that bring their own catalogue.
    void installLocations(const QList<LocationCountry>& list) {
        catalogue_->installLocations(list);
    }
    // Where the built-in catalogue is read from (the app's resource unless changed).
    void setBundledLocationsPath(QString path) {
        catalogue_->setBundledLocationsPath(std::move(path));
    }

    // ---- Connection, favourites, recents and preferences ---------------------
    static inline const QString& kProtocolKey = SavedLocations::kProtocolKey;
    static inline const QString& kRotationKey = SavedLocations::kRotationKey;
    static inline const QString& kStickyLifetimeKey = SavedLocations::kStickyLifetimeKey;
    static inline const QString& kDurationHoursKey = SavedLocations::kDurationHoursKey;
    static inline const QString& kSplitTunnelingKey = SavedLocations::kSplitTunnelingKey;
    static inline const QString& kSplitTunnelingAppsKey = SavedLocations::kSplitTunnelingAppsKey;
    static inline const QString& kKillSwitchKey = SavedLocations::kKillSwitchKey;
    static inline const QString& kWebRtcProtectionKey = SavedLocations::kWebRtcProtectionKey;
    static inline const QString& kLastProxyPortKey = SavedLocations::kLastProxyPortKey;
    // Followed by the account suffix.
    static inline const QString& kRecentsKeyPrefix = SavedLocations::kRecentsKeyPrefix;
    // Followed by "_" and the account suffix.
    static inline const QString& kFavoritesKeyPrefix = SavedLocations::kFavoritesKeyPrefix;

    // Where the direct address is looked up; the environment's settings unless set.
    void setBuildSettings(BuildSettings settings) {
        connection_->setBuildSettings(std::move(settings));
    }

    // The account of the followed session, if any.
    std::optional<AppAccount> account() const { return session_->account(); }
    const std::optional<LocationItem>& selectedState() const {
        return connection_->selection().state();
    }
    const std::optional<LocationItem>& selectedCity() const {
        return connection_->selection().city();
    }
    const std::optional<ConnectionAuthorization>& authorization() const {
        return connection_->authorization();
    }
    const std::optional<QDateTime>& connectedAt() const { return connection_->connectedAt(); }
    const std::optional<QString>& errorMessage() const { return connection_->errorMessage(); }
    const std::optional<ProxyDiagnosticsResult>& diagnostics() const {
        return connection_->diagnostics();
    }
    const QList<RecentConnection>& recentConnections() const { return saved_->recentConnections(); }
    const QList<FavoriteLocation>& favoriteLocations() const { return saved_->favoriteLocations(); }
    std::optional<qint64> lastProxyPort() const { return saved_->lastProxyPort(); }
    bool isLoading() const { return connection_->isLoading(); }
    bool isBusy() const { return connection_->isBusy(); }
    bool isPaused() const { return connection_->isPaused(); }
    bool isInitialized() const { return connection_->isInitialized(); }
    bool isConnected() const { return connection_->isConnected(); }
    bool lowDataAlertShown() const { return connection_->lowDataAlertShown(); }
    const QString& protocol() const { return saved_->protocol(); }
    const QString& rotation() const { return saved_->rotation(); }
    const QString& stickyLifetime() const { return saved_->stickyLifetime(); }
    int durationHours() const { return saved_->durationHours(); }
    bool splitTunneling() const { return saved_->splitTunneling(); }
    bool killSwitch() const { return saved_->killSwitch(); }
    bool webRtcProtection() const { return saved_->webRtcProtection(); }
    const QStringList& excludedPackages() const { return saved_->excludedPackages(); }

    // Starts up the residential state of the signed-in account once: data-low check,
    // recents, favourites, preferences, then the catalogue.
    QCoro::Task<> initialize() { return connection_->initialize(); }
    // Opens a residential connection for the selection; true when connected at the end.
    QCoro::Task<bool> connect() { return connection_->connect(); }
    // Selects the recent connection's location as the catalogue knows it, then connects.
    QCoro::Task<bool> connectRecent(RecentConnection recent) {
        return connection_->connectRecent(std::move(recent));
    }
    // Closes the connection, on the device and at the service.
    QCoro::Task<> disconnect() { return connection_->disconnect(); }
    // Follows the native host's view of the connection; skipped while busy.
    QCoro::Task<> syncNativeState() { return connection_->syncNativeState(); }
    // The same with a snapshot already taken (the coordinator takes one for both flows).
    QCoro::Task<> syncWith(NativeVpnSnapshot snapshot) {
        return connection_->syncWith(std::move(snapshot));
    }
    // Connects and disconnects of both flows take turns at this gate; a holder made
    // alone has one of its own.
    void setConnectionGate(std::shared_ptr<ConnectionGate> gate) {
        connection_->setConnectionGate(std::move(gate));
    }
    const std::shared_ptr<ConnectionGate>& connectionGate() const {
        return connection_->connectionGate();
    }
    // The id of the account that made the connection in force, when known.
    const std::optional<QString>& connectionAccountId() const {
        return connection_->connectionAccountId();
    }
    // Re-reads the quota while a residential connection is in force.
    QCoro::Task<> refreshUsage() { return connection_->refreshUsage(); }
    // Reports the exit address of the active connection; failures are ignored.
    QCoro::Task<> recordConnectionStats(QString ip, QString isp) {
        return connection_->recordConnectionStats(std::move(ip), std::move(isp));
    }

    // Unchanged while connected or busy.
    void selectCountry(std::optional<CountryOption> option) {
        connection_->selectCountry(std::move(option));
    }
    void selectState(std::optional<LocationItem> item) {
        connection_->selectState(std::move(item));
    }
    void selectCity(std::optional<LocationItem> item) { connection_->selectCity(std::move(item)); }

    QCoro::Task<> toggleFavorite(CountryOption country, std::optional<LocationItem> state,
                                 std::optional<LocationItem> city) {
        return saved_->toggleFavorite(std::move(country), std::move(state), std::move(city));
    }
    QCoro::Task<> removeFavorite(FavoriteLocation favorite) {
        return saved_->removeFavorite(std::move(favorite));
    }
    bool isFavorite(const QString& countryCode, const std::optional<QString>& stateName,
                    const std::optional<QString>& cityName, const QString& cityCode = {}) const {
        return saved_->isFavorite(countryCode, stateName, cityName, cityCode);
    }
    // Changes the selection only.
    QCoro::Task<> selectFavorite(FavoriteLocation favorite) {
        return connection_->selectFavorite(std::move(favorite));
    }

    // Values outside the accepted set are ignored.
    QCoro::Task<> setProtocol(QString value) { return saved_->setProtocol(std::move(value)); }
    QCoro::Task<> setRotation(QString value) { return saved_->setRotation(std::move(value)); }
    QCoro::Task<> setStickyLifetime(QString value) {
        return saved_->setStickyLifetime(std::move(value));
    }
    // Stored at once, and applied at once when a connection exists.
    QCoro::Task<> setWebRtcProtection(bool enabled) {
        return connection_->setWebRtcProtection(enabled);
    }

    // The exit inspection of the active connection as the details sheet takes it; empty
    // when there is none.
    QVariantMap diagnosticsMap() const;

    // No notifications and no timers afterwards.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    // Unless disposed.
    void notify();

    std::shared_ptr<SessionLink> session_ = std::make_shared<SessionLink>();
    bool isDisposed_ = false;
    // Children of the holder: they go in its QObject destruction, once its QPointers
    // are cleared and its relays are gone, each before the parts it uses. A wait that a
    // part's end wakes thus finds the holder gone, as it would with the holder alone.
    LocationCatalogue* catalogue_;
    SavedLocations* saved_;
    ResidentialConnection* connection_;
};

} // namespace velmora
