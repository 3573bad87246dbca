#include "ui/texts/picker_texts.h"

#include "ui/texts/text_format.h"

namespace velmora {

QString locationLabel(const LocationNames& names) {
    return joinNonBlank({names.city, names.state, names.countryName});
}

QString favoriteTitle(const LocationNames& names) {
    for (const QString& name : {names.city, names.state, names.countryName}) {
        if (!name.trimmed().isEmpty()) {
            return name.trimmed();
        }
    }
    return {};
}

QString countryCitySubtitle(const LocationCountry& country, const LocationItem& city) {
    const QString region = city.parentName.value_or(QString()).trimmed();
    return (region.isEmpty() ? country.name : region) + QStringLiteral(", ") + country.code;
}

QString cityMatchSubtitle(const LocationCityMatch& match) {
    return joinNonBlank({match.stateName(), match.country.name});
}

} // namespace velmora
