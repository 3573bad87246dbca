/*
 * Starts real tinyproxy and microsocks processes on free loopback ports for tests and stops them
 * with the owning object. Each constructor checks the credentials, builds a lambda that turns a
 * port into a command line (tinyproxy's also rewrites its configuration file for that port) and
 * hands it to startOnFreePort, which tries a fresh port when the child exits before accepting.
 * Output and logs go to the object's own temporary directory.
 */
#include "proxy_servers.h"

#include "child_process.h"
#include "loopback.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace velmora::testing {

namespace {

// Sanitizer builds and busy machines start slowly; the proxies are up within milliseconds.
constexpr auto kStartLimit = std::chrono::seconds(10);
// Another process may take the chosen free port first; then another one is tried.
constexpr int kPortAttempts = 5;

struct Started {
    pid_t pid = -1;
    int port = 0;
};

void requireNoBlanks(const ProxyCredentials& credentials) {
    // Empty text or any white-space character counts as blank; each character goes through
    // unsigned char because std::isspace needs a non-negative value.
    auto blank = [](const std::string& text) {
        return text.empty() || std::any_of(text.begin(), text.end(),
                                           [](unsigned char c) { return std::isspace(c); });
    };
    if (blank(credentials.username) || blank(credentials.password)) {
        throw std::invalid_argument("proxy credentials must be non-empty and without blanks");
    }
}

// Starts the command built for a free port, its output going to `outputPath`, and
// waits until the port accepts connections.
Started startOnFreePort(const std::string& name,
                        const std::function<std::vector<std::string>(int port)>& command,
                        const std::string& outputPath) {
    for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
        const int port = freeLoopbackPort();
        // The output file is opened for appending, so the error thrown below holds what every
        // attempt wrote, not only the last.
        const int output =
            ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        const pid_t pid = startProcess(command(port), output, output);
        ::close(output);
        if (waitUntilAccepting(port, pid, kStartLimit)) {
            return {pid, port};
        }
        // An exited child, for example one that lost the port to another process, leads to another
        // attempt; a child still running that never accepted is stopped instead.
        if (!waitForExit(pid, std::chrono::milliseconds(0))) {
            stopProcess(pid);
            break; // running but not accepting: another port will not help
        }
    }
    throw std::runtime_error(
        name + " did not start accepting connections; it wrote: " + readBytes(outputPath));
}

} // namespace

TinyproxyServer::TinyproxyServer()
    : TinyproxyServer(Options{}) {}

TinyproxyServer::TinyproxyServer(Options options)
    : directory_(std::make_unique<TempDirectory>()) {
    if (options.basicAuth) {
        requireNoBlanks(*options.basicAuth);
    }
    const std::string configPath = *directory_ / "tinyproxy.conf";
    // The lambda captures by reference and runs once per attempt inside this constructor,
    // rewriting the configuration with that attempt's port before each start.
    auto command = [&](int port) {
        std::ostringstream config;
        config << "Port " << port << "\n"
               << "Listen 127.0.0.1\n"
               << "Bind " << options.exitAddress << "\n"
               << "Timeout 60\n"
               << "MaxClients " << options.maxClients << "\n"
               << "LogFile \"" << (*directory_ / "tinyproxy.log") << "\"\n"
               << "LogLevel Connect\n"
               << "Allow 127.0.0.1\n"
               << "DisableViaHeader Yes\n";
        // No ConnectPort line: CONNECT may reach every port, as tests' servers use free ones.
        if (options.basicAuth) {
            config << "BasicAuth " << options.basicAuth->username << " "
                   << options.basicAuth->password << "\n";
        }
        writeBytes(configPath, config.str());
        return std::vector<std::string>{"tinyproxy", "-d", "-c", configPath};
    };
    const Started started = startOnFreePort("tinyproxy", command, *directory_ / "output.txt");
    pid_ = started.pid;
    port_ = started.port;
}

TinyproxyServer::~TinyproxyServer() {
    stopProcess(pid_);
}

std::string TinyproxyServer::url() const {
    return "http://" + host() + ":" + std::to_string(port_);
}

std::string TinyproxyServer::log() const {
    return readBytes(*directory_ / "tinyproxy.log");
}

int TinyproxyServer::requestCount() const {
    const std::string text = log();
    const std::string mark = "Request (file descriptor";
    int count = 0;
    // Each search resumes one past the last match, so every logged request line counts once; a log
    // without the mark gives 0.
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
        ++count;
    }
    return count;
}

MicrosocksServer::MicrosocksServer()
    : MicrosocksServer(Options{}) {}

MicrosocksServer::MicrosocksServer(Options options)
    : directory_(std::make_unique<TempDirectory>()) {
    if (options.credentials) {
        requireNoBlanks(*options.credentials);
    }
    auto command = [&](int port) {
        std::vector<std::string> arguments{"microsocks",         "-i", "127.0.0.1",        "-p",
                                           std::to_string(port), "-b", options.exitAddress};
        // The -u and -P pair is added only when credentials are set; otherwise the command line
        // asks for no authentication.
        if (options.credentials) {
            arguments.insert(arguments.end(), {"-u", options.credentials->username, "-P",
                                               options.credentials->password});
        }
        return arguments;
    };
    const Started started = startOnFreePort("microsocks", command, *directory_ / "output.txt");
    pid_ = started.pid;
    port_ = started.port;
}

MicrosocksServer::~MicrosocksServer() {
    stopProcess(pid_);
}

} // namespace velmora::testing
