#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velmora::helper {

// Where Chrome reads its managed policies and where the helper keeps the state
// that lets it put back a policy file it replaced.
struct ChromePolicyPaths {
    std::string policyDirectory = "/Library/Managed Preferences";
    std::string policyFile = "/Library/Managed Preferences/com.google.Chrome.plist";
    std::string helperDirectory = "/Library/Application Support/Velmora";
    std::string backupFile = "/Library/Application Support/Velmora/chrome-policy.backup.plist";
    std::string markerFile = "/Library/Application Support/Velmora/chrome-policy.managed";

    // The same layout below another root directory, for development and tests.
    [[nodiscard]] ChromePolicyPaths under(std::string_view root) const;
};

struct HelperConfig {
    static constexpr std::uint32_t kNobody = 4294967295u;

    std::string socketPath = "/var/run/com.velmora.proxyhelper.sock";
    std::string networksetupPath = "/usr/sbin/networksetup";
    ChromePolicyPaths chrome;
    std::uint32_t allowedUid = kNobody;
    // One absolute deadline per connection, so that a silent or dripping client
    // cannot hold the single-threaded helper.
    std::chrono::milliseconds requestDeadline{10'000};

    // The installed defaults, with the development overrides of the environment
    // (VELMORA_HELPER_SOCKET, VELMORA_NETWORKSETUP, VELMORA_HELPER_ROOT,
    // VELMORA_HELPER_REQUEST_TIMEOUT_MS) applied.
    static HelperConfig fromEnvironment();
};

// The user id given behind the first "--uid"; kNobody when there is none or it is
// not a decimal number in 0..4294967295.
std::uint32_t allowedUidFromArguments(std::span<const std::string_view> arguments);

} // namespace velmora::helper
