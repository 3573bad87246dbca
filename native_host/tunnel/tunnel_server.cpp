#include "tunnel_server.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace velmora::tunnel {

namespace {

constexpr int kBacklog = 512;

[[noreturn]] void throwErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

void makeNonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

sockaddr_un unixAddress(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        throwErrno("control socket path");
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// Whether a process answers on the Unix socket at `path`.
bool someoneListens(const sockaddr_un& address) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool answered =
        fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return answered;
}

} // namespace

TunnelServer::TunnelServer(Upstream upstream)
    : upstream_(std::move(upstream)) {}

TunnelServer::~TunnelServer() {
    stop();
}

void TunnelServer::listen(std::uint16_t port) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) {
        throwErrno("socket");
    }
    const int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, kBacklog) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throwErrno("listen on 127.0.0.1:" + std::to_string(port));
    }
    makeNonBlocking(listener_);
    port_ = ntohs(address.sin_port);
}

void TunnelServer::listenForStatus(const std::string& path) {
    const sockaddr_un address = unixAddress(path);
    if (someoneListens(address)) {
        errno = EADDRINUSE;
        throwErrno("control socket " + path);
    }
    ::unlink(path.c_str()); // left by a forwarder that has died
    control_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Created 0600 from the start: no other user may ask, not even for a moment.
    const mode_t previous = ::umask(0177);
    const bool bound =
        control_ >= 0 &&
        ::bind(control_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::umask(previous);
    if (!bound || ::listen(control_, 16) != 0) {
        throwErrno("control socket " + path);
    }
    makeNonBlocking(control_);
    controlPath_ = path;
}

nlohmann::ordered_json TunnelServer::status() const {
    return {{"alive", true},
            {"pid", ::getpid()},
            {"port", port_},
            {"connections", connections_.size()},
            {"failures", failures_}};
}

void TunnelServer::run(int stopFd) {
    std::vector<pollfd> polled;
    for (;;) {
        polled.clear();
        polled.push_back({stopFd, POLLIN, 0});
        polled.push_back({listener_, POLLIN, 0});
        polled.push_back({control_, static_cast<short>(control_ >= 0 ? POLLIN : 0), 0});
        for (const auto& connection : connections_) {
            polled.push_back({connection->clientFd(), connection->clientEvents(), 0});
            polled.push_back({connection->upstreamFd(), connection->upstreamEvents(), 0});
        }
        if (::poll(polled.data(), polled.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwErrno("poll");
        }
        if (polled[0].revents != 0) {
            stop();
            return;
        }
        serveConnections(polled, 3);
        if (polled[1].revents & POLLIN) {
            acceptClients();
        }
        if (polled[2].revents & POLLIN) {
            answerStatus();
        }
    }
}

void TunnelServer::serveConnections(const std::vector<pollfd>& polled, std::size_t first) {
    for (std::size_t index = 0; index < connections_.size(); ++index) {
        Connection& connection = *connections_[index];
        const short clientEvents = polled[first + 2 * index].revents;
        const short upstreamEvents = polled[first + 2 * index + 1].revents;
        if (clientEvents != 0 && !connection.finished()) {
            connection.onClientEvents(clientEvents);
        }
        if (upstreamEvents != 0 && !connection.finished()) {
            connection.onUpstreamEvents(upstreamEvents);
        }
    }
    const auto ended = std::remove_if(connections_.begin(), connections_.end(),
                                      [this](const std::unique_ptr<Connection>& connection) {
                                          if (connection->finished() && connection->failed()) {
                                              ++failures_;
                                          }
                                          return connection->finished();
                                      });
    connections_.erase(ended, connections_.end());
}

void TunnelServer::acceptClients() {
    for (;;) {
        const int client = ::accept(listener_, nullptr, nullptr);
        if (client < 0) {
            return; // drained, or out of descriptors until some connection ends
        }
        makeNonBlocking(client);
        connections_.push_back(std::make_unique<Connection>(client, upstream_));
    }
}

void TunnelServer::answerStatus() {
    for (int client; (client = ::accept(control_, nullptr, nullptr)) >= 0;) {
        const std::string line = status().dump() + "\n";
        // A few dozen bytes always fit into a fresh socket's buffer.
        [[maybe_unused]] const ssize_t sent =
            ::send(client, line.data(), line.size(), MSG_NOSIGNAL);
        ::close(client);
    }
}

void TunnelServer::stop() {
    for (int* fd : {&listener_, &control_}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
    if (!controlPath_.empty()) {
        ::unlink(controlPath_.c_str());
        controlPath_.clear();
    }
    connections_.clear();
}

} // namespace velmora::tunnel
