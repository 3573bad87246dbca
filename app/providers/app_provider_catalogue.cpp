// The location catalogue of the residential holder: where it comes from (the
// cache file, the legacy preferences value, the built-in asset, the service), how
// it is installed, and how the cache is kept.
#include "models/location_merge.h"
#include "platform/freed_memory.h"
#include "platform/owned_wait.h"
#include "platform/preferences_store.h"
#include "providers/app_provider.h"
#include "providers/location_catalogue_store.h"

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

const QString kDefaultCountryCode = QStringLiteral("US");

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

QCoro::Task<> AppProvider::preloadLocations() {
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
        // The holder went while the catalogue was loading; nothing is left to wait for.
    }
}

QCoro::Task<> AppProvider::doPreloadLocations() {
    QPointer<AppProvider> self(this);
    try {
        co_await preloadFromCacheOrBundle();
    } catch (const OwnerGone&) {
        co_return; // the holder and its promise are gone
    } catch (const std::exception& error) {
        qCInfo(lcCatalogue) << "The catalogue preload ended early:" << error.what();
    }
    if (self) {
        preloadPromise_.finish();
    }
}

QCoro::Task<> AppProvider::preloadFromCacheOrBundle() {
    QPointer<AppProvider> self(this);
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
AppProvider::decodeInBackground(QByteArray text) {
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

std::optional<QByteArray> AppProvider::readLocationCache(PreferencesStore& prefs) const {
    if (std::optional<QByteArray> file = readLocationCacheFile(locationCacheFilePath())) {
        return file;
    }
    const std::optional<QString> legacy = prefs.getString(kLegacyLocationCacheKey);
    if (!legacy) {
        return std::nullopt;
    }
    return legacy->toUtf8();
}

QCoro::Task<> AppProvider::writeLocationCache(QByteArray text) {
    const QString path = locationCacheFilePath();
    bool written = false;
    if (!path.isEmpty()) {
        QFuture<bool> writing = cacheWriter_.write(path, text);
        // The writer's pool finishes the write before a holder that goes lets go of
        // the wait, so that the outcome below is recorded either way.
        written = co_await whileOwned(this, writing);
    }
    // The preferences store is the app's, not this holder's: the outcome is
    // recorded even when the holder went away meanwhile.
    PreferencesStore& prefs = PreferencesStore::instance();
    if (written) {
        prefs.remove(kLegacyLocationCacheKey);
    } else {
        prefs.setString(kLegacyLocationCacheKey, QString::fromUtf8(text));
    }
}

QList<LocationCountry> AppProvider::loadBundledLocations() const {
    const std::optional<QByteArray> text = readBundledLocations(bundledLocationsPath_);
    return text ? decodeLocations(viewOf(*text)) : QList<LocationCountry>{};
}

QCoro::Task<bool> AppProvider::loadCatalogueForInitialize() {
    QPointer<AppProvider> self(this);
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
    QPointer<AuthProvider> auth = authProvider_;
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

void AppProvider::startLocationRefresh() {
    refreshLocations(); // runs on by itself; it swallows its failures
}

QCoro::Task<> AppProvider::refreshLocations() {
    QPointer<AppProvider> self(this);
    QPointer<AuthProvider> auth = authProvider_;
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

void AppProvider::applyLocations(QList<LocationCountry> list) {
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
    const QString wanted = selectedCountry_ ? selectedCountry_->countryCode : kDefaultCountryCode;
    const auto same = std::find_if(countries_.cbegin(), countries_.cend(),
                                   [&](const CountryOption& c) { return c.countryCode == wanted; });
    if (same != countries_.cend()) {
        selectedCountry_ = *same;
    } else if (!countries_.isEmpty()) {
        selectedCountry_ = countries_.first();
    } else {
        selectedCountry_.reset();
    }
}

} // namespace velmora
