#include "tunnel_fixture.h"

#include "child_process.h"
#include "loopback.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <stdexcept>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace velmora::testing {

namespace {

constexpr auto kStartLimit = std::chrono::seconds(10);

void setLimits(int fd) {
    // A broken forwarder must fail a test, not hang the suite.
    timeval limit{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// Reads and writes at once, holding what it cannot send yet: an echo that stops reading
// while it writes deadlocks with a proxy that blocks on writing to it (microsocks does).
void echo(int fd) {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::string> pending;
    bool ended = false;
    std::thread writer([&] {
        for (;;) {
            std::unique_lock lock(mutex);
            ready.wait(lock, [&] { return ended || !pending.empty(); });
            if (pending.empty()) {
                break;
            }
            std::string bytes = std::move(pending.front());
            pending.pop_front();
            lock.unlock();
            sendAll(fd, bytes);
        }
        ::shutdown(fd, SHUT_WR);
    });
    char chunk[64 * 1024];
    for (ssize_t count; (count = ::read(fd, chunk, sizeof chunk)) > 0;) {
        std::lock_guard lock(mutex);
        pending.emplace_back(chunk, static_cast<std::size_t>(count));
        ready.notify_one();
    }
    {
        std::lock_guard lock(mutex);
        ended = true;
        ready.notify_one();
    }
    writer.join();
}

} // namespace

EchoServer::EchoServer(const std::string& address) {
    const bool v6 = address.find(':') != std::string::npos;
    listener_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (v6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        ::inet_pton(AF_INET6, address.c_str(), &in6->sin6_addr);
        length = sizeof *in6;
    } else {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
        in4->sin_family = AF_INET;
        ::inet_pton(AF_INET, address.c_str(), &in4->sin_addr);
        length = sizeof *in4;
    }
    auto* generic = reinterpret_cast<sockaddr*>(&storage);
    if (listener_ < 0 || ::bind(listener_, generic, length) != 0 || ::listen(listener_, 512) != 0 ||
        ::getsockname(listener_, generic, &length) != 0) {
        throw std::runtime_error("cannot set up the echo server on " + address);
    }
    port_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                     : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

EchoServer::~EchoServer() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    {
        std::lock_guard lock(mutex_);
        for (int fd : open_) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
    for (std::thread& thread : threads_) {
        thread.join();
    }
    for (int fd : open_) {
        ::close(fd);
    }
    ::close(listener_);
}

void EchoServer::acceptLoop() {
    while (!stopping_) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return;
        }
        ++accepted_;
        std::lock_guard lock(mutex_);
        open_.push_back(fd);
        threads_.emplace_back([fd] { echo(fd); });
    }
}

nlohmann::json startTunnel(const std::vector<std::string>& arguments, const std::string& settings,
                           pid_t& pid) {
    int input[2];
    int output[2];
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    pid = startProcess(arguments, output[1], -1, std::nullopt, input[0]);
    ::close(input[0]);
    ::close(output[1]);
    [[maybe_unused]] const ssize_t written = ::write(input[1], settings.data(), settings.size());
    ::close(input[1]);
    const std::string text = readUntilEnd(output[0], kStartLimit);
    ::close(output[0]);
    const std::string line = text.substr(0, text.find('\n'));
    return nlohmann::json::parse(line, nullptr, false);
}

TunnelProcess::TunnelProcess(const nlohmann::ordered_json& upstream,
                             std::vector<std::string> extraArguments)
    : directory_(std::make_unique<TempDirectory>()) {
    std::vector<std::string> arguments{VELMORA_TUNNEL_EXECUTABLE, "--control", controlPath()};
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    const nlohmann::json line = startTunnel(arguments, upstream.dump(), pid_);
    if (!line.is_object() || !line.contains("port")) {
        stopProcess(pid_);
        throw std::runtime_error("velmora-tunnel did not announce its port");
    }
    port_ = line["port"].get<int>();
}

TunnelProcess::~TunnelProcess() {
    stopProcess(pid_);
}

nlohmann::json TunnelProcess::status() const {
    return queryForwarderStatus(controlPath());
}

int connectLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopbackAddress(port);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port));
    }
    setLimits(fd);
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

std::string receiveExactly(int fd, std::size_t count) {
    std::string bytes(count, '\0');
    std::size_t received = 0;
    while (received < count) {
        const ssize_t n = ::read(fd, bytes.data() + received, count - received);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        received += static_cast<std::size_t>(n);
    }
    bytes.resize(received);
    return bytes;
}

std::string receiveUntilEnd(int fd) {
    std::string bytes;
    char chunk[16 * 1024];
    for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) {
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    return bytes;
}

std::string receiveHead(int fd) {
    std::string head;
    while (!head.ends_with("\r\n\r\n")) {
        const std::string byte = receiveExactly(fd, 1);
        if (byte.empty()) {
            break;
        }
        head += byte;
    }
    return head;
}

int socksConnect(int fd, SocksAddress type, const std::string& host, std::uint16_t port) {
    sendAll(fd, std::string{5, 1, 0});
    if (receiveExactly(fd, 2) != std::string{5, 0}) {
        return -1;
    }
    std::string request{5, 1, 0};
    unsigned char address[16] = {};
    switch (type) {
    case SocksAddress::ipv4:
        ::inet_pton(AF_INET, host.c_str(), address);
        request += '\x01';
        request.append(reinterpret_cast<char*>(address), 4);
        break;
    case SocksAddress::ipv6:
        ::inet_pton(AF_INET6, host.c_str(), address);
        request += '\x04';
        request.append(reinterpret_cast<char*>(address), 16);
        break;
    case SocksAddress::name:
        request += '\x03';
        request += static_cast<char>(host.size());
        request += host;
        break;
    }
    request += static_cast<char>(port >> 8);
    request += static_cast<char>(port & 0xff);
    sendAll(fd, request);
    const std::string reply = receiveExactly(fd, 10);
    return reply.size() == 10 ? static_cast<unsigned char>(reply[1]) : -1;
}

} // namespace velmora::testing
