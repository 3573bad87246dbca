#pragma once

#include "core/json_support.h"
#include "models/location.h"

#include <QString>
#include <optional>

namespace velmora {

// The residential proxy the service granted for one session. Kept in memory only.
struct ConnectionAuthorization {
    qint64 sessionId = 0;
    CountryOption country;
    QString host;
    qint64 port = 0;
    QString protocol;
    QString username;
    QString password;
    std::optional<QString> targetState;
    std::optional<QString> targetCity;

    // Reads the whole answer of the connect request.
    static ConnectionAuthorization fromJson(const Json& answer);

    bool operator==(const ConnectionAuthorization&) const = default;
};

} // namespace velmora
