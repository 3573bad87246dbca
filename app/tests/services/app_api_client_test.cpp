/*
 * Integration tests that run the API client against a local test server, which is shared by the
 * whole suite and reset before each test. Faults keyed by path change the status, body, content
 * type, delay or connection of the server's answer, and the server's state records every request
 * it received. Each test drives a client coroutine to completion with run() and inspects the
 * Outcome. An Outcome holds either a value, an apiError carrying the user message and HTTP status,
 * or an otherError for failures of another kind, such as a wrongly typed field. The tests cover
 * status-to-message mapping, body decoding, headers and token handling, revocation, transport
 * failures, the sign-in steps, answer parsing, the location-list size limit and keeping secrets
 * out of the logs.
 */
#include "log_capture.h"
#include "qt_printers.h"
#include "raw_tcp_server.h"
#include "self_signed_certificate.h"
#include "services/api_messages.h"
#include "services/app_api_client.h"
#include "standin_server.h"
#include "task_runner.h"

#include <QCoroTimer>
#include <QLoggingCategory>
#include <QTcpServer>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace velmora {
namespace {

using testing::LogCapture;
using testing::Outcome;
using testing::qs;
using testing::run;
using testing::StandinServer;
using namespace std::chrono_literals;

// Every transport failure, whether reset, timeout, refused connection, failed handshake or
// disposal, reports this text with status 0.
const QString kUnreachable = api::kServiceUnreachable;
// Calls made without a token fail with this text and status 401, without sending anything.
const QString kSignedOut = api::kSessionExpired;
// The text the test server answers with once an account is suspended. It contains the suspension
// phrase that marks access as revoked.
const QString kSuspended = QStringLiteral("Your account has been suspended. Contact support.");

// Faults that need exact bytes, such as Latin-1 bodies, pass them base64-encoded under
// body_base64, because the fault itself travels as JSON text.
std::string base64(const QByteArray& bytes) {
    return bytes.toBase64().toStdString();
}

// Bails out of the helper when there is no apiError, printing any otherError so a failure of the
// wrong kind is visible. Then it checks the message and the HTTP status; context labels the row
// when called in a loop.
template <typename T>
void expectFailure(const Outcome<T>& outcome, const QString& message, int status,
                   const std::string& context = {}) {
    ASSERT_TRUE(outcome.apiError.has_value())
        << context << (outcome.otherError ? " other error: " + *outcome.otherError : "");
    EXPECT_EQ(outcome.apiError->message(), message) << context;
    EXPECT_EQ(outcome.apiError->statusCode(), status) << context;
}

// One server object lives for the whole suite and is only reset per test, while every test builds
// a fresh client. The client's request limit is cut to 600 ms, so the 5 s delay faults below fail
// quickly.
class AppApiClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = std::make_unique<StandinServer>(); }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override {
        server_->reset();
        Timing timing;
        timing.serviceRequestLimit = 600ms;
        client_ = std::make_unique<AppApiClient>(qs(server_->apiUrl()), timing);
    }

    StandinServer& server() { return *server_; }
    AppApiClient& client() { return *client_; }

    // Signs in for real and keeps the session token in the client.
    void signIn(const char* email = "demo@velmora.test", const char* password = "demo-pass-2025") {
        // A PIN-protected account gets no result from login, so this helper only suits accounts
        // that sign in in one step.
        auto response = run(client().login(QString::fromUtf8(email), QString::fromUtf8(password)));
        ASSERT_TRUE(response.succeeded());
        ASSERT_TRUE(response.value->result);
        client().setToken(response.value->result->token);
    }

    void fault(nlohmann::ordered_json fault) { server().addFault(fault); }
    // The server state is read afresh on every call, so lastRequest() is the request under test
    // only when taken right after it.
    nlohmann::ordered_json requests() { return server().state()["requests"]; }
    nlohmann::ordered_json lastRequest() { return requests().back(); }

private:
    // Static so that the suite-level setup and teardown own it across all tests, while client_ is
    // rebuilt per test.
    static inline std::unique_ptr<StandinServer> server_;
    std::unique_ptr<AppApiClient> client_;
};

// A made-up token is enough here because each fault supplies the answer. Empty or non-object
// bodies fall back to a per-status default: 500, 502, 503 and 504 share the unavailable text, and
// unlisted statuses such as 302, 404 and 418 get the generic one. A usable message in the body
// replaces the default. A bare server error does not replace it, and neither does an empty first
// errors entry.
TEST_F(AppApiClientTest, FailedStatusesGetTheServiceMessageOrTheirDefault) {
    client().setToken(QStringLiteral("any-token"));
    struct Case {
        int status;
        std::string body;
        QString message;
    };
    const QString unavailable =
        QStringLiteral("Velmora is temporarily unavailable. Please try again shortly.");
    const QString notCompleted =
        QStringLiteral("The request could not be completed. Please try again.");
    const std::vector<Case> cases = {
        {401, "", QStringLiteral("Your app session has expired. Please sign in again.")},
        {403, "", QStringLiteral("This request is not allowed for your account.")},
        {422, "", QStringLiteral("Please check the information and try again.")},
        {429, "", QStringLiteral("Too many attempts. Please wait a moment and try again.")},
        {500, "", unavailable},
        {502, "<html>Bad gateway</html>", unavailable},
        {503, "", unavailable},
        {504, "", unavailable},
        {400, "[\"not an object\"]", notCompleted},
        {404, "", notCompleted},
        {501, "", notCompleted},
        {302, "", notCompleted},
        {418, "", notCompleted},
        {500, R"({"message":"  Server ERROR "})", unavailable},
        {500, R"({"message":"Payment provider is down."})",
         QStringLiteral("Payment provider is down.")},
        {422, R"({"message":" ","errors":{"email":["The email is taken.","Second."]}})",
         QStringLiteral("The email is taken.")},
        {422, R"({"errors":{"email":[""],"name":["Later."]}})",
         QStringLiteral("Please check the information and try again.")},
    };
    for (const auto& c : cases) {
        fault({{"path", "/api/app/account"}, {"status", c.status}, {"body", c.body}});
        expectFailure(run(client().account()), c.message, c.status,
                      std::to_string(c.status) + c.body);
    }
    // The 403 default is not revocation wording, so the token is kept.
    EXPECT_EQ(client().token(), QStringLiteral("any-token")) << "no message above revokes access";
}

// Calls that hand back raw JSON, such as history, turn empty or non-object answers into an empty
// object and succeed. account needs an account in the answer, so the same empty payload becomes an
// incomplete-answer error with status 500, even though the server sent 200.
TEST_F(AppApiClientTest, SuccessfulAnswersThatAreNotObjectsReadAsEmpty) {
    signIn();
    for (auto [status, body] :
         {std::pair{204, ""}, std::pair{200, "[1,2]"}, std::pair{200, "ok"}}) {
        fault({{"path", "/api/app/history"}, {"status", status}, {"body", body}});
        auto history = run(client().history());
        ASSERT_TRUE(history.succeeded()) << body;
        EXPECT_EQ(*history.value, Json::object()) << body;
    }
    fault({{"path", "/api/app/account"}, {"status", 200}, {"body", "[]"}});
    expectFailure(run(client().account()), QStringLiteral("The account response was incomplete."),
                  500);
}

// Status 409 has no message of its own, so the expected text can only come from the body. It
// matches only if the bytes were decoded with the right charset.
TEST_F(AppApiClientTest, BodiesAreDecodedByTheirCharacterSet) {
    signIn();
    const QString message = QStringLiteral("Café fermé");
    const QByteArray json = QStringLiteral(R"({"message":"Café fermé"})").toUtf8();
    const QByteArray latin1 = QStringLiteral(R"({"message":"Café fermé"})").toLatin1();
    struct Case {
        QByteArray body;
        std::string contentType;
    };
    for (const auto& c : std::vector<Case>{{json, "application/json"},
                                           {latin1, "text/plain"},
                                           {latin1, ""},
                                           {latin1, "application/json; charset=ISO-8859-1"},
                                           {json, "text/plain; charset=utf-8"}}) {
        fault({{"path", "/api/app/usage"},
               {"status", 409},
               {"body_base64", base64(c.body)},
               {"content_type", c.contentType}});
        expectFailure(run(client().usage()), message, 409, c.contentType);
    }
}

// The token from signIn must appear as a Bearer header on every call below.
TEST_F(AppApiClientTest, RequestsCarryHeadersTokenAndBody) {
    signIn();
    const QString token = *client().token();
    const std::string bearer = "Bearer " + token.toStdString();
    ASSERT_TRUE(run(client().account()).succeeded());
    auto account = lastRequest();
    EXPECT_EQ(account["method"], "GET");
    EXPECT_EQ(account["headers"]["Accept"], "application/json");
    EXPECT_EQ(account["headers"]["Content-Type"], "application/json");
    EXPECT_EQ(account["headers"]["Authorization"], bearer);

    // An unauthenticated call still carries the token that is set.
    ASSERT_TRUE(run(client().checkForUpdate()).succeeded());
    auto update = lastRequest();
    EXPECT_EQ(update["headers"]["Authorization"], bearer);
    EXPECT_EQ(update["query"],
              (nlohmann::ordered_json{{"platform", "macos"}, {"version_code", "5"}}));

    // A POST without a body sends an empty object, as UTF-8 JSON.
    ASSERT_TRUE(run(client().logout()).succeeded());
    auto logout = lastRequest();
    EXPECT_EQ(logout["body"], "{}");
    EXPECT_EQ(logout["headers"]["Content-Type"], "application/json; charset=utf-8");
    EXPECT_EQ(logout["headers"]["Authorization"], bearer);
    // logout clears the client's token, and the server's token count for the account drops to
    // zero.
    EXPECT_EQ(client().token(), std::nullopt);
    EXPECT_EQ(server().state()["tokens"]["demo@velmora.test"], 0);
}

// Without a token, every authenticated call fails with the session-expired text and 401 before any
// request is made, as the empty request record shows. drop discards each call's value so that all
// outcomes fit one vector of Outcome<std::monostate>; logout, disconnect and the stats update
// already yield no value.
TEST_F(AppApiClientTest, SignedOutCallsFailAtOnceAndSendNothing) {
    std::vector<Outcome<std::monostate>> outcomes;
    auto drop = [](auto task) -> QCoro::Task<> {
        co_await std::move(task);
    };
    outcomes.push_back(run(drop(client().account())));
    outcomes.push_back(run(drop(client().usage())));
    outcomes.push_back(run(client().logout()));
    outcomes.push_back(run(drop(client().history())));
    outcomes.push_back(run(drop(client().webSessionUrl(QStringLiteral("/wallet")))));
    outcomes.push_back(run(drop(client().activeProxies())));
    outcomes.push_back(run(drop(client().countries())));
    outcomes.push_back(run(drop(client().locations())));
    outcomes.push_back(run(drop(client().connect(ConnectRequest{}))));
    outcomes.push_back(run(client().disconnect(1)));
    outcomes.push_back(run(client().updateConnectionStats(QStringLiteral("1.2.3.4"), {}, 1)));
    for (size_t i = 0; i < outcomes.size(); ++i) {
        expectFailure(outcomes[i], kSignedOut, 401, "call " + std::to_string(i));
    }
    EXPECT_TRUE(requests().empty());
}

// On revocation the handler runs to the end of its 50 ms sleep before the failing call returns to
// its caller. The token is already cleared while the handler runs, and the events vector records
// this order.
TEST_F(AppApiClientTest, RevocationEndsTheSessionBeforeTheCallerSeesTheError) {
    signIn();
    std::vector<std::string> events;
    // Starts as a non-null marker, so the check below can tell "the handler saw no token" from
    // "the handler never ran".
    std::optional<QString> tokenDuringHandler = QStringLiteral("unset");
    client().setOnAccessRevoked([&](QString message) -> QCoro::Task<> {
        events.push_back("revoked: " + message.toStdString());
        tokenDuringHandler = client().token();
        co_await QCoro::sleepFor(50ms);
        events.push_back("handler done");
    });

    // A 403 that does not speak of revocation only fails.
    fault(
        {{"path", "/api/app/account"}, {"status", 403}, {"body", R"({"message":"Not for you."})"}});
    expectFailure(run(client().account()), QStringLiteral("Not for you."), 403);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(client().token().has_value());

    // Suspending the account makes the server answer usage with 403 and the suspension text.
    server().suspend("demo@velmora.test");
    auto outcome = run(client().usage());
    events.push_back("caller sees the error");
    expectFailure(outcome, kSuspended, 403);
    EXPECT_EQ(events, (std::vector<std::string>{"revoked: " + kSuspended.toStdString(),
                                                "handler done", "caller sees the error"}));
    EXPECT_EQ(tokenDuringHandler, std::nullopt);
    EXPECT_EQ(client().token(), std::nullopt);

    // The other revocation wordings, in any letter case.
    for (const char* message :
         {"Access from this NETWORK is restricted.", "This account is unavailable."}) {
        // The token is set again each round because the previous revocation cleared it.
        client().setToken(QStringLiteral("t"));
        events.clear();
        fault({{"path", "/api/app/history"},
               {"status", 403},
               {"body", nlohmann::ordered_json{{"message", message}}.dump()}});
        expectFailure(run(client().history()), QString::fromUtf8(message), 403, message);
        EXPECT_EQ(client().token(), std::nullopt) << message;
        // Two events, the handler's start and its end, show that the handler ran once.
        EXPECT_EQ(events.size(), 2u) << message;
    }
}

// A reset, an answer slower than the 600 ms limit and a refused connection all end as the
// unreachable text with status 0.
TEST_F(AppApiClientTest, ExchangesThatFailGiveStatusZero) {
    signIn();
    fault({{"path", "/api/app/account"}, {"reset", true}, {"status", 200}});
    expectFailure(run(client().account()), kUnreachable, 0, "reset");
    // The limit covers the whole exchange.
    fault({{"path", "/api/app/account"}, {"delay_ms", 5000}});
    expectFailure(run(client().account()), kUnreachable, 0, "delay");

    // Binding a listener and then closing it yields a local port with nothing listening behind it,
    // so the connection below is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    // This client has no token, which checkForUpdate does not need, so the refused connection is
    // what fails it.
    AppApiClient refused(QStringLiteral("http://127.0.0.1:%1/api/app").arg(port));
    expectFailure(run(refused.checkForUpdate()), kUnreachable, 0, "refused");
}

TEST_F(AppApiClientTest, DisposeEndsRequestsInFlight) {
    signIn();
    fault({{"path", "/api/app/account"}, {"delay_ms", 5000}});
    // A second client with default timing, so the fixture's 600 ms limit cannot be what ends the 5
    // s wait; only dispose can.
    AppApiClient patient(qs(server().apiUrl()));
    patient.setToken(client().token());
    auto pending = patient.account();
    QTimer::singleShot(100ms, [&patient] { patient.dispose(); });
    expectFailure(run(std::move(pending)), kUnreachable, 0, "in flight");
    expectFailure(run(patient.checkForUpdate()), kUnreachable, 0, "after dispose");
}

// A certificate the client cannot verify fails the handshake. That is reported like any other
// transport failure, as the unreachable text with status 0.
TEST(AppApiClientTls, SelfSignedCertificateIsRefused) {
    testing::SelfSignedCertificate certificate;
    StandinServer tls(StandinServer::Options{.tlsCertificate = certificate.certificatePath(),
                                             .tlsKey = certificate.keyPath()});
    ASSERT_TRUE(tls.baseUrl().starts_with("https://"));
    AppApiClient client(qs(tls.apiUrl()));
    expectFailure(run(client.checkForUpdate()), kUnreachable, 0);
    // The stand-in never saw the request: the handshake failed first.
    EXPECT_TRUE(tls.state()["requests"].empty());
}

// A PIN account's login yields no session, only a pin token, which verifySecurityPin trades for
// the account and session token. A wrong PIN is a 422 carrying the server's text. The email path
// resends a code, reads it from the server's recorded state and verifies with it.
TEST_F(AppApiClientTest, SignInWithSecurityPinAndEmailCode) {
    auto first =
        run(client().login(QStringLiteral("pin@velmora.test"), QStringLiteral("pin-pass-2025")));
    ASSERT_TRUE(first.succeeded());
    ASSERT_FALSE(first.value->result.has_value());
    const QString pinToken = first.value->pinToken.value_or(QString());
    ASSERT_FALSE(pinToken.isEmpty());

    expectFailure(run(client().verifySecurityPin(pinToken, QStringLiteral("0000"))),
                  QStringLiteral("The Security PIN is incorrect."), 422);
    auto verified = run(client().verifySecurityPin(pinToken, QStringLiteral("4821")));
    ASSERT_TRUE(verified.succeeded());
    EXPECT_EQ(verified.value->account.email, QStringLiteral("pin@velmora.test"));
    EXPECT_FALSE(verified.value->token.isEmpty());

    const QString email = QStringLiteral("unverified@velmora.test");
    ASSERT_TRUE(run(client().resendVerification(email)).succeeded());
    const std::string code = server().state()["verification_codes"]["unverified@velmora.test"];
    expectFailure(run(client().verifyEmail(email, QStringLiteral("000000"))),
                  QStringLiteral("The verification code is invalid or has expired."), 422);
    auto byCode = run(client().verifyEmail(email, qs(code)));
    ASSERT_TRUE(byCode.succeeded());
    EXPECT_EQ(byCode.value->account.email, email);
}

// Answers with status 200 that lack the parts a step needs become a 500 apiError with that step's
// incomplete message. A pin_required answer without a non-empty pin_token gets the PIN message. A
// pin_required that is not the boolean true falls through to the general login check. Fields of
// the wrong JSON type, such as a numeric token or an array account, surface as otherError instead.
TEST_F(AppApiClientTest, IncompleteSignInAnswers) {
    const QString pinIncomplete =
        QStringLiteral("The Security PIN response was incomplete. Please try again.");
    const QString loginIncomplete = QStringLiteral("The app login response was incomplete.");
    struct Case {
        std::string path;
        std::string body;
        std::optional<QString> message;
    };
    const std::vector<Case> cases = {
        {"/api/app/login", R"({"pin_required":true})", pinIncomplete},
        {"/api/app/login", R"({"pin_required":true,"pin_token":""})", pinIncomplete},
        {"/api/app/login", R"({"pin_required":"true","pin_token":"abc"})", loginIncomplete},
        {"/api/app/login", R"({"token":"t"})", loginIncomplete},
        {"/api/app/login", R"({"account":{}})", loginIncomplete},
        {"/api/app/verify-pin", R"({"token":"t"})", loginIncomplete},
        {"/api/app/verify-email", R"({"account":{"id":1}})",
         QStringLiteral("The email verification response was incomplete.")},
        {"/api/app/login", R"({"token":5,"account":{}})", std::nullopt},
        {"/api/app/login", R"({"token":"t","account":[]})", std::nullopt},
    };
    for (const auto& c : cases) {
        fault({{"path", c.path}, {"status", 200}, {"body", c.body}});
        // login yields a different value type, so only its two error fields are copied into an
        // AppLoginResult outcome to share the checks below.
        Outcome<AppLoginResult> outcome;
        if (c.path.ends_with("login")) {
            auto login = run(client().login(QStringLiteral("a@b.c"), QStringLiteral("p")));
            outcome.apiError = login.apiError;
            outcome.otherError = login.otherError;
        } else if (c.path.ends_with("verify-pin")) {
            outcome = run(client().verifySecurityPin(QStringLiteral("t"), QStringLiteral("1")));
        } else {
            outcome = run(client().verifyEmail(QStringLiteral("a@b.c"), QStringLiteral("1")));
        }
        if (c.message) {
            expectFailure(outcome, *c.message, 500, c.body);
        } else {
            EXPECT_TRUE(outcome.otherError.has_value()) << c.body << " must be a type error";
            EXPECT_FALSE(outcome.apiError.has_value()) << c.body;
        }
    }
    // Unlike the numeric session token above, a numeric pin_token is accepted and turned into its
    // decimal text.
    fault({{"path", "/api/app/login"},
           {"status", 200},
           {"body", R"({"pin_required":true,"pin_token":12345})"}});
    auto numeric = run(client().login(QStringLiteral("a@b.c"), QStringLiteral("p")));
    ASSERT_TRUE(numeric.succeeded());
    EXPECT_EQ(numeric.value->pinToken, QStringLiteral("12345"));
}

// account and usage both return the account read from the answer. A usage answer without an
// account is incomplete with 500, while an account field of the wrong type is an otherError.
TEST_F(AppApiClientTest, AccountAndUsageReadTheAccount) {
    signIn();
    // Member pointers let one loop run the same checks on both calls.
    for (auto read : {&AppApiClient::account, &AppApiClient::usage}) {
        auto account = run((client().*read)());
        ASSERT_TRUE(account.succeeded());
        EXPECT_EQ(account.value->id, 1001);
        EXPECT_EQ(account.value->name, QStringLiteral("Demo User"));
        EXPECT_DOUBLE_EQ(account.value->walletBalance, 42.5);
        EXPECT_TRUE(account.value->residential.hasPurchase);
        EXPECT_DOUBLE_EQ(account.value->residential.remainingGb, 6.75);
    }
    fault({{"path", "/api/app/usage"}, {"status", 200}, {"body", R"({"ok":true})"}});
    expectFailure(run(client().usage()), QStringLiteral("The usage response was incomplete."), 500);
    fault({{"path", "/api/app/account"}, {"status", 200}, {"body", R"({"account":"x"})"}});
    EXPECT_TRUE(run(client().account()).otherError.has_value());
}

// The web-session URL points at the site's sso page carrying a token, with the redirect path
// percent-encoded, so "/wallet" ends in %2Fwallet. An empty url in the answer is an error with
// status 500.
TEST_F(AppApiClientTest, WebSessionAndLists) {
    signIn();
    auto url = run(client().webSessionUrl(QStringLiteral("/wallet")));
    ASSERT_TRUE(url.succeeded());
    EXPECT_TRUE(url.value->startsWith(qs(server().baseUrl() + "/sso?token=")))
        << url.value->toStdString();
    EXPECT_TRUE(url.value->endsWith(QStringLiteral("redirect=%2Fwallet")));
    fault({{"path", "/api/app/web-session"}, {"status", 200}, {"body", R"({"url":""})"}});
    expectFailure(run(client().webSessionUrl(QStringLiteral("/wallet"))),
                  QStringLiteral("The secure website session could not be created."), 500);

    auto leases = run(client().activeProxies());
    ASSERT_TRUE(leases.succeeded());
    ASSERT_EQ(leases.value->size(), 2);
    EXPECT_TRUE(leases.value->front().isLease);
    EXPECT_EQ(leases.value->front().id, QStringLiteral("lease-701"));

    auto countries = run(client().countries());
    ASSERT_TRUE(countries.succeeded());
    EXPECT_EQ(countries.value->front().countryCode, QStringLiteral("US"));
    auto locations = run(client().locations());
    ASSERT_TRUE(locations.succeeded());
    EXPECT_EQ(locations.value->size(), countries.value->size());

    fault(
        {{"path", "/api/app/countries"}, {"status", 200}, {"body", R"({"countries":{"US":"x"}})"}});
    // A countries field that is an object rather than an array gives an empty list, not an error.
    EXPECT_EQ(run(client().countries()).value->size(), 0);
    // Only object entries are kept, and codes are upper-cased. From these five entries the plain
    // string, the number and null are skipped, leaving US and FR.
    fault({{"path", "/api/app/countries"},
           {"status", 200},
           {"body", R"({"countries":[{"code":"us"},"DE",5,null,{"code":"FR","name":"France"}]})"}});
    auto mixed = run(client().countries());
    ASSERT_TRUE(mixed.succeeded());
    ASSERT_EQ(mixed.value->size(), 2);
    EXPECT_EQ(mixed.value->at(0).countryCode, QStringLiteral("US"));
    EXPECT_EQ(mixed.value->at(1).country, QStringLiteral("France"));
}

// The location list is the one answer with a size limit; one at the limit is read,
// one byte more is refused, whether its size is announced or not.
class LocationListLimit : public AppApiClientTest {
protected:
    static constexpr qint64 kLimit = AppApiClient::kLocationsAnswerLimit;

    // A location list of one country padded with blanks to `size` bytes.
    static std::string listOfSize(qint64 size) {
        std::string body = R"({"locations":[{"code":"US","name":"United States"}]})";
        // resize pads with spaces, which JSON allows after the closing brace, so every size still
        // parses to one country. size must not be below the base body's length, or resize would
        // cut the JSON.
        body.resize(static_cast<size_t>(size), ' ');
        return body;
    }

    // A client with room to take in 32 MiB under the sanitizers.
    std::unique_ptr<AppApiClient> patientClient(const std::string& apiUrl) {
        Timing timing;
        // 20 s gives the client room to take in 32 MiB under the sanitizers, as the existing note
        // says, far above the fixture's 600 ms.
        timing.serviceRequestLimit = 20s;
        auto patient = std::make_unique<AppApiClient>(qs(apiUrl), timing);
        patient->setToken(QStringLiteral("any-token"));
        return patient;
    }
};

// Exactly kLimit bytes parse. One byte more fails with the too-large message, yet keeps the 200
// status the server sent.
TEST_F(LocationListLimit, AnAnnouncedSizeOverTheLimitIsRefused) {
    auto patient = patientClient(server().apiUrl());
    fault({{"path", "/api/app/locations"}, {"status", 200}, {"body", listOfSize(kLimit)}});
    auto atLimit = run(patient->locations());
    ASSERT_TRUE(atLimit.succeeded());
    EXPECT_EQ(atLimit.value->size(), 1);

    fault({{"path", "/api/app/locations"}, {"status", 200}, {"body", listOfSize(kLimit + 1)}});
    expectFailure(run(patient->locations()), AppApiClient::kLocationsTooLarge, 200);

    // Other answers keep having no limit.
    fault({{"path", "/api/app/history"}, {"status", 200}, {"body", listOfSize(kLimit + 1)}});
    auto history = run(patient->history());
    ASSERT_TRUE(history.succeeded());
    EXPECT_TRUE(history.value->contains("locations"));
}

TEST_F(LocationListLimit, AnUnannouncedBodyIsRefusedOnceItPassesTheLimit) {
    // No length and a connection that stays open: only counting what arrives ends it.
    testing::RawTcpServer endless(testing::RawTcpServer::Behaviour::answer,
                                  "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n" +
                                      listOfSize(kLimit + 1024 * 1024));
    auto patient = patientClient("http://127.0.0.1:" + std::to_string(endless.port()) + "/api/app");
    expectFailure(run(patient->locations()), AppApiClient::kLocationsTooLarge, 200);
}

// The connect body drops the blank city, trims the state and sends the previous port because it
// lies in the allowed range. The grant echoes host, port, protocol, username, country and target
// state.
TEST_F(AppApiClientTest, ConnectStatisticsAndDisconnect) {
    signIn();
    ConnectRequest request{
        .countryCode = QStringLiteral("US"),
        .clientIp = QStringLiteral("203.0.113.9"),
        .protocol = QStringLiteral("socks5"),
        .rotation = QStringLiteral("sticky"),
        .durationHours = 6,
        .lifetime = QStringLiteral("30m"),
        .stateCode = QStringLiteral(" TX "),
        .cityCode = QStringLiteral(""),
        .sessionKey = QStringLiteral("k1"),
        .previousProxyPort = 51250,
    };
    auto grant = run(client().connect(request));
    ASSERT_TRUE(grant.succeeded()) << (grant.apiError ? grant.apiError->what() : "");
    EXPECT_EQ(lastRequest()["body"],
              R"({"country":"US","platform":"velmora-vpn","client_ip":"203.0.113.9",)"
              R"("protocol":"socks5","rotation":"sticky","duration_hours":6,"lifetime":"30m",)"
              R"("state":"TX","session":"k1","previous_proxy_port":51250})");
    EXPECT_EQ(grant.value->host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(grant.value->port, 51202);
    EXPECT_EQ(grant.value->protocol, QStringLiteral("socks5"));
    EXPECT_EQ(grant.value->username, QStringLiteral("velmora-res"));
    EXPECT_EQ(grant.value->country.countryCode, QStringLiteral("US"));
    EXPECT_EQ(grant.value->targetState, QStringLiteral("TX"));
    const qint64 id = grant.value->sessionId;

    // The ISP is sent trimmed and left out when blank, as the two recorded stats entries show.
    ASSERT_TRUE(run(client().updateConnectionStats(QStringLiteral("198.51.100.4"),
                                                   QStringLiteral("  Example ISP "), id))
                    .succeeded());
    ASSERT_TRUE(run(client().updateConnectionStats(QStringLiteral("198.51.100.4"),
                                                   QStringLiteral("  "), id))
                    .succeeded());
    ASSERT_TRUE(run(client().disconnect(id)).succeeded());

    auto state = server().state();
    EXPECT_EQ(state["connection_stats"][0].dump(),
              R"({"session_id":)" + std::to_string(id) +
                  R"(,"external_ip":"198.51.100.4","isp":"Example ISP"})");
    EXPECT_EQ(state["connection_stats"][1].dump(),
              R"({"session_id":)" + std::to_string(id) + R"(,"external_ip":"198.51.100.4"})");
    EXPECT_EQ(state["sessions"][0]["open"], false);

    // An answer holding only session_id 9.7 still succeeds. The id is cut to 9, host and port stay
    // empty and zero, and protocol falls back to the request's socks5.
    fault({{"path", "/api/app/connect"}, {"status", 200}, {"body", R"({"session_id":9.7})"}});
    auto bare = run(client().connect(request));
    ASSERT_TRUE(bare.succeeded());
    EXPECT_EQ(bare.value->sessionId, 9);
    EXPECT_EQ(bare.value->host, QString());
    EXPECT_EQ(bare.value->port, 0);
    EXPECT_EQ(bare.value->protocol, QStringLiteral("socks5"));
}

// Logout clears the token whatever happens on the wire, yet still reports the failure with its
// usual message and status.
TEST_F(AppApiClientTest, LogoutClearsTheTokenEvenWhenItFails) {
    struct Case {
        nlohmann::ordered_json fault;
        QString message;
        int status;
    };
    // The reset comes first, on a fresh connection: on a kept-alive one the network
    // layer takes a reset before any answer for a stale connection and sends again.
    const std::vector<Case> cases = {
        {{{"path", "/api/app/logout"}, {"reset", true}}, kUnreachable, 0},
        {{{"path", "/api/app/logout"}, {"status", 500}},
         QStringLiteral("Velmora is temporarily unavailable. Please try again shortly."),
         500},
    };
    for (const auto& c : cases) {
        client().setToken(QStringLiteral("t"));
        fault(c.fault);
        expectFailure(run(client().logout()), c.message, c.status);
        EXPECT_EQ(client().token(), std::nullopt);
    }
}

// Each client gets a coroutine that supplies the build number to send, and the server's offer
// depends on it. Build 2 gets a forced update, 4 an optional one, and 5 none. "build-x" is sent as
// 5 and therefore gets none.
TEST_F(AppApiClientTest, UpdateCheckSendsTheInstalledBuildNumber) {
    struct Case {
        QString rawBuild;
        std::string sent;
        std::optional<bool> forced; // nullopt: no update offered
    };
    const std::vector<Case> cases = {
        {QStringLiteral("2"), "2", true},
        {QStringLiteral("0004"), "4", false},
        {QStringLiteral("5"), "5", std::nullopt},
        {QStringLiteral("build-x"), "5", std::nullopt},
    };
    for (const auto& c : cases) {
        AppApiClient client(qs(server().apiUrl()), Timing{},
                            [raw = c.rawBuild]() -> QCoro::Task<QString> {
                                co_return api::installedBuildNumber(raw);
                            });
        auto update = run(client.checkForUpdate());
        ASSERT_TRUE(update.succeeded()) << c.sent;
        EXPECT_EQ(lastRequest()["query"]["version_code"], c.sent);
        EXPECT_EQ(update.value->has_value(), c.forced.has_value()) << c.sent;
        // Details are compared only when an update was both offered and expected.
        if (*update.value && c.forced) {
            EXPECT_EQ((*update.value)->forceUpdate, *c.forced);
            EXPECT_EQ((*update.value)->versionName, QStringLiteral("1.0.0"));
            EXPECT_TRUE((*update.value)->downloadUrl.endsWith(QStringLiteral(".dmg")));
        }
    }
}

// Runs a full PIN sign-in and a web-session request under LogCapture. Then it checks that no
// captured line holds the password, pin token, PIN, session token or web-session URL; the URL
// counts because it carries a token.
TEST_F(AppApiClientTest, LogsNeverCarrySecrets) {
    QStringList secrets;
    {
        LogCapture capture;
        auto first = run(
            client().login(QStringLiteral("pin@velmora.test"), QStringLiteral("pin-pass-2025")));
        ASSERT_TRUE(first.succeeded());
        auto session =
            run(client().verifySecurityPin(*first.value->pinToken, QStringLiteral("4821")));
        ASSERT_TRUE(session.succeeded());
        client().setToken(session.value->token);
        auto url = run(client().webSessionUrl(QStringLiteral("/wallet")));
        ASSERT_TRUE(url.succeeded());
        secrets = {QStringLiteral("pin-pass-2025"), *first.value->pinToken, QStringLiteral("4821"),
                   session.value->token, *url.value};
        // The capture must hold lines, or the secret check below would pass with nothing to look
        // at.
        EXPECT_FALSE(LogCapture::lines().isEmpty()) << "the client logs its requests";
    }
    // The captured lines stay readable after the capture's scope has ended, so the check runs on
    // the complete set.
    for (const QString& line : LogCapture::lines()) {
        for (const QString& secret : secrets) {
            EXPECT_FALSE(line.contains(secret)) << line.toStdString();
        }
    }
}

} // namespace
} // namespace velmora
