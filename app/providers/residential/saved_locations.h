#pragma once

#include "models/connection_authorization.h"
#include "models/location.h"
#include "models/saved_location.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace velmora {

class AuthProvider;
class SessionLink;

// The account's saved places and the preferences of the next connection. The
// favourites and recent connections are kept per account and written only under the
// account they were read for; the preferences are the protocol, rotation, sticky
// lifetime, duration, split tunnelling, WebRTC protection and the last gateway port.
// It does not apply any of them to a connection in force, nor decide what is selected.
class SavedLocations : public QObject {
    Q_OBJECT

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

    // The lists belong to the account of the session `session` follows.
    explicit SavedLocations(std::shared_ptr<const SessionLink> session, QObject* parent = nullptr);

    // Re-reads the lists whenever `auth` changes to another account; `auth` replaces
    // the session holder followed so far (none for null).
    void followSessionHolder(AuthProvider* auth);
    void stopFollowing();
    // Reads the lists of the signed-in account (the guest's without one) and the
    // preferences.
    void load();

    const QList<RecentConnection>& recentConnections() const { return recentConnections_; }
    const QList<FavoriteLocation>& favoriteLocations() const { return favoriteLocations_; }
    std::optional<qint64> lastProxyPort() const { return lastProxyPort_; }
    const QString& protocol() const { return protocol_; }
    const QString& rotation() const { return rotation_; }
    const QString& stickyLifetime() const { return stickyLifetime_; }
    int durationHours() const { return durationHours_; }
    bool splitTunneling() const { return splitTunneling_; }
    bool killSwitch() const { return killSwitch_; }
    bool webRtcProtection() const { return webRtcProtection_; }
    const QStringList& excludedPackages() const { return excludedPackages_; }

    // Puts the connection made for `authorization` first among the recents, with the
    // region and city chosen for it when there were any. Does not notify.
    void recordRecentConnection(const ConnectionAuthorization& authorization,
                                const std::optional<LocationItem>& state,
                                const std::optional<LocationItem>& city,
                                const std::optional<QDateTime>& connectedAt);
    QCoro::Task<> toggleFavorite(CountryOption country, std::optional<LocationItem> state,
                                 std::optional<LocationItem> city);
    QCoro::Task<> removeFavorite(FavoriteLocation favorite);
    // A city's code, when given, tells apart two towns of one name in one region.
    bool isFavorite(const QString& countryCode, const std::optional<QString>& stateName,
                    const std::optional<QString>& cityName, const QString& cityCode = {}) const;

    // Values outside the accepted set are ignored.
    QCoro::Task<> setProtocol(QString value);
    QCoro::Task<> setRotation(QString value);
    QCoro::Task<> setStickyLifetime(QString value);
    // Stores the switch and notifies; applying it to a connection is not done here.
    void setWebRtcProtection(bool enabled);
    // The gateway port of the connection just made: the next connect asks for it again.
    void rememberProxyPort(qint64 port);

Q_SIGNALS:
    void changed();

private:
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

    std::shared_ptr<const SessionLink> session_;
    QMetaObject::Connection accountFollower_;
    QList<RecentConnection> recentConnections_;
    QList<FavoriteLocation> favoriteLocations_;
    // The account suffix the lists in memory were read for; they are written only
    // under its keys.
    std::optional<QString> listsOwner_;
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
