#pragma once

// Location answers made to cost a careless reader far more than their size: places
// nested through their "city" member, which the readers take both as the place's
// name and as its city list. Shared by the record tests and the benchmark.
#include "core/json_support.h"

#include <cstddef>
#include <cstdio>
#include <string>
#include <utility>

namespace velmora::testing {

// {"city":{"city":…{"city":"end"}…}} with `levels` objects, built from the inside
// out so that no step recurses however deep it gets.
inline Json cityChain(int levels) {
    Json place = "end";
    for (int i = 0; i < levels; ++i) {
        Json outer = Json::object();
        outer["city"] = std::move(place);
        place = std::move(outer);
    }
    return place;
}

// A country whose one region and one direct city are both `levels` deep chains.
// nlohmann copies by recursion, so nothing deep is ever copied here: not from an
// initializer list, and not by an object that grows (its entries are copied, not
// moved, into the larger storage), hence every key is in place before the chains.
inline Json deepCountry(int levels) {
    Json country = {{"code", "XX"}, {"states", Json::array()}, {"cities", Json::array()}};
    country["states"].push_back(cityChain(levels));
    country["cities"].push_back(cityChain(levels));
    return country;
}

// The text of a /locations answer of `bytes` bytes (to within one town): one
// country with `chains` regions, each a chain of `levels` places whose innermost
// member is a wide map of town codes to names. Wide and deep, yet shallow enough
// for parseJson's depth limit (the chains start four levels down).
inline std::string wideDeepAnswer(size_t bytes = 521 * 1024, size_t chains = 8, int levels = 240) {
    const std::string head = R"({"locations":[{"code":"XX","name":"Deep","states":[)";
    const std::string tail = "]}]}";
    std::string open;
    std::string close;
    for (int i = 0; i < levels; ++i) {
        open += R"({"city":)";
        close += '}';
    }
    const auto town = [](size_t n) {
        char text[40];
        std::snprintf(text, sizeof text, R"("T%07zu":"Town %07zu")", n, n);
        return std::string(text);
    };
    const size_t perChain = open.size() + close.size() + 2 + 1; // braces of the map, comma
    const size_t fixed = head.size() + tail.size() + chains * perChain;
    const size_t towns = bytes > fixed ? (bytes - fixed) / (chains * (town(0).size() + 1)) : 0;

    std::string text = head;
    for (size_t chain = 0; chain < chains; ++chain) {
        text += chain == 0 ? "" : ",";
        text += open + '{';
        for (size_t n = 0; n < towns; ++n) {
            text += (n == 0 ? "" : ",") + town(chain * towns + n);
        }
        text += '}' + close;
    }
    return text + tail;
}

} // namespace velmora::testing
