#pragma once

#include "desktop_sandbox.h"
#include "helper_process.h"

#include <map>
#include <memory>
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

// How one proxy logs in: the flag and user name networksetup reports, and the password
// the keychain holds for it (the fake keeps it in a file of its own, which only a call
// that passes a password writes).
struct FakeLogin {
    bool authenticated = false;
    std::string user;
    std::string password;

    bool operator==(const FakeLogin&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const FakeLogin& login) {
        return out << (login.authenticated ? "authenticated " : "open ") << login.user << ":"
                   << login.password;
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

    FakeLogin login(const std::string& service, const std::string& kind) const;
    // Keeps the proxy as it is; call after setProxy, which forgets the login.
    void setLogin(const std::string& service, const std::string& kind, const FakeLogin& login);

    // Every proxy of every service, by "<service> <kind>".
    std::map<std::string, FakeProxy> all() const;

private:
    std::string file(const std::string& service, const std::string& kind) const;

    std::string directory_;
    std::vector<std::string> services_;
};

// Starts the real helper in front of the fake networksetup that keeps `network`, and
// points the native host's environment in `sandbox` at both and at `echoUrl`. The
// caller checks that the helper listens.
std::unique_ptr<HelperProcess>
startHelperForHost(const FakeNetwork& network, DesktopSandbox& sandbox, const std::string& echoUrl);

} // namespace velmora::testing
