#pragma once

#include "fixture.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora::standin {

// A misbehaviour injected by a test for the next requests to one path.
struct Fault {
    std::string path;
    std::optional<std::string> method; // none: any method
    int times = 1;                     // 0: until the faults are reset
    std::chrono::milliseconds delay{0};
    // The service's answer is made at once and sent this much later: an answer that
    // describes the state at its arrival and reaches the client after it changed.
    std::chrono::milliseconds hold{0};
    std::optional<int> status;
    std::string body;                                            // bytes, sent as they are
    std::string contentType = "application/json; charset=utf-8"; // empty: no header at all
    bool reset = false; // the connection closes before the announced body is complete

    // Whether the answer is one the service would not give by itself.
    bool replacesAnswer() const { return status.has_value() || reset; }
};

class FaultError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Reads the control API's fault description; throws FaultError with a message.
Fault parseFault(const Json& description);

class FaultTable {
public:
    void add(Fault fault);
    // The first fault that matches, counting one use of it.
    std::optional<Fault> take(const std::string& method, const std::string& path);
    void clear();

private:
    std::mutex mutex_;
    std::vector<Fault> faults_;
};

} // namespace velmora::standin
