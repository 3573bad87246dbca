#pragma once

#include "services/proxy_diagnostics.h"

#include <QList>
#include <QString>

namespace velmora {

// One label and value line of the connection details sheet.
struct InfoRowText {
    QString label;
    QString value;

    bool operator==(const InfoRowText&) const = default;
};

// The sheet's rows for an inspected exit address, in the order shown.
QList<InfoRowText> connectionDetailsRows(const ProxyDiagnosticsResult& result);

} // namespace velmora
