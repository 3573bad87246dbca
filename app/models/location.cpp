#include "models/location.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string_view>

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

void append(std::vector<Json>& maps, std::vector<Json>&& more) {
    maps.insert(maps.end(), std::make_move_iterator(more.begin()),
                std::make_move_iterator(more.end()));
}

std::vector<Json> mapsOfScalar(const Json& value, const QString& fallbackKey) {
    Json map = Json::object();
    map["name"] = toUtf8(textForm(value).value_or(QString()));
    if (!fallbackKey.isEmpty()) {
        map["code"] = toUtf8(fallbackKey);
    }
    return {std::move(map)};
}

std::vector<Json> mapsOfObject(const Json& object, const QString& fallbackKey) {
    // "_key" is not a record key, so the source can be tested before anything is
    // copied; a wrapper around a whole catalogue is then never copied at all.
    if (isRecord(object)) {
        Json copy = object;
        if (!fallbackKey.isEmpty() && !copy.contains("_key")) {
            copy["_key"] = toUtf8(fallbackKey);
        }
        return {std::move(copy)};
    }
    for (std::string_view key : kContainerKeys) {
        const Json* inner = member(object, key);
        if (inner != nullptr && (inner->is_array() || inner->is_object())) {
            return locationMaps(*inner);
        }
    }
    // A map of code to name or to record: each entry's key is its fallback code.
    std::vector<Json> maps;
    for (const auto& [key, entry] : object.items()) {
        append(maps, locationMaps(entry, fromUtf8(key)));
    }
    return maps;
}

std::vector<Json> mapsOfList(const Json& list) {
    std::vector<Json> maps;
    for (const Json& element : list) {
        append(maps, locationMaps(element));
    }
    return maps;
}

QList<LocationItem> readItems(const Json* source, const std::optional<QString>& parentName) {
    QList<LocationItem> items;
    LocationMapCursor maps(source);
    items.reserve(static_cast<qsizetype>(maps.sizeHint()));
    while (const Json* map = maps.next()) {
        items.append(LocationItem::fromJson(*map, parentName));
    }
    return items;
}

Json itemsToJson(const QList<LocationItem>& items) {
    Json list = Json::array();
    for (const LocationItem& item : items) {
        list.push_back(item.toJson());
    }
    return list;
}

std::optional<QString> parentOf(const Json& map, const std::optional<QString>& enclosing) {
    // A city that names its own region keeps it, whichever region it was listed under.
    QString own = locationText(map, {"parent_name", "parentName", "state_name", "stateName",
                                     "state", "region_name", "regionName", "region", "parent_state",
                                     "parentState", "parent_region", "parentRegion"});
    if (!own.isEmpty()) {
        return own;
    }
    if (enclosing && !enclosing->trimmed().isEmpty()) {
        return enclosing;
    }
    return std::nullopt;
}

} // namespace

std::vector<Json> locationMaps(const Json& value, const QString& fallbackKey) {
    if (value.is_string() || value.is_number()) {
        return mapsOfScalar(value, fallbackKey);
    }
    if (value.is_object()) {
        return mapsOfObject(value, fallbackKey);
    }
    if (value.is_array()) {
        return mapsOfList(value);
    }
    return {};
}

const LocationItem& LocationItem::empty() {
    static const LocationItem item;
    return item;
}

LocationItem LocationItem::fromJson(const Json& map, std::optional<QString> parentName) {
    // The name falls back to the code as written; only the stored code is upper-cased.
    const QString rawCode = locationText(
        map, {"code", "state_code", "region_code", "city_code", "id", "_key", "value"});
    const QString name =
        locationText(map, {"name", "label", "city", "state", "region", "title", "value"}, rawCode);
    return {
        .code = rawCode.toUpper(),
        .name = name,
        .parentName = parentOf(map, parentName),
        .cities = readItems(firstPresent(map, {"cities", "city"}), name),
    };
}

bool LocationItem::operator==(const LocationItem& other) const {
    return code == other.code && name == other.name && parentName == other.parentName &&
           std::equal(cities.begin(), cities.end(), other.cities.begin(), other.cities.end());
}

Json LocationItem::toJson() const {
    Json json = Json::object();
    json["code"] = toUtf8(code);
    json["name"] = toUtf8(name);
    if (parentName) {
        json["parent_name"] = toUtf8(*parentName);
    }
    if (!cities.isEmpty()) {
        json["cities"] = itemsToJson(cities);
    }
    return json;
}

LocationCountry LocationCountry::fromJson(const Json& map) {
    LocationCountryReader reader(map);
    while (!reader.atEnd()) {
        reader.readNext();
    }
    return reader.take();
}

LocationMapCursor::LocationMapCursor(const Json* source) {
    if (source != nullptr && source->is_array()) {
        list_ = source;
    } else if (source != nullptr) {
        built_ = locationMaps(*source);
    }
}

const Json* LocationMapCursor::next() {
    while (nextBuilt_ == built_.size() && list_ != nullptr && nextElement_ < list_->size()) {
        const Json& element = (*list_)[nextElement_++];
        // locationMaps would give an unchanged copy of such an element.
        if (element.is_object() && isRecord(element)) {
            return &element;
        }
        built_ = locationMaps(element);
        nextBuilt_ = 0;
    }
    return nextBuilt_ < built_.size() ? &built_[nextBuilt_++] : nullptr;
}

size_t LocationMapCursor::sizeHint() const {
    return list_ != nullptr ? list_->size() : built_.size();
}

LocationCountryReader::LocationCountryReader(const Json& map)
    : states_(firstPresent(map, {"states", "regions", "state"}))
    , cities_(firstPresent(map, {"cities", "city"})) {
    country_.code =
        locationText(map, {"code", "country_code", "iso", "cc", "id", "_key", "value"}).toUpper();
    country_.name =
        locationText(map, {"name", "country", "label", "title", "value"}, country_.code);
    country_.states.reserve(static_cast<qsizetype>(states_.sizeHint()));
    country_.cities.reserve(static_cast<qsizetype>(cities_.sizeHint()));
}

void LocationCountryReader::readNext() {
    if (!statesDone_) {
        const Json* state = states_.next();
        statesDone_ = state == nullptr;
        if (state != nullptr) {
            country_.states.append(LocationItem::fromJson(*state));
            return;
        }
    }
    const Json* city = cities_.next();
    citiesDone_ = city == nullptr;
    if (city != nullptr) {
        country_.cities.append(LocationItem::fromJson(*city));
    }
}

LocationCountry LocationCountryReader::take() {
    return std::move(country_);
}

Json LocationCountry::toJson() const {
    Json json = Json::object();
    json["code"] = toUtf8(code);
    json["name"] = toUtf8(name);
    json["states"] = itemsToJson(states);
    json["cities"] = itemsToJson(cities);
    return json;
}

CountryOption CountryOption::fromJson(const Json& map) {
    const QString countryCode =
        locationText(map, {"code", "country_code", "iso", "cc", "id", "_key"}).toUpper();
    return {
        .countryCode = countryCode,
        .country = locationText(map, {"name", "country", "label", "title", "value"}, countryCode),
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
