/*
 * Fixtures for driving the forwarder in tests: an echo server that echoes each accepted connection
 * on its own thread, an HTTP origin that records each request's field names and answers with its
 * name, method, target and body, a launcher that feeds the forwarder its upstream settings on
 * standard input and reads its port from the first line it prints, and blocking loopback helpers
 * for raw reads, SOCKS handshakes and HTTP responses. ForeignClients forks a child that drops to
 * another user, opens connections and reports over one pipe how many were answered or closed
 * unanswered, then waits on a second pipe until the parent lets it go. processorTime and
 * residentKiB read /proc for the process under test.
 */
#include "tunnel_fixture.h"

#include "child_process.h"
#include "loopback.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora::testing {

namespace {

// How long startTunnel waits for the forwarder's announcement before giving up on it.
constexpr auto kStartLimit = std::chrono::seconds(10);

// With these timeouts a blocked read or write returns an error, so receiveExactly and
// receiveUntilEnd stop instead of waiting forever.
void setLimits(int fd) {
    // A broken forwarder must fail a test, not hang the suite.
    timeval limit{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// Reads and writes at once, holding what it cannot send yet: an echo that stops reading
// while it writes deadlocks with a proxy that blocks on writing to it (microsocks does).
void echo(int fd) {
    // State shared by the reading loop below and the writer thread; every access holds the mutex.
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::string> pending;
    bool ended = false;
    std::thread writer([&] {
        for (;;) {
            std::unique_lock lock(mutex);
            ready.wait(lock, [&] { return ended || !pending.empty(); });
            // Reached empty only once `ended` is set, so every chunk read before the end has been
            // written.
            if (pending.empty()) {
                break;
            }
            std::string bytes = std::move(pending.front());
            pending.pop_front();
            // Unlocked before sending, so the reader keeps queuing while a send blocks.
            lock.unlock();
            sendAll(fd, bytes);
        }
        ::shutdown(fd, SHUT_WR);
    });
    // A read of zero (peer ended) or an error, including the receive timeout, ends the loop.
    char chunk[64 * 1024];
    for (ssize_t count; (count = ::read(fd, chunk, sizeof chunk)) > 0;) {
        std::lock_guard lock(mutex);
        pending.emplace_back(chunk, static_cast<std::size_t>(count));
        ready.notify_one();
    }
    {
        // Set under the lock and notified, so the writer drains what is left and then exits.
        std::lock_guard lock(mutex);
        ended = true;
        ready.notify_one();
    }
    // The descriptor stays open here; EchoServer's destructor closes it after joining this thread.
    writer.join();
}

} // namespace

// An address holding a colon is taken as IPv6. The zeroed port makes the kernel choose one, which
// getsockname then reads back into the same storage.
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
    // Started only after port_ is set and the socket listens.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

// Order matters: shutting the listener wakes accept4 so acceptLoop returns; shutting each open
// connection makes its echo read return zero; descriptors are closed only after every thread is
// joined, so no number is reused while a thread still reads it.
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

// EINTR and ECONNABORTED are retried; any other error, including the one the destructor's shutdown
// causes, ends the loop.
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

// Both pipes are close-on-exec so the child keeps only the ends startProcess hands it; closing the
// parent's copies of those ends lets end-of-input and end-of-output be seen.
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
    // Closing after the write tells the forwarder its settings are complete.
    [[maybe_unused]] const ssize_t written = ::write(input[1], settings.data(), settings.size());
    ::close(input[1]);
    const std::string text = readUntilEnd(output[0], kStartLimit);
    ::close(output[0]);
    const std::string line = text.substr(0, text.find('\n'));
    // Parsing with exceptions off yields a discarded value for text that is not JSON, which
    // TunnelProcess rejects through is_object.
    return nlohmann::json::parse(line, nullptr, false);
}

// Lives on the heap so the handlers and the server thread can hold a reference that stays valid
// for the HttpOrigin's whole life.
struct HttpOrigin::Server {
    httplib::Server http;
    std::thread thread;
    mutable std::mutex mutex;
    std::vector<std::vector<std::string>> fieldNames;
};

HttpOrigin::HttpOrigin(std::string name, const std::string& address)
    : address_(address)
    , server_(std::make_unique<Server>()) {
    Server& server = *server_;
    // For example origin B answering GET /after with no body sends "B GET /after ", which is what
    // the framing test compares against.
    const auto answer = [&server, name](const httplib::Request& request,
                                        httplib::Response& response) {
        std::vector<std::string> names;
        for (const auto& [field, value] : request.headers) {
            std::string lower = field;
            for (char& c : lower) {
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            names.push_back(lower);
        }
        {
            std::lock_guard lock(server.mutex);
            server.fieldNames.push_back(std::move(names));
        }
        response.set_content(
            name + " " + request.method + " " + request.target + " " + request.body, "text/plain");
    };
    server.http.Get(".*", answer);
    server.http.Post(".*", answer);
    server.http.Put(".*", answer);
    // Lets one kept-alive connection carry many pipelined requests.
    server.http.set_keep_alive_max_count(1000);
    // Returns the chosen port, or a value of zero or below when binding fails.
    port_ = server.http.bind_to_any_port(address);
    if (port_ <= 0) {
        throw std::runtime_error("cannot set up the HTTP origin on " + address);
    }
    // Bound and listening already: connections wait in the queue until the loop runs.
    server.thread = std::thread([&server] { server.http.listen_after_bind(); });
}

HttpOrigin::~HttpOrigin() {
    // stop makes listen_after_bind return, so the join below finishes.
    server_->http.stop();
    server_->thread.join();
}

std::vector<std::vector<std::string>> HttpOrigin::fieldNames() const {
    std::lock_guard lock(server_->mutex);
    return server_->fieldNames;
}

// Reads the head one byte at a time, so no byte after it is consumed; yields nullopt if the
// connection ends before the blank line or before the whole body arrives.
std::optional<HttpResponse> receiveResponse(int fd) {
    const std::string head = receiveHead(fd);
    if (!head.ends_with("\r\n\r\n")) {
        return std::nullopt;
    }
    HttpResponse response{head.substr(0, head.find("\r\n")), {}};
    std::size_t length = 0;
    std::istringstream lines(head);
    // Field names are matched in lowercase; the last Content-Length wins, and none means an empty
    // body. For "Content-Length: 15\r" the text after the colon is " 15\r", and stoul skips the
    // space and stops at the carriage return, giving 15.
    for (std::string line; std::getline(lines, line);) {
        for (char& c : line) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        if (line.starts_with("content-length:")) {
            length = std::stoul(line.substr(15));
        }
    }
    response.body = receiveExactly(fd, length);
    if (response.body.size() != length) {
        return std::nullopt;
    }
    return response;
}

// Arguments are the wrapper first, then the executable with its control path, then extras, so a
// wrapper such as prlimit ... -- runs the forwarder under it.
TunnelProcess::TunnelProcess(const nlohmann::ordered_json& upstream,
                             std::vector<std::string> extraArguments,
                             std::vector<std::string> wrapper)
    : directory_(std::make_unique<TempDirectory>()) {
    std::vector<std::string> arguments = std::move(wrapper);
    arguments.insert(arguments.end(), {VELMORA_TUNNEL_EXECUTABLE, "--control", controlPath()});
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    const nlohmann::json line = startTunnel(arguments, upstream.dump(), pid_);
    // A missing or unparsable announcement stops the child before throwing, so no forwarder is
    // left running.
    if (!line.is_object() || !line.contains("port")) {
        stopProcess(pid_);
        throw std::runtime_error("velmora-tunnel did not announce its port");
    }
    port_ = line["port"].get<int>();
}

TunnelProcess::~TunnelProcess() {
    stopProcess(pid_);
}

// Asks the running forwarder over its control socket on every call.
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
    // Turns off Nagle so small test writes such as a three-byte SOCKS greeting go out at once.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

// Returns fewer than `count` bytes when the peer ends, an error occurs or the receive timeout
// passes; EINTR is retried.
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

// Stops early with a shorter head if the connection ends, which callers detect by the missing
// blank line.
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

// Returns -1 when the proxy does not pick "no authentication" or the reply is short, otherwise the
// reply code byte, 0 meaning success. Exactly ten reply bytes are read, the size of a reply
// carrying an IPv4 bound address.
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
        // A name's length travels in one byte.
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

// The child becomes user and group 65534 before connecting; if that fails it exits with code 3
// without writing a result line.
ForeignClients::ForeignClients(int port, int count, std::string bytes) {
    int results[2];
    int release[2];
    if (::pipe(results) != 0 || ::pipe(release) != 0) {
        throw std::runtime_error("pipe failed");
    }
    child_ = ::fork();
    if (child_ < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child_ == 0) {
        ::close(results[0]);
        ::close(release[1]);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(3);
        }
        std::vector<int> open;
        for (int index = 0; index < count; ++index) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            const sockaddr_in address = loopbackAddress(port);
            if (fd >= 0 &&
                ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
                if (!bytes.empty()) {
                    [[maybe_unused]] const ssize_t sent =
                        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
                }
                open.push_back(fd);
            }
        }
        int closedUnanswered = 0;
        int answered = 0;
        // Each socket is polled in turn for up to five seconds: a byte counts as answered, end or
        // error as closed unanswered, and a timeout counts as neither.
        for (int fd : open) {
            pollfd readable{fd, POLLIN, 0};
            char byte = 0;
            if (::poll(&readable, 1, 5000) == 1) {
                const ssize_t count = ::recv(fd, &byte, 1, 0);
                (count > 0 ? answered : closedUnanswered) += 1;
            }
        }
        const std::string line =
            std::to_string(closedUnanswered) + " " + std::to_string(answered) + "\n";
        [[maybe_unused]] const ssize_t written = ::write(results[1], line.data(), line.size());
        ::close(results[1]);
        char ignored = 0;
        // Blocks, keeping its sockets open, until the parent closes the release pipe.
        [[maybe_unused]] const ssize_t released = ::read(release[0], &ignored, 1);
        ::_exit(0);
    }
    ::close(results[1]);
    ::close(release[0]);
    results_ = results[0];
    release_ = release[1];
}

// Closing release_ makes the child's read return zero so it exits; the wait below reaps it.
ForeignClients::~ForeignClients() {
    ::close(release_);
    ::close(results_);
    waitForExit(child_, std::chrono::seconds(30));
}

ForeignClients::Outcome ForeignClients::outcome() {
    // Reads until the child closes its end, then parses the two counts from the line.
    std::istringstream line(readUntilEnd(results_, std::chrono::seconds(60)));
    Outcome outcome;
    line >> outcome.closedUnanswered >> outcome.answered;
    return outcome;
}

bool canActAsAnotherUser() {
    return ::geteuid() == 0;
}

namespace {

// The fields of /proc/<pid>/stat after the command name, which may hold spaces.
std::vector<std::string> statFields(pid_t pid) {
    const std::string text = readBytes("/proc/" + std::to_string(pid) + "/stat");
    // Splits after the last ')' so a command name holding spaces or parentheses cannot shift the
    // fields; the +2 skips ") ".
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::vector<std::string> fields;
    for (std::string field; rest >> field;) {
        fields.push_back(field);
    }
    return fields;
}

} // namespace

std::chrono::duration<double> processorTime(pid_t pid) {
    const std::vector<std::string> fields = statFields(pid); // field 3 of stat is fields[0]
    // fields[11] and fields[12] are stat fields 14 and 15, user and system time in clock ticks,
    // converted to seconds by dividing by ticks per second.
    const double ticks = std::stod(fields.at(11)) + std::stod(fields.at(12));
    return std::chrono::duration<double>(ticks / static_cast<double>(::sysconf(_SC_CLK_TCK)));
}

// VmRSS is given in kB; 0 is returned when the line is absent or the file cannot be read.
std::size_t residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) {
            return std::stoul(line.substr(6));
        }
    }
    return 0;
}

} // namespace velmora::testing
