#include "models/proxy_profile.h"

#include <string>
#include <string_view>
#include <utility>

namespace velmora {

namespace {

constexpr qint64 kDefaultPort = 8080;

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
    return parseWholeNumber(textForm(*value).value_or(QString())).value_or(kDefaultPort);
}

// Boolean true or the number 1 (1.0 included); the text "true" is no flag.
bool readFlag(const Json* value) {
    return value != nullptr &&
           (value->is_boolean() ? value->get<bool>() : value->is_number() && *value == 1);
}

std::optional<QDateTime> readExpiry(const Json& object) {
    const std::optional<QString> text = memberText(object, "expiry");
    if (!text) {
        return std::nullopt;
    }
    const QDateTime parsed = QDateTime::fromString(*text, Qt::ISODateWithMs);
    if (!parsed.isValid()) {
        return std::nullopt;
    }
    // A time with an offset names one instant; keeping it in UTC lets the writer mark it
    // with "Z". A time without any suffix stays local.
    const QDateTime expiry = parsed.timeSpec() == Qt::LocalTime ? parsed : parsed.toUTC();
    // An offset or "24:00" can push a time at either end of the four-digit years out of
    // them; kept, it would be written in a form that no longer reads back.
    const int year = expiry.date().year();
    if (year < 1 || year > 9999) {
        return std::nullopt;
    }
    return expiry;
}

QString isoText(const QDateTime& time) {
    // QDateTime holds milliseconds, so the three-decimal form is always exact and the
    // six-decimal form for microseconds never arises.
    static const QString kFormat = QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz");
    if (time.timeSpec() == Qt::LocalTime) {
        return time.toString(kFormat);
    }
    return time.toUTC().toString(kFormat) + QLatin1Char('Z');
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
    json["expiry"] = expiry && expiry->isValid() ? Json(toUtf8(isoText(*expiry))) : Json(nullptr);
    return json;
}

ProxyProfile ProxyProfile::withPassword(std::optional<QString> newPassword) const {
    ProxyProfile copy = *this;
    copy.password = std::move(newPassword);
    return copy;
}

} // namespace velmora
