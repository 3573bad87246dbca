#include "proxy_command.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace velmora::helper {
namespace {

constexpr const char* kTool = "/usr/sbin/networksetup";

struct SplitCase {
    const char* name;
    std::string text;
    std::optional<Step> words;
};

TEST(SplitWords, FollowsShellQuotingAndNothingElse) {
    const std::vector<SplitCase> cases = {
        {"blanks and line breaks separate", "a  b\t\tc\nd\r\ne", Step{"a", "b", "c", "d", "e"}},
        {"leading and trailing blanks", "  a b \t", Step{"a", "b"}},
        {"empty text", "", Step{}},
        {"single quotes keep everything", R"('a b\" $x')", Step{R"(a b\" $x)"}},
        {"double quotes unescape quote and backslash", R"("a \" \\ \n b")", Step{R"(a " \ \n b)"}},
        {"backslash outside quotes keeps next char", R"(Wi\ Fi a\'b \\)",
         Step{"Wi Fi", "a'b", "\\"}},
        {"backslash before a line break keeps it", "a\\\nb", Step{"a\nb"}},
        {"trailing lone backslash stays", "a\\", Step{"a\\"}},
        {"quotes glue onto words", R"(pre'mid'"post")", Step{"premidpost"}},
        {"empty quotes make an empty word", "a '' \"\" b", Step{"a", "", "", "b"}},
        {"metacharacters are ordinary", "a;b |c $(d) `e` >f &g",
         Step{"a;b", "|c", "$(d)", "`e`", ">f", "&g"}},
        {"unclosed single quote", "a 'b", std::nullopt},
        {"unclosed double quote", "a \"b", std::nullopt},
        {"escaped closing double quote leaves it open", R"("a\")", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(splitWords(c.text), c.words) << c.name;
    }
}

struct CheckCase {
    const char* name;
    std::string command;
    std::optional<std::vector<Step>> steps;
};

TEST(CheckProxyCommand, AcceptsOnlyProxyCallsOfTheTool) {
    const std::string tool = kTool;
    const std::vector<CheckCase> cases = {
        {"one step", tool + " -setwebproxy Wi-Fi 127.0.0.1 8080",
         std::vector<Step>{{tool, "-setwebproxy", "Wi-Fi", "127.0.0.1", "8080"}}},
        {"chain with blanks around &&",
         tool + " -setwebproxystate 'Wi Fi' on && \t" + tool + " -getwebproxy \"USB LAN\"",
         std::vector<Step>{{tool, "-setwebproxystate", "Wi Fi", "on"},
                           {tool, "-getwebproxy", "USB LAN"}}},
        {"&& glued to words", tool + " -listallnetworkservices&&" + tool + " -getpassiveftp x",
         std::vector<Step>{{tool, "-listallnetworkservices"}, {tool, "-getpassiveftp", "x"}}},
        {"subcommand case does not matter", tool + " -SetWebProxyState Wi-Fi off",
         std::vector<Step>{{tool, "-SetWebProxyState", "Wi-Fi", "off"}}},
        {"tab before the path", "\t" + tool + " -getwebproxy Wi-Fi",
         std::vector<Step>{{tool, "-getwebproxy", "Wi-Fi"}}},
        {"metacharacters stay arguments", tool + " -setwebproxy Wi-Fi 'a;b' $(id) `id` |x",
         std::vector<Step>{{tool, "-setwebproxy", "Wi-Fi", "a;b", "$(id)", "`id`", "|x"}}},
        {"line break before the path", "\n" + tool + " -getwebproxy Wi-Fi", std::nullopt},
        {"trailing &&", tool + " -getwebproxy Wi-Fi &&", std::nullopt},
        {"leading &&", "&& " + tool + " -getwebproxy Wi-Fi", std::nullopt},
        {"empty step between", tool + " -getwebproxy a && && " + tool + " -getwebproxy b",
         std::nullopt},
        {"&& inside quotes still cuts", tool + " -setwebproxy 'a&&b' h 1", std::nullopt},
        {"second step runs another program", tool + " -getwebproxy a && /bin/sh -c id",
         std::nullopt},
        {"letters glued to the path", tool + "x -getwebproxy a", std::nullopt},
        {"empty quotes glued to the path are removed", tool + "'' -getwebproxy a",
         std::vector<Step>{{tool, "-getwebproxy", "a"}}},
        {"quoted letters glued to the path", tool + "'x' -getwebproxy a", std::nullopt},
        {"quoted path", "'" + tool + "' -getwebproxy a", std::nullopt},
        {"unclosed quote", tool + " -setwebproxy 'Wi-Fi 127.0.0.1 8080", std::nullopt},
        {"other program", "/usr/bin/networksetup -getwebproxy a", std::nullopt},
        {"no subcommand", tool, std::nullopt},
        {"file-writing subcommand", tool + " -export8021xProfiles Wi-Fi /etc/x", std::nullopt},
        {"dns subcommand", tool + " -setdnsservers Wi-Fi 10.0.0.1", std::nullopt},
        {"allowed step before a refused one",
         tool + " -getwebproxy a && " + tool + " -setairportpower en0 off", std::nullopt},
        {"capitalised chrome command", "CHROME-WEBRTC-ON", std::nullopt},
        {"empty command", "", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(checkProxyCommand(c.command, kTool), c.steps) << c.name;
    }
}

TEST(CheckProxyCommand, RefusesSubcommandsThatAreNotAboutProxies) {
    for (const char* refused :
         {"", "-setwebproxyx", "setwebproxy", "--setwebproxy", "-setdnsservers", "-setmanual",
          "-createlocation", "-printcommands", "-export8021xProfiles", "-setairportnetwork"}) {
        EXPECT_FALSE(isProxySubcommand(refused)) << refused;
    }
    for (const char* allowed : {"-setsocksfirewallproxystate", "-GETWEBPROXY", "-setautoproxyurl",
                                "-listnetworkserviceorder"}) {
        EXPECT_TRUE(isProxySubcommand(allowed)) << allowed;
    }
}

TEST(ResultText, PrefersErrorOutputTrimsAndDropsInvalidUtf8) {
    struct Case {
        const char* name;
        std::string out, err, text;
    };
    const std::vector<Case> cases = {
        {"error output wins", "out", "err", "err"},
        {"standard output when no error output", "  out \n", "", "out"},
        {"a single blank error byte still wins", "out", " ", ""},
        {"unicode white space trimmed", "\u00a0\u2003 text \u3000\r\n", "", "text"},
        {"inner white space kept", "", " a \n b ", "a \n b"},
        {"multibyte text kept", "", "Gerät nicht gefunden\n", "Gerät nicht gefunden"},
        {"invalid byte", "", "bad \xff byte", ""},
        {"overlong encoding", "", "\xc0\xaf", ""},
        {"encoded surrogate", "", "\xed\xa0\x80", ""},
        {"truncated sequence", "", "abc\xe2\x82", ""},
        {"nothing at all", "", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resultText(c.out, c.err), c.text) << c.name;
    }
}

} // namespace
} // namespace velmora::helper
