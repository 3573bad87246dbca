#include "app_process.h"

#include "child_process.h"

#include <algorithm>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

extern char** environ;

namespace velmora::testing {

namespace {

std::string nameOf(const std::string& entry) {
    return entry.substr(0, entry.find('='));
}

std::vector<std::string> withOverrides(const std::vector<std::string>& overrides) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string name = nameOf(*entry);
        const bool replaced = std::any_of(overrides.begin(), overrides.end(),
                                          [&](const auto& o) { return nameOf(o) == name; });
        if (!replaced) {
            environment.emplace_back(*entry);
        }
    }
    environment.insert(environment.end(), overrides.begin(), overrides.end());
    return environment;
}

} // namespace

AppProcess::AppProcess(const std::string& executable, const std::vector<std::string>& environment) {
    std::vector<std::string> overrides{"QT_QPA_PLATFORM=offscreen",
                                       "QT_LOGGING_RULES=velmora.navigation.debug=true"};
    if (::geteuid() == 0) {
        // Chromium refuses to sandbox its renderers as root.
        overrides.emplace_back("QTWEBENGINE_DISABLE_SANDBOX=1");
    }
    for (const std::string& entry : environment) {
        std::erase_if(overrides, [&](const auto& o) { return nameOf(o) == nameOf(entry); });
        overrides.push_back(entry);
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    pid_ = startProcess({executable}, -1, ends[1], withOverrides(overrides));
    ::close(ends[1]);
    console_fd_ = ends[0];
}

AppProcess::~AppProcess() {
    stop();
    ::close(console_fd_);
}

bool AppProcess::waitFor(const std::string& text, std::chrono::milliseconds within) {
    return readUntilContains(console_fd_, text, console_, within);
}

void AppProcess::stop() {
    if (pid_ > 0) {
        stopProcess(pid_);
        pid_ = -1;
    }
}

std::string routeLine(const std::string& route) {
    return "route \"" + route + "\"";
}

AppRun runAppUntilRoute(const std::string& executable, const std::vector<std::string>& environment,
                        const std::string& route, std::chrono::milliseconds within) {
    AppProcess app(executable, environment);
    AppRun result;
    result.reached = app.waitFor(routeLine(route), within);
    result.console = app.console();
    return result;
}

} // namespace velmora::testing
