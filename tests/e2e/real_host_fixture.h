#pragma once

// The real host stack (real_host_stack.h) under a test: the app's holders run on top of
// it in the tests that use it.
#include "real_host_stack.h"
#include "services/native_vpn_controller.h"
#include "task_runner.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include <signal.h>

namespace velmora::testing {

class RealHostTest : public ::testing::Test, protected RealHostStack {
protected:
    void startStack(StandinServer& standin) { ASSERT_NO_THROW(RealHostStack::startStack(standin)); }

    void TearDown() override { stopStack(); }

    NativeVpnSnapshot hostState() {
        const auto state = run(NativeVpnController::connectionState());
        EXPECT_TRUE(state.value.has_value()) << state.otherError.value_or("");
        return state.value.value_or(NativeVpnSnapshot{});
    }

    // Nothing of a connection is left: settings as before, no forwarder, host offline.
    void expectNothingApplied() {
        EXPECT_EQ(network.all(), before);
        EXPECT_TRUE(sandbox.forwarderPids().empty());
        EXPECT_EQ(hostState().phase, NativeVpnPhase::offline);
    }

    // No argument the helper ran the tool with carries `secret`.
    void expectNeverInToolCalls(const std::string& secret) const {
        for (const auto& call : helper->toolCalls()) {
            for (const std::string& argument : call) {
                EXPECT_EQ(argument.find(secret), std::string::npos) << argument;
            }
        }
    }

    // The forwarder dies behind everybody's back.
    void killForwarder() {
        const std::vector<int> forwarders = sandbox.forwarderPids();
        ASSERT_EQ(forwarders.size(), 1u);
        ::kill(forwarders.front(), SIGKILL);
        ASSERT_TRUE(waitUntil([&] { return sandbox.forwarderPids().empty(); }));
    }

    // Runs the event loop until `done` holds or `within` passes.
    template <typename Condition>
    static bool waitUntil(Condition done,
                          std::chrono::milliseconds within = std::chrono::seconds(5)) {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < within.count()) {
            run(QCoro::sleepFor(std::chrono::milliseconds(10)));
        }
        return done();
    }
};

} // namespace velmora::testing
