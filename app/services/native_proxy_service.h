#pragma once

#include "config/timing.h"
#include "core/json_support.h"
#include "models/proxy_profile.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>

namespace velmora {

// The manual and static-lease profiles' side of the channel to the native host,
// and the check that a proxy answers before it is connected. Class-level
// operations; the one piece of state is the last platform error's message.
class NativeProxyService {
public:
    static QCoro::Task<bool> connectToProxy(ProxyProfile profile, QStringList excludedPackages,
                                            bool splitTunneling);
    static QCoro::Task<bool> confirmConnection();
    static QCoro::Task<bool> disconnectProxy();
    static QCoro::Task<bool> isConnected();
    static QCoro::Task<bool> checkVpnPermission();

    // Whether the proxy answers: a bare TCP connection for https, the SOCKS5
    // greeting for socks, an HTTP request through it for everything else.
    static QCoro::Task<bool> checkProxyConnectivity(ProxyProfile profile, Timing timing = {});

    static const std::optional<QString>& lastError() { return lastError_; }

    // The "connectProxy" argument of a profile connection, keys in order.
    static Json profileForm(const ProxyProfile& profile, const QStringList& excludedPackages,
                            bool splitTunneling, bool webRtcProtection);

private:
    static inline std::optional<QString> lastError_;
};

} // namespace velmora
