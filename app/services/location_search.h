#pragma once

#include "models/location_tree.h"

#include <QList>
#include <QString>
#include <memory>

namespace velmora {

// Countries, regions and cities of one catalogue that match a query, as places
// in that catalogue; records for them are built only for what is shown.
struct LocationSearchResults {
    static constexpr qsizetype kMaxCountries = 40;
    static constexpr qsizetype kMaxStates = 80;
    static constexpr qsizetype kMaxCities = 120;

    std::shared_ptr<const LocationTree> tree = LocationTree::empty();
    QList<LocationTree::Index> countries;
    QList<LocationTree::Index> states; // regions
    QList<LocationTree::Index> cities; // with their country and region in the tree

    bool isEmpty() const { return countries.isEmpty() && states.isEmpty() && cities.isEmpty(); }
};

// Countries, regions and cities whose name (or code, or for a country a common
// other name such as "UK") holds the query, compared with case and diacritics
// folded. Best matches first: exact, then prefix, then anywhere; among equally
// good ones larger cities first, then by name, country and region. A code counts
// as an exact hit only for queries of two characters or more, and holds a query
// only of three or more. The same region or city listed twice is listed once;
// each group is capped.
LocationSearchResults searchLocations(const std::shared_ptr<const LocationTree>& tree,
                                      const QString& query);

} // namespace velmora
