#include "providers/proxy_provider.h"

#include "core/json_variant.h"
#include "providers/diagnostics_map.h"
#include "services/native_vpn_controller.h"
#include "ui/texts/profile_texts.h"

#include <QPointer>
#include <utility>

namespace velmora {

namespace {

QVariantList mapsOf(const QList<ProxyProfile>& profiles) {
    QVariantList maps;
    for (const ProxyProfile& profile : profiles) {
        // Screens have no use for a password outside the edit form, which gets the
        // profile itself.
        QVariantMap map = variantFromJson(profile.toJson()).toMap();
        map.remove(QStringLiteral("password"));
        maps.append(map);
    }
    return maps;
}

QList<ProfileSummary> summariesOf(const QList<ProxyProfile>& profiles) {
    QList<ProfileSummary> summaries;
    summaries.reserve(profiles.size());
    for (const ProxyProfile& profile : profiles) {
        summaries.append(ProfileSummary::of(profile));
    }
    return summaries;
}

QStringList textsOf(const QVariantList& list) {
    QStringList texts;
    for (const QVariant& element : list) {
        texts.append(element.toString());
    }
    return texts;
}

} // namespace

ProfileSummary ProfileSummary::of(const ProxyProfile& profile) {
    return {
        .id = profile.id,
        .name = profile.name,
        .host = profile.host,
        .port = static_cast<int>(profile.port),
        .protocol = profile.protocol,
        .requiresAuth = profile.requiresAuth,
        .username = profile.username.value_or(QString()),
        .isLease = profile.isLease,
        .country = profile.country.value_or(QString()),
        .countryCode = profile.countryCode.value_or(QString()),
        .state = profile.state.value_or(QString()),
        .city = profile.city.value_or(QString()),
        .expiry = profile.expiry.value_or(QDateTime()),
        .place = profilePlace(profile),
    };
}

ExitDetails ExitDetails::of(const std::optional<ProxyDiagnosticsResult>& result) {
    if (!result) {
        return {};
    }
    ExitDetails details;
    static_cast<ProxyDiagnosticsResult&>(details) = *result;
    details.isKnown = true;
    return details;
}

std::optional<ProxyDiagnosticsResult> ExitDetails::result() const {
    if (!isKnown) {
        return std::nullopt;
    }
    return static_cast<const ProxyDiagnosticsResult&>(*this);
}

AppProxyProvider::AppProxyProvider(std::shared_ptr<CredentialStore> credentials, Timing timing,
                                   QObject* parent)
    : QObject(parent)
    , connectionError_(timing.errorDisplay, [this] { safeNotify(); })
    , store_(new ProfileStore(std::move(credentials)))
    , connection_(new ProfileConnection(*store_, timing)) {
    // Children are deleted in the order they were adopted.
    connection_->setParent(this);
    store_->setParent(this);
    QObject::connect(store_, &ProfileStore::changed, this, &AppProxyProvider::safeNotify);
    QObject::connect(connection_, &ProfileConnection::changed, this, &AppProxyProvider::safeNotify);
    QObject::connect(store_, &ProfileStore::errorReported, this,
                     &AppProxyProvider::setConnectionError);
    QObject::connect(connection_, &ProfileConnection::errorReported, this,
                     &AppProxyProvider::setConnectionError);
    load();
}

AppProxyProvider::~AppProxyProvider() {
    dispose();
}

void AppProxyProvider::dispose() {
    isDisposed_ = true;
    connectionError_.stop();
    connection_->dispose();
}

void AppProxyProvider::safeNotify() {
    if (!isDisposed_) {
        Q_EMIT changed();
    }
}

void AppProxyProvider::setConnectionError(std::optional<QString> text) {
    connectionError_.set(std::move(text));
}

void AppProxyProvider::clearConnectionError() {
    setConnectionError(std::nullopt);
    safeNotify();
}

QCoro::Task<> AppProxyProvider::load() {
    QPointer<AppProxyProvider> self = this;
    QList<ProxyProfile> stored = co_await store_->readStoredProfiles();
    if (!self) {
        co_return;
    }
    const std::optional<QString> rememberedId = ProfileConnection::rememberedProfileId();
    const NativeVpnSnapshot snapshot = co_await NativeVpnController::connectionState();
    if (!self) {
        co_return;
    }
    connection_->restore(snapshot, rememberedId);
    co_await store_->finishLoad(std::move(stored));
}

QCoro::Task<> AppProxyProvider::deleteProxy(QString id) {
    QPointer<AppProxyProvider> self = this;
    co_await connection_->release(id);
    if (self) {
        co_await store_->removeProxy(std::move(id));
    }
}

// ---- For the QML screens ----------------------------------------------------------

void AppProxyProvider::saveProxy(const QVariantMap& profile) {
    try {
        saveProxy(ProxyProfile::fromJson(jsonFromVariant(profile)));
    } catch (const JsonTypeError& error) {
        qCWarning(lcProxies) << "A proxy profile of the wrong form was not saved:" << error.what();
    }
}

void AppProxyProvider::connectProxy(const QString& id, const QVariantList& excludedPackages,
                                    bool splitTunneling) {
    connectProxy(id, textsOf(excludedPackages), splitTunneling);
}

void AppProxyProvider::startDeleteProxy(const QString& id) {
    deleteProxy(id);
}

void AppProxyProvider::startDisconnectProxy() {
    disconnectProxy();
}

QList<ProfileSummary> AppProxyProvider::profileSummaries() const {
    return summariesOf(profiles());
}

QList<ProfileSummary> AppProxyProvider::leaseSummaries() const {
    return summariesOf(leases());
}

QVariantList AppProxyProvider::profileMaps() const {
    return mapsOf(profiles());
}

QVariantMap AppProxyProvider::diagnosticsMap() const {
    return diagnosticsVariantMap(diagnostics());
}

} // namespace velmora
