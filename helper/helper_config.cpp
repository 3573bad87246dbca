/*
 * Builds the helper's configuration from fixed defaults, non-empty environment overrides and the
 * allowed user id on the command line. Numbers are parsed with std::from_chars and must use the
 * whole string. A bad value keeps the default rather than failing start-up.
 */
#include "helper_config.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace velmora::helper {

namespace {

const char* environmentValue(const char* name) {
    const char* value = std::getenv(name);
    // An empty variable counts as unset, so setting one to "" cannot blank a path.
    return (value != nullptr && *value != '\0') ? value : nullptr;
}

std::string joinPath(std::string_view root, std::string_view absolute) {
    std::string joined(root);
    // Trailing slashes are stripped from the root before the absolute path is appended: "/tmp/r/"
    // and "/Library/x" give "/tmp/r/Library/x".
    while (!joined.empty() && joined.back() == '/') {
        joined.pop_back();
    }
    joined += absolute;
    return joined;
}

bool isDecimal(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

ChromePolicyPaths ChromePolicyPaths::under(std::string_view root) const {
    return {
        .policyDirectory = joinPath(root, policyDirectory),
        .policyFile = joinPath(root, policyFile),
        .helperDirectory = joinPath(root, helperDirectory),
        .backupFile = joinPath(root, backupFile),
        .markerFile = joinPath(root, markerFile),
    };
}

HelperConfig HelperConfig::fromEnvironment() {
    HelperConfig config;
    if (const char* socket = environmentValue("VELMORA_HELPER_SOCKET")) {
        config.socketPath = socket;
    }
    if (const char* tool = environmentValue("VELMORA_NETWORKSETUP")) {
        config.networksetupPath = tool;
    }
    if (const char* root = environmentValue("VELMORA_HELPER_ROOT")) {
        // All five paths move together, so the backup and marker stay in the same layout under the
        // new root.
        config.chrome = config.chrome.under(root);
    }
    if (const char* timeout = environmentValue("VELMORA_HELPER_REQUEST_TIMEOUT_MS")) {
        std::string_view text(timeout);
        unsigned milliseconds = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), milliseconds);
        // Zero is rejected, as is trailing text such as "500ms"; an out-of-range value sets error
        // and is ignored.
        if (error == std::errc{} && end == text.data() + text.size() && milliseconds > 0) {
            config.requestDeadline = std::chrono::milliseconds(milliseconds);
        }
    }
    return config;
}

std::uint32_t allowedUidFromArguments(std::span<const std::string_view> arguments) {
    // Only the first "--uid" counts; a flag that is the last argument, with no value after it,
    // gives kNobody.
    auto flag = std::find(arguments.begin(), arguments.end(), std::string_view("--uid"));
    if (flag == arguments.end() || std::next(flag) == arguments.end()) {
        return HelperConfig::kNobody;
    }
    std::string_view value = *std::next(flag);
    std::uint32_t uid = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), uid);
    // Digits only, and the whole value consumed: "12a" and the overflowing "4294967296" both give
    // kNobody.
    if (!isDecimal(value) || error != std::errc{} || end != value.data() + value.size()) {
        return HelperConfig::kNobody;
    }
    return uid;
}

} // namespace velmora::helper
