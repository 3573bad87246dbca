#include "models/saved_location.h"

#include <QStringList>

namespace velmora {

QString SavedLocation::key() const {
    return countryCode + QLatin1Char('|') + state.toLower() + QLatin1Char('|') + city.toLower();
}

bool SavedLocation::samePlace(const SavedLocation& other) const {
    return key() == other.key() && sameCode(cityCode, other.cityCode);
}

bool SavedLocation::sameCode(const QString& a, const QString& b) {
    return a.isEmpty() || b.isEmpty() || a.compare(b, Qt::CaseInsensitive) == 0;
}

SavedLocation SavedLocation::fromJson(const Json& object) {
    return {
        .countryName =
            memberText(object, "country_name").value_or(QStringLiteral("Unknown country")),
        .countryCode = memberText(object, "country_code").value_or(QString()),
        .state = memberText(object, "state").value_or(QString()),
        .city = memberText(object, "city").value_or(QString()),
        .stateCode = memberText(object, "state_code").value_or(QString()),
        .cityCode = memberText(object, "city_code").value_or(QString()),
    };
}

void SavedLocation::writeTo(Json& object) const {
    object["country_name"] = toUtf8(countryName);
    object["country_code"] = toUtf8(countryCode);
    object["state"] = toUtf8(state);
    object["city"] = toUtf8(city);
    // Only places that have codes carry them, so earlier records read the same.
    if (!stateCode.isEmpty()) {
        object["state_code"] = toUtf8(stateCode);
    }
    if (!cityCode.isEmpty()) {
        object["city_code"] = toUtf8(cityCode);
    }
}

RecentConnection RecentConnection::fromJson(const Json& object) {
    const std::optional<QString> text = memberText(object, "connected_at");
    const std::optional<QDateTime> time = text ? parseIsoDateTime(*text, true) : std::nullopt;
    return {SavedLocation::fromJson(object), time.value_or(QDateTime::currentDateTime())};
}

Json RecentConnection::toJson() const {
    Json object = Json::object();
    writeTo(object);
    object["connected_at"] = toUtf8(isoDateTimeText(connectedAt.toLocalTime()));
    return object;
}

FavoriteLocation FavoriteLocation::fromJson(const Json& object) {
    return {SavedLocation::fromJson(object)};
}

Json FavoriteLocation::toJson() const {
    Json object = Json::object();
    writeTo(object);
    return object;
}

QString placeLabel(const QString& city, const QString& state, const QString& country) {
    QStringList parts;
    for (const QString& part : {city, state, country}) {
        if (!part.trimmed().isEmpty()) {
            parts.append(part.trimmed());
        }
    }
    return parts.join(QStringLiteral(", "));
}

QString FavoriteLocation::locationLabel() const {
    return placeLabel(city, state, countryName);
}

} // namespace velmora
