/*
 * Tests SplashController::restore on the shell fixture. Each test seeds preferences, credentials
 * or server faults, builds the context, then runs a fresh splash restore to completion. It then
 * checks the route the navigator ends on, the sign-in state, the update request sent, the update
 * dialogs opened, how the restore, catalogue load and minimum pause overlap, and which holders are
 * created. The last test checks that a splash destroyed mid-restore navigates nowhere.
 */
#include "shell_test_fixture.h"
#include "ui/controllers/splash_controller.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::qs;
using testing::run;

class SplashControllerTest : public testing::ShellTest {
protected:
    // Runs a whole restore with a fresh splash screen; the route it ended on.
    QString restoreRoute() {
        // A new controller per call; run() drives restore to its end before the route is read.
        SplashController splash;
        EXPECT_TRUE(run(splash.restore()).succeeded());
        return context->navigator()->currentRoute();
    }

    // Answers every update screen the splash screen opens with "closed".
    void closeUpdateScreens() {
        // The context is the receiver, so the connection ends with it. Each dialog's kind and
        // arguments are recorded, and a zero-delay timer closes it so the open completes before
        // the close arrives.
        QObject::connect(context->dialogs(), &DialogHost::opened, context.get(),
                         [this](int id, DialogHost::Kind kind, const QVariantMap& arguments) {
                             openedKinds.append(kind);
                             openedArguments.append(arguments);
                             QTimer::singleShot(0, context.get(),
                                                [this, id] { context->dialogs()->close(id); });
                         });
    }

    QList<DialogHost::Kind> openedKinds;
    QList<QVariantMap> openedArguments;
};

TEST_F(SplashControllerTest, ChoosesTheNextRouteFromTheSessionAndTheOnboardingFlag) {
    struct Case {
        const char* name;
        bool onboardingComplete;
        bool liveToken;
        bool staleToken;
        bool updateCheckFails;
        const char* route;
        bool signedIn;
    };
    const Case cases[] = {
        {"first run", false, false, false, false, "/onboarding", false},
        {"onboarding done, signed out", true, false, false, false, "/home", false},
        {"signed in without the flag", false, true, false, false, "/home", true},
        {"stored token rejected", true, false, true, false, "/home", false},
        {"update check fails", false, false, false, true, "/onboarding", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case repeats the fixture's per-test setup, giving it fresh stores, a reset server
        // and a new context.
        SetUp();
        if (c.onboardingComplete) {
            preferences->setBool(SplashController::kOnboardingCompleteKey, true);
        }
        if (c.liveToken) {
            storeLiveToken();
        }
        if (c.staleToken) {
            // A token the server refuses: the route is still /home, but the user is not signed in.
            ASSERT_TRUE(run(credentials->write(AuthProvider::kTokenKey, "stale")).succeeded());
        }
        if (c.updateCheckFails) {
            // A failing update check with status 500 must not stop the restore, so the route is
            // still /onboarding.
            server().addFault({{"path", "/api/app/update"}, {"status", 500}});
        }
        makeContext();

        EXPECT_EQ(restoreRoute(), c.route);
        EXPECT_EQ(context->auth()->isSignedIn(), c.signedIn);
        // One route name left means the splash route was replaced, not pushed over.
        EXPECT_EQ(context->navigator()->routeNames().size(), 1) << "the splash route is replaced";
        TearDown();
    }
}

TEST_F(SplashControllerTest, AsksForAnUpdateWithTheInstalledBuildNumber) {
    makeContext();
    restoreRoute();

    // The server records requests; the first update request must carry platform and build number
    // and no Authorization header.
    const auto requests = server().state()["requests"];
    const auto update = std::find_if(requests.begin(), requests.end(), [](const auto& request) {
        return request["path"] == "/api/app/update";
    });
    ASSERT_NE(update, requests.end());
    EXPECT_EQ((*update)["query"]["platform"], "macos");
    EXPECT_EQ((*update)["query"]["version_code"], "5");
    EXPECT_EQ((*update)["headers"]["Authorization"], nullptr);
}

TEST_F(SplashControllerTest, ContinuesAfterAnOptionalUpdateScreenCloses) {
    offerUpdate(false);
    makeContext();
    closeUpdateScreens();

    EXPECT_EQ(restoreRoute(), "/onboarding");
    // Exactly one dialog, of kind Update.
    ASSERT_EQ(openedKinds, QList{DialogHost::Update});
    EXPECT_EQ(openedArguments[0].value("versionName"), "2.0.0");
    EXPECT_EQ(openedArguments[0].value("forceUpdate"), false);
}

TEST_F(SplashControllerTest, StaysUnderAMandatoryUpdate) {
    offerUpdate(true);
    preferences->setBool(SplashController::kOnboardingCompleteKey, true);
    makeContext();
    closeUpdateScreens();

    // Even with onboarding complete and the screen closed, a mandatory update keeps the navigator
    // on the splash route "/".
    EXPECT_EQ(restoreRoute(), "/");
    EXPECT_EQ(openedKinds.size(), 1);
    EXPECT_EQ(openedArguments[0].value("forceUpdate"), true);
}

TEST_F(SplashControllerTest, RunsTheRestoreTheCatalogueAndTheMinimumPauseTogether) {
    // A session restore that takes as long as the minimum pause, each longer than
    // loading the built-in catalogue takes in this build (a sanitizer build is
    // several times slower): one after the other they would take twice as long.
    QElapsedTimer loading;
    // Times the catalogue load on its own so the step can be sized above it on slower builds.
    loading.start();
    {
        AppProvider alone;
        ASSERT_TRUE(run(alone.preloadLocations()).succeeded());
    }
    // kStep is the larger of 400 ms and 1.5 times the measured load. A load of 200 ms gives 300
    // ms, so kStep is 400 ms; a load of 400 ms gives 600 ms.
    const auto kStep = std::max<std::chrono::milliseconds>(
        400ms, std::chrono::milliseconds(loading.elapsed()) * 3 / 2);
    storeLiveToken();
    // The account request is delayed by kStep, and the splash minimum is also kStep.
    server().addFault({{"path", "/api/app/account"}, {"delay_ms", kStep.count()}});
    Timing timing = shortTiming();
    timing.splashMinimum = kStep;
    makeContext(timing);

    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(restoreRoute(), "/home");
    const auto elapsed = std::chrono::milliseconds(clock.elapsed());

    EXPECT_GE(elapsed, kStep);
    // With kStep at 400 ms the restore must end between 400 and 750 ms; done one after the other,
    // the steps would take 800 ms.
    EXPECT_LT(elapsed, kStep * 2 - 50ms);
}

TEST_F(SplashControllerTest, StaysTheMinimumTimeWhenEverythingIsLocal) {
    Timing timing = shortTiming();
    timing.splashMinimum = 250ms;
    makeContext(timing);

    QElapsedTimer clock;
    clock.start();
    restoreRoute();

    // Nothing here is remote, so only the 250 ms minimum holds the splash screen.
    EXPECT_GE(clock.elapsed(), 250);
}

TEST_F(SplashControllerTest, CreatesTheSessionAndResidentialHoldersButNotTheProfileHolder) {
    makeContext();
    // Holders are created lazily; none exist before the restore.
    EXPECT_TRUE(context->createdHolders().isEmpty());

    restoreRoute();

    EXPECT_EQ(context->createdHolders(), (QStringList{"AuthProvider", "AppProvider"}));
    // The app provider uses the same auth provider the context hands out.
    EXPECT_EQ(context->app()->authProvider(), context->auth());
}

TEST_F(SplashControllerTest, ASplashScreenThatIsGoneNavigatesNowhere) {
    makeContext();
    auto splash = std::make_unique<SplashController>();
    // Destroys the controller 5 ms into its restore. The 50 ms sleep lets any late navigation
    // happen before the route is checked.
    QTimer::singleShot(5ms, [&splash] { splash.reset(); });

    run(splash->restore());
    run(QCoro::sleepFor(50ms));

    EXPECT_EQ(context->navigator()->currentRoute(), "/");
}

} // namespace
} // namespace velmora
