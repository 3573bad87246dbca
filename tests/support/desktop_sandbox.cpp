#include "desktop_sandbox.h"

#include "child_process.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace velmora::testing {

namespace {

constexpr int kReadLimitMs = 5000;

// Waits in the background, outside the test process, until the test process has gone
// (the lifeline on its standard input reaches its end), then kills every velmora-tunnel
// started in the sandbox (its environment names the sandbox's runtime directory) and
// removes the sandbox. A detached forwarder belongs to no parent or process group that
// a crash, a sanitizer's abort or a test runner's time limit would take along. The
// background subshell is forked by the shell, so the test's parent-death signal does
// not reach it.
constexpr const char* kWardenScript = R"(exec 3<&0 </dev/null
(
  trap '' HUP INT TERM
  read -r _ <&3
  for environ in $(grep -lsxzF "XDG_RUNTIME_DIR=$1" /proc/[0-9]*/environ); do
    pid=${environ#/proc/}; pid=${pid%/environ}
    case $(readlink "/proc/$pid/exe") in */velmora-tunnel) kill -KILL "$pid" ;; esac
  done
  rm -rf "$2"
) &
)";

std::string readAnswer(int fd) {
    std::string bytes;
    char chunk[4096];
    for (;;) {
        pollfd readable{fd, POLLIN, 0};
        if (::poll(&readable, 1, kReadLimitMs) != 1) {
            return bytes;
        }
        const ssize_t count = ::read(fd, chunk, sizeof chunk);
        if (count <= 0) {
            return bytes;
        }
        bytes.append(chunk, static_cast<std::size_t>(count));
    }
}

// A connected socket, or -1. Non-blocking while connecting: a listener whose queue is
// full then fails at once instead of holding the test.
int connectWithoutWaiting(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        return -1;
    }
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) {
        return -1;
    }
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, 0);
    return fd;
}

} // namespace

nlohmann::json queryForwarderStatus(const std::string& path) {
    const int fd = connectWithoutWaiting(path);
    if (fd < 0) {
        return nullptr;
    }
    const std::string text = readAnswer(fd);
    ::close(fd);
    return nlohmann::json::parse(text, nullptr, false);
}

DesktopSandbox::DesktopSandbox() {
    for (const char* name : {"home/.local/share", "home/.config", "home/.cache", "runtime"}) {
        std::filesystem::create_directories(directory_.path() / name);
    }
    std::filesystem::permissions(runtimeDirectory(), std::filesystem::perms::owner_all);
    setEnvironment("HOME", home());
    setEnvironment("XDG_DATA_HOME", home() + "/.local/share");
    setEnvironment("XDG_CONFIG_HOME", home() + "/.config");
    setEnvironment("XDG_CACHE_HOME", home() + "/.cache");
    setEnvironment("XDG_RUNTIME_DIR", runtimeDirectory());
    setEnvironment("GSETTINGS_BACKEND", "keyfile");
    startWarden();
}

void DesktopSandbox::startWarden() {
    ProcessPipe lifeline;
    const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t shell = startProcess({"/bin/sh", "-c", kWardenScript, "velmora-sandbox-warden",
                                      runtimeDirectory(), directory_.path().string()},
                                     quiet, quiet, std::nullopt, lifeline.read);
    ::close(quiet);
    waitForExit(shell, std::chrono::seconds(5)); // the warden itself runs on in the background
    lifeline_ = ::fcntl(lifeline.write, F_DUPFD_CLOEXEC, 0);
}

DesktopSandbox::~DesktopSandbox() {
    stopForwarders();
    ::close(lifeline_); // the warden ends whatever did not stop
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second) {
            ::setenv(it->first.c_str(), it->second->c_str(), 1);
        } else {
            ::unsetenv(it->first.c_str());
        }
    }
}

void DesktopSandbox::setEnvironment(const std::string& name, const std::string& value) {
    const char* previous = std::getenv(name.c_str());
    saved_.emplace_back(name, previous ? std::optional<std::string>(previous) : std::nullopt);
    ::setenv(name.c_str(), value.c_str(), 1);
}

std::vector<int> DesktopSandbox::forwarderPids() const {
    std::vector<int> pids;
    std::error_code missing; // no forwarder was ever started
    for (const auto& entry : std::filesystem::directory_iterator(controlDirectory(), missing)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with("velmora-tunnel-")) {
            continue;
        }
        const nlohmann::json status = queryForwarderStatus(entry.path().string());
        if (status.is_object() && status.contains("pid") && status["pid"].is_number_integer()) {
            pids.push_back(status["pid"].get<int>());
        }
    }
    return pids;
}

void DesktopSandbox::stopForwarders() const {
    for (int pid : forwarderPids()) {
        ::kill(pid, SIGTERM);
    }
    for (int attempt = 0; attempt < 300 && !forwarderPids().empty(); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace velmora::testing
