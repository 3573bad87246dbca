#include "log_capture.h"
#include "platform/method_channel.h"
#include "platform/preferences_store.h"
#include "scripted_host.h"
#include "services/native_proxy_service.h"
#include "services/native_vpn_controller.h"
#include "task_runner.h"

#include <functional>
#include <gtest/gtest.h>
#include <variant>
#include <vector>

namespace velmora {
namespace {

using testing::LogCapture;
using testing::run;
using testing::ScriptedHost;

// What a boolean operation gave: true, false, or a failure passed on.
enum class Result { yes, no, raised };

Result resultOf(QCoro::Task<bool> task) {
    auto outcome = run(std::move(task));
    if (!outcome.value) {
        return Result::raised;
    }
    return *outcome.value ? Result::yes : Result::no;
}

struct Reply {
    const char* name;
    std::function<void(ScriptedHost&)> script;
};

const std::vector<Reply> kReplies = {
    {"true",
     [](ScriptedHost& host) {
         host.answer(true);
     }},
    {"false",
     [](ScriptedHost& host) {
         host.answer(false);
     }},
    {"null",
     [](ScriptedHost& host) {
         host.answer(nullptr);
     }},
    {"text",
     [](ScriptedHost& host) {
         host.answer("yes");
     }},
    {"platform error",
     [](ScriptedHost& host) {
         host.fail(QStringLiteral("E"), QStringLiteral("Broken."));
     }},
    {"no handler",
     [](ScriptedHost& host) {
         host.ignoreEverything();
     }},
};

TEST(NativeChannel, BooleanOperationsTreatEveryReplyAsSpecified) {
    using R = Result;
    struct Operation {
        const char* name;
        const char* method;
        std::function<QCoro::Task<bool>()> call;
        // Expected result per reply, in the order of kReplies.
        std::vector<Result> expected;
    };
    const std::vector<Operation> operations = {
        {"controller confirm",
         "confirmProxyConnection",
         &NativeVpnController::confirmConnection,
         {R::yes, R::no, R::no, R::no, R::no, R::no}},
        {"controller disconnect",
         "disconnectProxy",
         &NativeVpnController::disconnect,
         {R::yes, R::no, R::no, R::no, R::no, R::no}},
        {"controller status",
         "getConnectionStatus",
         &NativeVpnController::isConnected,
         {R::yes, R::no, R::no, R::no, R::no, R::no}},
        {"controller webrtc",
         "setWebRtcProtection",
         [] { return NativeVpnController::setWebRtcProtection(true); },
         {R::yes, R::no, R::no, R::no, R::no, R::no}},
        {"profile confirm",
         "confirmProxyConnection",
         &NativeProxyService::confirmConnection,
         {R::yes, R::no, R::no, R::raised, R::no, R::raised}},
        {"profile disconnect",
         "disconnectProxy",
         &NativeProxyService::disconnectProxy,
         {R::yes, R::no, R::raised, R::raised, R::no, R::raised}},
        {"profile status",
         "getConnectionStatus",
         &NativeProxyService::isConnected,
         {R::yes, R::no, R::raised, R::raised, R::no, R::raised}},
        {"profile permission",
         "checkVpnPermission",
         &NativeProxyService::checkVpnPermission,
         {R::yes, R::no, R::raised, R::raised, R::no, R::raised}},
    };
    for (const auto& operation : operations) {
        for (size_t i = 0; i < kReplies.size(); ++i) {
            ScriptedHost host;
            kReplies[i].script(host);
            EXPECT_EQ(resultOf(operation.call()), operation.expected[i])
                << operation.name << " / " << kReplies[i].name;
            ASSERT_EQ(host.calls.size(), 1u) << operation.name;
            EXPECT_EQ(host.calls[0].first, QString::fromUtf8(operation.method));
        }
    }
}

TEST(NativeChannel, WebRtcSwitchSendsItsFlag) {
    ScriptedHost host;
    host.answer(true);
    ASSERT_EQ(resultOf(NativeVpnController::setWebRtcProtection(false)), Result::yes);
    EXPECT_EQ(host.calls[0].second, Json({{"enabled", false}}));
}

TEST(NativeChannel, DisconnectFailureIsLogged) {
    ScriptedHost host;
    host.fail(QStringLiteral("VPN_STOP_FAILED"), QStringLiteral("Proxy still set."));
    LogCapture capture;
    EXPECT_EQ(resultOf(NativeProxyService::disconnectProxy()), Result::no);
    EXPECT_TRUE(LogCapture::lines().join(u'\n').contains(
        QStringLiteral("Failed to disconnect natively: 'Proxy still set.'.")));
}

ConnectionAuthorization grant() {
    ConnectionAuthorization authorization;
    authorization.sessionId = 5001;
    authorization.country = {QStringLiteral("US"), QStringLiteral("United States")};
    authorization.host = QStringLiteral("127.0.0.1");
    authorization.port = 51202;
    authorization.protocol = QStringLiteral("socks5");
    authorization.username = QStringLiteral("res");
    authorization.password = QStringLiteral("secret");
    authorization.targetState = QStringLiteral("TX");
    return authorization;
}

TEST(NativeVpnConnect, MapsRepliesToResultsAndKeepsTheLastError) {
    struct Case {
        const char* name;
        std::function<void(ScriptedHost&)> script;
        NativeConnectionResult result;
        std::optional<QString> lastError;
    };
    using NCR = NativeConnectionResult;
    const std::vector<Case> cases = {
        {"true", [](ScriptedHost& h) { h.answer(true); }, NCR::started, std::nullopt},
        {"false", [](ScriptedHost& h) { h.answer(false); }, NCR::permissionRequired, std::nullopt},
        {"null", [](ScriptedHost& h) { h.answer(nullptr); }, NCR::permissionRequired, std::nullopt},
        {"start failed",
         [](ScriptedHost& h) {
             h.fail(QStringLiteral("VPN_START_FAILED"), QStringLiteral("Could not apply."));
         },
         NCR::failed, QStringLiteral("Could not apply.")},
        {"engine unavailable",
         [](ScriptedHost& h) {
             h.fail(QStringLiteral("TUNNEL_ENGINE_UNAVAILABLE"), QStringLiteral("No engine."));
         },
         NCR::engineUnavailable, QStringLiteral("No engine.")},
        {"unknown code without message",
         [](ScriptedHost& h) { h.fail(QStringLiteral("ODD"), std::nullopt); }, NCR::failed,
         std::nullopt},
    };
    for (const auto& c : cases) {
        ScriptedHost host;
        // A failing connect first, so that clearing the last error is visible.
        host.fail(QStringLiteral("VPN_START_FAILED"), QStringLiteral("Earlier failure."));
        run(NativeVpnController::connect(grant(), {}, {}, {}, false, true));
        c.script(host);
        auto result = run(NativeVpnController::connect(grant(), {}, {}, {}, false, true));
        EXPECT_EQ(result.value, c.result) << c.name;
        EXPECT_EQ(NativeVpnController::lastError(), c.lastError) << c.name;
    }
    ScriptedHost host;
    host.ignoreEverything();
    auto missing = run(NativeVpnController::connect(grant(), {}, {}, {}, false, true));
    EXPECT_EQ(missing.value, NCR::failed);
    EXPECT_TRUE(NativeVpnController::lastError().has_value());
}

TEST(NativeVpnConnect, ResidentialFormKeysInOrder) {
    ScriptedHost host;
    host.answer(true);
    run(NativeVpnController::connect(grant(), QStringLiteral("Austin"), std::nullopt,
                                     {QStringLiteral("com.b"), QStringLiteral("com.a")}, true,
                                     false));
    EXPECT_EQ(host.calls.at(0).first, QStringLiteral("connectProxy"));
    EXPECT_EQ(host.calls.at(0).second.dump(),
              R"({"host":"127.0.0.1","port":51202,"protocol":"socks5","username":"res",)"
              R"("password":"secret","country":"United States","countryCode":"US",)"
              R"("state":"TX","city":"Austin","connectionType":"residential",)"
              R"("sessionId":5001,"splitTunneling":true,"killSwitch":false,)"
              R"("excludedPackages":["com.b","com.a"],"webRtcProtection":false})");

    // The selected names win over the grant's targets; nothing at all is null.
    Json form = NativeVpnController::residentialForm(grant(), std::nullopt, QStringLiteral("Texas"),
                                                     {}, false, true);
    EXPECT_EQ(form["state"], "Texas");
    EXPECT_EQ(form["city"], nullptr);
}

ProxyProfile profile(bool lease) {
    ProxyProfile profile;
    profile.id = QStringLiteral("1700000000000");
    profile.name = QStringLiteral("Office");
    profile.host = QStringLiteral("proxy.example");
    profile.port = 3128;
    profile.protocol = QStringLiteral("HTTP");
    profile.requiresAuth = lease;
    profile.isLease = lease;
    if (lease) {
        profile.username = QStringLiteral("u");
        profile.countryCode = QStringLiteral("DE");
    }
    return profile;
}

TEST(NativeProxyConnect, ProfileFormFollowsTheStoredWebRtcPreference) {
    auto preferences = makeMemoryPreferencesStore();
    PreferencesStore::setInstance(preferences);
    ScriptedHost host;
    host.answer(true);

    ASSERT_EQ(run(NativeProxyService::connectToProxy(profile(false), {}, false)).value, true);
    EXPECT_EQ(host.calls.at(0).second.dump(),
              R"({"id":"1700000000000","host":"proxy.example","port":3128,"protocol":"HTTP",)"
              R"("requiresAuth":false,"username":"","password":"","country":null,)"
              R"("countryCode":null,"state":null,"city":null,"connectionType":"manual",)"
              R"("profileId":"1700000000000","splitTunneling":false,"killSwitch":false,)"
              R"("excludedPackages":[],"webRtcProtection":true})");

    preferences->setBool(QStringLiteral("velmora_webrtc_protection"), false);
    run(NativeProxyService::connectToProxy(profile(true), {QStringLiteral("x")}, true));
    const Json& lease = host.calls.at(1).second;
    EXPECT_EQ(lease["connectionType"], "static");
    EXPECT_EQ(lease["username"], "u");
    EXPECT_EQ(lease["password"], "");
    EXPECT_EQ(lease["countryCode"], "DE");
    EXPECT_EQ(lease["webRtcProtection"], false);
    PreferencesStore::setInstance(nullptr);
}

TEST(NativeProxyConnect, PlatformErrorsAreFalseOtherFailuresPassOn) {
    PreferencesStore::setInstance(makeMemoryPreferencesStore());
    ScriptedHost host;
    host.fail(QStringLiteral("VPN_START_FAILED"), QStringLiteral("Helper is not installed."));
    {
        LogCapture capture;
        EXPECT_EQ(resultOf(NativeProxyService::connectToProxy(profile(false), {}, false)),
                  Result::no);
        EXPECT_TRUE(LogCapture::lines().join(u'\n').contains(
            QStringLiteral("Failed to connect natively: 'Helper is not installed.'.")));
    }
    EXPECT_EQ(NativeProxyService::lastError(), QStringLiteral("Helper is not installed."));

    host.ignoreEverything();
    EXPECT_EQ(resultOf(NativeProxyService::connectToProxy(profile(false), {}, false)),
              Result::raised);
    EXPECT_EQ(NativeProxyService::lastError(), std::nullopt);
    host.answer("started");
    EXPECT_EQ(resultOf(NativeProxyService::connectToProxy(profile(false), {}, false)),
              Result::raised);
    PreferencesStore::setInstance(nullptr);
}

TEST(NativeVpnSnapshotDecoding, ReadsTheHostsMapStrictlyWhereItMustBe) {
    struct Case {
        const char* name;
        Json map;
        std::function<void(const NativeVpnSnapshot&)> check;
    };
    const NativeVpnSnapshot defaults;
    const std::vector<Case> cases = {
        {"connected with values",
         {{"phase", "connected"},
          {"connectedAt", 1700000000123.9},
          {"sessionId", 7.9},
          {"country", " United States "},
          {"city", 5},
          {"connectionType", "residential"}},
         [](const NativeVpnSnapshot& s) {
             EXPECT_EQ(s.phase, NativeVpnPhase::connected);
             ASSERT_TRUE(s.connectedAt);
             EXPECT_EQ(s.connectedAt->toMSecsSinceEpoch(), 1700000000123);
             EXPECT_EQ(s.connectedAt->timeSpec(), Qt::LocalTime);
             EXPECT_EQ(s.sessionId, 7);
             EXPECT_EQ(s.country, QStringLiteral("United States"));
             EXPECT_EQ(s.city, QStringLiteral("5"));
             EXPECT_EQ(s.connectionType, QStringLiteral("residential"));
         }},
        {"capital C is not a phase",
         {{"phase", "Connected"}},
         [](const NativeVpnSnapshot& s) {
             EXPECT_EQ(s.phase, NativeVpnPhase::offline);
         }},
        {"paused and connecting",
         {{"phase", "paused"}},
         [](const NativeVpnSnapshot& s) {
             EXPECT_EQ(s.phase, NativeVpnPhase::paused);
         }},
        {"connecting",
         {{"phase", "connecting"}},
         [](const NativeVpnSnapshot& s) {
             EXPECT_EQ(s.phase, NativeVpnPhase::connecting);
         }},
        {"zero time and blank texts",
         {{"phase", "connected"}, {"connectedAt", 0}, {"country", "   "}, {"state", ""}},
         [](const NativeVpnSnapshot& s) {
             EXPECT_EQ(s.connectedAt, std::nullopt);
             EXPECT_EQ(s.country, std::nullopt);
             EXPECT_EQ(s.state, std::nullopt);
         }},
        {"session id as text spoils everything",
         {{"phase", "connected"}, {"sessionId", "5"}, {"country", "US"}},
         [&](const NativeVpnSnapshot& s) {
             EXPECT_EQ(s, defaults);
         }},
        {"time as text spoils everything",
         {{"phase", "connected"}, {"connectedAt", "1700000000000"}},
         [&](const NativeVpnSnapshot& s) {
             EXPECT_EQ(s, defaults);
         }},
        {"a list is no snapshot", Json::array({1}),
         [&](const NativeVpnSnapshot& s) {
             EXPECT_EQ(s, defaults);
         }},
        {"null is an empty map", nullptr,
         [&](const NativeVpnSnapshot& s) {
             EXPECT_EQ(s, defaults);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedHost host;
        host.answer(c.map);
        auto snapshot = run(NativeVpnController::connectionState());
        ASSERT_TRUE(snapshot.value);
        c.check(*snapshot.value);
    }
    ScriptedHost failing;
    failing.fail(QStringLiteral("E"), std::nullopt);
    EXPECT_EQ(run(NativeVpnController::connectionState()).value, defaults);
}

TEST(NativeVpnInspect, NullIsEmptyAndPlatformErrorsAreRemembered) {
    ScriptedHost host;
    host.answer(nullptr);
    EXPECT_EQ(run(NativeVpnController::inspectProxy()).value, Json::object());
    host.answer({{"ip", "203.0.113.5"}, {"country", "US"}});
    EXPECT_EQ(run(NativeVpnController::inspectProxy()).value,
              Json({{"ip", "203.0.113.5"}, {"country", "US"}}));
    host.fail(QStringLiteral("INSPECT_FAILED"), QStringLiteral("The exit could not be checked."));
    auto failed = run(NativeVpnController::inspectProxy());
    EXPECT_FALSE(failed.value);
    EXPECT_EQ(NativeVpnController::lastError(), QStringLiteral("The exit could not be checked."));
    host.ignoreEverything();
    EXPECT_FALSE(run(NativeVpnController::inspectProxy()).value);
}

TEST(NativeVpnController, DesktopHasNoPermissionOrAlertToAskFor) {
    ScriptedHost host;
    EXPECT_EQ(run(NativeVpnController::ensureVpnPermission()).value, true);
    EXPECT_EQ(run(NativeVpnController::showLowDataAlert(12.5)).value, false);
    EXPECT_TRUE(host.calls.empty());
}

} // namespace
} // namespace velmora
