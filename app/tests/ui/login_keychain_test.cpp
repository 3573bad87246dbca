// Remembered sign-in data with the platform's own stores: the preferences file
// and a real Secret Service, in the throw-away HOME of keychain_sandbox.sh.
#include "platform/credential_store.h"
#include "platform/preferences_store.h"
#include "platform/url_opener.h"
#include "platform_test_helpers.h"
#include "qt_printers.h"
#include "standin_server.h"
#include "task_runner.h"
#include "ui/app_context.h"
#include "ui/controllers/login_controller.h"

#include <QDir>
#include <gtest/gtest.h>

namespace velmora {
namespace {

using testing::qs;
using testing::run;

class LoginKeychainTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(testing::sandbox().isEmpty())
            << "run through keychain_sandbox.sh; it keeps the real keyring out of reach";
        ASSERT_TRUE(QDir::homePath().startsWith(testing::sandbox()));
        UrlOpener::setInstance(std::make_shared<MemoryUrlOpener>());
    }

    void TearDown() override {
        PreferencesStore::setInstance(nullptr);
        UrlOpener::setInstance(nullptr);
    }

    // One run of the app: its own preferences store and keychain access.
    std::unique_ptr<AppContext> startApp() {
        PreferencesStore::setInstance(makeSettingsPreferencesStore());
        BuildSettings settings = BuildSettings::compiled();
        settings.webOrigin = qs(standin.baseUrl());
        Timing timing;
        timing.signInOverlayMinimum = std::chrono::milliseconds(10);
        return std::make_unique<AppContext>(AppContext::Dependencies{
            .settings = settings, .timing = timing, .credentials = makeKeychainCredentialStore()});
    }

    testing::StandinServer standin;
};

TEST_F(LoginKeychainTest, ThePasswordIsRememberedInTheKeychainOnlyAndForgottenThere) {
    const QString password = QStringLiteral("demo-pass-2025");
    {
        auto app = startApp();
        LoginController screen;
        screen.setEmail(QStringLiteral("demo@velmora.test"));
        screen.setPassword(password);
        screen.setRememberMe(true);
        run(screen.signIn());
        ASSERT_EQ(app->navigator()->currentRoute(), "/home");
    }
    PreferencesStore::setInstance(nullptr); // writes the preferences file

    EXPECT_EQ(testing::filesHolding(password), QStringList{});
    EXPECT_FALSE(testing::filesHolding(QStringLiteral("demo@velmora.test")).isEmpty())
        << "the address is in the preferences file";
    {
        auto app = startApp();
        LoginController screen;
        run(screen.restoreRememberedLogin());
        EXPECT_TRUE(screen.rememberMe());
        EXPECT_EQ(screen.email(), "demo@velmora.test");
        EXPECT_EQ(screen.password(), password);

        screen.setRememberMe(false);
        run(screen.signIn());
        ASSERT_EQ(app->navigator()->currentRoute(), "/home");
    }
    auto app = startApp();
    LoginController screen;
    run(screen.restoreRememberedLogin());
    EXPECT_FALSE(screen.rememberMe());
    const auto stored = run(app->credentialStore()->read(LoginController::kRememberedPasswordKey));
    ASSERT_TRUE(stored.succeeded());
    EXPECT_EQ(*stored.value, std::nullopt);
}

} // namespace
} // namespace velmora
