#include "helper_process.h"

#include "child_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace velmora::testing {

namespace {

constexpr const char* kFakeTool = R"(#!/bin/sh
LC_ALL=C
export LC_ALL
{
  for argument in "$@"; do printf '%d:%s' "${#argument}" "$argument"; done
  printf '\n'
} >> "$FAKE_NETWORKSETUP_LOG"
case "$2" in
  fail) echo "  Could not set proxy for $2.  " >&2; exit 3 ;;
  fail-stdout) echo "** Error: service not found"; exit 4 ;;
  fail-silent) exit 5 ;;
  warn) echo "warning: deprecated" >&2; exit 0 ;;
  flood) head -c 200000 /dev/zero | tr '\0' 'o'; exit 0 ;;
  flood-err) head -c 200000 /dev/zero | tr '\0' 'e' >&2; exit 6 ;;
  bad-utf8) printf 'bad \377 text' >&2; exit 7 ;;
esac
exit 0
)";

std::vector<std::string> parseCall(const std::string& line) {
    std::vector<std::string> arguments;
    size_t at = 0;
    while (at < line.size()) {
        size_t colon = line.find(':', at);
        size_t length = std::stoul(line.substr(at, colon - at));
        arguments.push_back(line.substr(colon + 1, length));
        at = colon + 1 + length;
    }
    return arguments;
}

} // namespace

HelperProcess::HelperProcess(Options options)
    : socketPath_(options.socketPath.value_or(dir_ / "helper.sock"))
    , toolPath_(options.toolPath.value_or(dir_ / "networksetup")) {
    writeFakeTool(options.fakeToolScript);
    if (options.staleSocketFile) {
        writeBytes(socketPath_, "left over by an earlier run");
    }
    std::vector<std::string> argv{VELMORA_HELPER_EXECUTABLE};
    argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());

    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "VELMORA_", 8) != 0) {
            environment.emplace_back(*entry);
        }
    }
    environment.push_back("VELMORA_HELPER_SOCKET=" + socketPath_);
    environment.push_back("VELMORA_NETWORKSETUP=" + toolPath_);
    environment.push_back("VELMORA_HELPER_ROOT=" + policyRoot());
    environment.push_back("VELMORA_HELPER_REQUEST_TIMEOUT_MS=" +
                          std::to_string(options.requestDeadline.count()));
    environment.push_back("FAKE_NETWORKSETUP_LOG=" + path("calls.log"));
    environment.insert(environment.end(), options.environment.begin(), options.environment.end());

    pid_ = startProcess(argv, -1, -1, environment);
}

HelperProcess::~HelperProcess() {
    kill();
}

void HelperProcess::kill() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

std::vector<std::string> HelperProcess::allowingMe() {
    return {"--uid", std::to_string(::getuid())};
}

void HelperProcess::writeFakeTool(const std::optional<std::string>& script) const {
    const std::string fake = dir_ / "networksetup";
    if (script) {
        writeBytes(fake, readBytes(*script));
    } else {
        std::ofstream(fake) << kFakeTool;
    }
    ::chmod(fake.c_str(), 0755);
}

bool HelperProcess::waitUntilListening() {
    for (int attempt = 0; attempt < 500 && pid_ > 0; ++attempt) {
        if (Client(socketPath_).connected()) {
            // That probe connection is served (and refused or answered) by the helper.
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::optional<int> HelperProcess::exitStatus(std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (pid_ > 0) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

std::vector<std::vector<std::string>> HelperProcess::toolCalls() const {
    std::vector<std::vector<std::string>> calls;
    std::ifstream log(path("calls.log"), std::ios::binary);
    std::stringstream all;
    all << log.rdbuf();
    std::string contents = all.str();
    // Each call ends with a line feed; arguments are length-prefixed, so a line
    // feed inside an argument does not end the call.
    size_t at = 0;
    while (at < contents.size()) {
        size_t end = at;
        while (end < contents.size() && contents[end] != '\n') {
            size_t colon = contents.find(':', end);
            end = colon + 1 + std::stoul(contents.substr(end, colon - end));
        }
        calls.push_back(parseCall(contents.substr(at, end - at)));
        at = end + 1;
    }
    return calls;
}

Client::Client(const std::string& socketPath) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ >= 0 &&
        ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close();
    }
}

Client::~Client() {
    close();
}

void Client::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void Client::send(const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        sent += static_cast<size_t>(n);
    }
}

void Client::finishSending() {
    ::shutdown(fd_, SHUT_WR);
}

std::string Client::receiveAll() {
    std::string received;
    char chunk[4096];
    for (;;) {
        ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return received;
        }
        received.append(chunk, static_cast<size_t>(n));
    }
}

bool Client::readableWithin(std::chrono::milliseconds within) {
    pollfd readable{fd_, POLLIN, 0};
    return ::poll(&readable, 1, static_cast<int>(within.count())) == 1;
}

std::string sendRequest(const std::string& socketPath, const std::string& request) {
    Client client(socketPath);
    client.send(request);
    client.finishSending();
    return client.receiveAll();
}

} // namespace velmora::testing
