/*
 * Builds the location picker's row titles, subtitles and screen-reader names from city, state and
 * country names. favoriteTitle and favoriteParentName walk the same city, state, country order and
 * skip blanks. So the parent is always the next named level after the title.
 */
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

// For a blank city, state "Texas" and country "United States", the title is Texas and this returns
// "United States"; a lone country returns empty.
QString favoriteParentName(const LocationNames& names) {
    bool titlePassed = false;
    for (const QString& name : {names.city, names.state, names.countryName}) {
        if (name.trimmed().isEmpty()) {
            continue;
        }
        if (titlePassed) {
            return name.trimmed();
        }
        titlePassed = true;
    }
    return {};
}

QString locationActionName(LocationAction action, const QString& title, const QString& parentName) {
    // An empty parent leaves just the title, so "Expand United States" gets no trailing comma.
    const QString place = joinNonBlank({title, parentName});
    switch (action) {
    case LocationAction::AddFavorite:
        return QStringLiteral("Add %1 to favorites").arg(place);
    case LocationAction::RemoveFavorite:
        return QStringLiteral("Remove %1 from favorites").arg(place);
    case LocationAction::Expand:
        return QStringLiteral("Expand %1").arg(place);
    case LocationAction::Collapse:
        return QStringLiteral("Collapse %1").arg(place);
    }
    return {};
}

QString countryCitySubtitle(const QString& countryName, const QString& countryCode,
                            const std::optional<QString>& parentName) {
    // A missing or blank region falls back to the country name. Unlike the joinNonBlank subtitles,
    // the comma and code are always appended.
    const QString region = parentName.value_or(QString()).trimmed();
    return (region.isEmpty() ? countryName : region) + QStringLiteral(", ") + countryCode;
}

QString cityMatchSubtitle(const QString& stateName, const QString& countryName) {
    return joinNonBlank({stateName, countryName});
}

} // namespace velmora
