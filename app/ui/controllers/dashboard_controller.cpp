#include "ui/controllers/dashboard_controller.h"

#include "platform/preferences_store.h"
#include "providers/app_provider.h"
#include "providers/auth_provider.h"
#include "providers/proxy_provider.h"
#include "services/platform_capabilities.h"
#include "ui/app_context.h"
#include "ui/controllers/location_picker_rows.h"
#include "ui/controllers/velmora_browser.h"
#include "ui/texts/dashboard_layout.h"
#include "ui/texts/dashboard_texts.h"

#include <QTimer>
#include <algorithm>

namespace velmora {

namespace {

const QString kLoginRoute = QStringLiteral("/login");
const QString kDiagnosticsArgument = QStringLiteral("diagnostics");

std::optional<ProfileSummary> findProfile(const QList<ProfileSummary>& profiles,
                                          const QString& id) {
    const auto found =
        std::find_if(profiles.cbegin(), profiles.cend(),
                     [&id](const ProfileSummary& profile) { return profile.id == id; });
    return found == profiles.cend() ? std::nullopt : std::optional(*found);
}

} // namespace

DashboardController::DashboardController(QObject* parent)
    : QObject(parent)
    , context_(AppContext::current()) {
    if (!context_) {
        return;
    }
    auto changed = [this] {
        Q_EMIT holdersChanged();
    };
    connect(context_->auth(), &AuthProvider::changed, this, changed);
    connect(context_->app(), &AppProvider::changed, this, changed);
    connect(context_->proxy(), &AppProxyProvider::changed, this, changed);
}

void DashboardController::setAccountRequired(bool required) {
    if (!sectionChosen_) {
        sectionChosen_ = true;
        setSection(required ? Manual : Residential);
    }
    if (required != accountRequired_) {
        accountRequired_ = required;
        Q_EMIT accountRequiredChanged();
        Q_EMIT holdersChanged();
    }
}

void DashboardController::setSection(int section) {
    if (section >= Residential && section <= Manual && section != section_) {
        section_ = section;
        Q_EMIT sectionChanged();
    }
}

QString DashboardController::greeting() const {
    return velmora::greeting(accountRequired_,
                             context_ ? context_->auth()->account() : std::nullopt);
}

std::optional<ProfileSummary> DashboardController::findActiveProfile() const {
    if (!context_) {
        return std::nullopt;
    }
    AppProxyProvider* proxy = context_->proxy();
    const QString id = proxy->activeProfileIdText();
    if (id.isEmpty()) {
        return std::nullopt;
    }
    // Manual profiles first, then static leases.
    const auto found = findProfile(proxy->profileSummaries(), id);
    return found ? found : findProfile(proxy->leaseSummaries(), id);
}

bool DashboardController::isSignedIn() const {
    return context_ && context_->auth()->isSignedIn();
}

bool DashboardController::residentialInForce() const {
    return context_ && context_->app()->isConnected();
}

std::optional<QString> DashboardController::refusal(int action, const QString& profileId) const {
    const ConnectionGuardState state{residentialInForce(), context_->proxy()->activeProfileId(),
                                     context_->app()->selectedCountry().has_value()};
    return refusalMessage(state, static_cast<DashboardAction>(action), profileId);
}

void DashboardController::message(const QString& text) {
    if (context_) {
        context_->showMessageBar(text);
    }
}

// ---- First fetch and refresh --------------------------------------------------

void DashboardController::attach() {
    if (attached_) {
        return;
    }
    attached_ = true;
    QTimer::singleShot(0, this, [this] { fetchLeasesOnce(); });
}

QCoro::Task<> DashboardController::fetchLeasesOnce() {
    if (!isSignedIn()) {
        co_return;
    }
    co_await context_->proxy()->fetchActiveProxies(&context_->auth()->apiClient());
}

void DashboardController::refresh() {
    doRefresh();
}

QCoro::Task<> DashboardController::doRefresh() {
    if (!isSignedIn() || isRefreshing_) {
        co_return;
    }
    QPointer<DashboardController> self = this;
    QPointer<AppContext> context = context_;
    isRefreshing_ = true;
    Q_EMIT refreshingChanged();
    auto account = rereadAccount();
    auto leases = context->proxy()->fetchActiveProxies(&context->auth()->apiClient());
    co_await std::move(account);
    co_await std::move(leases);
    if (self) {
        isRefreshing_ = false;
        Q_EMIT refreshingChanged();
    }
}

void DashboardController::openPurchase(const QString& path) {
    doOpenPurchase(path);
}

QCoro::Task<> DashboardController::doOpenPurchase(QString path) {
    QPointer<DashboardController> self = this;
    co_await openVelmoraBrowser(QPointer<QObject>(this), path, true);
    if (self) {
        co_await doRefresh();
    }
}

void DashboardController::signIn() {
    if (context_) {
        context_->navigator()->replace(kLoginRoute);
    }
}

// ---- Profiles ------------------------------------------------------------------

void DashboardController::toggleProxy(const QString& profileId) {
    doToggleProxy(profileId);
}

QCoro::Task<> DashboardController::doToggleProxy(QString profileId) {
    if (!context_) {
        co_return;
    }
    if (const auto refused = refusal(int(DashboardAction::ToggleProfile), profileId)) {
        message(*refused);
        co_return;
    }
    QPointer<DashboardController> self = this;
    QPointer<AppProxyProvider> proxy = context_->proxy();
    if (proxy->activeProfileId() == profileId) {
        co_await proxy->disconnectProxy();
        co_return;
    }
    const bool approved = co_await confirmMacAdminApproval();
    if (!self || !approved || !proxy) {
        co_return;
    }
    AppProvider* residential = context_->app();
    const bool connected = co_await proxy->connectProxy(profileId, residential->excludedPackages(),
                                                        residential->splitTunneling());
    if (!self || !proxy) {
        co_return;
    }
    if (connected) {
        co_await doShowConnectionDetails(false);
    } else if (const auto& error = proxy->connectionError()) {
        message(*error);
    }
}

// ---- Residential ---------------------------------------------------------------

void DashboardController::connectResidential() {
    doConnectResidential();
}

QCoro::Task<> DashboardController::doConnectResidential() {
    if (!context_) {
        co_return;
    }
    if (const auto refused = refusal(int(DashboardAction::ConnectResidential))) {
        message(*refused);
        co_return;
    }
    co_await connectResidentialWith(std::nullopt);
}

void DashboardController::connectRecentResidential(int index) {
    if (context_ && index >= 0 && index < context_->app()->recentConnections().size()) {
        doConnectRecentResidential(context_->app()->recentConnections()[index]);
    }
}

QCoro::Task<> DashboardController::doConnectRecentResidential(RecentConnection recent) {
    if (!context_) {
        co_return;
    }
    if (const auto refused = refusal(int(DashboardAction::ConnectRecent))) {
        message(*refused);
        co_return;
    }
    co_await connectResidentialWith(recent);
}

QCoro::Task<> DashboardController::connectResidentialWith(std::optional<RecentConnection> recent) {
    QPointer<DashboardController> self = this;
    QPointer<AppProvider> residential = context_->app();
    const bool approved = co_await confirmMacAdminApproval();
    if (!self || !approved || !residential) {
        co_return;
    }
    const bool connected =
        recent ? co_await residential->connectRecent(*recent) : co_await residential->connect();
    if (!self || !residential) {
        co_return;
    }
    if (connected) {
        co_await doShowConnectionDetails(true);
    } else if (const auto& error = residential->errorMessage()) {
        message(*error);
    }
}

void DashboardController::chooseResidentialLocation() {
    doChooseResidentialLocation();
}

QCoro::Task<> DashboardController::doChooseResidentialLocation() {
    if (!context_ || context_->app()->isConnected() || context_->app()->isBusy()) {
        co_return;
    }
    QPointer<DashboardController> self = this;
    QPointer<AppProvider> residential = context_->app();
    const QVariant answer = co_await dialogs_.show(DialogHost::LocationPicker);
    if (!self || !residential || !answer.canConvert<LocationTarget>()) {
        co_return;
    }
    const auto target = answer.value<LocationTarget>();
    residential->selectCountry(target.country);
    residential->selectState(target.state);
    residential->selectCity(target.city);
}

// ---- Dialogs -------------------------------------------------------------------

QCoro::Task<bool> DashboardController::confirmMacAdminApproval() {
    QPointer<DashboardController> self = this;
    // A host that needs no approval has nothing to explain.
    const Capabilities capabilities = co_await PlatformCapabilities::load();
    if (!self) {
        co_return false;
    }
    if (!capabilities.administratorApproval ||
        PreferencesStore::instance().getBool(kAdminExplainedKey).value_or(false)) {
        co_return true;
    }
    const QVariant answer = co_await dialogs_.show(DialogHost::AdminApproval);
    // Closing the dialog without a choice counts as Cancel.
    if (!self || answer.typeId() != QMetaType::Bool || !answer.toBool()) {
        co_return false;
    }
    PreferencesStore::instance().setBool(kAdminExplainedKey, true);
    co_return true;
}

void DashboardController::showConnectionDetails(bool residential) {
    doShowConnectionDetails(residential);
}

QCoro::Task<> DashboardController::doShowConnectionDetails(bool residential) {
    if (!context_) {
        co_return;
    }
    const QVariantMap diagnostics =
        residential ? context_->app()->diagnosticsMap() : context_->proxy()->diagnosticsMap();
    QVariantMap arguments;
    arguments.insert(kDiagnosticsArgument, diagnostics);
    co_await dialogs_.show(DialogHost::ConnectionDetails, arguments);
}

QRectF DashboardController::pickerPlacement(qreal windowWidth, qreal windowHeight) {
    const QSizeF window(windowWidth, windowHeight);
    const QSizeF picker = locationPickerSize(window).size;
    return {velmora::dialogPosition(window, picker), picker};
}

DetailsSheetLimit DashboardController::detailsPlacement(qreal windowWidth, qreal windowHeight) {
    const QSizeF limit = detailsSheetMaxSize({windowWidth, windowHeight});
    return {limit.width(), limit.height()};
}

QString DashboardController::accountRequiredText(const QString& proxiesLabel) {
    return velmora::accountRequiredText(proxiesLabel);
}

QPointF DashboardController::dialogPosition(qreal windowWidth, qreal windowHeight,
                                            qreal dialogWidth, qreal dialogHeight) {
    return velmora::dialogPosition({windowWidth, windowHeight}, {dialogWidth, dialogHeight});
}

} // namespace velmora
