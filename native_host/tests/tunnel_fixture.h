#pragma once

#include "desktop_sandbox.h"
#include "loopback.h"
#include "temp_directory.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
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

// An HTTP/1.1 origin server on a loopback address. Every request is answered with a
// body that names the origin and repeats the request ("<name> GET /path <body>"), so
// that a test sees which origin answered which request. It records the names of the
// fields each request carried.
class HttpOrigin {
public:
    explicit HttpOrigin(std::string name, const std::string& address = "127.0.0.1");
    ~HttpOrigin();
    HttpOrigin(const HttpOrigin&) = delete;
    HttpOrigin& operator=(const HttpOrigin&) = delete;

    int port() const { return port_; }
    std::string authority() const { return address_ + ":" + std::to_string(port_); }
    // The field names of every request served so far, lower-cased, in order.
    std::vector<std::vector<std::string>> fieldNames() const;

private:
    struct Server;
    std::string address_;
    int port_ = 0;
    std::unique_ptr<Server> server_;
};

// One HTTP response read off a stream: its status line and its body (by Content-Length).
struct HttpResponse {
    std::string statusLine;
    std::string body;
};
// nullopt when the stream ends before a whole response.
std::optional<HttpResponse> receiveResponse(int fd);

// A velmora-tunnel process started with `upstream` on its standard input, stopped
// when the object goes away. `wrapper` runs before the forwarder's own command line
// (e.g. prlimit) and must end by executing it in the same process.
class TunnelProcess {
public:
    explicit TunnelProcess(const nlohmann::ordered_json& upstream,
                           std::vector<std::string> extraArguments = {},
                           std::vector<std::string> wrapper = {});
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

// Connections to 127.0.0.1:`port` opened by another user (nobody, uid 65534) from a
// child process of the test, which keeps them open until this object goes away. Each
// sends `bytes` first when there are any. Needs root.
class ForeignClients {
public:
    ForeignClients(int port, int count, std::string bytes = {});
    ~ForeignClients();
    ForeignClients(const ForeignClients&) = delete;
    ForeignClients& operator=(const ForeignClients&) = delete;

    // How many connections the forwarder closed without sending a byte, and how many
    // got an answer (each waited for up to a few seconds).
    struct Outcome {
        int closedUnanswered = 0;
        int answered = 0;
    };
    Outcome outcome();

private:
    pid_t child_ = -1;
    int results_ = -1;
    int release_ = -1;
};

// Whether the test can act as another user.
bool canActAsAnotherUser();

// The processor time a process has used so far, and its resident memory now.
std::chrono::duration<double> processorTime(pid_t pid);
std::size_t residentKiB(pid_t pid);

} // namespace velmora::testing
