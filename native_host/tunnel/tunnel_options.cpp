#include "tunnel_options.h"

#include <cerrno>
#include <charconv>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include <unistd.h>

namespace velmora::tunnel {

namespace {

constexpr std::size_t kMaxSettings = 64 * 1024;

// A whole decimal number from `minimum` to `maximum`.
unsigned long long numberArgument(const std::string& name, const std::string& text,
                                  unsigned long long minimum, unsigned long long maximum) {
    unsigned long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() ||
        value < minimum || value > maximum) {
        throw std::invalid_argument(name + " needs a number from " + std::to_string(minimum) +
                                    " to " + std::to_string(maximum));
    }
    return value;
}

std::chrono::milliseconds millisecondsArgument(const std::string& name, const std::string& text) {
    constexpr unsigned long long kDay = 24ULL * 60 * 60 * 1000;
    return std::chrono::milliseconds(numberArgument(name, text, 1, kDay));
}

} // namespace

TunnelOptions parseTunnelOptions(const std::vector<std::string>& arguments) {
    TunnelOptions options;
    for (std::size_t at = 0; at < arguments.size(); ++at) {
        const std::string& name = arguments[at];
        if (name == "--detach") {
            options.detach = true;
            continue;
        }
        if (at + 1 >= arguments.size() || arguments[at + 1].empty()) {
            throw std::invalid_argument("unknown or incomplete argument: " + name);
        }
        const std::string& value = arguments[++at];
        if (name == "--port") {
            options.port = static_cast<std::uint16_t>(numberArgument(name, value, 0, 65535));
        } else if (name == "--control") {
            options.controlPath = value;
        } else if (name == "--control-dir") {
            options.controlDirectory = value;
        } else if (name == "--threads") {
            options.threads = static_cast<unsigned>(numberArgument(name, value, 1, 64));
        } else if (name == "--max-connections") {
            options.limits.maxConnections = numberArgument(name, value, 1, 1'000'000);
        } else if (name == "--request-timeout-ms") {
            options.limits.requestTimeout = millisecondsArgument(name, value);
        } else if (name == "--connect-timeout-ms") {
            options.limits.connectTimeout = millisecondsArgument(name, value);
        } else if (name == "--idle-timeout-ms") {
            options.limits.idleTimeout = millisecondsArgument(name, value);
        } else {
            throw std::invalid_argument("unknown argument: " + name);
        }
    }
    if (!options.controlPath.empty() && !options.controlDirectory.empty()) {
        throw std::invalid_argument("--control and --control-dir exclude each other");
    }
    return options;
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
