// Starts the real app offscreen against the stand-in service and follows the
// routes it takes. Runs inside keychain_sandbox.sh: HOME, the XDG directories
// (and with them the preferences) and the Secret Service are throw-away ones
// shared by this process and the app it starts.
#include "app_process.h"
#include "platform/credential_store.h"
#include "platform/preferences_store.h"
#include "providers/auth_provider.h"
#include "qt_printers.h"
#include "standin_server.h"
#include "task_runner.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::AppRun;
using testing::qs;
using testing::run;
using testing::StandinServer;

const QString kOnboardingComplete = QStringLiteral("onboarding_complete");

AppRun runAppUntilRoute(const StandinServer& standin, const std::string& route) {
    return testing::runAppUntilRoute(VELMORA_APP_EXECUTABLE,
                                     {"VELMORA_WEB_ORIGIN=" + standin.baseUrl()}, route);
}

class AppStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test starts as a first run.
        auto preferences = makeSettingsPreferencesStore();
        preferences->remove(kOnboardingComplete);
        ASSERT_TRUE(run(keychain->remove(AuthProvider::kTokenKey)).succeeded());
    }

    void setOnboardingComplete() {
        // The store writes its file when it goes away, before the app starts.
        makeSettingsPreferencesStore()->setBool(kOnboardingComplete, true);
    }

    StandinServer standin;
    std::shared_ptr<CredentialStore> keychain = makeKeychainCredentialStore();
};

TEST_F(AppStartTest, AFirstRunReachesOnboardingAndALaterOneHome) {
    const AppRun first = runAppUntilRoute(standin, "/onboarding");
    EXPECT_TRUE(first.reached) << first.console;

    setOnboardingComplete();
    const AppRun second = runAppUntilRoute(standin, "/home");
    EXPECT_TRUE(second.reached) << second.console;

    const auto requests = standin.state()["requests"];
    const auto updateChecks = std::count_if(requests.begin(), requests.end(), [](const auto& r) {
        return r["path"] == "/api/app/update";
    });
    EXPECT_EQ(updateChecks, 2) << "one update check per start";
}

TEST_F(AppStartTest, AStoredSessionGoesHomeSignedIn) {
    const auto answer = nlohmann::ordered_json::parse(standin.post(
        "/api/app/login", R"({"email":"demo@velmora.test","password":"demo-pass-2025"})"));
    ASSERT_TRUE(
        run(keychain->write(AuthProvider::kTokenKey, qs(answer["token"].get<std::string>())))
            .succeeded());

    const AppRun start = runAppUntilRoute(standin, "/home");
    EXPECT_TRUE(start.reached) << start.console;

    const auto requests = standin.state()["requests"];
    const bool restored = std::any_of(requests.begin(), requests.end(), [](const auto& r) {
        return r["path"] == "/api/app/account" && r["headers"]["Authorization"].is_string();
    });
    EXPECT_TRUE(restored) << "the session was restored from the keychain";
}

} // namespace
} // namespace velmora
