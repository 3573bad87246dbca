#include "providers/profiles/profile_connection.h"

#include "config/build_settings.h"
#include "platform/preferences_store.h"
#include "providers/profiles/profile_store.h"
#include "services/native_proxy_service.h"
#include "services/native_vpn_controller.h"

#include <QCoroTimer>
#include <QPointer>
#include <utility>

namespace velmora {

namespace {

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

// The profile connection the host holds: the host's own profile id, else the one
// this connection knows when the host does not say which flow started it;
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

} // namespace

ProfileConnection::ProfileConnection(const ProfileStore& store, Timing timing, QObject* parent)
    : QObject(parent)
    , store_(store)
    , timing_(timing) {}

std::optional<QString> ProfileConnection::rememberedProfileId() {
    return PreferencesStore::instance().getString(kActiveProxyKey);
}

void ProfileConnection::restore(const NativeVpnSnapshot& snapshot,
                                const std::optional<QString>& rememberedId) {
    adoptHostState(snapshot, rememberedId);
    rememberActiveProfile();
}

QCoro::Task<> ProfileConnection::release(QString id) {
    QPointer<ProfileConnection> self = this;
    co_await store_.waitUntilLoaded();
    // A profile that is being connected is connected no further: its connect stops and
    // removes what it started before the profile goes.
    const ConnectionTicket* running = self ? gate_->current() : nullptr;
    if (running && running->flow() == ConnectionFlow::profile && running->profileId() == id) {
        gate_->cancelCurrent();
        co_await gate_->whenFree();
    }
    if (self && activeProfileId_ == id) {
        co_await disconnectProxy();
    }
}

// ---- Connecting -----------------------------------------------------------------

QCoro::Task<bool> ProfileConnection::connectProxy(QString id, QStringList excludedPackages,
                                                  bool splitTunneling) {
    QPointer<ProfileConnection> self = this;
    co_await store_.waitUntilLoaded();
    if (!self) {
        co_return false;
    }
    if (activeProfileId_ == id) {
        co_return true;
    }
    // Held to the end of the connect: no other connect or disconnect, of either flow,
    // runs in between, and a sign-out or a disconnect cancels this one at its next wait.
    std::optional<ConnectionGate::Turn> turn =
        gate_->tryBegin(ConnectionFlow::profile, ConnectionTicket::Kind::connect, id);
    if (!turn) {
        const ConnectionTicket* running = gate_->current();
        if (running->flow() == ConnectionFlow::profile && running->profileId() == id) {
            co_return false; // this profile is being connected already
        }
        co_return refuseConnect(kForeignConnection);
    }
    const std::optional<bool> permissionOutstanding =
        co_await askHost(&NativeProxyService::checkVpnPermission);
    if (!self || turn->isCancelled()) {
        co_return false;
    }
    const std::optional<ProxyProfile> profile = store_.findProfile(id);
    if (!profile) {
        co_return false;
    }
    if (!permissionOutstanding) {
        co_return refuseConnect(kHostRefused);
    }
    if (!activeProfileId_) {
        // A connection this holder does not own, such as a residential one.
        const std::optional<bool> foreign = co_await askHost(&NativeProxyService::isConnected);
        if (!self || turn->isCancelled()) {
            co_return false;
        }
        if (foreign != false) {
            co_return refuseConnect(foreign ? kForeignConnection : kHostRefused);
        }
    }
    if (*permissionOutstanding) {
        co_return co_await connectOncePermitted(*profile, excludedPackages, splitTunneling, *turn);
    }
    co_return co_await runConnect(*profile, excludedPackages, splitTunneling, *turn);
}

QCoro::Task<bool> ProfileConnection::connectOncePermitted(ProxyProfile profile,
                                                          QStringList excludedPackages,
                                                          bool splitTunneling,
                                                          ConnectionGate::Turn& turn) {
    QPointer<ProfileConnection> self = this;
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
            turn.release(); // the new attempt takes its own turn
            co_return co_await connectProxy(profile.id, excludedPackages, splitTunneling);
        }
    }
    co_return refuseConnect(kPermissionOutstanding);
}

QCoro::Task<bool> ProfileConnection::runConnect(ProxyProfile profile, QStringList excludedPackages,
                                                bool splitTunneling, ConnectionGate::Turn& turn) {
    QPointer<ProfileConnection> self = this;
    beginConnect(profile.id);
    const quint64 generation = stateGeneration_;
    // Whether the connect may go on after a wait; a cancelled one ends without a message.
    const auto wanted = [&] {
        return self && isCurrent(generation) && !turn.isCancelled();
    };

    const std::optional<QString> directIp = co_await directAddress(timing_);
    if (!wanted()) {
        co_return self&& finishConnect(profile.id, std::nullopt);
    }
    if (!directIp) {
        co_return finishConnect(profile.id, kNoDirectAddress);
    }

    const bool answers = co_await NativeProxyService::checkProxyConnectivity(profile, timing_);
    if (!wanted()) {
        co_return self&& finishConnect(profile.id, std::nullopt);
    }
    // A static lease is the service's own proxy: the host gets it whatever this check said.
    if (!answers && !profile.isLease) {
        co_return finishConnect(profile.id, kCheckFailed);
    }

    co_await QCoro::sleepFor(pauseBeforeConnect(profile, timing_));
    if (!wanted()) {
        co_return self&& finishConnect(profile.id, std::nullopt);
    }

    const std::optional<bool> started =
        co_await startOnHost(profile, excludedPackages, splitTunneling);
    if (!self) {
        co_return false;
    }
    if (started == true) {
        co_await adoptStartedConnection(profile.id, *directIp, generation, turn);
        co_return self&& finishConnect(profile.id, std::nullopt);
    }
    if (!wanted()) {
        co_return finishConnect(profile.id, std::nullopt);
    }
    const std::optional<QString>& hostMessage = NativeProxyService::lastError();
    const bool hostSaidWhy = hostMessage && !hostMessage->trimmed().isEmpty();
    co_return finishConnect(profile.id, hostSaidWhy ? *hostMessage : kHostRefused);
}

QCoro::Task<> ProfileConnection::adoptStartedConnection(QString id, QString directIp,
                                                        quint64 generation,
                                                        const ConnectionGate::Turn& turn) {
    QPointer<ProfileConnection> self = this;
    const auto wanted = [&] {
        return self && isCurrent(generation) && !turn.isCancelled();
    };
    const std::optional<QString> direct = directIp;
    bool failed = false;
    bool cancelled = false;
    try {
        if (!wanted()) {
            throw ConnectionCancelled{};
        }
        ProxyDiagnosticsResult result = co_await ProxyDiagnostics::inspect(direct);
        if (!wanted()) {
            throw ConnectionCancelled{};
        }
        diagnostics_ = std::move(result);
        const bool confirmed = co_await NativeProxyService::confirmConnection();
        if (!wanted()) {
            throw ConnectionCancelled{};
        }
        if (!confirmed) {
            throw ProxyDiagnosticsError(kNotConfirmed);
        }
        activeProfileId_ = id;
        isPaused_ = false;
        rememberActiveProfile();
    } catch (const ConnectionCancelled&) {
        failed = cancelled = true;
    } catch (const std::exception& error) {
        qCWarning(lcProxies) << "The started proxy connection is removed again:" << error.what();
        failed = true;
    }
    if (!failed || !self) {
        co_return;
    }
    // The host holds what this connect started: whoever cancelled it waits for this.
    diagnostics_.reset();
    co_await removeFromHost();
    if (self && !cancelled) {
        Q_EMIT errorReported(kNoWorkingInternet);
    }
}

void ProfileConnection::beginConnect(const QString& id) {
    ++stateGeneration_;
    isConnecting_ = true;
    isPaused_ = false;
    connectingProfileId_ = id;
    Q_EMIT errorReported(std::nullopt);
    diagnostics_.reset();
    Q_EMIT changed();
}

bool ProfileConnection::finishConnect(const QString& id, std::optional<QString> error) {
    isConnecting_ = false;
    connectingProfileId_.reset();
    if (error) {
        Q_EMIT errorReported(std::move(error));
    }
    Q_EMIT changed();
    return activeProfileId_ == id;
}

bool ProfileConnection::refuseConnect(const QString& message) {
    Q_EMIT errorReported(message);
    Q_EMIT changed();
    return false;
}

QCoro::Task<> ProfileConnection::disconnectProxy() {
    QPointer<ProfileConnection> self = this;
    co_await store_.waitUntilLoaded();
    if (!self) {
        co_return;
    }
    // A profile connect in progress stops and removes what it started; then this one ends
    // whatever is left.
    const ConnectionTicket* running = gate_->current();
    if (running && running->flow() == ConnectionFlow::profile &&
        running->kind() == ConnectionTicket::Kind::connect) {
        gate_->cancelCurrent();
    }
    ConnectionGate::Turn turn =
        co_await gate_->begin(ConnectionFlow::profile, ConnectionTicket::Kind::disconnect);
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
    Q_EMIT changed();
}

// ---- Keeping in step with the host ------------------------------------------------

QCoro::Task<> ProfileConnection::syncNativeState() {
    QPointer<ProfileConnection> self = this;
    co_await store_.waitUntilLoaded();
    if (!self || isConnecting_ || gate_->isBusy()) {
        co_return;
    }
    const quint64 generation = stateGeneration_;
    const NativeVpnSnapshot snapshot = co_await NativeVpnController::connectionState();
    // A connect or disconnect that began meanwhile knows better than this snapshot.
    if (self && isCurrent(generation)) {
        syncWith(snapshot);
    }
}

void ProfileConnection::syncWith(const NativeVpnSnapshot& snapshot) {
    if (!store_.isLoaded() || isConnecting_ || gate_->isBusy()) {
        return;
    }
    if (adoptHostState(snapshot, activeProfileId_)) {
        rememberActiveProfile();
        Q_EMIT changed();
    }
}

bool ProfileConnection::adoptHostState(const NativeVpnSnapshot& snapshot,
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

void ProfileConnection::rememberActiveProfile() {
    PreferencesStore& preferences = PreferencesStore::instance();
    if (activeProfileId_) {
        preferences.setString(kActiveProxyKey, *activeProfileId_);
    } else {
        preferences.remove(kActiveProxyKey);
    }
}

} // namespace velmora
