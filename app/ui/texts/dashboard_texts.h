#pragma once

#include "models/app_account.h"

#include <QString>
#include <optional>

namespace velmora {

// The dashboard's greeting: the manual workspace's title without an account,
// otherwise a welcome with the first word of the account's name.
QString greeting(bool manualOnly, const std::optional<AppAccount>& account);

// The account-required panel's text for a kind of proxy ("Residential proxies").
QString accountRequiredText(const QString& proxiesLabel);

// What the dashboard knows when a connect or disconnect is asked for.
struct ConnectionGuardState {
    bool residentialInForce = false; // the residential holder has an authorization
    std::optional<QString> activeProfileId;
    bool hasSelectedCountry = false;
};

enum class DashboardAction {
    ToggleProfile,      // connect or disconnect a manual or static profile
    ConnectResidential, // connect the chosen residential location
    ConnectRecent,      // connect a recent residential connection
};

// Why the action may not go ahead, or none when it may. At most one connection
// runs at a time; `profileId` is the profile of a ToggleProfile.
std::optional<QString> refusalMessage(const ConnectionGuardState& state, DashboardAction action,
                                      const QString& profileId = {});

} // namespace velmora
