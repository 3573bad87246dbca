#pragma once

#include "services/proxy_diagnostics.h"

#include <QList>
#include <QObject>
#include <QString>

namespace velmora {

// One label and value line of the connection details sheet.
struct InfoRowText {
    Q_GADGET
    Q_PROPERTY(QString label MEMBER label)
    Q_PROPERTY(QString value MEMBER value)

public:
    QString label;
    QString value;

    bool operator==(const InfoRowText&) const = default;
};

// The sheet's rows for an inspected exit address, in the order shown.
QList<InfoRowText> connectionDetailsRows(const ProxyDiagnosticsResult& result);

} // namespace velmora
