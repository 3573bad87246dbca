#include "tunnel_options.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include <unistd.h>

namespace velmora::tunnel {

namespace {

constexpr std::size_t kMaxSettings = 64 * 1024;

std::uint16_t portArgument(const std::string& text) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value > 65535) {
        throw std::invalid_argument("--port needs a port number");
    }
    return static_cast<std::uint16_t>(value);
}

} // namespace

TunnelOptions parseTunnelOptions(const std::vector<std::string>& arguments) {
    TunnelOptions options;
    for (std::size_t at = 0; at < arguments.size(); ++at) {
        const std::string& argument = arguments[at];
        const bool hasValue = at + 1 < arguments.size();
        if (argument == "--detach") {
            options.detach = true;
        } else if (argument == "--port" && hasValue) {
            options.port = portArgument(arguments[++at]);
        } else if (argument == "--control" && hasValue && !arguments[at + 1].empty()) {
            options.controlPath = arguments[++at];
        } else {
            throw std::invalid_argument("unknown or incomplete argument: " + argument);
        }
    }
    return options;
}

std::string defaultControlPath(std::uint16_t port) {
    return defaultControlDirectory() + "/" + kControlSocketPrefix + std::to_string(port) + ".sock";
}

std::string defaultControlDirectory() {
    std::string directory = "/tmp";
    for (const char* variable : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') {
            directory = value;
            break;
        }
    }
    while (directory.size() > 1 && directory.back() == '/') {
        directory.pop_back();
    }
    return directory;
}

std::string readSettingsText(int fd) {
    std::string text;
    char chunk[4096];
    while (text.size() < kMaxSettings) {
        const ssize_t count = ::read(fd, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        text.append(chunk, static_cast<std::size_t>(count));
        // The starter may keep its end of the pipe open: one complete object is enough.
        if (nlohmann::json::accept(text)) {
            break;
        }
    }
    return text;
}

} // namespace velmora::tunnel
