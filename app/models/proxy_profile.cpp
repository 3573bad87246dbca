/*
 * Converts proxy profiles between JSON objects and ProxyProfile records. Reading fills in defaults
 * for missing or unreadable members: a time-based id, the name "Proxy", port 8080 and protocol
 * "http". Writing puts out every member, with absent optional values as null. withPassword gives a
 * copy that differs only in its password.
 */
#include "models/proxy_profile.h"

#include <string>
#include <string_view>
#include <utility>

namespace velmora {

namespace {

// Port used when the member is missing or its value does not parse as a whole number.
constexpr qint64 kDefaultPort = 8080;

// Ids are the current time in milliseconds, so two profiles made in the same millisecond get the
// same id.
QString newProfileId() {
    return QString::number(QDateTime::currentMSecsSinceEpoch());
}

qint64 readPort(const Json* value) {
    // An integer's text form is its decimal digits, so integers and texts share one
    // parse; a fraction ("8080.0") or an integer beyond 64 bits fails it like any
    // other unreadable port.
    if (value == nullptr) {
        return kDefaultPort;
    }
    // A value with no text form becomes an empty string, which fails the parse and so falls back
    // to the default.
    return parseWholeNumber(textForm(*value).value_or(QString())).value_or(kDefaultPort);
}

// Boolean true or the number 1 (1.0 included); the text "true" is no flag.
bool readFlag(const Json* value) {
    return value != nullptr &&
           (value->is_boolean() ? value->get<bool>() : value->is_number() && *value == 1);
}

std::optional<QDateTime> readExpiry(const Json& object) {
    const std::optional<QString> text = memberText(object, "expiry");
    return text ? parseIsoDateTime(*text) : std::nullopt;
}

} // namespace

ProxyProfile ProxyProfile::fromJson(const Json& object) {
    return {
        .id = memberText(object, "id").value_or(newProfileId()),
        .name = optionalString(object, "name").value_or(QStringLiteral("Proxy")),
        .host = optionalString(object, "host").value_or(QString()),
        .port = readPort(member(object, "port")),
        .protocol = optionalString(object, "protocol").value_or(QStringLiteral("http")),
        .requiresAuth = readFlag(member(object, "requiresAuth")),
        .username = optionalString(object, "username"),
        .password = optionalString(object, "password"),
        .isLease = readFlag(member(object, "isLease")),
        .country = memberText(object, "country"),
        .countryCode = memberText(object, "country_code"),
        .state = memberText(object, "state"),
        .city = memberText(object, "city"),
        .expiry = readExpiry(object),
    };
}

Json ProxyProfile::toJson() const {
    Json json = Json::object();
    json["id"] = toUtf8(id);
    json["name"] = toUtf8(name);
    json["host"] = toUtf8(host);
    json["port"] = port;
    json["protocol"] = toUtf8(protocol);
    json["requiresAuth"] = requiresAuth;
    json["username"] = textOrNull(username);
    json["password"] = textOrNull(password);
    json["isLease"] = isLease;
    json["country"] = textOrNull(country);
    json["country_code"] = textOrNull(countryCode);
    json["state"] = textOrNull(state);
    json["city"] = textOrNull(city);
    // An invalid expiry is written as null, the same as having none.
    json["expiry"] =
        expiry && expiry->isValid() ? Json(toUtf8(isoDateTimeText(*expiry))) : Json(nullptr);
    return json;
}

ProxyProfile ProxyProfile::withPassword(std::optional<QString> newPassword) const {
    // The profile itself is left unchanged; only the copy gets the new password.
    ProxyProfile copy = *this;
    copy.password = std::move(newPassword);
    return copy;
}

} // namespace velmora
