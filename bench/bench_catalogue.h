#pragma once

// What the catalogue benchmarks share: the built-in catalogue as delivered, and
// the process's resident memory.
#include "providers/location_catalogue_store.h"

#include <QByteArray>
#include <QList>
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

} // namespace velmora::bench
