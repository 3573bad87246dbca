#pragma once

#include "models/location.h"

#include <QList>

namespace velmora {

// Folds `incoming` into `base`: entries of both sides are matched by upper-cased
// country code; the incoming side decides codes, names and order, and countries
// known only to `base` follow in their own order. Regions and cities of matched
// countries are merged with mergeLocationItems.
QList<LocationCountry> mergeLocationTrees(const QList<LocationCountry>& base,
                                          const QList<LocationCountry>& incoming);

// The same for regions or cities, matched by the lower-cased trimmed code, or the
// name (trimmed, lower-cased, inner white space folded) when there is no code; an
// item with a code and one without meet by name (see ItemMatcher). A merged item
// keeps the base's code and parent name when the incoming one has none, and merges
// its cities in turn.
QList<LocationItem> mergeLocationItems(const QList<LocationItem>& base,
                                       const QList<LocationItem>& incoming);

} // namespace velmora
