#pragma once

#include "helper_client.h"
#include "network_services.h"
#include "proxy_backend.h"

#include <optional>
#include <vector>

namespace velmora::host {

// macOS: reads the network services and their proxies with networksetup as the user,
// and changes them through the privileged helper, one command chain per change. The
// helper is installed with the administrator's approval, once; it also writes Chrome's
// WebRTC policy.
class MacosProxyBackend : public ProxyBackend {
public:
    // `toolPath` is run for reading and named in the helper's commands, which the
    // helper only accepts for its own tool path.
    MacosProxyBackend(QString toolPath, HelperClient helper);

    // VELMORA_NETWORKSETUP (the helper reads the same variable), else /usr/sbin/networksetup.
    static QString toolPathFromEnvironment();

    QString name() const override { return QStringLiteral("macos"); }
    QCoro::Task<bool> available() override;
    QCoro::Task<Json> capture() override;
    QCoro::Task<> apply(Json captured, int port) override;
    QCoro::Task<bool> pointsAt(Json captured, int port) override;
    QCoro::Task<> restore(Json captured, int port) override;
    QCoro::Task<bool> setWebRtcProtection(bool enabled) override;
    bool canProtectWebRtc() const override { return true; }
    bool needsAdministratorApproval() const override { return true; }

private:
    QCoro::Task<QStringList> enabledServices();
    QCoro::Task<std::optional<networksetup::ProxySetting>> read(QString service,
                                                                networksetup::ProxyKind kind);
    // Every proxy kind of every one of `services`, all read at the same time: service by
    // service, kind by kind in the order of networksetup::kProxyKinds; nullopt for a
    // service the tool does not know. Throws HostError when the tool fails.
    QCoro::Task<std::vector<std::optional<networksetup::ProxySetting>>>
    readAll(QStringList services);
    QCoro::Task<> runThroughHelper(QList<networksetup::Step> steps);
    // Best effort: a failure is logged, never thrown.
    QCoro::Task<> restoreLogins(QList<networksetup::Step> steps);

    QString toolPath_;
    HelperClient helper_;
};

} // namespace velmora::host
