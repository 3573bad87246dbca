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

QString countryCitySubtitle(const QString& countryName, const QString& countryCode,
                            const std::optional<QString>& parentName) {
    const QString region = parentName.value_or(QString()).trimmed();
    return (region.isEmpty() ? countryName : region) + QStringLiteral(", ") + countryCode;
}

QString cityMatchSubtitle(const QString& stateName, const QString& countryName) {
    return joinNonBlank({stateName, countryName});
}

} // namespace velmora
