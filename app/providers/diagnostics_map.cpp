#include "providers/diagnostics_map.h"

namespace velmora {

QVariantMap diagnosticsVariantMap(const std::optional<ProxyDiagnosticsResult>& result) {
    if (!result) {
        return {};
    }
    return {
        {QStringLiteral("ip"), result->ip},     {QStringLiteral("country"), result->country},
        {QStringLiteral("city"), result->city}, {QStringLiteral("region"), result->region},
        {QStringLiteral("isp"), result->isp},   {QStringLiteral("speed"), result->speed},
    };
}

} // namespace velmora
