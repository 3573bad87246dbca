#include "models/location.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace velmora {

namespace {

// Any one of these makes a map a location record of its own.
constexpr std::array<std::string_view, 10> kRecordKeys = {
    "name", "label", "title", "value", "country", "state", "region", "city", "code", "id",
};

// Wrapper objects keep their list under one of these, looked at in this order.
constexpr std::array<std::string_view, 8> kContainerKeys = {
    "items", "data", "results", "options", "countries", "states", "regions", "cities",
};

bool isRecord(const Json& map) {
    // Presence counts, even with null: {"name": null} is still a (nameless) record.
    return std::any_of(kRecordKeys.begin(), kRecordKeys.end(),
                       [&](std::string_view key) { return map.contains(key); });
}

const Json* firstPresent(const Json& map, std::initializer_list<std::string_view> keys) {
    for (std::string_view key : keys) {
        if (const Json* value = member(map, key)) {
            return value;
        }
    }
    return nullptr;
}

// The list a wrapper object keeps its entries under; nullptr when it has none.
const Json* containerOf(const Json& object) {
    for (std::string_view key : kContainerKeys) {
        const Json* inner = member(object, key);
        if (inner != nullptr && (inner->is_array() || inner->is_object())) {
            return inner;
        }
    }
    return nullptr;
}

Json mapOfScalar(const Json& value, const QString& key) {
    Json map = Json::object();
    map["name"] = toUtf8(textForm(value).value_or(QString()));
    if (!key.isEmpty()) {
        map["code"] = toUtf8(key);
    }
    return map;
}

// The first value under `keys` whose text is not blank, trimmed; otherwise the
// trimmed fallback. "_key" stands for the map's own "_key" member or, when it has
// none, the code its entry key gave it. A list or an object is no text: it would be
// written out whole, however deep it nests.
QString placeText(const Json& map, const QString& entryKey,
                  std::initializer_list<std::string_view> keys, const QString& fallback = {}) {
    for (std::string_view key : keys) {
        QString text;
        if (key == "_key" && !map.contains(key)) {
            text = entryKey.trimmed();
        } else if (const Json* value = member(map, key);
                   value != nullptr && !value->is_structured()) {
            text = textForm(*value).value_or(QString()).trimmed();
        }
        if (!text.isEmpty()) {
            return text;
        }
    }
    return fallback.trimmed();
}

std::optional<QString> parentOf(const Json& map, const std::optional<QString>& enclosing) {
    // A city that names its own region keeps it, whichever region it was listed under.
    QString own = placeText(map, {},
                            {"parent_name", "parentName", "state_name", "stateName", "state",
                             "region_name", "regionName", "region", "parent_state", "parentState",
                             "parent_region", "parentRegion"});
    if (!own.isEmpty()) {
        return own;
    }
    if (enclosing && !enclosing->trimmed().isEmpty()) {
        return enclosing;
    }
    return std::nullopt;
}

QList<LocationItem> readItems(const Json* source, const std::optional<QString>& parentName,
                              int level);

LocationItem readItem(const Json& map, const QString& entryKey,
                      const std::optional<QString>& parentName, int level) {
    // The name falls back to the code as written; only the stored code is upper-cased.
    const QString rawCode = placeText(
        map, entryKey, {"code", "state_code", "region_code", "city_code", "id", "_key", "value"});
    const QString name = placeText(
        map, entryKey, {"name", "label", "city", "state", "region", "title", "value"}, rawCode);
    return {
        .code = rawCode.toUpper(),
        .name = name,
        .parentName = parentOf(map, parentName),
        .cities = level < kMaxLocationItemLevel
                      ? readItems(firstPresent(map, {"cities", "city"}), name, level + 1)
                      : QList<LocationItem>{},
    };
}

QList<LocationItem> readItems(const Json* source, const std::optional<QString>& parentName,
                              int level) {
    QList<LocationItem> items;
    LocationMapCursor maps(source);
    items.reserve(static_cast<qsizetype>(maps.sizeHint()));
    while (const Json* map = maps.next()) {
        items.append(readItem(*map, maps.fallbackKey(), parentName, level));
    }
    return items;
}

// The parent name the reader gives the cities listed under a place of this name.
std::optional<QString> defaultParentUnder(const QString& enclosingName) {
    return enclosingName.trimmed().isEmpty() ? std::nullopt : std::optional(enclosingName);
}

Json itemsToJson(const QList<LocationItem>& items, const std::optional<QString>& defaultParent);

// parent_name only where the reader would not give the same by default.
Json itemToJson(const LocationItem& item, const std::optional<QString>& defaultParent) {
    Json json = Json::object();
    json["code"] = toUtf8(item.code);
    json["name"] = toUtf8(item.name);
    if (item.parentName && item.parentName != defaultParent) {
        json["parent_name"] = toUtf8(*item.parentName);
    }
    if (!item.cities.isEmpty()) {
        json["cities"] = itemsToJson(item.cities, defaultParentUnder(item.name));
    }
    return json;
}

Json itemsToJson(const QList<LocationItem>& items, const std::optional<QString>& defaultParent) {
    Json list = Json::array();
    for (const LocationItem& item : items) {
        list.push_back(itemToJson(item, defaultParent));
    }
    return list;
}

} // namespace

std::vector<Json> locationMaps(const Json& value, const QString& fallbackKey) {
    std::vector<Json> maps;
    LocationMapCursor cursor(&value, fallbackKey);
    while (const Json* map = cursor.next()) {
        maps.push_back(*map);
        if (!cursor.fallbackKey().isEmpty() && !map->contains("_key")) {
            maps.back()["_key"] = toUtf8(cursor.fallbackKey());
        }
    }
    return maps;
}

const LocationItem& LocationItem::empty() {
    static const LocationItem item;
    return item;
}

LocationItem LocationItem::fromJson(const Json& map, std::optional<QString> parentName) {
    return readItem(map, {}, parentName, 1);
}

bool LocationItem::operator==(const LocationItem& other) const {
    return code == other.code && name == other.name && parentName == other.parentName &&
           std::equal(cities.begin(), cities.end(), other.cities.begin(), other.cities.end());
}

Json LocationItem::toJson() const {
    return itemToJson(*this, std::nullopt);
}

LocationCountry LocationCountry::fromJson(const Json& map) {
    LocationCountryReader reader(map);
    while (!reader.atEnd()) {
        reader.readNext();
    }
    return reader.take();
}

LocationMapCursor::LocationMapCursor(const Json* source, QString sourceKey)
    : pending_(source)
    , pendingKey_(std::move(sourceKey)) {
    if (source == nullptr) {
        return;
    }
    const bool entries = source->is_array() || (source->is_object() && !isRecord(*source));
    sizeHint_ = entries ? source->size() : 1;
}

const Json* LocationMapCursor::next() {
    if (const Json* source = std::exchange(pending_, nullptr)) {
        if (const Json* map = visit(source, std::move(pendingKey_))) {
            return map;
        }
    }
    while (!walks_.empty()) {
        Walk& walk = walks_.back();
        if (walk.next == walk.container->size()) {
            walks_.pop_back();
            continue;
        }
        const size_t index = walk.next++;
        const Json& container = *walk.container; // visit may add walks and move this one
        const Json* map = nullptr;
        if (container.is_array()) {
            map = visit(&container[index], {});
        } else {
            const auto& entry = *(container.get_ref<const Json::object_t&>().begin() +
                                  static_cast<std::ptrdiff_t>(index));
            map = visit(&entry.second, fromUtf8(entry.first));
        }
        if (map != nullptr) {
            return map;
        }
    }
    return nullptr;
}

// A record or a bare text or number is a map at once; a list, or a map of code to
// entry, is walked later; a wrapper is stepped through here, however often wrapped.
const Json* LocationMapCursor::visit(const Json* value, QString key) {
    for (;;) {
        if (value->is_string() || value->is_number()) {
            made_ = mapOfScalar(*value, key);
            fallbackKey_.clear();
            return &made_;
        }
        if (!value->is_structured()) {
            return nullptr;
        }
        if (value->is_object() && isRecord(*value)) {
            fallbackKey_ = std::move(key);
            return value;
        }
        const Json* inner = value->is_object() ? containerOf(*value) : nullptr;
        if (inner == nullptr) {
            walks_.push_back({value});
            return nullptr;
        }
        // A wrapper's list is read without the wrapper's code.
        value = inner;
        key.clear();
    }
}

LocationCountryReader::LocationCountryReader(const Json& map)
    : states_(firstPresent(map, {"states", "regions", "state"}))
    , cities_(firstPresent(map, {"cities", "city"})) {
    country_.code =
        placeText(map, {}, {"code", "country_code", "iso", "cc", "id", "_key", "value"}).toUpper();
    country_.name =
        placeText(map, {}, {"name", "country", "label", "title", "value"}, country_.code);
    country_.states.reserve(static_cast<qsizetype>(states_.sizeHint()));
    country_.cities.reserve(static_cast<qsizetype>(cities_.sizeHint()));
}

void LocationCountryReader::readNext() {
    if (!statesDone_) {
        const Json* state = states_.next();
        statesDone_ = state == nullptr;
        if (state != nullptr) {
            country_.states.append(readItem(*state, states_.fallbackKey(), std::nullopt, 1));
            return;
        }
    }
    const Json* city = cities_.next();
    citiesDone_ = city == nullptr;
    if (city != nullptr) {
        country_.cities.append(readItem(*city, cities_.fallbackKey(), std::nullopt, 1));
    }
}

LocationCountry LocationCountryReader::take() {
    return std::move(country_);
}

Json LocationCountry::toJson() const {
    Json json = Json::object();
    json["code"] = toUtf8(code);
    json["name"] = toUtf8(name);
    json["states"] = itemsToJson(states, std::nullopt);
    json["cities"] = itemsToJson(cities, std::nullopt);
    return json;
}

CountryOption CountryOption::fromJson(const Json& map) {
    const QString countryCode =
        placeText(map, {}, {"code", "country_code", "iso", "cc", "id", "_key"}).toUpper();
    return {
        .countryCode = countryCode,
        .country = placeText(map, {}, {"name", "country", "label", "title", "value"}, countryCode),
    };
}

Json locationsToJson(const QList<LocationCountry>& countries) {
    Json list = Json::array();
    for (const LocationCountry& country : countries) {
        list.push_back(country.toJson());
    }
    return list;
}

std::string compactJson(const QList<LocationCountry>& countries) {
    return locationsToJson(countries).dump();
}

} // namespace velmora
