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

// Subtitle of a city listed straight under its country: the city's region (the
// country's name when the city names none) and the country code.
QString countryCitySubtitle(const QString& countryName, const QString& countryCode,
                            const std::optional<QString>& parentName);

// Subtitle of a city found by search: the region it is listed under, when known,
// and its country.
QString cityMatchSubtitle(const QString& stateName, const QString& countryName);

} // namespace velmora
