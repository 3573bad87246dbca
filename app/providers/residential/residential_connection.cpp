#include "providers/residential/residential_connection.h"

#include "core/step_clock.h"
#include "providers/auth_provider.h"
#include "providers/residential/location_catalogue.h"
#include "providers/residential/saved_locations.h"
#include "providers/residential/session_link.h"
#include "services/app_api_exception.h"
#include "services/native_vpn_controller.h"
#include "services/proxy_diagnostics.h"

#include <QLoggingCategory>
#include <chrono>
#include <cmath>
#include <stdexcept>

namespace velmora {

namespace {

Q_LOGGING_CATEGORY(lcResidential, "velmora.residential", QtWarningMsg)

const QString kCountriesFailed = QStringLiteral("Unable to load available countries.");
const QString kAlreadyActive = QStringLiteral("This connection is already active.");
const QString kSignInFirst = QStringLiteral("Please sign in before connecting.");
const QString kOtherConnection =
    QStringLiteral("Disconnect the active proxy before starting another connection.");
const QString kEngineUnavailable =
    QStringLiteral("The secure VPN tunnel engine is not installed yet. No traffic was routed "
                   "and nothing was charged.");
const QString kPermissionRequired =
    QStringLiteral("Approve the Android VPN permission, then tap Connect again.");
const QString kNativeStartFailed =
    QStringLiteral("macOS could not activate this proxy. Nothing was charged.");
const QString kNotConfirmed = QStringLiteral("The native tunnel could not be confirmed.");
const QString kWrongCountry =
    QStringLiteral("The proxy returned the wrong country. Please try this location again.");
const QString kNoWorkingConnection = QStringLiteral(
    "This proxy could not establish a working internet connection. Please try again.");
const QString kNotDisconnectedCompletely =
    QStringLiteral("The proxy could not be disconnected completely.");
const QString kNativeNotDisconnected =
    QStringLiteral("The native proxy could not be disconnected.");
const QString kCleanupUnconfirmed = QStringLiteral(
    "Proxy disconnected on this device, but account cleanup could not be confirmed.");
const QString kChromeRestart =
    QStringLiteral("Chrome must be restarted before WebRTC protection can apply.");
const QString kResidential = QStringLiteral("residential");
const QString kSticky = QStringLiteral("sticky");

// 100 MB, with 1 GB = 1024 MB.
constexpr double kLowDataGb = 0.09765625;

// A step of connect or disconnect that failed with a text of its own.
class StepFailure : public std::runtime_error {
public:
    explicit StepFailure(const QString& message)
        : std::runtime_error(message.toStdString()) {}
};

QString nativeStartMessage(NativeConnectionResult result) {
    switch (result) {
    case NativeConnectionResult::engineUnavailable:
        return kEngineUnavailable;
    case NativeConnectionResult::permissionRequired:
        return kPermissionRequired;
    default:
        return kNativeStartFailed;
    }
}

// The service's sentence for its own errors, else the failure's own text.
QString failureText(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const AppApiException& error) {
        return error.message();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return {};
    }
}

bool isCancellation(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ConnectionCancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

std::optional<QString> accountIdOf(const QPointer<AuthProvider>& auth) {
    if (!auth || !auth->account()) {
        return std::nullopt;
    }
    return QString::number(auth->account()->id);
}

QString connectFailureMessage(std::exception_ptr failure) {
    const bool mismatch =
        failureText(failure).toLower().contains(QLatin1String("location mismatch"));
    return serviceMessageOr(failure, mismatch ? kWrongCountry : kNoWorkingConnection);
}

std::optional<QString> nameOf(const std::optional<LocationItem>& item) {
    return item ? std::optional(item->name) : std::nullopt;
}

std::optional<QString> codeOf(const std::optional<LocationItem>& item) {
    return item ? std::optional(item->code) : std::nullopt;
}

} // namespace

struct ResidentialConnection::ConnectAttempt {
    std::optional<ConnectionAuthorization> authorization;
    bool nativeStarted = false;
    // The session the connect was started in.
    quint64 generation = 0;
    StepClock steps{"residential connect"};
};

ResidentialConnection::ResidentialConnection(Timing timing,
                                             std::shared_ptr<const SessionLink> session,
                                             LocationCatalogue& catalogue, SavedLocations& saved,
                                             QObject* parent)
    : QObject(parent)
    , timing_(timing)
    , session_(std::move(session))
    , catalogue_(catalogue)
    , saved_(saved)
    , selection_(catalogue)
    , errorMessage_(timing.errorDisplay, [this] { notify(); }) {
    // Before anybody hears of a new catalogue, the chosen country is one it lists.
    QObject::connect(&catalogue, &LocationCatalogue::installed, this,
                     [this] { selection_.followCatalogue(); });
}

void ResidentialConnection::notify() {
    Q_EMIT changed();
}

void ResidentialConnection::setError(std::optional<QString> text) {
    errorMessage_.set(std::move(text));
}

void ResidentialConnection::dispose() {
    errorMessage_.stop();
}

void ResidentialConnection::clearConnectionState() {
    authorization_.reset();
    connectionAccountId_.reset();
    connectedAt_.reset();
    diagnostics_.reset();
    isPaused_ = false;
}

void ResidentialConnection::selectCountry(std::optional<CountryOption> option) {
    if (!maySelect()) {
        return;
    }
    selection_.chooseCountry(std::move(option));
    notify();
}

void ResidentialConnection::selectState(std::optional<LocationItem> item) {
    if (!maySelect()) {
        return;
    }
    selection_.chooseState(std::move(item));
    notify();
}

void ResidentialConnection::selectCity(std::optional<LocationItem> item) {
    if (!maySelect()) {
        return;
    }
    selection_.chooseCity(std::move(item));
    notify();
}

QCoro::Task<> ResidentialConnection::selectFavorite(FavoriteLocation favorite) {
    selection_.resolve(favorite, true);
    notify();
    co_return;
}

QCoro::Task<> ResidentialConnection::initialize() {
    if (!session_->isSignedIn() || isInitialized_) {
        co_return;
    }
    QPointer<ResidentialConnection> self = this;
    isLoading_ = true;
    setError(std::nullopt);
    notify();

    std::exception_ptr failure;
    try {
        co_await notifyIfDataLow();
        if (!self) {
            co_return;
        }
        saved_.load();
        const bool catalogueInHand = co_await catalogue_.loadCatalogueForInitialize();
        if (!self) {
            co_return;
        }
        isInitialized_ = true;
        if (catalogueInHand) {
            isLoading_ = false;
            notify();
            catalogue_.startLocationRefresh();
            co_return;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        qCDebug(lcResidential) << "Initialization failed:" << failureText(failure);
        setError(serviceMessageOr(failure, kCountriesFailed));
    }
    isLoading_ = false;
    notify();
}

QCoro::Task<bool> ResidentialConnection::connect() {
    QPointer<ResidentialConnection> self = this;
    auto attempt = std::make_shared<ConnectAttempt>();
    std::optional<ConnectionGate::Turn> turn;
    if (const std::optional<bool> refusal = co_await refuseConnect(turn)) {
        co_return *refusal;
    }
    if (!self) {
        co_return false;
    }
    attempt->steps.lap("host check");
    QPointer<AuthProvider> auth = session_->auth();
    attempt->generation = auth->sessionGeneration();
    isBusy_ = true;
    isPaused_ = false;
    setError(std::nullopt);
    diagnostics_.reset();
    notify();

    std::exception_ptr failure;
    try {
        co_await openConnection(auth, attempt, *turn);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return false;
    }
    if (failure) {
        co_await abandonConnection(auth, *attempt, failure);
        if (!self) {
            co_return false;
        }
    }
    isBusy_ = false;
    notify();
    co_return authorization_.has_value();
}

QCoro::Task<std::optional<bool>>
ResidentialConnection::refuseConnect(std::optional<ConnectionGate::Turn>& turn) {
    if (authorization_) {
        setError(kAlreadyActive);
        notify();
        co_return true;
    }
    if (isBusy_) {
        co_return false;
    }
    if (!session_->isSignedIn() || !selection_.country()) {
        setError(kSignInFirst);
        notify();
        co_return false;
    }
    // Held from here to the end of the connect: a profile connect cannot start in
    // between, and a sign-out that comes meanwhile cancels this one.
    turn = gate_->tryBegin(ConnectionFlow::residential, ConnectionTicket::Kind::connect);
    if (!turn) {
        if (gate_->current()->flow() == ConnectionFlow::residential) {
            co_return false;
        }
        setError(kOtherConnection);
        notify();
        co_return false;
    }
    QPointer<ResidentialConnection> self = this;
    const bool nativeConnected = co_await NativeVpnController::isConnected();
    if (!self) {
        co_return false;
    }
    if (nativeConnected || turn->isCancelled() || !session_->isSignedIn()) {
        setError(nativeConnected ? std::optional(kOtherConnection) : std::nullopt);
        notify();
        co_return false;
    }
    co_return std::nullopt;
}

QCoro::Task<> ResidentialConnection::openConnection(QPointer<AuthProvider> auth,
                                                    std::shared_ptr<ConnectAttempt> attempt,
                                                    const ConnectionGate::Turn& turn) {
    QPointer<ResidentialConnection> self = this;
    // After every wait: a sign-out, a change of account or a disconnect since then
    // ends the connect here, and the failure path undoes what it started.
    const auto checkpoint = [&] {
        if (!self || !auth || auth->sessionGeneration() != attempt->generation) {
            throw ConnectionCancelled{};
        }
        turn.checkpoint();
    };
    // The session is opened for this country, and the exit must lie in it.
    const QString countryCode = selection_.country()->countryCode;
    const BuildSettings settings = buildSettings_;
    const QString directIp = co_await ProxyDiagnostics::detectDirectIpv4(settings, timing_);
    attempt->steps.lap("direct address");
    checkpoint();

    const std::optional<qint64> lastPort = saved_.lastProxyPort();
    ConnectRequest request{
        .countryCode = countryCode,
        .clientIp = directIp,
        .protocol = saved_.protocol(),
        .rotation = saved_.rotation(),
        .durationHours = saved_.durationHours(),
        .lifetime = saved_.stickyLifetime(),
        .stateCode = codeOf(selection_.state()),
        .cityCode = codeOf(selection_.city()),
        .sessionKey = saved_.rotation() == kSticky ? std::optional(newSessionKey()) : std::nullopt,
        .previousProxyPort = lastPort ? std::optional(static_cast<int>(*lastPort)) : std::nullopt,
    };
    const ConnectionAuthorization authorization =
        co_await auth->apiClient().connect(std::move(request));
    attempt->steps.lap("service session");
    attempt->authorization = authorization;
    checkpoint();

    const std::optional<QString> accountId = accountIdOf(auth);
    const NativeConnectionResult started = co_await NativeVpnController::connect(
        authorization, nameOf(selection_.city()), nameOf(selection_.state()),
        saved_.excludedPackages(), saved_.splitTunneling(), saved_.webRtcProtection(), accountId);
    attempt->steps.lap("native start");
    // Whatever the answer, the host may hold it now: a cancel from here on stops it.
    attempt->nativeStarted = started == NativeConnectionResult::started;
    checkpoint();
    if (started != NativeConnectionResult::started) {
        co_await cleanupAuthorization(auth, authorization);
        if (self) {
            setError(NativeVpnController::lastError().value_or(nativeStartMessage(started)));
        }
        co_return;
    }
    saved_.rememberProxyPort(authorization.port);

    const std::optional<QString> expectedCode = countryCode;
    const ProxyDiagnosticsResult exit = co_await ProxyDiagnostics::inspect(directIp, expectedCode);
    attempt->steps.lap("exit inspection");
    checkpoint();
    const bool confirmed = co_await NativeVpnController::confirmConnection();
    attempt->steps.lap("confirmation");
    checkpoint();
    if (!confirmed) {
        throw StepFailure(kNotConfirmed);
    }

    // From here the connection counts as made: a sign-out that comes now ends it like
    // any other connection in force.
    authorization_ = authorization;
    connectionAccountId_ = accountId;
    isPaused_ = false;
    connectedAt_ = QDateTime::currentDateTime();
    diagnostics_ = exit;
    saved_.recordRecentConnection(authorization, selection_.state(), selection_.city(),
                                  connectedAt_);
    attempt->steps.lap("recent connection");
    recordConnectionStats(exit.ip, exit.isp);
    if (auth) {
        co_await auth->refreshUsage();
    }
    attempt->steps.lap("usage");
    if (self) {
        co_await notifyIfDataLow();
        attempt->steps.lap("low-data check");
    }
}

QCoro::Task<> ResidentialConnection::abandonConnection(QPointer<AuthProvider> auth,
                                                       ConnectAttempt attempt,
                                                       std::exception_ptr failure) {
    QPointer<ResidentialConnection> self = this;
    qCDebug(lcResidential) << "Connect failed:" << failureText(failure);
    if (attempt.nativeStarted) {
        co_await NativeVpnController::disconnect();
        if (!self) {
            co_return;
        }
        // A failure after the connection counted as made must not leave it shown, and
        // its session must be closed like any other.
        clearConnectionState();
    }
    // A session opened under a session that has since ended cannot be closed with the
    // new one's token: the service lets it expire.
    if (auth && auth->sessionGeneration() == attempt.generation) {
        co_await cleanupAuthorization(auth, attempt.authorization);
    }
    if (self) {
        setError(isCancellation(failure) ? std::nullopt
                                         : std::optional(connectFailureMessage(failure)));
    }
}

QCoro::Task<>
ResidentialConnection::cleanupAuthorization(QPointer<AuthProvider> auth,
                                            std::optional<ConnectionAuthorization> authorization) {
    if (!authorization || authorization_ || !auth) {
        co_return;
    }
    try {
        co_await auth->apiClient().disconnect(authorization->sessionId);
    } catch (const std::exception& error) {
        qCDebug(lcResidential) << "An unused session could not be closed:" << error.what();
    }
}

QCoro::Task<> ResidentialConnection::recordConnectionStats(QString ip, QString isp) {
    AuthProvider* auth = session_->auth();
    if (!auth || !authorization_) {
        co_return;
    }
    try {
        co_await auth->apiClient().updateConnectionStats(ip, isp, authorization_->sessionId);
    } catch (const std::exception& error) {
        qCDebug(lcResidential) << "Connection statistics were not recorded:" << error.what();
    }
}

QCoro::Task<bool> ResidentialConnection::connectRecent(RecentConnection recent) {
    if (authorization_ || isBusy_) {
        co_return false;
    }
    selection_.resolve(recent, false);
    notify();
    co_return co_await connect();
}

QCoro::Task<> ResidentialConnection::disconnect() {
    QPointer<ResidentialConnection> self = this;
    // A connect in progress is asked to stop and undo itself first.
    const ConnectionTicket* running = gate_->current();
    if (running && running->flow() == ConnectionFlow::residential &&
        running->kind() == ConnectionTicket::Kind::connect) {
        gate_->cancelCurrent();
    }
    ConnectionGate::Turn turn =
        co_await gate_->begin(ConnectionFlow::residential, ConnectionTicket::Kind::disconnect);
    if (!self) {
        co_return;
    }
    if (!authorization_) {
        co_await disconnectUnknown();
        co_return;
    }
    if (!session_->auth()) {
        co_return;
    }
    QPointer<AuthProvider> auth = session_->auth();
    const qint64 sessionId = authorization_->sessionId;
    // Only the session that opened the connection can close it at the service.
    const bool sameSession = connectionAccountId_ == accountIdOf(auth) && session_->isSignedIn();
    isBusy_ = true;
    setError(std::nullopt);
    notify();

    bool nativeRemoved = false;
    std::exception_ptr failure;
    try {
        // The ending session's usage is fetched while it is still open.
        co_await refreshUsage();
        if (!self) {
            co_return;
        }
        nativeRemoved = co_await NativeVpnController::disconnect();
        if (!self) {
            co_return;
        }
        if (!nativeRemoved) {
            throw StepFailure(NativeVpnController::lastError().value_or(kNativeNotDisconnected));
        }
        if (!auth || !sameSession) {
            throw StepFailure(kCleanupUnconfirmed);
        }
        co_await auth->apiClient().disconnect(sessionId);
        if (!self) {
            co_return;
        }
        clearConnectionState();
        if (auth) {
            co_await auth->refreshUsage();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (failure && nativeRemoved) {
        clearConnectionState();
        setError(kCleanupUnconfirmed);
    } else if (failure) {
        setError(failureText(failure));
    }
    isBusy_ = false;
    notify();
}

QCoro::Task<> ResidentialConnection::disconnectUnknown() {
    QPointer<ResidentialConnection> self = this;
    const bool removed = co_await NativeVpnController::disconnect();
    if (!self) {
        co_return;
    }
    if (removed) {
        clearConnectionState();
    } else {
        setError(NativeVpnController::lastError().value_or(kNotDisconnectedCompletely));
    }
    notify();
}

QCoro::Task<> ResidentialConnection::syncNativeState() {
    if (isBusy_ || gate_->isBusy()) {
        co_return;
    }
    QPointer<ResidentialConnection> self = this;
    const NativeVpnSnapshot snapshot = co_await NativeVpnController::connectionState();
    if (self) {
        co_await syncWith(snapshot);
    }
}

QCoro::Task<> ResidentialConnection::syncWith(NativeVpnSnapshot snapshot) {
    // A connect or disconnect that began meanwhile owns the connection state.
    if (isBusy_ || gate_->isBusy()) {
        co_return;
    }
    if (snapshot.phase == NativeVpnPhase::offline) {
        if (authorization_) {
            co_await disconnect();
        } else if (isPaused_) {
            isPaused_ = false;
            notify();
        }
        co_return;
    }
    if (snapshot.connectionType == kResidential) {
        followResidentialConnection(snapshot);
        co_return;
    }
    // A manual or static proxy is in force: the residential one is gone.
    if (authorization_ || isPaused_) {
        authorization_.reset();
        connectionAccountId_.reset();
        connectedAt_.reset();
        isPaused_ = false;
        notify();
    }
}

bool ResidentialConnection::madeBySignedInAccount(const NativeVpnSnapshot& snapshot) const {
    return session_->isSignedIn() && snapshot.accountId &&
           snapshot.accountId == accountIdOf(QPointer<AuthProvider>(session_->auth()));
}

void ResidentialConnection::followResidentialConnection(const NativeVpnSnapshot& snapshot) {
    if (!madeBySignedInAccount(snapshot)) {
        // Signed out, revoked, or another account: this holder does not show it (the
        // home screen's banner does), and it is never adopted as this account's.
        if (authorization_ || isPaused_) {
            clearConnectionState();
            notify();
        }
        return;
    }
    const bool wasPaused = isPaused_;
    const bool adopting = !authorization_;
    if (adopting) {
        adoptNativeConnection(snapshot);
        qCDebug(lcResidential) << "Adopted the residential connection the native host holds";
    }
    isPaused_ = snapshot.phase == NativeVpnPhase::paused;
    if (adopting || isPaused_ != wasPaused) {
        notify();
    }
}

void ResidentialConnection::adoptNativeConnection(const NativeVpnSnapshot& snapshot) {
    selection_.adopt(snapshot);
    authorization_ = ConnectionAuthorization{
        .sessionId = snapshot.sessionId,
        .country = *selection_.country(),
        .host = QString(),
        .port = 0,
        .protocol = snapshot.protocol.value_or(saved_.protocol()),
        .username = QString(),
        .password = QString(),
        .targetState = snapshot.state,
        .targetCity = snapshot.city,
    };
    connectedAt_ = snapshot.connectedAt.value_or(QDateTime::currentDateTime());
    connectionAccountId_ = snapshot.accountId;
}

QCoro::Task<> ResidentialConnection::refreshUsage() {
    if (!session_->isSignedIn() || !authorization_) {
        co_return;
    }
    QPointer<ResidentialConnection> self = this;
    QPointer<AuthProvider> auth = session_->auth();
    const quint64 generation = auth->sessionGeneration();
    try {
        const AppAccount account = co_await auth->apiClient().usage();
        if (!self || !auth || auth->sessionGeneration() != generation) {
            co_return;
        }
        auth->replaceAccount(account, generation);
        co_await notifyIfDataLow();
        if (self) {
            notify();
        }
    } catch (const std::exception& error) {
        qCDebug(lcResidential) << "Usage was not refreshed:" << error.what();
    }
}

QCoro::Task<> ResidentialConnection::notifyIfDataLow() {
    const std::optional<AppAccount> current = session_->account();
    const double remaining = current ? current->residential.remainingGb : 0;
    const bool low = current && current->residential.hasPurchase && !std::isnan(remaining) &&
                     remaining <= kLowDataGb;
    if (!low) {
        // Above the limit again: the next low episode raises the alert once more.
        lowDataAlertShown_ = false;
        co_return;
    }
    if (lowDataAlertShown_) {
        co_return;
    }
    lowDataAlertShown_ = true;
    co_await NativeVpnController::showLowDataAlert(remaining * 1024);
}

QCoro::Task<> ResidentialConnection::setWebRtcProtection(bool enabled) {
    QPointer<ResidentialConnection> self = this;
    saved_.setWebRtcProtection(enabled);
    if (!authorization_ && !isBusy_) {
        const bool nativeConnected = co_await NativeVpnController::isConnected();
        if (!self) {
            co_return;
        }
        if (!nativeConnected) {
            notify();
            co_return;
        }
    }
    const bool applied = co_await NativeVpnController::setWebRtcProtection(enabled);
    if (!self) {
        co_return;
    }
    if (!applied) {
        setError(kChromeRestart);
    }
    notify();
}

QString ResidentialConnection::newSessionKey() {
    using namespace std::chrono;
    const auto micros = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    const QString key = QString::number(static_cast<qint64>(micros), 36);
    return key.size() > 8 ? key.right(8) : key.rightJustified(8, QLatin1Char('0'));
}

} // namespace velmora
