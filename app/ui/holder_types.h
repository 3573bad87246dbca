#pragma once

#include "connection/connection_coordinator.h"
#include "platform/dialog_host.h"
#include "platform/navigator.h"
#include "providers/app_provider.h"
#include "providers/auth_provider.h"
#include "providers/proxy_provider.h"

#include <QtQml/qqml.h>

namespace velmora {

// Makes the objects AppContext holds types that QML and its tools know, so that
// every binding to them is checked. Screens read them; only C++ makes them.

struct NavigatorForQml {
    Q_GADGET
    QML_FOREIGN(velmora::Navigator)
    QML_NAMED_ELEMENT(Navigator)
    QML_UNCREATABLE("Held by AppContext.")
};

struct DialogHostForQml {
    Q_GADGET
    QML_FOREIGN(velmora::DialogHost)
    QML_NAMED_ELEMENT(DialogHost)
    QML_UNCREATABLE("Held by AppContext and the dashboard.")
};

struct AuthProviderForQml {
    Q_GADGET
    QML_FOREIGN(velmora::AuthProvider)
    QML_NAMED_ELEMENT(AuthProvider)
    QML_UNCREATABLE("Held by AppContext.")
};

struct AppProviderForQml {
    Q_GADGET
    QML_FOREIGN(velmora::AppProvider)
    QML_NAMED_ELEMENT(AppProvider)
    QML_UNCREATABLE("Held by AppContext.")
};

struct AppProxyProviderForQml {
    Q_GADGET
    QML_FOREIGN(velmora::AppProxyProvider)
    QML_NAMED_ELEMENT(AppProxyProvider)
    QML_UNCREATABLE("Held by AppContext.")
};

struct ConnectionCoordinatorForQml {
    Q_GADGET
    QML_FOREIGN(velmora::ConnectionCoordinator)
    QML_NAMED_ELEMENT(ConnectionCoordinator)
    QML_UNCREATABLE("Held by AppContext.")
};

} // namespace velmora
