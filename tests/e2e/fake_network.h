#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace velmora::testing {

// One proxy of a network service as the fake networksetup keeps it.
struct FakeProxy {
    bool enabled = false;
    std::string server;
    int port = 0;

    bool operator==(const FakeProxy&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const FakeProxy& proxy) {
        return out << (proxy.enabled ? "on " : "off ") << proxy.server << ":" << proxy.port;
    }
};

// The state behind fake_networksetup.sh: the network services and their proxies, read
// and written directly, as another program changing the settings would.
class FakeNetwork {
public:
    static constexpr const char* kKinds[] = {"web", "secureweb", "socksfirewall"};

    // `services` as -listallnetworkservices lists them ('*' in front: disabled).
    FakeNetwork(std::string directory, std::vector<std::string> services);

    const std::string& directory() const { return directory_; }

    FakeProxy proxy(const std::string& service, const std::string& kind) const;
    void setProxy(const std::string& service, const std::string& kind, const FakeProxy& proxy);

    // Every proxy of every service, by "<service> <kind>".
    std::map<std::string, FakeProxy> all() const;

private:
    std::string file(const std::string& service, const std::string& kind) const;

    std::string directory_;
    std::vector<std::string> services_;
};

} // namespace velmora::testing
