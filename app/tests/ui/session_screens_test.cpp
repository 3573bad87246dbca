// The sign-in, security-PIN and e-mail verification screens' controllers
// against the stand-in service, with shortened timings.
#include "log_capture.h"
#include "shell_test_fixture.h"
#include "ui/controllers/login_controller.h"
#include "ui/controllers/security_pin_controller.h"
#include "ui/controllers/verify_email_controller.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QTimer>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::qs;
using testing::run;

// The overlay minimum (400 ms) is longer than the error display (300 ms), so a test can tell the
// two apart. A 3-second resend cooldown is counted down one step per 60 ms tick, so it ends in a
// few hundred milliseconds.
Timing sessionTiming() {
    Timing timing;
    timing.splashMinimum = 30ms;
    timing.signInOverlayMinimum = 400ms;
    timing.errorDisplay = 300ms;
    timing.resendCooldownSeconds = 3;
    timing.resendCooldownTick = 60ms;
    return timing;
}

// The JSON body of each request the stand-in received for `path`.
std::vector<nlohmann::ordered_json> bodiesSentTo(testing::StandinServer& server,
                                                 const std::string& path) {
    std::vector<nlohmann::ordered_json> bodies;
    // state() is a snapshot taken once. Each request's body is stored as a string and is parsed
    // here, so a body that is not JSON makes parse throw.
    const auto state = server.state();
    for (const auto& request : state["requests"]) {
        if (request["path"] == path) {
            bodies.push_back(nlohmann::ordered_json::parse(request["body"].get<std::string>()));
        }
    }
    return bodies;
}

// Spins the event loop until `done` holds or `within` has passed.
template <typename Condition> bool waitUntil(Condition done, std::chrono::milliseconds within) {
    QElapsedTimer clock;
    clock.start();
    // Each pass lets timers and replies run for at most 10 ms. done() is checked once more at the
    // end, so a condition met right at the deadline still counts.
    while (!done() && clock.elapsed() < within.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

// A sign-in answer whose account cannot be read: a failure that is not the
// service's own.
const std::string kUnreadableSession = R"({"token":"t","account":{"email":5}})";

// ---- Sign-in ----------------------------------------------------------------------

class LoginControllerTest : public testing::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        makeContext(sessionTiming());
        // The PIN-dialog hook is connected before any test signs in, so a dialog opened by a PIN
        // account is answered through pinDialog.
        answerPinDialogs();
        context->navigator()->replace("/login");
    }

    // Plays the window's part for the PIN dialog: a dialog controller on the
    // callbacks it was opened with, closed with its result.
    void answerPinDialogs() {
        // The connection's context object is the app context, so the hook goes away when the
        // context is replaced. Every open replaces pinDialog. Its finished signal closes the
        // dialog with its id and result, which is what a sign-in waiting on the dialog picks up.
        // The ASSERT inside the lambda returns only from the lambda.
        QObject::connect(
            context->dialogs(), &DialogHost::opened, context.get(),
            [this](int id, DialogHost::Kind kind, const QVariantMap& arguments) {
                ASSERT_EQ(kind, DialogHost::SecurityPin);
                pinDialog = std::make_unique<SecurityPinController>();
                pinDialog->setCallbacks(arguments.value("callbacks").value<QObject*>());
                QObject::connect(
                    pinDialog.get(), &SecurityPinController::finished, context.get(),
                    [this, id](bool verified) { context->dialogs()->close(id, verified); });
            });
    }

    std::unique_ptr<LoginController> screenWith(QString email, QString password,
                                                bool remember = false) {
        auto screen = std::make_unique<LoginController>();
        screen->setEmail(email);
        screen->setPassword(password);
        screen->setRememberMe(remember);
        return screen;
    }

    void rememberEarlierLogin() {
        // The flag is stored as the string "true". The restore test shows that only that exact
        // text counts as remembered.
        preferences->setString(LoginController::kRememberLoginKey, "true");
        preferences->setString(LoginController::kRememberedEmailKey, "earlier@velmora.test");
        ASSERT_TRUE(run(credentials->write(LoginController::kRememberedPasswordKey, "earlier-pass"))
                        .succeeded());
    }

    void expectEarlierLoginRemembered() {
        EXPECT_EQ(preferences->getString(LoginController::kRememberLoginKey), "true");
        EXPECT_EQ(preferences->getString(LoginController::kRememberedEmailKey),
                  "earlier@velmora.test");
        EXPECT_EQ(credentials->peek(LoginController::kRememberedPasswordKey), "earlier-pass");
    }

    std::unique_ptr<SecurityPinController> pinDialog;
};

TEST_F(LoginControllerTest, SignsInWithTheTrimmedAddressAndRemembersThePasswordAsTyped) {
    nlohmann::ordered_json fixture = testing::StandinServer::defaultFixture();
    fixture["accounts"].push_back(
        {{"id", 1901}, {"email", "spaced@velmora.test"}, {"password", "  two words  "}});
    testing::StandinServer spaced({.fixture = fixture});
    BuildSettings settings = BuildSettings::compiled();
    settings.webOrigin = qs(spaced.baseUrl());
    // Replacing the fixture's context points requests at `spaced` instead of server(). The PIN
    // hook from SetUp goes with the old context, which this non-PIN account does not need.
    context = std::make_unique<AppContext>(AppContext::Dependencies{
        .settings = settings, .timing = sessionTiming(), .credentials = credentials});
    context->navigator()->replace("/login");
    auto screen = screenWith(" \tspaced@velmora.test  ", "  two words  ", true);

    run(screen->signIn());

    const auto sent = bodiesSentTo(spaced, "/api/app/login");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["email"], "spaced@velmora.test");
    EXPECT_EQ(sent[0]["password"], "  two words  ");
    EXPECT_EQ(context->navigator()->currentRoute(), "/home");
    EXPECT_TRUE(context->auth()->isSignedIn());
    EXPECT_EQ(preferences->getString(LoginController::kRememberLoginKey), "true");
    EXPECT_EQ(preferences->getString(LoginController::kRememberedEmailKey), "spaced@velmora.test");
    EXPECT_EQ(credentials->peek(LoginController::kRememberedPasswordKey), "  two words  ");

    // The next visit of the screen starts from what was remembered.
    LoginController next;
    run(next.restoreRememberedLogin());
    EXPECT_TRUE(next.rememberMe());
    EXPECT_EQ(next.email(), "spaced@velmora.test");
    EXPECT_EQ(next.password(), "  two words  ");
}

TEST_F(LoginControllerTest, EmptyFieldsShowTheBannerForItsTimeWithoutAskingTheService) {
    // Covers an empty email, a whitespace-only email that trims to empty, and an empty password.
    // Each shows kMissingFields without the overlay, and the banner hides again after the 300 ms
    // error time, within the 1 s wait. No row sends a request.
    const std::pair<QString, QString> cases[] = {
        {"", "demo-pass-2025"}, {" \t ", "demo-pass-2025"}, {"demo@velmora.test", ""}};
    for (const auto& [email, password] : cases) {
        SCOPED_TRACE(email.toStdString() + "|" + password.toStdString());
        auto screen = screenWith(email, password);

        run(screen->signIn());

        EXPECT_EQ(screen->errorMessage(), LoginController::kMissingFields);
        EXPECT_FALSE(screen->isSigningIn());
        // The spy is attached after signIn returns, so the first stateChanged it sees is the
        // banner hiding.
        QSignalSpy hidden(screen.get(), &LoginController::stateChanged);
        ASSERT_TRUE(hidden.wait(1000));
        EXPECT_TRUE(screen->errorMessage().isEmpty());
    }
    EXPECT_TRUE(server().state()["requests"].empty());
}

TEST_F(LoginControllerTest, AFailedSignInKeepsTheOverlayForItsMinimumThenShowsWhy) {
    struct Case {
        const char* name;
        std::optional<nlohmann::ordered_json> fault;
        QString banner;
    };
    const Case cases[] = {
        {"wrong password", std::nullopt, "Invalid email or password."},
        {"connection reset", nlohmann::ordered_json{{"path", "/api/app/login"}, {"reset", true}},
         "Velmora could not reach the service. Check your connection and try again."},
        {"unreadable account",
         nlohmann::ordered_json{
             {"path", "/api/app/login"}, {"status", 200}, {"body", kUnreadableSession}},
         "Unable to sign in right now. Please try again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fault) {
            server().addFault(*c.fault);
        }
        auto screen = screenWith(testing::kDemoEmail, "not-the-password");
        // What the screen showed at each change: the overlay and the banner.
        std::vector<std::pair<bool, QString>> shown;
        // shown records the overlay and banner at every state change, and the loop below rejects
        // any moment when both were visible. The connection ends with the screen at the end of the
        // iteration.
        QObject::connect(screen.get(), &LoginController::stateChanged, [&] {
            shown.emplace_back(screen->isSigningIn(), screen->errorMessage());
        });
        QElapsedTimer clock;
        clock.start();

        run(screen->signIn());

        // The overlay must stay up at least the 400 ms minimum even when the failure comes back
        // faster.
        EXPECT_GE(clock.elapsed(), sessionTiming().signInOverlayMinimum.count());
        EXPECT_EQ(screen->errorMessage(), c.banner);
        EXPECT_FALSE(screen->isSigningIn());
        for (const auto& [overlay, banner] : shown) {
            EXPECT_FALSE(overlay && !banner.isEmpty()) << "banner under the overlay";
        }
        EXPECT_EQ(context->navigator()->currentRoute(), "/login");
    }
}

// A failed sign-in with remember-me unticked leaves the earlier remembered data alone. Only the
// later successful sign-in removes the flag, the email and the stored password.
TEST_F(LoginControllerTest, RememberMeUntickedForgetsEarlierDataOnlyAfterASuccessfulSignIn) {
    rememberEarlierLogin();

    run(screenWith(testing::kDemoEmail, "wrong")->signIn());
    expectEarlierLoginRemembered();

    run(screenWith(testing::kDemoEmail, "demo-pass-2025")->signIn());
    EXPECT_EQ(context->navigator()->currentRoute(), "/home");
    EXPECT_FALSE(preferences->contains(LoginController::kRememberLoginKey));
    EXPECT_FALSE(preferences->contains(LoginController::kRememberedEmailKey));
    EXPECT_EQ(credentials->peek(LoginController::kRememberedPasswordKey), std::nullopt);
}

// With the credential store failing, the sign-in still reaches /home, but the flag and email are
// removed too, so no remembered email is left without its password. The password never reaches the
// log.
TEST_F(LoginControllerTest, AKeychainThatRefusesLeavesNothingHalfRemembered) {
    rememberEarlierLogin();
    credentials->setFailing(true);
    testing::LogCapture logs;

    run(screenWith(testing::kDemoEmail, "demo-pass-2025", true)->signIn());

    EXPECT_EQ(context->navigator()->currentRoute(), "/home") << "the sign-in itself stands";
    EXPECT_FALSE(preferences->contains(LoginController::kRememberLoginKey));
    EXPECT_FALSE(preferences->contains(LoginController::kRememberedEmailKey));
    for (const QString& line : testing::LogCapture::lines()) {
        EXPECT_FALSE(line.contains("demo-pass-2025")) << line.toStdString();
    }
}

TEST_F(LoginControllerTest, RestoresOnlyDataMarkedAsRemembered) {
    struct Case {
        const char* name;
        std::optional<QString> flag;
        std::optional<QString> password;
        bool restored;
    };
    // Rows: "true" with a password restores all three fields. "true" without a password restores
    // with an empty password. "True" is rejected because the match is case-sensitive. No flag
    // restores nothing even though a password is stored. The email preference is set in every row.
    const Case cases[] = {
        {"remembered", "true", "pw", true},
        {"password missing", "true", std::nullopt, true},
        {"flag not exactly true", "True", "pw", false},
        {"no flag", std::nullopt, "pw", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.flag) {
            preferences->setString(LoginController::kRememberLoginKey, *c.flag);
        }
        preferences->setString(LoginController::kRememberedEmailKey, "ann@velmora.test");
        if (c.password) {
            run(credentials->write(LoginController::kRememberedPasswordKey, *c.password));
        }
        LoginController screen;

        run(screen.restoreRememberedLogin());

        EXPECT_EQ(screen.rememberMe(), c.restored);
        EXPECT_EQ(screen.email(), c.restored ? "ann@velmora.test" : "");
        EXPECT_EQ(screen.password(), c.restored ? c.password.value_or("") : "");
        TearDown();
    }
}

// Logging in to the PIN account directly leaves a pending PIN step. continueLater drops it and
// goes home, and a later PIN check fails with the expiry text. During the screen's own sign-in,
// continueLater does not navigate. The flow is then run to the end so it does not outlive the
// test.
TEST_F(LoginControllerTest, LaterDropsAPendingPinStepAndGoesHomeButNotDuringASignIn) {
    AuthProvider* auth = context->auth();
    ASSERT_EQ(run(auth->login("pin@velmora.test", "pin-pass-2025")).value,
              AuthLoginOutcome::pinRequired);
    LoginController screen;

    screen.continueLater();

    EXPECT_EQ(context->navigator()->currentRoute(), "/home");
    EXPECT_FALSE(auth->isPinPending());
    EXPECT_EQ(run(auth->verifySecurityPin("4821")).value, false);
    EXPECT_EQ(auth->errorText(), "Your PIN request expired. Please sign in again.");

    context->navigator()->replace("/login");
    auto signingIn = screenWith(testing::kDemoEmail, "wrong");
    auto flow = signingIn->signIn();
    signingIn->continueLater();
    EXPECT_EQ(context->navigator()->currentRoute(), "/login");
    run(std::move(flow));
}

TEST_F(LoginControllerTest, AWrongPinEmptiesTheBoxesAndTheRightOneCompletesTheSignIn) {
    auto screen = screenWith("pin@velmora.test", "pin-pass-2025", true);
    // Not awaited, so the sign-in is still running when the dialog opens. waitUntil pumps events
    // until the hook has built pinDialog.
    auto flow = screen->signIn();
    ASSERT_TRUE(waitUntil([&] { return pinDialog != nullptr; }, 5s));
    EXPECT_TRUE(screen->isSigningIn()) << "the overlay stays under the dialog";

    // A wrong PIN empties the boxes and shows the error while the step stays pending and the
    // dialog stays open, so the right PIN can still be tried in the same dialog.
    pinDialog->setPin("1111");
    run(pinDialog->verifyPin());
    EXPECT_EQ(pinDialog->errorMessage(), "The Security PIN is incorrect.");
    EXPECT_EQ(pinDialog->pin(), "");
    EXPECT_FALSE(pinDialog->isVerifying());
    EXPECT_TRUE(context->auth()->isPinPending()) << "another PIN may be tried";
    EXPECT_EQ(context->dialogs()->openCount(), 1);

    pinDialog->setPin("4821");
    EXPECT_EQ(pinDialog->errorMessage(), "") << "typing clears the error";
    run(pinDialog->verifyPin());
    run(std::move(flow));

    // The right PIN closes the dialog and completes the sign-in. The password is remembered
    // because remember was ticked, and the second of the two verify-pin requests carries "4821".
    EXPECT_EQ(context->dialogs()->openCount(), 0);
    EXPECT_TRUE(context->auth()->isSignedIn());
    EXPECT_EQ(context->navigator()->currentRoute(), "/home");
    EXPECT_EQ(credentials->peek(LoginController::kRememberedPasswordKey), "pin-pass-2025");
    const auto sent = bodiesSentTo(server(), "/api/app/verify-pin");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1]["pin"], "4821");
}

// Cancelling the PIN dialog ends the sign-in with no banner, no overlay and no pending step. The
// earlier remembered data stays because no sign-in succeeded.
TEST_F(LoginControllerTest, CancellingThePinStepMakesTheScreenUsableWithoutABanner) {
    rememberEarlierLogin();
    auto screen = screenWith("pin@velmora.test", "pin-pass-2025", true);
    auto flow = screen->signIn();
    ASSERT_TRUE(waitUntil([&] { return pinDialog != nullptr; }, 5s));

    pinDialog->cancel();
    run(std::move(flow));

    EXPECT_FALSE(screen->isSigningIn());
    EXPECT_FALSE(screen->busy());
    EXPECT_EQ(screen->errorMessage(), "");
    EXPECT_FALSE(context->auth()->isPinPending());
    EXPECT_EQ(context->navigator()->currentRoute(), "/login");
    expectEarlierLoginRemembered();
}

TEST_F(LoginControllerTest, OpensTheWebsitePages) {
    LoginController screen;
    screen.openWebsite("/forgot-password");
    screen.openWebsite("/register");

    // openWebsite returns nothing to await here, so the test polls until both opens are recorded,
    // in call order, as origin plus path.
    ASSERT_TRUE(waitUntil([&] { return opener->opened().size() == 2; }, 2s));
    EXPECT_EQ(opener->opened()[0].toString(), qs(server().baseUrl()) + "/forgot-password");
    EXPECT_EQ(opener->opened()[1].toString(), qs(server().baseUrl()) + "/register");
}

// ---- Security PIN dialog -----------------------------------------------------------

struct FakePinCheck {
    // calls counts verify invocations, answer is what each check yields, throws makes a check fail
    // after its sleep, and cancels counts cancel callbacks.
    int calls = 0;
    std::optional<QString> answer;
    bool throws = false;
    int cancels = 0;

    std::unique_ptr<SecurityPinCallbacks> callbacks() {
        // Both callbacks capture this, so a FakePinCheck must outlive the callbacks it hands out.
        // The PIN text passed in is ignored.
        SecurityPinCallbacks::Verify verify = [this](QString) {
            return check();
        };
        SecurityPinCallbacks::Cancel cancel = [this] {
            ++cancels;
        };
        return std::make_unique<SecurityPinCallbacks>(std::move(verify), std::move(cancel));
    }

    QCoro::Task<std::optional<QString>> check() {
        ++calls;
        // The sleep makes the check suspend, so a test can act on the dialog while it is still
        // verifying.
        co_await QCoro::sleepFor(10ms);
        if (throws) {
            throw std::runtime_error("keychain gone");
        }
        co_return answer;
    }
};

TEST(SecurityPinController, TakesOnlyUpToFourDigitsAndHighlightsTheNextBox) {
    SecurityPinController dialog;
    const struct {
        QString typed;
        QString pin;
        int highlighted;
        bool canConfirm;
    } steps[] = {
        {"", "", 0, false},         {"1", "1", 1, false},          {"12", "12", 2, false},
        {"12a", "12", 2, false},    {"123", "123", 3, false},      {"1234", "1234", 3, true},
        {"12345", "1234", 3, true}, {"12\u0663", "1234", 3, true}, {" 123", "1234", 3, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.typed.toStdString());
        dialog.setPin(step.typed);
        EXPECT_EQ(dialog.pin(), step.pin);
        EXPECT_EQ(dialog.highlightedBox(), step.highlighted);
        EXPECT_EQ(dialog.canConfirm(), step.canConfirm);
    }
}

TEST(SecurityPinController, ChecksOnlyFourDigitsAndTurnsEveryFailureIntoAText) {
    FakePinCheck check;
    auto callbacks = check.callbacks();
    SecurityPinController dialog;
    dialog.setCallbacks(callbacks.get());
    QSignalSpy finished(&dialog, &SecurityPinController::finished);

    // Three digits never reach the verify callback.
    dialog.setPin("123");
    run(dialog.verifyPin());
    EXPECT_EQ(check.calls, 0) << "three digits do nothing";

    // A throwing check becomes the kVerifyFailed text and empties the boxes.
    check.throws = true;
    dialog.setPin("1234");
    run(dialog.verifyPin());
    EXPECT_EQ(dialog.errorMessage(), SecurityPinController::kVerifyFailed);
    EXPECT_EQ(dialog.pin(), "");

    check.throws = false;
    dialog.setPin("4321");
    // While this check runs, confirming is off, and both cancel and a second verify are ignored.
    // That is why the callbacks count only 2 calls and no cancel, and why the missing answer
    // finishes once with true.
    auto running = dialog.verifyPin();
    EXPECT_TRUE(dialog.isVerifying());
    EXPECT_FALSE(dialog.canConfirm());
    dialog.cancel();
    dialog.verify();
    run(std::move(running));
    EXPECT_EQ(check.cancels, 0) << "Cancel waits for the check";
    EXPECT_EQ(check.calls, 2);
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished[0][0].toBool(), true);

    // A second dialog on the same callbacks, cancelled while idle, calls the cancel callback once
    // and finishes with false.
    SecurityPinController other;
    other.setCallbacks(callbacks.get());
    QSignalSpy cancelled(&other, &SecurityPinController::finished);
    other.cancel();
    EXPECT_EQ(check.cancels, 1);
    ASSERT_EQ(cancelled.size(), 1);
    EXPECT_EQ(cancelled[0][0].toBool(), false);
}

// ---- E-mail verification ----------------------------------------------------------

const QString kUnverified = QStringLiteral("unverified@velmora.test");

class VerifyEmailControllerTest : public testing::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        makeContext(sessionTiming());
        context->navigator()->replace("/login");
        // The screen sits on top of /login with the address as its route argument, the same stack
        // the leave-for-home test checks.
        context->navigator()->push("/verify-email", kUnverified);
    }

    std::unique_ptr<VerifyEmailController> screenFor(QVariant email = kUnverified) {
        auto screen = std::make_unique<VerifyEmailController>();
        screen->setRouteArgument(email);
        return screen;
    }

    // The code the service holds for the address; empty while it holds none.
    QString currentCode() {
        // verification_codes maps an address to its current code. A missing entry yields the empty
        // string.
        const auto state = server().state();
        return qs(state["verification_codes"].value(kUnverified.toStdString(), std::string()));
    }

    // Has the service send the address a code, as signing in to it would.
    QString sendCode() {
        server().post("/api/app/resend-verification", R"({"email":"unverified@velmora.test"})");
        return currentCode();
    }

    void waitForCountdown(VerifyEmailController& screen) {
        ASSERT_TRUE(waitUntil([&] { return screen.resendCooldown() == 0; }, 3s));
    }
};

TEST_F(VerifyEmailControllerTest, CountsDownOncePerTickBeforeANewCodeMayBeAskedFor) {
    auto screen = screenFor();
    // A label is recorded only when it changes. Ticks that alter other state therefore add
    // nothing, and the list shows one entry per countdown step.
    QStringList labels{screen->resendLabel()};
    QObject::connect(screen.get(), &VerifyEmailController::stateChanged, [&] {
        if (labels.last() != screen->resendLabel()) {
            labels.append(screen->resendLabel());
        }
    });
    // A new screen starts in cooldown, and asking for a code during it sends nothing.
    EXPECT_FALSE(screen->canResend());
    run(screen->resendCode());
    EXPECT_TRUE(bodiesSentTo(server(), "/api/app/resend-verification").empty());

    waitForCountdown(*screen);

    EXPECT_EQ(labels, (QStringList{"Resend code in 3s", "Resend code in 2s", "Resend code in 1s",
                                   "Resend verification code"}));
    EXPECT_TRUE(screen->canResend());
}

// A resend after the countdown shows kCodeSent, restarts the cooldown at 3 and changes the
// service's code. The info text outlasts the countdown, and a refused short code adds kBadCode
// without removing it.
TEST_F(VerifyEmailControllerTest, ASentCodeRestartsTheCountdownAndShowsTheInformation) {
    auto screen = screenFor();
    waitForCountdown(*screen);
    const QString before = currentCode();

    run(screen->resendCode());

    EXPECT_EQ(screen->infoMessage(), VerifyEmailController::kCodeSent);
    EXPECT_EQ(screen->resendCooldown(), 3);
    EXPECT_FALSE(screen->canResend());
    EXPECT_NE(currentCode(), before);
    waitForCountdown(*screen);
    EXPECT_EQ(screen->infoMessage(), VerifyEmailController::kCodeSent) << "no timer of its own";

    screen->setCode("12");
    run(screen->verifyCode());
    EXPECT_EQ(screen->infoMessage(), VerifyEmailController::kCodeSent)
        << "a refused length leaves it";
    EXPECT_EQ(screen->errorMessage(), VerifyEmailController::kBadCode);
}

TEST_F(VerifyEmailControllerTest, AFailedResendShowsWhyForTheErrorTime) {
    struct Case {
        const char* name;
        QVariant email;
        std::optional<nlohmann::ordered_json> fault;
        QString error;
    };
    // An unknown address and a reset connection each show their own error with no info text. The
    // cooldown stays at 0, so the resend can be tried again. The error clears within 2 s, given
    // the 300 ms display time.
    const Case cases[] = {
        {"unknown address", QStringLiteral("nobody@velmora.test"), std::nullopt,
         "We could not find an account with that email address."},
        {"connection reset", kUnverified,
         nlohmann::ordered_json{{"path", "/api/app/resend-verification"}, {"reset", true}},
         "Velmora could not reach the service. Check your connection and try again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.fault) {
            server().addFault(*c.fault);
        }
        auto screen = screenFor(c.email);
        waitForCountdown(*screen);

        run(screen->resendCode());

        EXPECT_EQ(screen->errorMessage(), c.error);
        EXPECT_EQ(screen->infoMessage(), "");
        EXPECT_EQ(screen->resendCooldown(), 0);
        EXPECT_TRUE(waitUntil([&] { return screen->errorMessage().isEmpty(); }, 2s));
        TearDown();
    }
}

TEST_F(VerifyEmailControllerTest, TheTrimmedCodeSignsInAndLeavesOnlyHome) {
    auto screen = screenFor();
    const QString code = sendCode();
    // Spaces around the code are trimmed before sending. Success signs the session in and leaves
    // /home as the only route, removing /login as well.
    screen->setCode("  " + code + " ");

    run(screen->verifyCode());

    const auto sent = bodiesSentTo(server(), "/api/app/verify-email");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(qs(sent[0]["code"].get<std::string>()), code);
    EXPECT_TRUE(context->auth()->isSignedIn());
    EXPECT_EQ(context->navigator()->routeNames(), QStringList{"/home"});
}

TEST_F(VerifyEmailControllerTest, ARefusedCodeShowsWhyAndNeverLeaves) {
    struct Case {
        const char* name;
        QString code;
        std::optional<nlohmann::ordered_json> fault;
        QString error;
        size_t requests;
    };
    // "12345" and "123 456" fail the local length check with kBadCode and send nothing. The other
    // rows reach the service once. None leaves /verify-email, and each error clears on its own.
    const Case cases[] = {
        {"five digits", "12345", std::nullopt, VerifyEmailController::kBadCode, 0},
        {"seven with blanks inside", "123 456", std::nullopt, VerifyEmailController::kBadCode, 0},
        {"wrong code", "000000", std::nullopt, "The verification code is invalid or has expired.",
         1},
        {"connection reset", "000000",
         nlohmann::ordered_json{{"path", "/api/app/verify-email"}, {"reset", true}},
         "Velmora could not reach the service. Check your connection and try again.", 1},
        {"unreadable account", "000000",
         nlohmann::ordered_json{
             {"path", "/api/app/verify-email"}, {"status", 200}, {"body", kUnreadableSession}},
         "Unable to verify your email right now.", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.fault) {
            server().addFault(*c.fault);
        }
        auto screen = screenFor();
        screen->setCode(c.code);

        run(screen->verifyCode());

        EXPECT_EQ(screen->errorMessage(), c.error);
        EXPECT_EQ(bodiesSentTo(server(), "/api/app/verify-email").size(), c.requests);
        EXPECT_EQ(context->navigator()->currentRoute(), "/verify-email");
        EXPECT_TRUE(waitUntil([&] { return screen->errorMessage().isEmpty(); }, 2s));
        TearDown();
    }
}

TEST_F(VerifyEmailControllerTest, WithoutAnAddressTheEmptyOneIsShownAndSent) {
    // An empty address is shown in the instruction as an empty gap, and the code is still sent
    // with "" as the email.
    auto screen = screenFor(QString());
    EXPECT_EQ(screen->instruction(), "Enter the code sent to .");
    screen->setCode("123456");

    run(screen->verifyCode());

    const auto sent = bodiesSentTo(server(), "/api/app/verify-email");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["email"], "");
}

TEST_F(VerifyEmailControllerTest, AScreenClosedDuringTheCheckNoLongerNavigates) {
    // The check is delayed 200 ms and the screen destroyed at 50 ms. The session is still signed
    // in by the holder, but the dead screen no longer navigates, so the route stays /verify-email.
    server().addFault({{"path", "/api/app/verify-email"}, {"delay_ms", 200}});
    auto screen = screenFor();
    screen->setCode(sendCode());
    auto check = screen->verifyCode();
    QTimer::singleShot(50ms, [&screen] { screen.reset(); });

    run(std::move(check));

    EXPECT_TRUE(context->auth()->isSignedIn());
    EXPECT_EQ(context->navigator()->currentRoute(), "/verify-email");
}

} // namespace
} // namespace velmora
