#pragma once

#include "temp_directory.h"

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace velmora::testing {

// Where the stand-in's parts are under one base URL ("http://127.0.0.1:N"): the
// stand-in's own, or that of a relay in front of it.
struct StandinUrls {
    std::string base;

    // The service's API base URL: base followed by /api/app.
    std::string api() const { return base + "/api/app"; }
    // The IP-echo endpoint: base followed by /ip-echo.
    std::string ipEcho() const { return base + "/ip-echo"; }
    // The three direct-address endpoints in the order a client asks them: /direct/1,
    // /direct/2/ and /direct/3/ (the last two are asked at their path).
    std::vector<std::string> direct() const {
        return {base + "/direct/1", base + "/direct/2/", base + "/direct/3/"};
    }
};

// The real velmora-standin executable, serving on a free loopback port for as long as
// the object lives. The destructor stops it (SIGTERM, then SIGKILL after a few seconds).
class StandinServer {
public:
    struct Options {
        // The fixture file; the project's default fixture unless changed.
        std::string fixturePath = VELMORA_STANDIN_DEFAULT_FIXTURE;
        // A fixture given as JSON, written to a temporary file; wins over fixturePath.
        std::optional<nlohmann::ordered_json> fixture{};
        // Serve HTTPS with this certificate and key (PEM files), e.g. a SelfSignedCertificate.
        std::optional<std::string> tlsCertificate{};
        std::optional<std::string> tlsKey{};
        std::vector<std::string> extraArguments{};
    };

    StandinServer();
    // Throws std::runtime_error when the stand-in does not report its port in time.
    explicit StandinServer(Options options);
    ~StandinServer();
    StandinServer(const StandinServer&) = delete;
    StandinServer& operator=(const StandinServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:N", or https:// when serving TLS.
    std::string baseUrl() const;
    // Its parts at its own address.
    StandinUrls urls() const { return {baseUrl()}; }
    std::string apiUrl() const { return urls().api(); }
    std::string ipEchoUrl() const { return urls().ipEcho(); }
    std::vector<std::string> directUrls() const { return urls().direct(); }

    // Control API calls (a path such as "/_standin/state"). They throw std::runtime_error
    // when no answer comes or its status is not 2xx, and return the answer's body.
    std::string get(const std::string& path);
    std::string post(const std::string& path, const std::string& jsonBody);

    // Requests received, sessions, recorded connection stats, live token and PIN-token
    // counts, current verification codes, account flags.
    nlohmann::ordered_json state();
    // {"path", "method"?, "times"?, then "status" + "body"/"body_base64" + "content_type",
    // "delay_ms" and/or "reset"}; see standin/README.md.
    void addFault(const nlohmann::ordered_json& fault);
    void suspend(const std::string& email);
    // How direct-address endpoint 1, 2 or 3 answers from now on: "normal", "ipv6", "fail",
    // "stall", "stall-body", "text", "garbage" or "bad-utf8", with the address or text
    // `value` where the mode uses one; see standin/README.md. reset() makes all normal.
    void setDirect(int endpoint, const std::string& mode,
                   const std::optional<std::string>& value = std::nullopt);
    // state()["address_requests"]: every request outside the API, in the order received.
    nlohmann::ordered_json addressRequests();
    // Back to the fixture: accounts, sessions, tokens, records, faults and endpoint modes.
    void reset();

    // Sends SIGTERM and waits; the exit status, or nullopt when it is still running after
    // `within` (the destructor then kills it).
    std::optional<int> terminate(std::chrono::milliseconds within = std::chrono::seconds(5));

    // The default fixture, for tests that start from it and change a few values.
    static nlohmann::ordered_json defaultFixture();

private:
    std::unique_ptr<TempDirectory> directory_;
    bool tls_ = false;
    pid_t pid_ = -1;
    int port_ = 0;
};

struct StandinExit {
    int status = -1; // -1: did not exit by itself in time
    std::string standardError;
};

// Runs velmora-standin with `arguments` until it exits, for checks of its start-up;
// one that still runs after `within` is killed.
StandinExit runStandinToExit(const std::vector<std::string>& arguments,
                             std::chrono::milliseconds within = std::chrono::seconds(5));

} // namespace velmora::testing
