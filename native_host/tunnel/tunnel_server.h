#pragma once

#include "peer_owner.h"
#include "session.h"
#include "tunnel_options.h"
#include "upstream.h"

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace velmora::tunnel {

// The forwarder's listener, its control socket and every open connection. The listener,
// the control socket and the signals are served by the thread that calls run(); the
// connections by a few event-loop threads of their own, each connection wholly on one.
class TunnelServer {
public:
    TunnelServer(Upstream upstream, TunnelOptions options);
    ~TunnelServer();
    TunnelServer(const TunnelServer&) = delete;
    TunnelServer& operator=(const TunnelServer&) = delete;

    // Listens on 127.0.0.1:`port` (0: a port the system chooses). Throws std::system_error.
    void listen(std::uint16_t port);
    // Answers status queries on a Unix socket at `path`, mode 0600. Throws
    // std::system_error, also when another live forwarder already answers there.
    void listenForStatus(const std::string& path);

    // Around a fork(): prepareFork() before it, continueInChild() in the child, before run().
    void prepareFork();
    void continueInChild();

    std::uint16_t port() const { return port_; }

    // {"alive":true,"pid":P,"port":N,"connections":K,"failures":F}
    nlohmann::ordered_json status() const;

    // Serves until SIGTERM or SIGINT; then closes the listener and the control socket
    // (removing its file) and cuts every connection.
    void run();

private:
    struct Worker;

    Task<> acceptClients();
    Task<> answerStatus();
    Task<> awaitStop();
    void admit(tcp::socket client, Worker& worker);
    void shedOneConnection();
    void connectionEnded();
    void closeListeners();

    Upstream upstream_;
    TunnelOptions options_;
    asio::io_context context_;
    tcp::acceptor listener_;
    asio::local::stream_protocol::acceptor control_;
    std::string controlPath_;
    std::uint16_t port_ = 0;
    uid_t owner_;
    PeerOwnerLookup owners_;
    int spare_ = -1; // given up to accept and close a connection when descriptors run out
    asio::steady_timer trim_;
    std::atomic<std::size_t> connections_{0};
    std::atomic<std::uint64_t> failures_{0};
    std::atomic<std::uint64_t> refused_{0};
    std::vector<std::unique_ptr<Worker>> workers_;
    std::size_t nextWorker_ = 0;
};

} // namespace velmora::tunnel
