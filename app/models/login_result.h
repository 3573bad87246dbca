#pragma once

#include "models/app_account.h"

#include <QString>
#include <optional>

namespace velmora {

// A completed sign-in.
struct AppLoginResult {
    QString token; // bearer token of the new session
    AppAccount account;
};

// The answer to a sign-in: exactly one of the two is set.
struct AppLoginResponse {
    std::optional<AppLoginResult> result;
    // The account wants its security PIN first; this one-time token goes with it.
    std::optional<QString> pinToken;
};

} // namespace velmora
