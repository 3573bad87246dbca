#pragma once

// Readable failure messages for diagnostics records (texts print through the models'
// printers).
#include "model_printers.h"
#include "services/proxy_diagnostics.h"

#include <ostream>

namespace velmora {

inline void PrintTo(const ProxyDiagnosticsResult& result, std::ostream* out) {
    *out << "{ip " << result.ip.toStdString() << ", country " << result.country.toStdString()
         << ", city " << result.city.toStdString() << ", region " << result.region.toStdString()
         << ", isp " << result.isp.toStdString() << ", speed " << result.speed.toStdString() << "}";
}

} // namespace velmora
