#pragma once

#include <chrono>
#include <string>

#include <netinet/in.h>
#include <sys/types.h>

namespace velmora::testing {

// The address 127.0.0.1:`port`.
sockaddr_in loopbackAddress(int port);

// Writes all of `bytes` to a connected socket; stops quietly when the peer has gone.
void sendAll(int fd, const std::string& bytes);

// A TCP port on 127.0.0.1 that nothing listens on right now (the system's choice for
// port 0). Another process may still take it before the caller does.
int freeLoopbackPort();

// Whether a TCP connection to 127.0.0.1:`port` is accepted.
bool acceptsConnections(int port);

// Waits until 127.0.0.1:`port` accepts connections. False when `pid` ends first or
// `within` passes.
bool waitUntilAccepting(int port, pid_t pid, std::chrono::milliseconds within);

} // namespace velmora::testing
