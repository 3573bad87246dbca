#pragma once

#include "core/json_support.h"
#include "models/location.h"
#include "models/location_tree.h"

#include <QByteArray>
#include <QCoroTask>
#include <QFuture>
#include <QList>
#include <QLoggingCategory>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <chrono>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

// Where the location catalogue is kept between runs and how its text becomes
// records: the cache file with its temporary companion, the built-in asset, and
// the decoders shared by the preload, the foreground fallback and the tools.
namespace velmora {

Q_DECLARE_LOGGING_CATEGORY(lcCatalogue)

inline const QString kLocationCacheFileName = QStringLiteral("velmora_locations_cache_v2.json");
// Where the catalogue lived before the cache file; still the fallback while the
// file cannot be written.
inline const QString kLegacyLocationCacheKey = QStringLiteral("velmora_locations_cache_v1");
inline const QString kCityProminencePath = QStringLiteral(":/assets/data/city_prominence.json");
inline const QString kBundledLocationsPath =
    QStringLiteral(":/assets/data/residential_locations.json");

// The country maps of a catalogue text: the array itself, or the "countries"
// array of an object, keeping only its object elements, in order. Empty for JSON
// of any other shape; nullopt for text that is not JSON.
std::optional<std::vector<Json>> decodeLocationMaps(std::string_view text);

// The records of a catalogue text: empty for an empty text, for JSON of no
// catalogue shape and when reading fails; nullopt for text that is not JSON.
std::optional<QList<LocationCountry>> readLocationRecords(std::string_view text);

// The records of a catalogue text; empty for an empty text and on any failure.
QList<LocationCountry> decodeLocations(std::string_view text);

// The catalogue of a text as one compact tree, every step on the calling thread
// (a worker's, for a large text); the records read on the way are let go before it
// returns. Empty for an empty text and for JSON of no catalogue shape; nullopt for
// text that is not JSON.
std::optional<std::shared_ptr<const LocationTree>>
buildLocationTree(std::string_view text, const CityProminence& prominence = {});

// The built-in table of city sizes; none (every city equal) when it cannot be read.
CityProminence loadCityProminence(const QString& path = kCityProminencePath);

// The built-in catalogue text; nullopt when it cannot be read.
std::optional<QByteArray> readBundledLocations(const QString& path = kBundledLocationsPath);

// The cache file's path in the application support directory; empty when that
// directory cannot be determined or created.
QString locationCacheFilePath();

// The cache file's whole content; nullopt when it does not exist or cannot be read.
std::optional<QByteArray> readLocationCacheFile(const QString& path);

// Writes `text` to the file's temporary companion (path + ".tmp"), flushes it to
// disk and renames it over the file, which is replaced in one step: whenever the
// process stops, the file holds either its previous or its new content. False when
// any step fails; the previous content is then still in place.
bool writeLocationCacheFile(const QString& path, const QByteArray& text);

// Runs writeLocationCacheFile on a background thread of its own, one write after
// another, so that two writes never share the temporary file.
class LocationCacheWriter {
public:
    LocationCacheWriter();
    ~LocationCacheWriter();
    LocationCacheWriter(const LocationCacheWriter&) = delete;
    LocationCacheWriter& operator=(const LocationCacheWriter&) = delete;

    QFuture<bool> write(QString path, QByteArray text);

private:
    QThreadPool pool_;
};

} // namespace velmora
