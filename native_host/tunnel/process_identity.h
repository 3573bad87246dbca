#pragma once

#include <cstdint>
#include <optional>

#include <sys/types.h>

namespace velmora::tunnel {

// A process id alone names a process only until it ends: the system hands it to the
// next process it starts. The id and the time the process started together name one
// process for good, which is what a supervisor needs before it sends a signal.

// When the process started, in the system's own units (clock ticks since boot on
// Linux, microseconds since the epoch on macOS): comparable only with another value
// from this function. nullopt when no such process runs (a process that has ended but
// is not yet reaped by its parent counts as gone).
std::optional<std::uint64_t> processStartTime(pid_t pid);

// The real user id the process runs as; nullopt when there is no such process.
std::optional<uid_t> processOwner(pid_t pid);

} // namespace velmora::tunnel
