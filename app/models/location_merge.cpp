#include "models/location_merge.h"

#include <QHash>
#include <QSet>

namespace velmora {

namespace {

QString countryKey(const LocationCountry& country) {
    return country.code.toUpper();
}

QString itemKey(const LocationItem& item) {
    const QString code = item.code.trimmed();
    return (code.isEmpty() ? item.name.trimmed() : code).toLower();
}

LocationCountry mergedCountry(const LocationCountry& base, const LocationCountry& incoming) {
    return {
        .code = incoming.code,
        .name = incoming.name,
        .states = mergeLocationItems(base.states, incoming.states),
        .cities = mergeLocationItems(base.cities, incoming.cities),
    };
}

LocationItem mergedItem(const LocationItem& base, const LocationItem& incoming) {
    return {
        .code = incoming.code,
        .name = incoming.name,
        .parentName = incoming.parentName ? incoming.parentName : base.parentName,
        .cities = mergeLocationItems(base.cities, incoming.cities),
    };
}

// Incoming entries in their order, each merged with the base entry of its key;
// then the base entries whose key the incoming side does not have.
template <typename Node, typename KeyOf, typename Merge>
QList<Node> mergeByKey(const QList<Node>& base, const QList<Node>& incoming, KeyOf keyOf,
                       Merge merge) {
    if (base.isEmpty()) {
        return incoming;
    }
    if (incoming.isEmpty()) {
        return base;
    }
    QHash<QString, qsizetype> indexOfKey; // a later duplicate in base wins
    indexOfKey.reserve(base.size());
    for (qsizetype i = 0; i < base.size(); ++i) {
        indexOfKey.insert(keyOf(base[i]), i);
    }
    QSet<QString> seen;
    QList<Node> merged;
    merged.reserve(base.size() + incoming.size());
    for (const Node& node : incoming) {
        const QString key = keyOf(node);
        seen.insert(key);
        const auto found = indexOfKey.constFind(key);
        merged.append(found == indexOfKey.cend() ? node : merge(base[*found], node));
    }
    for (const Node& node : base) {
        if (!seen.contains(keyOf(node))) {
            merged.append(node);
        }
    }
    return merged;
}

} // namespace

QList<LocationCountry> mergeLocationTrees(const QList<LocationCountry>& base,
                                          const QList<LocationCountry>& incoming) {
    return mergeByKey(base, incoming, countryKey, mergedCountry);
}

QList<LocationItem> mergeLocationItems(const QList<LocationItem>& base,
                                       const QList<LocationItem>& incoming) {
    return mergeByKey(base, incoming, itemKey, mergedItem);
}

} // namespace velmora
