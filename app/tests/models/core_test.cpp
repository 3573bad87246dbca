/*
 * Tests the JSON helpers: text forms of values, number and integer reading, location text, and
 * above all parseJson. parseJson is held to a reference, callbackParse, and must give the same
 * document on hand-written cases, on seeded random documents whose keys repeat, and on the
 * repository's JSON files. Each comparison is made at the default depth and at small depth limits.
 * sameDocument does the comparing, including the number kinds that Json's == lets slip.
 */
#include "core/json_support.h"
#include "hostile_locations.h"
#include "json_shapes.h"
#include "model_printers.h"
#include "providers/location_catalogue_store.h"

#include <QByteArray>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace velmora {
namespace {

// Strings come back untrimmed, integers of either sign in full and an integral real with its ".0".
// Containers come back as compact JSON in stored key order, and only null gives no text.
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

// A value is text only when the object holds it and it is not null; asking an array by key gives
// nullopt rather than throwing.
TEST(MemberText, GivesTheTextFormOfAPresentValue) {
    const Json object = Json::parse(R"({"text": "x", "real": 12.0, "flag": false, "none": null})");
    EXPECT_EQ(memberText(object, "text"), "x");
    EXPECT_EQ(memberText(object, "real"), "12.0");
    EXPECT_EQ(memberText(object, "flag"), "false");
    EXPECT_EQ(memberText(object, "none"), std::nullopt);
    EXPECT_EQ(memberText(object, "missing"), std::nullopt);
    EXPECT_EQ(memberText(Json::array({"text"}), "text"), std::nullopt);
}

// The whole text, after trimming blanks, must be one finite decimal number, sign and exponent
// allowed. Anything else reads as 0, including "12abc", hexadecimal, nan, infinity and every
// non-number kind, so a 0 cannot tell a failure from a real zero.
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

// Keys "a" and "b" are tried in that order and any other key is ignored. Blank or null values are
// skipped, any other value is taken by its text form and trimmed, and with no hit the fallback is
// trimmed; a non-object gives the fallback.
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

// Conversion truncates toward zero, 1e300 is clamped to the largest qint64, and 2^53 + 1 comes
// back exact, so integers are not passed through a double. Text, booleans and containers throw
// rather than take a default.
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

// What parseJson was before it built its own tree: Json::parse with a callback that
// refuses depth. Each case must come out of both the same.
Json callbackParse(std::string_view text, int maxDepth = 256) {
    // tooDeep stays set once any event reports a depth past maxDepth, and from then on every
    // callback returns false. The parse runs to its end, then the flag replaces whatever it built
    // with a discarded value; allow_exceptions false turns syntax errors into a discarded result
    // too.
    bool tooDeep = false;
    const Json::parser_callback_t depthGuard = [&](int depth, Json::parse_event_t, Json&) {
        tooDeep = tooDeep || depth > maxDepth;
        return !tooDeep;
    };
    Json parsed = Json::parse(text.begin(), text.end(), depthGuard, /*allow_exceptions=*/false);
    return tooDeep ? Json(Json::value_t::discarded) : parsed;
}

// The kind of every value in document order; numbers by their kind of number, which
// Json's == does not tell apart (1, 1u and 1.0 are equal to it).
std::string kindsInOrder(const Json& document) {
    std::string kinds;
    // An explicit stack instead of recursion, with children pushed last to first so they pop in
    // document order. Each value adds one letter: u, i or f for numbers, otherwise the first
    // letter of its type name, so the parsed text [1,-1,1.5] gives "auif".
    std::vector<const Json*> pending = {&document};
    while (!pending.empty()) {
        const Json& value = *pending.back();
        pending.pop_back();
        kinds += value.is_number_unsigned()  ? 'u'
                 : value.is_number_integer() ? 'i'
                 : value.is_number_float()   ? 'f'
                                             : value.type_name()[0];
        // is_structured sits in the loop condition because iterating a scalar in this library
        // yields the scalar itself; without it every number or string would be pushed again
        // forever.
        for (auto child = value.crbegin(); value.is_structured() && child != value.crend();
             ++child) {
            pending.push_back(&*child);
        }
    }
    return kinds;
}

// The same document: both discarded, or equal with keys in the same order and
// numbers of the same kinds.
::testing::AssertionResult sameDocument(const Json& actual, const Json& expected) {
    // If either side is discarded, the two count as the same only when both are; otherwise the
    // values must be equal and their kind strings must match.
    const bool same = actual.is_discarded() || expected.is_discarded()
                          ? actual.is_discarded() == expected.is_discarded()
                          : actual == expected && kindsInOrder(actual) == kindsInOrder(expected);
    if (same) {
        return ::testing::AssertionSuccess();
    }
    // Dumps are cut to 300 characters so the wide and deep cases do not flood the failure output.
    const auto shown = [](const Json& value) {
        return value.is_discarded() ? std::string("discarded") : value.dump().substr(0, 300);
    };
    return ::testing::AssertionFailure() << shown(actual) << "\n  expected " << shown(expected);
}

std::string repeated(std::string_view part, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += part;
    }
    return text;
}

// An object of 30 keys, three of them given again later.
std::string wideObjectWithRepeats() {
    std::string text = "{";
    for (int n = 0; n < 30; ++n) {
        text += "\"k" + std::to_string(n) + "\":" + std::to_string(n) + ",";
    }
    // k3 is given twice more and k0 and k29 once each. Each keeps its first place and takes its
    // last value, which the repeated-key test spells out key by key.
    return text + R"("k3":"again","k0":[1],"k29":null,"k3":{"last":true}})";
}

// Every case also runs at depth limits 0 to 3, so even documents that fail for other reasons must
// agree with the reference on depth. At the default limit, 256 arrays around a value or 257 empty
// arrays are allowed and one more of either is refused. The parses flag pins parseJson's own
// outcome, so agreeing with the reference alone is not enough.
TEST(ParseJson, GivesWhatTheCallbackParseGave) {
    struct Case {
        const char* name;
        std::string text;
        bool parses;
    };
    const std::vector<Case> cases = {
        {"small integer", "42", true},
        {"negative integer", "-7", true},
        {"largest unsigned", "18446744073709551615", true},
        {"smallest integer", "-9223372036854775808", true},
        {"past the largest unsigned", "18446744073709551616", true},
        {"integer past the smallest", "-9223372036854775809", true},
        {"real", "0.1", true},
        {"negative zero", "-0.0", true},
        {"exponent without fraction", "1E+2", true},
        {"real too large", "1e400", false},
        {"true", "true", true},
        {"null", "null", true},
        {"blanks around", " \n\t{ \"a\" : 1 } \r\n", true},
        {"empty object", "{}", true},
        {"empty array", "[]", true},
        {"empty containers nested", R"([{}, [], {"a": []}, [[]]])", true},
        {"keys out of sorted order", R"({"b":1,"a":{"d":[1,2,{"c":null}],"c":true},"":0})", true},
        {"each number kind in a list", R"([0, -1, 18446744073709551615, 1.5, -2e-3])", true},
        {"escapes", R"({"tab\t":"a\"b\\c\/d\n","\u00e9t\u00e9":"\ud83d\ude00"})", true},
        {"text as UTF-8", "{\"Z\xc3\xbcrich\":\"\xe2\x82\xac\"}", true},
        {"repeated key", R"({"a":1,"a":2})", true},
        {"repeated key after another", R"({"a":1,"b":2,"a":3})", true},
        {"repeated key with containers", R"({"a":{"x":1},"b":0,"a":[2],"a":{"y":[]}})", true},
        {"repeats in nested objects", R"([{"a":1,"a":{"a":2,"a":3}},{"a":4}])", true},
        {"repeats in a wide object", wideObjectWithRepeats(), true},
        {"wide object", testing::wideObjectText(5000), true},
        {"deep objects that grow", testing::deepThenWideText(250, 20), true},
        {"wide and deep answer", testing::wideDeepAnswer(64 * 1024), true},
        {"nothing", "", false},
        {"blanks only", "  \n", false},
        {"unclosed object", R"({"a":1)", false},
        {"trailing comma in object", R"({"a":1,})", false},
        {"trailing comma in array", "[1,]", false},
        {"key without value", R"({"a"})", false},
        {"missing comma", "[1 2]", false},
        {"text after the document", R"({"a":1} x)", false},
        {"two documents", "{} {}", false},
        {"leading zero", "01", false},
        {"nan", "nan", false},
        {"single quotes", "{'a':1}", false},
        {"comment", "// note\n{}", false},
        {"short unicode escape", R"("\u00")", false},
        {"lone surrogate", R"("\ud800")", false},
        {"byte that is not UTF-8", "\"\xff\"", false},
        {"control character in a string", "\"a\x01\"", false},
        {"deep and unclosed", repeated("[", 300), false},
        {"deep, then an error", repeated("[", 200) + "1," + repeated("]", 200), false},
        {"256 arrays around a value", repeated("[", 256) + "1" + repeated("]", 256), true},
        {"257 arrays around a value", repeated("[", 257) + "1" + repeated("]", 257), false},
        {"257 empty arrays", repeated("[", 257) + repeated("]", 257), true},
        {"258 empty arrays", repeated("[", 258) + repeated("]", 258), false},
        {"256 objects around a value", repeated(R"({"a":)", 256) + "1" + repeated("}", 256), true},
        {"257 objects around a value", repeated(R"({"a":)", 257) + "1" + repeated("}", 257), false},
    };
    for (const auto& c : cases) {
        const Json parsed = parseJson(c.text);
        EXPECT_EQ(!parsed.is_discarded(), c.parses) << c.name;
        EXPECT_TRUE(sameDocument(parsed, callbackParse(c.text))) << c.name;
        for (int maxDepth : {0, 1, 2, 3}) {
            EXPECT_TRUE(sameDocument(parseJson(c.text, maxDepth), callbackParse(c.text, maxDepth)))
                << c.name << " within depth " << maxDepth;
        }
    }
}

// Builds the expected compact text of wideObjectWithRepeats: keys k0 to k29 in first-seen order,
// each with its last value. That puts [1] under k0, the object under k3, null under k29 and their
// own numbers under the rest.
TEST(ParseJson, ARepeatedKeyKeepsItsFirstPlaceAndTakesItsLastValue) {
    std::string wide = "{";
    for (int n = 0; n < 30; ++n) {
        const std::string last = n == 0    ? "[1]"
                                 : n == 3  ? R"({"last":true})"
                                 : n == 29 ? "null"
                                           : std::to_string(n);
        wide += "\"k" + std::to_string(n) + "\":" + last + (n < 29 ? "," : "}");
    }
    struct Case {
        const char* name;
        std::string text;
        std::string compact;
    };
    const std::vector<Case> cases = {
        {"twice", R"({"a":1,"a":2})", R"({"a":2})"},
        {"around another", R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2})"},
        {"three times", R"({"b":0,"a":1,"a":2,"a":3})", R"({"b":0,"a":3})"},
        {"in a nested object", R"([{"x":{"a":1,"b":2,"a":3}}])", R"([{"x":{"a":3,"b":2}}])"},
        {"in a wide object", wideObjectWithRepeats(), wide},
    };
    for (const auto& c : cases) {
        // dump keeps the stored key order, so comparing texts checks both the order and the
        // winning values.
        EXPECT_EQ(parseJson(c.text).dump(), c.compact) << c.name;
    }
}

// Random documents whose objects, of up to 40 members, draw their keys from 16
// names, so that keys repeat.
class RandomDocument {
public:
    // A fixed seed makes every run produce the same documents, so a failure can be replayed.
    explicit RandomDocument(unsigned seed)
        : random_(seed) {}

    std::string next() {
        std::string text;
        appendValue(text, 0);
        return text;
    }

private:
    // Uniform over 0 to bound - 1; every caller passes a bound of at least 1.
    size_t below(size_t bound) {
        return std::uniform_int_distribution<size_t>(0, bound - 1)(random_);
    }

    // One of four letters, so the two-letter keys come from 16 names.
    char letter() { return static_cast<char>('a' + below(4)); }

    template <size_t N> const char* oneOf(const char* const (&choices)[N]) {
        return choices[below(N)];
    }

    void appendValue(std::string& text, int depth) {
        static const char* const kScalars[] = {"0",
                                               "-1",
                                               "18446744073709551615",
                                               "-9223372036854775808",
                                               "9223372036854775808",
                                               "1.5",
                                               "-2e-3",
                                               "1E+2",
                                               "true",
                                               "null",
                                               "\"\"",
                                               R"("\u00e9\n")",
                                               R"("\ud83d\ude00")"};
        enum Kind { kObject, kArray, kScalar };
        // From depth 4 on only scalars are drawn, so containers nest at most four deep. The first
        // two levels may hold up to 40 members and deeper ones up to 4, which keeps documents
        // small while keys repeat often.
        const Kind kind = depth >= 4 ? kScalar : static_cast<Kind>(below(3));
        if (kind == kScalar) {
            text += oneOf(kScalars);
            return;
        }
        const size_t count = below(depth < 2 ? 41 : 5);
        text += kind == kObject ? '{' : '[';
        for (size_t i = 0; i < count; ++i) {
            // A comma goes before every member except the first, which keeps the text valid with
            // zero, one or many members.
            text += i == 0 ? "" : ",";
            if (kind == kObject) {
                // Appends five characters: a quote, two letters, a quote and the colon.
                text += {'"', letter(), letter(), '"', ':'};
            }
            appendValue(text, depth + 1);
        }
        text += kind == kObject ? '}' : ']';
    }

    std::mt19937 random_;
};

// The generated nesting reaches four containers, so limits 1 and 2 cut documents at varying
// places. ASSERT stops at the first mismatch and prints the text that caused it.
TEST(ParseJson, GivesWhatTheCallbackParseGaveForRandomDocuments) {
    RandomDocument documents(20240611);
    for (int n = 0; n < 300; ++n) {
        const std::string text = documents.next();
        ASSERT_TRUE(sameDocument(parseJson(text), callbackParse(text))) << text;
        for (int maxDepth : {1, 2}) {
            ASSERT_TRUE(sameDocument(parseJson(text, maxDepth), callbackParse(text, maxDepth)))
                << text << " within depth " << maxDepth;
        }
    }
}

std::string fileText(const std::filesystem::path& path) {
    // Binary mode keeps every byte, line endings included, exactly as stored.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The JSON files of the repository: the stand-in's fixtures, the app's data and the
// fuzzers' seeds, and the built-in catalogue as the app reads it. Each gives what the
// callback parse gives, and each object or list cut short is refused.
TEST(ParseJson, GivesWhatTheCallbackParseGaveForTheRepositorysJsonFiles) {
    std::vector<std::pair<std::string, std::string>> files;
    const std::filesystem::path source = VELMORA_SOURCE_DIR;
    // Only files ending in .json are taken, searched recursively under these three folders.
    for (const char* folder : {"standin/fixtures", "app/assets/data", "app/fuzz/corpus"}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(source / folder)) {
            if (entry.path().extension() == ".json") {
                files.emplace_back(entry.path().string(), fileText(entry.path()));
            }
        }
    }
    const std::optional<QByteArray> catalogue = readBundledLocations();
    ASSERT_TRUE(catalogue.has_value());
    files.emplace_back("built-in catalogue", catalogue->toStdString());
    // The catalogue and the default fixture must actually parse, because the loop below would also
    // agree when both parsers refuse a file.
    ASSERT_FALSE(parseJson(files.back().second).is_discarded());
    ASSERT_FALSE(parseJson(fileText(source / "standin/fixtures/default.json")).is_discarded());

    for (const auto& [name, text] : files) {
        const Json parsed = parseJson(text);
        EXPECT_TRUE(sameDocument(parsed, callbackParse(text))) << name;
        if (parsed.is_structured()) {
            // For a structured document the last } or ] in its text is its closing bracket.
            // Cutting there drops it and whatever follows, leaving an unclosed document that must
            // be refused.
            const std::string cut = text.substr(0, text.find_last_of("}]"));
            EXPECT_TRUE(parseJson(cut).is_discarded()) << name << " cut short";
        }
    }
}

} // namespace
} // namespace velmora
