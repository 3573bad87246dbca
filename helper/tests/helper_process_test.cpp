/*
 * End-to-end tests of the helper as a separate process, talking to it over its Unix socket one
 * JSON request per connection. The HelperProcess fixture starts the helper with a test tool path,
 * a policy root and options for arguments, request deadline and socket path. Its toolCalls lists
 * each run of the tool's arguments without the program path. The tests cover: refusing callers by
 * user id; framing requests by line feed or end of stream, with a 64 KiB limit and a deadline;
 * checking and running proxy command chains; reporting tool failures; switching the browser
 * policy; and binding the socket at startup.
 */
#include "helper_process.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>

#include <unistd.h>

namespace velmora::helper::testing {
namespace {

using velmora::testing::Client;
using velmora::testing::HelperProcess;
using velmora::testing::readBytes;
using velmora::testing::sendRequest;
using velmora::testing::TempDirectory;
using velmora::testing::writeBytes;

using namespace std::chrono_literals;
using nlohmann::json;
using Calls = std::vector<std::vector<std::string>>;

// Expected replies as raw JSON; replies are compared after parsing, so key order and spacing do
// not matter.
const std::string kInvalid = R"({"error":"Invalid proxy command.","ok":false})";
const std::string kUnauthorized = R"({"error":"Unauthorized helper client.","ok":false})";
const std::string kPong = R"({"ok":true,"version":2})";
const std::string kOk = R"({"ok":true})";

// The reply as a JSON object, after checking that it is one line of text.
json replyObject(const std::string& reply) {
    // Every reply must be exactly one line: one line feed, at the very end.
    EXPECT_TRUE(reply.ends_with('\n')) << reply;
    EXPECT_EQ(reply.find('\n'), reply.size() - 1) << reply;
    // Parsing without exceptions turns a malformed reply into a discarded value, which then fails
    // the comparison instead of aborting the test.
    return json::parse(reply, nullptr, /*allow_exceptions=*/false);
}

std::string request(const std::string& command) {
    return json{{"command", command}}.dump() + "\n";
}

class HelperTest : public ::testing::Test {
protected:
    // By default the helper allows only the uid this test runs as.
    void start(HelperProcess::Options options = {HelperProcess::allowingMe()}) {
        helper_ = std::make_unique<HelperProcess>(std::move(options));
        ASSERT_TRUE(helper_->waitUntilListening());
    }
    HelperProcess& helper() { return *helper_; }
    json ask(const std::string& bytes) {
        return replyObject(sendRequest(helper_->socketPath(), bytes));
    }
    json askCommand(const std::string& command) { return ask(request(command)); }
    std::string tool() const { return helper_->toolPath(); }

private:
    std::unique_ptr<HelperProcess> helper_;
};

TEST_F(HelperTest, RefusesEveryPeerButTheAllowedUserWithoutReading) {
    const std::string me = std::to_string(::getuid());
    const std::string other = std::to_string(::getuid() + 1);
    // Each argument list gives no usable allowed uid, or allows another user first: no flag, a
    // flag without value, another uid, a non-numeric one, a value before its flag, and "-0".
    const std::vector<std::vector<std::string>> refusing = {{},
                                                            {"--uid"},
                                                            {"--uid", other},
                                                            {"--uid", "12ab"},
                                                            {me, "--uid"},
                                                            {"--uid", "-0"},
                                                            {"--uid", other, "--uid", me}};
    for (const auto& arguments : refusing) {
        HelperProcess refuser({.arguments = arguments});
        ASSERT_TRUE(refuser.waitUntilListening());
        // Refusal happens on connection, before anything is read: a client that never writes still
        // gets the refusal.
        Client silent(refuser.socketPath());
        // The reply comes without the client having sent a byte.
        ASSERT_TRUE(silent.readableWithin(2s));
        EXPECT_EQ(replyObject(silent.receiveAll()), json::parse(kUnauthorized));
        EXPECT_EQ(replyObject(sendRequest(refuser.socketPath(), request("ping"))),
                  json::parse(kUnauthorized));
    }
    // The allowed uid comes second, so this checks that later --uid flags are ignored rather than
    // added.
    HelperProcess allowing({.arguments = {"--uid", other, "--uid", me}});
    ASSERT_TRUE(allowing.waitUntilListening());
    EXPECT_EQ(replyObject(sendRequest(allowing.socketPath(), request("ping"))),
              json::parse(kUnauthorized))
        << "only the first --uid counts";
}

TEST_F(HelperTest, FramesRequestsByLineFeedOrEndOfStream) {
    start();
    // Covers both framings and the content rules. Extra keys are ignored; the command must be a
    // string inside an object; two requests on one connection are refused whether or not a line
    // feed separates them; command names are case-sensitive; an empty stream is refused.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{\"command\":\"ping\"}\n", kPong},
        {"{\"command\":\"ping\"}", kPong},
        {R"({"command":"ping","client":"native-host"})", kPong},
        {R"({"command":7})", kInvalid},
        {"{}", kInvalid},
        {R"(["ping"])", kInvalid},
        {"ping\n", kInvalid},
        {"{\"command\":\"ping\"}{\"command\":\"ping\"}\n", kInvalid},
        {"{\"command\":\"ping\"}\n{\"command\":\"ping\"}\n", kInvalid},
        {request("CHROME-WEBRTC-ON"), kInvalid},
        {"", kInvalid},
    };
    for (const auto& [bytes, reply] : cases) {
        EXPECT_EQ(ask(bytes), json::parse(reply)) << bytes;
    }
}

TEST_F(HelperTest, ReadsASplitRequestUpToItsLineFeed) {
    start();
    Client client(helper().socketPath());
    // Pieces arrive 20 ms apart, so the helper must join partial reads until it sees the line
    // feed.
    for (const char* piece : {"{\"comm", "and\":", "\"pi", "ng\"}\n"}) {
        client.send(piece);
        std::this_thread::sleep_for(20ms);
    }
    // Answered on the line feed, without the client closing its side.
    ASSERT_TRUE(client.readableWithin(2s));
    EXPECT_EQ(replyObject(client.receiveAll()), json::parse(kPong));
}

TEST_F(HelperTest, GivesUpOnMoreThan64KiBWithoutALineFeed) {
    start();
    Client client(helper().socketPath());
    // 70000 bytes exceed the 65536-byte limit with no line feed, so the helper answers before the
    // client closes its side.
    client.send(std::string(70000, ' '));
    ASSERT_TRUE(client.readableWithin(2s));
    EXPECT_EQ(replyObject(client.receiveAll()), json::parse(kInvalid));

    // A long request that does end in time is fine.
    EXPECT_EQ(ask("{\"command\":\"ping\"}" + std::string(60000, ' ') + "\n"), json::parse(kPong));
}

TEST_F(HelperTest, SilentAndDrippingClientsAreCutOffAtTheDeadline) {
    start({.arguments = HelperProcess::allowingMe(), .requestDeadline = 400ms});
    Client silent(helper().socketPath());
    // The second client is queued behind the silent one; it must still get its answer after the
    // first is cut off at the 400 ms deadline.
    Client queued(helper().socketPath());
    queued.send(request("ping"));
    queued.finishSending();
    ASSERT_TRUE(silent.readableWithin(3s));
    EXPECT_EQ(replyObject(silent.receiveAll()), json::parse(kInvalid));
    EXPECT_EQ(replyObject(queued.receiveAll()), json::parse(kPong));

    Client dripping(helper().socketPath());
    const auto started = std::chrono::steady_clock::now();
    // Sending a space every 50 ms does not keep the connection alive, so the deadline is not reset
    // by each byte; the 3 s bound stops the loop if no reply comes.
    while (!dripping.readableWithin(50ms)) {
        dripping.send(" ");
        ASSERT_LT(std::chrono::steady_clock::now() - started, 3s);
    }
    EXPECT_EQ(replyObject(dripping.receiveAll()), json::parse(kInvalid));
}

TEST_F(HelperTest, ActionRunsWhenTheClientLeavesAtOnce) {
    start();
    {
        Client leaving(helper().socketPath());
        // The client disconnects before any reply; the action must run anyway.
        leaving.send(request(tool() + " -setwebproxystate Wi-Fi on"));
    }
    // The ping round trip comes before toolCalls is read.
    EXPECT_EQ(askCommand("ping"), json::parse(kPong));
    EXPECT_EQ(helper().toolCalls(), (Calls{{"-setwebproxystate", "Wi-Fi", "on"}}));
}

TEST_F(HelperTest, RunsEveryStepInOrderWithPlainArguments) {
    start();
    // The separators are spaced differently (the last "&&" has no space after it), and each step
    // quotes a space-containing service a different way: single quotes, escaped double quotes, a
    // backslash.
    const std::string command = tool() + " -setwebproxy 'Wi Fi' 127.0.0.1 8080 && " + tool() +
                                " -setsecurewebproxy \"USB \\\"LAN\\\"\" 127.0.0.1 8080 &&" +
                                tool() + " -setsocksfirewallproxystate Wi\\ Fi on";
    EXPECT_EQ(askCommand(command), json::parse(kOk));
    EXPECT_EQ(helper().toolCalls(),
              (Calls{{"-setwebproxy", "Wi Fi", "127.0.0.1", "8080"},
                     {"-setsecurewebproxy", "USB \"LAN\"", "127.0.0.1", "8080"},
                     {"-setsocksfirewallproxystate", "Wi Fi", "on"}}));
}

TEST_F(HelperTest, ShellMetacharactersReachTheToolAsText) {
    start();
    const std::string marker = helper().path("second-program-ran");
    const std::string command = tool() + " -setproxybypassdomains Wi-Fi 'a;touch " + marker +
                                "' $(touch " + marker + ") `touch " + marker + "` '|' touch " +
                                marker + " '>' " + marker + " ';' " + marker;
    EXPECT_EQ(askCommand(command), json::parse(kOk));
    // Each metacharacter reaches the tool as plain words, split only at unquoted white space.
    EXPECT_EQ(helper().toolCalls(), (Calls{{"-setproxybypassdomains", "Wi-Fi", "a;touch " + marker,
                                            "$(touch", marker + ")", "`touch", marker + "`", "|",
                                            "touch", marker, ">", marker, ";", marker}}));
    // The marker file is never created, so no second program ran.
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(HelperTest, RefusedChainsRunNothing) {
    start();
    // Refused: a trailing "&&", a second program, a longer tool path, a DNS subcommand, a leading
    // line feed, and an unclosed quote. One bad piece refuses the chain before its good steps run.
    for (const std::string& command :
         {tool() + " -setwebproxy Wi-Fi h 1 &&", tool() + " -getwebproxy a && /bin/touch x",
          tool() + "x -getwebproxy a", tool() + " -setdnsservers Wi-Fi 10.0.0.1",
          "\n" + tool() + " -getwebproxy a", tool() + " -getwebproxy 'a"}) {
        EXPECT_EQ(askCommand(command), json::parse(kInvalid)) << command;
    }
    EXPECT_EQ(helper().toolCalls(), Calls{});
}

TEST_F(HelperTest, ReportsTheFailingStepsOutputAndStopsThere) {
    start();
    struct Case {
        std::string service;
        json reply;
    };
    // The service name picks how the test tool responds. The cases cover: the error text chosen
    // over the output text; output used when error is empty; empty text when nothing was printed;
    // empty text for invalid UTF-8; 200000 bytes of error text passed on whole; and success
    // despite output.
    const std::vector<Case> cases = {
        {"fail", {{"ok", false}, {"error", "Could not set proxy for fail."}}},
        {"fail-stdout", {{"ok", false}, {"error", "** Error: service not found"}}},
        {"fail-silent", {{"ok", false}, {"error", ""}}},
        {"bad-utf8", {{"ok", false}, {"error", ""}}},
        {"flood-err", {{"ok", false}, {"error", std::string(200000, 'e')}}},
        {"warn", json::parse(kOk)},
        {"flood", json::parse(kOk)},
    };
    for (const auto& c : cases) {
        const auto before = helper().toolCalls().size();
        EXPECT_EQ(askCommand(tool() + " -setwebproxystate " + c.service + " on && " + tool() +
                             " -setwebproxystate after on"),
                  c.reply)
            << c.service;
        const auto calls = helper().toolCalls();
        const bool failed = !c.reply["ok"].get<bool>();
        // A failed first step stops the chain at one call; a successful one lets "after" run as
        // the second.
        ASSERT_EQ(calls.size(), before + (failed ? 1 : 2)) << c.service;
        // Index 1 of a recorded call is the service, since index 0 is the subcommand.
        EXPECT_EQ(calls[before][1], c.service);
    }
}

TEST_F(HelperTest, ToolThatCannotStartGivesTheSystemsReason) {
    // Mode -1 means no file at all; a 0644 script exists but cannot be executed. Both failures
    // happen at the first step.
    for (auto [mode, reason] :
         {std::pair{-1, "No such file or directory"}, std::pair{0644, "Permission denied"}}) {
        TempDirectory dir;
        const std::string missing = dir / "networksetup";
        if (mode >= 0) {
            writeBytes(missing, "#!/bin/sh\nexit 0\n");
            ::chmod(missing.c_str(), static_cast<mode_t>(mode));
        }
        start({.arguments = HelperProcess::allowingMe(), .toolPath = missing});
        EXPECT_EQ(askCommand(missing + " -getwebproxy Wi-Fi && " + missing + " -getwebproxy b"),
                  (json{{"ok", false}, {"error", reason}}));
    }
}

TEST_F(HelperTest, SwitchesChromePolicyOnAndOff) {
    start();
    // The policy file lies under the helper's policy root, so the test reads what the helper
    // wrote.
    const std::string policy =
        helper().policyRoot() + "/Library/Managed Preferences/com.google.Chrome.plist";
    EXPECT_EQ(askCommand("chrome-webrtc-on"), json::parse(kOk));
    EXPECT_NE(readBytes(policy).find("<string>disable_non_proxied_udp</string>"),
              std::string::npos);
    EXPECT_EQ(askCommand("chrome-webrtc-off"), json::parse(kOk));
    EXPECT_FALSE(std::filesystem::exists(policy));

    // An unreadable prior file makes "on" fail with the format message, sent as the reply's error.
    writeBytes(policy, "garbage");
    json failed = askCommand("chrome-webrtc-on");
    EXPECT_EQ(failed["ok"], false);
    EXPECT_NE(failed["error"].get<std::string>().find("correct format"), std::string::npos);
}

TEST(HelperStartup, ReplacesALeftOverSocketFileAndFailsWhereItCannotBind) {
    // The fixture leaves a file at the socket path beforehand; the helper must replace it and
    // serve pings, and the new socket must be connectable by anyone (0666).
    HelperProcess replacing({.arguments = HelperProcess::allowingMe(), .staleSocketFile = true});
    ASSERT_TRUE(replacing.waitUntilListening());
    EXPECT_EQ(replyObject(sendRequest(replacing.socketPath(), request("ping"))),
              json::parse(kPong));
    EXPECT_EQ(std::filesystem::status(replacing.socketPath()).permissions(),
              std::filesystem::perms(0666));

    HelperProcess unbindable(
        {.arguments = HelperProcess::allowingMe(), .socketPath = "/nonexistent-dir/helper.sock"});
    // A missing directory and a path longer than a Unix socket address can hold both make the
    // helper exit with status 1.
    EXPECT_EQ(unbindable.exitStatus(5s), 1);
    HelperProcess tooLong(
        {.arguments = HelperProcess::allowingMe(), .socketPath = "/tmp/" + std::string(200, 's')});
    EXPECT_EQ(tooLong.exitStatus(5s), 1);
}

} // namespace
} // namespace velmora::helper::testing
