#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace velmora::testing {

// A bare TCP listener on 127.0.0.1 at a free port that misbehaves in one chosen way,
// for checks of clients that speak first-byte protocols such as the SOCKS greeting.
class RawTcpServer {
public:
    enum class Behaviour {
        silent,      // accepts and never sends anything
        answer,      // accepts, sends the given bytes and keeps the connection open
        closeAtOnce, // accepts and closes each connection at once
        neverAccept, // its backlog is full: connection attempts are never completed
    };

    // Throws std::runtime_error when the listener cannot be set up.
    explicit RawTcpServer(Behaviour behaviour, std::string answer = {});
    ~RawTcpServer();
    RawTcpServer(const RawTcpServer&) = delete;
    RawTcpServer& operator=(const RawTcpServer&) = delete;

    std::string host() const { return "127.0.0.1"; }
    int port() const { return port_; }
    // Connections accepted so far.
    int accepted() const { return accepted_; }

private:
    void serve();
    void fillBacklog();

    Behaviour behaviour_;
    std::string answer_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<int> accepted_{0};
    std::vector<int> open_; // connections kept open, and the one that fills the backlog
    std::thread thread_;
};

} // namespace velmora::testing
