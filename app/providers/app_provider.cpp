#include "providers/app_provider.h"

#include "providers/diagnostics_map.h"

namespace velmora {

AppProvider::AppProvider(Timing timing, QObject* parent)
    : QObject(parent)
    , catalogue_(new LocationCatalogue(session_))
    , saved_(new SavedLocations(session_))
    , connection_(new ResidentialConnection(timing, session_, *catalogue_, *saved_)) {
    // Children are deleted in the order they were adopted.
    connection_->setParent(this);
    saved_->setParent(this);
    catalogue_->setParent(this);
    QObject::connect(catalogue_, &LocationCatalogue::changed, this, &AppProvider::notify);
    QObject::connect(saved_, &SavedLocations::changed, this, &AppProvider::notify);
    QObject::connect(connection_, &ResidentialConnection::changed, this, &AppProvider::notify);
}

AppProvider::~AppProvider() {
    dispose();
}

void AppProvider::setAuthProvider(AuthProvider* authProvider) {
    session_->set(authProvider);
    saved_->followSessionHolder(authProvider);
}

void AppProvider::notify() {
    if (!isDisposed_) {
        Q_EMIT changed();
    }
}

QVariantMap AppProvider::diagnosticsMap() const {
    return diagnosticsVariantMap(connection_->diagnostics());
}

void AppProvider::dispose() {
    isDisposed_ = true;
    connection_->dispose();
    saved_->stopFollowing();
}

} // namespace velmora
