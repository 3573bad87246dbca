#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

namespace velmora::testing {

// A velmora-vpn (or another Qt program) started offscreen with its navigation log on,
// its console collected from standard error, and stopped when the object goes away.
// `environment` ("NAME=value") replaces variables of this process's own environment of
// the same name and adds the others.
class AppProcess {
public:
    AppProcess(const std::string& executable, const std::vector<std::string>& environment);
    ~AppProcess();
    AppProcess(const AppProcess&) = delete;
    AppProcess& operator=(const AppProcess&) = delete;

    // Reads the console until it holds `text`; false when the program ends first or
    // `within` passes.
    bool waitFor(const std::string& text, std::chrono::milliseconds within);
    const std::string& console() const { return console_; }
    pid_t pid() const { return pid_; }
    // SIGTERM, then SIGKILL after a grace period.
    void stop();

private:
    pid_t pid_ = -1;
    int console_fd_ = -1;
    std::string console_;
};

// What the app writes when it shows `route` (with velmora.navigation.debug on).
std::string routeLine(const std::string& route);

// Runs the app until it shows `route`; the console it wrote by then.
struct AppRun {
    bool reached = false;
    std::string console;
};
AppRun runAppUntilRoute(const std::string& executable, const std::vector<std::string>& environment,
                        const std::string& route,
                        std::chrono::milliseconds within = std::chrono::seconds(60));

} // namespace velmora::testing
