#pragma once

#include "catalogue.h"

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora::standin {

// A fixture that cannot be read or does not have the expected shape. The text is one
// line that names the place in the file.
class FixtureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Account {
    std::int64_t id = 0;
    std::string email;
    std::string password;
    std::optional<std::string> pin;
    bool emailVerified = true;
    bool suspended = false;
    std::optional<std::string> verificationCode;
    // Handed to clients as they are, so that a fixture can also carry odd values.
    Json name;
    Json walletBalance;
    Json residential;
    Json history;
    Json staticLeases;
};

// Where /connect sends a client for one protocol.
struct Gateway {
    std::string host;
    std::int64_t port = 0;
    std::string username;
    std::string password;
};

struct Release {
    std::optional<std::string> platform; // none: every platform
    std::int64_t versionCode = 0;
    Json versionName;
    Json title;
    Json releaseNotes;
    std::string downloadUrl; // a leading "/" is a path on the web origin
};

struct Fixture {
    std::vector<Account> accounts;
    Json countries = Json::array();
    // The body of the /locations answer, made once: {"locations": the fixture's list, with
    // the countries it takes from the app's built-in catalogue merged in}.
    std::shared_ptr<const std::string> locationsAnswer;
    // The regions and cities /connect accepts for those countries; other countries'
    // regions and cities are taken as they come.
    PlaceIndex places;
    std::map<std::string, Gateway> gateways; // by protocol
    // Gateways of one country, by country code (any letter case), then protocol; a
    // country without its own gateway for a protocol uses `gateways`.
    std::map<std::string, std::map<std::string, Gateway>> countryGateways;
    std::int64_t firstSessionId = 1;
    std::int64_t minimumSupportedBuild = 0;
    std::vector<Release> releases;
    std::optional<std::string> webOrigin;
    // What the IP-echo endpoint tells about a caller, by caller address: an object with
    // any of country, country_code, region, city and isp, served as they are.
    Json ipGeo = Json::object();
};

// A fixture's "locations_from_catalogue" draws on the app's built-in catalogue, read from
// the source tree the stand-in was built from.
Fixture parseFixture(const Json& document);
Fixture loadFixture(const std::string& path);

// Replaces the fixture's gateways with those of a file shaped like the fixture's
// "connect" member ({"proxies": {...}, "country_proxies": {"GB": {...}}}), so that a
// launcher can point /connect at proxies it started on ports of its choosing.
void loadGateways(const std::string& path, Fixture& fixture);

} // namespace velmora::standin
