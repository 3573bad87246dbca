// Starts the real app offscreen against the stand-in service and follows the
// routes it takes. Runs inside keychain_sandbox.sh: HOME, the XDG directories
// (and with them the preferences) and the Secret Service are throw-away ones
// shared by this process and the app it starts.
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

#include <child_process.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

extern char** environ;

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::qs;
using testing::run;
using testing::StandinServer;

const QString kOnboardingComplete = QStringLiteral("onboarding_complete");

// The app's console until it names `route` as its current route, or until it
// exits or `within` has passed.
struct AppRun {
    bool reached = false;
    std::string console;
};

AppRun runAppUntilRoute(const StandinServer& standin, const std::string& route,
                        std::chrono::milliseconds within = 60s) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment.emplace_back(*entry);
    }
    environment.push_back("QT_QPA_PLATFORM=offscreen");
    environment.push_back("QT_LOGGING_RULES=velmora.navigation.debug=true");
    environment.push_back("VELMORA_WEB_ORIGIN=" + standin.baseUrl());
    if (::geteuid() == 0) {
        // Chromium refuses to sandbox its renderers as root.
        environment.push_back("QTWEBENGINE_DISABLE_SANDBOX=1");
    }

    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const pid_t app = testing::startProcess({VELMORA_APP_EXECUTABLE}, -1, pipeEnds[1], environment);
    ::close(pipeEnds[1]);

    AppRun result;
    const std::string wanted = "route \"" + route + "\"";
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (!result.reached && std::chrono::steady_clock::now() < deadline) {
        pollfd readable{pipeEnds[0], POLLIN, 0};
        if (::poll(&readable, 1, 200) <= 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (got <= 0) {
            break; // the app ended
        }
        result.console.append(buffer, static_cast<size_t>(got));
        result.reached = result.console.find(wanted) != std::string::npos;
    }
    testing::stopProcess(app);
    ::close(pipeEnds[0]);
    return result;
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
