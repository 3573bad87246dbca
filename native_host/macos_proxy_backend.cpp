#include "macos_proxy_backend.h"

#include "host_error.h"
#include "tool_runner.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <algorithm>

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

QStringList serviceNames(const std::vector<CapturedService>& services) {
    QStringList names;
    for (const CapturedService& service : services) {
        names.append(service.service);
    }
    return names;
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

QCoro::Task<std::vector<std::optional<ProxySetting>>>
MacosProxyBackend::readAll(QStringList services) {
    // Each read is a process of its own; started together, they overlap.
    std::vector<QCoro::Task<std::optional<ProxySetting>>> reads;
    for (const QString& service : services) {
        for (ProxyKind kind : networksetup::kProxyKinds) {
            reads.push_back(read(service, kind));
        }
    }
    std::vector<std::optional<ProxySetting>> settings;
    for (auto& reading : reads) {
        settings.push_back(co_await std::move(reading));
    }
    co_return settings;
}

QCoro::Task<Json> MacosProxyBackend::capture() {
    QStringList services = co_await enabledServices();
    services.removeIf([](const QString& service) {
        if (networksetup::canBeCommanded(service)) {
            return false;
        }
        qCWarning(lcMacos) << "Left out a network service whose name cannot be commanded";
        return true;
    });
    const std::vector<std::optional<ProxySetting>> settings = co_await readAll(services);
    Json captured = Json::array();
    auto setting = settings.begin();
    for (const QString& service : services) {
        Json entry = {{"service", toUtf8(service)}};
        for (ProxyKind kind : networksetup::kProxyKinds) {
            const std::optional<ProxySetting>& value = *setting++;
            if (!value) {
                throw HostError(
                    QStringLiteral("The proxy settings of %1 could not be read.").arg(service));
            }
            entry[networksetup::recordKey(kind)] = value->toJson();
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
    const std::vector<std::optional<ProxySetting>> current =
        co_await readAll(serviceNames(capturedServices(captured)));
    co_return std::all_of(
        current.begin(), current.end(),
        [&](const std::optional<ProxySetting>& setting) { return setting == ours; });
}

QCoro::Task<> MacosProxyBackend::restore(Json captured, int port) {
    const ProxySetting ours = networksetup::forwarderSetting(port);
    const std::vector<CapturedService> services = capturedServices(captured);
    const std::vector<std::optional<ProxySetting>> current =
        co_await readAll(serviceNames(services));
    QList<networksetup::Step> steps;
    auto setting = current.begin();
    for (const CapturedService& service : services) {
        for (std::size_t at = 0; at < networksetup::kProxyKinds.size(); ++at) {
            const std::optional<ProxySetting>& previous = service.settings[at];
            // A service that has gone, or a setting changed since, is not ours to touch.
            const bool oursNow = *setting++ == ours;
            if (previous && oursNow) {
                steps.append(networksetup::restoreSetting(
                    service.service, networksetup::kProxyKinds[at], *previous));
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
