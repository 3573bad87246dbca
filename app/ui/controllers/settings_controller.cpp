/*
 * Exposes the settings section to QML, reading each value on demand from the auth provider, the
 * app provider and the host capabilities, whose notifications all re-emit changed. Picked choices
 * and the WebRTC switch are written back through the app provider's setters, and the provider's
 * own change notification then refreshes the view. Adding funds opens the wallet page signed in
 * and then re-reads the account, and information pages open without signing in. The option tables
 * are static and come from the shared text helpers.
 */
#include "ui/controllers/settings_controller.h"

#include "services/platform_capabilities.h"
#include "ui/app_context.h"
#include "ui/controllers/velmora_browser.h"
#include "ui/texts/home_texts.h"
#include "ui/texts/settings_texts.h"

namespace velmora {

namespace {

// Yields no account when the context is gone, so each account getter falls back on its helper's
// empty-account text.
std::optional<AppAccount> accountOf(AppContext* context) {
    return context ? context->auth()->account() : std::nullopt;
}

} // namespace

SettingsController::SettingsController(QObject* parent)
    : QObject(parent)
    , context_(AppContext::current()) {
    // Both providers feed the section: account figures come from auth, and connection defaults and
    // WebRTC come from app.
    if (context_) {
        connect(context_->auth(), &AuthProvider::changed, this, &SettingsController::changed);
        connect(context_->app(), &AppProvider::changed, this, &SettingsController::changed);
    }
    connect(PlatformCapabilities::notifier(), &PlatformCapabilities::learned, this,
            &SettingsController::changed);
    // As in the other controllers, the load is requested only when the capabilities are unknown;
    // the learned signal refreshes the WebRTC switch afterwards.
    if (!PlatformCapabilities::known()) {
        PlatformCapabilities::load();
    }
}

QString SettingsController::accountName() const {
    return accountDisplayName(accountOf(context_.data()));
}

QString SettingsController::email() const {
    const std::optional<AppAccount> account = accountOf(context_.data());
    return account ? account->email : QString();
}

QString SettingsController::walletBalance() const {
    return walletBalanceText(accountOf(context_.data()));
}

QString SettingsController::protocol() const {
    return context_ ? context_->app()->protocol() : QString();
}

QString SettingsController::rotation() const {
    return context_ ? context_->app()->rotation() : QString();
}

QString SettingsController::stickyLifetime() const {
    return context_ ? context_->app()->stickyLifetime() : QString();
}

QString SettingsController::protocolLabel() const {
    // A stored value that matches no entry of the table falls back on the helper's default label
    // instead of showing the raw value.
    return optionLabel(velmora::protocolOptions(), protocol());
}

QString SettingsController::rotationLabel() const {
    return optionLabel(velmora::rotationOptions(), rotation());
}

QString SettingsController::stickyLifetimeLabel() const {
    return optionLabel(velmora::stickyDurationOptions(), stickyLifetime());
}

bool SettingsController::offersStickyDuration() const {
    return velmora::offersStickyDuration(rotation());
}

QList<PreferenceChoice> SettingsController::protocolOptions() {
    return PreferenceChoice::listOf(velmora::protocolOptions());
}

QList<PreferenceChoice> SettingsController::rotationOptions() {
    return PreferenceChoice::listOf(velmora::rotationOptions());
}

QList<PreferenceChoice> SettingsController::stickyDurationOptions() {
    return PreferenceChoice::listOf(velmora::stickyDurationOptions());
}

bool SettingsController::webRtcProtection() const {
    return context_ && context_->app()->webRtcProtection();
}

QString SettingsController::webRtcSubtitle() const {
    // Until the host has answered, the switch waits disabled under its usual text.
    const auto& capabilities = PlatformCapabilities::known();
    // Unknown capabilities are passed as supported, so the subtitle keeps its usual text while
    // webRtcAvailable still reports false.
    return velmora::webRtcSubtitle(webRtcProtection(),
                                   !capabilities || capabilities->webRtcProtection);
}

bool SettingsController::webRtcAvailable() const {
    const auto& capabilities = PlatformCapabilities::known();
    // Stays false until the host answers, and false again when it says no.
    return capabilities && capabilities->webRtcProtection;
}

void SettingsController::choose(const QString& field, const QString& value) {
    if (!context_) {
        return;
    }
    AppProvider* app = context_->app();
    // Any other field name is ignored without effect.
    if (field == QStringLiteral("protocol")) {
        app->setProtocol(value);
    } else if (field == QStringLiteral("rotation")) {
        app->setRotation(value);
    } else if (field == QStringLiteral("stickyLifetime")) {
        app->setStickyLifetime(value);
    }
}

void SettingsController::setWebRtcProtection(bool enabled) {
    // A host that cannot apply it keeps the stored choice for a host that can.
    if (context_ && webRtcAvailable()) {
        context_->app()->setWebRtcProtection(enabled);
    }
}

void SettingsController::addFunds() {
    addWalletFunds();
}

QCoro::Task<> SettingsController::addWalletFunds() {
    QPointer<SettingsController> self = this;
    // Opening is awaited so the account is re-read only after the browser has been handed the
    // page; a refused session has already shown its message.
    co_await openVelmoraBrowser(QPointer<QObject>(this), kWalletPath, true);
    // The controller or the context may be gone after the browser step, and then the re-read is
    // skipped.
    if (!self || !context_) {
        co_return;
    }
    co_await rereadAccount();
}

void SettingsController::openInformationPage(const QString& path) {
    static const QStringList pages = {QStringLiteral("/about"), QStringLiteral("/privacy"),
                                      QStringLiteral("/terms")};
    // Only the three listed paths open; the task is started and not awaited.
    if (pages.contains(path)) {
        openVelmoraBrowser(QPointer<QObject>(this), path, false);
    }
}

} // namespace velmora
