/*
 * Tests the method channel, which routes each invokeMethod call by channel name to a handler
 * registered through the static setMethodCallHandler. That registration is shared by every
 * MethodChannel object, and so by all tests, which is why TearDown clears both names. The tests
 * require that answers arrive on a later turn and that handler exceptions reach the caller intact.
 * They also require that each name holds one replaceable handler and that a handler removed before
 * the call runs is not called. JSON values must cross both ways unchanged, and values with no
 * channel form are refused on either side.
 */
#include "platform/method_channel.h"
#include "platform_test_helpers.h"

#include <QCoroTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora {
namespace {

using testing::completed;
using testing::failureOf;
using namespace std::chrono_literals;

const QString kChannel = QStringLiteral("com.velmora.test/primary");
const QString kOtherChannel = QStringLiteral("com.velmora.test/other");
const QString kEcho = QStringLiteral("echo");

// A task that is already finished, so handlers that answer at once can be built from plain values.
QCoro::Task<Json> ready(Json value) {
    co_return value;
}

// Each call builds a fresh MethodChannel for kChannel, so the handler is found by the name, not by
// a channel object.
QCoro::Task<Json> call(QString method, Json argument = nullptr) {
    return MethodChannel(kChannel).invokeMethod(std::move(method), std::move(argument));
}

// Answers with what it was called with.
MethodChannel::Handler echo() {
    return [](QString method, Json argument) {
        return ready(Json{{"method", toUtf8(method)}, {"argument", std::move(argument)}});
    };
}

MethodChannel::Handler answering(Json answer) {
    // The answer is copied into the lambda, so every call returns the same value.
    return [answer](QString, Json) {
        return ready(answer);
    };
}

class MethodChannelTest : public ::testing::Test {
protected:
    // An empty handler unregisters the name; without this, a handler that captures locals of a
    // finished test would stay registered for the next one.
    void TearDown() override {
        MethodChannel::setMethodCallHandler(kChannel, {});
        MethodChannel::setMethodCallHandler(kOtherChannel, {});
    }
};

// What callAndObserve saw: the answer, and the value of the caller's flag at the moment the answer
// arrived.
struct Observed {
    std::optional<Json> answer;
    bool flagWhenAnswered = false;
};

QCoro::Task<> callAndObserve(const bool* flag, Observed* observed) {
    const Json argument = {{"n", 1}};
    observed->answer = co_await call(kEcho, argument);
    // The flag is read after the await, so it shows whether the caller's code between starting the
    // task and completing it had already run.
    observed->flagWhenAnswered = *flag;
}

TEST_F(MethodChannelTest, AnswersOnALaterTurnEvenWhenTheHandlerAnswersAtOnce) {
    MethodChannel::setMethodCallHandler(kChannel, echo());
    bool flag = false;
    Observed observed;

    // Starting the task runs it up to its await. The answer is still missing here, and the flag is
    // set only afterwards, so flagWhenAnswered being true proves that echo's immediate answer was
    // delivered on a later turn.
    auto task = callAndObserve(&flag, &observed);
    EXPECT_FALSE(observed.answer.has_value());
    flag = true;
    completed(std::move(task));

    EXPECT_TRUE(observed.flagWhenAnswered);
    EXPECT_EQ(observed.answer, (Json{{"method", "echo"}, {"argument", {{"n", 1}}}}));
}

// Throws either in the task's first run or after a 1 ms timer, which covers a failure before the
// task suspends and one after.
QCoro::Task<Json> throwing(PlatformException error, bool waitFirst) {
    if (waitFirst) {
        co_await QCoro::sleepFor(1ms);
    }
    throw error;
}

TEST_F(MethodChannelTest, ErrorsOfTheHandlerReachTheCallerUnchanged) {
    // Code, message and details are all compared below, so any part lost between the handler and
    // the caller fails the case.
    const PlatformException denied(QStringLiteral("DENIED"), QStringLiteral("Try again later."),
                                   Json{{"attempt", 2}});
    struct Case {
        const char* name;
        MethodChannel::Handler handler;
    };
    // Three ways to fail: the handler function throws before it returns a task, the task throws on
    // its first run, and the task throws after it has suspended.
    const std::vector<Case> cases = {
        {"thrown by the handler function",
         [&](QString, Json) -> QCoro::Task<Json> {
             throw denied;
         }},
        {"thrown by its task at once",
         [&](QString, Json) {
             return throwing(denied, false);
         }},
        {"thrown by its task after a wait",
         [&](QString, Json) {
             return throwing(denied, true);
         }},
    };
    for (const auto& item : cases) {
        MethodChannel::setMethodCallHandler(kChannel, item.handler);
        const auto error = failureOf<PlatformException>(call(QStringLiteral("connect")));
        ASSERT_TRUE(error.has_value()) << item.name;
        EXPECT_EQ(error->code(), denied.code()) << item.name;
        EXPECT_EQ(error->message(), denied.message()) << item.name;
        EXPECT_EQ(error->details(), denied.details()) << item.name;
    }

    // A MissingPluginException thrown by a handler reaches the caller as that type, with its
    // method name kept.
    MethodChannel::setMethodCallHandler(kChannel, [](QString method, Json) -> QCoro::Task<Json> {
        throw MissingPluginException(kChannel, method);
    });
    const auto missing = failureOf<MissingPluginException>(call(QStringLiteral("unknown")));
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->method(), QStringLiteral("unknown"));
}

TEST_F(MethodChannelTest, PlatformExceptionTextIsOnlyItsCode) {
    const PlatformException error(QStringLiteral("AUTH_FAILED"),
                                  QStringLiteral("Password hunter2 was refused"),
                                  Json{{"password", "hunter2"}});
    // what() is exactly the code; the message and details, which here hold a password, stay out of
    // that text.
    EXPECT_EQ(std::string(error.what()), "AUTH_FAILED");
}

TEST_F(MethodChannelTest, EachChannelNameHasOneReplaceableHandler) {
    // Gives the method named by the MissingPluginException, or nullopt when the call did not fail
    // that way.
    const auto missingMethod = [] {
        const auto error = failureOf<MissingPluginException>(call(QStringLiteral("ping")));
        return error ? std::optional<QString>(error->method()) : std::nullopt;
    };
    EXPECT_EQ(missingMethod(), QStringLiteral("ping")) << "nothing registered";

    // A handler under another name must not answer calls on kChannel.
    MethodChannel::setMethodCallHandler(kOtherChannel, answering("other"));
    EXPECT_EQ(missingMethod(), QStringLiteral("ping")) << "only another channel registered";

    MethodChannel::setMethodCallHandler(kChannel, answering("first"));
    EXPECT_EQ(completed(call(QStringLiteral("ping"))), Json("first"));

    // Registering again replaces the first handler, while the other channel keeps its own.
    MethodChannel::setMethodCallHandler(kChannel, answering("second"));
    EXPECT_EQ(completed(call(QStringLiteral("ping"))), Json("second"));
    EXPECT_EQ(completed(MethodChannel(kOtherChannel).invokeMethod(QStringLiteral("ping"))),
              Json("other"));

    MethodChannel::setMethodCallHandler(kChannel, {});
    EXPECT_EQ(missingMethod(), QStringLiteral("ping")) << "handler removed";
}

TEST_F(MethodChannelTest, HandlerRemovedWhileACallWaitsIsNotCalled) {
    bool called = false;
    MethodChannel::setMethodCallHandler(kChannel, [&](QString, Json) {
        called = true;
        return ready(true);
    });
    auto pending = call(QStringLiteral("ping"));
    // The call is only created, not run, when the handler is removed. The call finds no handler
    // when it runs, so it fails as a missing plugin and the handler is never entered.
    MethodChannel::setMethodCallHandler(kChannel, {});

    EXPECT_TRUE(failureOf<MissingPluginException>(std::move(pending)).has_value());
    EXPECT_FALSE(called);
}

TEST_F(MethodChannelTest, ChannelValuesPassBothWaysUnchanged) {
    // Each JSON kind at its edges: the int64 minimum, the int64 maximum held as unsigned, a
    // negative fraction, non-ASCII text, nested and empty arrays, and a map whose keys are out of
    // sorted order and include an empty key.
    const Json values[] = {
        nullptr,
        true,
        std::numeric_limits<std::int64_t>::min(),
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()),
        -0.5,
        "Zürich — 東京",
        Json::array({"a", 1, nullptr, Json::array()}),
        // Key order is part of the value: the host reads maps in entry order.
        Json{{"zeta", 1}, {"alpha", Json{{"nested", Json::array({false})}}}, {"", "empty key"}},
    };
    MethodChannel::setMethodCallHandler(kChannel, [](QString, Json argument) {
        // Returning the argument twice shows the value went into the handler and came back out
        // unchanged.
        return ready(Json::array({argument, argument}));
    });
    for (const auto& value : values) {
        const Json answer = completed(call(QStringLiteral("echo"), value));
        EXPECT_EQ(answer, Json::array({value, value})) << value.dump();
    }
}

// Values nlohmann can hold that have no form on the channel.
std::vector<std::pair<const char*, Json>> nonChannelValues() {
    const Json binary = Json::binary({0x01, 0x02});
    // One more than the largest unsigned value that ChannelValuesPassBothWaysUnchanged passes, so
    // the first value that fits no signed 64-bit channel integer.
    const Json tooLarge = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
    // Binary nested in a list and deep in a map shows that the check walks the whole value, not
    // just its top.
    return {
        {"binary", binary},
        {"discarded", Json(Json::value_t::discarded)},
        {"unsigned beyond 64-bit signed", tooLarge},
        {"binary in a list", Json::array({1, binary})},
        {"binary deep in a map", Json{{"a", Json{{"b", Json::array({binary})}}}}},
    };
}

TEST_F(MethodChannelTest, ArgumentThatIsNoChannelValueIsRefusedBeforeTheHandler) {
    bool called = false;
    MethodChannel::setMethodCallHandler(kChannel, [&](QString, Json) {
        called = true;
        return ready(true);
    });
    for (const auto& [name, value] : nonChannelValues()) {
        // An argument with no channel form fails with std::invalid_argument before dispatch, so
        // the handler flag stays false across all five cases.
        EXPECT_TRUE(failureOf<std::invalid_argument>(call(QStringLiteral("m"), value)).has_value())
            << name;
    }
    EXPECT_FALSE(called);
}

TEST_F(MethodChannelTest, AnswerThatIsNoChannelValueIsAnInvalidReply) {
    for (const auto& [name, value] : nonChannelValues()) {
        MethodChannel::setMethodCallHandler(kChannel, answering(value));
        // The same values given as answers fail differently: as a PlatformException with code
        // INVALID_REPLY, so the caller sees a bad reply as a platform error.
        const auto error = failureOf<PlatformException>(call(QStringLiteral("m")));
        ASSERT_TRUE(error.has_value()) << name;
        EXPECT_EQ(error->code(), QStringLiteral("INVALID_REPLY")) << name;
    }
}

} // namespace
} // namespace velmora
