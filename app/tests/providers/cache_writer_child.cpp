// Writes a location cache file of the given size, for tests that stop a writer
// part-way: cache_writer_child <cache file> <bytes>.
#include "providers/location_catalogue_store.h"

#include <QByteArray>
#include <QString>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) {
        return 2;
    }
    const QByteArray text(std::atoi(argv[2]), 'x');
    return velmora::writeLocationCacheFile(QString::fromLocal8Bit(argv[1]), text) ? 0 : 1;
}
