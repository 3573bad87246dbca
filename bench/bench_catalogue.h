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
#include <cstdlib>
#include <cstring>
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

// A field of /proc/self/status ("RssAnon", "RssFile") in MiB, after giving freed
// heap back to the system.
inline double statusMiB(const char* field) {
    ::malloc_trim(0);
    double kib = 0;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        const size_t length = std::strlen(field);
        while (std::fgets(line, sizeof line, status)) {
            if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
                kib = std::atof(line + length + 1);
            }
        }
        std::fclose(status);
    }
    return kib / 1024.0;
}

// The resident memory (MiB) a residential holder's installed catalogue holds, its
// search texts included: in all, and of that what the heap holds (the rest is pages
// of the program's file, its built-in catalogue among them, read in while loading).
struct CatalogueFootprint {
    double installedMiB = 0;
    double installedAnonMiB = 0;
};

// Preloads a catalogue in a holder of its own (through the preferences store and the
// cache file the process uses) and measures what it holds.
inline CatalogueFootprint installedCatalogueFootprint() {
    CatalogueFootprint footprint;
    const double before = residentMiB();
    const double anonBefore = statusMiB("RssAnon");
    AppProvider provider;
    QCoro::waitFor(provider.preloadLocations());
    benchmark::DoNotOptimize(searchLocations(provider.locationTree(), QStringLiteral("a")));
    footprint.installedMiB = residentMiB() - before;
    footprint.installedAnonMiB = statusMiB("RssAnon") - anonBefore;
    return footprint;
}

} // namespace velmora::bench
