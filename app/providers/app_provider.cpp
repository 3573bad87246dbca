#include "providers/app_provider.h"

#include "providers/auth_provider.h"

namespace velmora {

AppProvider::AppProvider(Timing timing, QObject* parent)
    : QObject(parent)
    , timing_(timing) {}

AppProvider::~AppProvider() {
    dispose();
}

void AppProvider::setAuthProvider(AuthProvider* authProvider) {
    authProvider_ = authProvider;
}

std::optional<LocationCountry> AppProvider::selectedLocation() const {
    if (!selectedCountry_) {
        return std::nullopt;
    }
    for (const auto& country : locations_) {
        if (country.code == selectedCountry_->countryCode) {
            return country;
        }
    }
    return std::nullopt;
}

void AppProvider::dispose() {}

} // namespace velmora
