#include "providers/app_provider.h"

namespace velmora {

QCoro::Task<> AppProvider::preloadLocations() {
    co_return;
}

void AppProvider::applyLocations(QList<LocationCountry> list) {
    locations_ = std::move(list);
}

} // namespace velmora
