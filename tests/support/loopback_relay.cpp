/*
 * A relay thread runs a poll loop over a wake-up pipe, the listener and both sockets of each
 * relayed pair, copying bytes across and passing half-closes on. The test thread never touches
 * these sockets: cut, restore and the destructor set order_ under mutex_, write one byte to the
 * pipe and wait on obeyed_ until obey has carried the order out on the relay thread, or that
 * thread has ended. Each accepted client gets its own connection to the target, bound to the
 * client's address.
 */
#include "loopback_relay.h"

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

namespace {

// The port stays the relay's while it is cut: a listener put back later binds it again.
int listenOn(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    sockaddr_in address = loopbackAddress(port);
    // SO_REUSEADDR lets restore bind port_ again right after the previous listener on it was
    // closed.
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 64) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        throw std::runtime_error("the relay cannot listen on 127.0.0.1:" + std::to_string(port));
    }
    return fd;
}

int boundPort(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// A close that the peer sees as a reset rather than an orderly end.
void reset(int fd) {
    if (fd < 0) {
        return;
    }
    // Linger on with a zero timeout makes close drop the connection with an RST instead of a FIN.
    const linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(fd);
}

// A reader that stops reading stalls the relay for no longer than this, so that the
// test thread (which may be that reader) always gets its cut or restore through.
bool limitSending(int fd) {
    const timeval limit{1, 0};
    return ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0;
}

// A connection to 127.0.0.1:`port` from the address `from` (any port).
int connectFrom(const sockaddr_in& from, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local = from;
    local.sin_port = 0;
    const sockaddr_in target = loopbackAddress(port);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0 ||
        !limitSending(fd)) {
        reset(fd);
        return -1;
    }
    return fd;
}

bool sendEverything(int fd, const char* bytes, size_t size) {
    while (size > 0) {
        // With the one-second send timeout set by limitSending, a stalled reader makes send fail;
        // false is returned and forward resets the pair.
        const ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

LoopbackRelay::LoopbackRelay(int targetPort)
    : target_(targetPort) {
    listener_ = listenOn(0);
    port_ = boundPort(listener_);
    if (::pipe2(wake_, O_CLOEXEC) != 0) {
        ::close(listener_);
        throw std::runtime_error("the relay cannot make its wake-up pipe");
    }
    thread_ = std::thread([this] { serve(); });
}

LoopbackRelay::~LoopbackRelay() {
    give(Order::stop);
    thread_.join();
    for (int fd : {listener_, wake_[0], wake_[1]}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

std::string LoopbackRelay::url() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

void LoopbackRelay::cut() {
    give(Order::cut);
}

void LoopbackRelay::restore() {
    give(Order::restore);
}

void LoopbackRelay::give(Order order) {
    std::unique_lock lock(mutex_);
    order_ = order;
    const char wake = 0;
    [[maybe_unused]] const ssize_t ignored = ::write(wake_[1], &wake, 1);
    // The wait ends when obey sets order_ back to none, or when the relay thread has stopped and
    // nobody would; mutex_ is released while waiting so that obey can take it.
    obeyed_.wait(lock, [&] { return order_ == Order::none || stopped_; });
}

bool LoopbackRelay::obey() {
    char drained = 0;
    [[maybe_unused]] const ssize_t ignored = ::read(wake_[0], &drained, 1);
    std::lock_guard lock(mutex_);
    const Order order = order_;
    if (order == Order::cut || order == Order::stop) {
        // Cut and stop both reset every pair and close the listener; with listener_ at -1, poll
        // skips it and new connections find nothing listening.
        resetAll();
        ::close(listener_);
        listener_ = -1;
    } else if (order == Order::restore && listener_ < 0) {
        listener_ = listenOn(port_);
    }
    order_ = Order::none;
    obeyed_.notify_all();
    return order != Order::stop;
}

void LoopbackRelay::resetAll() {
    for (const Relayed& relayed : relayed_) {
        reset(relayed.client);
        reset(relayed.server);
    }
    relayed_.clear();
}

void LoopbackRelay::serve() {
    relay();
    std::lock_guard lock(mutex_);
    stopped_ = true;
    obeyed_.notify_all();
}

void LoopbackRelay::relay() {
    for (;;) {
        // poll ignores negative descriptors, so a closed listener, and the side of a pair that
        // already sent its end, drop out while keeping their slots: entry 2+2*i is pair i's
        // client, 3+2*i its server.
        std::vector<pollfd> watched = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        for (const Relayed& relayed : relayed_) {
            watched.push_back({relayed.clientSends ? relayed.client : -1, POLLIN, 0});
            watched.push_back({relayed.serverSends ? relayed.server : -1, POLLIN, 0});
        }
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (watched[0].revents != 0) {
            if (!obey()) {
                return;
            }
            continue; // the descriptors may have changed
        }
        for (size_t at = 0; at < relayed_.size(); ++at) {
            Relayed& relayed = relayed_[at];
            const bool fromClient = watched[2 + 2 * at].revents != 0;
            const bool fromServer = watched[3 + 2 * at].revents != 0;
            // A finished pair is only marked here and erased after the loop, so the indices into
            // watched stay aligned with relayed_ during it.
            if ((fromClient && !forward(relayed, true)) ||
                (fromServer && !forward(relayed, false))) {
                relayed.client = relayed.server = -1; // closed by forward
            }
        }
        std::erase_if(relayed_, [](const Relayed& relayed) { return relayed.client < 0; });
        if (watched[1].revents != 0) {
            accept();
        }
    }
}

void LoopbackRelay::accept() {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int client =
        ::accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (client < 0) {
        return;
    }
    // When the connection to the target fails, for instance because nothing listens there, the
    // client is reset, so it sees the target as gone.
    const int server = connectFrom(peer, target_);
    if (server < 0 || !limitSending(client)) {
        reset(server);
        reset(client);
        return;
    }
    relayed_.push_back({client, server});
}

bool LoopbackRelay::forward(Relayed& relayed, bool fromClient) {
    const int from = fromClient ? relayed.client : relayed.server;
    const int to = fromClient ? relayed.server : relayed.client;
    char buffer[64 * 1024];
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
        return true;
    }
    if (n > 0 && sendEverything(to, buffer, static_cast<size_t>(n))) {
        return true;
    }
    // A read error or a failed send resets both sides; only n == 0, an orderly end from the
    // sender, goes on to the half-close below.
    if (n != 0) {
        reset(relayed.client);
        reset(relayed.server);
        return false;
    }
    // One side is done sending: the other reads to its end, and may still answer.
    ::shutdown(to, SHUT_WR);
    (fromClient ? relayed.clientSends : relayed.serverSends) = false;
    // Example: the client sends a request and shuts its writing side; the server sees its end but
    // can still answer, and the pair is closed only once the server ends too.
    if (relayed.clientSends || relayed.serverSends) {
        return true;
    }
    ::close(relayed.client);
    ::close(relayed.server);
    return false;
}

} // namespace velmora::testing
