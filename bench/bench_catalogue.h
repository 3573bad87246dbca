#pragma once

// What the catalogue benchmarks share: the built-in catalogue as delivered, the
// process's resident memory, and what the installed catalogue holds of it.
#include "providers/app_provider.h"
#include "providers/location_catalogue_store.h"
#include "services/location_search.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <string_view>

#include <malloc.h>
#include <unistd.h>

namespace velmora::bench {

inline const QByteArray& bundledText() {
    static const QByteArray text = readBundledLocations().value_or(QByteArray());
    return text;
}

inline std::string_view bundledView() {
    return {bundledText().constData(), static_cast<size_t>(bundledText().size())};
}

// Resident memory in MiB, after giving freed heap back to the system so that only
// what is still held counts.
inline double residentMiB() {
    ::malloc_trim(0);
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) /
           (1024.0 * 1024.0);
}

// The resident memory (MiB) a residential holder's installed catalogue holds: alone, and
// with the search index prepared for it on a worker after the install.
struct CatalogueFootprint {
    double installedMiB = 0;
    double withSearchIndexMiB = 0;
};

// Preloads a catalogue in a holder of its own (through the preferences store and the
// cache file the process uses) and measures what it holds.
inline CatalogueFootprint installedCatalogueFootprint() {
    CatalogueFootprint footprint;
    const double before = residentMiB();
    AppProvider provider;
    QCoro::waitFor(provider.preloadLocations());
    footprint.installedMiB = residentMiB() - before;
    // Waits for the search index.
    benchmark::DoNotOptimize(searchLocations(provider.locations(), QStringLiteral("a")));
    footprint.withSearchIndexMiB = residentMiB() - before;
    return footprint;
}

} // namespace velmora::bench
