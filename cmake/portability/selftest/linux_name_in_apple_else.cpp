// The #else of a macOS branch is what every other Unix compiles, not only Linux: Linux code
// there has to say so. The macOS pass takes the macOS branch and accepts it.
#include <optional>

#include <sys/socket.h>
#include <unistd.h>

std::optional<uid_t> peerUid(int connection) {
#if defined(__APPLE__)
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(connection, &uid, &gid) != 0) {
        return std::nullopt;
    }
    return uid;
#else
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return std::nullopt;
    }
    return credentials.uid;
#endif
}
