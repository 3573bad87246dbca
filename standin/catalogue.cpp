/*
 * Loads the chosen countries of a one-country-per-line catalogue file, folds a fixture's
 * hand-written entries into them, writes them back in the file's own shape and indexes their
 * region and city codes. readCatalogue reads the code from each line's fixed prefix, skips
 * unselected countries unparsed, and feeds the rest to a SAX reader that fills a CatalogueCountry
 * directly. mergeHandWritten turns each accepted list shape into Listed items, insists on codes,
 * and uses placeFor to rename or append. PlaceIndex keeps upper-cased country codes to region
 * codes ("" for the country's own list) to city codes, and upper-cases every lookup.
 */
#include "catalogue.h"

#include "fixture.h"
#include "validation.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string_view>

namespace velmora::standin {

namespace {

// A missing key or a non-string value gives an empty text, which callers read as "not given".
std::string textOf(const Json& object, const char* key) {
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : "";
}

// Reads one line of the catalogue file straight into a CatalogueCountry: a JSON tree of
// it would cost several times as long, which every start of the stand-in would wait for.
class CountryReader final : public nlohmann::json_sax<Json> {
public:
    CatalogueCountry country;
    std::string error;

    // Each object or array pushes one frame and each end pops it, so frames_.back() is always the
    // container being read. The outermost object is the country; an object directly in the states
    // array is a region and appends a new CatalogueRegion; an object under "cities" of a country
    // or region is a city map; anything else is other and its contents are ignored.
    bool start_object(std::size_t) override {
        Kind kind = Kind::other;
        if (frames_.empty()) {
            kind = Kind::country;
        } else if (frames_.back().kind == Kind::states) {
            kind = Kind::region;
            country.states.emplace_back();
        } else if (inCountryOrRegion() && frames_.back().key == "cities") {
            kind = Kind::cities;
        }
        frames_.push_back({kind, ""});
        return true;
    }
    // Only the array under the country's own "states" key counts; a "states" array anywhere else
    // is other.
    bool start_array(std::size_t) override {
        const bool states = !frames_.empty() && frames_.back().kind == Kind::country &&
                            frames_.back().key == "states";
        frames_.push_back({states ? Kind::states : Kind::other, ""});
        return true;
    }
    bool end_object() override { return pop(); }
    bool end_array() override { return pop(); }
    // The key stays in the frame until the next key replaces it; string values are read against
    // it.
    bool key(string_t& key) override {
        frames_.back().key = std::move(key);
        return true;
    }
    bool string(string_t& value) override {
        const Frame& frame = frames_.back();
        if (frame.kind == Kind::cities) {
            // In a city map the key is the city's code and the value its name; the frame below
            // tells whether the map belongs to a region or to the country.
            citiesOf(frames_[frames_.size() - 2].kind).push_back({frame.key, std::move(value)});
        } else if (inCountryOrRegion()) {
            const bool region = frame.kind == Kind::region;
            // Of an object's strings only "code" and "name" are kept; any other string member is
            // dropped.
            if (frame.key == "code") {
                (region ? country.states.back().code : country.code) = std::move(value);
            } else if (frame.key == "name") {
                (region ? country.states.back().name : country.name) = std::move(value);
            }
        }
        return true;
    }
    // Non-string scalars are skipped; returning true keeps the parse going.
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    // Returning false stops sax_parse, which then returns false, and readCatalogue reports the
    // kept message.
    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& exception) override {
        error = exception.what();
        return false;
    }

private:
    enum class Kind { country, states, region, cities, other };
    struct Frame {
        Kind kind;
        std::string key; // the member being read, in an object
    };

    bool inCountryOrRegion() const {
        return frames_.back().kind == Kind::country || frames_.back().kind == Kind::region;
    }
    std::vector<CataloguePlace>& citiesOf(Kind holder) {
        return holder == Kind::region ? country.states.back().cities : country.cities;
    }
    bool pop() {
        frames_.pop_back();
        return true;
    }

    std::vector<Frame> frames_;
};

// A region or city of a hand-written list. `name` is empty when the list gives none.
struct Listed {
    std::string code;
    std::string name;
    // Points into the hand-written JSON, so a Listed must not outlive it. A null "cities" member
    // is treated as absent.
    const Json* cities = nullptr;
};

// The code comes from the record's "code" member, otherwise from the key it sat under; array
// elements pass "", so a record there without a code stays codeless.
Listed record(const Json& object, const std::string& key) {
    Listed listed{textOf(object, "code"), textOf(object, "name")};
    if (listed.code.empty()) {
        listed.code = key;
    }
    if (auto cities = object.find("cities"); cities != object.end() && !cities->is_null()) {
        listed.cities = &*cities;
    }
    return listed;
}

// The shapes the app reads a list in: records and bare names in an array, or an object
// whose keys are codes and whose values are names or records.
std::vector<Listed> readListed(const Json& list) {
    std::vector<Listed> items;
    if (list.is_array()) {
        for (const Json& element : list) {
            if (element.is_string()) {
                // A bare name in an array gets no code, so coded() rejects it; elements that are
                // neither strings nor objects are skipped.
                items.push_back({"", element.get<std::string>()});
            } else if (element.is_object()) {
                items.push_back(record(element, ""));
            }
        }
    } else if (list.is_object()) {
        for (const auto& [key, value] : list.items()) {
            // In the object form the key is the code; a string value is the name, and any other
            // non-object value gives no name.
            items.push_back(value.is_object()
                                ? record(value, key)
                                : Listed{key, value.is_string() ? value.get<std::string>() : ""});
        }
    }
    for (Listed& item : items) {
        // Upper-cased before placeFor compares them with the catalogue's codes.
        item.code = upperCase(item.code);
    }
    return items;
}

// Hands the item back unchanged, so it can go straight into placeFor.
const Listed& coded(const Listed& item, const std::string& where) {
    if (item.code.empty()) {
        throw FixtureError(where + " has \"" + item.name +
                           "\" without a code; a country from the catalogue needs codes");
    }
    return item;
}

// The place of `list` with the item's code, added at the end when there is none; named
// after the item when it has a name.
template <typename Place> Place& placeFor(std::vector<Place>& list, const Listed& item) {
    // Example: for item {"X1", ""} not in the list, {"X1", "X1"} is appended; if "X1" is already
    // there, its name stays as it was.
    auto found = std::find_if(list.begin(), list.end(),
                              [&](const Place& place) { return place.code == item.code; });
    if (found == list.end()) {
        list.push_back({});
        found = std::prev(list.end());
        found->code = item.code;
        found->name = item.code;
    }
    if (!item.name.empty()) {
        found->name = item.name;
    }
    return *found;
}

void mergeCities(std::vector<CataloguePlace>& cities, const Json& handWritten,
                 const std::string& where) {
    for (const Listed& city : readListed(handWritten)) {
        // The place is not used further: a city has only a code and a name, so finding or adding
        // it is the whole merge.
        placeFor(cities, coded(city, where));
    }
}

void appendQuoted(std::string& out, const std::string& text) {
    // Hardly a name needs escaping; the few that do go through the JSON library.
    const bool plain = std::none_of(text.begin(), text.end(), [](unsigned char c) {
        return c < 0x20 || c == '"' || c == '\\';
    });
    if (plain) {
        out += '"';
        out += text;
        out += '"';
    } else {
        out += serialized(Json(text));
    }
}

void appendCities(std::string& out, const std::vector<CataloguePlace>& cities) {
    out += '{';
    for (const CataloguePlace& city : cities) {
        // The last character is '{' only right after the opening brace, because appendQuoted
        // always ends with a quote; so every city but the first gets a comma.
        if (out.back() != '{') {
            out += ',';
        }
        appendQuoted(out, city.code);
        out += ':';
        appendQuoted(out, city.name);
    }
    out += '}';
}

// A set, so codes that repeat within a list or across add() calls collapse into one.
void addCities(std::set<std::string>& codes, const std::vector<CataloguePlace>& cities) {
    for (const CataloguePlace& city : cities) {
        codes.insert(city.code);
    }
}

} // namespace

std::string upperCase(std::string value) {
    // Each byte goes through unsigned char, so bytes above 0x7F are valid arguments to
    // std::toupper.
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return value;
}

bool CatalogueSelection::contains(const std::string& country) const {
    // Only the argument is upper-cased, so the selection's own codes must already be upper case to
    // match.
    return all || countries.contains(upperCase(country));
}

std::vector<CatalogueCountry> readCatalogue(const std::string& path,
                                            const CatalogueSelection& selection) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw FixtureError("cannot read the location catalogue " + path);
    }
    // The builder writes one country a line, code first: {"code":"US",...}, between the
    // lines "[" and "]". A country that is not served is skipped unread.
    static constexpr std::string_view kCountryStart = "{\"code\":\"";
    std::vector<CatalogueCountry> countries;
    std::string line;
    for (size_t number = 1; std::getline(in, line); ++number) {
        const std::string where =
            "line " + std::to_string(number) + " of the location catalogue " + path;
        // The lines that open and close the array carry no country.
        if (line == "[" || line == "]") {
            continue;
        }
        if (!line.starts_with(kCountryStart)) {
            throw FixtureError(where + " is not one country");
        }
        const size_t codeEnd = line.find('"', kCountryStart.size());
        // Unselected countries are skipped before parsing, so a broken line is noticed only when
        // its country is served.
        if (!selection.contains(
                line.substr(kCountryStart.size(), codeEnd - kCountryStart.size()))) {
            continue;
        }
        // The comma separating this line's object from the next is dropped, so the line alone is
        // one JSON value.
        if (line.ends_with(",")) {
            line.pop_back();
        }
        // A fresh reader for each line, so its frame stack and country start empty.
        CountryReader reader;
        if (!Json::sax_parse(line, &reader)) {
            throw FixtureError(where + " is not valid JSON: " + reader.error);
        }
        countries.push_back(std::move(reader.country));
    }
    return countries;
}

void mergeHandWritten(CatalogueCountry& country, const Json& handWritten,
                      const std::string& where) {
    // An empty or non-string name keeps the catalogue's.
    if (const std::string name = textOf(handWritten, "name"); !name.empty()) {
        country.name = name;
    }
    if (auto states = handWritten.find("states"); states != handWritten.end()) {
        for (const Listed& region : readListed(*states)) {
            // The region is found or appended before its cities are merged, and its code goes into
            // `where` for errors.
            CatalogueRegion& state = placeFor(country.states, coded(region, where + ".states"));
            if (region.cities != nullptr) {
                mergeCities(state.cities, *region.cities,
                            where + ".states." + region.code + ".cities");
            }
        }
    }
    if (auto cities = handWritten.find("cities"); cities != handWritten.end()) {
        mergeCities(country.cities, *cities, where + ".cities");
    }
}

std::string catalogueText(const CatalogueCountry& country) {
    // Keys are written in the order code, name, states, cities, so the text starts with the prefix
    // readCatalogue looks for. A region's cities are left out when empty; the country's are always
    // written, as {} when empty.
    std::string out = "{\"code\":";
    appendQuoted(out, country.code);
    out += ",\"name\":";
    appendQuoted(out, country.name);
    out += ",\"states\":[";
    for (const CatalogueRegion& state : country.states) {
        out += out.back() == '[' ? "{\"code\":" : ",{\"code\":";
        appendQuoted(out, state.code);
        out += ",\"name\":";
        appendQuoted(out, state.name);
        if (!state.cities.empty()) {
            out += ",\"cities\":";
            appendCities(out, state.cities);
        }
        out += '}';
    }
    out += "],\"cities\":";
    appendCities(out, country.cities);
    out += '}';
    return out;
}

void PlaceIndex::add(const CatalogueCountry& country) {
    // operator[] creates the country's entry, its "" list and one list for each region even when
    // they hold no cities, so covers() and hasRegion() see all of them.
    Lists& lists = countries_[upperCase(country.code)];
    addCities(lists[""], country.cities);
    for (const CatalogueRegion& state : country.states) {
        addCities(lists[upperCase(state.code)], state.cities);
    }
}

const PlaceIndex::Lists* PlaceIndex::find(const std::string& country) const {
    auto found = countries_.find(upperCase(country));
    return found == countries_.end() ? nullptr : &found->second;
}

bool PlaceIndex::covers(const std::string& country) const {
    return find(country) != nullptr;
}

bool PlaceIndex::hasRegion(const std::string& country, const std::string& region) const {
    const Lists* lists = find(country);
    // An empty region is refused because "" is the key of the country's own list.
    return lists != nullptr && !region.empty() && lists->contains(upperCase(region));
}

bool PlaceIndex::hasCity(const std::string& country, const std::optional<std::string>& region,
                         const std::string& city) const {
    const Lists* lists = find(country);
    if (lists == nullptr) {
        return false;
    }
    const std::string code = upperCase(city);
    // A region that is present but empty names the country's own list; with no region, every list
    // is searched, the country's own included.
    if (region) {
        auto list = lists->find(upperCase(*region));
        return list != lists->end() && list->second.contains(code);
    }
    return std::any_of(lists->begin(), lists->end(),
                       [&](const auto& list) { return list.second.contains(code); });
}

} // namespace velmora::standin
