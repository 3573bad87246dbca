// Inspecting the exit address through the channel, with a scripted host behind it.
#include "diagnostics_printers.h"
#include "platform/method_channel.h"
#include "services/native_vpn_controller.h"
#include "services/proxy_diagnostics.h"
#include "task_runner.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velmora {
namespace {

using testing::run;

// What the host does for "inspectProxy": answer a value or fail with a platform error.
using HostAnswer = std::variant<Json, PlatformException>;

// The method name is recorded before answering, so `calls` lists every method asked, even the
// failing ones. The thrown PlatformException surfaces to whoever awaits the task.
QCoro::Task<Json> answerAs(HostAnswer answer, QString method, std::vector<QString>* calls) {
    calls->push_back(method);
    if (const auto* failure = std::get_if<PlatformException>(&answer)) {
        throw *failure;
    }
    co_return std::get<Json>(answer);
}

// What inspect gave: the record, the diagnostics message, or the host's error.
struct Inspection {
    // After a normal return, exactly one of these is set; any other exception escapes to the
    // runner's otherError.
    std::optional<ProxyDiagnosticsResult> result;
    std::optional<QString> message;
    std::optional<PlatformException> hostError;
};

QCoro::Task<Inspection> inspection(std::optional<QString> directIp,
                                   std::optional<QString> expectedCode) {
    Inspection outcome;
    try {
        outcome.result = co_await ProxyDiagnostics::inspect(directIp, expectedCode);
    } catch (const ProxyDiagnosticsError& error) {
        outcome.message = error.message();
    } catch (const PlatformException& error) {
        outcome.hostError = error;
    }
    co_return outcome;
}

class InspectTest : public ::testing::Test {
protected:
    void answer(HostAnswer reply) {
        // The reply is captured by value, so every call gets the same answer; the call's arguments
        // are ignored.
        MethodChannel::setMethodCallHandler(kVpnChannel, [this, reply](QString method, Json) {
            return answerAs(reply, method, &calls);
        });
    }
    // Clears the handler so no later test reaches this fixture's `calls` after the fixture is
    // gone.
    void TearDown() override { MethodChannel::setMethodCallHandler(kVpnChannel, {}); }

    // Null pointers become nullopt, so inspect() alone passes neither a direct address nor an
    // expected code. A failed run is flagged here and yields an empty Inspection.
    Inspection inspect(const char* directIp = nullptr, const char* expectedCode = nullptr) {
        auto text = [](const char* value) {
            return value ? std::optional(QString::fromUtf8(value)) : std::nullopt;
        };
        const auto outcome = run(inspection(text(directIp), text(expectedCode)));
        EXPECT_TRUE(outcome.succeeded()) << outcome.otherError.value_or("");
        return outcome.value.value_or(Inspection{});
    }

    std::vector<QString> calls;
};

TEST_F(InspectTest, ChecksTheHostsAnswer) {
    // The keys are alternatives that read accepts: "query" for ip, "country_code", "org" for isp.
    // Without "speed", the fallback "Unavailable" applies.
    answer(Json{{"query", "127.0.0.2"},
                {"country", "United States"},
                {"country_code", "US"},
                {"region", "Texas"},
                {"city", "Austin"},
                {"org", "Velmora Test Residential"}});

    // " us" is trimmed and uppercased to "US", which matches. The direct address differs from the
    // exit 127.0.0.2.
    const Inspection passed = inspect("127.0.0.1", " us");
    ASSERT_TRUE(passed.result.has_value());
    EXPECT_EQ(*passed.result,
              (ProxyDiagnosticsResult{QStringLiteral("127.0.0.2"), QStringLiteral("United States"),
                                      QStringLiteral("Austin"), QStringLiteral("Texas"),
                                      QStringLiteral("Velmora Test Residential"),
                                      QStringLiteral("Unavailable")}));
    // `calls` accumulates across inspect calls; checked after the first one, it holds exactly one
    // entry.
    EXPECT_EQ(calls, std::vector<QString>{QStringLiteral("inspectProxy")});

    const Inspection elsewhere = inspect("127.0.0.1", "GB");
    ASSERT_TRUE(elsewhere.message.has_value());
    EXPECT_TRUE(elsewhere.message->toLower().contains(QStringLiteral("location mismatch")));

    // A direct address equal to the exit means the traffic did not go through the proxy; no code
    // check follows.
    EXPECT_EQ(inspect("127.0.0.2").message,
              QStringLiteral("Traffic did not pass through the proxy."));
}

TEST_F(InspectTest, AnEmptyAnswerHasNoValidExit) {
    // A null answer has no keys, so ip reads as empty and plainAddress rejects it.
    answer(Json(nullptr));
    EXPECT_EQ(inspect().message, QStringLiteral("The proxy did not return a valid exit IP."));
}

// inspect does not catch the host's PlatformException, so its code and message arrive unchanged.
TEST_F(InspectTest, PassesTheHostsFailureOnUnchanged) {
    answer(PlatformException(QStringLiteral("INSPECT_FAILED"),
                             QStringLiteral("The exit address could not be checked.")));
    const Inspection failed = inspect("127.0.0.1", "US");
    ASSERT_TRUE(failed.hostError.has_value());
    EXPECT_EQ(failed.hostError->code(), QStringLiteral("INSPECT_FAILED"));
    EXPECT_EQ(failed.hostError->message(),
              QStringLiteral("The exit address could not be checked."));
}

} // namespace
} // namespace velmora
