/*
 * Builds the connection details sheet's four label and value rows from a diagnostics result,
 * passing each field through unchanged.
 */
#include "ui/texts/connection_details_texts.h"

namespace velmora {

QList<InfoRowText> connectionDetailsRows(const ProxyDiagnosticsResult& result) {
    return {
        {QStringLiteral("IP address"), result.ip},
        {QStringLiteral("Country"), result.country},
        {QStringLiteral("City"), result.city},
        {QStringLiteral("Speed"), result.speed},
    };
}

} // namespace velmora
