#pragma once

#include "models/location.h"
#include "services/location_search.h"
#include "ui/texts/residential_texts.h"

#include <QString>

namespace velmora {

// A favourite's place in words: city, region and country, the blank ones left out.
// The favourite's subtitle in the picker.
QString locationLabel(const LocationNames& names);

// A favourite row's title: the most precise of city, region and country it names.
QString favoriteTitle(const LocationNames& names);

// Subtitle of a city listed straight under its country: the city's region (the
// country's name when the city names none) and the country code.
QString countryCitySubtitle(const LocationCountry& country, const LocationItem& city);

// Subtitle of a city found by search: its region, when known, and its country.
QString cityMatchSubtitle(const LocationCityMatch& match);

} // namespace velmora
