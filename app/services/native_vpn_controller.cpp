#include "services/native_vpn_controller.h"

#include "platform/method_channel.h"

namespace velmora {

namespace {

const QString kConnectProxy = QStringLiteral("connectProxy");
const QString kConfirm = QStringLiteral("confirmProxyConnection");
const QString kDisconnect = QStringLiteral("disconnectProxy");
const QString kState = QStringLiteral("getConnectionState");
const QString kStatus = QStringLiteral("getConnectionStatus");
const QString kInspect = QStringLiteral("inspectProxy");
const QString kWebRtc = QStringLiteral("setWebRtcProtection");
const QString kEngineUnavailable = QStringLiteral("TUNNEL_ENGINE_UNAVAILABLE");

NativeVpnPhase phaseFrom(const Json& map) {
    const Json* value = member(map, "phase");
    const QString text = value ? textForm(*value).value_or(QString()) : QString();
    if (text == QLatin1String("connected")) {
        return NativeVpnPhase::connected;
    }
    if (text == QLatin1String("connecting")) {
        return NativeVpnPhase::connecting;
    }
    if (text == QLatin1String("paused")) {
        return NativeVpnPhase::paused;
    }
    return NativeVpnPhase::offline;
}

// The value's text form without blanks at either end; blank counts as absent.
std::optional<QString> trimmedText(const Json& map, std::string_view key) {
    const Json* value = member(map, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    QString text = textForm(*value).value_or(QString()).trimmed();
    return text.isEmpty() ? std::nullopt : std::optional(text);
}

std::optional<qint64> integerPart(const Json& map, std::string_view key) {
    const Json* value = member(map, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (!value->is_number()) {
        throw JsonTypeError(std::string(key));
    }
    return truncatedInteger(*value);
}

// A boolean answer where every failure, and anything but true, means no.
QCoro::Task<bool> trueOrNo(QString method, Json argument = nullptr) {
    try {
        const Json reply = co_await MethodChannel(kVpnChannel).invokeMethod(method, argument);
        co_return reply.is_boolean() && reply.get<bool>();
    } catch (const std::exception&) {
        co_return false;
    }
}

} // namespace

NativeVpnSnapshot NativeVpnSnapshot::fromChannel(const Json& map) {
    if (!map.is_null() && !map.is_object()) {
        return {};
    }
    try {
        NativeVpnSnapshot snapshot;
        snapshot.phase = phaseFrom(map);
        if (auto connectedAt = integerPart(map, "connectedAt"); connectedAt && *connectedAt > 0) {
            QDateTime time = QDateTime::fromMSecsSinceEpoch(*connectedAt);
            if (time.isValid()) {
                snapshot.connectedAt = time;
            }
        }
        snapshot.sessionId = integerPart(map, "sessionId").value_or(0);
        snapshot.connectionType = trimmedText(map, "connectionType");
        snapshot.profileId = trimmedText(map, "profileId");
        snapshot.countryCode = trimmedText(map, "countryCode");
        snapshot.country = trimmedText(map, "country");
        snapshot.state = trimmedText(map, "state");
        snapshot.city = trimmedText(map, "city");
        snapshot.protocol = trimmedText(map, "protocol");
        snapshot.accountId = trimmedText(map, "accountId");
        return snapshot;
    } catch (const JsonTypeError&) {
        return {};
    }
}

Json NativeVpnController::residentialForm(const ConnectionAuthorization& authorization,
                                          const std::optional<QString>& cityName,
                                          const std::optional<QString>& stateName,
                                          const QStringList& excludedPackages, bool splitTunneling,
                                          bool webRtcProtection,
                                          const std::optional<QString>& accountId) {
    Json form = {
        {"host", toUtf8(authorization.host)},
        {"port", authorization.port},
        {"protocol", toUtf8(authorization.protocol)},
        {"username", toUtf8(authorization.username)},
        {"password", toUtf8(authorization.password)},
        {"country", toUtf8(authorization.country.country)},
        {"countryCode", toUtf8(authorization.country.countryCode)},
        {"state", textOrNull(stateName ? stateName : authorization.targetState)},
        {"city", textOrNull(cityName ? cityName : authorization.targetCity)},
        {"connectionType", "residential"},
        {"sessionId", authorization.sessionId},
        {"splitTunneling", splitTunneling},
        {"killSwitch", false},
        {"excludedPackages", textList(excludedPackages)},
        {"webRtcProtection", webRtcProtection},
    };
    if (accountId) {
        Json ordered = Json::object();
        for (const auto& [key, value] : form.items()) {
            ordered[key] = value;
            if (key == "sessionId") {
                ordered["accountId"] = toUtf8(*accountId);
            }
        }
        form = std::move(ordered);
    }
    return form;
}

QCoro::Task<NativeConnectionResult>
NativeVpnController::connect(ConnectionAuthorization authorization, std::optional<QString> cityName,
                             std::optional<QString> stateName, QStringList excludedPackages,
                             bool splitTunneling, bool webRtcProtection,
                             std::optional<QString> accountId) {
    lastError_.reset();
    Json form = residentialForm(authorization, cityName, stateName, excludedPackages,
                                splitTunneling, webRtcProtection, accountId);
    try {
        const Json reply = co_await MethodChannel(kVpnChannel).invokeMethod(kConnectProxy, form);
        co_return reply.is_boolean() && reply.get<bool>()
            ? NativeConnectionResult::started
            : NativeConnectionResult::permissionRequired;
    } catch (const PlatformException& error) {
        lastError_ = error.message();
        co_return error.code() == kEngineUnavailable ? NativeConnectionResult::engineUnavailable
                                                     : NativeConnectionResult::failed;
    } catch (const std::exception& error) {
        lastError_ = QString::fromUtf8(error.what());
        co_return NativeConnectionResult::failed;
    }
}

QCoro::Task<bool> NativeVpnController::confirmConnection() {
    return trueOrNo(kConfirm);
}

QCoro::Task<bool> NativeVpnController::disconnect() {
    return trueOrNo(kDisconnect);
}

QCoro::Task<bool> NativeVpnController::isConnected() {
    return trueOrNo(kStatus);
}

QCoro::Task<bool> NativeVpnController::setWebRtcProtection(bool enabled) {
    Json argument = {{"enabled", enabled}};
    return trueOrNo(kWebRtc, std::move(argument));
}

QCoro::Task<NativeVpnSnapshot> NativeVpnController::connectionState() {
    try {
        const Json reply = co_await MethodChannel(kVpnChannel).invokeMethod(kState);
        co_return NativeVpnSnapshot::fromChannel(reply);
    } catch (const std::exception&) {
        co_return NativeVpnSnapshot{};
    }
}

QCoro::Task<Json> NativeVpnController::inspectProxy() {
    Json reply;
    try {
        reply = co_await MethodChannel(kVpnChannel).invokeMethod(kInspect);
    } catch (const PlatformException& error) {
        lastError_ = error.message();
        throw;
    }
    if (reply.is_null()) {
        co_return Json::object();
    }
    if (!reply.is_object()) {
        throw JsonTypeError("inspectProxy");
    }
    co_return reply;
}

QCoro::Task<bool> NativeVpnController::ensureVpnPermission() {
    co_return true;
}

QCoro::Task<bool> NativeVpnController::showLowDataAlert(double) {
    co_return false;
}

} // namespace velmora
