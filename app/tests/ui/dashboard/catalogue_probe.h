#pragma once

#include "providers/app_provider.h"

namespace velmora {

// Installs a catalogue the way the catalogue step does, without asset or cache,
// and tells the holder's observers.
class AppProviderProbe {
public:
    static void installCatalogue(AppProvider& provider, QList<LocationCountry> locations) {
        provider.applyLocations(std::move(locations));
        Q_EMIT provider.changed();
    }
};

} // namespace velmora
