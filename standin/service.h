#pragma once

#include "fixture.h"
#include "validation.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace velmora::standin {

// One call of the app API, with the path below /api/app.
struct ApiRequest {
    std::string method;
    std::string path;
    std::map<std::string, std::string> query;
    std::string body;
    std::optional<std::string> authorization;
};

// The Velmora service as the app sees it: accounts, sessions, quota, catalogue and
// update rules, all in memory and seeded from a fixture. Thread-safe.
class Service {
public:
    explicit Service(Fixture fixture);

    // The website origin of sign-in links when the fixture names none.
    void setDefaultWebOrigin(std::string origin);

    Reply handle(const ApiRequest& request);

    // The website's one-time sign-in tokens: those /web-session hands out in its links,
    // and those issued here for an account's one-time marketplace link. A token is
    // spent by its first use, whatever the outcome. Redeeming opens a browser session
    // and returns its cookie value; nullopt when the token is unknown or spent, `email`
    // (when given) is not the token's account, or the account is suspended.
    std::optional<std::string> issueWebToken(const std::string& email);
    std::optional<std::string> redeemWebToken(const std::string& token,
                                              const std::optional<std::string>& email);
    // The e-mail address of the account signed in with this browser session cookie.
    std::optional<std::string> webSessionEmail(const std::string& cookie) const;

    void recordRequest(Json entry);
    // Everything a test may check; no token values.
    Json state() const;
    bool suspend(const std::string& email);
    // Back to the fixture's accounts; records and sessions are dropped.
    void reset();

private:
    struct Call;
    using Handler = Reply (Service::*)(Call&);
    struct Route {
        const char* method;
        const char* path;
        bool authenticated;
        Handler handler;
    };
    static const std::vector<Route>& routes();

    struct Session {
        std::int64_t id = 0;
        size_t account = 0;
        bool open = true;
        Json body;
    };
    struct PinChallenge {
        size_t account = 0;
        int triesLeft = 0;
    };
    struct State {
        std::vector<Account> accounts;
        std::map<std::string, size_t> tokens;
        std::map<std::string, PinChallenge> pinChallenges;
        std::map<std::string, size_t> webTokens;
        std::map<std::string, size_t> webSessions;
        std::vector<Session> sessions;
        std::int64_t nextSessionId = 1;
        Json connectionStats = Json::array();
        Json requests = Json::array();
    };

    Reply login(Call& call);
    Reply verifyPin(Call& call);
    Reply verifyEmail(Call& call);
    Reply resendVerification(Call& call);
    Reply account(Call& call);
    Reply logout(Call& call);
    Reply history(Call& call);
    Reply webSession(Call& call);
    Reply activeProxies(Call& call);
    Reply countries(Call& call);
    Reply locations(Call& call);
    Reply connect(Call& call);
    Reply disconnect(Call& call);
    Reply connectionStats(Call& call);
    Reply update(Call& call);

    std::optional<size_t> authenticate(const ApiRequest& request) const;
    std::optional<size_t> findAccount(const std::string& email) const;
    Session* findSession(std::int64_t id, size_t account);
    Reply signIn(size_t account);
    Json accountJson(const Account& account) const;
    const Json* findCountry(const std::string& code) const;
    // For a country served from the catalogue, whether its catalogue has the region and
    // city (the city in that region when one is given); fails the validator otherwise.
    bool placeAvailable(Validator& validator, const std::string& country,
                        const std::optional<std::string>& region,
                        const std::optional<std::string>& city) const;
    const Gateway* findGateway(const std::string& country, const std::string& protocol) const;
    std::string webOrigin() const;
    std::string randomToken();
    std::string randomCode();

    const Fixture fixture_;
    std::string defaultWebOrigin_;
    mutable std::mutex mutex_;
    State state_;
    std::random_device random_;
};

} // namespace velmora::standin
