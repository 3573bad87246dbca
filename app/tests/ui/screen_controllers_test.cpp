#include "holder_waits.h"
#include "log_capture.h"
#include "shell_test_fixture.h"
#include "ui/controllers/app_update_controller.h"
#include "ui/controllers/marketplace_controller.h"
#include "ui/controllers/onboarding_controller.h"
#include "ui/controllers/splash_controller.h"
#include "ui/controllers/velmora_browser.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QTimer>
#include <QUrlQuery>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::qs;
using testing::run;

// ---- Holders --------------------------------------------------------------------

using AppContextTest = testing::ShellTest;

// The residential holder must keep pointing at the one session holder after a login, after a
// refresh that finds the account suspended, and after a logout. createdHolders lists holders in
// the order they were made, and the proxy holder appears only once proxy() is asked for.
TEST_F(AppContextTest, BindsTheResidentialHolderToTheOneSessionHolderThroughSessionChanges) {
    makeContext();
    AppProvider* residential = context->app();
    AuthProvider* session = context->auth();
    ASSERT_EQ(residential->authProvider(), session);

    ASSERT_EQ(run(session->login(testing::kDemoEmail, "demo-pass-2025")).value,
              AuthLoginOutcome::authenticated);
    EXPECT_EQ(context->app(), residential);
    EXPECT_EQ(residential->authProvider(), session);

    server().suspend("demo@velmora.test");
    run(session->refreshAccount());
    EXPECT_FALSE(session->isSignedIn()) << "access revoked";
    EXPECT_EQ(residential->authProvider(), session);

    run(session->logout());
    EXPECT_EQ(residential->authProvider(), session);
    EXPECT_EQ(context->createdHolders(), (QStringList{"AuthProvider", "AppProvider"}));

    // Two calls return the same pointer, so proxy() hands back one instance, and the first call
    // appends AppProxyProvider to the creation list.
    EXPECT_EQ(context->proxy(), context->proxy());
    EXPECT_EQ(context->createdHolders().last(), "AppProxyProvider");
    EXPECT_TRUE(testing::finishProfileLoad(*context->proxy()));
}

// ---- Update screen ----------------------------------------------------------

AppUpdateInfo offered(QString downloadUrl, bool forceUpdate = false, QString title = {},
                      QString releaseNotes = {}, QString versionName = {}) {
    // The parameter order (link first) differs from the field order, so the link-only calls below
    // leave the title, notes and version blank, and the default-text test can pass blanks on
    // purpose.
    AppUpdateInfo info;
    info.versionName = std::move(versionName);
    info.title = std::move(title);
    info.releaseNotes = std::move(releaseNotes);
    info.downloadUrl = std::move(downloadUrl);
    info.forceUpdate = forceUpdate;
    return info;
}

// Each test gets a context from SetUp. screenFor builds the screen the way navigation would, from
// the arguments packed by argumentsFor.
class AppUpdateControllerTest : public testing::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        makeContext();
    }

    std::unique_ptr<AppUpdateController> screenFor(AppUpdateInfo info) {
        auto screen = std::make_unique<AppUpdateController>();
        screen->setArguments(AppUpdateController::argumentsFor(info));
        QObject::connect(screen.get(), &AppUpdateController::closeRequested,
                         [this] { ++closeRequests; });
        return screen;
    }

    // Counts closeRequested from every screen screenFor made. It lives on the fixture, so table
    // rows reset it themselves.
    int closeRequests = 0;
};

TEST_F(AppUpdateControllerTest, HandsTheLinkToTheBrowser) {
    struct Case {
        const char* name;
        const char* link;
        bool accepting;
        bool mandatory;
        QString error;
        int opened;
        int closes;
    };
    // Columns are the link, whether the opener accepts, whether the update is mandatory, then the
    // expected error, open attempts and close requests. The unparsable link fails with
    // kLinkUnavailable before reaching the opener (0 opens). The empty link still reaches the
    // opener and fails with kOpenFailed. Only an optional update that opened closes the screen.
    const Case cases[] = {
        {"optional, opened", "https://velmora.test/d.dmg", true, false, {}, 1, 1},
        {"mandatory, opened", "https://velmora.test/d.dmg", true, true, {}, 1, 0},
        {"refused", "https://velmora.test/d.dmg", false, false, AppUpdateController::kOpenFailed, 1,
         0},
        {"unparsable", "http://[::1", true, false, AppUpdateController::kLinkUnavailable, 0, 0},
        {"empty", "", true, false, AppUpdateController::kOpenFailed, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh context and opener per row, so the opened counts of earlier rows do not add up.
        SetUp();
        closeRequests = 0;
        opener->setAccepting(c.accepting);
        auto screen = screenFor(offered(c.link, c.mandatory));

        run(screen->download());

        EXPECT_EQ(screen->errorMessage(), c.error);
        EXPECT_FALSE(screen->isOpening());
        EXPECT_EQ(opener->opened().size(), c.opened);
        EXPECT_EQ(closeRequests, c.closes);
        TearDown();
    }
}

// While the first download() task is still pending, isOpening is true, and neither the download
// button nor later may start a second open or close a mandatory screen. Once it finishes, a new
// download opens again, giving 2 recorded opens.
TEST_F(AppUpdateControllerTest, IgnoresTheButtonWhileOpeningAndStaysUsableUnderAMandatoryUpdate) {
    auto screen = screenFor(offered("https://velmora.test/d.dmg", true));
    QSignalSpy states(screen.get(), &AppUpdateController::stateChanged);

    auto first = screen->download();
    EXPECT_TRUE(screen->isOpening());
    screen->downloadUpdate();
    screen->later();
    run(std::move(first));

    EXPECT_EQ(opener->opened().size(), 1);
    run(screen->download());
    EXPECT_EQ(opener->opened().size(), 2) << "the link can be opened again";
    EXPECT_EQ(closeRequests, 0);
    EXPECT_FALSE(screen->canDismiss());
}

// later emits one close for the optional screen. For the mandatory one the counter stays at 1.
TEST_F(AppUpdateControllerTest, LaterClosesOnlyAnOptionalUpdate) {
    auto optional = screenFor(offered({}));
    optional->later();
    EXPECT_EQ(closeRequests, 1);
    EXPECT_TRUE(optional->canDismiss());

    auto mandatory = screenFor(offered({}, true));
    mandatory->later();
    EXPECT_EQ(closeRequests, 1);
}

// Destroying the screen before its pending download finishes must still let the task complete
// successfully, with no close signal from the dead screen.
TEST_F(AppUpdateControllerTest, AScreenThatIsGoneIsLeftAlone) {
    auto screen = screenFor(offered("https://velmora.test/d.dmg"));
    auto pending = screen->download();
    screen.reset();

    EXPECT_TRUE(run(std::move(pending)).succeeded());
    EXPECT_EQ(closeRequests, 0);
}

// Whitespace-only title "  " and notes "\n" fall back to the default texts, the version gets the
// "VERSION " prefix, and given texts come back trimmed.
TEST_F(AppUpdateControllerTest, FillsBlankTextsWithTheirDefaults) {
    auto blank = screenFor(offered({}, false, "  ", "\n", "1.2.3"));
    EXPECT_EQ(blank->versionLabel(), "VERSION 1.2.3");
    EXPECT_EQ(blank->title(), "Update available");
    EXPECT_EQ(blank->notes(), "A new version of Velmora VPN is ready with the latest improvements "
                              "and fixes.");

    auto given = screenFor(offered({}, false, " Velmora 2 ", " Faster. "));
    EXPECT_EQ(given->title(), "Velmora 2");
    EXPECT_EQ(given->notes(), "Faster.");
}

// ---- Onboarding ---------------------------------------------------------------

class OnboardingControllerTest : public testing::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        makeContext();
        // Starting on /onboarding lets the tests see whether finish navigated away.
        context->navigator()->replace("/onboarding");
    }
};

TEST_F(OnboardingControllerTest, OffersTheButtonsOfEachSlide) {
    OnboardingController onboarding;
    struct Expected {
        QString next;
        bool back;
        bool last;
    };
    // One row per slide, giving the next-button label, back availability and last-page flag. The
    // last slide offers no back button even though the middle ones do.
    const Expected pages[] = {{"Continue", false, false},
                              {"Next", true, false},
                              {"Next", true, false},
                              {"Next", false, true}};
    ASSERT_EQ(onboarding.slides().size(), 4);
    for (int page = 0; page < 4; ++page) {
        onboarding.setPage(page);
        EXPECT_EQ(onboarding.nextLabel(), pages[page].next) << page;
        EXPECT_EQ(onboarding.canGoBack(), pages[page].back) << page;
        EXPECT_EQ(onboarding.isLastPage(), pages[page].last) << page;
    }
    EXPECT_EQ(onboarding.slides()[3].title, "Choose Your Setup");
}

TEST_F(OnboardingControllerTest, FinishingStoresTheFlagAndOpensTheChosenRoute) {
    // Both /home and /login are accepted. Each replaces the route and stores the
    // onboarding-complete flag as true.
    for (const QString& route : {QStringLiteral("/home"), QStringLiteral("/login")}) {
        SetUp();
        OnboardingController onboarding;
        onboarding.finish(route);
        EXPECT_EQ(context->navigator()->currentRoute(), route);
        EXPECT_EQ(preferences->getBool(SplashController::kOnboardingCompleteKey), true);
        TearDown();
    }
}

TEST_F(OnboardingControllerTest, AfterLaterTheNextStartGoesStraightHome) {
    OnboardingController onboarding;
    onboarding.finish("/home");

    // A new context over the same preferences stands in for a restart, and the splash restore
    // reads the stored flag and goes straight to /home.
    makeContext(); // the next run, with the same preferences
    SplashController splash;
    run(splash.restore());

    EXPECT_EQ(context->navigator()->currentRoute(), "/home");
}

// An unlisted route is ignored: the route stays and the flag is never written.
TEST_F(OnboardingControllerTest, RefusesAnyOtherRoute) {
    OnboardingController onboarding;
    onboarding.finish("/marketplace");

    EXPECT_EQ(context->navigator()->currentRoute(), "/onboarding");
    EXPECT_FALSE(preferences->contains(SplashController::kOnboardingCompleteKey));
}

// ---- Website opening ------------------------------------------------------------

class VelmoraBrowserTest : public testing::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        makeContext();
    }

    // ASSERT inside this void helper returns only from the helper, so the calling test carries on
    // after a failed login.
    void signIn() {
        ASSERT_EQ(run(context->auth()->login(testing::kDemoEmail, "demo-pass-2025")).value,
                  AuthLoginOutcome::authenticated);
    }

    // The object handed to openVelmoraBrowser as the view. The closed-view test shows that
    // destroying it stops any open or message.
    QObject view;
};

TEST_F(VelmoraBrowserTest, OpensAPublicPageOnTheWebOrigin) {
    run(openVelmoraBrowser(&view, "/privacy"));

    ASSERT_EQ(opener->opened().size(), 1);
    EXPECT_EQ(opener->opened()[0].toString(), qs(server().baseUrl()) + "/privacy");
    // A public page is opened as origin plus path without any request to the service.
    EXPECT_TRUE(server().state()["requests"].empty());
}

// With the signed flag set, a web session is requested and the opened address is origin +
// "/sso?token=…". The token must not appear in any captured log line, and no message bar text is
// shown.
TEST_F(VelmoraBrowserTest, OpensASignedSessionForThePathWithoutLoggingIt) {
    signIn();
    testing::LogCapture logs;

    run(openVelmoraBrowser(&view, "/wallet", true));

    ASSERT_EQ(opener->opened().size(), 1);
    const QString address = opener->opened()[0].toString();
    EXPECT_TRUE(address.startsWith(qs(server().baseUrl()) + "/sso?token="))
        << address.toStdString();
    const QString token = QUrlQuery(opener->opened()[0]).queryItemValue("token");
    ASSERT_FALSE(token.isEmpty());
    for (const QString& line : testing::LogCapture::lines()) {
        EXPECT_FALSE(line.contains(token)) << line.toStdString();
    }
    EXPECT_TRUE(context->messageBarText().isEmpty());
}

TEST_F(VelmoraBrowserTest, ShowsTheServicesMessageAndOpensNothingWhenTheSessionIsRefused) {
    struct Case {
        const char* name;
        bool signedIn;
        bool suspended;
        std::optional<std::string> emptyAnswer;
        QString message;
    };
    // Signed out, suspended after sign-in, and a 200 answer whose body "{}" carries no address
    // each give their own message bar text and open nothing.
    const Case cases[] = {
        {"signed out", false, false, {}, "Your session has expired. Please sign in again."},
        {"access revoked", true, true, {}, "Your account has been suspended. Contact support."},
        {"no address", true, false, "{}", "The secure website session could not be created."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.signedIn) {
            signIn();
        }
        if (c.suspended) {
            server().suspend("demo@velmora.test");
        }
        if (c.emptyAnswer) {
            server().addFault(
                {{"path", "/api/app/web-session"}, {"status", 200}, {"body", *c.emptyAnswer}});
        }

        run(openVelmoraBrowser(&view, "/residential-gb", true));

        EXPECT_TRUE(opener->opened().isEmpty());
        EXPECT_EQ(context->messageBarText(), c.message);
        TearDown();
    }
}

TEST_F(VelmoraBrowserTest, TheMessageBarClearsItself) {
    // Not signed in, so this signed open fails and sets a message. The wait succeeds on the first
    // messageBarTextChanged within 2 s, which must be the clearing.
    run(openVelmoraBrowser(&view, "/wallet", true));
    ASSERT_FALSE(context->messageBarText().isEmpty());

    QSignalSpy cleared(context.get(), &AppContext::messageBarTextChanged);
    ASSERT_TRUE(cleared.wait(2000));
    EXPECT_TRUE(context->messageBarText().isEmpty());
}

// The web-session answer is delayed 200 ms and the view is destroyed at 50 ms. Whether the service
// would have granted or refused, nothing is opened and no message appears.
TEST_F(VelmoraBrowserTest, AViewClosedMeanwhileGetsNothingOpenedAndNoMessage) {
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "granted");
        SetUp();
        signIn();
        if (refused) {
            server().addFault({{"path", "/api/app/web-session"},
                               {"delay_ms", 200},
                               {"status", 403},
                               {"body", R"({"message":"No."})"}});
        } else {
            server().addFault({{"path", "/api/app/web-session"}, {"delay_ms", 200}});
        }
        auto closing = std::make_unique<QObject>();
        // The timer captures the pointer by reference, and the pointer outlives run(), so reset()
        // happens while the open is awaiting the delayed answer.
        QTimer::singleShot(50ms, [&closing] { closing.reset(); });

        run(openVelmoraBrowser(closing.get(), "/marketplace", true));

        EXPECT_TRUE(opener->opened().isEmpty());
        EXPECT_TRUE(context->messageBarText().isEmpty());
        TearDown();
    }
}

// ---- Marketplace ------------------------------------------------------------------

TEST(MarketplaceAddress, SignsInWithAOneTimeLinkOnlyWhenThereIsAToken) {
    // Without a token the plain /marketplace page is used. With one, the address becomes
    // /magic-login with the email percent-encoded ('+'→%2B, ' '→%20, '@'→%40) and the token
    // appended. An empty email still yields "email=".
    const QString origin = QStringLiteral("https://velmora.test");
    EXPECT_EQ(MarketplaceController::marketplaceAddress(origin, "a@b.test", std::nullopt),
              "https://velmora.test/marketplace");
    EXPECT_EQ(MarketplaceController::marketplaceAddress(origin, "ann+vpn @b.test", "T0k-1"),
              "https://velmora.test/magic-login?email=ann%2Bvpn%20%40b.test&token=T0k-1");
    EXPECT_EQ(MarketplaceController::marketplaceAddress(origin, "", "x"),
              "https://velmora.test/magic-login?email=&token=x");
}

class MarketplaceControllerTest : public testing::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        makeContext();
    }
};

// A new controller reports loading and points at /marketplace. The route argument's "token" entry
// supplies the email and "ssoToken" the token. loadFinished and loadStarted toggle loading.
TEST_F(MarketplaceControllerTest, LoadsFromTheRouteArgument) {
    MarketplaceController marketplace;
    EXPECT_TRUE(marketplace.loading());
    EXPECT_EQ(marketplace.address().path(), "/marketplace") << "without an argument";

    marketplace.setRouteArgument(QVariantMap{{"token", "a b@c.test"}, {"ssoToken", "S1"}});
    EXPECT_EQ(marketplace.address().toString(QUrl::FullyEncoded),
              qs(server().baseUrl()) + "/magic-login?email=a%20b%40c.test&token=S1");

    marketplace.loadFinished();
    EXPECT_FALSE(marketplace.loading());
    marketplace.loadStarted();
    EXPECT_TRUE(marketplace.loading());
}

TEST_F(MarketplaceControllerTest, ReportsAFailedLoadWithoutItsAddress) {
    MarketplaceController marketplace;
    marketplace.setRouteArgument(QVariantMap{{"token", "a@c.test"}, {"ssoToken", "SECRET1"}});
    testing::LogCapture logs;

    // The failure text embeds the address with its secret token. The message bar keeps only the
    // leading reason, and the log gets a "WebView error:" line without the secret.
    marketplace.loadFailed("Connection refused at " + marketplace.address().toString());

    EXPECT_TRUE(context->messageBarText().startsWith("Failed to load: Connection refused"));
    bool logged = false;
    for (const QString& line : testing::LogCapture::lines()) {
        logged = logged || line.contains("WebView error: Connection refused");
        EXPECT_FALSE(line.contains("SECRET1")) << line.toStdString();
    }
    EXPECT_TRUE(logged);

    // Markup in the failure text is dropped from "<strong" onward and the remainder trimmed,
    // leaving "Failed to load: No webpage was found:".
    marketplace.loadFailed(R"(No webpage was found: <strong jscontent="failedUrl"></strong>)");
    EXPECT_EQ(context->messageBarText(), "Failed to load: No webpage was found:");
}

} // namespace
} // namespace velmora
