#pragma once

#include <string>

namespace velmora::helper {

// What an action reports to the dispatcher: a success flag and a text that is
// empty on success and, on failure, becomes the reply's "error".
struct ActionResult {
    bool success = false;
    std::string text;

    static ActionResult succeeded() { return {true, {}}; }
    static ActionResult failed(std::string reason) { return {false, std::move(reason)}; }

    bool operator==(const ActionResult&) const = default;
};

} // namespace velmora::helper
