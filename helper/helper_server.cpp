/*
 * Runs the helper's Unix-socket server: listen binds and opens the socket, and serveOne handles
 * one connection at a time. Each connection goes through a peer user check, a bounded read of one
 * newline-terminated request, dispatch, one reply and close. The same requestDeadline bounds both
 * the read and the reply's send, so one client cannot hold the single thread for long.
 * HelperServer owns the listening descriptor and closes it when destroyed; moving hands it over
 * and leaves -1 behind.
 */
#include "helper_server.h"

#include "dispatch.h"
#include "platform_io.h"
#include "request.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include <poll.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace velmora::helper {

namespace {

using Clock = std::chrono::steady_clock;

// One write; a client that has gone away loses its reply without a signal, and
// one that does not read a long reply gives up the helper after `limit`.
void sendReply(int connection, const Reply& reply, std::chrono::milliseconds limit) {
    // A reply that cannot be encoded is dropped; the client only sees the connection close.
    auto text = encodeReply(reply);
    if (!text) {
        return;
    }
    timeval timeout{};
    // Splits the limit for timeval: 2500 ms gives 2 s and 500000 µs.
    timeout.tv_sec = static_cast<time_t>(limit.count() / 1000);
    timeout.tv_usec = static_cast<suseconds_t>(limit.count() % 1000 * 1000);
    ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    [[maybe_unused]] ssize_t written = sendWithoutSignal(connection, text->data(), text->size());
}

int millisecondsUntil(Clock::time_point deadline) {
    // Rounded up, so 0.4 ms left still waits 1 ms; a passed deadline gives 0.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

} // namespace

std::optional<sockaddr_un> makeAddress(const std::string& path) {
    sockaddr_un address;
    std::memset(&address, 0, sizeof address);
    // Leaves room for the terminating NUL, which the memset has already written.
    if (path.size() >= sizeof address.sun_path) {
        return std::nullopt;
    }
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
    // Built before the checks below so that any early return closes the listener through the
    // destructor.
    HelperServer server(config, listener);
    setCloseOnExec(listener);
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
    // Failed accepts are retried at once until one succeeds.
    while ((connection = acceptConnection(listener_)) < 0) {
    }
    serveConnection(connection);
    ::close(connection);
}

void HelperServer::serveConnection(int connection) {
    auto uid = peerUid(connection);
    // A peer whose uid cannot be read is refused like a wrong one.
    if (!uid || *uid != config_.allowedUid) {
        sendReply(connection, Reply::failure(kUnauthorized), config_.requestDeadline);
        return;
    }
    auto bytes = readRequest(connection);
    // A failed read becomes nullopt, which dispatch answers with kInvalidCommand.
    auto request = bytes ? decodeRequest(*bytes) : std::nullopt;
    sendReply(connection, dispatch(request, config_), config_.requestDeadline);
}

std::optional<std::string> HelperServer::readRequest(int connection) {
    // One deadline for the whole request, not per read, so sending a byte at a time cannot extend
    // it.
    const auto deadline = Clock::now() + config_.requestDeadline;
    std::string buffer;
    char chunk[kReadChunk];
    for (;;) {
        // Read what is there; wait (until the deadline) only when nothing is.
        ssize_t count = ::recv(connection, chunk, sizeof chunk, MSG_DONTWAIT);
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            pollfd readable{connection, POLLIN, 0};
            int wait = millisecondsUntil(deadline);
            // A timed-out poll ends the read; a poll error or hangup falls through to recv, which
            // reports it.
            if (wait == 0 || ::poll(&readable, 1, wait) == 0) {
                return std::nullopt;
            }
            continue;
        }
        if (count <= 0) {
            // End of stream or error: bytes that arrived without a newline are still handed to
            // decoding.
            return buffer.empty() ? std::nullopt : std::optional(std::move(buffer));
        }
        buffer.append(chunk, static_cast<size_t>(count));
        // Only the new chunk is searched; anything after the newline stays in the buffer for
        // decodeRequest.
        if (std::memchr(chunk, '\n', static_cast<size_t>(count)) != nullptr) {
            return buffer;
        }
        // Checked only after a chunk with no newline, so the buffer can pass kMaxRequestBytes by
        // up to kReadChunk before it is refused.
        if (buffer.size() > kMaxRequestBytes || Clock::now() >= deadline) {
            return std::nullopt;
        }
    }
}

} // namespace velmora::helper
