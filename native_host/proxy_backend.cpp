#include "proxy_backend.h"

#include "gnome_proxy_backend.h"
#include "macos_proxy_backend.h"

#include <QLoggingCategory>

namespace velmora::host {

namespace {

Q_LOGGING_CATEGORY(lcBackend, "velmora.native", QtWarningMsg)

std::unique_ptr<ProxyBackend> macosBackend() {
    return std::make_unique<MacosProxyBackend>(
        MacosProxyBackend::toolPathFromEnvironment(),
        HelperClient(HelperClient::socketPathFromEnvironment()));
}

} // namespace

std::unique_ptr<ProxyBackend> makeProxyBackendFromEnvironment() {
    const QString chosen = qEnvironmentVariable("VELMORA_PROXY_BACKEND");
    if (chosen == QLatin1String("macos")) {
        return macosBackend();
    }
    if (chosen == QLatin1String("gnome")) {
        return std::make_unique<GnomeProxyBackend>();
    }
    if (!chosen.isEmpty()) {
        qCWarning(lcBackend) << "Unknown VELMORA_PROXY_BACKEND" << chosen << "- no backend";
        return nullptr;
    }
#if defined(Q_OS_MACOS)
    return macosBackend();
#elif defined(Q_OS_LINUX)
    return std::make_unique<GnomeProxyBackend>();
#else
    return nullptr;
#endif
}

} // namespace velmora::host
