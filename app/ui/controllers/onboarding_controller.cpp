/*
 * Serves the first-run introduction. A fixed table of slides becomes the pager's value types, the
 * page index is kept inside the table's range, and finish() records onboarding as complete and
 * leaves for the chosen screen.
 */
#include "ui/controllers/onboarding_controller.h"

#include "platform/preferences_store.h"
#include "ui/app_context.h"
#include "ui/controllers/splash_controller.h"

#include <QLoggingCategory>

namespace velmora {

namespace {

Q_LOGGING_CATEGORY(lcOnboarding, "velmora.onboarding", QtWarningMsg)

struct Slide {
    const char* title;
    const char* body;
};

// The number of entries drives slideCount, so adding a slide moves isLastPage and the range
// setPage allows.
constexpr Slide kSlides[] = {
    {"Welcome to Velmora",
     "Manage manual proxies and your purchased Velmora proxy access from one focused app."},
    {"Connection Protection",
     "Supported application traffic follows your verified Velmora connection while it is "
     "active."},
    {"Your Velmora Network",
     "Sync purchased static IPs and residential access, with country, state, or city targeting "
     "where available."},
    {"Choose Your Setup",
     "Sign in to sync your Velmora purchases, or continue with your own manual proxy profiles."},
};

} // namespace

OnboardingController::OnboardingController(QObject* parent)
    : QObject(parent)
    , context_(AppContext::current()) {}

QList<OnboardingSlide> OnboardingController::slides() {
    QList<OnboardingSlide> list;
    for (const Slide& slide : kSlides) {
        // A new list is built from the UTF-8 literals on every call.
        list.append(
            {.title = QString::fromUtf8(slide.title), .body = QString::fromUtf8(slide.body)});
    }
    return list;
}

int OnboardingController::slideCount() {
    return static_cast<int>(std::size(kSlides));
}

void OnboardingController::setPage(int page) {
    // With four slides, setPage(7) gives 3 and setPage(-1) gives 0. A result equal to the current
    // page emits nothing.
    page = std::clamp(page, 0, slideCount() - 1);
    if (page != page_) {
        page_ = page;
        Q_EMIT pageChanged();
    }
}

QString OnboardingController::nextLabel() const {
    // Only the first slide says "Continue".
    return page_ == 0 ? QStringLiteral("Continue") : QStringLiteral("Next");
}

void OnboardingController::finish(const QString& route) {
    // Any other route is logged and ignored, and the flag is not set.
    if (route != kHomeRoute && route != kLoginRoute) {
        qCCritical(lcOnboarding) << "Onboarding cannot finish towards" << route;
        return;
    }
    // Without a context nothing is stored and nothing navigates.
    if (!context_) {
        return;
    }
    // The preferences store writes synchronously, so the flag is in place
    // before the next screen (or the next start) reads it.
    context_->preferences().setBool(SplashController::kOnboardingCompleteKey, true);
    context_->navigator()->replace(route);
}

} // namespace velmora
