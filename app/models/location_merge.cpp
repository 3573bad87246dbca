#include "models/location_merge.h"

#include "models/location_text.h"

#include <QHash>
#include <QSet>
#include <optional>
#include <vector>

namespace velmora {

namespace {

QString countryKey(const LocationCountry& country) {
    return country.code.toUpper();
}

QString codeKey(const LocationItem& item) {
    return item.code.trimmed().toLower();
}

QString nameKey(const LocationItem& item) {
    return normalizeLocationText(item.name);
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
        // An item without a code met one with a code: the code stays, since the
        // service is asked for a place by its code.
        .code = incoming.code.trimmed().isEmpty() ? base.code : incoming.code,
        .name = incoming.name,
        .parentName = incoming.parentName ? incoming.parentName : base.parentName,
        .cities = mergeLocationItems(base.cities, incoming.cities),
    };
}

// Countries meet by code. A later duplicate in the base is the one merged, and
// every base entry of a code the incoming side has is left out.
class CountryMatcher {
public:
    explicit CountryMatcher(const QList<LocationCountry>& base)
        : base_(base) {
        indexOfKey_.reserve(base.size());
        for (qsizetype i = 0; i < base.size(); ++i) {
            indexOfKey_.insert(countryKey(base[i]), i);
        }
    }

    std::optional<qsizetype> match(const LocationCountry& incoming) {
        const QString key = countryKey(incoming);
        seen_.insert(key);
        const auto found = indexOfKey_.constFind(key);
        return found == indexOfKey_.cend() ? std::nullopt : std::optional(*found);
    }

    bool follows(qsizetype i) const { return !seen_.contains(countryKey(base_[i])); }

private:
    const QList<LocationCountry>& base_;
    QHash<QString, qsizetype> indexOfKey_;
    QSet<QString> seen_;
};

// Regions and cities of one list meet as follows:
// - an item with a code meets the base item of that code, and one without a code
//   the base item without a code of its name; a later duplicate in the base is the
//   one merged, and every base item of a code (or, without one, a name) the
//   incoming side has is left out;
// - when that finds nothing, an item with a code meets a base item without one of
//   its name, and an item without a code a base item with one of its name: caches
//   written before cities had codes hold them without. Of several such base items
//   (two towns of one name, told apart by their codes) it takes the first one no
//   other incoming item has taken, so that each is taken once.
// Two items of one name with different codes never meet.
class ItemMatcher {
public:
    explicit ItemMatcher(const QList<LocationItem>& base)
        : base_(base)
        , taken_(static_cast<size_t>(base.size()), false) {
        for (qsizetype i = 0; i < base.size(); ++i) {
            const QString code = codeKey(base[i]);
            if (code.isEmpty()) {
                uncodedByName_[nameKey(base[i])].append(i);
            } else {
                byCode_.insert(code, i);
                codedByName_[nameKey(base[i])].append(i);
            }
        }
    }

    std::optional<qsizetype> match(const LocationItem& incoming) {
        std::optional<qsizetype> found = sameKind(incoming);
        if (!found) {
            found = firstUntaken(codeKey(incoming).isEmpty() ? codedByName_ : uncodedByName_,
                                 nameKey(incoming));
        }
        if (found) {
            taken_[static_cast<size_t>(*found)] = true;
        }
        return found;
    }

    bool follows(qsizetype i) const {
        const LocationItem& item = base_[i];
        const QString code = codeKey(item);
        return !taken_[static_cast<size_t>(i)] &&
               !(code.isEmpty() ? seenNames_.contains(nameKey(item)) : seenCodes_.contains(code));
    }

private:
    using IndexesByName = QHash<QString, QList<qsizetype>>;

    std::optional<qsizetype> sameKind(const LocationItem& incoming) {
        const QString code = codeKey(incoming);
        if (!code.isEmpty()) {
            seenCodes_.insert(code);
            const auto found = byCode_.constFind(code);
            return found == byCode_.cend() ? std::nullopt : std::optional(*found);
        }
        const QString name = nameKey(incoming);
        seenNames_.insert(name);
        const QList<qsizetype> named = uncodedByName_.value(name);
        return named.isEmpty() ? std::nullopt : std::optional(named.back());
    }

    std::optional<qsizetype> firstUntaken(const IndexesByName& byName, const QString& name) const {
        for (qsizetype i : byName.value(name)) {
            if (!taken_[static_cast<size_t>(i)]) {
                return i;
            }
        }
        return std::nullopt;
    }

    const QList<LocationItem>& base_;
    QHash<QString, qsizetype> byCode_;
    IndexesByName codedByName_;
    IndexesByName uncodedByName_;
    QSet<QString> seenCodes_;
    QSet<QString> seenNames_;
    std::vector<bool> taken_;
};

// Incoming entries in their order, each merged with the base entry it meets; then
// the base entries that follow, in their order.
template <typename Node, typename Matcher, typename Merge>
QList<Node> mergeInOrder(const QList<Node>& base, const QList<Node>& incoming, Merge merge) {
    if (base.isEmpty()) {
        return incoming;
    }
    if (incoming.isEmpty()) {
        return base;
    }
    Matcher matcher(base);
    QList<Node> merged;
    merged.reserve(base.size() + incoming.size());
    for (const Node& node : incoming) {
        const std::optional<qsizetype> found = matcher.match(node);
        merged.append(found ? merge(base[*found], node) : node);
    }
    for (qsizetype i = 0; i < base.size(); ++i) {
        if (matcher.follows(i)) {
            merged.append(base[i]);
        }
    }
    return merged;
}

} // namespace

QList<LocationCountry> mergeLocationTrees(const QList<LocationCountry>& base,
                                          const QList<LocationCountry>& incoming) {
    return mergeInOrder<LocationCountry, CountryMatcher>(base, incoming, mergedCountry);
}

QList<LocationItem> mergeLocationItems(const QList<LocationItem>& base,
                                       const QList<LocationItem>& incoming) {
    return mergeInOrder<LocationItem, ItemMatcher>(base, incoming, mergedItem);
}

} // namespace velmora
