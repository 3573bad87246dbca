#include "providers/proxy_provider.h"

namespace velmora {

AppProxyProvider::AppProxyProvider(std::shared_ptr<CredentialStore> credentials, Timing timing,
                                   QObject* parent)
    : QObject(parent)
    , credentials_(std::move(credentials))
    , timing_(timing) {}

AppProxyProvider::~AppProxyProvider() {
    dispose();
}

void AppProxyProvider::dispose() {}

} // namespace velmora
