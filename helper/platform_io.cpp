#include "platform_io.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmora::helper {

bool setCloseOnExec(int fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    return flags >= 0 && ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) == 0;
}

int acceptConnection(int listener) {
#if defined(__linux__)
    // Close-on-exec from the start; SIGPIPE is left out per send (MSG_NOSIGNAL).
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
#else
    const int connection = ::accept(listener, nullptr, nullptr);
    if (connection < 0) {
        return connection;
    }
    // The helper is single-threaded, so no spawn can slip in before the flag is set.
    setCloseOnExec(connection);
#if defined(__APPLE__)
    const int on = 1;
    ::setsockopt(connection, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
    return connection;
#endif
}

ssize_t sendWithoutSignal(int connection, const char* data, std::size_t size) {
#if defined(__linux__)
    return ::send(connection, data, size, MSG_NOSIGNAL);
#else
    // macOS: the connection carries SO_NOSIGPIPE. Elsewhere the helper ignores SIGPIPE
    // (main.cpp), which is what makes this safe there.
    return ::send(connection, data, size, 0);
#endif
}

std::optional<uid_t> peerUid(int connection) {
#if defined(__linux__)
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof credentials) {
        return std::nullopt;
    }
    return credentials.uid;
#elif defined(__APPLE__)
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(connection, &uid, &gid) != 0) {
        return std::nullopt;
    }
    return uid;
#else
    (void)connection;
    return std::nullopt;
#endif
}

} // namespace velmora::helper
