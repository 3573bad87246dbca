#pragma once

#include "fixture.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

namespace velmora::standin {

// A JSON answer: status and body.
struct Reply {
    int status = 200;
    Json body = Json::object();
    // Sent instead of `body` when set: an answer's text made once, ahead of time.
    std::shared_ptr<const std::string> text = nullptr;
};

// JSON as the stand-in sends it; text that is not UTF-8 is replaced, not refused.
std::string serialized(const Json& json);

Reply message(int status, const std::string& text);

// Checks the fields of a request body the way the real service's framework does and
// builds its 422 answer: {"message": first error [+ " (and N more errors)"],
// "errors": {field: [texts]}}, fields in the order they were checked.
class Validator {
public:
    explicit Validator(const Json& input)
        : input_(input) {}

    // Blank texts count as missing. Texts are trimmed unless `trim` is false.
    std::optional<std::string> requiredText(const std::string& field, bool trim = true);
    std::optional<std::string> optionalText(const std::string& field);
    std::optional<std::int64_t> requiredInteger(const std::string& field);
    std::optional<std::int64_t> optionalInteger(const std::string& field);
    // A required text that must be one of `allowed`.
    std::optional<std::string> requiredChoice(const std::string& field,
                                              std::initializer_list<const char*> allowed);

    void fail(const std::string& field, const std::string& text);
    bool failed() const { return !errors_.empty(); }
    Reply reply() const;

    // "client_ip" → "client ip", as the framework names fields in its messages.
    static std::string label(const std::string& field);

private:
    const Json* present(const std::string& field) const;

    Json input_;
    Json errors_ = Json::object();
};

} // namespace velmora::standin
