#pragma once

#include "models/location.h"
#include "models/location_tree.h"
#include "providers/location_catalogue_store.h"
#include "services/app_api_client.h"

#include <QByteArray>
#include <QCoroTask>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QPromise>
#include <QString>
#include <memory>
#include <optional>

namespace velmora {

class PreferencesStore;
class SessionLink;

// The residential location catalogue: where it comes from (the cache file, the
// legacy preferences value, the built-in asset, the service), how it is installed
// with its country list and its search index, and how the cache is kept. It does
// not own the selection: it announces each catalogue it installs, and whoever keeps
// a choice from its country list re-makes the choice then.
class LocationCatalogue : public QObject {
    Q_OBJECT

public:
    // The service's catalogue is fetched with the session `session` follows.
    explicit LocationCatalogue(std::shared_ptr<const SessionLink> session,
                               QObject* parent = nullptr);

    // The installed catalogue; an empty tree until one is loaded. A new catalogue is
    // a new tree: a view that keeps the tree it shows compares pointers on a
    // notification.
    const std::shared_ptr<const LocationTree>& tree() const { return tree_; }
    bool isEmpty() const { return tree_->isEmpty(); }
    const QList<CountryOption>& countries() const { return countries_; }
    // The catalogue country with this code, if any.
    std::optional<LocationCountry> country(const QString& code) const;

    // Completes when the catalogue is loaded from the cache or the built-in asset;
    // at once when it is already there. Every caller shares one preload.
    QCoro::Task<> preloadLocations();
    // The catalogue step of initialize: true when a catalogue was at hand (the
    // caller then counts initialization complete and starts the background
    // refresh); false once the service's list has been fetched and installed.
    // Failures of that service fetch reach the caller.
    QCoro::Task<bool> loadCatalogueForInitialize();
    // Fetches the service's catalogue in the background and merges it in; failures
    // are ignored.
    void startLocationRefresh();
    // Installs a catalogue already in hand, as the catalogue step does, and notifies:
    // for tools and tests that bring their own catalogue. Builds its tree here.
    void installLocations(const QList<LocationCountry>& list);
    // Where the built-in catalogue is read from (the app's resource unless changed).
    void setBundledLocationsPath(QString path) { bundledLocationsPath_ = std::move(path); }

Q_SIGNALS:
    void changed();
    // A catalogue was installed. Emitted at once, before anybody is notified, so that
    // a choice from the old country list is re-made from the new one first.
    void installed();

private:
    // Installs a catalogue and announces it. Does not notify.
    void applyTree(std::shared_ptr<const LocationTree> tree);
    QCoro::Task<> doPreloadLocations();
    QCoro::Task<> preloadFromCacheOrBundle();
    // Builds the tree of a catalogue text on a worker; nullopt when the text is not
    // JSON.
    QCoro::Task<std::optional<std::shared_ptr<const LocationTree>>>
    buildInBackground(QByteArray text);
    // The cache file's content, else the legacy preferences value.
    std::optional<QByteArray> readLocationCache(PreferencesStore& prefs) const;
    // Never fails: when the file cannot be written, the text goes to the legacy
    // preferences value instead.
    QCoro::Task<> writeLocationCache(QByteArray text);
    QCoro::Task<> refreshLocations();
    // Reads the service's list and folds it into the installed catalogue on a
    // worker, installs the result and writes the cache, when the list changed
    // anything. True when it did.
    QCoro::Task<bool> mergeServiceAnswer(AppApiClient::RawAnswer answer);

    std::shared_ptr<const SessionLink> session_;
    std::shared_ptr<const LocationTree> tree_ = LocationTree::empty();
    QList<CountryOption> countries_;
    // The single shared preload: set when it starts, finished when it ends.
    std::optional<QFuture<void>> preloadFuture_;
    QPromise<void> preloadPromise_;
    QString bundledLocationsPath_ = kBundledLocationsPath;
    LocationCacheWriter cacheWriter_;
};

} // namespace velmora
