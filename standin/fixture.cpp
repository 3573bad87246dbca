#include "fixture.h"

#include "validation.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

namespace velmora::standin {

namespace {

[[noreturn]] void fail(const std::string& where, const std::string& what) {
    throw FixtureError(where + " " + what);
}

const Json* member(const Json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return nullptr;
    }
    return &*found;
}

std::string text(const Json& object, const char* key, const std::string& where) {
    const Json* value = member(object, key);
    if (value == nullptr || !value->is_string()) {
        fail(where + "." + key, "must be a text");
    }
    return value->get<std::string>();
}

std::optional<std::string> optionalText(const Json& object, const char* key,
                                        const std::string& where) {
    const Json* value = member(object, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        fail(where + "." + key, "must be a text");
    }
    return value->get<std::string>();
}

std::int64_t integer(const Json& object, const char* key, const std::string& where) {
    const Json* value = member(object, key);
    if (value == nullptr || !value->is_number_integer()) {
        fail(where + "." + key, "must be a whole number");
    }
    return value->get<std::int64_t>();
}

std::int64_t optionalInteger(const Json& object, const char* key, const std::string& where,
                             std::int64_t fallback) {
    return member(object, key) == nullptr ? fallback : integer(object, key, where);
}

bool flag(const Json& object, const char* key, const std::string& where, bool fallback) {
    const Json* value = member(object, key);
    if (value == nullptr) {
        return fallback;
    }
    if (!value->is_boolean()) {
        fail(where + "." + key, "must be true or false");
    }
    return value->get<bool>();
}

Json list(const Json& object, const char* key, const std::string& where) {
    const Json* value = member(object, key);
    if (value == nullptr) {
        return Json::array();
    }
    if (!value->is_array()) {
        fail(where + "." + key, "must be a list");
    }
    return *value;
}

const Json& objectAt(const Json& value, const std::string& where) {
    if (!value.is_object()) {
        fail(where, "must be an object");
    }
    return value;
}

std::string lowerCase(std::string value) {
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return value;
}

Account readAccount(const Json& value, const std::string& where) {
    const Json& object = objectAt(value, where);
    Account account;
    account.id = integer(object, "id", where);
    account.email = text(object, "email", where);
    account.password = text(object, "password", where);
    account.pin = optionalText(object, "pin", where);
    account.emailVerified = flag(object, "email_verified", where, true);
    account.suspended = flag(object, "suspended", where, false);
    account.verificationCode = optionalText(object, "verification_code", where);
    account.name = object.value("name", Json());
    account.walletBalance = object.value("wallet_balance", Json(0));
    account.residential = object.value(
        "residential",
        Json{{"has_purchase", false}, {"allocated_gb", 0}, {"used_gb", 0}, {"remaining_gb", 0}});
    account.history = list(object, "history", where);
    account.staticLeases = list(object, "static_leases", where);
    return account;
}

std::vector<Account> readAccounts(const Json& document) {
    std::vector<Account> accounts;
    std::set<std::int64_t> ids;
    std::set<std::string> emails;
    const Json all = list(document, "accounts", "fixture");
    for (size_t i = 0; i < all.size(); ++i) {
        const std::string where = "accounts[" + std::to_string(i) + "]";
        Account account = readAccount(all[i], where);
        if (!ids.insert(account.id).second) {
            fail(where + ".id", "is used by another account");
        }
        if (!emails.insert(lowerCase(account.email)).second) {
            fail(where + ".email", "is used by another account");
        }
        accounts.push_back(std::move(account));
    }
    return accounts;
}

std::map<std::string, Gateway> readGateways(const Json& table, const std::string& where) {
    std::map<std::string, Gateway> gateways;
    for (const auto& [protocol, value] : objectAt(table, where).items()) {
        const std::string at = where + "." + protocol;
        const Json& object = objectAt(value, at);
        gateways[protocol] = Gateway{text(object, "host", at), integer(object, "port", at),
                                     text(object, "username", at), text(object, "password", at)};
    }
    return gateways;
}

void readGatewayTables(const Json& connect, const std::string& where, Fixture& fixture) {
    if (const Json* gateways = member(connect, "proxies")) {
        fixture.gateways = readGateways(*gateways, where + ".proxies");
    }
    if (const Json* countries = member(connect, "country_proxies")) {
        const std::string at = where + ".country_proxies";
        for (const auto& [country, table] : objectAt(*countries, at).items()) {
            fixture.countryGateways[country] = readGateways(table, at + "." + country);
        }
    }
}

void readConnect(const Json& document, Fixture& fixture) {
    const Json* connect = member(document, "connect");
    if (connect == nullptr) {
        return;
    }
    objectAt(*connect, "connect");
    fixture.firstSessionId = optionalInteger(*connect, "first_session_id", "connect", 1);
    readGatewayTables(*connect, "connect", fixture);
}

void readUpdate(const Json& document, Fixture& fixture) {
    const Json* update = member(document, "update");
    if (update == nullptr) {
        return;
    }
    objectAt(*update, "update");
    fixture.minimumSupportedBuild =
        optionalInteger(*update, "minimum_supported_build", "update", 0);
    const Json releases = list(*update, "releases", "update");
    for (size_t i = 0; i < releases.size(); ++i) {
        const std::string where = "update.releases[" + std::to_string(i) + "]";
        const Json& object = objectAt(releases[i], where);
        Release release;
        release.platform = optionalText(object, "platform", where);
        release.versionCode = integer(object, "version_code", where);
        release.versionName = object.value("version_name", Json(""));
        release.title = object.value("title", Json());
        release.releaseNotes = object.value("release_notes", Json());
        release.downloadUrl = optionalText(object, "download_url", where).value_or("");
        fixture.releases.push_back(std::move(release));
    }
}

CatalogueSelection readCatalogueSelection(const Json& document) {
    CatalogueSelection selection;
    const Json* value = member(document, "locations_from_catalogue");
    if (value == nullptr) {
        return selection;
    }
    if (value->is_boolean()) {
        selection.all = value->get<bool>();
        return selection;
    }
    if (!value->is_array()) {
        fail("locations_from_catalogue", "must be true, false or a list of country codes");
    }
    for (size_t i = 0; i < value->size(); ++i) {
        const Json& code = (*value)[i];
        if (!code.is_string()) {
            fail("locations_from_catalogue[" + std::to_string(i) + "]", "must be a country code");
        }
        selection.countries.insert(upperCase(code.get<std::string>()));
    }
    return selection;
}

CatalogueCountry* catalogueCountry(std::vector<CatalogueCountry>& catalogue,
                                   const std::string& code) {
    auto found =
        std::find_if(catalogue.begin(), catalogue.end(),
                     [&](const CatalogueCountry& country) { return country.code == code; });
    return found == catalogue.end() ? nullptr : &*found;
}

// The fixture's location list as JSON text with the selected catalogue countries merged
// in: a hand-written entry of such a country is folded into the catalogue's (see
// mergeHandWritten), other entries stay as they are, and selected countries without an
// entry follow in the catalogue's order. Every catalogue country goes into `places`.
std::string locationsWithCatalogue(const Json& handWritten, const CatalogueSelection& selection,
                                   PlaceIndex& places) {
    if (!handWritten.is_array()) {
        fail("locations", "must be a list to be merged with the catalogue");
    }
    std::vector<CatalogueCountry> catalogue = readCatalogue(VELMORA_STANDIN_CATALOGUE, selection);
    for (const std::string& code : selection.countries) {
        if (catalogueCountry(catalogue, code) == nullptr) {
            fail("locations_from_catalogue", "names " + code + ", which the catalogue lacks");
        }
    }
    std::vector<std::string> served;
    std::set<std::string> merged;
    for (size_t i = 0; i < handWritten.size(); ++i) {
        const Json& entry = handWritten[i];
        const std::string code = upperCase(entry.is_object() ? entry.value("code", "") : "");
        CatalogueCountry* country =
            selection.contains(code) ? catalogueCountry(catalogue, code) : nullptr;
        if (country == nullptr) {
            served.push_back(serialized(entry));
            continue;
        }
        const std::string where = "locations[" + std::to_string(i) + "]";
        if (!merged.insert(code).second) {
            fail(where, "lists " + code + " a second time");
        }
        mergeHandWritten(*country, entry, where);
        served.push_back(catalogueText(*country));
    }
    for (const CatalogueCountry& country : catalogue) {
        places.add(country);
        if (!merged.contains(country.code)) {
            served.push_back(catalogueText(country));
        }
    }
    std::string list = "[";
    for (const std::string& entry : served) {
        list += (list.size() > 1 ? "," : "") + entry;
    }
    return list + "]";
}

std::shared_ptr<const std::string> locationsAnswer(const Json& document, PlaceIndex& places) {
    static const Json kNone = Json::array();
    const Json* written = member(document, "locations");
    const Json& locations = written != nullptr ? *written : kNone;
    const CatalogueSelection selection = readCatalogueSelection(document);
    const std::string list = selection.empty()
                                 ? serialized(locations)
                                 : locationsWithCatalogue(locations, selection, places);
    return std::make_shared<const std::string>("{\"locations\":" + list + "}");
}

Json readIpGeo(const Json& document) {
    const Json* entries = member(document, "ip_geo");
    if (entries == nullptr) {
        return Json::object();
    }
    for (const auto& [address, entry] : objectAt(*entries, "ip_geo").items()) {
        objectAt(entry, "ip_geo." + address);
    }
    return *entries;
}

} // namespace

Fixture parseFixture(const Json& document) {
    objectAt(document, "the fixture");
    Fixture fixture;
    fixture.accounts = readAccounts(document);
    fixture.countries = list(document, "countries", "fixture");
    fixture.locationsAnswer = locationsAnswer(document, fixture.places);
    readConnect(document, fixture);
    readUpdate(document, fixture);
    fixture.webOrigin = optionalText(document, "web_origin", "fixture");
    fixture.ipGeo = readIpGeo(document);
    return fixture;
}

namespace {

Json readJsonFile(const std::string& path, const std::string& what) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw FixtureError("cannot read the " + what + " " + path);
    }
    std::stringstream contents;
    contents << in.rdbuf();
    try {
        return Json::parse(contents.str());
    } catch (const Json::parse_error& error) {
        throw FixtureError("the " + what + " " + path + " is not valid JSON: " + error.what());
    }
}

} // namespace

Fixture loadFixture(const std::string& path) {
    const Json document = readJsonFile(path, "fixture");
    try {
        return parseFixture(document);
    } catch (const FixtureError& error) {
        throw FixtureError("the fixture " + path + " is invalid: " + error.what());
    }
}

void loadGateways(const std::string& path, Fixture& fixture) {
    const Json document = readJsonFile(path, "gateway file");
    Fixture replaced;
    try {
        objectAt(document, "the gateway file");
        readGatewayTables(document, "gateways", replaced);
    } catch (const FixtureError& error) {
        throw FixtureError("the gateway file " + path + " is invalid: " + error.what());
    }
    fixture.gateways = std::move(replaced.gateways);
    fixture.countryGateways = std::move(replaced.countryGateways);
}

} // namespace velmora::standin
