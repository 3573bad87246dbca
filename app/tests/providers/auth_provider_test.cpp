#include "providers/auth_provider.h"
#include "qt_printers.h"
#include "standin_server.h"
#include "task_runner.h"

#include <QCoroTimer>
#include <QTcpServer>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace velmora {
namespace {

using testing::qs;
using testing::run;
using testing::StandinServer;
using namespace std::chrono_literals;

const QString kDemo = QStringLiteral("demo@velmora.test");
const QString kDemoPassword = QStringLiteral("demo-pass-2025");
const QString kSuspended = QStringLiteral("Your account has been suspended. Contact support.");

class AuthProviderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = std::make_unique<StandinServer>(); }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override {
        server_->reset();
        credentials = std::make_shared<MemoryCredentialStore>();
        auth = makeProvider(qs(server_->apiUrl()));
    }

    std::unique_ptr<AuthProvider> makeProvider(const QString& apiUrl, Timing timing = {}) {
        auto provider = std::make_unique<AuthProvider>(credentials, apiUrl, timing);
        QObject::connect(provider.get(), &AuthProvider::changed, [this] { ++notifications; });
        return provider;
    }

    StandinServer& server() { return *server_; }
    size_t requestCount() { return server().state()["requests"].size(); }
    std::optional<QString> storedToken() { return credentials->peek(AuthProvider::kTokenKey); }

    // A token the service knows, obtained with a client of its own.
    QString liveToken() {
        AppApiClient client(qs(server().apiUrl()));
        auto response = run(client.login(kDemo, kDemoPassword));
        return response.value->result->token;
    }

    void signIn() {
        ASSERT_EQ(run(auth->login(kDemo, kDemoPassword)).value, AuthLoginOutcome::authenticated);
    }

    std::shared_ptr<MemoryCredentialStore> credentials;
    std::unique_ptr<AuthProvider> auth;
    int notifications = 0;

private:
    static inline std::unique_ptr<StandinServer> server_;
};

TEST_F(AuthProviderTest, RestoreAdoptsAValidStoredToken) {
    const QString token = liveToken();
    run(credentials->write(AuthProvider::kTokenKey, token));
    run(auth->restoreSession());
    EXPECT_TRUE(auth->isSignedIn());
    EXPECT_EQ(auth->token(), token);
    EXPECT_EQ(auth->account()->email, kDemo);
    EXPECT_FALSE(auth->isBusy());
    // /account, then /usage, whose answer is the one kept.
    auto requests = server().state()["requests"];
    EXPECT_EQ(requests[requests.size() - 2]["path"], "/api/app/account");
    EXPECT_EQ(requests.back()["path"], "/api/app/usage");
}

TEST_F(AuthProviderTest, RestoreKeepsTheAccountWhenOnlyUsageFails) {
    run(credentials->write(AuthProvider::kTokenKey, liveToken()));
    server().addFault({{"path", "/api/app/usage"}, {"status", 500}});
    run(auth->restoreSession());
    EXPECT_TRUE(auth->isSignedIn());
    EXPECT_EQ(auth->errorMessage(), std::nullopt);
}

TEST_F(AuthProviderTest, RestoreWithoutAUsableSessionSignsOut) {
    struct Case {
        const char* name;
        std::optional<QString> stored;
        bool reachable;
        bool sends;
    };
    const std::vector<Case> cases = {
        {"nothing stored", std::nullopt, true, false},
        {"empty token", QString(), true, false},
        {"rejected token", QStringLiteral("not-a-token"), true, true},
        {"service unreachable", QStringLiteral("some-token"), false, false},
    };
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString unreachable =
        QStringLiteral("http://127.0.0.1:%1/api/app").arg(closed.serverPort());
    closed.close();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server().reset();
        credentials = std::make_shared<MemoryCredentialStore>();
        if (c.stored) {
            run(credentials->write(AuthProvider::kTokenKey, *c.stored));
        }
        auth = makeProvider(c.reachable ? qs(server().apiUrl()) : unreachable);
        run(auth->restoreSession());
        EXPECT_FALSE(auth->isSignedIn());
        EXPECT_FALSE(auth->isBusy());
        EXPECT_EQ(requestCount() > 0, c.sends);
        if (c.stored && !c.stored->isEmpty()) {
            EXPECT_EQ(storedToken(), std::nullopt)
                << "a session that cannot be restored is forgotten";
        }
    }
}

TEST_F(AuthProviderTest, RestoreWithALockedKeychainStaysSignedOut) {
    credentials->setFailing(true);
    run(auth->restoreSession());
    EXPECT_FALSE(auth->isSignedIn());
    EXPECT_FALSE(auth->isBusy());
    EXPECT_EQ(requestCount(), 0u);
}

TEST_F(AuthProviderTest, SignInStoresTheToken) {
    signIn();
    EXPECT_TRUE(auth->isSignedIn());
    EXPECT_EQ(storedToken(), auth->token());
    EXPECT_EQ(auth->apiClient().token(), auth->token());
    EXPECT_FALSE(auth->isBusy());
    EXPECT_EQ(auth->errorMessage(), std::nullopt);
}

TEST_F(AuthProviderTest, FailedSignInKeepsTheMessage) {
    EXPECT_EQ(run(auth->login(kDemo, QStringLiteral("wrong"))).value, AuthLoginOutcome::failed);
    EXPECT_EQ(auth->errorMessage(), QStringLiteral("Invalid email or password."));
    EXPECT_FALSE(auth->isSignedIn());
    EXPECT_FALSE(auth->isBusy());
    EXPECT_EQ(storedToken(), std::nullopt);
}

TEST_F(AuthProviderTest, SecurityPinStep) {
    EXPECT_EQ(
        run(auth->login(QStringLiteral("pin@velmora.test"), QStringLiteral("pin-pass-2025"))).value,
        AuthLoginOutcome::pinRequired);
    EXPECT_EQ(auth->token(), std::nullopt);
    ASSERT_TRUE(auth->isPinPending());
    const QString pending = *auth->pendingPinToken();

    EXPECT_EQ(run(auth->verifySecurityPin(QStringLiteral("1111"))).value, false);
    EXPECT_EQ(auth->errorMessage(), QStringLiteral("The Security PIN is incorrect."));
    EXPECT_EQ(auth->pendingPinToken(), pending) << "another PIN may be tried";

    EXPECT_EQ(run(auth->verifySecurityPin(QStringLiteral("4821"))).value, true);
    EXPECT_TRUE(auth->isSignedIn());
    EXPECT_FALSE(auth->isPinPending());
    EXPECT_EQ(storedToken(), auth->token());
}

TEST_F(AuthProviderTest, PinWithoutAPendingSignInSendsNothing) {
    EXPECT_EQ(run(auth->verifySecurityPin(QStringLiteral("4821"))).value, false);
    EXPECT_EQ(auth->errorMessage(),
              QStringLiteral("Your PIN request expired. Please sign in again."));
    EXPECT_EQ(requestCount(), 0u);

    run(auth->login(QStringLiteral("pin@velmora.test"), QStringLiteral("pin-pass-2025")));
    auth->cancelSecurityPin();
    EXPECT_FALSE(auth->isPinPending());
    EXPECT_EQ(auth->errorMessage(), std::nullopt);
}

TEST_F(AuthProviderTest, EmailVerificationWithResend) {
    const QString email = QStringLiteral("unverified@velmora.test");
    EXPECT_EQ(run(auth->resendVerification(email)).value, true);
    const QString code = qs(server().state()["verification_codes"]["unverified@velmora.test"]);
    EXPECT_EQ(run(auth->verifyEmail(email, QStringLiteral("000000"))).value, false);
    EXPECT_EQ(auth->errorMessage(),
              QStringLiteral("The verification code is invalid or has expired."));
    EXPECT_EQ(run(auth->verifyEmail(email, code)).value, true);
    EXPECT_TRUE(auth->isSignedIn());
    EXPECT_EQ(storedToken(), auth->token());

    EXPECT_EQ(run(auth->resendVerification(QStringLiteral("nobody@velmora.test"))).value, false);
    EXPECT_TRUE(auth->errorMessage().has_value());
}

TEST_F(AuthProviderTest, RevocationFromAnyCallSignsOut) {
    signIn();
    server().suspend("demo@velmora.test");
    run(auth->refreshUsage());
    EXPECT_FALSE(auth->isSignedIn());
    EXPECT_EQ(auth->errorMessage(), kSuspended);
    EXPECT_EQ(storedToken(), std::nullopt);
    EXPECT_EQ(auth->apiClient().token(), std::nullopt);
}

TEST_F(AuthProviderTest, RefreshFailures) {
    signIn();
    const auto account = auth->account();
    server().addFault({{"path", "/api/app/account"}, {"status", 502}});
    EXPECT_TRUE(run(auth->refreshAccount()).value);
    EXPECT_EQ(auth->errorMessage(),
              QStringLiteral("Velmora is temporarily unavailable. Please try again shortly."));
    EXPECT_TRUE(auth->isSignedIn());

    // A 401 to a later call leaves the stored session alone.
    server().addFault({{"path", "/api/app/account"}, {"status", 401}});
    run(auth->refreshAccount());
    EXPECT_TRUE(storedToken().has_value());

    // Anything but the service's own errors goes to the caller.
    server().addFault(
        {{"path", "/api/app/account"}, {"status", 200}, {"body", R"({"account":7})"}});
    EXPECT_TRUE(run(auth->refreshAccount()).otherError.has_value());

    server().addFault({{"path", "/api/app/usage"}, {"status", 500}});
    auto refreshed = run(auth->refreshUsage());
    EXPECT_TRUE(refreshed.value);
    EXPECT_EQ(auth->account(), account);
}

TEST_F(AuthProviderTest, SignOutClearsTheStoreEvenWhenTheServiceFails) {
    signIn();
    server().addFault({{"path", "/api/app/logout"}, {"status", 500}});
    run(auth->logout());
    EXPECT_FALSE(auth->isSignedIn());
    EXPECT_EQ(storedToken(), std::nullopt);
    EXPECT_EQ(auth->apiClient().token(), std::nullopt);
}

TEST_F(AuthProviderTest, AKeychainThatRefusesTheTokenStillSignsIn) {
    credentials->setFailing(true);
    signIn();
    EXPECT_TRUE(auth->isSignedIn());
    EXPECT_EQ(auth->errorMessage(), std::nullopt);
    run(auth->logout());
    EXPECT_FALSE(auth->isSignedIn());
}

// Waits on the event loop until `done` holds or `limit` has passed.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < until) {
        run(QCoro::sleepFor(10ms));
    }
    return done();
}

TEST_F(AuthProviderTest, ErrorsClearThemselvesAndAReplacedOneGetsItsOwnTime) {
    Timing timing;
    timing.errorDisplay = 1000ms;
    auth = makeProvider(qs(server().apiUrl()), timing);

    run(auth->verifySecurityPin(QStringLiteral("1")));
    const QString first = *auth->errorMessage();
    run(QCoro::sleepFor(600ms));
    run(auth->login(kDemo, QStringLiteral("wrong")));
    EXPECT_EQ(auth->errorMessage(), QStringLiteral("Invalid email or password."));
    // Past the first text's time, the second one still stands.
    run(QCoro::sleepFor(600ms));
    EXPECT_EQ(auth->errorMessage(), QStringLiteral("Invalid email or password."));
    const int before = notifications;
    EXPECT_TRUE(waitUntil([&] { return !auth->errorMessage(); }, 3s));
    EXPECT_EQ(notifications, before + 1) << "clearing notifies once";
    EXPECT_EQ(first, QStringLiteral("Your PIN request expired. Please sign in again."));
}

TEST_F(AuthProviderTest, NothingIsNotifiedAfterDisposal) {
    Timing timing;
    timing.errorDisplay = 100ms;
    auth = makeProvider(qs(server().apiUrl()), timing);
    server().addFault({{"path", "/api/app/login"}, {"delay_ms", 3000}});
    auto pending = auth->login(kDemo, kDemoPassword);
    QTimer::singleShot(100ms, [this] { auth->dispose(); });
    const int before = notifications;
    EXPECT_EQ(run(std::move(pending)).value, AuthLoginOutcome::failed);
    EXPECT_EQ(notifications, before);
    EXPECT_TRUE(auth->isDisposed());
    // The failure's error timer runs out after disposal without telling anyone.
    run(QCoro::sleepFor(300ms));
    EXPECT_EQ(notifications, before);
}

} // namespace
} // namespace velmora
