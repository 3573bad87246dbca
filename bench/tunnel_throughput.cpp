// Bulk transfer and request round trips through velmora-tunnel in front of a local
// microsocks, against the same exchanges sent to microsocks directly, in one run.
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kBulkBytes = 64 * 1024 * 1024;

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

int listenAnywhere(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd, 64);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = loopback(port);
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const char* bytes, std::size_t size) {
    for (std::size_t sent = 0; sent < size;) {
        const ssize_t n = ::send(fd, bytes + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

bool receiveAll(int fd, char* bytes, std::size_t size) {
    for (std::size_t got = 0; got < size;) {
        const ssize_t n = ::read(fd, bytes + got, size - got);
        if (n <= 0) {
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// The origin: each connection is either a sink (first byte 'S': reads to the end, then
// answers one byte) or an echo (anything else).
class Origin {
public:
    Origin() {
        listener_ = listenAnywhere(port_);
        thread_ = std::thread([this] {
            for (int fd; (fd = ::accept(listener_, nullptr, nullptr)) >= 0;) {
                std::thread([fd] { serve(fd); }).detach();
            }
        });
    }
    ~Origin() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    int port() const { return port_; }

private:
    static void serve(int fd) {
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        std::vector<char> chunk(256 * 1024);
        ssize_t n = ::read(fd, chunk.data(), chunk.size());
        const bool sink = n > 0 && chunk[0] == 'S';
        while (n > 0) {
            if (!sink && !sendAll(fd, chunk.data(), static_cast<std::size_t>(n))) {
                break;
            }
            n = ::read(fd, chunk.data(), chunk.size());
        }
        if (sink) {
            sendAll(fd, "k", 1);
        }
        ::close(fd);
    }

    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

pid_t spawn(std::vector<std::string> arguments, int input, int output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input >= 0) {
        posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    }
    if (output >= 0) {
        posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output, STDERR_FILENO);
    }
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        throw std::runtime_error("cannot start " + arguments[0]);
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void stop(pid_t pid) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

// microsocks on a free port and velmora-tunnel in front of it, for the whole run.
struct Stack {
    Origin origin;
    pid_t proxyPid = -1;
    pid_t tunnelPid = -1;
    int proxyPort = 0;
    int tunnelPort = 0;

    Stack() {
        const int probe = listenAnywhere(proxyPort);
        ::close(probe);
        // microsocks reports every connection on its output: not part of the figures.
        const int quiet = ::open("/dev/null", O_WRONLY);
        proxyPid =
            spawn({"microsocks", "-i", "127.0.0.1", "-p", std::to_string(proxyPort)}, -1, quiet);
        ::close(quiet);
        int ready = -1;
        while ((ready = connectTo(proxyPort)) < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::close(ready);
        int input[2];
        int output[2];
        if (::pipe(input) != 0 || ::pipe(output) != 0) {
            throw std::runtime_error("pipe");
        }
        const std::string control = "/tmp/velmora-bench-tunnel-" + std::to_string(::getpid());
        tunnelPid = spawn({VELMORA_TUNNEL_EXECUTABLE, "--control", control}, input[0], output[1]);
        ::close(input[0]);
        ::close(output[1]);
        const std::string settings =
            R"({"protocol":"socks5","host":"127.0.0.1","port":)" + std::to_string(proxyPort) + "}";
        sendAllToPipe(input[1], settings);
        ::close(input[1]);
        char line[256] = {};
        const ssize_t n = ::read(output[0], line, sizeof line - 1);
        ::close(output[0]);
        const char* port = n > 0 ? std::strstr(line, "\"port\":") : nullptr;
        if (port == nullptr) {
            throw std::runtime_error("velmora-tunnel did not start");
        }
        tunnelPort = std::atoi(port + 7);
    }
    ~Stack() {
        stop(tunnelPid);
        stop(proxyPid);
    }
    static void sendAllToPipe(int fd, const std::string& text) {
        [[maybe_unused]] const ssize_t n = ::write(fd, text.data(), text.size());
    }
};

Stack& stack() {
    static Stack instance;
    return instance;
}

// A SOCKS5 tunnel to the origin through the proxy listening on `port`.
int tunnelTo(int port) {
    const int fd = connectTo(port);
    char reply[10];
    const std::uint16_t origin = htons(static_cast<std::uint16_t>(stack().origin.port()));
    char request[10] = {5, 1, 0, 1, 127, 0, 0, 1};
    std::memcpy(request + 8, &origin, 2);
    if (fd < 0 || !sendAll(fd, "\x05\x01\x00", 3) || !receiveAll(fd, reply, 2) ||
        !sendAll(fd, request, sizeof request) || !receiveAll(fd, reply, 10) || reply[1] != 0) {
        throw std::runtime_error("no tunnel");
    }
    return fd;
}

int portFor(const benchmark::State& state) {
    return state.range(0) == 0 ? stack().proxyPort : stack().tunnelPort;
}

void label(benchmark::State& state) {
    state.SetLabel(state.range(0) == 0 ? "direct to upstream" : "through velmora-tunnel");
}

void BM_BulkTransfer(benchmark::State& state) {
    std::vector<char> chunk(256 * 1024, 'x');
    chunk[0] = 'S';
    for (auto _ : state) {
        const int fd = tunnelTo(portFor(state));
        for (std::size_t sent = 0; sent < kBulkBytes; sent += chunk.size()) {
            sendAll(fd, chunk.data(), chunk.size());
        }
        ::shutdown(fd, SHUT_WR);
        char done = 0;
        receiveAll(fd, &done, 1); // the sink has everything
        ::close(fd);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBulkBytes));
    label(state);
}
BENCHMARK(BM_BulkTransfer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Small request/answer exchanges over one open tunnel; the median is reported as p50_us.
void BM_RoundTrip(benchmark::State& state) {
    const int fd = tunnelTo(portFor(state));
    char request[64] = "GET / HTTP/1.1\r\n\r\n";
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = Clock::now();
        sendAll(fd, request, sizeof request);
        receiveAll(fd, request, sizeof request);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    ::close(fd);
    std::nth_element(micros.begin(), micros.begin() + micros.size() / 2, micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    label(state);
}
BENCHMARK(BM_RoundTrip)->Arg(0)->Arg(1)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
