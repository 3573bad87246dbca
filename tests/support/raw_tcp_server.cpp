/*
 * Runs one listener on a system-chosen loopback port whose behaviour is fixed at construction. For
 * neverAccept no thread runs: the constructor fills the zero backlog with one connection itself.
 * Every other behaviour starts a thread that polls the listener and a wake-up pipe, then accepts
 * and counts each connection and closes it, answers on it or just keeps it; the destructor writes
 * to the pipe to end that thread before closing everything.
 */
#include "raw_tcp_server.h"

#include "loopback.h"

#include <cerrno>
#include <stdexcept>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmora::testing {

namespace {} // namespace

RawTcpServer::RawTcpServer(Behaviour behaviour, std::string answer)
    : behaviour_(behaviour)
    , answer_(std::move(answer)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopbackAddress(0);
    socklen_t length = sizeof address;
    // A backlog of 0 holds one completed connection; once that is taken, Linux drops
    // every further SYN, so a client's connect neither succeeds nor fails.
    const int backlog = behaviour_ == Behaviour::neverAccept ? 0 : 16;
    if (listener_ < 0 ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, backlog) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(wake_, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot set up a raw TCP listener");
    }
    port_ = ntohs(address.sin_port);
    if (behaviour_ == Behaviour::neverAccept) {
        fillBacklog();
    } else {
        thread_ = std::thread([this] { serve(); });
    }
}

RawTcpServer::~RawTcpServer() {
    // Only behaviours other than neverAccept have a thread; open_ is read only after the join,
    // once serve no longer touches it.
    if (thread_.joinable()) {
        const char stop = 0;
        [[maybe_unused]] const ssize_t ignored = ::write(wake_[1], &stop, 1);
        thread_.join();
    }
    for (int fd : open_) {
        ::close(fd);
    }
    for (int fd : {listener_, wake_[0], wake_[1]}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

void RawTcpServer::fillBacklog() {
    const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopbackAddress(port_);
    if (filler < 0 ||
        ::connect(filler, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("cannot fill the raw TCP listener's backlog");
    }
    open_.push_back(filler);
}

void RawTcpServer::serve() {
    for (;;) {
        pollfd watched[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // A byte on the wake pipe means the destructor is waiting; it is checked before accepting,
        // so pending connections are not taken during shutdown.
        if (watched[1].revents != 0) {
            return;
        }
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            continue;
        }
        // accepted_ is atomic because tests read it from their own thread while serve counts.
        ++accepted_;
        if (behaviour_ == Behaviour::closeAtOnce) {
            ::close(connection);
            continue;
        }
        if (behaviour_ == Behaviour::answer) {
            sendAll(connection, answer_);
        }
        // Kept connections stay open until the destructor, so a client waiting for more data sees
        // neither data nor an end.
        open_.push_back(connection);
    }
}

} // namespace velmora::testing
