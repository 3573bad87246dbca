#include "fake_network.h"

#include "temp_directory.h"

#include <sstream>
#include <stdexcept>

namespace velmora::testing {

namespace {

std::string withoutMark(const std::string& service) {
    return service.starts_with('*') ? service.substr(1) : service;
}

// The five lines of a proxy's state file, missing ones empty.
std::vector<std::string> stateLines(const std::string& path) {
    std::istringstream text(readBytes(path));
    std::vector<std::string> lines(5);
    for (std::string& line : lines) {
        std::getline(text, line);
    }
    return lines;
}

} // namespace

FakeNetwork::FakeNetwork(std::string directory, std::vector<std::string> services)
    : directory_(std::move(directory))
    , services_(std::move(services)) {
    std::string listing;
    for (const std::string& service : services_) {
        listing += service + "\n";
    }
    writeBytes(directory_ + "/services", listing);
}

std::string FakeNetwork::file(const std::string& service, const std::string& kind) const {
    for (std::size_t at = 0; at < services_.size(); ++at) {
        if (withoutMark(services_[at]) == service) {
            return directory_ + "/" + std::to_string(at + 1) + "." + kind;
        }
    }
    throw std::invalid_argument("no such service: " + service);
}

FakeProxy FakeNetwork::proxy(const std::string& service, const std::string& kind) const {
    const std::vector<std::string> lines = stateLines(file(service, kind));
    return {lines[0] == "Yes", lines[1], lines[2].empty() ? 0 : std::stoi(lines[2])};
}

FakeLogin FakeNetwork::login(const std::string& service, const std::string& kind) const {
    const std::string path = file(service, kind);
    const std::vector<std::string> lines = stateLines(path);
    return {lines[3] == "1", lines[4], readBytes(path + ".password")};
}

void FakeNetwork::setLogin(const std::string& service, const std::string& kind,
                           const FakeLogin& login) {
    const std::string path = file(service, kind);
    const std::vector<std::string> lines = stateLines(path);
    writeBytes(path, lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n" +
                         (login.authenticated ? "1" : "0") + "\n" + login.user + "\n");
    writeBytes(path + ".password", login.password);
}

void FakeNetwork::setProxy(const std::string& service, const std::string& kind,
                           const FakeProxy& proxy) {
    writeBytes(file(service, kind), (proxy.enabled ? "Yes\n" : "No\n") + proxy.server + "\n" +
                                        std::to_string(proxy.port) + "\n");
}

std::map<std::string, FakeProxy> FakeNetwork::all() const {
    std::map<std::string, FakeProxy> proxies;
    for (const std::string& listed : services_) {
        const std::string service = withoutMark(listed);
        for (const char* kind : kKinds) {
            proxies[service + " " + kind] = proxy(service, kind);
        }
    }
    return proxies;
}

std::unique_ptr<HelperProcess> startHelperForHost(const FakeNetwork& network,
                                                  DesktopSandbox& sandbox,
                                                  const std::string& echoUrl) {
    auto helper = std::make_unique<HelperProcess>(
        HelperProcess::Options{.arguments = HelperProcess::allowingMe(),
                               .fakeToolScript = VELMORA_FAKE_NETWORKSETUP,
                               .environment = {"FAKE_NETWORKSETUP_STATE=" + network.directory()}});
    sandbox.setEnvironment("VELMORA_PROXY_BACKEND", "macos");
    sandbox.setEnvironment("VELMORA_HELPER_SOCKET", helper->socketPath());
    sandbox.setEnvironment("VELMORA_NETWORKSETUP", helper->toolPath());
    sandbox.setEnvironment("FAKE_NETWORKSETUP_LOG", helper->path("calls.log"));
    sandbox.setEnvironment("FAKE_NETWORKSETUP_STATE", network.directory());
    sandbox.setEnvironment("VELMORA_IP_ECHO_URL", echoUrl);
    return helper;
}

} // namespace velmora::testing
