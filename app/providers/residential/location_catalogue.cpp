#include "providers/residential/location_catalogue.h"

#include "models/location_merge.h"
#include "platform/freed_memory.h"
#include "platform/owned_wait.h"
#include "platform/preferences_store.h"
#include "providers/location_catalogue_store.h"
#include "providers/residential/session_link.h"

#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <chrono>
#include <stdexcept>
#include <utility>

namespace velmora {

namespace {

// How long the records of a large catalogue are built in one go before the event
// loop gets a turn: well inside one frame.
constexpr std::chrono::milliseconds kBuildSlice{4};

// Shared rather than copied: the future that carries it keeps a copy of its own.
using SharedMaps = std::shared_ptr<std::vector<Json>>;

std::string_view viewOf(const QByteArray& text) {
    return {text.constData(), static_cast<size_t>(text.size())};
}

// Runs on the background worker: only plain maps come back.
SharedMaps decodeMapsOnWorker(const QByteArray& text) {
    std::optional<std::vector<Json>> maps = decodeLocationMaps(viewOf(text));
    if (!maps) {
        return nullptr;
    }
    return std::make_shared<std::vector<Json>>(std::move(*maps));
}

QByteArray compactText(const QList<LocationCountry>& countries) {
    return QByteArray::fromStdString(compactJson(countries));
}

} // namespace

LocationCatalogue::LocationCatalogue(std::shared_ptr<const SessionLink> session, QObject* parent)
    : QObject(parent)
    , session_(std::move(session)) {}

std::optional<LocationCountry> LocationCatalogue::country(const QString& code) const {
    for (const LocationCountry& country : locations_) {
        if (country.code == code) {
            return country;
        }
    }
    return std::nullopt;
}

QCoro::Task<> LocationCatalogue::preloadLocations() {
    if (!locations_.isEmpty()) {
        co_return;
    }
    if (!preloadFuture_) {
        preloadPromise_.start();
        preloadFuture_ = preloadPromise_.future();
        doPreloadLocations(); // runs on by itself and finishes the promise
    }
    const QFuture<void> preload = *preloadFuture_;
    try {
        co_await whileOwned(this, preload);
    } catch (const OwnerGone&) {
        // The catalogue went while it was loading; nothing is left to wait for.
    }
}

QCoro::Task<> LocationCatalogue::doPreloadLocations() {
    QPointer<LocationCatalogue> self(this);
    try {
        co_await preloadFromCacheOrBundle();
    } catch (const OwnerGone&) {
        co_return; // the catalogue and its promise are gone
    } catch (const std::exception& error) {
        qCInfo(lcCatalogue) << "The catalogue preload ended early:" << error.what();
    }
    if (self) {
        preloadPromise_.finish();
    }
}

QCoro::Task<> LocationCatalogue::preloadFromCacheOrBundle() {
    QPointer<LocationCatalogue> self(this);
    // Only the file here: a legacy value is folded into the built-in catalogue below
    // rather than standing in for it, so that it is migrated. Reading a file can
    // take a while right after it was written, so the worker reads it.
    const QString cachePath = locationCacheFilePath();
    const auto readCache = [cachePath] {
        return readLocationCacheFile(cachePath);
    };
    QFuture<std::optional<QByteArray>> readingCache = QtConcurrent::run(readCache);
    const std::optional<QByteArray> cached = co_await whileOwned(this, readingCache);
    if (!self) {
        co_return;
    }
    if (cached && !cached->isEmpty()) {
        const std::optional<QList<LocationCountry>> fromCache =
            co_await decodeInBackground(*cached);
        if (!self) {
            co_return;
        }
        if (!fromCache) {
            // initialize's foreground fallback takes over from here.
            throw std::runtime_error("the location cache is not JSON");
        }
        if (!fromCache->isEmpty()) {
            applyLocations(*fromCache);
            Q_EMIT changed();
            co_return;
        }
    }

    const QString bundledPath = bundledLocationsPath_;
    const auto readBundled = [bundledPath] {
        return readBundledLocations(bundledPath);
    };
    QFuture<std::optional<QByteArray>> reading = QtConcurrent::run(readBundled);
    const std::optional<QByteArray> bundledText = co_await whileOwned(this, reading);
    if (!self) {
        co_return;
    }
    if (!bundledText) {
        throw std::runtime_error("the built-in catalogue is missing");
    }
    const std::optional<QList<LocationCountry>> bundled = co_await decodeInBackground(*bundledText);
    if (!self) {
        co_return;
    }
    QList<LocationCountry> catalogue = bundled.value_or(QList<LocationCountry>{});

    const std::optional<QString> legacy =
        PreferencesStore::instance().getString(kLegacyLocationCacheKey);
    const bool mergesLegacy = legacy && !legacy->isEmpty();
    if (mergesLegacy) {
        const QByteArray legacyText = legacy->toUtf8();
        const std::optional<QList<LocationCountry>> fromLegacy =
            co_await decodeInBackground(legacyText);
        if (!self) {
            co_return;
        }
        if (!fromLegacy) {
            throw std::runtime_error("the legacy location cache is not JSON");
        }
        catalogue = mergeLocationTrees(catalogue, *fromLegacy); // legacy entries win
    }
    if (catalogue.isEmpty()) {
        co_return;
    }
    applyLocations(catalogue);
    Q_EMIT changed();
    QByteArray toCache = mergesLegacy ? compactText(locations_) : *bundledText;
    co_await writeLocationCache(std::move(toCache));
}

QCoro::Task<std::optional<QList<LocationCountry>>>
LocationCatalogue::decodeInBackground(QByteArray text) {
    const auto decode = [text] {
        return decodeMapsOnWorker(text);
    };
    QFuture<SharedMaps> decoding = QtConcurrent::run(decode);
    SharedMaps maps = co_await whileOwned(this, decoding);
    if (!maps) {
        co_return std::nullopt;
    }
    QList<LocationCountry> countries = co_await readLocationsInSlices(this, maps, kBuildSlice);
    // Freeing the decoded document takes several milliseconds, and whichever holder
    // of the pointer goes last (the future's result store among them) would do it
    // here; the worker empties the document instead.
    auto release = [maps] {
        std::vector<Json>().swap(*maps);
        returnFreedMemoryToSystem();
    };
    QThreadPool::globalInstance()->start(std::move(release));
    co_return countries;
}

std::optional<QByteArray> LocationCatalogue::readLocationCache(PreferencesStore& prefs) const {
    if (std::optional<QByteArray> file = readLocationCacheFile(locationCacheFilePath())) {
        return file;
    }
    const std::optional<QString> legacy = prefs.getString(kLegacyLocationCacheKey);
    if (!legacy) {
        return std::nullopt;
    }
    return legacy->toUtf8();
}

QCoro::Task<> LocationCatalogue::writeLocationCache(QByteArray text) {
    const QString path = locationCacheFilePath();
    bool written = false;
    if (!path.isEmpty()) {
        QFuture<bool> writing = cacheWriter_.write(path, text);
        // The writer's pool finishes the write before a catalogue that goes lets go
        // of the wait, so that the outcome below is recorded either way.
        written = co_await whileOwned(this, writing);
    }
    // The preferences store is the app's, not the catalogue's: the outcome is
    // recorded even when the catalogue went away meanwhile.
    PreferencesStore& prefs = PreferencesStore::instance();
    if (written) {
        prefs.remove(kLegacyLocationCacheKey);
    } else {
        prefs.setString(kLegacyLocationCacheKey, QString::fromUtf8(text));
    }
}

QList<LocationCountry> LocationCatalogue::loadBundledLocations() const {
    const std::optional<QByteArray> text = readBundledLocations(bundledLocationsPath_);
    return text ? decodeLocations(viewOf(*text)) : QList<LocationCountry>{};
}

QCoro::Task<bool> LocationCatalogue::loadCatalogueForInitialize() {
    QPointer<LocationCatalogue> self(this);
    if (locations_.isEmpty()) {
        co_await preloadLocations();
        if (!self) {
            co_return false;
        }
    }
    QList<LocationCountry> candidate = locations_;
    if (candidate.isEmpty()) {
        const std::optional<QByteArray> cached = readLocationCache(PreferencesStore::instance());
        candidate = decodeLocations(cached ? viewOf(*cached) : std::string_view{});
    }
    if (candidate.isEmpty()) {
        candidate = loadBundledLocations();
    }
    if (!candidate.isEmpty()) {
        applyLocations(candidate);
        co_return true;
    }

    // Neither a cache nor a built-in catalogue: the service's list is all there is.
    QPointer<AuthProvider> auth = session_->auth();
    if (!auth) {
        throw std::runtime_error("no session to fetch the catalogue with");
    }
    const QList<LocationCountry> list = co_await auth->apiClient().locations();
    if (!self) {
        co_return false;
    }
    const QList<LocationCountry> merged = mergeLocationTrees(locations_, list);
    locations_ = merged;
    QByteArray toCache = compactText(merged);
    co_await writeLocationCache(std::move(toCache));
    if (!self) {
        co_return false;
    }
    applyLocations(merged);
    if (countries_.isEmpty() && auth) {
        QList<CountryOption> options = co_await auth->apiClient().countries();
        if (!self) {
            co_return false;
        }
        countries_ = std::move(options);
    }
    co_return false;
}

void LocationCatalogue::startLocationRefresh() {
    refreshLocations(); // runs on by itself; it swallows its failures
}

QCoro::Task<> LocationCatalogue::refreshLocations() {
    QPointer<LocationCatalogue> self(this);
    QPointer<AuthProvider> auth = session_->auth();
    try {
        if (!auth) {
            co_return;
        }
        const QList<LocationCountry> list = co_await auth->apiClient().locations();
        if (!self || list.isEmpty()) {
            co_return;
        }
        const QList<LocationCountry> merged = mergeLocationTrees(locations_, list);
        applyLocations(merged);
        QByteArray toCache = compactText(merged);
        co_await writeLocationCache(std::move(toCache));
        if (self) {
            Q_EMIT changed();
        }
    } catch (const std::exception& error) {
        qCInfo(lcCatalogue) << "The catalogue refresh failed:" << error.what();
    }
}

void LocationCatalogue::installLocations(QList<LocationCountry> list) {
    applyLocations(std::move(list));
    Q_EMIT changed();
}

void LocationCatalogue::applyLocations(QList<LocationCountry> list) {
    locations_ = std::move(list);
    if (!searchPreparation_ || !searchPreparation_->isFor(locations_)) {
        searchPreparation_ = prepareLocationSearch(locations_);
    }
    countries_.clear();
    countries_.reserve(locations_.size());
    // Read through a const view: detaching the list from the copy the search
    // index holds would leave the index unused.
    for (const LocationCountry& country : std::as_const(locations_)) {
        countries_.append(CountryOption{.countryCode = country.code, .country = country.name});
    }
    Q_EMIT installed();
}

} // namespace velmora
