#include "platform/method_channel.h"
#include "qt_printers.h"
#include "scripted_host.h"
#include "services/platform_capabilities.h"
#include "task_runner.h"

#include <QCoroTimer>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace velmora {

inline void PrintTo(const Capabilities& capabilities, std::ostream* out) {
    *out << "{\"" << capabilities.backend.toStdString() << "\", webRtc "
         << capabilities.webRtcProtection << ", approval " << capabilities.administratorApproval
         << "}";
}

namespace {

using namespace std::chrono_literals;
using testing::run;
using testing::ScriptedHost;

const QString kMethod = QStringLiteral("getPlatformCapabilities");
const Json kMacOsAnswer = {
    {"backend", "macos"}, {"webRtcProtection", true}, {"administratorApproval", true}};

// Every case starts with nothing asked, as at the start of a run.
class PlatformCapabilitiesTest : public ::testing::Test {
protected:
    void SetUp() override { PlatformCapabilities::forget(); }
    void TearDown() override { PlatformCapabilities::forget(); }
};

TEST_F(PlatformCapabilitiesTest, EachAnswerIsReadFieldByFieldAndEveryFailureOffersNothing) {
    struct Case {
        const char* name;
        std::function<void(ScriptedHost&)> script;
        Capabilities expected;
    };
    auto answering = [](Json answer) {
        return [answer](ScriptedHost& host) {
            host.answer(answer);
        };
    };
    const std::vector<Case> cases = {
        {"macOS", answering(kMacOsAnswer), {"macos", true, true}},
        {"GNOME",
         answering(
             {{"backend", "gnome"}, {"webRtcProtection", false}, {"administratorApproval", false}}),
         {"gnome", false, false}},
        {"no backend", answering({{"backend", ""}}), {"", false, false}},
        {"wrong kinds",
         answering({{"backend", 7}, {"webRtcProtection", "true"}, {"administratorApproval", 1}}),
         {"", false, false}},
        {"one wrong field",
         answering(
             {{"backend", "macos"}, {"webRtcProtection", "yes"}, {"administratorApproval", true}}),
         {"macos", false, true}},
        {"not a map", answering(true), {"", false, false}},
        {"a list", answering(Json::array({kMacOsAnswer})), {"", false, false}},
        {"null", answering(nullptr), {"", false, false}},
        {"missing method", [](ScriptedHost& host) { host.ignoreEverything(); }, {"", false, false}},
        {"platform error",
         [](ScriptedHost& host) { host.fail(QStringLiteral("E"), QStringLiteral("Broken.")); },
         {"", false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlatformCapabilities::forget();
        ScriptedHost host;
        c.script(host);

        const auto outcome = run(PlatformCapabilities::load());

        ASSERT_TRUE(outcome.value);
        EXPECT_EQ(*outcome.value, c.expected);
        EXPECT_EQ(PlatformCapabilities::known(), c.expected);
        ASSERT_EQ(host.calls.size(), 1u);
        EXPECT_EQ(host.calls[0].first, kMethod);
        EXPECT_TRUE(host.calls[0].second.is_null()) << "the question has no argument";
    }
}

TEST_F(PlatformCapabilitiesTest, OnlyAMacOsBackendIsMacOs) {
    EXPECT_TRUE((Capabilities{"macos", false, false}).isMacOs());
    EXPECT_FALSE((Capabilities{"gnome", true, true}).isMacOs());
    EXPECT_FALSE((Capabilities{"MacOS", true, true}).isMacOs());
    EXPECT_FALSE(Capabilities{}.isMacOs());
}

// Callers that come while the host is being asked wait for that answer instead of
// asking again; later callers get the kept answer at once.
TEST_F(PlatformCapabilitiesTest, TheHostIsAskedOncePerRunEvenByCallersArrivingTogether) {
    ScriptedHost host;
    host.respondLater = [](QString, Json) -> QCoro::Task<Json> {
        co_await QCoro::sleepFor(50ms);
        co_return kMacOsAnswer;
    };
    int learned = 0;
    const auto counting =
        QObject::connect(PlatformCapabilities::notifier(), &PlatformCapabilities::learned,
                         [&learned] { ++learned; });
    auto together = []() -> QCoro::Task<std::vector<Capabilities>> {
        auto first = PlatformCapabilities::load();
        auto second = PlatformCapabilities::load();
        auto third = PlatformCapabilities::load();
        EXPECT_FALSE(PlatformCapabilities::known()) << "nothing is known before the answer";
        std::vector<Capabilities> answers;
        for (auto* load : {&first, &second, &third}) {
            answers.push_back(co_await std::move(*load));
        }
        co_return answers;
    };

    const auto answers = run(together());

    ASSERT_TRUE(answers.value);
    EXPECT_EQ(*answers.value, std::vector<Capabilities>(3, {"macos", true, true}));
    EXPECT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(learned, 1);

    host.respondLater = nullptr;
    host.answer(nullptr);
    for (int later = 0; later < 2; ++later) {
        EXPECT_EQ(run(PlatformCapabilities::load()).value, Capabilities({"macos", true, true}));
    }
    EXPECT_EQ(PlatformCapabilities::known(), Capabilities({"macos", true, true}))
        << "handing out the kept answer leaves it whole";
    EXPECT_EQ(host.calls.size(), 1u) << "the kept answer, not a new question";

    PlatformCapabilities::forget();
    EXPECT_EQ(run(PlatformCapabilities::load()).value, Capabilities{});
    EXPECT_EQ(host.calls.size(), 2u) << "asked again after forget()";
    QObject::disconnect(counting);
}

// A host swapped out while it was being asked: its late answer is not kept for the
// next one.
TEST_F(PlatformCapabilitiesTest, AnAnswerAskedBeforeForgetIsNotKept) {
    ScriptedHost host;
    host.respondLater = [](QString, Json) -> QCoro::Task<Json> {
        co_await QCoro::sleepFor(50ms);
        co_return kMacOsAnswer;
    };
    auto swapped = [&host]() -> QCoro::Task<Capabilities> {
        auto stale = PlatformCapabilities::load();
        co_await QCoro::sleepFor(10ms); // the question is with the old host
        PlatformCapabilities::forget();
        host.respondLater = nullptr;
        host.answer({{"backend", "gnome"}});
        auto fresh = PlatformCapabilities::load();
        co_await std::move(stale);
        co_return co_await std::move(fresh);
    };

    const auto answer = run(swapped());

    ASSERT_TRUE(answer.value);
    EXPECT_EQ(*answer.value, Capabilities({"gnome", false, false}));
    EXPECT_EQ(PlatformCapabilities::known(), Capabilities({"gnome", false, false}));
}

} // namespace
} // namespace velmora
