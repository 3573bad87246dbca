#pragma once

#include "models/location.h"

#include <QString>
#include <optional>

namespace velmora {

// The residential selection as the residential state holder keeps it.
struct LocationSelection {
    std::optional<CountryOption> country;
    std::optional<LocationItem> state;
    std::optional<LocationItem> city;
};

// The names a favourite or a recent connection keeps of its place.
struct LocationNames {
    QString countryName;
    QString state;
    QString city;
};

// The first two words of the trimmed text, joined by one space.
QString firstWords(const QString& text);

// The chosen place in words: "Austin, Texas, United States", "Bavaria, Germany",
// the country alone when neither region nor city is chosen.
QString targetLabel(const LocationSelection& selection);

// The panel's target line: targetLabel, or a prompt while no country is chosen.
QString targetLine(const LocationSelection& selection);

// The location row's short form: a city with its region abbreviated ("Austin, TX"),
// otherwise targetLabel.
QString selectorTargetLabel(const LocationSelection& selection);

// The location row's title: selectorTargetLabel, or a prompt while no country is chosen.
QString selectorTitle(const LocationSelection& selection);

// Two capitals for a region: its two-letter code, else the initials of its name's
// first two words ("New York" NY, "District of Columbia" DC), else the first two
// letters of a one-word name; empty when nothing is left.
QString regionAbbreviation(const QString& code, const QString& name);

// The panel's status title, paused first, then connected, then connecting.
QString residentialStatusTitle(bool connected, bool busy, bool paused);

// A recent connection tile's subtitle: region and city, or "Country level".
QString recentTileSubtitle(const LocationNames& names);

} // namespace velmora
