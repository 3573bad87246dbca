#pragma once

#include "connection.h"
#include "upstream.h"

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include <poll.h>

namespace velmora::tunnel {

// The forwarder's listener, its control socket and every open connection, served by one
// thread around poll(). poll() rather than epoll/kqueue: it is the same on Linux and
// macOS, and a per-user forwarder holds a few hundred sockets at most.
class TunnelServer {
public:
    explicit TunnelServer(Upstream upstream);
    ~TunnelServer();
    TunnelServer(const TunnelServer&) = delete;
    TunnelServer& operator=(const TunnelServer&) = delete;

    // Listens on 127.0.0.1:`port` (0: a port the system chooses). Throws std::system_error.
    void listen(std::uint16_t port);
    // Answers status queries on a Unix socket at `path`, mode 0600. Throws
    // std::system_error, also when another live forwarder already answers there.
    void listenForStatus(const std::string& path);

    std::uint16_t port() const { return port_; }

    // {"alive":true,"pid":P,"port":N,"connections":K,"failures":F}
    nlohmann::ordered_json status() const;

    // Serves until `stopFd` becomes readable; then closes the listener and the control
    // socket (removing its file) and cuts every relay.
    void run(int stopFd);

private:
    void acceptClients();
    void answerStatus();
    void serveConnections(const std::vector<pollfd>& polled, std::size_t first);
    void stop();

    Upstream upstream_;
    int listener_ = -1;
    int control_ = -1;
    std::string controlPath_;
    std::uint16_t port_ = 0;
    std::uint64_t failures_ = 0;
    std::vector<std::unique_ptr<Connection>> connections_;
};

} // namespace velmora::tunnel
