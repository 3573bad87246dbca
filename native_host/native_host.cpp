#include "native_host.h"

#include "config/build_settings.h"
#include "connection_record.h"
#include "core/step_clock.h"
#include "exit_inspector.h"
#include "forwarder.h"
#include "host_error.h"
#include "platform/app_paths.h"
#include "platform/method_channel.h"
#include "proxy_backend.h"
#include "serial_queue.h"
#include "services/native_vpn_controller.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <stdexcept>

namespace velmora {

namespace {

Q_LOGGING_CATEGORY(lcHost, "velmora.native", QtWarningMsg)

using host::ConnectionRecord;
using host::Forwarder;
using host::HostError;

const QString kEngineUnavailable = QStringLiteral("TUNNEL_ENGINE_UNAVAILABLE");
const QString kStartFailed = QStringLiteral("VPN_START_FAILED");
const QString kStopFailed = QStringLiteral("VPN_STOP_FAILED");
const QString kNoConnection = QStringLiteral("NO_CONNECTION");
const QString kInspectFailed = QStringLiteral("INSPECT_FAILED");

const QString kInvalidSettings = QStringLiteral("The proxy settings are not valid.");

NativeHost* registeredHost = nullptr;

std::optional<QString> textMember(const Json& map, std::string_view key) {
    const Json* value = member(map, key);
    return value && value->is_string() ? std::optional(fromUtf8(value->get<std::string>()))
                                       : std::nullopt;
}

// The upstream of a "connectProxy" argument (residential or profile form); nullopt when
// it names no usable proxy. Missing credentials are empty: the proxy is not logged in to.
std::optional<host::Upstream> upstreamOf(const Json& argument) {
    const std::optional<QString> hostName = textMember(argument, "host");
    const std::optional<QString> protocol = textMember(argument, "protocol");
    const Json* port = member(argument, "port");
    if (!hostName || hostName->trimmed().isEmpty() || !protocol || !port ||
        !port->is_number_integer() || *port < 1 || *port > 65535) {
        return std::nullopt;
    }
    return host::Upstream{.protocol = *protocol,
                          .host = hostName->trimmed(),
                          .port = port->get<int>(),
                          .username = textMember(argument, "username").value_or(QString()),
                          .password = textMember(argument, "password").value_or(QString())};
}

bool wantsWebRtcProtection(const Json& argument) {
    return isTrue(member(argument, "webRtcProtection"));
}

qint64 nowInMilliseconds() {
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

NativeHost::NativeHost(Parts parts, QObject* parent)
    : QObject(parent)
    , backend_(std::move(parts.backend))
    , recordFile_(std::make_unique<host::ConnectionRecordFile>(parts.recordPath))
    , queue_(std::make_unique<host::SerialQueue>())
    , echoUrl_(std::move(parts.echoUrl))
    , restoreRetry_(parts.restoreRetry) {
    if (std::optional<ConnectionRecord> record = recordFile_->load()) {
        record_ = std::make_unique<ConnectionRecord>(std::move(*record));
    }
    QPointer<NativeHost> self(this);
    MethodChannel::setMethodCallHandler(
        kVpnChannel, [self](QString method, Json argument) -> QCoro::Task<Json> {
            if (!self) {
                throw MissingPluginException(kVpnChannel, method);
            }
            return self->handle(std::move(method), std::move(argument));
        });
}

NativeHost::~NativeHost() {
    MethodChannel::setMethodCallHandler(kVpnChannel, {});
    if (registeredHost == this) {
        registeredHost = nullptr;
    }
}

QCoro::Task<Json> NativeHost::handle(QString method, Json argument) {
    if (method == QLatin1String("checkVpnPermission")) {
        co_return false; // a desktop system grants nothing per app
    }
    if (method == QLatin1String("getPlatformCapabilities")) {
        co_return platformCapabilities(); // fixed per backend: no turn, no settings
    }
    if (method == QLatin1String("inspectProxy")) {
        co_return co_await inspectProxy(); // takes its own turn: the fetch may be slow
    }
    co_await queue_->acquire();
    host::SerialQueue::Turn turn(*queue_);
    co_await settleInterruptedConnect();
    if (method == QLatin1String("connectProxy")) {
        co_return co_await connectProxy(std::move(argument));
    }
    if (method == QLatin1String("confirmProxyConnection")) {
        co_return co_await confirmProxyConnection();
    }
    if (method == QLatin1String("disconnectProxy")) {
        co_return co_await disconnectProxy();
    }
    if (method == QLatin1String("getConnectionState")) {
        co_return co_await connectionState();
    }
    if (method == QLatin1String("getConnectionStatus")) {
        co_return co_await connectionStatus();
    }
    if (method == QLatin1String("setWebRtcProtection")) {
        co_return co_await setWebRtcProtection(std::move(argument));
    }
    throw MissingPluginException(kVpnChannel, method);
}

QCoro::Task<Json> NativeHost::connectProxy(Json argument) {
    StepClock steps("native connect");
    if (!upstreamOf(argument)) {
        throw PlatformException(kStartFailed, kInvalidSettings);
    }
    bool available = false;
    if (backend_) {
        available = co_await backend_->available();
    }
    if (!available) {
        throw PlatformException(kEngineUnavailable,
                                QStringLiteral("No system proxy engine is available here."));
    }
    const std::optional<QString> tunnel = Forwarder::executablePath();
    if (!tunnel) {
        throw PlatformException(kEngineUnavailable,
                                QStringLiteral("The local proxy forwarder is not installed."));
    }
    try {
        // A connection in force, or one whose forwarder died, is put back first: the new
        // one must capture the user's own settings, not ours.
        if (record_) {
            co_await release();
        }
        steps.lap("engine check");
        co_await applyConnection(*tunnel, std::move(argument), steps);
    } catch (const HostError& error) {
        throw PlatformException(kStartFailed, error.message());
    }
    co_return true;
}

QCoro::Task<> NativeHost::applyConnection(QString tunnel, Json argument, StepClock& steps) {
    const host::ForwarderProcess forwarder =
        co_await Forwarder::start(tunnel, *upstreamOf(argument));
    steps.lap("forwarder");
    std::optional<HostError> failure;
    try {
        ConnectionRecord record;
        record.values = ConnectionRecord::reportedValues(argument);
        record.forwarder = forwarder;
        record.backend = backend_->name();
        record.replaced = co_await backend_->capture();
        steps.lap("settings read");
        record.connectedAt = nowInMilliseconds();
        // Recorded before anything changes, so that a crash half-way can be undone at
        // the next start.
        record_ = std::make_unique<ConnectionRecord>(std::move(record));
        saveRecord();
        steps.lap("record");
        co_await backend_->apply(record_->replaced, forwarder.port);
        steps.lap("settings applied");
    } catch (const HostError& error) {
        failure = error;
    }
    if (failure) {
        co_await undoFailedConnect(forwarder);
        throw *failure;
    }
    if (wantsWebRtcProtection(argument)) {
        record_->webRtc = co_await backend_->setWebRtcProtection(true);
        saveRecordQuietly();
        steps.lap("webrtc protection");
    }
}

// The helper stops at the first failing step; what it changed before that is ours to
// put back. When even that fails, the forwarder still ends, so that nothing reports a
// connection, and the record stays for the next attempt to restore.
QCoro::Task<> NativeHost::undoFailedConnect(host::ForwarderProcess forwarder) {
    bool released = false;
    if (record_) {
        try {
            co_await release();
            released = true;
        } catch (const HostError& error) {
            qCWarning(lcHost).noquote() << "Undoing a failed connect failed:" << error.message();
        }
    }
    if (!released) {
        co_await Forwarder::stop(forwarder);
    }
}

QCoro::Task<Json> NativeHost::confirmProxyConnection() {
    StepClock steps("native confirm");
    const bool inForce = co_await settle();
    steps.lap("connection in force");
    if (!inForce) {
        co_return false;
    }
    record_->phase = host::kPhaseConnected;
    saveRecordQuietly();
    co_return true;
}

QCoro::Task<Json> NativeHost::disconnectProxy() {
    if (!record_) {
        co_return true;
    }
    try {
        co_await release();
    } catch (const HostError& error) {
        throw PlatformException(kStopFailed, error.message());
    }
    co_return true;
}

QCoro::Task<Json> NativeHost::connectionState() {
    const bool inForce = co_await settle();
    if (!inForce) {
        co_return Json{{"phase", "offline"}};
    }
    Json state = {{"phase", toUtf8(record_->phase)}, {"connectedAt", record_->connectedAt}};
    for (const auto& [key, value] : record_->values.items()) {
        state[key] = value;
    }
    co_return state;
}

QCoro::Task<Json> NativeHost::connectionStatus() {
    const bool inForce = co_await settle();
    co_return inForce;
}

QCoro::Task<Json> NativeHost::inspectProxy() {
    StepClock steps("native inspect");
    std::optional<int> port;
    {
        co_await queue_->acquire();
        host::SerialQueue::Turn turn(*queue_);
        co_await settleInterruptedConnect();
        const bool inForce = co_await settle();
        if (inForce) {
            port = record_->forwarder.port;
        }
    }
    steps.lap("forwarder alive");
    if (!port) {
        throw PlatformException(kNoConnection, QStringLiteral("No proxy connection is active."));
    }
    try {
        Json answer = co_await host::inspectExit(echoUrl_, *port);
        steps.lap("echo through the forwarder");
        co_return answer;
    } catch (const HostError& error) {
        throw PlatformException(kInspectFailed, error.message());
    }
}

QCoro::Task<Json> NativeHost::setWebRtcProtection(Json argument) {
    const Json* enabled = member(argument, "enabled");
    const bool inForce = co_await settle();
    if (!inForce || enabled == nullptr || !enabled->is_boolean()) {
        co_return false;
    }
    const bool switched = co_await backend_->setWebRtcProtection(enabled->get<bool>());
    if (!switched) {
        co_return false;
    }
    record_->webRtc = enabled->get<bool>();
    saveRecordQuietly();
    co_return true;
}

Json NativeHost::platformCapabilities() const {
    return {{"backend", backend_ ? toUtf8(backend_->name()) : std::string()},
            {"webRtcProtection", backend_ && backend_->canProtectWebRtc()},
            {"administratorApproval", backend_ && backend_->needsAdministratorApproval()}};
}

// Every call that reports or uses the connection asks this first. Whatever of a
// recorded connection is not in force (the forwarder died, the user or another program
// pointed the settings elsewhere, a disconnect was cut short) is put back: the settings
// that are still ours, the WebRTC protection, the forwarder, the record.
QCoro::Task<bool> NativeHost::settle() {
    if (!record_) {
        co_return false;
    }
    if (co_await inForce()) {
        lastRestoreAttempt_.reset();
        co_return true;
    }
    const auto now = std::chrono::steady_clock::now();
    if (lastRestoreAttempt_ && now - *lastRestoreAttempt_ < restoreRetry_) {
        co_return false;
    }
    lastRestoreAttempt_ = now;
    qCWarning(lcHost).noquote()
        << QStringLiteral("The recorded connection (%1) is not in force; putting back what is "
                          "left of it")
               .arg(record_->phase);
    try {
        co_await release();
    } catch (const HostError& error) {
        qCWarning(lcHost).noquote() << "Restoring failed, tried again later:" << error.message();
    }
    co_return false;
}

// The record, its forwarder still serving as the process that was started, and the
// system settings sending programs to it. During this host's own connect nothing else runs
// (the queue), so the settings are applied before anybody asks. Settings that cannot be
// read (the tool fails, or does not start in time on a loaded machine) say nothing
// either way: the forwarder's word stands until they can be read again, so that a
// passing failure neither reports a connection the system still uses as gone nor
// gives any of it up.
QCoro::Task<bool> NativeHost::inForce() {
    if (record_->phase == host::kPhaseDisconnecting || !ownsRecord()) {
        co_return false;
    }
    const bool runs = co_await Forwarder::runs(record_->forwarder);
    if (!runs) {
        co_return false;
    }
    try {
        co_return co_await backend_->pointsAt(record_->replaced, record_->forwarder.port);
    } catch (const HostError& error) {
        qCWarning(lcHost).noquote()
            << "The system proxy settings cannot be read now:" << error.message();
        co_return true;
    }
}

// Runs once, in the turn of the first call: ends the forwarders an earlier run started
// and never recorded (it died before the record was written). What a recorded
// connection left (a connect or a disconnect cut short) is settled by the call itself.
QCoro::Task<> NativeHost::settleInterruptedConnect() {
    if (startSettled_) {
        co_return;
    }
    startSettled_ = true;
    std::optional<host::ForwarderProcess> recorded;
    if (record_) {
        recorded = record_->forwarder;
    }
    co_await Forwarder::stopStrays(recorded);
}

// The record says "disconnecting" first, so that an app killed half-way finishes the
// disconnect at its next start however far it got. When the settings cannot be put
// back, the connection stays as it was, in its phase, for the next attempt.
QCoro::Task<> NativeHost::release() {
    if (!ownsRecord()) {
        throw HostError(QStringLiteral("The system proxy settings cannot be restored here."));
    }
    const QString phase = record_->phase;
    record_->phase = host::kPhaseDisconnecting;
    saveRecordQuietly();
    const Json replaced = record_->replaced;
    const int port = record_->forwarder.port;
    std::optional<HostError> failure;
    try {
        if (!replaced.is_null()) {
            co_await backend_->restore(replaced, port);
        }
    } catch (const HostError& error) {
        failure = error;
    }
    if (failure) {
        record_->phase = phase;
        saveRecordQuietly();
        throw *failure;
    }
    if (record_->webRtc) {
        const bool switchedOff = co_await backend_->setWebRtcProtection(false);
        if (!switchedOff) {
            qCWarning(lcHost) << "WebRTC protection stays on after the connection";
        }
    }
    const host::ForwarderProcess forwarder = record_->forwarder;
    co_await Forwarder::stop(forwarder);
    recordFile_->remove();
    record_.reset();
    lastRestoreAttempt_.reset();
}

bool NativeHost::ownsRecord() const {
    return backend_ != nullptr && record_ != nullptr && backend_->name() == record_->backend;
}

void NativeHost::saveRecord() {
    recordFile_->save(*record_);
}

// For changes after the connection is in force: the record on disk then only lags
// behind (a phase, a flag), and the connection itself is not worth failing for it.
void NativeHost::saveRecordQuietly() {
    try {
        saveRecord();
    } catch (const HostError&) {
    }
}

NativeHost* registerNativeHost(QObject* owner) {
    if (QCoreApplication::instance() == nullptr) {
        throw std::runtime_error("The native host needs a running application.");
    }
    if (registeredHost != nullptr) {
        throw std::runtime_error("A native host is already registered.");
    }
    const QString directory = AppPaths::applicationSupportDirectory();
    if (!QFileInfo(directory).isDir() || !QFileInfo(directory).isWritable()) {
        throw std::runtime_error("The app data directory is not writable.");
    }
    NativeHost::Parts parts{
        .backend = host::makeProxyBackendFromEnvironment(),
        .recordPath = host::ConnectionRecordFile::inAppDataDirectory().path(),
        .echoUrl = BuildSettings::fromEnvironment().ipEchoJsonUrl(),
    };
    registeredHost = new NativeHost(std::move(parts), owner);
    return registeredHost;
}

} // namespace velmora
