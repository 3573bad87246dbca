#pragma once

#include "temp_directory.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::testing {

// The status line a velmora-tunnel answers on its control socket at `path`; null when
// nobody answers there (a listener that never accepts included: the connect does not
// wait for it).
nlohmann::json queryForwarderStatus(const std::string& path);

// A throw-away desktop session for one test: HOME, the XDG directories (data, config,
// cache, runtime) and GSETTINGS_BACKEND=keyfile point into a temporary directory, so
// that the app data directory, GNOME's proxy settings and the forwarders' control
// sockets (in the private `velmora` directory of the runtime directory) are the test's
// own. The environment is put back afterwards, and forwarders still answering in the
// control directory are ended; forwarders started in the sandbox are killed even when
// the test process dies without cleaning up.
class DesktopSandbox {
public:
    DesktopSandbox();
    ~DesktopSandbox();
    DesktopSandbox(const DesktopSandbox&) = delete;
    DesktopSandbox& operator=(const DesktopSandbox&) = delete;

    // Sets an environment variable until the sandbox goes away.
    void setEnvironment(const std::string& name, const std::string& value);

    std::string home() const { return directory_ / "home"; }
    std::string runtimeDirectory() const { return directory_ / "runtime"; }
    // Where the host has its forwarders put their control sockets; it creates it.
    std::string controlDirectory() const { return directory_ / "runtime/velmora"; }
    std::string path(const std::string& name) const { return directory_ / name; }

    // The process ids of the forwarders answering in the control directory.
    std::vector<int> forwarderPids() const;
    // Ends them (SIGTERM) and waits until they are gone.
    void stopForwarders() const;

private:
    void startWarden();

    TempDirectory directory_;
    int lifeline_ = -1;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

} // namespace velmora::testing
