#pragma once

#include "ui/texts/residential_texts.h"

#include <QString>
#include <optional>

namespace velmora {

// A favourite's place in words: city, region and country, the blank ones left out.
// The favourite's subtitle in the picker.
QString locationLabel(const LocationNames& names);

// A favourite row's title: the most precise of city, region and country it names.
QString favoriteTitle(const LocationNames& names);

// The name after a favourite's title: the next wider level it names ("Texas"
// for Austin in Texas); empty for a country.
QString favoriteParentName(const LocationNames& names);

// What a picker row's star or arrow button does to its place.
enum class LocationAction { AddFavorite, RemoveFavorite, Expand, Collapse };

// A star's or arrow's name for screen readers, naming the place by the row's title
// and the place it lies in: "Add Austin, Texas to favorites", "Expand United States".
QString locationActionName(LocationAction action, const QString& title, const QString& parentName);

// Subtitle of a city listed straight under its country: the city's region (the
// country's name when the city names none) and the country code.
QString countryCitySubtitle(const QString& countryName, const QString& countryCode,
                            const std::optional<QString>& parentName);

// Subtitle of a city found by search: the region it is listed under, when known,
// and its country.
QString cityMatchSubtitle(const QString& stateName, const QString& countryName);

} // namespace velmora
