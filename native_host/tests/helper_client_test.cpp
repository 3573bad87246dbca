// The helper's client against the real helper process: each way a request can end, as
// the sentence the user is shown.
#include "helper_client.h"
#include "helper_process.h"
#include "task_runner.h"

#include <gtest/gtest.h>

namespace velmora::host {
namespace {

using velmora::testing::HelperProcess;

struct Case {
    const char* name;
    bool allowed;        // the helper serves this test's user
    bool running;        // the helper is up at all
    std::string command; // "{tool}" stands for the fake networksetup's path
    HelperClient::Purpose purpose;
    std::optional<std::string> sentence; // nullopt: the request succeeds
};

std::string withTool(std::string command, const std::string& tool) {
    const std::string placeholder = "{tool}";
    for (auto at = command.find(placeholder); at != std::string::npos;
         at = command.find(placeholder)) {
        command.replace(at, placeholder.size(), tool);
    }
    return command;
}

TEST(HelperClient, AnswersBecomeSentences) {
    using Purpose = HelperClient::Purpose;
    const Case cases[] = {
        {"proxy change", true, true, "{tool} -setwebproxystate Wi-Fi on", Purpose::proxySettings,
         std::nullopt},
        {"no helper", true, false, "ping", Purpose::proxySettings,
         "The Velmora proxy helper is not running."},
        {"other user", false, true, "ping", Purpose::proxySettings,
         "The Velmora proxy helper does not serve this user."},
        {"refused command", true, true, "/bin/sh -c true", Purpose::proxySettings,
         "The Velmora proxy helper refused the proxy settings."},
        {"failing tool", true, true, "{tool} -setwebproxystate fail on", Purpose::proxySettings,
         "The system proxy settings could not be changed."},
        {"chrome policy", true, true, "chrome-webrtc-on", Purpose::chromePolicy, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HelperProcess helper(
            {.arguments = c.allowed ? HelperProcess::allowingMe() : std::vector<std::string>{}});
        ASSERT_TRUE(helper.waitUntilListening());
        const QString socket = QString::fromStdString(
            c.running ? helper.socketPath() : helper.path("nobody-listens.sock"));
        const QString command = QString::fromStdString(withTool(c.command, helper.toolPath()));

        const auto outcome = velmora::testing::run(HelperClient(socket).run(command, c.purpose));
        if (c.sentence) {
            EXPECT_EQ(outcome.otherError, c.sentence);
        } else {
            EXPECT_TRUE(outcome.succeeded()) << outcome.otherError.value_or("");
        }
    }
}

} // namespace
} // namespace velmora::host
