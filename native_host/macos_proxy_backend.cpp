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
const QString kReadFailed = QStringLiteral("The proxy settings could not be read.");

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

// A tool that cannot run or fails says nothing about the settings: that is an error, so
// that nobody takes the settings for changed and gives up what is still in force.
QCoro::Task<std::optional<ProxySetting>> MacosProxyBackend::read(QString service, ProxyKind kind) {
    QStringList arguments{networksetup::getSubcommand(kind), service};
    const ToolRun answer = co_await runTool(toolPath_, arguments);
    if (!answer.succeeded()) {
        qCWarning(lcMacos) << "networksetup" << arguments.first() << "failed:" << answer.exitCode
                           << answer.standardError;
        throw HostError(kReadFailed);
    }
    co_return networksetup::parseProxySetting(QString::fromUtf8(answer.standardOutput));
}

QCoro::Task<std::vector<std::optional<ProxySetting>>>
MacosProxyBackend::readAll(QStringList services) {
    // Each read is a process of its own; started together, they overlap. All of them
    // end before a failure is passed on.
    std::vector<QCoro::Task<std::optional<ProxySetting>>> reads;
    for (const QString& service : services) {
        for (ProxyKind kind : networksetup::kProxyKinds) {
            reads.push_back(read(service, kind));
        }
    }
    std::vector<std::optional<ProxySetting>> settings;
    std::optional<HostError> failure;
    for (auto& reading : reads) {
        try {
            settings.push_back(co_await std::move(reading));
        } catch (const HostError& error) {
            failure = error;
            settings.push_back(std::nullopt);
        }
    }
    if (failure) {
        throw *failure;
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
    const std::vector<std::optional<ProxySetting>> current =
        co_await readAll(serviceNames(capturedServices(captured)));
    co_return std::all_of(current.begin(), current.end(),
                          [&](const std::optional<ProxySetting>& setting) {
                              return networksetup::sendsToForwarder(setting, port);
                          });
}

// The addresses go back in one chain; the authentication the user had follows in a
// chain of its own, so that a refusal there (the tool may insist on a password, which
// we never have) leaves every address back and is only logged: the user then finds
// the proxy without "requires password", and the keychain as it was. A login still off
// behind an address already back (a restore cut short in between) goes back too.
QCoro::Task<> MacosProxyBackend::restore(Json captured, int port) {
    const std::vector<CapturedService> services = capturedServices(captured);
    const std::vector<std::optional<ProxySetting>> current =
        co_await readAll(serviceNames(services));
    QList<networksetup::Step> settings;
    QList<networksetup::Step> logins;
    auto setting = current.begin();
    for (const CapturedService& service : services) {
        for (std::size_t at = 0; at < networksetup::kProxyKinds.size(); ++at) {
            const std::optional<ProxySetting>& previous = service.settings[at];
            const std::optional<ProxySetting>& now = *setting++;
            const ProxyKind kind = networksetup::kProxyKinds[at];
            if (!previous) {
                continue;
            }
            // A service that has gone, or a setting changed since, is not ours to touch.
            const bool oursNow = networksetup::sendsToForwarder(now, port);
            if (oursNow) {
                settings.append(networksetup::restoreSetting(service.service, kind, *previous));
            }
            if (oursNow || networksetup::loginStillOff(now, *previous)) {
                logins.append(networksetup::restoreLogin(service.service, kind, *previous));
            }
        }
    }
    if (!settings.isEmpty()) {
        co_await runThroughHelper(settings);
    }
    if (!logins.isEmpty()) {
        co_await restoreLogins(logins);
    }
}

QCoro::Task<> MacosProxyBackend::restoreLogins(QList<networksetup::Step> steps) {
    try {
        co_await runThroughHelper(steps);
    } catch (const HostError& error) {
        qCWarning(lcMacos).noquote()
            << "Proxy authentication not switched back on:" << error.message();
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
