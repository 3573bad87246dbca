#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velmora::standin {

using Json = nlohmann::ordered_json;

// Country, region and city codes compare in upper case (ASCII).
std::string upperCase(std::string value);

// Which countries of the app's built-in catalogue the stand-in serves: all of them, or
// those listed (ISO codes, upper case).
struct CatalogueSelection {
    bool all = false;
    std::set<std::string> countries;

    bool empty() const { return !all && countries.empty(); }
    bool contains(const std::string& country) const;
};

struct CataloguePlace {
    std::string code;
    std::string name;
};

struct CatalogueRegion {
    std::string code;
    std::string name;
    std::vector<CataloguePlace> cities;
};

// One country of the catalogue. Kept as plain lists rather than a JSON tree: the demo
// countries alone have some forty thousand cities, and a stand-in starts for every test.
struct CatalogueCountry {
    std::string code;
    std::string name;
    std::vector<CatalogueRegion> states;
    std::vector<CataloguePlace> cities; // the country's own list
};

// The countries of the catalogue file at `path` that `selection` names, in the file's
// order. The file is a list of {"code", "name", "states": [{"code", "name", "cities":
// {code: name}}], "cities": {code: name}}, one country a line, as tools/location_catalogue
// writes it. Throws FixtureError when the file cannot be read or is not laid out that way.
std::vector<CatalogueCountry> readCatalogue(const std::string& path,
                                            const CatalogueSelection& selection);

// Folds a hand-written entry of a fixture's location list into the catalogue's country of
// the same code: its name replaces the catalogue's, its regions and cities are added, and
// where a code is on both sides the hand-written name wins. Regions and cities may come in
// any shape the app reads (records, bare names, an object of codes to names or records),
// but must carry a code, as the catalogue's do. Throws FixtureError naming `where`
// otherwise.
void mergeHandWritten(CatalogueCountry& country, const Json& handWritten, const std::string& where);

// The country as JSON text in the catalogue file's own shape.
std::string catalogueText(const CatalogueCountry& country);

// The regions and cities /connect accepts for the countries served from the catalogue.
class PlaceIndex {
public:
    void add(const CatalogueCountry& country);

    bool covers(const std::string& country) const;
    bool hasRegion(const std::string& country, const std::string& region) const;
    // A city of `region`, or of any list of the country when no region is given.
    bool hasCity(const std::string& country, const std::optional<std::string>& region,
                 const std::string& city) const;

private:
    // City codes by region code; "" is the country's own list.
    using Lists = std::map<std::string, std::set<std::string>>;
    const Lists* find(const std::string& country) const;

    std::map<std::string, Lists> countries_;
};

} // namespace velmora::standin
