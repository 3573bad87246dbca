#include "faults.h"

#include <algorithm>

namespace velmora::standin {

namespace {

const Json* member(const Json& object, const char* key) {
    auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

std::optional<std::string> text(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        throw FaultError(std::string("\"") + key + "\" must be a text.");
    }
    return value->get<std::string>();
}

std::optional<std::int64_t> whole(const Json& object, const char* key, std::int64_t lowest,
                                  std::int64_t highest) {
    const Json* value = member(object, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (!value->is_number_integer() || value->get<std::int64_t>() < lowest ||
        value->get<std::int64_t>() > highest) {
        throw FaultError(std::string("\"") + key + "\" must be a whole number from " +
                         std::to_string(lowest) + " to " + std::to_string(highest) + ".");
    }
    return value->get<std::int64_t>();
}

std::string decodeBase64(const std::string& encoded) {
    static const std::string kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    unsigned int buffer = 0;
    int bits = 0;
    size_t padding = 0;
    for (char c : encoded) {
        if (c == '=') {
            ++padding;
            continue;
        }
        const size_t value = kAlphabet.find(c);
        if (value == std::string::npos || padding > 0) {
            throw FaultError("\"body_base64\" is not valid base64.");
        }
        buffer = (buffer << 6) | static_cast<unsigned int>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    if (padding > 2 || (encoded.size() % 4 != 0 && padding > 0)) {
        throw FaultError("\"body_base64\" is not valid base64.");
    }
    return bytes;
}

} // namespace

Fault parseFault(const Json& description) {
    if (!description.is_object()) {
        throw FaultError("A fault is a JSON object.");
    }
    Fault fault;
    auto path = text(description, "path");
    if (!path || !path->starts_with("/")) {
        throw FaultError("\"path\" is required and starts with \"/\".");
    }
    fault.path = *path;
    fault.method = text(description, "method");
    if (fault.method) {
        std::transform(fault.method->begin(), fault.method->end(), fault.method->begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    }
    fault.times = static_cast<int>(whole(description, "times", 0, 1'000'000).value_or(1));
    fault.delay =
        std::chrono::milliseconds(whole(description, "delay_ms", 0, 3'600'000).value_or(0));
    fault.hold = std::chrono::milliseconds(whole(description, "hold_ms", 0, 3'600'000).value_or(0));
    if (auto status = whole(description, "status", 100, 599)) {
        fault.status = static_cast<int>(*status);
    }
    if (const Json* reset = member(description, "reset")) {
        if (!reset->is_boolean()) {
            throw FaultError("\"reset\" must be true or false.");
        }
        fault.reset = reset->get<bool>();
    }

    auto body = text(description, "body");
    auto encoded = text(description, "body_base64");
    if (body && encoded) {
        throw FaultError("Give \"body\" or \"body_base64\", not both.");
    }
    fault.body = encoded ? decodeBase64(*encoded) : body.value_or("");
    if (auto contentType = text(description, "content_type")) {
        fault.contentType = *contentType;
    }

    if (!fault.replacesAnswer() && fault.delay.count() == 0 && fault.hold.count() == 0) {
        throw FaultError("A fault needs \"status\", \"delay_ms\", \"hold_ms\" or \"reset\".");
    }
    if (fault.replacesAnswer() && fault.hold.count() > 0) {
        throw FaultError("\"hold_ms\" holds the service's own answer: not with \"status\" or "
                         "\"reset\".");
    }
    if (!fault.replacesAnswer() &&
        (body || encoded || member(description, "content_type") != nullptr)) {
        throw FaultError("A body or content type needs \"status\" or \"reset\".");
    }
    return fault;
}

void FaultTable::add(Fault fault) {
    std::lock_guard lock(mutex_);
    faults_.push_back(std::move(fault));
}

std::optional<Fault> FaultTable::take(const std::string& method, const std::string& path) {
    std::lock_guard lock(mutex_);
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (it->path != path || (it->method && *it->method != method)) {
            continue;
        }
        Fault fault = *it;
        if (it->times > 0 && --it->times == 0) {
            faults_.erase(it);
        }
        return fault;
    }
    return std::nullopt;
}

void FaultTable::clear() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

} // namespace velmora::standin
