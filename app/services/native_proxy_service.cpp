#include "services/native_proxy_service.h"

#include "platform/method_channel.h"
#include "platform/preferences_store.h"
#include "services/native_vpn_controller.h"

#include <QLoggingCategory>

namespace velmora {

namespace {

// The app's few console lines about the native side.
Q_LOGGING_CATEGORY(lcProfiles, "velmora.native", QtInfoMsg)

const QString kConnectProxy = QStringLiteral("connectProxy");
const QString kConfirm = QStringLiteral("confirmProxyConnection");
const QString kDisconnect = QStringLiteral("disconnectProxy");
const QString kStatus = QStringLiteral("getConnectionStatus");
const QString kPermission = QStringLiteral("checkVpnPermission");
const QString kWebRtcPreference = QStringLiteral("velmora_webrtc_protection");

// A reply that must be a boolean; anything else is passed on as a type error.
bool booleanReply(const Json& reply, const QString& method) {
    if (!reply.is_boolean()) {
        throw JsonTypeError(toUtf8(method));
    }
    return reply.get<bool>();
}

void logNativeFailure(const char* what, const PlatformException& error) {
    qCInfo(lcProfiles).noquote() << QStringLiteral("Failed to %1 natively: '%2'.")
                                        .arg(QString::fromLatin1(what),
                                             error.message().value_or(QString()));
}

} // namespace

Json NativeProxyService::profileForm(const ProxyProfile& profile,
                                     const QStringList& excludedPackages, bool splitTunneling,
                                     bool webRtcProtection) {
    return {
        {"id", toUtf8(profile.id)},
        {"host", toUtf8(profile.host)},
        {"port", profile.port},
        {"protocol", toUtf8(profile.protocol)},
        {"requiresAuth", profile.requiresAuth},
        {"username", toUtf8(profile.username.value_or(QString()))},
        {"password", toUtf8(profile.password.value_or(QString()))},
        {"country", textOrNull(profile.country)},
        {"countryCode", textOrNull(profile.countryCode)},
        {"state", textOrNull(profile.state)},
        {"city", textOrNull(profile.city)},
        {"connectionType", profile.isLease ? "static" : "manual"},
        {"profileId", toUtf8(profile.id)},
        {"splitTunneling", splitTunneling},
        {"killSwitch", false},
        {"excludedPackages", textList(excludedPackages)},
        {"webRtcProtection", webRtcProtection},
    };
}

QCoro::Task<bool> NativeProxyService::connectToProxy(ProxyProfile profile,
                                                     QStringList excludedPackages,
                                                     bool splitTunneling) {
    lastError_.reset();
    const bool webRtc = PreferencesStore::instance().getBool(kWebRtcPreference).value_or(true);
    Json form = profileForm(profile, excludedPackages, splitTunneling, webRtc);
    Json reply;
    try {
        reply = co_await MethodChannel(kVpnChannel).invokeMethod(kConnectProxy, form);
    } catch (const PlatformException& error) {
        lastError_ = error.message();
        logNativeFailure("connect", error);
        co_return false;
    }
    co_return booleanReply(reply, kConnectProxy);
}

QCoro::Task<bool> NativeProxyService::confirmConnection() {
    Json reply;
    try {
        reply = co_await MethodChannel(kVpnChannel).invokeMethod(kConfirm);
    } catch (const PlatformException&) {
        co_return false;
    }
    co_return !reply.is_null() && booleanReply(reply, kConfirm);
}

QCoro::Task<bool> NativeProxyService::disconnectProxy() {
    Json reply;
    try {
        reply = co_await MethodChannel(kVpnChannel).invokeMethod(kDisconnect);
    } catch (const PlatformException& error) {
        logNativeFailure("disconnect", error);
        co_return false;
    }
    co_return booleanReply(reply, kDisconnect);
}

QCoro::Task<bool> NativeProxyService::isConnected() {
    Json reply;
    try {
        reply = co_await MethodChannel(kVpnChannel).invokeMethod(kStatus);
    } catch (const PlatformException&) {
        co_return false;
    }
    co_return booleanReply(reply, kStatus);
}

QCoro::Task<bool> NativeProxyService::checkVpnPermission() {
    Json reply;
    try {
        reply = co_await MethodChannel(kVpnChannel).invokeMethod(kPermission);
    } catch (const PlatformException&) {
        co_return false;
    }
    co_return booleanReply(reply, kPermission);
}

} // namespace velmora
