#include "providers/location_catalogue_store.h"

#include "platform/app_paths.h"
#include "platform/freed_memory.h"
#include "platform/owned_wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QResource>
#include <QtConcurrent/QtConcurrentRun>
#include <cstdio>
#include <string>
#include <unordered_map>

#include <unistd.h>

namespace velmora {

Q_LOGGING_CATEGORY(lcCatalogue, "velmora.catalogue", QtWarningMsg)

namespace {

Json* countryList(Json& document) {
    if (document.is_array()) {
        return &document;
    }
    if (document.is_object()) {
        const auto countries = document.find("countries");
        if (countries != document.end() && countries->is_array()) {
            return &*countries;
        }
    }
    return nullptr;
}

// A file's whole content; for a resource built into the program, its pages are
// then given back, since the text is read once and kept only as what it becomes.
std::optional<QByteArray> readOnce(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QByteArray text = file.readAll();
    file.close();
    if (const QResource resource(path); resource.isValid() && resource.data() != nullptr) {
        releaseReadOnlyPages(resource.data(), static_cast<size_t>(resource.size()));
    }
    return text;
}

bool flushToDisk(QFile& file) {
    return file.flush() && ::fsync(file.handle()) == 0;
}

} // namespace

std::optional<std::vector<Json>> decodeLocationMaps(std::string_view text) {
    Json document = parseJson(text);
    if (document.is_discarded()) {
        return std::nullopt;
    }
    std::vector<Json> maps;
    if (Json* countries = countryList(document)) {
        maps.reserve(countries->size());
        for (Json& element : *countries) {
            if (element.is_object()) {
                maps.push_back(std::move(element));
            }
        }
    }
    return maps;
}

std::optional<QList<LocationCountry>> readLocationRecords(std::string_view text) {
    if (text.empty()) {
        return QList<LocationCountry>();
    }
    try {
        std::optional<std::vector<Json>> maps = decodeLocationMaps(text);
        if (!maps) {
            return std::nullopt;
        }
        QList<LocationCountry> countries;
        countries.reserve(static_cast<qsizetype>(maps->size()));
        for (const Json& map : *maps) {
            countries.append(LocationCountry::fromJson(map));
        }
        return countries;
    } catch (const std::exception& error) {
        qCInfo(lcCatalogue) << "Could not read a catalogue:" << error.what();
        return QList<LocationCountry>();
    }
}

QList<LocationCountry> decodeLocations(std::string_view text) {
    return readLocationRecords(text).value_or(QList<LocationCountry>());
}

std::optional<std::shared_ptr<const LocationTree>>
buildLocationTree(std::string_view text, const CityProminence& prominence) {
    const std::optional<QList<LocationCountry>> countries = readLocationRecords(text);
    if (!countries) {
        return std::nullopt;
    }
    return countries->isEmpty() ? LocationTree::empty()
                                : LocationTree::build(*countries, prominence);
}

CityProminence loadCityProminence(const QString& path) {
    const std::optional<QByteArray> read = readOnce(path);
    if (!read) {
        return {};
    }
    const QByteArray& text = *read;
    const Json document =
        parseJson(std::string_view(text.constData(), static_cast<size_t>(text.size())));
    if (!document.is_object()) {
        return {};
    }
    // Looked up once for every city of a catalogue: keyed by its UTF-8 text, found
    // through one buffer, so that a lookup allocates nothing.
    auto table = std::make_shared<std::unordered_map<std::string, uint8_t>>();
    for (const auto& [country, regions] : document.items()) {
        if (!regions.is_object()) {
            continue;
        }
        for (const auto& [region, cities] : regions.items()) {
            if (!cities.is_object()) {
                continue;
            }
            for (const auto& [city, rank] : cities.items()) {
                if (rank.is_number_unsigned() && rank.get<uint64_t>() <= 255) {
                    table->emplace(country + '|' + region + '|' + city,
                                   static_cast<uint8_t>(rank.get<uint64_t>()));
                }
            }
        }
    }
    return [table, key = std::string()](QStringView country, QStringView region,
                                        QStringView city) mutable -> uint8_t {
        key.clear();
        const auto append = [&key](QStringView part) {
            for (const QChar c : part) {
                key += c.unicode() < 0x80 ? static_cast<char>(c.unicode()) : '?'; // codes are ASCII
            }
        };
        append(country);
        key += '|';
        append(region);
        key += '|';
        append(city);
        const auto found = table->find(key);
        return found == table->end() ? 0 : found->second;
    };
}

std::optional<QByteArray> readBundledLocations(const QString& path) {
    std::optional<QByteArray> text = readOnce(path);
    if (!text) {
        qCWarning(lcCatalogue) << "The built-in catalogue is missing:" << path;
    }
    return text;
}

QString locationCacheFilePath() {
    const QString directory = AppPaths::applicationSupportDirectory();
    if (directory.isEmpty() || !QDir().mkpath(directory)) {
        return {};
    }
    return QDir(directory).filePath(kLocationCacheFileName);
}

std::optional<QByteArray> readLocationCacheFile(const QString& path) {
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return file.readAll();
}

bool writeLocationCacheFile(const QString& path, const QByteArray& text) {
    const QString temporary = path + QStringLiteral(".tmp");
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    const bool written = file.write(text) == text.size() && flushToDisk(file);
    file.close();
    // rename() replaces the old file in one step. Deleting it first would leave a
    // moment without any cache, and a crash there would lose it.
    if (!written || std::rename(QFile::encodeName(temporary).constData(),
                                QFile::encodeName(path).constData()) != 0) {
        qCWarning(lcCatalogue) << "Could not write the location cache" << path;
        QFile::remove(temporary);
        return false;
    }
    return true;
}

LocationCacheWriter::LocationCacheWriter() {
    pool_.setMaxThreadCount(1);
}

// A write in progress is finished rather than cut off.
LocationCacheWriter::~LocationCacheWriter() {
    pool_.waitForDone();
}

QFuture<bool> LocationCacheWriter::write(QString path, QByteArray text) {
    return QtConcurrent::run(&pool_, writeLocationCacheFile, std::move(path), std::move(text));
}

} // namespace velmora
