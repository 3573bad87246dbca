#pragma once

#include "config/build_settings.h"
#include "config/timing.h"
#include "models/connection_authorization.h"
#include "models/location.h"
#include "models/saved_location.h"
#include "providers/auth_provider.h"
#include "providers/expiring_message.h"
#include "providers/location_catalogue_store.h"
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

class PreferencesStore;

// The residential state holder: the location catalogue, the selection, the
// residential connection with its lifecycle, favourites, recents and the
// connection preferences. The catalogue part lives in app_provider_catalogue.cpp,
// the connection in app_provider_connection.cpp, favourites, recents and
// preferences in app_provider_preferences.cpp.
class AppProvider : public QObject {
    Q_OBJECT

public:
    explicit AppProvider(Timing timing = {}, QObject* parent = nullptr);
    ~AppProvider() override;

    AuthProvider* authProvider() const { return authProvider_; }
    // The start-up wiring hands over the session holder each time the session changes.
    void setAuthProvider(AuthProvider* authProvider);

    // ---- Catalogue -----------------------------------------------------------
    const QList<LocationCountry>& locations() const { return locations_; }
    // Whether `list` is (a copy of) the installed catalogue, rather than one installed
    // before it: what a view that keeps the catalogue it shows asks on a notification.
    bool isInstalledCatalogue(const QList<LocationCountry>& list) const {
        return list.size() == locations_.size() && list.constData() == locations_.constData();
    }
    // Whether searches over locations() walk the index prepared when it was installed.
    bool searchIsPrepared() const {
        return searchPreparation_ && searchPreparation_->isFor(locations_);
    }
    const QList<CountryOption>& countries() const { return countries_; }
    const std::optional<CountryOption>& selectedCountry() const { return selectedCountry_; }
    // The catalogue country of the selected country's code, if any.
    std::optional<LocationCountry> selectedLocation() const;

    // Completes when the catalogue is loaded from the cache or the built-in asset;
    // at once when it is already there. Every caller shares one preload.
    QCoro::Task<> preloadLocations();

    // The catalogue step of initialize: true when a catalogue was at hand (the
    // caller then counts initialization complete and starts the background
    // refresh); false once the service's list has been fetched and installed.
    // Failures of that service fetch reach the caller.
    QCoro::Task<bool> loadCatalogueForInitialize();
    // Fetches the service's catalogue in the background and merges it in; failures
    // are ignored.
    void startLocationRefresh();
    // Where the built-in catalogue is read from (the app's resource unless changed).
    void setBundledLocationsPath(QString path) { bundledLocationsPath_ = std::move(path); }

    // ---- Connection, favourites, recents and preferences ---------------------
    // initialize() is running.
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    // A connect or disconnect is running.
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY changed)
    // The native residential connection reports the paused phase.
    Q_PROPERTY(bool isPaused READ isPaused NOTIFY changed)
    // initialize() has completed.
    Q_PROPERTY(bool isInitialized READ isInitialized NOTIFY changed)
    // A residential connection is in force (an authorization is present).
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY changed)
    // The active connection without its credentials; empty when there is none.
    Q_PROPERTY(QVariantMap connection READ connectionMap NOTIFY changed)
    // When the active connection was made; invalid when there is none.
    Q_PROPERTY(QDateTime connectedAt READ connectedAtTime NOTIFY changed)
    // The error text for the screens; empty when there is none.
    Q_PROPERTY(QString errorMessage READ errorText NOTIFY changed)
    // The exit inspection of the active connection; empty when there is none.
    Q_PROPERTY(QVariantMap diagnostics READ diagnosticsMap NOTIFY changed)
    // The chosen country {countryCode, country}; empty when none is chosen.
    Q_PROPERTY(QVariantMap selectedCountry READ selectedCountryMap NOTIFY changed)
    // The chosen region {code, name, parentName}; empty when none is chosen.
    Q_PROPERTY(QVariantMap selectedState READ selectedStateMap NOTIFY changed)
    // The chosen city {code, name, parentName}; empty when none is chosen.
    Q_PROPERTY(QVariantMap selectedCity READ selectedCityMap NOTIFY changed)
    // The recent connections, newest first, each with its key.
    Q_PROPERTY(QVariantList recentConnections READ recentConnectionList NOTIFY changed)
    // The favourite locations, newest first, each with its key and label.
    Q_PROPERTY(QVariantList favoriteLocations READ favoriteLocationList NOTIFY changed)
    // The low-data alert was raised for the current low-balance episode.
    Q_PROPERTY(bool lowDataAlertShown READ lowDataAlertShown NOTIFY changed)
    // Proxy protocol of the next connect: "socks5", "http" or "https".
    Q_PROPERTY(QString protocol READ protocol NOTIFY changed)
    // "sticky" or "rotating".
    Q_PROPERTY(QString rotation READ rotation NOTIFY changed)
    // Lifetime of a sticky session, "10m" to "7d".
    Q_PROPERTY(QString stickyLifetime READ stickyLifetime NOTIFY changed)
    // Session duration in hours: 1, 6, 12 or 24.
    Q_PROPERTY(int durationHours READ durationHours NOTIFY changed)
    // Split tunnelling switch.
    Q_PROPERTY(bool splitTunneling READ splitTunneling NOTIFY changed)
    // The kill switch; always off.
    Q_PROPERTY(bool killSwitch READ killSwitch NOTIFY changed)
    // WebRTC leak protection switch.
    Q_PROPERTY(bool webRtcProtection READ webRtcProtection NOTIFY changed)
    // Applications kept out of the proxy.
    Q_PROPERTY(QStringList excludedPackages READ excludedPackages NOTIFY changed)

public:
    static inline const QString kProtocolKey = QStringLiteral("velmora_protocol");
    static inline const QString kRotationKey = QStringLiteral("velmora_rotation");
    static inline const QString kStickyLifetimeKey = QStringLiteral("velmora_sticky_lifetime");
    static inline const QString kDurationHoursKey = QStringLiteral("velmora_duration_hours");
    static inline const QString kSplitTunnelingKey = QStringLiteral("velmora_split_tunneling");
    static inline const QString kSplitTunnelingAppsKey =
        QStringLiteral("velmora_split_tunneling_apps");
    static inline const QString kKillSwitchKey = QStringLiteral("velmora_kill_switch");
    static inline const QString kWebRtcProtectionKey = QStringLiteral("velmora_webrtc_protection");
    static inline const QString kLastProxyPortKey =
        QStringLiteral("velmora_last_residential_proxy_port");
    // Followed by the account suffix.
    static inline const QString kRecentsKeyPrefix = QStringLiteral("velmora_recent_connections_");
    // Followed by "_" and the account suffix.
    static inline const QString kFavoritesKeyPrefix = QStringLiteral("velmora_favorite_locations");

    // Where the direct address is looked up; the environment's settings unless set.
    void setBuildSettings(BuildSettings settings) { buildSettings_ = std::move(settings); }

    // The account of the followed session, if any.
    std::optional<AppAccount> account() const;
    const std::optional<LocationItem>& selectedState() const { return selectedState_; }
    const std::optional<LocationItem>& selectedCity() const { return selectedCity_; }
    const std::optional<ConnectionAuthorization>& authorization() const { return authorization_; }
    const std::optional<QDateTime>& connectedAt() const { return connectedAt_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_.text(); }
    const std::optional<ProxyDiagnosticsResult>& diagnostics() const { return diagnostics_; }
    const QList<RecentConnection>& recentConnections() const { return recentConnections_; }
    const QList<FavoriteLocation>& favoriteLocations() const { return favoriteLocations_; }
    std::optional<qint64> lastProxyPort() const { return lastProxyPort_; }
    bool isLoading() const { return isLoading_; }
    bool isBusy() const { return isBusy_; }
    bool isPaused() const { return isPaused_; }
    bool isInitialized() const { return isInitialized_; }
    bool isConnected() const { return authorization_.has_value(); }
    bool lowDataAlertShown() const { return lowDataAlertShown_; }
    const QString& protocol() const { return protocol_; }
    const QString& rotation() const { return rotation_; }
    const QString& stickyLifetime() const { return stickyLifetime_; }
    int durationHours() const { return durationHours_; }
    bool splitTunneling() const { return splitTunneling_; }
    bool killSwitch() const { return killSwitch_; }
    bool webRtcProtection() const { return webRtcProtection_; }
    const QStringList& excludedPackages() const { return excludedPackages_; }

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
    // Re-reads the quota while a residential connection is in force.
    QCoro::Task<> refreshUsage();
    // Reports the exit address of the active connection; failures are ignored.
    QCoro::Task<> recordConnectionStats(QString ip, QString isp);

    // Unchanged while connected or busy.
    void selectCountry(std::optional<CountryOption> option);
    void selectState(std::optional<LocationItem> item);
    void selectCity(std::optional<LocationItem> item);

    QCoro::Task<> toggleFavorite(CountryOption country, std::optional<LocationItem> state,
                                 std::optional<LocationItem> city);
    QCoro::Task<> removeFavorite(FavoriteLocation favorite);
    bool isFavorite(const QString& countryCode, const std::optional<QString>& stateName,
                    const std::optional<QString>& cityName) const;
    // Changes the selection only.
    QCoro::Task<> selectFavorite(FavoriteLocation favorite);

    // Values outside the accepted set are ignored.
    QCoro::Task<> setProtocol(QString value);
    QCoro::Task<> setRotation(QString value);
    QCoro::Task<> setStickyLifetime(QString value);
    // Stored at once, and applied at once when a connection exists.
    QCoro::Task<> setWebRtcProtection(bool enabled);

    // Entry points of the screens: each starts its operation and returns at once;
    // the outcome shows in the properties (and for connects in connectFinished).
    Q_INVOKABLE void requestConnect();
    Q_INVOKABLE void requestConnectRecent(int index);
    Q_INVOKABLE void requestDisconnect();
    // The picker's answer: maps as selectedCountry, selectedState and selectedCity
    // give them (an empty map for none).
    Q_INVOKABLE void requestSelectLocation(const QVariantMap& country, const QVariantMap& state,
                                           const QVariantMap& city);
    Q_INVOKABLE void requestToggleFavorite(const QVariantMap& country, const QVariantMap& state,
                                           const QVariantMap& city);
    Q_INVOKABLE void requestRemoveFavorite(int index);
    Q_INVOKABLE void requestSelectFavorite(int index);
    Q_INVOKABLE bool isFavoriteLocation(const QString& countryCode, const QString& stateName,
                                        const QString& cityName) const;
    Q_INVOKABLE void requestProtocol(const QString& value);
    Q_INVOKABLE void requestRotation(const QString& value);
    Q_INVOKABLE void requestStickyLifetime(const QString& value);
    Q_INVOKABLE void requestWebRtcProtection(bool enabled);

    QVariantMap connectionMap() const;
    QDateTime connectedAtTime() const { return connectedAt_.value_or(QDateTime()); }
    QString errorText() const { return errorMessage_.text().value_or(QString()); }
    QVariantMap diagnosticsMap() const;
    QVariantMap selectedCountryMap() const;
    QVariantMap selectedStateMap() const;
    QVariantMap selectedCityMap() const;
    QVariantList recentConnectionList() const;
    QVariantList favoriteLocationList() const;

    void dispose();

Q_SIGNALS:
    void changed();
    // A connect started by a screen has finished; true when it connected.
    void connectFinished(bool connected);

private:
    // ---- Catalogue -----------------------------------------------------------
    // Installs a catalogue and re-chooses the selected country only when its code
    // is missing. Does not notify.
    void applyLocations(QList<LocationCountry> list);
    QCoro::Task<> doPreloadLocations();
    QCoro::Task<> preloadFromCacheOrBundle();
    // Decodes catalogue text on the background worker and builds the records here,
    // in slices; nullopt when the text is not JSON.
    QCoro::Task<std::optional<QList<LocationCountry>>> decodeInBackground(QByteArray text);
    // The cache file's content, else the legacy preferences value.
    std::optional<QByteArray> readLocationCache(PreferencesStore& prefs) const;
    // Never fails: when the file cannot be written, the text goes to the legacy
    // preferences value instead.
    QCoro::Task<> writeLocationCache(QByteArray text);
    QList<LocationCountry> loadBundledLocations() const;
    QCoro::Task<> refreshLocations();

    // ---- Connection, favourites, recents and preferences ---------------------
    // Tests install a catalogue of their own without the asset or the cache.
    friend class AppProviderProbe;
    // Everything a connect keeps between its steps.
    struct ConnectAttempt;

    // Unless disposed.
    void notify();
    // Tells the screens how a connect they started ended.
    QCoro::Task<> announceConnect(QCoro::Task<bool> connecting);
    void setError(std::optional<QString> text);
    void clearConnectionState();
    bool isSignedIn() const;
    QCoro::Task<> runInitialize();
    // The refusals before anything is started; the answer when connect ends there.
    QCoro::Task<std::optional<bool>> refuseConnect();
    // Steps from the direct address to the usage refresh; throws on failure.
    QCoro::Task<> openConnection(QPointer<AuthProvider> auth,
                                 std::shared_ptr<ConnectAttempt> attempt);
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
    // Country by code (else a new choice), then region and city by name or code.
    // Blank texts are looked up too only when `matchBlank` is set.
    void resolveSelection(const SavedLocation& place, bool matchBlank);
    QList<LocationItem> citiesFor(const std::optional<LocationItem>& region) const;
    static std::optional<LocationItem> findLocationItem(const QList<LocationItem>& list,
                                                        const std::optional<QString>& text);
    static bool sameLocation(const LocationItem& item, const QString& text);

    // Favourites, recents and preferences (app_provider_preferences.cpp).
    QCoro::Task<> recordRecentConnection(ConnectionAuthorization authorization);
    static QString favoriteKey(const QString& countryCode, const std::optional<QString>& stateName,
                               const std::optional<QString>& cityName);
    // "guest" without an account.
    QString accountSuffix() const;
    // Reads the recents and favourites kept for `suffix`; they belong to it from now on.
    void loadSavedLocations(const QString& suffix);
    void loadPreferences();
    void storeRecents();
    void storeFavorites();
    // Re-reads the lists when another account signed in since they were read.
    void followAccount();
    // Takes `value` into `field` when `allowed` has it, notifies and stores it
    // under `key`; false when it is not allowed.
    bool choose(const QStringList& allowed, const QString& value, QString& field,
                const QString& key);

    Timing timing_;
    QPointer<AuthProvider> authProvider_;

    // ---- Catalogue state -----------------------------------------------------
    QList<LocationCountry> locations_;
    QList<CountryOption> countries_;
    std::optional<CountryOption> selectedCountry_ =
        CountryOption{QStringLiteral("US"), QStringLiteral("United States")};
    // The single shared preload: set when it starts, finished when it ends.
    std::optional<QFuture<void>> preloadFuture_;
    QPromise<void> preloadPromise_;
    QString bundledLocationsPath_ = kBundledLocationsPath;
    LocationCacheWriter cacheWriter_;
    // The search index of the installed catalogue, prepared off this thread.
    std::shared_ptr<const PreparedLocationSearch> searchPreparation_;

    // ---- Connection, favourites, recents and preferences state ---------------
    BuildSettings buildSettings_ = BuildSettings::fromEnvironment();
    QMetaObject::Connection accountFollower_;
    std::optional<LocationItem> selectedState_;
    std::optional<LocationItem> selectedCity_;
    std::optional<ConnectionAuthorization> authorization_;
    std::optional<QDateTime> connectedAt_;
    QList<RecentConnection> recentConnections_;
    QList<FavoriteLocation> favoriteLocations_;
    // The account suffix the lists in memory were read for; they are written only
    // under its keys.
    std::optional<QString> listsOwner_;
    ExpiringMessage errorMessage_;
    std::optional<ProxyDiagnosticsResult> diagnostics_;
    bool isLoading_ = false;
    bool isBusy_ = false;
    bool isPaused_ = false;
    bool isInitialized_ = false;
    bool lowDataAlertShown_ = false;
    bool isDisposed_ = false;
    QString protocol_ = QStringLiteral("socks5");
    QString rotation_ = QStringLiteral("sticky");
    int durationHours_ = 24;
    QString stickyLifetime_ = QStringLiteral("1d");
    bool splitTunneling_ = false;
    bool killSwitch_ = false;
    bool webRtcProtection_ = true;
    QStringList excludedPackages_;
    std::optional<qint64> lastProxyPort_;
};

} // namespace velmora
