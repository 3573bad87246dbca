#pragma once

// JSON texts of the shapes that cost an insertion-ordered object the most. Shared by
// the core tests and the parse benchmark.
#include <cstddef>
#include <string>

namespace velmora::testing {

// {"k0":1,"k1":1,…} with `keys` members: one wide object, as a list of places by
// code may be. 80,000 keys make 848 KiB.
inline std::string wideObjectText(size_t keys) {
    std::string text = "{";
    for (size_t n = 0; n < keys; ++n) {
        text += (n == 0 ? "\"k" : ",\"k") + std::to_string(n) + "\":1";
    }
    return text + '}';
}

// `levels` objects nested through their first member "d", each with `keysAfter`
// members after it: every object grows while it already holds the deep part.
// 250 levels of 68 keys make 146 KiB.
inline std::string deepThenWideText(int levels, int keysAfter) {
    std::string after;
    for (int n = 0; n < keysAfter; ++n) {
        after += ",\"k" + std::to_string(n) + "\":" + std::to_string(n);
    }
    std::string text;
    for (int level = 0; level < levels; ++level) {
        text += "{\"d\":";
    }
    text += '0';
    for (int level = 0; level < levels; ++level) {
        text += after + '}';
    }
    return text;
}

} // namespace velmora::testing
