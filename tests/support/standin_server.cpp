#include "standin_server.h"

#include "child_process.h"

#include <fstream>
#include <stdexcept>

#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <unistd.h>

namespace velmora::testing {

namespace {

using Json = nlohmann::ordered_json;

// Sanitizer builds start slowly; the stand-in itself is ready within milliseconds.
constexpr auto kStartLimit = std::chrono::seconds(10);
constexpr auto kStopLimit = std::chrono::seconds(3);

void killAndReap(pid_t pid) {
    ::kill(pid, SIGKILL);
    waitForExit(pid, std::chrono::seconds(5));
}

} // namespace

StandinServer::StandinServer()
    : StandinServer(Options{}) {}

StandinServer::StandinServer(Options options)
    : directory_(std::make_unique<TempDirectory>())
    , tls_(options.tlsCertificate.has_value()) {
    std::string fixture = options.fixturePath;
    if (options.fixture) {
        fixture = *directory_ / "fixture.json";
        std::ofstream(fixture) << options.fixture->dump(2);
    }
    std::vector<std::string> arguments{
        VELMORA_STANDIN_EXECUTABLE, "--fixture", fixture, "--host", "127.0.0.1", "--port", "0"};
    if (options.tlsCertificate) {
        arguments.insert(arguments.end(), {"--tls-cert", *options.tlsCertificate});
    }
    if (options.tlsKey) {
        arguments.insert(arguments.end(), {"--tls-key", *options.tlsKey});
    }
    arguments.insert(arguments.end(), options.extraArguments.begin(), options.extraArguments.end());

    ProcessPipe output;
    pid_ = startProcess(arguments, output.write);
    output.closeWrite();
    // The stand-in prints exactly one line, {"port":N}, once it accepts connections.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        const std::string more = readUntilEnd(output.read, std::chrono::milliseconds(50));
        line += more;
        if (more.empty() && waitForExit(pid_, std::chrono::milliseconds(0))) {
            pid_ = -1;
            break;
        }
    }
    const Json announced = Json::parse(line, nullptr, false);
    if (!announced.is_object() || !announced.value("port", Json()).is_number_integer()) {
        if (pid_ > 0) {
            killAndReap(pid_);
            pid_ = -1;
        }
        throw std::runtime_error("velmora-standin did not report its port; it printed: " + line);
    }
    port_ = announced["port"].get<int>();
}

StandinServer::~StandinServer() {
    if (pid_ > 0 && !terminate(kStopLimit)) {
        killAndReap(pid_);
    }
}

std::optional<int> StandinServer::terminate(std::chrono::milliseconds within) {
    if (pid_ <= 0) {
        return std::nullopt;
    }
    ::kill(pid_, SIGTERM);
    auto status = waitForExit(pid_, within);
    if (status) {
        pid_ = -1;
    }
    return status;
}

std::string StandinServer::baseUrl() const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

namespace {

std::string checked(const httplib::Result& result, const std::string& what) {
    if (!result) {
        throw std::runtime_error(what + ": no answer (" + httplib::to_string(result.error()) + ")");
    }
    if (result->status < 200 || result->status > 299) {
        throw std::runtime_error(what + ": status " + std::to_string(result->status) + " " +
                                 result->body);
    }
    return result->body;
}

httplib::Client controlClient(const std::string& baseUrl) {
    httplib::Client client(baseUrl);
    // The control API is the test's own channel; the certificate is not what it checks.
    client.enable_server_certificate_verification(false);
    client.set_connection_timeout(std::chrono::seconds(5));
    client.set_read_timeout(std::chrono::seconds(10));
    return client;
}

} // namespace

std::string StandinServer::get(const std::string& path) {
    auto client = controlClient(baseUrl());
    return checked(client.Get(path), "GET " + path);
}

std::string StandinServer::post(const std::string& path, const std::string& jsonBody) {
    auto client = controlClient(baseUrl());
    return checked(client.Post(path, jsonBody, "application/json"), "POST " + path);
}

Json StandinServer::state() {
    return Json::parse(get("/_standin/state"));
}

void StandinServer::addFault(const Json& fault) {
    post("/_standin/faults", fault.dump());
}

void StandinServer::suspend(const std::string& email) {
    post("/_standin/suspend", Json{{"email", email}}.dump());
}

void StandinServer::setDirect(int endpoint, const std::string& mode,
                              const std::optional<std::string>& value) {
    Json setting{{"endpoint", endpoint}, {"mode", mode}};
    if (value) {
        setting["value"] = *value;
    }
    post("/_standin/direct", setting.dump());
}

Json StandinServer::addressRequests() {
    return state()["address_requests"];
}

void StandinServer::reset() {
    post("/_standin/reset", "{}");
}

Json StandinServer::defaultFixture() {
    std::ifstream in(VELMORA_STANDIN_DEFAULT_FIXTURE);
    return Json::parse(in);
}

StandinExit runStandinToExit(const std::vector<std::string>& arguments,
                             std::chrono::milliseconds within) {
    std::vector<std::string> command{VELMORA_STANDIN_EXECUTABLE};
    command.insert(command.end(), arguments.begin(), arguments.end());
    ProcessPipe errors;
    const pid_t pid = startProcess(command, -1, errors.write);
    errors.closeWrite();
    StandinExit result;
    result.standardError = readUntilEnd(errors.read, within);
    auto status = waitForExit(pid, std::chrono::milliseconds(100));
    if (!status) {
        killAndReap(pid);
    }
    result.status = status.value_or(-1);
    return result;
}

} // namespace velmora::testing
