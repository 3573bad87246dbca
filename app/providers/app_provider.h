#pragma once

#include "config/timing.h"
#include "models/location.h"
#include "providers/auth_provider.h"
#include "providers/location_catalogue_store.h"

#include <QCoroTask>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QString>
#include <QTimer>
#include <optional>

namespace velmora {

class PreferencesStore;

// The residential state holder: the location catalogue, the selection, the
// residential connection with its lifecycle, favourites, recents and the
// connection preferences. The catalogue part lives in app_provider_catalogue.cpp,
// the connection in app_provider_connection.cpp, favourites, recents and
// preferences in app_provider_preferences.cpp.
class AppProvider : public QObject {
    Q_OBJECT

public:
    explicit AppProvider(Timing timing = {}, QObject* parent = nullptr);
    ~AppProvider() override;

    AuthProvider* authProvider() const { return authProvider_; }
    // The start-up wiring hands over the session holder each time the session changes.
    void setAuthProvider(AuthProvider* authProvider);

    // ---- Catalogue -----------------------------------------------------------
    const QList<LocationCountry>& locations() const { return locations_; }
    const QList<CountryOption>& countries() const { return countries_; }
    const std::optional<CountryOption>& selectedCountry() const { return selectedCountry_; }
    // The catalogue country of the selected country's code, if any.
    std::optional<LocationCountry> selectedLocation() const;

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
    // Where the built-in catalogue is read from (the app's resource unless changed).
    void setBundledLocationsPath(QString path) { bundledLocationsPath_ = std::move(path); }

    // ---- Connection, favourites, recents and preferences ---------------------

    void dispose();

Q_SIGNALS:
    void changed();

private:
    // ---- Catalogue -----------------------------------------------------------
    // Installs a catalogue and re-chooses the selected country only when its code
    // is missing. Does not notify.
    void applyLocations(QList<LocationCountry> list);
    QCoro::Task<> doPreloadLocations();
    QCoro::Task<> preloadFromCacheOrBundle();
    // Decodes catalogue text on the background worker and builds the records here,
    // in slices; nullopt when the text is not JSON.
    QCoro::Task<std::optional<QList<LocationCountry>>> decodeInBackground(QByteArray text);
    // The cache file's content, else the legacy preferences value.
    std::optional<QByteArray> readLocationCache(PreferencesStore& prefs) const;
    // Never fails: when the file cannot be written, the text goes to the legacy
    // preferences value instead.
    QCoro::Task<> writeLocationCache(QByteArray text);
    QList<LocationCountry> loadBundledLocations() const;
    QCoro::Task<> refreshLocations();

    // ---- Connection, favourites, recents and preferences ---------------------

    Timing timing_;
    QPointer<AuthProvider> authProvider_;

    // ---- Catalogue state -----------------------------------------------------
    QList<LocationCountry> locations_;
    QList<CountryOption> countries_;
    std::optional<CountryOption> selectedCountry_ =
        CountryOption{QStringLiteral("US"), QStringLiteral("United States")};
    // The single shared preload: set when it starts, finished when it ends.
    std::optional<QFuture<void>> preloadFuture_;
    QPromise<void> preloadPromise_;
    QString bundledLocationsPath_ = kBundledLocationsPath;
    LocationCacheWriter cacheWriter_;

    // ---- Connection, favourites, recents and preferences state ---------------
};

} // namespace velmora
