/*
 * Produces the dashboard's greeting and panel texts. It also decides whether a connect or
 * disconnect may go ahead by checking a ConnectionGuardState snapshot against the action asked
 * for, and returns the refusal text or nothing. The checks run in a fixed order, so when several
 * conflicts hold, the first one checked is the one reported.
 */
#include "ui/texts/dashboard_texts.h"

namespace velmora {

namespace {

const QString kResidentialInForce =
    QStringLiteral("Disconnect the residential proxy before starting another one.");
const QString kProfileActive =
    QStringLiteral("Disconnect the active proxy before starting another one.");
const QString kNoCountry = QStringLiteral("Choose a residential location before connecting.");

// A residential authorization refuses every toggle, even of the active profile itself. With
// profile "a" active and nothing residential, toggling "a" returns nothing and toggling "b"
// returns the active-profile message.
std::optional<QString> toggleRefusal(const ConnectionGuardState& state, const QString& profileId) {
    if (state.residentialInForce) {
        return kResidentialInForce;
    }
    // Pressing the active profile's button disconnects it, which is always allowed.
    if (state.activeProfileId && *state.activeProfileId != profileId) {
        return kProfileActive;
    }
    return std::nullopt;
}

} // namespace

QString greeting(bool manualOnly, const std::optional<AppAccount>& account) {
    if (manualOnly) {
        return QStringLiteral("Manual proxy workspace");
    }
    // Blanks before the name would otherwise leave no first word to greet with.
    const QString name = account ? account->name.simplified().section(u' ', 0, 0) : QString();
    return QStringLiteral("Welcome back, ") + (name.isEmpty() ? QStringLiteral("there") : name);
}

QString accountRequiredText(const QString& proxiesLabel) {
    return QStringLiteral("Sign in to access your purchased ") + proxiesLabel + u'.';
}

std::optional<QString> refusalMessage(const ConnectionGuardState& state, DashboardAction action,
                                      const QString& profileId) {
    switch (action) {
    case DashboardAction::ToggleProfile:
        return toggleRefusal(state, profileId);
    // An active profile is checked before the country, so when both apply the active-profile
    // message wins.
    case DashboardAction::ConnectResidential:
        if (state.activeProfileId) {
            return kProfileActive;
        }
        if (!state.hasSelectedCountry) {
            return kNoCountry;
        }
        return std::nullopt;
    case DashboardAction::ConnectRecent:
        if (state.activeProfileId) {
            return kProfileActive;
        }
        return std::nullopt;
    }
    // Reached only for a value outside the enum's listed cases.
    return std::nullopt;
}

} // namespace velmora
