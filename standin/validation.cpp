/*
 * Validates the fields of a JSON request body and collects per-field error texts into a 422 reply.
 * Every check first asks present(), which treats non-object input, missing keys, null and
 * whitespace-only strings as absent. Required checks record a "required" error for an absent
 * field; optional ones return empty without an error and otherwise defer to the required version.
 * Errors build up in errors_ as an array of texts per field, in the order fail() was called for
 * that field. Callers run their checks, test failed(), and only then build the answer with
 * reply().
 */
#include "validation.h"

#include <algorithm>
#include <cmath>

namespace velmora::standin {

namespace {

// Strips spaces, tabs, CR and LF from both ends; an empty or all-whitespace string gives ""
// because find_first_not_of returns npos. Example: "  ab \n" has begin 2 and last 3, so length 2
// gives "ab".
std::string trimmed(const std::string& value) {
    const auto begin = value.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) {
        return "";
    }
    return value.substr(begin, value.find_last_not_of(" \t\r\n") - begin + 1);
}

// Whole numbers may arrive as integers or as reals without a fraction.
std::optional<std::int64_t> wholeNumber(const Json& value) {
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // The 9e15 bound keeps the value below 2^53, where doubles still hold exact integers, so
        // the cast cannot overflow; 3.0 gives 3, while 3.5, NaN or infinity fall through to
        // nullopt.
        if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) < 9e15) {
            return static_cast<std::int64_t>(number);
        }
    }
    return std::nullopt;
}

} // namespace

std::string serialized(const Json& json) {
    // No indentation and no forced ASCII; the replace handler substitutes invalid UTF-8 in strings
    // instead of letting dump throw.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Reply message(int status, const std::string& text) {
    return Reply{status, Json{{"message", text}}};
}

std::string Validator::label(const std::string& field) {
    std::string result = field;
    std::replace(result.begin(), result.end(), '_', ' ');
    return result;
}

const Json* Validator::present(const std::string& field) const {
    if (!input_.is_object()) {
        return nullptr;
    }
    // The returned pointer points into input_, so it stays usable only while this Validator and
    // its copy of the input are unchanged.
    auto found = input_.find(field);
    if (found == input_.end() || found->is_null()) {
        return nullptr;
    }
    // A blank string counts as missing, so "   " for a required field gets the "required" message,
    // not a type message.
    if (found->is_string() && trimmed(found->get<std::string>()).empty()) {
        return nullptr;
    }
    return &*found;
}

void Validator::fail(const std::string& field, const std::string& text) {
    // The first failure of a field creates its array, so every field in errors_ holds at least one
    // text, which reply() relies on when it reads front().
    if (!errors_.contains(field)) {
        errors_[field] = Json::array();
    }
    errors_[field].push_back(text);
}

std::optional<std::string> Validator::requiredText(const std::string& field, bool trim) {
    const Json* value = present(field);
    if (value == nullptr) {
        fail(field, "The " + label(field) + " field is required.");
        return std::nullopt;
    }
    if (!value->is_string()) {
        fail(field, "The " + label(field) + " field must be a string.");
        return std::nullopt;
    }
    // With trim false the text keeps its surrounding whitespace; a blank text has already been
    // refused by present().
    return trim ? trimmed(value->get<std::string>()) : value->get<std::string>();
}

std::optional<std::string> Validator::optionalText(const std::string& field) {
    if (present(field) == nullptr) {
        return std::nullopt;
    }
    // A present but blank field is skipped without an error, while a present non-string value
    // still records the "must be a string" error.
    return requiredText(field);
}

std::optional<std::int64_t> Validator::requiredInteger(const std::string& field) {
    const Json* value = present(field);
    if (value == nullptr) {
        fail(field, "The " + label(field) + " field is required.");
        return std::nullopt;
    }
    // Strings, booleans, fractions and out-of-range reals all yield nullopt together with the
    // "must be an integer" error.
    auto number = wholeNumber(*value);
    if (!number) {
        fail(field, "The " + label(field) + " field must be an integer.");
    }
    return number;
}

std::optional<std::int64_t> Validator::optionalInteger(const std::string& field) {
    if (present(field) == nullptr) {
        return std::nullopt;
    }
    return requiredInteger(field);
}

std::optional<std::string> Validator::requiredChoice(const std::string& field,
                                                     std::initializer_list<const char*> allowed) {
    auto value = requiredText(field);
    // Matching is exact and case-sensitive on the trimmed text. A missing field already received
    // its "required" error from requiredText, so only one error is recorded for it.
    if (value && std::find(allowed.begin(), allowed.end(), *value) == allowed.end()) {
        fail(field, "The selected " + label(field) + " is invalid.");
        return std::nullopt;
    }
    return value;
}

Reply Validator::reply() const {
    size_t count = 0;
    std::string first;
    // The first message comes from the first field in the errors object's iteration order.
    // Example: field a has 2 texts and field b has 1, so count is 3 and the message is a's first
    // text plus " (and 2 more errors)". A single error gives the bare text, and with no errors the
    // message is empty.
    for (const auto& [field, texts] : errors_.items()) {
        if (count == 0) {
            first = texts.front().get<std::string>();
        }
        count += texts.size();
    }
    std::string text = first;
    if (count > 1) {
        const size_t more = count - 1;
        text += " (and " + std::to_string(more) + (more == 1 ? " more error)" : " more errors)");
    }
    return Reply{422, Json{{"message", text}, {"errors", errors_}}};
}

} // namespace velmora::standin
