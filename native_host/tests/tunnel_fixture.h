#pragma once

#include "desktop_sandbox.h"
#include "loopback.h"
#include "temp_directory.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace velmora::testing {

// A TCP echo server on a loopback address: every connection gets back what it sends;
// the end of its stream is passed back as a half-close.
class EchoServer {
public:
    explicit EchoServer(const std::string& address = "127.0.0.1");
    ~EchoServer();
    EchoServer(const EchoServer&) = delete;
    EchoServer& operator=(const EchoServer&) = delete;

    int port() const { return port_; }
    // Connections accepted so far.
    int accepted() const { return accepted_; }

private:
    void acceptLoop();

    int listener_ = -1;
    int port_ = 0;
    std::atomic<int> accepted_{0};
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<int> open_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

// A velmora-tunnel process started with `upstream` on its standard input, stopped
// when the object goes away.
class TunnelProcess {
public:
    explicit TunnelProcess(const nlohmann::ordered_json& upstream,
                           std::vector<std::string> extraArguments = {});
    ~TunnelProcess();
    TunnelProcess(const TunnelProcess&) = delete;
    TunnelProcess& operator=(const TunnelProcess&) = delete;

    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    std::string controlPath() const { return *directory_ / "control.sock"; }
    // What the status query answers.
    nlohmann::json status() const;

private:
    std::unique_ptr<TempDirectory> directory_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// The first line a forwarder writes after being started with `arguments` and `settings`
// on its standard input; the process id of what was started goes to `pid`.
nlohmann::json startTunnel(const std::vector<std::string>& arguments, const std::string& settings,
                           pid_t& pid);

// A blocking TCP connection to 127.0.0.1:`port` that gives up reading or writing after
// a generous limit, so that a broken forwarder fails a test instead of hanging it.
int connectLoopback(int port);
// Exactly `count` bytes, fewer when the stream ends first.
std::string receiveExactly(int fd, std::size_t count);
std::string receiveUntilEnd(int fd);
// Reads up to and including the blank line of an HTTP head.
std::string receiveHead(int fd);

// Asks the SOCKS5 server on `fd` for a connection to `host`:`port` (no authentication)
// and answers its reply code; -1 when it refused the greeting.
enum class SocksAddress { ipv4, ipv6, name };
int socksConnect(int fd, SocksAddress type, const std::string& host, std::uint16_t port);

} // namespace velmora::testing
