/*
 * Exposes the signed-in account's residential quota to QML. Each getter reads the account again
 * from the app context's auth provider, runs it through quotaFigures and formats one figure. The
 * provider's changed signal is forwarded as this object's changed, so every property rereads at
 * once.
 */
#include "ui/controllers/home_quota.h"

#include "ui/app_context.h"
#include "ui/texts/quota_figures.h"

namespace velmora {

namespace {

// Without a context or a signed-in account an empty ResidentialData is used, so the getters still
// return figures.
ResidentialData residentialOf(AppContext* context) {
    if (!context) {
        return {};
    }
    const std::optional<AppAccount>& account = context->auth()->account();
    return account ? account->residential : ResidentialData{};
}

} // namespace

HomeQuota::HomeQuota(QObject* parent)
    : QObject(parent)
    , context_(AppContext::current()) {
    // Without a context at construction nothing is connected, and the properties keep their
    // empty-account values.
    if (context_) {
        connect(context_->auth(), &AuthProvider::changed, this, &HomeQuota::changed);
    }
}

QString HomeQuota::remainingText() const {
    return gigabytesText(quotaFigures(residentialOf(context_.data())).remainingGb);
}

QString HomeQuota::pillText() const {
    return quotaPillText(context_ ? context_->auth()->account() : std::nullopt);
}

QString HomeQuota::totalText() const {
    return gigabytesText(quotaFigures(residentialOf(context_.data())).totalGb);
}

bool HomeQuota::totalIsZero() const {
    return quotaFigures(residentialOf(context_.data())).totalGb == 0;
}

double HomeQuota::fraction() const {
    return quotaFigures(residentialOf(context_.data())).fraction;
}

int HomeQuota::percent() const {
    return quotaFigures(residentialOf(context_.data())).percent;
}

bool HomeQuota::low() const {
    return quotaFigures(residentialOf(context_.data())).low;
}

bool HomeQuota::hasPurchase() const {
    return residentialOf(context_.data()).hasPurchase;
}

QString HomeQuota::spokenText() const {
    return quotaSpokenText(quotaFigures(residentialOf(context_.data())));
}

} // namespace velmora
