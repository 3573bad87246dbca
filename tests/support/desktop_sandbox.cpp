#include "desktop_sandbox.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace velmora::testing {

namespace {

constexpr int kReadLimitMs = 5000;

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

} // namespace

nlohmann::json queryForwarderStatus(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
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
}

DesktopSandbox::~DesktopSandbox() {
    stopForwarders();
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
    for (const auto& entry : std::filesystem::directory_iterator(runtimeDirectory())) {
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
