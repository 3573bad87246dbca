// A mandatory update in the app's real window: the stand-in's release list holds a build
// newer than the app's and no longer supports the app's own, so the update check at
// start-up gates the app for the whole run.
#include "window_app.h"

namespace velmora {
namespace {

using testing::StackServers;
using testing::WindowAppTest;

const char* const kDownloadPath = "/download/velmora-2.0.0.dmg";

class WindowUpdateTest : public WindowAppTest {
protected:
    static void SetUpTestSuite() {
        startServers([](const StackServers&) {
            auto fixture = testing::StandinServer::defaultFixture();
            const int installed = std::stoi(BuildSettings::compiled().buildNumber.toStdString());
            fixture["update"] = {{"minimum_supported_build", installed + 1},
                                 {"releases",
                                  {{{"platform", "macos"},
                                    {"version_name", "2.0.0"},
                                    {"version_code", installed + 1},
                                    {"title", "Velmora 2.0"},
                                    {"release_notes", "A required security fix."},
                                    {"download_url", kDownloadPath}}}}};
            return fixture;
        });
    }

    // A returning user: past onboarding, so that nothing but the gate holds the splash.
    void SetUp() override {
        WindowAppTest::SetUp();
        preferences->setBool(QStringLiteral("onboarding_complete"), true);
        ASSERT_NO_FATAL_FAILURE(startApp());
    }

    // The full-screen update view around `inside`.
    static QQuickItem* updateScreenAround(QQuickItem* inside) {
        for (QQuickItem* at = inside; at; at = at->parentItem()) {
            if (QString::fromLatin1(at->metaObject()->className()).startsWith("AppUpdateScreen")) {
                return at;
            }
        }
        return nullptr;
    }

    bool gateShown() const { return driver->find(QStringLiteral("requiredNotice")) != nullptr; }
};

TEST_F(WindowUpdateTest, AMandatoryUpdateHoldsTheAppOnTheUpdateScreen) {
    QQuickItem* notice = driver->waitFor(QStringLiteral("requiredNotice"), kFirstScreen);
    ASSERT_NE(notice, nullptr) << shown();
    EXPECT_EQ(driver->text(QStringLiteral("updateTitle")), QStringLiteral("Velmora 2.0"));
    EXPECT_NE(driver->find(QStringLiteral("updateCard")), nullptr) << "the wide layout";
    EXPECT_EQ(driver->find(QStringLiteral("laterButton")), nullptr) << shown();

    // Escape reaches the screen (its keyboard focus is inside it) and is refused.
    QQuickItem* screen = updateScreenAround(notice);
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(driver->waitUntil([&] { return screen->hasActiveFocus(); }));
    driver->press(Qt::Key_Escape);
    EXPECT_FALSE(driver->waitUntil([&] { return !gateShown(); }, std::chrono::milliseconds(500)))
        << shown();

    // The link goes to the browser, and the screen stays for another go.
    const QUrl link(QString::fromStdString(standin().baseUrl() + kDownloadPath));
    for (int press = 1; press <= 2; ++press) {
        ASSERT_TRUE(driver->click(QStringLiteral("downloadButton"))) << shown();
        ASSERT_TRUE(driver->waitUntil([&] { return opener->opened().size() == press; }));
        EXPECT_EQ(opener->opened().back(), link);
        EXPECT_TRUE(gateShown());
    }

    EXPECT_EQ(context->navigator()->currentRoute(), QStringLiteral("/"));
    for (const QString& route : routesShown) {
        EXPECT_EQ(route, QStringLiteral("/")) << "the app went past the gate";
    }
}

} // namespace
} // namespace velmora
