/*
 * Derives every value the residential panel shows from the app provider, the auth provider and the
 * host's platform capabilities, and keeps only the dashboard's profile flag as its own state. Each
 * of those sources, and each profile change, re-emits the single changed signal, so QML re-reads
 * every property and each getter recomputes from the current state. Without a context, the boolean
 * getters yield false, the text getters yield an empty string or their fallback text, and the tile
 * list is empty. Disconnecting runs as a coroutine and reports a provider error through the app's
 * message bar.
 */
#include "ui/controllers/residential_controller.h"

#include "providers/app_provider.h"
#include "providers/auth_provider.h"
#include "services/platform_capabilities.h"
#include "ui/app_context.h"
#include "ui/texts/quota_figures.h"
#include "ui/texts/residential_texts.h"

namespace velmora {

namespace {

// The most tiles taken from the provider's recent connections list, in the order the provider
// keeps them.
constexpr qsizetype kRecentTiles = 3;

LocationSelection selectionOf(const AppProvider& provider) {
    return {provider.selectedCountry(), provider.selectedState(), provider.selectedCity()};
}

} // namespace

ResidentialController::ResidentialController(QObject* parent)
    : QObject(parent)
    , context_(AppContext::current()) {
    // Without a context there is nothing to follow; the capability notifier below is still
    // connected.
    if (context_) {
        connect(context_->app(), &AppProvider::changed, this, &ResidentialController::changed);
        connect(context_->auth(), &AuthProvider::changed, this, &ResidentialController::changed);
    }
    connect(PlatformCapabilities::notifier(), &PlatformCapabilities::learned, this,
            &ResidentialController::changed);
    // Loading is asked for only while the capabilities are unknown; once they are learned, the
    // learned signal above re-emits changed, so labels that depend on them refresh.
    if (!PlatformCapabilities::known()) {
        PlatformCapabilities::load();
    }
}

void ResidentialController::setProfileActive(bool active) {
    // Emitting only on a real change avoids re-reading every property when the dashboard sets the
    // same value again.
    if (active != profileActive_) {
        profileActive_ = active;
        Q_EMIT changed();
    }
}

bool ResidentialController::hasData() const {
    const auto account = context_ ? context_->auth()->account() : std::nullopt;
    return account && hasResidentialData(account->residential);
}

bool ResidentialController::hasCountry() const {
    return context_ && context_->app()->selectedCountry().has_value();
}

bool ResidentialController::connected() const {
    return context_ && context_->app()->isConnected();
}

bool ResidentialController::busy() const {
    return context_ && context_->app()->isBusy();
}

bool ResidentialController::paused() const {
    return context_ && context_->app()->isPaused();
}

bool ResidentialController::canConnect() const {
    // A running connect or disconnect blocks a new one, and so does a manual or static profile in
    // force.
    return hasData() && hasCountry() && !profileActive_ && !busy();
}

bool ResidentialController::catalogueLoading() const {
    // True only while a load runs and no locations have arrived yet, so a reload over a catalogue
    // already shown does not bring the spinner back.
    return context_ && context_->app()->isLoading() && !context_->app()->hasLocations();
}

QString ResidentialController::countryCode() const {
    const auto& country = context_ ? context_->app()->selectedCountry() : std::nullopt;
    return country ? country->countryCode : QString();
}

QString ResidentialController::statusTitle() const {
    return residentialStatusTitle(connected(), busy(), paused());
}

QString ResidentialController::targetLine() const {
    return context_ ? velmora::targetLine(selectionOf(*context_->app())) : QString();
}

QString ResidentialController::selectorTitle() const {
    return context_ ? velmora::selectorTitle(selectionOf(*context_->app())) : QString();
}

QString ResidentialController::selectorSubtitle() const {
    return hasData() ? QStringLiteral("Country, state or city targeting")
                     : QStringLiteral("Residential GB is required");
}

QList<RecentTile> ResidentialController::recentTiles() const {
    QList<RecentTile> tiles;
    if (!context_) {
        return tiles;
    }
    // The slice mid(0, 3) is shorter when fewer connections exist: with one recent connection only
    // one tile is built, and with none the list stays empty.
    for (const RecentConnection& recent :
         context_->app()->recentConnections().mid(0, kRecentTiles)) {
        tiles.append({recent.countryCode, recent.countryName,
                      recentTileSubtitle({recent.countryName, recent.state, recent.city})});
    }
    return tiles;
}

QString ResidentialController::systemProxyLabel() const {
    const auto& capabilities = PlatformCapabilities::known();
    // While the capabilities are unknown the generic label shows, and it switches on the learned
    // signal.
    return capabilities && capabilities->isMacOs() ? QStringLiteral("MACOS SYSTEM PROXY")
                                                   : QStringLiteral("SYSTEM PROXY");
}

void ResidentialController::disconnect() {
    doDisconnect();
}

QCoro::Task<> ResidentialController::doDisconnect() {
    // Guarded copies are taken because the context or the provider may be destroyed while the
    // disconnect is awaited, and they are checked again afterwards.
    QPointer<AppContext> context = context_;
    if (!context) {
        co_return;
    }
    QPointer<AppProvider> residential = context->app();
    co_await residential->disconnect();
    // The panel shows no errors itself: the bar tells why the connection is still there.
    if (context && residential && residential->errorMessage()) {
        context->showMessageBar(*residential->errorMessage());
    }
}

} // namespace velmora
