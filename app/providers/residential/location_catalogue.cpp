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

using Tree = std::shared_ptr<const LocationTree>;

std::string_view viewOf(const QByteArray& text) {
    return {text.constData(), static_cast<size_t>(text.size())};
}

QByteArray compactText(const QList<LocationCountry>& countries) {
    return QByteArray::fromStdString(compactJson(countries));
}

// What a merge on the worker gives back: the tree to install and the text to
// cache, or neither when the incoming list changed nothing.
struct Merged {
    Tree tree;
    QByteArray cacheText;
};

// Runs on a worker: the records of both sides live only here. Nothing when the
// incoming list changes nothing (an empty one included).
std::optional<Merged> mergeOnWorker(const Tree& installed, const QList<LocationCountry>& incoming) {
    if (incoming.isEmpty()) {
        return std::nullopt;
    }
    const QList<LocationCountry> base = installed->toRecords();
    const QList<LocationCountry> merged = mergeLocationTrees(base, incoming);
    if (merged == base) {
        return std::nullopt;
    }
    Merged result{LocationTree::build(merged, loadCityProminence()), compactText(merged)};
    returnFreedMemoryToSystem();
    return result;
}

} // namespace

LocationCatalogue::LocationCatalogue(std::shared_ptr<const SessionLink> session, QObject* parent)
    : QObject(parent)
    , session_(std::move(session)) {}

std::optional<LocationCountry> LocationCatalogue::country(const QString& code) const {
    if (const auto found = tree_->findCountry(code)) {
        return tree_->country(*found);
    }
    return std::nullopt;
}

QCoro::Task<> LocationCatalogue::preloadLocations() {
    if (!tree_->isEmpty()) {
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
        const std::optional<Tree> fromCache = co_await buildInBackground(*cached);
        if (!self) {
            co_return;
        }
        if (!fromCache) {
            // initialize's foreground fallback takes over from here.
            throw std::runtime_error("the location cache is not JSON");
        }
        if (!(*fromCache)->isEmpty()) {
            applyTree(*fromCache);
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
    const std::optional<Tree> bundled = co_await buildInBackground(*bundledText);
    if (!self) {
        co_return;
    }
    Tree catalogue = bundled.value_or(LocationTree::empty());

    const std::optional<QString> legacy =
        PreferencesStore::instance().getString(kLegacyLocationCacheKey);
    QByteArray toCache = *bundledText;
    if (legacy && !legacy->isEmpty()) {
        const QByteArray legacyText = legacy->toUtf8();
        const auto decodeLegacy = [legacyText] {
            return readLocationRecords(viewOf(legacyText));
        };
        QFuture<std::optional<QList<LocationCountry>>> decoding = QtConcurrent::run(decodeLegacy);
        const std::optional<QList<LocationCountry>> fromLegacy =
            co_await whileOwned(this, decoding);
        if (!self) {
            co_return;
        }
        if (!fromLegacy) {
            throw std::runtime_error("the legacy location cache is not JSON");
        }
        // Legacy entries win.
        const auto merge = [catalogue, legacyList = *fromLegacy] {
            return mergeOnWorker(catalogue, legacyList);
        };
        QFuture<std::optional<Merged>> merging = QtConcurrent::run(merge);
        if (std::optional<Merged> merged = co_await whileOwned(this, merging)) {
            if (!self) {
                co_return;
            }
            catalogue = merged->tree;
            toCache = std::move(merged->cacheText);
        }
    }
    if (!self || catalogue->isEmpty()) {
        co_return;
    }
    applyTree(catalogue);
    Q_EMIT changed();
    co_await writeLocationCache(std::move(toCache));
}

QCoro::Task<std::optional<std::shared_ptr<const LocationTree>>>
LocationCatalogue::buildInBackground(QByteArray text) {
    const auto build = [text] {
        std::optional<Tree> tree = buildLocationTree(viewOf(text), loadCityProminence());
        // Building needs several times the tree's own size for a moment.
        returnFreedMemoryToSystem();
        return tree;
    };
    QFuture<std::optional<Tree>> building = QtConcurrent::run(build);
    co_return co_await whileOwned(this, building);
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

QCoro::Task<bool> LocationCatalogue::loadCatalogueForInitialize() {
    QPointer<LocationCatalogue> self(this);
    if (tree_->isEmpty()) {
        co_await preloadLocations();
        if (!self) {
            co_return false;
        }
    }
    if (tree_->isEmpty()) {
        // The preload found nothing it could use; the cache (legacy value
        // included) and then the built-in catalogue, on a worker all the same.
        const std::optional<QByteArray> cached = readLocationCache(PreferencesStore::instance());
        std::optional<Tree> candidate = co_await buildInBackground(cached.value_or(QByteArray()));
        if (!self) {
            co_return false;
        }
        if (!candidate || (*candidate)->isEmpty()) {
            const std::optional<QByteArray> bundled = readBundledLocations(bundledLocationsPath_);
            candidate = co_await buildInBackground(bundled.value_or(QByteArray()));
            if (!self) {
                co_return false;
            }
        }
        if (candidate && !(*candidate)->isEmpty()) {
            applyTree(*candidate);
        }
    }
    if (!tree_->isEmpty()) {
        co_return true;
    }

    // Neither a cache nor a built-in catalogue: the service's list is all there is.
    QPointer<AuthProvider> auth = session_->auth();
    if (!auth) {
        throw std::runtime_error("no session to fetch the catalogue with");
    }
    AppApiClient::RawAnswer answer = co_await auth->apiClient().locationsAnswer();
    if (!self) {
        co_return false;
    }
    co_await mergeServiceAnswer(std::move(answer));
    if (self && countries_.isEmpty() && auth) {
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
        AppApiClient::RawAnswer answer = co_await auth->apiClient().locationsAnswer();
        if (!self) {
            co_return;
        }
        if (co_await mergeServiceAnswer(std::move(answer)) && self) {
            Q_EMIT changed();
        }
    } catch (const std::exception& error) {
        qCInfo(lcCatalogue) << "The catalogue refresh failed:" << error.what();
    }
}

QCoro::Task<bool> LocationCatalogue::mergeServiceAnswer(AppApiClient::RawAnswer answer) {
    QPointer<LocationCatalogue> self(this);
    auto shared = std::make_shared<const AppApiClient::RawAnswer>(std::move(answer));
    std::optional<Merged> merged;
    Tree base;
    do { // merged again when another catalogue was installed meanwhile
        base = tree_;
        const auto merge = [base, shared] {
            return mergeOnWorker(base, AppApiClient::readLocationsAnswer(*shared));
        };
        QFuture<std::optional<Merged>> merging = QtConcurrent::run(merge);
        merged = co_await whileOwned(this, merging);
        if (!self) {
            co_return false;
        }
    } while (tree_ != base);
    if (!merged) {
        co_return false;
    }
    applyTree(merged->tree);
    co_await writeLocationCache(std::move(merged->cacheText));
    co_return true;
}

void LocationCatalogue::installLocations(const QList<LocationCountry>& list) {
    applyTree(LocationTree::build(list, loadCityProminence()));
    Q_EMIT changed();
}

void LocationCatalogue::applyTree(std::shared_ptr<const LocationTree> tree) {
    tree_ = std::move(tree);
    countries_.clear();
    countries_.reserve(tree_->countryCount());
    for (LocationTree::Index c = 0; c < tree_->countryCount(); ++c) {
        countries_.append(tree_->countryOption(c));
    }
    Q_EMIT installed();
}

} // namespace velmora
