#pragma once

#include "core/json_support.h"
#include "models/connection_authorization.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

namespace velmora {

inline const QString kVpnChannel = QStringLiteral("com.velmora.app/vpn");

enum class NativeVpnPhase { offline, connecting, connected, paused };

enum class NativeConnectionResult { started, permissionRequired, engineUnavailable, failed };

// The native host's view of the connection in force.
struct NativeVpnSnapshot {
    NativeVpnPhase phase = NativeVpnPhase::offline;
    std::optional<QString> connectionType; // "residential", "manual" or "static"
    std::optional<QString> profileId;
    qint64 sessionId = 0;
    std::optional<QString> countryCode;
    std::optional<QString> country;
    std::optional<QString> state;
    std::optional<QString> city;
    std::optional<QString> protocol;
    std::optional<QDateTime> connectedAt; // local time
    // The account that made a residential connection; only that account adopts it.
    std::optional<QString> accountId;

    // Decodes the host's snapshot map; the default snapshot when a number field
    // holds another kind of value.
    static NativeVpnSnapshot fromChannel(const Json& map);
    bool operator==(const NativeVpnSnapshot&) const = default;
};

// The residential flow's side of the channel to the native host. Class-level
// operations; the one piece of state is the last platform error's message.
class NativeVpnController {
public:
    static QCoro::Task<NativeConnectionResult>
    connect(ConnectionAuthorization authorization, std::optional<QString> cityName,
            std::optional<QString> stateName, QStringList excludedPackages, bool splitTunneling,
            bool webRtcProtection, std::optional<QString> accountId = {});
    static QCoro::Task<bool> confirmConnection();
    static QCoro::Task<bool> disconnect();
    static QCoro::Task<NativeVpnSnapshot> connectionState();
    static QCoro::Task<bool> isConnected();
    // The exit address as the host sees it; throws the host's failures.
    static QCoro::Task<Json> inspectProxy();
    static QCoro::Task<bool> setWebRtcProtection(bool enabled);
    // The desktop host has neither a VPN permission nor a system low-data alert.
    static QCoro::Task<bool> ensureVpnPermission();
    static QCoro::Task<bool> showLowDataAlert(double remainingMegabytes);

    static const std::optional<QString>& lastError() { return lastError_; }

    // The "connectProxy" argument of a residential connection, keys in order; the
    // account's id follows the session id when it is given.
    static Json residentialForm(const ConnectionAuthorization& authorization,
                                const std::optional<QString>& cityName,
                                const std::optional<QString>& stateName,
                                const QStringList& excludedPackages, bool splitTunneling,
                                bool webRtcProtection,
                                const std::optional<QString>& accountId = std::nullopt);

private:
    static inline std::optional<QString> lastError_;
};

} // namespace velmora
