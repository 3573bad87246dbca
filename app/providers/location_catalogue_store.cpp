#include "providers/location_catalogue_store.h"

#include "platform/app_paths.h"
#include "platform/owned_wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QtConcurrent/QtConcurrentRun>
#include <cstdio>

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

QList<LocationCountry> decodeLocations(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    try {
        const std::optional<std::vector<Json>> maps = decodeLocationMaps(text);
        QList<LocationCountry> countries;
        for (const Json& map : maps.value_or(std::vector<Json>{})) {
            countries.append(LocationCountry::fromJson(map));
        }
        return countries;
    } catch (const std::exception& error) {
        qCInfo(lcCatalogue) << "Could not read a catalogue:" << error.what();
        return {};
    }
}

QCoro::Task<QList<LocationCountry>>
readLocationsInSlices(QPointer<QObject> owner, std::shared_ptr<const std::vector<Json>> maps,
                      std::chrono::milliseconds slice) {
    QList<LocationCountry> countries;
    countries.reserve(static_cast<qsizetype>(maps->size()));
    QElapsedTimer sinceYield;
    sinceYield.start();
    for (const Json& map : *maps) {
        LocationCountryReader reader(map);
        while (!reader.atEnd()) {
            reader.readNext();
            if (sinceYield.elapsed() >= slice.count()) {
                co_await nextTurnWhileOwned(owner.data());
                sinceYield.restart();
            }
        }
        countries.append(reader.take());
    }
    co_return countries;
}

std::optional<QByteArray> readBundledLocations(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcCatalogue) << "The built-in catalogue is missing:" << path;
        return std::nullopt;
    }
    return file.readAll();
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
