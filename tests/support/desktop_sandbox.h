#pragma once

#include "temp_directory.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::testing {

// The status line a velmora-tunnel answers on its control socket at `path`; null when
// nobody answers there.
nlohmann::json queryForwarderStatus(const std::string& path);

// A throw-away desktop session for one test: HOME, the XDG directories (data, config,
// cache, runtime) and GSETTINGS_BACKEND=keyfile point into a temporary directory, so
// that the app data directory, GNOME's proxy settings and the forwarders' control
// sockets are the test's own. The environment is put back afterwards, and forwarders
// still answering in the runtime directory are ended.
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
    std::string path(const std::string& name) const { return directory_ / name; }

    // The process ids of the forwarders answering in the runtime directory.
    std::vector<int> forwarderPids() const;
    // Ends them (SIGTERM) and waits until they are gone.
    void stopForwarders() const;

private:
    TempDirectory directory_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

} // namespace velmora::testing
