/*
 * Runs once per run of the app: it restores the session, preloads the location catalogue and waits
 * out a minimum splash time, all at the same time. It then asks the API for an update, and any
 * failure counts as no update. An offered update is shown as a dialog awaited on top of the
 * splash. After a forced update nothing follows; otherwise the navigator replaces the splash with
 * home or onboarding. Each await is followed by checks of guarded pointers because the screen or
 * the context may be gone.
 */
#include "ui/controllers/splash_controller.h"

#include "platform/event_loop_turn.h"
#include "platform/preferences_store.h"
#include "ui/app_context.h"
#include "ui/controllers/app_update_controller.h"

#include <QCoroTimer>

namespace velmora {

SplashController::SplashController(QObject* parent)
    : QObject(parent)
    , context_(AppContext::current()) {}

void SplashController::start() {
    // started_ turns repeated starts from QML into no-ops, and with no context there is nothing to
    // restore.
    if (started_ || !context_) {
        return;
    }
    started_ = true;
    restore();
}

QCoro::Task<> SplashController::restore() {
    QPointer<SplashController> self = this;
    QPointer<AppContext> context = context_;
    QPointer<AuthProvider> auth = context->auth();
    QPointer<AppProvider> app = context->app();

    // All three at once; the splash stays at least the minimum time even when
    // everything is local.
    QCoro::Task<> session = auth->restoreSession();
    QCoro::Task<> catalogue = app->preloadLocations();
    QCoro::Task<> minimum = waitAtLeast(context->timing().splashMinimum);
    co_await std::move(session);
    co_await std::move(catalogue);
    co_await std::move(minimum);
    if (!self || !context || !auth) {
        co_return;
    }

    std::optional<AppUpdateInfo> update;
    try {
        update = co_await auth->apiClient().checkForUpdate();
    } catch (...) {
        // Without an answer the app starts as if there were no update.
    }
    if (!self || !context) {
        co_return;
    }
    if (update) {
        co_await showUpdateDialog(*update);
        // A forced update never leaves the splash, so the app cannot be used past the dialog.
        if (!self || !context || update->forceUpdate) {
            co_return;
        }
    }
    context->navigator()->replace(nextRoute());
}

QString SplashController::nextRoute() {
    // A missing preference counts as not completed.
    const bool onboardingComplete =
        context_->preferences().getBool(kOnboardingCompleteKey).value_or(false);
    const bool signedIn = context_->auth()->isSignedIn();
    // A signed-in user goes home even without onboarding; only a signed-out user who never
    // finished onboarding sees it.
    return signedIn || onboardingComplete ? QStringLiteral("/home") : QStringLiteral("/onboarding");
}

QCoro::Task<> SplashController::showUpdateDialog(AppUpdateInfo info) {
    QPointer<AppContext> context = context_;
    QVariantMap arguments = AppUpdateController::argumentsFor(info);
    co_await context->dialogs()->show(DialogHost::Update, std::move(arguments));
}

} // namespace velmora
