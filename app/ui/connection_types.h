#pragma once

#include "connection/connection_coordinator.h"

#include <QtQml/qqml.h>

namespace velmora {

// Makes the coordinator a type QML and its tools know, so that bindings to
// AppContext.connection are checked; screens only read it.
struct ConnectionCoordinatorForQml {
    Q_GADGET
    QML_FOREIGN(velmora::ConnectionCoordinator)
    QML_NAMED_ELEMENT(ConnectionCoordinator)
    QML_UNCREATABLE("Held by AppContext.")
};

} // namespace velmora
