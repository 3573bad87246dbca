#pragma once

#include "core/json_support.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace velmora {

// A manual proxy entered on this device or a static lease from the service; the
// same JSON form serves the preferences store and the service's answer.
struct ProxyProfile {
    QString id;
    QString name;
    QString host;
    qint64 port = 0;
    QString protocol;
    bool requiresAuth = false;
    std::optional<QString> username;
    std::optional<QString> password;
    bool isLease = false; // a static lease from the service, not a manual profile
    std::optional<QString> country;
    std::optional<QString> countryCode;
    std::optional<QString> state;
    std::optional<QString> city;
    std::optional<QDateTime> expiry; // end of a lease

    static ProxyProfile fromJson(const Json& object);
    // All fourteen keys, absent values as null.
    Json toJson() const;

    // Passwords live in the credential store, not beside the stored profile: the
    // store writes profiles without one and puts it back after loading.
    ProxyProfile withPassword(std::optional<QString> newPassword) const;

    bool operator==(const ProxyProfile&) const = default;
};

} // namespace velmora
