#pragma once

#include "temp_directory.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace velmora::testing {

// scripts/standin-stack, run for real against this build's stand-in until it is stopped
// or the object goes away (SIGTERM, then SIGKILL). It writes the app's environment to a
// file of ours; with `command` it runs that command in it. Its private directory goes
// below a temporary one of ours, so that a stack killed before it could clean up leaves
// nothing behind either.
class StandinStack {
public:
    // Sanitizer builds start the stand-in slowly; the stack is normally up in a second or two.
    static constexpr std::chrono::seconds kStartLimit{60};

    explicit StandinStack(const std::vector<std::string>& command = {});
    ~StandinStack();
    StandinStack(const StandinStack&) = delete;
    StandinStack& operator=(const StandinStack&) = delete;

    std::string envFile() const { return directory_ / "stack.env"; }
    // What the script wrote to standard output and error so far.
    std::string output() const { return readBytes(outputFile()); }

    // The environment once the stack reports it ready; empty when it never does.
    std::map<std::string, std::string> waitUntilReady();
    // The exit status once the script has ended within `within` (-1: a signal ended it).
    std::optional<int> waitForEnd(std::chrono::milliseconds within);
    // Sends `signal` and waits for the end.
    std::optional<int> stop(int signal);

private:
    std::string outputFile() const { return directory_ / "output.txt"; }

    TempDirectory directory_;
    pid_t pid_ = -1;
};

} // namespace velmora::testing
