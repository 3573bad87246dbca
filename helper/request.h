#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::helper {

struct Request {
    std::string command;
};

// The request in `buffer`, which must hold exactly one JSON object (white space
// around it allowed) whose "command" is a string; nullopt otherwise.
std::optional<Request> decodeRequest(std::string_view buffer);

struct Reply {
    bool ok = false;
    std::string error;          // sent only when ok is false
    std::optional<int> version; // sent only in the reply to "ping"

    static Reply success() { return {true, {}, std::nullopt}; }
    static Reply failure(std::string reason) { return {false, std::move(reason), std::nullopt}; }
};

// Compact JSON text of the reply followed by one line feed; nullopt when the
// reply cannot be written as JSON (then the connection closes without one).
std::optional<std::string> encodeReply(const Reply& reply);

} // namespace velmora::helper
