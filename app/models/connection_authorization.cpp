/*
 * Reads the answer of the connect request into a ConnectionAuthorization. Host, port, protocol and
 * credentials come from the nested "connection" object, the country from "country", and the target
 * state and city from either level. A missing or null key takes its default, such as "socks5" for
 * the protocol, while a value of the wrong kind throws JsonTypeError.
 */
#include "models/connection_authorization.h"

namespace velmora {

namespace {

// A missing or null sub-object reads as an empty object, so each field falls back to its default
// instead of dereferencing nullptr.
const Json& objectOrEmpty(const Json* object) {
    static const Json kEmpty = Json::object();
    return object != nullptr ? *object : kEmpty;
}

// The target may sit at the top level or inside the connection; the top level wins.
std::optional<QString> target(const Json& answer, const Json& connection, std::string_view key) {
    if (std::optional<QString> top = optionalString(answer, key)) {
        return top;
    }
    return optionalString(connection, key);
}

} // namespace

ConnectionAuthorization ConnectionAuthorization::fromJson(const Json& answer) {
    const Json& connection = objectOrEmpty(optionalObject(answer, "connection"));
    return {
        .sessionId = optionalInteger(answer, "session_id").value_or(0),
        .country = CountryOption::fromJson(objectOrEmpty(optionalObject(answer, "country"))),
        .host = optionalString(connection, "host").value_or(QString()),
        .port = optionalInteger(connection, "port").value_or(0),
        .protocol = optionalString(connection, "protocol").value_or(QStringLiteral("socks5")),
        .username = optionalString(connection, "username").value_or(QString()),
        .password = optionalString(connection, "password").value_or(QString()),
        .targetState = target(answer, connection, "target_state"),
        .targetCity = target(answer, connection, "target_city"),
    };
}

} // namespace velmora
