#pragma once

#include <cstddef>
#include <optional>

#include <sys/types.h>

namespace velmora::helper {

// The descriptor and socket calls whose spelling differs between Linux and macOS; the rest of
// the helper is plain POSIX.

// Marks `fd` close-on-exec, so that no tool the helper starts inherits it. false on failure.
bool setCloseOnExec(int fd);

// Accepts one connection on `listener` that no child process inherits and whose writes never
// raise SIGPIPE. -1 (with errno) when accept fails.
int acceptConnection(int listener);

// One send() on a connection from acceptConnection; a peer that has gone away makes it fail
// with EPIPE, never with a signal.
ssize_t sendWithoutSignal(int connection, const char* data, std::size_t size);

// The user id of the process at the other end of a Unix socket; nullopt when the kernel cannot
// tell (and on a system where we do not know how to ask, so that nobody passes for anybody).
std::optional<uid_t> peerUid(int connection);

} // namespace velmora::helper
