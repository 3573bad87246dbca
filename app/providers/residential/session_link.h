#pragma once

#include "models/app_account.h"
#include "providers/auth_provider.h"

#include <QPointer>
#include <optional>

namespace velmora {

// The session holder the residential parts work for. The start-up wiring hands the
// residential holder a new one each time the session changes; the parts read it
// from here, so that each asks the current one. It owns nothing of the session.
class SessionLink {
public:
    AuthProvider* auth() const { return auth_; }
    void set(AuthProvider* auth) { auth_ = auth; }

    // The account of the followed session, if any.
    std::optional<AppAccount> account() const { return auth_ ? auth_->account() : std::nullopt; }
    bool isSignedIn() const { return auth_ && auth_->isSignedIn(); }

private:
    QPointer<AuthProvider> auth_;
};

} // namespace velmora
