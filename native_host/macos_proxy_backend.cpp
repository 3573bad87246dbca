#include "macos_proxy_backend.h"

#include "host_error.h"
#include "tool_runner.h"

#include <QFileInfo>
#include <QLoggingCategory>

namespace velmora::host {

namespace {

Q_LOGGING_CATEGORY(lcMacos, "velmora.native.macos", QtWarningMsg)

using networksetup::ProxyKind;
using networksetup::ProxySetting;

const QString kInstalledTool = QStringLiteral("/usr/sbin/networksetup");

// The captured services: [{"service": name, "web": {…}, "secureWeb": {…}, "socks": {…}}].
struct CapturedService {
    QString service;
    std::optional<ProxySetting> settings[networksetup::kProxyKinds.size()];
};

std::vector<CapturedService> capturedServices(const Json& captured) {
    std::vector<CapturedService> services;
    if (!captured.is_array()) {
        return services;
    }
    for (const Json& entry : captured) {
        const Json* name = member(entry, "service");
        if (name == nullptr || !name->is_string()) {
            continue;
        }
        CapturedService service{.service = fromUtf8(name->get<std::string>()), .settings = {}};
        for (std::size_t at = 0; at < networksetup::kProxyKinds.size(); ++at) {
            const Json* value =
                member(entry, networksetup::recordKey(networksetup::kProxyKinds[at]));
            service.settings[at] = value ? ProxySetting::fromJson(*value) : std::nullopt;
        }
        services.push_back(std::move(service));
    }
    return services;
}

} // namespace

MacosProxyBackend::MacosProxyBackend(QString toolPath, HelperClient helper)
    : toolPath_(std::move(toolPath))
    , helper_(std::move(helper)) {}

QString MacosProxyBackend::toolPathFromEnvironment() {
    const QString configured = qEnvironmentVariable("VELMORA_NETWORKSETUP");
    return configured.isEmpty() ? kInstalledTool : configured;
}

QCoro::Task<bool> MacosProxyBackend::available() {
    co_return QFileInfo(toolPath_).isExecutable();
}

QCoro::Task<QStringList> MacosProxyBackend::enabledServices() {
    QStringList arguments{QStringLiteral("-listallnetworkservices")};
    const ToolRun listing = co_await runTool(toolPath_, arguments);
    if (!listing.succeeded()) {
        qCWarning(lcMacos) << "networksetup -listallnetworkservices failed:" << listing.exitCode
                           << listing.standardError;
        throw HostError(QStringLiteral("The network services could not be listed."));
    }
    co_return networksetup::enabledServices(QString::fromUtf8(listing.standardOutput));
}

QCoro::Task<std::optional<ProxySetting>> MacosProxyBackend::read(QString service, ProxyKind kind) {
    QStringList arguments{networksetup::getSubcommand(kind), service};
    const ToolRun answer = co_await runTool(toolPath_, arguments);
    if (!answer.succeeded()) {
        co_return std::nullopt;
    }
    co_return networksetup::parseProxySetting(QString::fromUtf8(answer.standardOutput));
}

QCoro::Task<Json> MacosProxyBackend::capture() {
    const QStringList services = co_await enabledServices();
    Json captured = Json::array();
    for (const QString& service : services) {
        if (!networksetup::canBeCommanded(service)) {
            qCWarning(lcMacos) << "Left out a network service whose name cannot be commanded";
            continue;
        }
        Json entry = {{"service", toUtf8(service)}};
        for (ProxyKind kind : networksetup::kProxyKinds) {
            const std::optional<ProxySetting> setting = co_await read(service, kind);
            if (!setting) {
                throw HostError(
                    QStringLiteral("The proxy settings of %1 could not be read.").arg(service));
            }
            entry[networksetup::recordKey(kind)] = setting->toJson();
        }
        captured.push_back(std::move(entry));
    }
    if (captured.empty()) {
        throw HostError(QStringLiteral("No enabled network service was found."));
    }
    co_return captured;
}

QCoro::Task<> MacosProxyBackend::runThroughHelper(QList<networksetup::Step> steps) {
    const QString command = networksetup::commandChain(toolPath_, steps);
    co_await helper_.run(command, HelperClient::Purpose::proxySettings);
}

QCoro::Task<> MacosProxyBackend::apply(Json captured, int port) {
    QList<networksetup::Step> steps;
    for (const CapturedService& service : capturedServices(captured)) {
        steps.append(networksetup::pointAtForwarder(service.service, port));
    }
    co_await runThroughHelper(steps);
}

QCoro::Task<bool> MacosProxyBackend::pointsAt(Json captured, int port) {
    const ProxySetting ours = networksetup::forwarderSetting(port);
    for (const CapturedService& service : capturedServices(captured)) {
        for (ProxyKind kind : networksetup::kProxyKinds) {
            const std::optional<ProxySetting> current = co_await read(service.service, kind);
            if (current != ours) {
                co_return false;
            }
        }
    }
    co_return true;
}

QCoro::Task<> MacosProxyBackend::restore(Json captured, int port) {
    const ProxySetting ours = networksetup::forwarderSetting(port);
    QList<networksetup::Step> steps;
    for (const CapturedService& service : capturedServices(captured)) {
        for (std::size_t at = 0; at < networksetup::kProxyKinds.size(); ++at) {
            const ProxyKind kind = networksetup::kProxyKinds[at];
            const std::optional<ProxySetting>& previous = service.settings[at];
            if (!previous) {
                continue;
            }
            // A service that has gone, or a setting changed since, is not ours to touch.
            const std::optional<ProxySetting> current = co_await read(service.service, kind);
            if (current == ours) {
                steps.append(networksetup::restoreSetting(service.service, kind, *previous));
            }
        }
    }
    if (!steps.isEmpty()) {
        co_await runThroughHelper(steps);
    }
}

QCoro::Task<bool> MacosProxyBackend::setWebRtcProtection(bool enabled) {
    const QString command =
        enabled ? QStringLiteral("chrome-webrtc-on") : QStringLiteral("chrome-webrtc-off");
    try {
        co_await helper_.run(command, HelperClient::Purpose::chromePolicy);
        co_return true;
    } catch (const HostError& error) {
        qCWarning(lcMacos).noquote() << "WebRTC protection not switched:" << error.message();
        co_return false;
    }
}

} // namespace velmora::host
