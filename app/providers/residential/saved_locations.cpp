#include "providers/residential/saved_locations.h"

#include "core/json_support.h"
#include "platform/preferences_store.h"
#include "providers/auth_provider.h"
#include "providers/residential/session_link.h"

#include <algorithm>
#include <array>

namespace velmora {

namespace {

constexpr qsizetype kRecentLimit = 3;
constexpr qsizetype kFavoriteLimit = 30;
constexpr qint64 kLowestProxyPort = 51200;
constexpr qint64 kHighestProxyPort = 51250;

const QString kGuest = QStringLiteral("guest");
const QString kRotating = QStringLiteral("rotating");

const QStringList& protocols() {
    static const QStringList values = {QStringLiteral("socks5"), QStringLiteral("http"),
                                       QStringLiteral("https")};
    return values;
}

const QStringList& rotations() {
    static const QStringList values = {QStringLiteral("sticky"), kRotating};
    return values;
}

const QStringList& stickyLifetimes() {
    static const QStringList values = {
        QStringLiteral("10m"), QStringLiteral("30m"), QStringLiteral("1h"),
        QStringLiteral("2h"),  QStringLiteral("6h"),  QStringLiteral("12h"),
        QStringLiteral("1d"),  QStringLiteral("3d"),  QStringLiteral("7d"),
    };
    return values;
}

QString recentsKey(const QString& suffix) {
    return SavedLocations::kRecentsKeyPrefix + suffix;
}

QString favoritesKey(const QString& suffix) {
    return SavedLocations::kFavoritesKeyPrefix + QLatin1Char('_') + suffix;
}

// A stored JSON array of records: its objects, read, up to `limit`. Nothing stored
// or a value of another kind gives no records; unreadable text too.
template <typename Record>
QList<Record> readRecords(const std::optional<QString>& text, qsizetype limit) {
    QList<Record> records;
    if (!text || text->isEmpty()) {
        return records;
    }
    const Json list = parseJson(toUtf8(*text));
    if (!list.is_array()) {
        return records;
    }
    for (const Json& element : list) {
        if (records.size() == limit) {
            break;
        }
        if (element.is_object()) {
            records.append(Record::fromJson(element));
        }
    }
    return records;
}

template <typename Record> QString recordsText(const QList<Record>& records) {
    Json list = Json::array();
    for (const Record& record : records) {
        list.push_back(record.toJson());
    }
    return fromUtf8(list.dump());
}

QString oneOf(const std::optional<QString>& stored, const QStringList& allowed,
              const QString& fallback) {
    return stored && allowed.contains(*stored) ? *stored : fallback;
}

// Distinct entries that are not blank, kept as written.
QStringList packageSet(const QStringList& stored) {
    QStringList packages;
    for (const QString& entry : stored) {
        if (!entry.trimmed().isEmpty() && !packages.contains(entry)) {
            packages.append(entry);
        }
    }
    return packages;
}

std::optional<qint64> proxyPort(std::optional<qint64> stored) {
    return stored && *stored >= kLowestProxyPort && *stored <= kHighestProxyPort ? stored
                                                                                 : std::nullopt;
}

int durationHoursFrom(std::optional<qint64> stored) {
    constexpr std::array<qint64, 4> allowed = {1, 6, 12, 24};
    const bool known =
        stored && std::find(allowed.begin(), allowed.end(), *stored) != allowed.end();
    return known ? static_cast<int>(*stored) : 24;
}

} // namespace

SavedLocations::SavedLocations(std::shared_ptr<const SessionLink> session, QObject* parent)
    : QObject(parent)
    , session_(std::move(session)) {}

void SavedLocations::followSessionHolder(AuthProvider* auth) {
    stopFollowing();
    if (auth) {
        accountFollower_ =
            QObject::connect(auth, &AuthProvider::changed, this, &SavedLocations::followAccount);
    }
    followAccount();
}

void SavedLocations::stopFollowing() {
    QObject::disconnect(accountFollower_);
}

void SavedLocations::load() {
    loadSavedLocations(accountSuffix());
    loadPreferences();
}

QString SavedLocations::accountSuffix() const {
    const std::optional<AppAccount> current = session_->account();
    return current ? QString::number(current->id) : kGuest;
}

void SavedLocations::loadSavedLocations(const QString& suffix) {
    const PreferencesStore& prefs = PreferencesStore::instance();
    // Lists read for another account never carry over into these.
    recentConnections_ =
        readRecords<RecentConnection>(prefs.getString(recentsKey(suffix)), kRecentLimit);
    favoriteLocations_ =
        readRecords<FavoriteLocation>(prefs.getString(favoritesKey(suffix)), kFavoriteLimit);
    listsOwner_ = suffix;
}

void SavedLocations::loadPreferences() {
    PreferencesStore& prefs = PreferencesStore::instance();
    splitTunneling_ = prefs.getBool(kSplitTunnelingKey).value_or(false);
    killSwitch_ = false;
    prefs.remove(kKillSwitchKey);
    excludedPackages_ =
        packageSet(prefs.getStringList(kSplitTunnelingAppsKey).value_or(QStringList()));
    webRtcProtection_ = prefs.getBool(kWebRtcProtectionKey).value_or(true);
    lastProxyPort_ = proxyPort(prefs.getInt(kLastProxyPortKey));
    protocol_ = oneOf(prefs.getString(kProtocolKey), protocols(), protocols().first());
    rotation_ = prefs.getString(kRotationKey) == kRotating ? kRotating : rotations().first();
    durationHours_ = durationHoursFrom(prefs.getInt(kDurationHoursKey));
    stickyLifetime_ =
        oneOf(prefs.getString(kStickyLifetimeKey), stickyLifetimes(), QStringLiteral("1d"));
}

void SavedLocations::followAccount() {
    // Before initialization reads them, the lists belong to nobody yet. Signed out,
    // they stay with the account they were read for.
    if (!listsOwner_ || !session_->account()) {
        return;
    }
    const QString suffix = accountSuffix();
    if (suffix != *listsOwner_) {
        loadSavedLocations(suffix);
        Q_EMIT changed();
    }
}

void SavedLocations::storeRecents() {
    PreferencesStore::instance().setString(recentsKey(listsOwner_.value_or(accountSuffix())),
                                           recordsText(recentConnections_));
}

void SavedLocations::storeFavorites() {
    PreferencesStore::instance().setString(favoritesKey(listsOwner_.value_or(accountSuffix())),
                                           recordsText(favoriteLocations_));
}

void SavedLocations::recordRecentConnection(const ConnectionAuthorization& authorization,
                                            const std::optional<LocationItem>& state,
                                            const std::optional<LocationItem>& city,
                                            const std::optional<QDateTime>& connectedAt) {
    auto nameOr = [](const std::optional<LocationItem>& item,
                     const std::optional<QString>& target) {
        return item ? item->name : target.value_or(QString());
    };
    RecentConnection record;
    record.countryName = authorization.country.country;
    record.countryCode = authorization.country.countryCode;
    record.state = nameOr(state, authorization.targetState);
    record.city = nameOr(city, authorization.targetCity);
    record.stateCode = state ? state->code : QString();
    record.cityCode = city ? city->code : QString();
    record.connectedAt = connectedAt.value_or(QDateTime::currentDateTime());

    QList<RecentConnection> recents = {record};
    for (const RecentConnection& earlier : recentConnections_) {
        if (!earlier.samePlace(record)) {
            recents.append(earlier);
        }
    }
    recentConnections_ = recents.mid(0, kRecentLimit);
    storeRecents();
}

QCoro::Task<> SavedLocations::toggleFavorite(CountryOption country,
                                             std::optional<LocationItem> state,
                                             std::optional<LocationItem> city) {
    FavoriteLocation candidate;
    candidate.countryName = country.country;
    candidate.countryCode = country.countryCode;
    candidate.state = state ? state->name : QString();
    candidate.city = city ? city->name : QString();
    candidate.stateCode = state ? state->code : QString();
    candidate.cityCode = city ? city->code : QString();

    auto existing = std::find_if(favoriteLocations_.begin(), favoriteLocations_.end(),
                                 [&](const FavoriteLocation& f) { return f.samePlace(candidate); });
    if (existing != favoriteLocations_.end()) {
        favoriteLocations_.erase(existing);
    } else {
        favoriteLocations_.prepend(candidate);
        favoriteLocations_ = favoriteLocations_.mid(0, kFavoriteLimit);
    }
    Q_EMIT changed();
    storeFavorites();
    co_return;
}

QCoro::Task<> SavedLocations::removeFavorite(FavoriteLocation favorite) {
    favoriteLocations_.removeIf([&](const FavoriteLocation& f) { return f.samePlace(favorite); });
    Q_EMIT changed();
    storeFavorites();
    co_return;
}

QString SavedLocations::favoriteKey(const QString& countryCode,
                                    const std::optional<QString>& stateName,
                                    const std::optional<QString>& cityName) {
    return countryCode.toUpper() + QLatin1Char('|') + stateName.value_or(QString()).toLower() +
           QLatin1Char('|') + cityName.value_or(QString()).toLower();
}

bool SavedLocations::isFavorite(const QString& countryCode, const std::optional<QString>& stateName,
                                const std::optional<QString>& cityName,
                                const QString& cityCode) const {
    const QString key = favoriteKey(countryCode, stateName, cityName);
    return std::any_of(favoriteLocations_.begin(), favoriteLocations_.end(),
                       [&](const FavoriteLocation& f) {
                           return f.key() == key && SavedLocation::sameCode(f.cityCode, cityCode);
                       });
}

bool SavedLocations::choose(const QStringList& allowed, const QString& value, QString& field,
                            const QString& key) {
    if (!allowed.contains(value)) {
        return false;
    }
    field = value;
    Q_EMIT changed();
    PreferencesStore::instance().setString(key, value);
    return true;
}

QCoro::Task<> SavedLocations::setProtocol(QString value) {
    choose(protocols(), value, protocol_, kProtocolKey);
    co_return;
}

QCoro::Task<> SavedLocations::setRotation(QString value) {
    choose(rotations(), value, rotation_, kRotationKey);
    co_return;
}

QCoro::Task<> SavedLocations::setStickyLifetime(QString value) {
    choose(stickyLifetimes(), value, stickyLifetime_, kStickyLifetimeKey);
    co_return;
}

void SavedLocations::setWebRtcProtection(bool enabled) {
    webRtcProtection_ = enabled;
    Q_EMIT changed();
    PreferencesStore::instance().setBool(kWebRtcProtectionKey, enabled);
}

void SavedLocations::rememberProxyPort(qint64 port) {
    lastProxyPort_ = port;
    PreferencesStore::instance().setInt(kLastProxyPortKey, port);
}

} // namespace velmora
