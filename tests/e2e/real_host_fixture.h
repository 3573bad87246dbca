#pragma once

// The real host stack (real_host_stack.h) under a test, over the suite's real servers:
// the app's holders run on top of it in the tests that use it.
#include "loopback.h"
#include "real_host_stack.h"
#include "services/native_vpn_controller.h"
#include "stack_servers.h"
#include "standin_fixtures.h"
#include "task_runner.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <signal.h>

namespace velmora::testing {

class RealHostTest : public ::testing::Test, protected RealHostStack {
protected:
    // The servers with the stand-in's default fixture; a suite that wants another one
    // starts them itself.
    static void SetUpTestSuite() { startServers(); }
    static void TearDownTestSuite() { servers.reset(); }
    static void
    startServers(const StackServers::FixtureMaker& fixture = StackServers::defaultFixture) {
        servers = std::make_unique<StackServers>(fixture);
    }
    // The demo account holds two static leases: one of the suite's SOCKS5 proxy, and one
    // where nobody listens.
    static void startServersWithLeases() {
        startServers([](const StackServers& stack) {
            return demoFixtureWithLeases(stack.socks.port(), freeLoopbackPort(), kSocksLogin,
                                         "socks5");
        });
    }
    static StandinServer& standin() { return servers->standin(); }

    // Where the app and the host reach the stand-in: at its own address unless a suite
    // puts something in front of it.
    virtual StandinUrls serviceUrls() { return standin().urls(); }

    // The stand-in as its fixture made it, and the stack in front of it.
    void SetUp() override {
        standin().reset();
        startStack(serviceUrls());
    }

    void startStack(const StandinUrls& urls) { ASSERT_NO_THROW(RealHostStack::startStack(urls)); }
    void startHelper() { ASSERT_NO_THROW(RealHostStack::startHelper()); }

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

    // The service paths the stand-in was asked for so far, in order.
    static std::vector<std::string> requestedPaths() {
        std::vector<std::string> paths;
        const nlohmann::ordered_json state = standin().state();
        for (const auto& request : state["requests"]) {
            paths.push_back(request["path"].get<std::string>());
        }
        return paths;
    }
    static bool requested(const std::string& path) {
        const std::vector<std::string> paths = requestedPaths();
        return std::find(paths.begin(), paths.end(), path) != paths.end();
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

    static inline std::unique_ptr<StackServers> servers;
};

} // namespace velmora::testing
