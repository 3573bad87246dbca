#include "core/json_support.h"
#include "model_printers.h"

#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace velmora {
namespace {

TEST(TextForm, WritesEachKindOfValue) {
    struct Case {
        const char* name;
        Json value;
        std::optional<QString> text;
    };
    const std::vector<Case> cases = {
        {"string as it is", " a b ", " a b "},
        {"empty string", "", ""},
        {"non-ASCII string", "Zürich", QStringLiteral("Zürich")},
        {"integer", 42, "42"},
        {"negative integer", -7, "-7"},
        {"unsigned beyond 63 bits", std::numeric_limits<std::uint64_t>::max(),
         "18446744073709551615"},
        {"integral real keeps .0", 12.0, "12.0"},
        {"real in shortest form", 0.1, "0.1"},
        {"true", true, "true"},
        {"false", false, "false"},
        {"array compact", Json::parse(R"([1, "a", null, [ ]])"), R"([1,"a",null,[]])"},
        {"object compact in key order", Json::parse(R"({"b": 1, "a": {"c": true}})"),
         R"({"b":1,"a":{"c":true}})"},
        {"null", nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(textForm(c.value), c.text) << c.name;
    }
}

TEST(MemberText, GivesTheTextFormOfAPresentValue) {
    const Json object = Json::parse(R"({"text": "x", "real": 12.0, "flag": false, "none": null})");
    EXPECT_EQ(memberText(object, "text"), "x");
    EXPECT_EQ(memberText(object, "real"), "12.0");
    EXPECT_EQ(memberText(object, "flag"), "false");
    EXPECT_EQ(memberText(object, "none"), std::nullopt);
    EXPECT_EQ(memberText(object, "missing"), std::nullopt);
    EXPECT_EQ(memberText(Json::array({"text"}), "text"), std::nullopt);
}

TEST(ToDouble, ReadsNumbersAndTextsOfNumbersAndNothingElse) {
    struct Case {
        const char* name;
        Json value;
        double expected;
    };
    const std::vector<Case> cases = {
        {"integer", 12, 12},
        {"real", -2.25, -2.25},
        {"text with blanks", " 12.5 ", 12.5},
        {"text with tab and line feed", "\t7\n", 7},
        {"explicit plus", "+1.5", 1.5},
        {"negative text", "-3", -3},
        {"exponent", "1e3", 1000},
        {"leading point", ".5", 0.5},
        {"empty text", "", 0},
        {"blank text", "   ", 0},
        {"not a number", "abc", 0},
        {"number then text", "12abc", 0},
        {"hexadecimal", "0x10", 0},
        {"nan", "nan", 0},
        {"infinity", "inf", 0},
        {"sign alone", "-", 0},
        {"true", true, 0},
        {"list", Json::array({1}), 0},
        {"object", Json::object({{"a", 1}}), 0},
        {"null", nullptr, 0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(toDouble(c.value), c.expected) << c.name;
    }
}

TEST(LocationText, TakesTheFirstUsableKeyElseTheTrimmedFallback) {
    struct Case {
        const char* name;
        Json object;
        QString fallback;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"blanks skipped, number used", {{"a", "   "}, {"b", 7}}, "", "7"},
        {"first usable key wins", {{"a", "x"}, {"b", "y"}}, "", "x"},
        {"value trimmed", {{"a", "  Texas "}}, "", "Texas"},
        {"null skipped", {{"a", nullptr}, {"b", "z"}}, "", "z"},
        {"missing skipped", {{"b", "y"}, {"c", "z"}}, "", "y"},
        {"other keys never read", {{"c", "z"}}, "", ""},
        {"fallback trimmed", Json::object(), " fallback ", "fallback"},
        {"false is a text too", {{"a", false}}, "f", "false"},
        {"real keeps its form", {{"b", 7.0}}, "", "7.0"},
        {"object by its compact text", {{"a", {{"k", 1}}}}, "", R"({"k":1})"},
        {"not an object", Json::array({"a"}), "f", "f"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(locationText(c.object, {"a", "b"}, c.fallback), c.expected) << c.name;
    }
}

TEST(OptionalInteger, DropsTheFractionAndRejectsOtherKinds) {
    struct Case {
        const char* name;
        Json value;
        std::optional<qint64> expected;
    };
    const std::vector<Case> cases = {
        {"integer", 42, 42},
        {"fraction dropped", 42.9, 42},
        {"toward zero", -42.9, -42},
        {"beyond a double's 53 bits", 9007199254740993LL, 9007199254740993LL},
        {"huge real held at the edge", 1e300, std::numeric_limits<qint64>::max()},
        {"null is absent", nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(optionalInteger(Json{{"k", c.value}}, "k"), c.expected) << c.name;
    }
    EXPECT_EQ(optionalInteger(Json::object(), "k"), std::nullopt);

    for (const Json& wrong : {Json("42"), Json(true), Json::array(), Json::object()}) {
        EXPECT_THROW(optionalInteger(Json{{"k", wrong}}, "k"), JsonTypeError) << wrong.dump();
    }
}

} // namespace
} // namespace velmora
