#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace velmora::testing {

// Starts `arguments` (the program is looked up on PATH when it has no slash) with the
// given descriptors as standard output, error and input (-1: inherited) and `environment`
// ("NAME=value" entries; this process's own when not given). On Linux the child is
// killed when the test process ends, however it ends, so that a crashed test leaves
// no server behind holding the test runner's output open. Throws on failure.
pid_t startProcess(const std::vector<std::string>& arguments, int standardOutput = -1,
                   int standardError = -1,
                   const std::optional<std::vector<std::string>>& environment = std::nullopt,
                   int standardInput = -1);

// The exit status once the process has ended within `within` (-1 when a signal ended
// it); nullopt while it is still running.
std::optional<int> waitForExit(pid_t pid, std::chrono::milliseconds within);

// Ends the process: SIGTERM, then SIGKILL when it is still running after `grace`; reaps it.
void stopProcess(pid_t pid, std::chrono::milliseconds grace = std::chrono::seconds(3));

// A pipe for a child's standard input or output, both ends close-on-exec; each end is
// closed when the object goes away unless closed before.
struct ProcessPipe {
    int read = -1;
    int write = -1;
    ProcessPipe(); // throws std::runtime_error when no pipe can be made
    ~ProcessPipe();
    ProcessPipe(const ProcessPipe&) = delete;
    ProcessPipe& operator=(const ProcessPipe&) = delete;
    void closeRead();
    void closeWrite();
};

// Reads from `fd` until end of file or until `within` has passed.
std::string readUntilEnd(int fd, std::chrono::milliseconds within);

// Reads from `fd`, appending to `collected`, until it holds `text`; false when the
// stream ends first or `within` passes.
bool readUntilContains(int fd, const std::string& text, std::string& collected,
                       std::chrono::milliseconds within);

// Whether the process runs (a zombie nobody has reaped yet does not). Linux: /proc.
bool processRuns(long long pid);

} // namespace velmora::testing
