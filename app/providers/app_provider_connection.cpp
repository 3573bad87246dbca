// The residential connection: initialization, connect, disconnect, keeping in
// step with the native host, usage and the selection.
#include "core/step_clock.h"
#include "platform/preferences_store.h"
#include "providers/app_provider.h"
#include "services/app_api_exception.h"
#include "services/native_vpn_controller.h"
#include "services/proxy_diagnostics.h"

#include <QLoggingCategory>
#include <chrono>
#include <cmath>
#include <stdexcept>

namespace velmora {

namespace {

// Registered with QtWarningMsg as its default threshold, so the qCDebug lines below stay silent
// unless the category is enabled in the logging rules.
Q_LOGGING_CATEGORY(lcResidential, "velmora.residential", QtWarningMsg)

const QString kCountriesFailed = QStringLiteral("Unable to load available countries.");
// Set by refuseConnect, which then has connect report true because a session already exists.
const QString kAlreadyActive = QStringLiteral("This connection is already active.");
const QString kSignInFirst = QStringLiteral("Please sign in before connecting.");
const QString kOtherConnection =
    QStringLiteral("Disconnect the active proxy before starting another connection.");
// Chosen by nativeStartMessage only when the native host gives no error text of its own; the same
// holds for the next two sentences.
const QString kEngineUnavailable =
    QStringLiteral("The secure VPN tunnel engine is not installed yet. No traffic was routed "
                   "and nothing was charged.");
const QString kPermissionRequired =
    QStringLiteral("Approve the Android VPN permission, then tap Connect again.");
const QString kNativeStartFailed =
    QStringLiteral("macOS could not activate this proxy. Nothing was charged.");
// Thrown only after the native start succeeded, so the failure path also takes the tunnel down.
const QString kNotConfirmed = QStringLiteral("The native tunnel could not be confirmed.");
// Fallbacks picked by connectFailureMessage: this one when the failure's text mentions a location
// mismatch, the next one otherwise.
const QString kWrongCountry =
    QStringLiteral("The proxy returned the wrong country. Please try this location again.");
const QString kNoWorkingConnection = QStringLiteral(
    "This proxy could not establish a working internet connection. Please try again.");
const QString kNotDisconnectedCompletely =
    QStringLiteral("The proxy could not be disconnected completely.");
const QString kNativeNotDisconnected =
    QStringLiteral("The native proxy could not be disconnected.");
// Used when the tunnel is gone from the device but a later disconnect step failed; the local state
// is cleared anyway.
const QString kCleanupUnconfirmed = QStringLiteral(
    "Proxy disconnected on this device, but account cleanup could not be confirmed.");
// Compared with the native snapshot's connection type in syncNativeState; kSticky is the rotation
// that makes openConnection send a fresh session key.
const QString kResidential = QStringLiteral("residential");
const QString kSticky = QStringLiteral("sticky");

// 100 MB, with 1 GB = 1024 MB.
constexpr double kLowDataGb = 0.09765625;

// A step of connect or disconnect that failed with a text of its own.
class StepFailure : public std::runtime_error {
public:
    // The text goes in through toStdString, which encodes UTF-8, and failureText reads it back
    // with fromUtf8, so the sentence reaches setError unchanged.
    explicit StepFailure(const QString& message)
        : std::runtime_error(message.toStdString()) {}
};

// Two results have a sentence of their own; every other result that is not a start falls to the
// generic activation message.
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
    // Rethrowing is how the dynamic type is learned: the service's exception type is tried first,
    // and anything not derived from std::exception yields an empty string.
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

// The search is case-insensitive: a failure reading "Location Mismatch for DE" hands kWrongCountry
// to serviceMessageOr as the fallback, while any other text hands it kNoWorkingConnection.
QString connectFailureMessage(std::exception_ptr failure) {
    const bool mismatch =
        failureText(failure).toLower().contains(QLatin1String("location mismatch"));
    return serviceMessageOr(failure, mismatch ? kWrongCountry : kNoWorkingConnection);
}

// Pull one field out of an optional selection and stay empty when nothing is selected; names go to
// the native host, codes to the service.
std::optional<QString> nameOf(const std::optional<LocationItem>& item) {
    return item ? std::optional(item->name) : std::nullopt;
}

std::optional<QString> codeOf(const std::optional<LocationItem>& item) {
    return item ? std::optional(item->code) : std::nullopt;
}

// A catalogue match without a code cannot be sent to the service: it counts as none.
std::optional<LocationItem> withCode(std::optional<LocationItem> item) {
    // Used by resolveSelection's search only; findLocationItem keeps matches that have no code.
    return item && !item->code.isEmpty() ? item : std::nullopt;
}

} // namespace

// Per-attempt record shared by connect and openConnection through a shared_ptr. What
// openConnection reached before throwing stays here for abandonConnection: the granted
// authorization to close, whether the tunnel must come down, and the step timings.
struct AppProvider::ConnectAttempt {
    std::optional<ConnectionAuthorization> authorization;
    bool nativeStarted = false;
    StepClock steps{"residential connect"};
};

// Runs once per sign-in and returns at once when signed out or already initialized. A failure
// before isInitialized_ is set leaves it false, so a later call tries again. When the catalogue
// came only from the service, the holder still ends up initialized, but no background refresh is
// started.
QCoro::Task<> AppProvider::initialize() {
    if (!isSignedIn() || isInitialized_) {
        co_return;
    }
    // The coroutine can outlive the holder; the QPointer turns null when the holder is destroyed,
    // so every resume checks it before touching members.
    QPointer<AppProvider> self = this;
    isLoading_ = true;
    setError(std::nullopt);
    notify();

    std::exception_ptr failure;
    try {
        co_await notifyIfDataLow();
        if (!self) {
            co_return;
        }
        loadSavedLocations(accountSuffix());
        loadPreferences();
        // True only when a preloaded, cached or built-in list was applied; the service path
        // returns false even when it succeeds.
        const bool catalogueInHand = co_await loadCatalogueForInitialize();
        if (!self) {
            co_return;
        }
        isInitialized_ = true;
        if (catalogueInHand) {
            isLoading_ = false;
            notify();
            // Fire-and-forget: the refresh merges the service's list in later and does not hold up
            // the loading state.
            startLocationRefresh();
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

// refuseConnect decides first: true means a session already exists, false means the connect is
// refused, and no value means go on. The result is whether a session ends up held, so a native
// start that failed without throwing also yields false.
QCoro::Task<bool> AppProvider::connect() {
    QPointer<AppProvider> self = this;
    // Shared so that the attempt's progress survives the exception that leaves openConnection.
    auto attempt = std::make_shared<ConnectAttempt>();
    if (const std::optional<bool> refusal = co_await refuseConnect()) {
        co_return *refusal;
    }
    if (!self) {
        co_return false;
    }
    attempt->steps.lap("host check");
    QPointer<AuthProvider> auth = authProvider_;
    // Set before the first await in openConnection, so refuseConnect's second look after its own
    // await turns a concurrent connect away.
    isBusy_ = true;
    isPaused_ = false;
    setError(std::nullopt);
    diagnostics_.reset();
    notify();

    std::exception_ptr failure;
    try {
        co_await openConnection(auth, attempt);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return false;
    }
    if (failure) {
        // The attempt is passed by value, so abandonConnection works on a copy taken at this
        // point.
        co_await abandonConnection(auth, *attempt, failure);
        if (!self) {
            co_return false;
        }
    }
    isBusy_ = false;
    notify();
    co_return authorization_.has_value();
}

// The order matters. An active session answers true, then a connect already running is refused
// silently, then the sign-in and country check sets an error. Only after that is the host asked,
// and the busy and active checks are repeated because the await lets other code run.
QCoro::Task<std::optional<bool>> AppProvider::refuseConnect() {
    if (authorization_) {
        setError(kAlreadyActive);
        notify();
        co_return true;
    }
    if (isBusy_) {
        co_return false;
    }
    if (!isSignedIn() || !selectedCountry_) {
        setError(kSignInFirst);
        notify();
        co_return false;
    }
    QPointer<AppProvider> self = this;
    // A tunnel the host already runs, of any kind, blocks a new connect.
    const bool nativeConnected = co_await NativeVpnController::isConnected();
    if (!self) {
        co_return false;
    }
    // Another connect may have started while the host was asked; only one may run.
    if (isBusy_ || authorization_) {
        co_return false;
    }
    if (nativeConnected) {
        setError(kOtherConnection);
        notify();
        co_return false;
    }
    co_return std::nullopt;
}

QCoro::Task<> AppProvider::openConnection(QPointer<AuthProvider> auth,
                                          std::shared_ptr<ConnectAttempt> attempt) {
    QPointer<AppProvider> self = this;
    // The session is opened for this country, and the exit must lie in it.
    const QString countryCode = selectedCountry_->countryCode;
    const BuildSettings settings = buildSettings_;
    // Measured before any tunnel exists; the address goes to the service as clientIp and is passed
    // to the exit inspection later.
    const QString directIp = co_await ProxyDiagnostics::detectDirectIpv4(settings, timing_);
    attempt->steps.lap("direct address");
    if (!self || !auth) {
        throw StepFailure(kNoWorkingConnection);
    }

    // A session key is sent only for sticky rotation, and the port of the last started tunnel, if
    // there is one, goes along as previousProxyPort.
    ConnectRequest request{
        .countryCode = countryCode,
        .clientIp = directIp,
        .protocol = protocol_,
        .rotation = rotation_,
        .durationHours = durationHours_,
        .lifetime = stickyLifetime_,
        .stateCode = codeOf(selectedState_),
        .cityCode = codeOf(selectedCity_),
        .sessionKey = rotation_ == kSticky ? std::optional(newSessionKey()) : std::nullopt,
        .previousProxyPort =
            lastProxyPort_ ? std::optional(static_cast<int>(*lastProxyPort_)) : std::nullopt,
    };
    const ConnectionAuthorization authorization =
        co_await auth->apiClient().connect(std::move(request));
    attempt->steps.lap("service session");
    // Recorded at once, so any failure from here on lets abandonConnection close this session on
    // the service.
    attempt->authorization = authorization;
    if (!self || !auth) {
        throw StepFailure(kNoWorkingConnection);
    }

    const NativeConnectionResult started = co_await NativeVpnController::connect(
        authorization, nameOf(selectedCity_), nameOf(selectedState_), excludedPackages_,
        splitTunneling_, webRtcProtection_);
    attempt->steps.lap("native start");
    if (!self) {
        co_return;
    }
    // Handled here rather than thrown, so the error is the host's own text or nativeStartMessage
    // instead of connectFailureMessage. The session is closed because authorization_ is still
    // empty, and connect then returns false.
    if (started != NativeConnectionResult::started) {
        co_await cleanupAuthorization(auth, authorization);
        if (self) {
            setError(NativeVpnController::lastError().value_or(nativeStartMessage(started)));
        }
        co_return;
    }
    // From here on a failure must take the tunnel down, which abandonConnection does when this
    // flag is set.
    attempt->nativeStarted = true;
    // Kept in memory and in preferences; the next request sends it as previousProxyPort.
    lastProxyPort_ = authorization.port;
    PreferencesStore::instance().setInt(kLastProxyPortKey, authorization.port);

    const std::optional<QString> expectedCode = countryCode;
    // The inspection's result is kept for diagnostics_ and the statistics; only the host's
    // confirmation below decides whether the connect stands.
    const ProxyDiagnosticsResult exit = co_await ProxyDiagnostics::inspect(directIp, expectedCode);
    attempt->steps.lap("exit inspection");
    const bool confirmed = co_await NativeVpnController::confirmConnection();
    attempt->steps.lap("confirmation");
    if (!self) {
        co_return;
    }
    if (!confirmed) {
        throw StepFailure(kNotConfirmed);
    }

    // Set only after confirmation; from now on cleanupAuthorization leaves this session alone
    // because authorization_ holds a value.
    authorization_ = authorization;
    isPaused_ = false;
    connectedAt_ = QDateTime::currentDateTime();
    diagnostics_ = exit;
    co_await recordRecentConnection(authorization);
    attempt->steps.lap("recent connection");
    if (!self) {
        co_return;
    }
    // Not awaited: the statistics call goes on alongside and swallows its own failure.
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

// Tears down in order: the tunnel first if it started, then the local state, then the service
// session, then the error text. The host's answer to the disconnect is not checked.
QCoro::Task<> AppProvider::abandonConnection(QPointer<AuthProvider> auth, ConnectAttempt attempt,
                                             std::exception_ptr failure) {
    QPointer<AppProvider> self = this;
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
    // Closes nothing when no session was granted or when one is active.
    co_await cleanupAuthorization(auth, attempt.authorization);
    if (self) {
        setError(connectFailureMessage(failure));
    }
}

// Closes a session the service granted that never became the active one. It returns when none was
// granted, when authorization_ is set, or when there is no AuthProvider. A failed close is only
// logged, so the caller still sets its error.
QCoro::Task<>
AppProvider::cleanupAuthorization(QPointer<AuthProvider> auth,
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

// Reads authProvider_ and authorization_ when it runs, so it sends nothing if the connection was
// dropped in the meantime.
QCoro::Task<> AppProvider::recordConnectionStats(QString ip, QString isp) {
    if (!authProvider_ || !authorization_) {
        co_return;
    }
    try {
        co_await authProvider_->apiClient().updateConnectionStats(ip, isp,
                                                                  authorization_->sessionId);
    } catch (const std::exception& error) {
        qCDebug(lcResidential) << "Connection statistics were not recorded:" << error.what();
    }
}

// Refused silently while connected or connecting. With matchBlank false, a recent entry with a
// blank state or city selects none instead of searching for an empty name.
QCoro::Task<bool> AppProvider::connectRecent(RecentConnection recent) {
    if (authorization_ || isBusy_) {
        co_return false;
    }
    resolveSelection(recent, false);
    notify();
    co_return co_await connect();
}

// Without an authorization the host is still asked to remove any tunnel; without an AuthProvider
// nothing happens. The session id is copied before the first await because the state may be
// cleared meanwhile.
QCoro::Task<> AppProvider::disconnect() {
    if (!authorization_) {
        co_await disconnectUnknown();
        co_return;
    }
    if (!authProvider_) {
        co_return;
    }
    QPointer<AppProvider> self = this;
    QPointer<AuthProvider> auth = authProvider_;
    const qint64 sessionId = authorization_->sessionId;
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
        if (!auth) {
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
    // With the tunnel already gone, a failed service close or usage refresh still clears the local
    // state and shows kCleanupUnconfirmed. With the tunnel still up, the state is kept and the
    // failure's own text is shown.
    if (failure && nativeRemoved) {
        clearConnectionState();
        setError(kCleanupUnconfirmed);
    } else if (failure) {
        setError(failureText(failure));
    }
    isBusy_ = false;
    notify();
}

// On success the local state is cleared; otherwise the host's error, or the generic sentence, is
// shown.
QCoro::Task<> AppProvider::disconnectUnknown() {
    QPointer<AppProvider> self = this;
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

// Brings the local state in line with the native host's snapshot. An offline host ends any held
// session through disconnect, which also closes it on the service. A residential tunnel is adopted
// if none is held here. Any other connection type drops the residential state locally without a
// service call.
QCoro::Task<> AppProvider::syncNativeState() {
    if (isBusy_) {
        co_return;
    }
    QPointer<AppProvider> self = this;
    const NativeVpnSnapshot snapshot = co_await NativeVpnController::connectionState();
    // A connect or disconnect that began meanwhile owns the connection state.
    if (!self || isBusy_) {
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
        // Nothing is adopted while signed out.
        if (!isSignedIn()) {
            co_return;
        }
        const bool wasPaused = isPaused_;
        const bool adopting = !authorization_;
        if (adopting) {
            adoptNativeConnection(snapshot);
            qCDebug(lcResidential) << "Adopted the residential connection the native host holds";
        }
        isPaused_ = snapshot.phase == NativeVpnPhase::paused;
        // Notifies only when something changed: an adoption, or the pause flipping in either
        // direction.
        if (adopting || isPaused_ != wasPaused) {
            notify();
        }
        co_return;
    }
    // A manual or static proxy is in force: the residential one is gone.
    if (authorization_ || isPaused_) {
        authorization_.reset();
        connectedAt_.reset();
        isPaused_ = false;
        notify();
    }
}

// Builds a selection and an authorization from the snapshot. The code is upper-cased and the name
// falls back to the code, so a snapshot holding only "de" gives "DE"/"DE" until a catalogue entry
// matching "DE" by code, or by name case-insensitively, replaces it. Host and credentials stay
// empty and the port is zero.
void AppProvider::adoptNativeConnection(const NativeVpnSnapshot& snapshot) {
    const QString code = snapshot.countryCode.value_or(QString()).toUpper();
    const QString name = snapshot.country.value_or(code);
    selectedCountry_ = CountryOption{code, name};
    for (const CountryOption& option : countries_) {
        if (option.countryCode.toUpper() == code || option.country.toLower() == name.toLower()) {
            selectedCountry_ = option;
            break;
        }
    }
    const std::optional<LocationCountry> location = selectedLocation();
    // State and city are looked up by code or name within the adopted country; blank snapshot
    // values select none.
    selectedState_ =
        findLocationItem(location ? location->states : QList<LocationItem>(), snapshot.state);
    selectedCity_ = findLocationItem(citiesFor(selectedState_), snapshot.city);
    authorization_ = ConnectionAuthorization{
        .sessionId = snapshot.sessionId,
        .country = *selectedCountry_,
        .host = QString(),
        .port = 0,
        .protocol = snapshot.protocol.value_or(protocol_),
        .username = QString(),
        .password = QString(),
        .targetState = snapshot.state,
        .targetCity = snapshot.city,
    };
    connectedAt_ = snapshot.connectedAt.value_or(QDateTime::currentDateTime());
}

// When the catalogue has no match, the country falls back to the place's own code and name, in
// their original case. A state is searched only within a known country. With matchBlank false,
// blank state or city texts select none, and matches without a code count as none.
void AppProvider::resolveSelection(const SavedLocation& place, bool matchBlank) {
    const QString code = place.countryCode.toUpper();
    selectedCountry_ = CountryOption{place.countryCode, place.countryName};
    for (const CountryOption& option : countries_) {
        if (option.countryCode.toUpper() == code) {
            selectedCountry_ = option;
            break;
        }
    }
    const std::optional<LocationCountry> location = selectedLocation();
    auto firstSame = [](const QList<LocationItem>& list, const QString& text) {
        std::optional<LocationItem> match;
        for (const LocationItem& item : list) {
            if (sameLocation(item, text)) {
                match = item;
                break;
            }
        }
        return withCode(match);
    };
    const bool lookForRegion = location && (matchBlank || !place.state.trimmed().isEmpty());
    selectedState_ = lookForRegion ? firstSame(location->states, place.state) : std::nullopt;
    const bool lookForCity = matchBlank || !place.city.trimmed().isEmpty();
    // The city search runs even without a state; citiesFor then offers the country's own cities.
    selectedCity_ = lookForCity ? firstSame(citiesFor(selectedState_), place.city) : std::nullopt;
}

// A region with cities of its own offers those. Otherwise, or with no region at all, it offers the
// selected country's top-level cities, or none.
QList<LocationItem> AppProvider::citiesFor(const std::optional<LocationItem>& region) const {
    if (region && !region->cities.isEmpty()) {
        return region->cities;
    }
    const std::optional<LocationCountry> location = selectedLocation();
    return location ? location->cities : QList<LocationItem>();
}

std::optional<LocationItem> AppProvider::findLocationItem(const QList<LocationItem>& list,
                                                          const std::optional<QString>& text) {
    if (!text || text->trimmed().isEmpty()) {
        return std::nullopt;
    }
    for (const LocationItem& item : list) {
        if (sameLocation(item, *text)) {
            return item;
        }
    }
    return std::nullopt;
}

// The comparison is case-insensitive; the text and the item's name are trimmed, but the code is
// not. For example, " tx " matches an item with code "TX".
bool AppProvider::sameLocation(const LocationItem& item, const QString& text) {
    const QString wanted = text.trimmed().toLower();
    return item.code.toLower() == wanted || item.name.trimmed().toLower() == wanted;
}

// Runs only while signed in and connected; a failure is logged and dropped, leaving the account as
// it was.
QCoro::Task<> AppProvider::refreshUsage() {
    if (!isSignedIn() || !authorization_) {
        co_return;
    }
    QPointer<AppProvider> self = this;
    QPointer<AuthProvider> auth = authProvider_;
    try {
        const AppAccount account = co_await auth->apiClient().usage();
        if (!self || !auth) {
            co_return;
        }
        auth->replaceAccount(account);
        co_await notifyIfDataLow();
        if (self) {
            notify();
        }
    } catch (const std::exception& error) {
        qCDebug(lcResidential) << "Usage was not refreshed:" << error.what();
    }
}

// Low means a purchase exists and at most 100 MB remain; NaN or a missing account never counts.
// The flag is set before the await, so calls made meanwhile show no second alert. The alert gets
// megabytes, so 0.05 GB becomes 51.2.
QCoro::Task<> AppProvider::notifyIfDataLow() {
    const std::optional<AppAccount> current = account();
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

// Microseconds since the epoch are written in base 36 and the last eight characters kept. For
// example, 35 µs gives "z", padded to "0000000z", and 36^8 µs gives "100000000", cut to
// "00000000". Keys therefore repeat every 36^8 microseconds, about 32.7 days.
QString AppProvider::newSessionKey() {
    using namespace std::chrono;
    const auto micros = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    const QString key = QString::number(static_cast<qint64>(micros), 36);
    return key.size() > 8 ? key.right(8) : key.rightJustified(8, QLatin1Char('0'));
}

} // namespace velmora
