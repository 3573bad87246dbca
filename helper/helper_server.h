#pragma once

#include "helper_config.h"

#include <optional>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>

namespace velmora::helper {

inline constexpr int kListenBacklog = 8;
inline constexpr size_t kReadChunk = 4096;
inline constexpr size_t kMaxRequestBytes = 65536;

// The socket address for `path`: zero-filled, the path NUL-terminated. (macOS's
// length byte stays 0; its kernel takes the length from bind and connect.)
// nullopt when the path does not fit.
std::optional<sockaddr_un> makeAddress(const std::string& path);

// The listening socket and the serving loop: one connection at a time, each
// checked, read, answered and closed before the next is accepted.
class HelperServer {
public:
    // Removes a left-over socket file, binds, opens the socket to everyone
    // (the peer check keeps other users out) and listens. nullopt on failure.
    static std::optional<HelperServer> listen(const HelperConfig& config);

    HelperServer(HelperServer&& other) noexcept;
    HelperServer& operator=(HelperServer&&) = delete;
    HelperServer(const HelperServer&) = delete;
    HelperServer& operator=(const HelperServer&) = delete;
    ~HelperServer();

    [[noreturn]] void serveForever();
    // Accepts and serves exactly one connection (retrying failed accepts).
    void serveOne();

private:
    HelperServer(HelperConfig config, int listener);

    void serveConnection(int connection);
    // The bytes of one request; nullopt when there is no valid request to
    // decode (nothing sent, too long, or the deadline passed).
    std::optional<std::string> readRequest(int connection);

    HelperConfig config_;
    int listener_ = -1;
};

} // namespace velmora::helper
