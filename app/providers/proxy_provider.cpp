#include "providers/proxy_provider.h"

#include "core/json_variant.h"
#include "platform/preferences_store.h"
#include "services/app_api_client.h"
#include "services/native_proxy_service.h"
#include "services/native_vpn_controller.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QLoggingCategory>
#include <QPointer>
#include <algorithm>
#include <utility>

namespace velmora {

namespace {

Q_LOGGING_CATEGORY(lcProxies, "velmora.proxies", QtWarningMsg)

const QString kForeignConnection =
    QStringLiteral("Disconnect the active proxy before starting another connection.");
const QString kPermissionOutstanding =
    QStringLiteral("Approve the Android VPN permission to connect.");
const QString kNoDirectAddress =
    QStringLiteral("Unable to verify your internet connection. Please try again.");
const QString kCheckFailed =
    QStringLiteral("Failed to connect to proxy. Invalid IP, port, or authentication.");
const QString kHostRefused = QStringLiteral("macOS could not activate this proxy.");
const QString kNoWorkingInternet =
    QStringLiteral("This proxy could not establish a working internet connection.");
const QString kNotConfirmed = QStringLiteral("The native tunnel could not be confirmed.");
const QString kManual = QStringLiteral("manual");
const QString kStatic = QStringLiteral("static");
const QString kSocks = QStringLiteral("socks");

QString passwordKey(const QString& id) {
    return AppProxyProvider::kPasswordKeyPrefix + id;
}

// The stored profiles as the preferences hold them, passwords included where an
// older record still carries one. An element that is no readable profile is left
// out, so that one damaged entry does not cost the user every other profile.
QList<ProxyProfile> decodeStoredProfiles() {
    const QStringList texts = PreferencesStore::instance()
                                  .getStringList(AppProxyProvider::kSavedProxiesKey)
                                  .value_or(QStringList());
    QList<ProxyProfile> profiles;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const Json object = parseJson(toUtf8(texts.at(i)));
        try {
            if (!object.is_object()) {
                throw JsonTypeError("saved_proxies");
            }
            profiles.append(ProxyProfile::fromJson(object));
        } catch (const JsonTypeError&) {
            // The text itself may hold a password: only its place is logged.
            qCWarning(lcProxies) << "Skipped the unreadable stored proxy profile at" << i;
        }
    }
    return profiles;
}

// The profile connection the host holds: the host's own profile id, else the one
// this holder knows when the host does not say which flow started the connection;
// nullopt when no profile connection is in force.
std::optional<QString> profileInForce(const NativeVpnSnapshot& snapshot,
                                      const std::optional<QString>& knownProfileId) {
    if (snapshot.phase == NativeVpnPhase::offline) {
        return std::nullopt;
    }
    const bool profileFlow = snapshot.connectionType ? (*snapshot.connectionType == kManual ||
                                                        *snapshot.connectionType == kStatic)
                                                     : knownProfileId.has_value();
    if (!profileFlow) {
        return std::nullopt;
    }
    return snapshot.profileId ? snapshot.profileId : knownProfileId;
}

// A boolean question to the host; nullopt when the host gave no usable answer (a
// missing method, a reply of another kind), which the profile client passes on.
QCoro::Task<std::optional<bool>> askHost(QCoro::Task<bool> (*question)()) {
    try {
        co_return co_await question();
    } catch (const std::exception& error) {
        qCWarning(lcProxies) << "The native host gave no usable answer:" << error.what();
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<bool>> startOnHost(ProxyProfile profile, QStringList excludedPackages,
                                             bool splitTunneling) {
    try {
        co_return co_await NativeProxyService::connectToProxy(profile, excludedPackages,
                                                              splitTunneling);
    } catch (const std::exception& error) {
        qCWarning(lcProxies) << "The native host gave no usable answer:" << error.what();
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QString>> directAddress(Timing timing) {
    const BuildSettings settings = BuildSettings::fromEnvironment();
    try {
        co_return co_await ProxyDiagnostics::detectDirectIpv4(settings, timing);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

// Ends whatever connection the host holds; its answer does not matter to the caller.
QCoro::Task<> removeFromHost() {
    const std::optional<bool> removed = co_await askHost(&NativeProxyService::disconnectProxy);
    if (removed != true) {
        qCWarning(lcProxies) << "The native host did not confirm that the proxy is removed.";
    }
}

std::chrono::milliseconds pauseBeforeConnect(const ProxyProfile& profile, const Timing& timing) {
    // The host needs longer to bring up a SOCKS proxy.
    return profile.protocol.toLower().contains(kSocks) ? timing.connectPauseSocks
                                                       : timing.connectPauseOther;
}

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

QStringList textsOf(const QVariantList& list) {
    QStringList texts;
    for (const QVariant& element : list) {
        texts.append(element.toString());
    }
    return texts;
}

} // namespace

AppProxyProvider::AppProxyProvider(std::shared_ptr<CredentialStore> credentials, Timing timing,
                                   QObject* parent)
    : QObject(parent)
    , credentials_(std::move(credentials))
    , timing_(timing)
    , connectionError_(timing.errorDisplay, [this] { safeNotify(); }) {
    loadProxies();
}

AppProxyProvider::~AppProxyProvider() {
    dispose();
    if (!isLoaded_) {
        // Operations still waiting for the load resume and find the holder gone.
        Q_EMIT loadGate_->opened();
    }
}

void AppProxyProvider::dispose() {
    isDisposed_ = true;
    connectionError_.stop();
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

QCoro::Task<> AppProxyProvider::waitUntilLoaded() {
    if (isLoaded_) {
        co_return;
    }
    const std::shared_ptr<LoadGate> gate = loadGate_;
    co_await qCoro(gate.get(), &LoadGate::opened);
}

// ---- Loading and storing ------------------------------------------------------

QCoro::Task<> AppProxyProvider::loadProxies() {
    QPointer<AppProxyProvider> self = this;
    QList<ProxyProfile> stored = co_await readStoredProfiles();
    if (!self) {
        co_return;
    }
    const std::optional<QString> storedActiveId =
        PreferencesStore::instance().getString(kActiveProxyKey);
    const NativeVpnSnapshot snapshot = co_await NativeVpnController::connectionState();
    if (!self) {
        co_return;
    }
    profiles_ = std::move(stored);
    adoptHostState(snapshot, storedActiveId);
    rememberActiveProfile();
    if (!passwordsInRecords_.isEmpty()) {
        // A password kept in the clear by an older version goes into the credential
        // store now rather than whenever the list is next changed.
        co_await persistProxies();
        if (!self) {
            co_return;
        }
    }
    isLoaded_ = true;
    Q_EMIT loadGate_->opened();
    safeNotify();
}

QCoro::Task<QList<ProxyProfile>> AppProxyProvider::readStoredProfiles() {
    QPointer<AppProxyProvider> self = this;
    const std::shared_ptr<CredentialStore> credentials = credentials_;
    QList<ProxyProfile> profiles = decodeStoredProfiles();
    for (ProxyProfile& profile : profiles) {
        std::optional<QString> entry;
        try {
            entry = co_await credentials->read(passwordKey(profile.id));
        } catch (const CredentialStoreError& error) {
            qCWarning(lcProxies) << "A proxy password could not be read:" << error.what();
        }
        if (!self) {
            co_return profiles;
        }
        if (profile.password) {
            passwordsInRecords_.insert(profile.id);
        }
        if (entry) {
            profile.password = entry;
        }
    }
    co_return profiles;
}

QCoro::Task<> AppProxyProvider::persistProxies() {
    QPointer<AppProxyProvider> self = this;
    co_await movePasswordsOutOfRecords();
    if (!self) {
        co_return;
    }
    QStringList texts;
    for (const ProxyProfile& profile : std::as_const(profiles_)) {
        // A password the credential store refused stays where it already was rather
        // than being lost.
        const bool keepInRecord = passwordsInRecords_.contains(profile.id);
        const ProxyProfile record = keepInRecord ? profile : profile.withPassword(std::nullopt);
        texts.append(fromUtf8(record.toJson().dump()));
    }
    PreferencesStore::instance().setStringList(kSavedProxiesKey, texts);
}

QCoro::Task<> AppProxyProvider::movePasswordsOutOfRecords() {
    QPointer<AppProxyProvider> self = this;
    const std::shared_ptr<CredentialStore> credentials = credentials_;
    const QList<ProxyProfile> profiles = profiles_;
    for (const ProxyProfile& profile : profiles) {
        if (!passwordsInRecords_.contains(profile.id) || !profile.password) {
            continue;
        }
        try {
            co_await credentials->write(passwordKey(profile.id), *profile.password);
        } catch (const CredentialStoreError& error) {
            qCWarning(lcProxies) << "A stored proxy password stays in its record for now:"
                                 << error.what();
            continue;
        }
        if (!self) {
            co_return;
        }
        passwordsInRecords_.remove(profile.id);
    }
}

QCoro::Task<> AppProxyProvider::storePassword(ProxyProfile profile) {
    QPointer<AppProxyProvider> self = this;
    const std::shared_ptr<CredentialStore> credentials = credentials_;
    const QString key = passwordKey(profile.id);
    std::optional<QString> failure;
    try {
        if (profile.password) {
            co_await credentials->write(key, *profile.password);
        } else {
            co_await credentials->remove(key);
        }
    } catch (const CredentialStoreError& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self) {
        co_return;
    }
    // The record is written without the password either way; the profile keeps it for
    // this run only, and the user learns why it will be gone after a restart.
    passwordsInRecords_.remove(profile.id);
    if (failure) {
        setConnectionError(failure);
    }
}

QCoro::Task<> AppProxyProvider::forgetPassword(QString id) {
    QPointer<AppProxyProvider> self = this;
    const std::shared_ptr<CredentialStore> credentials = credentials_;
    std::optional<QString> failure;
    try {
        co_await credentials->remove(passwordKey(id));
    } catch (const CredentialStoreError& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (self && failure) {
        setConnectionError(failure);
    }
}

// ---- Profiles and leases --------------------------------------------------------

QCoro::Task<> AppProxyProvider::saveProxy(ProxyProfile profile) {
    QPointer<AppProxyProvider> self = this;
    co_await waitUntilLoaded();
    if (!self) {
        co_return;
    }
    const auto existing = std::find_if(profiles_.begin(), profiles_.end(),
                                       [&](const ProxyProfile& p) { return p.id == profile.id; });
    if (existing != profiles_.end()) {
        *existing = profile;
    } else {
        profiles_.prepend(profile);
    }
    co_await storePassword(profile);
    if (!self) {
        co_return;
    }
    co_await persistProxies();
    if (self) {
        safeNotify();
    }
}

QCoro::Task<> AppProxyProvider::deleteProxy(QString id) {
    QPointer<AppProxyProvider> self = this;
    co_await waitUntilLoaded();
    if (self && activeProfileId_ == id) {
        co_await disconnectProxy();
    }
    if (!self) {
        co_return;
    }
    profiles_.removeIf([&](const ProxyProfile& profile) { return profile.id == id; });
    passwordsInRecords_.remove(id);
    co_await persistProxies();
    if (!self) {
        co_return;
    }
    co_await forgetPassword(id);
    if (self) {
        safeNotify();
    }
}

QCoro::Task<> AppProxyProvider::fetchActiveProxies(AppApiClient* client) {
    QPointer<AppProxyProvider> self = this;
    const quint64 fetch = ++leaseFetch_;
    isLoadingLeases_ = true;
    safeNotify();
    QList<ProxyProfile> fetched;
    try {
        if (client) {
            fetched = co_await client->activeProxies();
        }
    } catch (const std::exception&) {
        // No leases to show; the dashboard offers to buy one.
    }
    if (!self || fetch != leaseFetch_) {
        co_return;
    }
    leases_ = std::move(fetched);
    isLoadingLeases_ = false;
    safeNotify();
}

std::optional<ProxyProfile> AppProxyProvider::findProfile(const QString& id) const {
    for (const QList<ProxyProfile>* list : {&profiles_, &leases_}) {
        for (const ProxyProfile& profile : *list) {
            if (profile.id == id) {
                return profile;
            }
        }
    }
    return std::nullopt;
}

// ---- Connecting -----------------------------------------------------------------

QCoro::Task<bool> AppProxyProvider::connectProxy(QString id, QStringList excludedPackages,
                                                 bool splitTunneling) {
    QPointer<AppProxyProvider> self = this;
    co_await waitUntilLoaded();
    if (!self) {
        co_return false;
    }
    if (activeProfileId_ == id) {
        co_return true;
    }
    const std::optional<bool> permissionOutstanding =
        co_await askHost(&NativeProxyService::checkVpnPermission);
    if (!self) {
        co_return false;
    }
    const std::optional<ProxyProfile> profile = findProfile(id);
    if (!profile) {
        co_return false;
    }
    if (!permissionOutstanding) {
        co_return refuseConnect(kHostRefused);
    }
    if (!activeProfileId_) {
        // A connection this holder does not own, such as a residential one.
        const std::optional<bool> foreign = co_await askHost(&NativeProxyService::isConnected);
        if (!self) {
            co_return false;
        }
        if (foreign != false) {
            co_return refuseConnect(foreign ? kForeignConnection : kHostRefused);
        }
    }
    if (*permissionOutstanding) {
        co_return co_await connectOncePermitted(*profile, excludedPackages, splitTunneling);
    }
    co_return co_await runConnect(*profile, excludedPackages, splitTunneling);
}

QCoro::Task<bool> AppProxyProvider::connectOncePermitted(ProxyProfile profile,
                                                         QStringList excludedPackages,
                                                         bool splitTunneling) {
    QPointer<AppProxyProvider> self = this;
    // The first attempt is what makes the system ask the user; its answer means nothing yet.
    co_await startOnHost(profile, excludedPackages, splitTunneling);
    for (int round = 0; round < timing_.permissionRounds; ++round) {
        if (!self || isDisposed_) {
            co_return false;
        }
        co_await QCoro::sleepFor(timing_.permissionRoundInterval);
        if (!self || isDisposed_) {
            co_return false;
        }
        const std::optional<bool> outstanding =
            co_await askHost(&NativeProxyService::checkVpnPermission);
        if (!self) {
            co_return false;
        }
        if (!outstanding) {
            co_return refuseConnect(kHostRefused);
        }
        if (!*outstanding) {
            co_return co_await connectProxy(profile.id, excludedPackages, splitTunneling);
        }
    }
    co_return refuseConnect(kPermissionOutstanding);
}

QCoro::Task<bool> AppProxyProvider::runConnect(ProxyProfile profile, QStringList excludedPackages,
                                               bool splitTunneling) {
    QPointer<AppProxyProvider> self = this;
    beginConnect(profile.id);
    const quint64 generation = stateGeneration_;

    const std::optional<QString> directIp = co_await directAddress(timing_);
    if (!self || !isCurrent(generation)) {
        co_return false;
    }
    if (!directIp) {
        co_return finishConnect(profile.id, kNoDirectAddress);
    }

    const bool answers = co_await NativeProxyService::checkProxyConnectivity(profile, timing_);
    if (!self || !isCurrent(generation)) {
        co_return false;
    }
    // A static lease is the service's own proxy: the host gets it whatever this check said.
    if (!answers && !profile.isLease) {
        co_return finishConnect(profile.id, kCheckFailed);
    }

    co_await QCoro::sleepFor(pauseBeforeConnect(profile, timing_));
    if (!self || !isCurrent(generation)) {
        co_return false;
    }

    const std::optional<bool> started =
        co_await startOnHost(profile, excludedPackages, splitTunneling);
    if (!self || !isCurrent(generation)) {
        co_return false;
    }
    if (started == true) {
        co_await adoptStartedConnection(profile.id, *directIp, generation);
        if (!self || !isCurrent(generation)) {
            co_return false;
        }
        co_return finishConnect(profile.id, std::nullopt);
    }
    const std::optional<QString>& hostMessage = NativeProxyService::lastError();
    const bool hostSaidWhy = hostMessage && !hostMessage->trimmed().isEmpty();
    co_return finishConnect(profile.id, hostSaidWhy ? *hostMessage : kHostRefused);
}

QCoro::Task<> AppProxyProvider::adoptStartedConnection(QString id, QString directIp,
                                                       quint64 generation) {
    QPointer<AppProxyProvider> self = this;
    const std::optional<QString> direct = directIp;
    bool failed = false;
    try {
        ProxyDiagnosticsResult result = co_await ProxyDiagnostics::inspect(direct);
        if (!self || !isCurrent(generation)) {
            co_return;
        }
        diagnostics_ = std::move(result);
        const bool confirmed = co_await NativeProxyService::confirmConnection();
        if (!self || !isCurrent(generation)) {
            co_return;
        }
        if (!confirmed) {
            throw ProxyDiagnosticsError(kNotConfirmed);
        }
        activeProfileId_ = id;
        isPaused_ = false;
        rememberActiveProfile();
    } catch (const std::exception& error) {
        qCWarning(lcProxies) << "The started proxy connection is removed again:" << error.what();
        failed = true;
    }
    if (!failed) {
        co_return;
    }
    co_await removeFromHost();
    if (self) {
        setConnectionError(kNoWorkingInternet);
    }
}

void AppProxyProvider::beginConnect(const QString& id) {
    ++stateGeneration_;
    isConnecting_ = true;
    isPaused_ = false;
    connectingProfileId_ = id;
    setConnectionError(std::nullopt);
    diagnostics_.reset();
    safeNotify();
}

bool AppProxyProvider::finishConnect(const QString& id, std::optional<QString> error) {
    isConnecting_ = false;
    connectingProfileId_.reset();
    if (error) {
        setConnectionError(std::move(error));
    }
    safeNotify();
    return activeProfileId_ == id;
}

bool AppProxyProvider::refuseConnect(const QString& message) {
    setConnectionError(message);
    safeNotify();
    return false;
}

QCoro::Task<> AppProxyProvider::disconnectProxy() {
    QPointer<AppProxyProvider> self = this;
    co_await waitUntilLoaded();
    if (!self) {
        co_return;
    }
    ++stateGeneration_;
    isConnecting_ = false;
    co_await removeFromHost();
    if (!self) {
        co_return;
    }
    activeProfileId_.reset();
    isPaused_ = false;
    connectingProfileId_.reset();
    diagnostics_.reset();
    rememberActiveProfile();
    safeNotify();
}

// ---- Keeping in step with the host ------------------------------------------------

QCoro::Task<> AppProxyProvider::syncNativeState() {
    QPointer<AppProxyProvider> self = this;
    co_await waitUntilLoaded();
    if (!self || isConnecting_) {
        co_return;
    }
    const quint64 generation = stateGeneration_;
    const NativeVpnSnapshot snapshot = co_await NativeVpnController::connectionState();
    // A connect or disconnect that began meanwhile knows better than this snapshot.
    if (!self || isConnecting_ || !isCurrent(generation)) {
        co_return;
    }
    if (adoptHostState(snapshot, activeProfileId_)) {
        rememberActiveProfile();
        safeNotify();
    }
}

bool AppProxyProvider::adoptHostState(const NativeVpnSnapshot& snapshot,
                                      const std::optional<QString>& knownProfileId) {
    const std::optional<QString> id = profileInForce(snapshot, knownProfileId);
    const bool paused = id.has_value() && snapshot.phase == NativeVpnPhase::paused;
    if (id == activeProfileId_ && paused == isPaused_) {
        return false;
    }
    activeProfileId_ = id;
    isPaused_ = paused;
    return true;
}

void AppProxyProvider::rememberActiveProfile() {
    PreferencesStore& preferences = PreferencesStore::instance();
    if (activeProfileId_) {
        preferences.setString(kActiveProxyKey, *activeProfileId_);
    } else {
        preferences.remove(kActiveProxyKey);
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

QVariantList AppProxyProvider::profileMaps() const {
    return mapsOf(profiles_);
}

QVariantList AppProxyProvider::leaseMaps() const {
    return mapsOf(leases_);
}

QVariantMap AppProxyProvider::diagnosticsMap() const {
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

} // namespace velmora
