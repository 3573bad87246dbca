#include "address_endpoints.h"

#include <utility>

namespace velmora::standin {

namespace {

constexpr const char* kJson = "application/json; charset=utf-8";
constexpr const char* kText = "text/plain; charset=utf-8";
// Address the ipv6 mode answers with when its setting carries no value.
constexpr const char* kDefaultIpv6 = "2001:db8::1";
// Starts like a JSON object but is none, so that a client must fail to decode it.
constexpr const char* kGarbage = "{ this is not JSON";

// Built once, on first use, as a function-local static; setMode() uses it both to check a mode
// name and to look it up.
const std::map<std::string, DirectMode>& modeNames() {
    static const std::map<std::string, DirectMode> names{{"normal", DirectMode::normal},
                                                         {"ipv6", DirectMode::ipv6},
                                                         {"fail", DirectMode::fail},
                                                         {"stall", DirectMode::stall},
                                                         {"stall-body", DirectMode::stallBody},
                                                         {"text", DirectMode::text},
                                                         {"garbage", DirectMode::garbage},
                                                         {"bad-utf8", DirectMode::badUtf8}};
    return names;
}

// 1, 2 or 3 for /direct/N and /direct/N/; 0 for any other path.
int directEndpoint(const std::string& path) {
    // Example: "/direct/2/" equals "/direct/2" plus "/" on the second pass and gives 2;
    // "/direct/4" and "/direct/2/x" match nothing and give 0, which answer() reads as false.
    for (int endpoint = 1; endpoint <= 3; ++endpoint) {
        const std::string exact = "/direct/" + std::to_string(endpoint);
        if (path == exact || path == exact + "/") {
            return endpoint;
        }
    }
    return 0;
}

// A missing header becomes JSON null rather than a missing key, so every record carries both
// header keys.
Json orNull(const std::optional<std::string>& value) {
    return value ? Json(*value) : Json();
}

// The form each endpoint answers in: the first a JSON object with `ip`, the other
// two the address as plain text.
AddressAnswer addressIn(int endpoint, const std::string& address) {
    if (endpoint == 1) {
        return {200, kJson, Json{{"ip", address}}.dump()};
    }
    return {200, kText, address + "\n"};
}

// Bytes a lenient decoder would still read as the address: in the JSON form an
// invalid byte in another member, in the text form a sequence cut short at the end.
AddressAnswer malformedUtf8(int endpoint, const std::string& address) {
    if (endpoint == 1) {
        return {200, kJson, "{\"ip\":\"" + address + "\",\"note\":\"\xff\"}"};
    }
    return {200, kText, address + "\n\xc3"};
}

} // namespace

AddressEndpoints::AddressEndpoints(Json ipGeo)
    : ipGeo_(std::move(ipGeo)) {}

// The entry is built before locking, so only the push_back happens under the mutex.
void AddressEndpoints::record(const AddressRequest& request) {
    Json query = Json::object();
    for (const auto& [key, value] : request.query) {
        query[key] = value;
    }
    Json entry{{"path", request.path},
               {"query", query},
               {"caller", request.caller},
               {"headers",
                {{"Accept", orNull(request.accept)}, {"User-Agent", orNull(request.userAgent)}}}};
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(entry));
}

// Returns a copy taken under the lock, so the caller can read it while other threads keep
// recording.
Json AddressEndpoints::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::optional<AddressAnswer> AddressEndpoints::answer(const std::string& path,
                                                      const std::string& caller) const {
    // Only the exact path matches here; unlike the direct endpoints there is no trailing-slash
    // form.
    if (path == "/ip-echo") {
        return echo(caller);
    }
    if (const int endpoint = directEndpoint(path)) {
        return direct(endpoint, caller);
    }
    return std::nullopt;
}

Json AddressEndpoints::describeCaller(const std::string& caller) const {
    Json body{{"ip", caller}};
    // The caller string must equal an ip_geo key exactly; an unknown caller gets just {"ip"}.
    const auto known = ipGeo_.find(caller);
    if (known != ipGeo_.end()) {
        // Echo services spell the code both ways; clients take either.
        const std::pair<const char*, const char*> fields[] = {{"country", "country"},
                                                              {"country_code", "country_code"},
                                                              {"countryCode", "country_code"},
                                                              {"region", "region"},
                                                              {"city", "city"},
                                                              {"isp", "isp"}};
        // Fields missing from the ip_geo entry are left out; countryCode is filled from the same
        // country_code source as country_code.
        for (const auto& [key, source] : fields) {
            if (known->contains(source)) {
                body[key] = (*known)[source];
            }
        }
    }
    return body;
}

AddressAnswer AddressEndpoints::echo(const std::string& caller) const {
    // Compact output, and the replace handler turns invalid UTF-8 from ip_geo or the caller into
    // replacement characters instead of throwing.
    return {200, kJson,
            describeCaller(caller).dump(-1, ' ', false, Json::error_handler_t::replace)};
}

AddressAnswer AddressEndpoints::direct(int endpoint, const std::string& caller) const {
    Setting setting;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        setting = settings_[endpoint - 1];
        // The generation captured here is the one waitForRelease compares against, so any setMode
        // after this point releases this answer.
        generation = generations_[endpoint - 1];
    }
    // A set value overrides the caller's address in the normal, stall-body and bad-utf8 modes.
    const std::string address = setting.value.value_or(caller);
    AddressAnswer answer;
    switch (setting.mode) {
    case DirectMode::normal:
        answer = addressIn(endpoint, address);
        break;
    case DirectMode::ipv6:
        answer = addressIn(endpoint, setting.value.value_or(kDefaultIpv6));
        break;
    case DirectMode::fail:
        answer = {500, kJson, R"({"message":"The address endpoint failed."})"};
        break;
    case DirectMode::stall:
        // Status and body keep their defaults; nothing is sent before the release.
        answer.hold = AddressAnswer::Hold::beforeHeaders;
        break;
    case DirectMode::stallBody:
        answer = addressIn(endpoint, address);
        answer.hold = AddressAnswer::Hold::midBody;
        break;
    case DirectMode::text:
        // setMode refuses text without a value, so the body is exactly that value, without the
        // newline addressIn appends.
        answer = {200, kText, setting.value.value_or("")};
        break;
    case DirectMode::garbage:
        answer = {200, kJson, kGarbage};
        break;
    case DirectMode::badUtf8:
        answer = malformedUtf8(endpoint, address);
        break;
    }
    // Every answer from direct() is stamped, so waitForRelease knows which slot and generation to
    // watch.
    answer.endpoint = endpoint;
    answer.generation = generation;
    return answer;
}

void AddressEndpoints::setMode(const Json& description) {
    // Each check throws before anything is changed, so a rejected description leaves every setting
    // as it was.
    if (!description.is_object()) {
        throw DirectModeError("A direct-endpoint setting is a JSON object.");
    }
    const Json endpoint = description.value("endpoint", Json());
    // Only an integer JSON number passes; 2.0 is a float and is refused.
    if (!endpoint.is_number_integer() || endpoint.get<std::int64_t>() < 1 ||
        endpoint.get<std::int64_t>() > 3) {
        throw DirectModeError("\"endpoint\" must be 1, 2 or 3.");
    }
    const Json mode = description.value("mode", Json());
    if (!mode.is_string() || !modeNames().contains(mode.get<std::string>())) {
        throw DirectModeError("\"mode\" must be one of normal, ipv6, fail, stall, stall-body, "
                              "text, garbage, bad-utf8.");
    }
    const Json value = description.value("value", Json());
    // A missing "value" defaults to null here and means no value.
    if (!value.is_null() && !value.is_string()) {
        throw DirectModeError("\"value\" must be a text.");
    }
    Setting setting{modeNames().at(mode.get<std::string>()),
                    value.is_string() ? std::optional(value.get<std::string>()) : std::nullopt};
    if (setting.mode == DirectMode::text && !setting.value) {
        throw DirectModeError("The text mode needs a \"value\".");
    }
    const auto index = static_cast<size_t>(endpoint.get<std::int64_t>() - 1);
    {
        std::lock_guard lock(mutex_);
        settings_[index] = std::move(setting);
        // The generation is bumped even when the same mode is set again, so any setMode releases
        // the endpoint's held answers.
        ++generations_[index];
    }
    released_.notify_all();
}

bool AddressEndpoints::waitForRelease(const AddressAnswer& answer) {
    const auto index = static_cast<size_t>(answer.endpoint - 1);
    std::unique_lock lock(mutex_);
    // The predicate guards against spurious wake-ups. It returns false whenever stopping_ is set,
    // even if the generation also moved.
    released_.wait(lock, [&] { return stopping_ || generations_[index] != answer.generation; });
    return !stopping_;
}

void AddressEndpoints::reset() {
    {
        std::lock_guard lock(mutex_);
        // Value-initialising the array puts all three endpoints back to normal with no value.
        settings_ = {};
        for (auto& generation : generations_) {
            ++generation;
        }
        requests_ = Json::array();
    }
    released_.notify_all();
}

void AddressEndpoints::stop() {
    {
        std::lock_guard lock(mutex_);
        // stopping_ is never cleared, so every later wait returns false at once.
        stopping_ = true;
    }
    released_.notify_all();
}

} // namespace velmora::standin
