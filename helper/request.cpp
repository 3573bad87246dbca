#include "request.h"

#include <nlohmann/json.hpp>

namespace velmora::helper {

using nlohmann::json;

std::optional<Request> decodeRequest(std::string_view buffer) {
    // Only the top level is kept: whatever nests below it is parsed for
    // validity and dropped, so a deep document costs no memory.
    const json::parser_callback_t topLevelOnly = [](int depth, json::parse_event_t event, json&) {
        using Event = json::parse_event_t;
        return depth == 0 ||
               (depth == 1 && event != Event::object_start && event != Event::array_start);
    };
    json document = json::parse(buffer.begin(), buffer.end(), topLevelOnly,
                                /*allow_exceptions=*/false);
    if (!document.is_object()) {
        return std::nullopt;
    }
    auto command = document.find("command");
    if (command == document.end() || !command->is_string()) {
        return std::nullopt;
    }
    return Request{command->get<std::string>()};
}

std::optional<std::string> encodeReply(const Reply& reply) {
    json object = {{"ok", reply.ok}};
    if (!reply.ok) {
        object["error"] = reply.error;
    }
    if (reply.version) {
        object["version"] = *reply.version;
    }
    try {
        return object.dump() + '\n';
    } catch (const json::type_error&) {
        return std::nullopt;
    }
}

} // namespace velmora::helper
