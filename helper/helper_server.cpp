#include "helper_server.h"

#include "dispatch.h"
#include "request.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace velmora::helper {

namespace {

using Clock = std::chrono::steady_clock;

void setCloseOnExec(int fd) {
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// The user id of the process at the other end of a Unix socket.
std::optional<uid_t> peerUid(int connection) {
#if defined(__APPLE__) || defined(__FreeBSD__)
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(connection, &uid, &gid) != 0) {
        return std::nullopt;
    }
    return uid;
#else
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof credentials) {
        return std::nullopt;
    }
    return credentials.uid;
#endif
}

// One write; a client that has gone away loses its reply without a signal, and
// one that does not read a long reply gives up the helper after `limit`.
void sendReply(int connection, const Reply& reply, std::chrono::milliseconds limit) {
    auto text = encodeReply(reply);
    if (!text) {
        return;
    }
    timeval timeout{};
    timeout.tv_sec = static_cast<time_t>(limit.count() / 1000);
    timeout.tv_usec = static_cast<suseconds_t>(limit.count() % 1000 * 1000);
    ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
#ifdef MSG_NOSIGNAL
    constexpr int kFlags = MSG_NOSIGNAL;
#else
    constexpr int kFlags = 0;
#endif
    [[maybe_unused]] ssize_t written = ::send(connection, text->data(), text->size(), kFlags);
}

// A connection that no child process inherits and that never raises SIGPIPE.
int acceptConnection(int listener) {
#ifdef __linux__
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
#else
    int connection = ::accept(listener, nullptr, nullptr);
    if (connection >= 0) {
        setCloseOnExec(connection);
#ifdef SO_NOSIGPIPE
        int on = 1;
        ::setsockopt(connection, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
    }
    return connection;
#endif
}

int millisecondsUntil(Clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

} // namespace

std::optional<sockaddr_un> makeAddress(const std::string& path) {
    sockaddr_un address;
    std::memset(&address, 0, sizeof address);
    if (path.size() >= sizeof address.sun_path) {
        return std::nullopt;
    }
#if defined(__APPLE__) || defined(__FreeBSD__)
    address.sun_len = 0;
#endif
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

std::optional<HelperServer> HelperServer::listen(const HelperConfig& config) {
    ::unlink(config.socketPath.c_str());
    auto address = makeAddress(config.socketPath);
    int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (listener < 0) {
        return std::nullopt;
    }
    HelperServer server(config, listener);
    setCloseOnExec(listener);
#ifdef SO_NOSIGPIPE
    int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
    if (!address ||
        ::bind(listener, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        return std::nullopt;
    }
    ::chmod(config.socketPath.c_str(), 0666);
    if (::listen(listener, kListenBacklog) != 0) {
        return std::nullopt;
    }
    return server;
}

HelperServer::HelperServer(HelperConfig config, int listener)
    : config_(std::move(config))
    , listener_(listener) {}

HelperServer::HelperServer(HelperServer&& other) noexcept
    : config_(std::move(other.config_))
    , listener_(std::exchange(other.listener_, -1)) {}

HelperServer::~HelperServer() {
    if (listener_ >= 0) {
        ::close(listener_);
    }
}

void HelperServer::serveForever() {
    for (;;) {
        serveOne();
    }
}

void HelperServer::serveOne() {
    int connection = -1;
    while ((connection = acceptConnection(listener_)) < 0) {
    }
    serveConnection(connection);
    ::close(connection);
}

void HelperServer::serveConnection(int connection) {
    auto uid = peerUid(connection);
    if (!uid || *uid != config_.allowedUid) {
        sendReply(connection, Reply::failure(kUnauthorized), config_.requestDeadline);
        return;
    }
    auto bytes = readRequest(connection);
    auto request = bytes ? decodeRequest(*bytes) : std::nullopt;
    sendReply(connection, dispatch(request, config_), config_.requestDeadline);
}

std::optional<std::string> HelperServer::readRequest(int connection) {
    const auto deadline = Clock::now() + config_.requestDeadline;
    std::string buffer;
    char chunk[kReadChunk];
    for (;;) {
        // Read what is there; wait (until the deadline) only when nothing is.
        ssize_t count = ::recv(connection, chunk, sizeof chunk, MSG_DONTWAIT);
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            pollfd readable{connection, POLLIN, 0};
            int wait = millisecondsUntil(deadline);
            if (wait == 0 || ::poll(&readable, 1, wait) == 0) {
                return std::nullopt;
            }
            continue;
        }
        if (count <= 0) {
            return buffer.empty() ? std::nullopt : std::optional(std::move(buffer));
        }
        buffer.append(chunk, static_cast<size_t>(count));
        if (std::memchr(chunk, '\n', static_cast<size_t>(count)) != nullptr) {
            return buffer;
        }
        if (buffer.size() > kMaxRequestBytes || Clock::now() >= deadline) {
            return std::nullopt;
        }
    }
}

} // namespace velmora::helper
