#pragma once

#include "fixture.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace velmora::standin {

// One request outside the API, as the address endpoints record it.
struct AddressRequest {
    std::string path;
    std::map<std::string, std::string> query;
    std::string caller;
    std::optional<std::string> accept;
    std::optional<std::string> userAgent;
};

// How a direct-address endpoint answers; set through the control API.
enum class DirectMode { normal, ipv6, fail, stall, stallBody, text, garbage, badUtf8 };

// What the host sends for one request to an address endpoint. A held answer waits
// until the endpoint's mode changes, the endpoints are reset or the stand-in stops:
// before anything is sent, or after the first byte of a body whose length was announced.
struct AddressAnswer {
    enum class Hold { none, beforeHeaders, midBody };

    int status = 200;
    std::string contentType;
    std::string body; // bytes, sent as they are
    Hold hold = Hold::none;
    int endpoint = 0;
    std::uint64_t generation = 0;
};

class DirectModeError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The IP-echo endpoint (/ip-echo) and the three direct-address endpoints (/direct/1,
// /direct/2/, /direct/3/): they answer the caller's address, the echo together with
// what the fixture's ip_geo knows about it. Thread-safe.
class AddressEndpoints {
public:
    explicit AddressEndpoints(Json ipGeo);

    // Every request outside the API and the control API is kept, for tests to check.
    void record(const AddressRequest& request);
    Json requests() const;

    // The answer for `path`, or nullopt when it is not one of these endpoints.
    std::optional<AddressAnswer> answer(const std::string& path, const std::string& caller) const;

    // What the echo tells about `caller`: {"ip", then what ip_geo knows of it}.
    Json describeCaller(const std::string& caller) const;

    // Reads the control API's {"endpoint", "mode", "value"?}; throws DirectModeError.
    void setMode(const Json& description);

    // Blocks while `answer` is held; false once the stand-in is stopping.
    bool waitForRelease(const AddressAnswer& answer);

    // Every endpoint back to normal; held answers are released, records dropped.
    void reset();
    // Releases every held answer for good.
    void stop();

private:
    struct Setting {
        DirectMode mode = DirectMode::normal;
        std::optional<std::string> value;
    };

    AddressAnswer echo(const std::string& caller) const;
    AddressAnswer direct(int endpoint, const std::string& caller) const;

    const Json ipGeo_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::array<Setting, 3> settings_{};
    std::array<std::uint64_t, 3> generations_{};
    bool stopping_ = false;
    Json requests_ = Json::array();
};

} // namespace velmora::standin
