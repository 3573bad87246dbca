#include "dispatch.h"
#include "helper_config.h"
#include "helper_server.h"
#include "request.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace velmora::helper {
namespace {

TEST(DecodeRequest, AcceptsOneObjectWithAStringCommand) {
    struct Case {
        const char* name;
        std::string buffer;
        std::optional<std::string> command;
    };
    const std::string deep = std::string(30000, '[') + std::string(30000, ']');
    const std::vector<Case> cases = {
        {"with line feed", "{\"command\":\"ping\"}\n", "ping"},
        {"without line feed", "{\"command\":\"ping\"}", "ping"},
        {"white space around", " \r\n\t{ \"command\" : \"ping\" } \n\n", "ping"},
        {"further keys ignored", R"({"id":7,"command":"ping","x":{"y":[1,2]}})", "ping"},
        {"nested values beside command", R"({"a":[{"b":{}}],"command":"c","z":[]})", "c"},
        {"escapes decoded", R"({"command":"a\"b\u00e9\n"})", "a\"b\u00e9\n"},
        {"command is a number", R"({"command":1})", std::nullopt},
        {"command is null", R"({"command":null})", std::nullopt},
        {"command is an object", R"({"command":{"x":"ping"}})", std::nullopt},
        {"nested command only", R"({"x":{"command":"ping"}})", std::nullopt},
        {"empty object", "{}", std::nullopt},
        {"array", R"(["ping"])", std::nullopt},
        {"string", R"("ping")", std::nullopt},
        {"not JSON", "ping\n", std::nullopt},
        {"two objects", "{\"command\":\"ping\"}{\"command\":\"ping\"}\n", std::nullopt},
        {"two objects on two lines", "{\"command\":\"ping\"}\n{\"command\":\"ping\"}\n",
         std::nullopt},
        {"text after the line feed", "{\"command\":\"ping\"}\nx", std::nullopt},
        {"truncated", "{\"command\":\"pi", std::nullopt},
        {"invalid UTF-8 in the command", "{\"command\":\"p\xffing\"}", std::nullopt},
        {"empty", "", std::nullopt},
        {"deeply nested array", deep, std::nullopt},
        {"deep value beside command", "{\"command\":\"ping\",\"d\":" + deep + "}", "ping"},
    };
    for (const auto& c : cases) {
        auto request = decodeRequest(c.buffer);
        EXPECT_EQ(request ? std::optional(request->command) : std::nullopt, c.command) << c.name;
    }
}

TEST(EncodeReply, WritesCompactJsonAndOneLineFeed) {
    EXPECT_EQ(encodeReply({true, {}, 2}), "{\"ok\":true,\"version\":2}\n");
    EXPECT_EQ(encodeReply(Reply::success()), "{\"ok\":true}\n");
    EXPECT_EQ(encodeReply(Reply::failure("Invalid proxy command.")),
              "{\"error\":\"Invalid proxy command.\",\"ok\":false}\n");
    EXPECT_EQ(encodeReply(Reply::failure("a\"b\n")), "{\"error\":\"a\\\"b\\n\",\"ok\":false}\n");
    // A reply that cannot be JSON is not sent at all.
    EXPECT_EQ(encodeReply(Reply::failure("bad \xff")), std::nullopt);
}

TEST(Dispatch, AnswersPingAndRefusesWhatIsNotACommand) {
    HelperConfig config;
    config.networksetupPath = "/nonexistent/networksetup";
    auto ping = dispatch(Request{"ping"}, config);
    EXPECT_TRUE(ping.ok);
    EXPECT_EQ(ping.version, 2);
    for (std::optional<Request> refused :
         {std::optional<Request>{}, std::optional(Request{"PING"}),
          std::optional(Request{"Chrome-WebRTC-On"}), std::optional(Request{"rm -rf /"}),
          std::optional(Request{"/nonexistent/networksetup -setdnsservers Wi-Fi 1.1.1.1"})}) {
        auto reply = dispatch(refused, config);
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.error, "Invalid proxy command.");
        EXPECT_EQ(reply.version, std::nullopt);
    }
}

TEST(AllowedUid, ComesFromTheFirstUidFlagOnly) {
    struct Case {
        std::vector<std::string_view> arguments;
        uint32_t uid;
    };
    const uint32_t nobody = HelperConfig::kNobody;
    const std::vector<Case> cases = {
        {{"--uid", "501"}, 501},
        {{"--verbose", "--uid", "0", "x"}, 0},
        {{"--uid", "501", "--uid", "502"}, 501},
        {{"--uid", "4294967295"}, nobody},
        {{"--uid", "4294967294"}, 4294967294u},
        {{}, nobody},
        {{"--uid"}, nobody},
        {{"501", "--uid"}, nobody},
        {{"--uid", "4294967296"}, nobody},
        {{"--uid", "-1"}, nobody},
        {{"--uid", "+5"}, nobody},
        {{"--uid", "5a"}, nobody},
        {{"--uid", ""}, nobody},
        {{"--uid", "0x10"}, nobody},
        {{"--uid=501"}, nobody},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(allowedUidFromArguments(c.arguments), c.uid)
            << (c.arguments.empty() ? "" : c.arguments.back());
    }
}

TEST(MakeAddress, ZeroFilledWithTerminatedPath) {
    auto address = makeAddress("/tmp/x.sock");
    ASSERT_TRUE(address);
    EXPECT_EQ(address->sun_family, AF_UNIX);
    EXPECT_STREQ(address->sun_path, "/tmp/x.sock");
    for (size_t i = sizeof "/tmp/x.sock"; i < sizeof address->sun_path; ++i) {
        ASSERT_EQ(address->sun_path[i], 0);
    }
    EXPECT_FALSE(makeAddress(std::string(sizeof address->sun_path, 'a')));
}

} // namespace
} // namespace velmora::helper
