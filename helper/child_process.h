#pragma once

#include <string>
#include <vector>

namespace velmora::helper {

struct ChildOutcome {
    // 0 when the program started; otherwise the errno of the failed start.
    int startError = 0;
    bool exitedWithZero = false;
};

// Starts argv[0] with the given arguments and this process's environment,
// appends its standard output and error to the two buffers while it runs (so
// that no amount of output can stall it) and waits for it to end.
ChildOutcome runCollecting(const std::vector<std::string>& argv, std::string& standardOutput,
                           std::string& standardError);

} // namespace velmora::helper
