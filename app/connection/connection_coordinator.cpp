#include "connection/connection_coordinator.h"

#include "models/saved_location.h"
#include "providers/app_provider.h"
#include "providers/auth_provider.h"
#include "providers/proxy_provider.h"

#include <QLoggingCategory>

namespace velmora {

namespace {

Q_LOGGING_CATEGORY(lcCoordinator, "velmora.connection", QtWarningMsg)

const QString kResidential = QStringLiteral("residential");
const QString kStatic = QStringLiteral("static");
const QString kEndedHere = QStringLiteral(
    "The proxy was disconnected on this device. Its service session will expire on its own.");
const QString kNotEnded = QStringLiteral(
    "The proxy could not be disconnected. Try again, or restart the computer to clear it.");

} // namespace

ConnectionCoordinator::ConnectionCoordinator(AuthProvider* auth, AppProvider* app,
                                             AppProxyProvider* proxy,
                                             std::shared_ptr<ConnectionGate> gate, QObject* parent)
    : QObject(parent)
    , auth_(auth)
    , app_(app)
    , proxy_(proxy)
    , gate_(std::move(gate)) {
    app_->setConnectionGate(gate_);
    proxy_->setConnectionGate(gate_);
    sessionSeen_ = auth_->sessionGeneration();
    QObject::connect(gate_.get(), &ConnectionGate::changed, this, &ConnectionCoordinator::changed);
    QObject::connect(auth_, &AuthProvider::changed, this, &ConnectionCoordinator::followSession);
}

ConnectionCoordinator::~ConnectionCoordinator() = default;

void ConnectionCoordinator::followSession() {
    if (!auth_ || auth_->sessionGeneration() == sessionSeen_) {
        return;
    }
    sessionSeen_ = auth_->sessionGeneration();
    const ConnectionTicket* running = gate_->current();
    if (running && running->flow() == ConnectionFlow::residential) {
        gate_->cancelCurrent();
    }
}

QString ConnectionCoordinator::unshownKind() const {
    if (!unshown_) {
        return {};
    }
    const QString type = unshown_->connectionType.value_or(QString());
    if (type == kResidential) {
        return QStringLiteral("Residential proxy");
    }
    return type == kStatic ? QStringLiteral("Static lease") : QStringLiteral("Manual proxy");
}

QString ConnectionCoordinator::unshownPlace() const {
    if (!unshown_) {
        return {};
    }
    return placeLabel(unshown_->city.value_or(QString()), unshown_->state.value_or(QString()),
                      unshown_->country.value_or(QString()));
}

bool ConnectionCoordinator::isShown(const NativeVpnSnapshot& snapshot) const {
    if (snapshot.phase == NativeVpnPhase::offline) {
        return true; // nothing to show
    }
    if (snapshot.connectionType == kResidential) {
        return app_ && app_->isConnected() && auth_ && auth_->isSignedIn();
    }
    if (!proxy_ || !proxy_->activeProfileId()) {
        return false;
    }
    return proxy_->findProfile(*proxy_->activeProfileId()).has_value();
}

void ConnectionCoordinator::setUnshown(std::optional<NativeVpnSnapshot> snapshot) {
    if (snapshot == unshown_) {
        return;
    }
    unshown_ = std::move(snapshot);
    Q_EMIT changed();
}

QCoro::Task<> ConnectionCoordinator::sync() {
    if (gate_->isBusy() || !app_ || !proxy_) {
        co_return;
    }
    QPointer<ConnectionCoordinator> self = this;
    const NativeVpnSnapshot snapshot = co_await NativeVpnController::connectionState();
    // An operation that began meanwhile knows better than this snapshot.
    if (!self || gate_->isBusy() || !app_ || !proxy_) {
        co_return;
    }
    proxy_->syncWith(snapshot); // nothing before the stored profiles are loaded
    co_await app_->syncWith(snapshot);
    // Until the profiles are loaded, a profile connection is not known to be shown.
    if (self && app_ && proxy_ && proxy_->isLoaded() && !gate_->isBusy()) {
        setUnshown(isShown(snapshot) ? std::nullopt : std::optional(snapshot));
    }
}

QCoro::Task<> ConnectionCoordinator::signOut() {
    QPointer<ConnectionCoordinator> self = this;
    gate_->cancelCurrent();
    co_await gate_->whenFree();
    if (self && app_ && app_->isConnected()) {
        co_await app_->disconnect();
    }
    if (self && proxy_ && proxy_->activeProfileId()) {
        co_await proxy_->disconnectProxy();
    }
    if (self && auth_) {
        co_await auth_->logout();
    }
}

QCoro::Task<> ConnectionCoordinator::disconnectUnshown() {
    if (!unshown_ || isEnding_) {
        co_return;
    }
    QPointer<ConnectionCoordinator> self = this;
    const NativeVpnSnapshot ending = *unshown_;
    isEnding_ = true;
    Q_EMIT changed();
    ConnectionGate::Turn turn =
        co_await gate_->begin(ending.connectionType == kResidential ? ConnectionFlow::residential
                                                                    : ConnectionFlow::profile,
                              ConnectionTicket::Kind::disconnect);
    if (!self) {
        co_return;
    }
    const bool removed = co_await NativeVpnController::disconnect();
    if (!self) {
        co_return;
    }
    turn.release();
    isEnding_ = false;
    if (removed) {
        setUnshown(std::nullopt);
        qCDebug(lcCoordinator) << "Ended a connection no view showed";
        if (ending.connectionType == kResidential) {
            Q_EMIT notice(kEndedHere);
        }
    } else {
        Q_EMIT notice(NativeVpnController::lastError().value_or(kNotEnded));
    }
    Q_EMIT changed();
    // The holders follow at once rather than at the next tick.
    co_await sync();
}

void ConnectionCoordinator::requestDisconnectUnshown() {
    disconnectUnshown();
}

} // namespace velmora
