#include "fake_network.h"

#include "temp_directory.h"

#include <sstream>
#include <stdexcept>

namespace velmora::testing {

namespace {

std::string withoutMark(const std::string& service) {
    return service.starts_with('*') ? service.substr(1) : service;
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
    std::istringstream lines(readBytes(file(service, kind)));
    std::string enabled;
    std::string server;
    std::string port;
    std::getline(lines, enabled);
    std::getline(lines, server);
    std::getline(lines, port);
    return {enabled == "Yes", server, port.empty() ? 0 : std::stoi(port)};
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
