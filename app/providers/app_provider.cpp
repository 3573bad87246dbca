#include "providers/app_provider.h"

#include "providers/auth_provider.h"

namespace velmora {

namespace {

QVariantMap itemMap(const std::optional<LocationItem>& item) {
    if (!item) {
        return {};
    }
    return {
        {QStringLiteral("code"), item->code},
        {QStringLiteral("name"), item->name},
        {QStringLiteral("parentName"), item->parentName.value_or(QString())},
    };
}

// The inverse of itemMap; an empty map (or one without name and code) is none.
std::optional<LocationItem> itemFrom(const QVariantMap& map) {
    const QString code = map.value(QStringLiteral("code")).toString();
    const QString name = map.value(QStringLiteral("name")).toString();
    if (code.isEmpty() && name.isEmpty()) {
        return std::nullopt;
    }
    const QString parent = map.value(QStringLiteral("parentName")).toString();
    return LocationItem{code, name, parent.isEmpty() ? std::nullopt : std::optional(parent), {}};
}

std::optional<CountryOption> countryFrom(const QVariantMap& map) {
    const QString code = map.value(QStringLiteral("countryCode")).toString();
    if (code.isEmpty()) {
        return std::nullopt;
    }
    return CountryOption{code, map.value(QStringLiteral("country")).toString()};
}

QVariantMap savedLocationMap(const SavedLocation& place) {
    return {
        {QStringLiteral("countryName"), place.countryName},
        {QStringLiteral("countryCode"), place.countryCode},
        {QStringLiteral("state"), place.state},
        {QStringLiteral("city"), place.city},
        {QStringLiteral("key"), place.key()},
    };
}

} // namespace

AppProvider::AppProvider(Timing timing, QObject* parent)
    : QObject(parent)
    , timing_(timing)
    , errorMessage_(timing.errorDisplay, [this] { notify(); }) {}

AppProvider::~AppProvider() {
    dispose();
}

void AppProvider::setAuthProvider(AuthProvider* authProvider) {
    QObject::disconnect(accountFollower_);
    authProvider_ = authProvider;
    if (authProvider) {
        accountFollower_ = QObject::connect(authProvider, &AuthProvider::changed, this,
                                            &AppProvider::followAccount);
    }
    followAccount();
}

std::optional<LocationCountry> AppProvider::selectedLocation() const {
    if (!selectedCountry_) {
        return std::nullopt;
    }
    for (const auto& country : locations_) {
        if (country.code == selectedCountry_->countryCode) {
            return country;
        }
    }
    return std::nullopt;
}

std::optional<AppAccount> AppProvider::account() const {
    return authProvider_ ? authProvider_->account() : std::nullopt;
}

bool AppProvider::isSignedIn() const {
    return authProvider_ && authProvider_->isSignedIn();
}

void AppProvider::notify() {
    if (!isDisposed_) {
        Q_EMIT changed();
    }
}

void AppProvider::setError(std::optional<QString> text) {
    errorMessage_.set(std::move(text));
}

void AppProvider::clearConnectionState() {
    authorization_.reset();
    connectedAt_.reset();
    diagnostics_.reset();
    isPaused_ = false;
}

void AppProvider::selectCountry(std::optional<CountryOption> option) {
    if (authorization_ || isBusy_) {
        return;
    }
    selectedCountry_ = std::move(option);
    selectedState_.reset();
    selectedCity_.reset();
    notify();
}

void AppProvider::selectState(std::optional<LocationItem> item) {
    if (authorization_ || isBusy_) {
        return;
    }
    selectedState_ = std::move(item);
    selectedCity_.reset();
    notify();
}

void AppProvider::selectCity(std::optional<LocationItem> item) {
    if (authorization_ || isBusy_) {
        return;
    }
    selectedCity_ = std::move(item);
    notify();
}

void AppProvider::requestConnect() {
    announceConnect(connect());
}

void AppProvider::requestConnectRecent(int index) {
    if (index >= 0 && index < recentConnections_.size()) {
        announceConnect(connectRecent(recentConnections_[index]));
    }
}

QCoro::Task<> AppProvider::announceConnect(QCoro::Task<bool> connecting) {
    QPointer<AppProvider> self = this;
    const bool connected = co_await std::move(connecting);
    if (self && !isDisposed_) {
        Q_EMIT connectFinished(connected);
    }
}

void AppProvider::requestDisconnect() {
    disconnect();
}

void AppProvider::requestSelectLocation(const QVariantMap& country, const QVariantMap& state,
                                        const QVariantMap& city) {
    selectCountry(countryFrom(country));
    selectState(itemFrom(state));
    selectCity(itemFrom(city));
}

void AppProvider::requestToggleFavorite(const QVariantMap& country, const QVariantMap& state,
                                        const QVariantMap& city) {
    if (auto option = countryFrom(country)) {
        toggleFavorite(*option, itemFrom(state), itemFrom(city));
    }
}

void AppProvider::requestRemoveFavorite(int index) {
    if (index >= 0 && index < favoriteLocations_.size()) {
        removeFavorite(favoriteLocations_[index]);
    }
}

void AppProvider::requestSelectFavorite(int index) {
    if (index >= 0 && index < favoriteLocations_.size()) {
        selectFavorite(favoriteLocations_[index]);
    }
}

bool AppProvider::isFavoriteLocation(const QString& countryCode, const QString& stateName,
                                     const QString& cityName) const {
    auto present = [](const QString& text) {
        return text.isEmpty() ? std::nullopt : std::optional(text);
    };
    return isFavorite(countryCode, present(stateName), present(cityName));
}

void AppProvider::requestProtocol(const QString& value) {
    setProtocol(value);
}

void AppProvider::requestRotation(const QString& value) {
    setRotation(value);
}

void AppProvider::requestStickyLifetime(const QString& value) {
    setStickyLifetime(value);
}

void AppProvider::requestWebRtcProtection(bool enabled) {
    setWebRtcProtection(enabled);
}

QVariantMap AppProvider::connectionMap() const {
    if (!authorization_) {
        return {};
    }
    // The credentials stay out: no screen shows them.
    return {
        {QStringLiteral("sessionId"), authorization_->sessionId},
        {QStringLiteral("countryCode"), authorization_->country.countryCode},
        {QStringLiteral("country"), authorization_->country.country},
        {QStringLiteral("host"), authorization_->host},
        {QStringLiteral("port"), authorization_->port},
        {QStringLiteral("protocol"), authorization_->protocol},
        {QStringLiteral("targetState"), authorization_->targetState.value_or(QString())},
        {QStringLiteral("targetCity"), authorization_->targetCity.value_or(QString())},
    };
}

QVariantMap AppProvider::diagnosticsMap() const {
    if (!diagnostics_) {
        return {};
    }
    return {
        {QStringLiteral("ip"), diagnostics_->ip},
        {QStringLiteral("country"), diagnostics_->country},
        {QStringLiteral("city"), diagnostics_->city},
        {QStringLiteral("region"), diagnostics_->region},
        {QStringLiteral("isp"), diagnostics_->isp},
        {QStringLiteral("speed"), diagnostics_->speed},
    };
}

QVariantMap AppProvider::selectedCountryMap() const {
    if (!selectedCountry_) {
        return {};
    }
    return {
        {QStringLiteral("countryCode"), selectedCountry_->countryCode},
        {QStringLiteral("country"), selectedCountry_->country},
    };
}

QVariantMap AppProvider::selectedStateMap() const {
    return itemMap(selectedState_);
}

QVariantMap AppProvider::selectedCityMap() const {
    return itemMap(selectedCity_);
}

QVariantList AppProvider::recentConnectionList() const {
    QVariantList list;
    for (const RecentConnection& recent : recentConnections_) {
        QVariantMap map = savedLocationMap(recent);
        map.insert(QStringLiteral("connectedAt"), recent.connectedAt);
        list.append(map);
    }
    return list;
}

QVariantList AppProvider::favoriteLocationList() const {
    QVariantList list;
    for (const FavoriteLocation& favorite : favoriteLocations_) {
        QVariantMap map = savedLocationMap(favorite);
        map.insert(QStringLiteral("locationLabel"), favorite.locationLabel());
        list.append(map);
    }
    return list;
}

void AppProvider::dispose() {
    isDisposed_ = true;
    errorMessage_.stop();
    QObject::disconnect(accountFollower_);
}

} // namespace velmora
