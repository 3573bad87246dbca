#pragma once

#include "services/proxy_diagnostics.h"

#include <QVariantMap>
#include <optional>

namespace velmora {

// An exit inspection as the details sheets take it (ip, country, city, region, isp,
// speed); empty when there is none.
QVariantMap diagnosticsVariantMap(const std::optional<ProxyDiagnosticsResult>& result);

} // namespace velmora
