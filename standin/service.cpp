/*
 * Runs the app API in memory behind a single mutex, so requests are handled one at a time. handle
 * checks the request's path and method against a fixed route table and parses the body. For
 * protected routes it also resolves a bearer token to an account, then calls a member handler with
 * a Call that carries the request, the parsed body and the account's index. Every handler reads or
 * changes state_, which reset rebuilds from the fixture. Accounts are always referred to by their
 * index in state_.accounts, and only reset replaces that vector, so stored indexes stay valid
 * until the next reset. Sign-in runs through login, then verifyPin or verifyEmail, and ends in
 * signIn, which issues the bearer token. The public web-token, record, suspend and state calls
 * take the same mutex, so the private helpers assume it is already held.
 */
#include "service.h"

#include <algorithm>
#include <cstdlib>

#include <arpa/inet.h>

namespace velmora::standin {

namespace {

// Reply texts shared by several handlers; kSuspended is returned both by handle for every
// protected route and by the sign-in handlers.
constexpr const char* kSuspended = "Your account has been suspended. Contact support.";
constexpr const char* kInvalidCredentials = "Invalid email or password.";
constexpr const char* kVerifyEmail =
    "Please verify your email address. We sent a new verification code to your email.";
constexpr const char* kPinIncorrect = "The Security PIN is incorrect.";
constexpr const char* kPinExpired = "Your Security PIN request has expired. Please sign in again.";
constexpr const char* kCodeInvalid = "The verification code is invalid or has expired.";
constexpr const char* kNoPurchase =
    "You have not purchased residential data yet. Buy data to connect.";
constexpr const char* kNoDataLeft =
    "You do not have residential data left. Buy more data to connect.";
// A challenge survives four wrong PINs; the fifth wrong one erases it, so a sixth attempt with the
// same pin_token gets kPinExpired instead of kPinIncorrect.
constexpr int kPinTries = 5;
// Inclusive bounds for previous_proxy_port in connect; the validation message repeats both
// numbers, so they must change together.
constexpr std::int64_t kLowestProxyPort = 51200;
constexpr std::int64_t kHighestProxyPort = 51250;

// Lowercases a copy byte by byte; the unsigned char parameter keeps std::tolower defined for bytes
// above 127. Used for case-insensitive e-mail and "Bearer " comparisons.
std::string lowerCase(std::string value) {
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return value;
}

// The framework behind the real service reads an unreadable or non-object body as
// no input at all; validation then reports the missing fields.
Json parseBody(const std::string& body) {
    // With exceptions disabled, a bad body yields a discarded value, which is not an object, so it
    // becomes the empty object just as a JSON array or number body does.
    Json parsed = Json::parse(body, nullptr, false);
    return parsed.is_object() ? parsed : Json::object();
}

// Quota figures may be numbers or numeric texts.
double amount(const Json& value) {
    if (value.is_number()) {
        return value.get<double>();
    }
    if (value.is_string()) {
        const std::string text = value.get<std::string>();
        char* end = nullptr;
        const double parsed = std::strtod(text.c_str(), &end);
        return end != text.c_str() ? parsed : 0;
    }
    return 0;
}

// Keeps letters, digits and "-_.~" and writes every other byte as %XX with uppercase hex, so
// "/billing?x=1" becomes "%2Fbilling%3Fx%3D1" and a space becomes "%20".
std::string percentEncoded(const std::string& value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string result;
    for (unsigned char c : value) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            result += static_cast<char>(c);
        } else {
            result += '%';
            result += kHex[c >> 4];
            result += kHex[c & 0x0F];
        }
    }
    return result;
}

bool isIpv4(const std::string& text) {
    in_addr address{};
    return ::inet_pton(AF_INET, text.c_str(), &address) == 1;
}

// Accepts an optional leading minus followed only by digits, at most 18 characters in all, so
// std::stoll cannot overflow. "", "-", "+5", "1.0" and " 5" give nullopt; "007" gives 7.
std::optional<std::int64_t> wholeNumberText(const std::string& text) {
    const size_t digits = text.starts_with("-") ? 1 : 0;
    if (text.size() == digits || text.size() > 18 ||
        !std::all_of(text.begin() + static_cast<long>(digits), text.end(),
                     [](unsigned char c) { return std::isdigit(c); })) {
        return std::nullopt;
    }
    return std::stoll(text);
}

// An absent value becomes JSON null, so the key is still present in the connect answer.
Json orNull(const std::optional<std::string>& value) {
    return value ? Json(*value) : Json();
}

} // namespace

// request is a reference that is only valid during handle. body is always an object. account is
// set only on authenticated routes and stays 0 for the others.
struct Service::Call {
    const ApiRequest& request;
    Json body;
    size_t account = 0;
};

Service::Service(Fixture fixture)
    : fixture_(std::move(fixture)) {
    // Runs after fixture_ is initialised, because reset copies the fixture's accounts and first
    // session id.
    reset();
}

void Service::setDefaultWebOrigin(std::string origin) {
    std::lock_guard lock(mutex_);
    // Locked because webOrigin reads this value inside handle and the web-token calls, which may
    // run on other threads.
    defaultWebOrigin_ = std::move(origin);
}

// Drops tokens, PIN challenges, web tokens, browser sessions, proxy sessions, stats and request
// records. Copying the accounts again undoes suspensions, verifications and codes, and session ids
// restart at the fixture's first id.
void Service::reset() {
    std::lock_guard lock(mutex_);
    state_ = State{};
    state_.accounts = fixture_.accounts;
    state_.nextSessionId = fixture_.firstSessionId;
}

// Built once on first use. Paths must match exactly, and "/usage" shares the account handler. The
// bool makes handle require a valid bearer token before the handler runs.
const std::vector<Service::Route>& Service::routes() {
    static const std::vector<Route> table{
        {"POST", "/login", false, &Service::login},
        {"POST", "/verify-pin", false, &Service::verifyPin},
        {"POST", "/verify-email", false, &Service::verifyEmail},
        {"POST", "/resend-verification", false, &Service::resendVerification},
        {"GET", "/account", true, &Service::account},
        {"GET", "/usage", true, &Service::account},
        {"POST", "/logout", true, &Service::logout},
        {"GET", "/history", true, &Service::history},
        {"POST", "/web-session", true, &Service::webSession},
        {"GET", "/active-proxies", true, &Service::activeProxies},
        {"GET", "/countries", true, &Service::countries},
        {"GET", "/locations", true, &Service::locations},
        {"POST", "/connect", true, &Service::connect},
        {"POST", "/disconnect", true, &Service::disconnect},
        {"POST", "/connection-stats", true, &Service::connectionStats},
        {"GET", "/update", false, &Service::update},
    };
    return table;
}

Reply Service::handle(const ApiRequest& request) {
    std::lock_guard lock(mutex_);
    // Tells 405 from 404: POST /account matches a path but not its method and gets 405, while GET
    // /nope matches no path and gets 404.
    bool knownPath = false;
    for (const Route& route : routes()) {
        if (request.path != route.path) {
            continue;
        }
        knownPath = true;
        if (request.method != route.method) {
            continue;
        }
        // The body is parsed for every matched route, GET included, before authentication.
        Call call{request, parseBody(request.body)};
        if (route.authenticated) {
            auto account = authenticate(request);
            if (!account) {
                return message(401, "Unauthenticated.");
            }
            // Checked on every protected call, so tokens issued before a suspension stay in the
            // map but get 403 from then on.
            if (state_.accounts[*account].suspended) {
                return message(403, kSuspended);
            }
            call.account = *account;
        }
        return (this->*route.handler)(call);
    }
    if (knownPath) {
        return message(405, "The " + request.method + " method is not supported for this route.");
    }
    return message(404, "Not found.");
}

std::optional<size_t> Service::authenticate(const ApiRequest& request) const {
    if (!request.authorization) {
        return std::nullopt;
    }
    const std::string& header = *request.authorization;
    // The scheme is case-insensitive but the token is not. "bearer abc" looks up "abc", and a bare
    // "Bearer " of seven characters is rejected.
    if (header.size() <= 7 || lowerCase(header.substr(0, 7)) != "bearer ") {
        return std::nullopt;
    }
    auto found = state_.tokens.find(header.substr(7));
    if (found == state_.tokens.end()) {
        return std::nullopt;
    }
    return found->second;
}

// Linear, case-insensitive scan; if the fixture holds two addresses that differ only in case, the
// first one wins.
std::optional<size_t> Service::findAccount(const std::string& email) const {
    const std::string wanted = lowerCase(email);
    for (size_t i = 0; i < state_.accounts.size(); ++i) {
        if (lowerCase(state_.accounts[i].email) == wanted) {
            return i;
        }
    }
    return std::nullopt;
}

// Matching the owner as well means another account's session id reads as not found. Closed
// sessions are still found.
Service::Session* Service::findSession(std::int64_t id, size_t account) {
    for (Session& session : state_.sessions) {
        if (session.id == id && session.account == account) {
            return &session;
        }
    }
    return nullptr;
}

Json Service::accountJson(const Account& account) const {
    Json json{{"id", account.id}};
    // name is left out when null; the other fields are always present.
    if (!account.name.is_null()) {
        json["name"] = account.name;
    }
    json["email"] = account.email;
    json["email_verified"] = account.emailVerified;
    json["wallet_balance"] = account.walletBalance;
    json["residential"] = account.residential;
    return json;
}

Reply Service::signIn(size_t account) {
    const std::string token = randomToken();
    // Each sign-in adds a new token, and the account's earlier tokens stay valid until logout or
    // reset.
    state_.tokens[token] = account;
    return Reply{200, Json{{"token", token}, {"account", accountJson(state_.accounts[account])}}};
}

std::string Service::randomToken() {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // sizeof counts the terminating NUL, so the upper bound 61 covers exactly the 62 letters and
    // digits.
    std::uniform_int_distribution<size_t> pick(0, sizeof kAlphabet - 2);
    std::string token;
    for (int i = 0; i < 40; ++i) {
        token += kAlphabet[pick(random_)];
    }
    return token;
}

std::string Service::randomCode() {
    std::uniform_int_distribution<int> digit(0, 9);
    std::string code;
    for (int i = 0; i < 6; ++i) {
        code += static_cast<char>('0' + digit(random_));
    }
    return code;
}

std::string Service::webOrigin() const {
    // The fixture's origin wins; the default is empty until setDefaultWebOrigin is called.
    return fixture_.webOrigin.value_or(defaultWebOrigin_);
}

Reply Service::login(Call& call) {
    Validator validator(call.body);
    auto email = validator.requiredText("email");
    auto password = validator.requiredText("password", false);
    if (validator.failed()) {
        return validator.reply();
    }
    // An unknown e-mail and a wrong password give the same 401. After that the order is
    // suspension, then e-mail verification, then PIN.
    auto index = findAccount(*email);
    if (!index || state_.accounts[*index].password != *password) {
        return message(401, kInvalidCredentials);
    }
    Account& account = state_.accounts[*index];
    if (account.suspended) {
        return message(403, kSuspended);
    }
    if (!account.emailVerified) {
        // Every login of an unverified account replaces the code, so only the latest code
        // verifies.
        account.verificationCode = randomCode();
        return message(403, kVerifyEmail);
    }
    if (account.pin) {
        const std::string pinToken = randomToken();
        // Each login with a PIN opens its own challenge under a fresh token; earlier challenges
        // stay live until spent or reset.
        state_.pinChallenges[pinToken] = PinChallenge{*index, kPinTries};
        return Reply{200, Json{{"pin_required", true}, {"pin_token", pinToken}}};
    }
    return signIn(*index);
}

Reply Service::verifyPin(Call& call) {
    Validator validator(call.body);
    auto pinToken = validator.requiredText("pin_token");
    auto pin = validator.requiredText("pin");
    if (validator.failed()) {
        return validator.reply();
    }
    auto challenge = state_.pinChallenges.find(*pinToken);
    if (challenge == state_.pinChallenges.end()) {
        return message(422, kPinExpired);
    }
    const size_t index = challenge->second.account;
    if (state_.accounts[index].pin != *pin) {
        // A wrong PIN costs one try; the challenge is erased when tries reach zero.
        if (--challenge->second.triesLeft == 0) {
            state_.pinChallenges.erase(challenge);
        }
        return message(422, kPinIncorrect);
    }
    // A correct PIN also spends the challenge, so each pin_token signs in at most once.
    state_.pinChallenges.erase(challenge);
    // Checked after the PIN because the account may have been suspended between login and this
    // call.
    if (state_.accounts[index].suspended) {
        return message(403, kSuspended);
    }
    return signIn(index);
}

Reply Service::verifyEmail(Call& call) {
    Validator validator(call.body);
    auto email = validator.requiredText("email");
    auto code = validator.requiredText("code");
    if (validator.failed()) {
        return validator.reply();
    }
    auto index = findAccount(*email);
    // An already verified account gets the same answer as a wrong code. Success signs in directly,
    // without any PIN challenge.
    if (!index || state_.accounts[*index].emailVerified ||
        state_.accounts[*index].verificationCode != *code) {
        return message(422, kCodeInvalid);
    }
    Account& account = state_.accounts[*index];
    if (account.suspended) {
        return message(403, kSuspended);
    }
    account.emailVerified = true;
    account.verificationCode.reset();
    return signIn(*index);
}

Reply Service::resendVerification(Call& call) {
    Validator validator(call.body);
    auto email = validator.requiredText("email");
    if (validator.failed()) {
        return validator.reply();
    }
    auto index = findAccount(*email);
    if (!index) {
        // Both failures are reported as field errors on "email" through the validator rather than
        // as a plain message.
        validator.fail("email", "We could not find an account with that email address.");
        return validator.reply();
    }
    Account& account = state_.accounts[*index];
    if (account.emailVerified) {
        validator.fail("email", "This email address is already verified.");
        return validator.reply();
    }
    account.verificationCode = randomCode();
    return message(200, "A new verification code has been sent.");
}

Reply Service::account(Call& call) {
    return Reply{200, Json{{"account", accountJson(state_.accounts[call.account])}}};
}

Reply Service::logout(Call& call) {
    // The route is authenticated, so authorization is present and starts with the seven-character
    // scheme; only this one token is removed.
    state_.tokens.erase(call.request.authorization->substr(7));
    return message(200, "Signed out.");
}

Reply Service::history(Call& call) {
    return Reply{200, Json{{"sessions", state_.accounts[call.account].history}}};
}

Reply Service::webSession(Call& call) {
    Validator validator(call.body);
    auto target = validator.requiredText("target");
    if (validator.failed()) {
        return validator.reply();
    }
    const std::string token = randomToken();
    // Shares the map with issueWebToken, so redeemWebToken spends links from either source. A
    // target of "/billing" gives origin + "/sso?token=…&redirect=%2Fbilling".
    state_.webTokens[token] = call.account;
    const std::string url =
        webOrigin() + "/sso?token=" + token + "&redirect=" + percentEncoded(*target);
    return Reply{200, Json{{"url", url}}};
}

Reply Service::activeProxies(Call& call) {
    return Reply{200, Json{{"proxies", state_.accounts[call.account].staticLeases}}};
}

Reply Service::countries(Call&) {
    return Reply{200, Json{{"countries", fixture_.countries}}};
}

Reply Service::locations(Call&) {
    // Sends the fixture's locations text through the reply's text field unchanged, with no JSON
    // body.
    return Reply{200, Json(), fixture_.locationsAnswer};
}

// Codes are compared after uppercasing both sides; entries that are not objects or lack a string
// "code" are skipped.
const Json* Service::findCountry(const std::string& code) const {
    for (const Json& entry : fixture_.countries) {
        if (entry.is_object() && entry.value("code", Json()).is_string() &&
            upperCase(entry["code"].get<std::string>()) == upperCase(code)) {
            return &entry;
        }
    }
    return nullptr;
}

bool Service::placeAvailable(Validator& validator, const std::string& country,
                             const std::optional<std::string>& region,
                             const std::optional<std::string>& city) const {
    const PlaceIndex& places = fixture_.places;
    // A country without catalogue coverage accepts any region and city.
    if (!places.covers(country)) {
        return true;
    }
    const bool regionKnown = !region || places.hasRegion(country, *region);
    if (!regionKnown) {
        validator.fail("state", "The selected state is not available.");
    }
    // An unknown region cannot narrow the city down: it is looked for in the whole country.
    if (city && !places.hasCity(country, regionKnown ? region : std::nullopt, *city)) {
        validator.fail("city", "The selected city is not available.");
    }
    return !validator.failed();
}

// A country's own gateways are tried first. If the country is listed but has no gateway for this
// protocol, the shared table is used. nullptr means neither has one.
const Gateway* Service::findGateway(const std::string& country, const std::string& protocol) const {
    for (const auto& [code, gateways] : fixture_.countryGateways) {
        if (upperCase(code) != upperCase(country)) {
            continue;
        }
        if (auto found = gateways.find(protocol); found != gateways.end()) {
            return &found->second;
        }
    }
    auto found = fixture_.gateways.find(protocol);
    return found == fixture_.gateways.end() ? nullptr : &found->second;
}

Reply Service::connect(Call& call) {
    // Every field error is collected before any business rule runs. After that the order is
    // purchase, remaining data, country, place and gateway, and the first failure answers.
    Validator validator(call.body);
    auto country = validator.requiredText("country");
    // platform and lifetime are only validated; they are kept in the stored session body, not in
    // the answer.
    validator.requiredText("platform");
    auto clientIp = validator.requiredText("client_ip");
    if (clientIp && !isIpv4(*clientIp)) {
        validator.fail("client_ip", "The client ip field must be a valid IPv4 address.");
    }
    auto protocol = validator.requiredChoice("protocol", {"socks5", "http", "https"});
    auto rotation = validator.requiredChoice("rotation", {"sticky", "rotating"});
    auto duration = validator.requiredInteger("duration_hours");
    // Only 1, 6, 12 and 24 hours are accepted.
    if (duration && *duration != 1 && *duration != 6 && *duration != 12 && *duration != 24) {
        validator.fail("duration_hours", "The selected duration hours is invalid.");
    }
    validator.requiredChoice("lifetime", {"10m", "30m", "1h", "2h", "6h", "12h", "1d", "3d", "7d"});
    auto region = validator.optionalText("state");
    auto city = validator.optionalText("city");
    auto stickySession = validator.optionalText("session");
    auto previousPort = validator.optionalInteger("previous_proxy_port");
    if (previousPort && (*previousPort < kLowestProxyPort || *previousPort > kHighestProxyPort)) {
        validator.fail("previous_proxy_port",
                       "The previous proxy port field must be between 51200 and 51250.");
    }
    if (validator.failed()) {
        return validator.reply();
    }

    const Json& residential = state_.accounts[call.account].residential;
    // has_purchase must be JSON true itself; "true" or 1 counts as not purchased.
    const bool purchased =
        residential.is_object() && residential.value("has_purchase", Json()) == Json(true);
    if (!purchased) {
        return message(403, kNoPurchase);
    }
    // A missing or unreadable remaining_gb counts as 0 and gives kNoDataLeft, as do "0" and -1.
    if (amount(residential.value("remaining_gb", Json())) <= 0) {
        return message(403, kNoDataLeft);
    }
    const Json* countryEntry = findCountry(*country);
    if (countryEntry == nullptr) {
        validator.fail("country", "The selected country is not available.");
        return validator.reply();
    }
    if (!placeAvailable(validator, *country, region, city)) {
        return validator.reply();
    }
    const Gateway* gateway = findGateway(*country, *protocol);
    if (gateway == nullptr) {
        return message(503, "No residential gateway is available for this protocol right now.");
    }

    // Ids come from a counter and are never reused, even after a disconnect; the whole request
    // body is stored with the session.
    const std::int64_t sessionId = state_.nextSessionId++;
    state_.sessions.push_back(Session{sessionId, call.account, true, call.body});
    return Reply{
        200, Json{{"session_id", sessionId},
                  {"country",
                   {{"code", upperCase(*country)}, {"name", countryEntry->value("name", Json())}}},
                  {"connection",
                   {{"host", gateway->host},
                    {"port", gateway->port},
                    {"protocol", *protocol},
                    {"username", gateway->username},
                    {"password", gateway->password},
                    {"rotation", *rotation},
                    {"duration_hours", *duration},
                    {"session", orNull(stickySession)}}},
                  {"target_state", orNull(region)},
                  {"target_city", orNull(city)},
                  {"remaining_gb", residential.value("remaining_gb", Json())}}};
}

Reply Service::disconnect(Call& call) {
    Validator validator(call.body);
    auto sessionId = validator.requiredInteger("session_id");
    if (validator.failed()) {
        return validator.reply();
    }
    Session* session = findSession(*sessionId, call.account);
    if (session == nullptr) {
        return message(404, "This session was not found.");
    }
    // Disconnecting a session that is already closed still answers 200.
    session->open = false;
    return message(200, "Session disconnected.");
}

Reply Service::connectionStats(Call& call) {
    Validator validator(call.body);
    auto sessionId = validator.requiredInteger("session_id");
    validator.requiredText("external_ip");
    validator.optionalText("isp");
    if (validator.failed()) {
        return validator.reply();
    }
    // Closed sessions still accept stats; only ownership is checked.
    if (findSession(*sessionId, call.account) == nullptr) {
        return message(404, "This session was not found.");
    }
    state_.connectionStats.push_back(call.body);
    return message(200, "Connection stats recorded.");
}

Reply Service::update(Call& call) {
    // Query values are texts; a whole number is accepted as such, as the framework does.
    Json input = Json::object();
    for (const auto& [key, value] : call.request.query) {
        auto number = wholeNumberText(value);
        input[key] = number ? Json(*number) : Json(value);
    }
    Validator validator(input);
    auto platform = validator.requiredText("platform");
    auto installed = validator.requiredInteger("version_code");
    if (validator.failed()) {
        return validator.reply();
    }

    const Release* newest = nullptr;
    for (const Release& release : fixture_.releases) {
        // A release with no platform applies to all. The strict comparison keeps the first of two
        // releases with equal codes in fixture order.
        const bool forPlatform = !release.platform || *release.platform == *platform;
        if (forPlatform && release.versionCode > *installed &&
            (newest == nullptr || release.versionCode > newest->versionCode)) {
            newest = &release;
        }
    }
    if (newest == nullptr) {
        return Reply{200, Json{{"update_available", false}}};
    }
    Json answer{{"update_available", true},
                {"version_name", newest->versionName},
                {"version_code", newest->versionCode}};
    if (!newest->title.is_null()) {
        answer["title"] = newest->title;
    }
    if (!newest->releaseNotes.is_null()) {
        answer["release_notes"] = newest->releaseNotes;
    }
    // A download URL starting with "/" is made absolute with the current web origin.
    answer["download_url"] = newest->downloadUrl.starts_with("/")
                                 ? webOrigin() + newest->downloadUrl
                                 : newest->downloadUrl;
    // Independent of the chosen release: installed 10 with a minimum build of 12 forces the
    // update.
    answer["force_update"] = *installed < fixture_.minimumSupportedBuild;
    return Reply{200, answer};
}

// Issues a token even for a suspended account; redeemWebToken then refuses it.
std::optional<std::string> Service::issueWebToken(const std::string& email) {
    std::lock_guard lock(mutex_);
    auto index = findAccount(email);
    if (!index) {
        return std::nullopt;
    }
    const std::string token = randomToken();
    state_.webTokens[token] = *index;
    return token;
}

std::optional<std::string> Service::redeemWebToken(const std::string& token,
                                                   const std::optional<std::string>& email) {
    std::lock_guard lock(mutex_);
    auto found = state_.webTokens.find(token);
    if (found == state_.webTokens.end()) {
        return std::nullopt;
    }
    const size_t index = found->second;
    // Erased before the checks, so a token is spent even when redemption fails.
    state_.webTokens.erase(found);
    const Account& account = state_.accounts[index];
    if ((email && lowerCase(*email) != lowerCase(account.email)) || account.suspended) {
        return std::nullopt;
    }
    // The browser session lasts until reset; nothing else removes it.
    const std::string cookie = randomToken();
    state_.webSessions[cookie] = index;
    return cookie;
}

std::optional<std::string> Service::webSessionEmail(const std::string& cookie) const {
    std::lock_guard lock(mutex_);
    auto found = state_.webSessions.find(cookie);
    if (found == state_.webSessions.end()) {
        return std::nullopt;
    }
    return state_.accounts[found->second].email;
}

void Service::recordRequest(Json entry) {
    std::lock_guard lock(mutex_);
    state_.requests.push_back(std::move(entry));
}

bool Service::suspend(const std::string& email) {
    std::lock_guard lock(mutex_);
    auto index = findAccount(email);
    if (!index) {
        return false;
    }
    state_.accounts[*index].suspended = true;
    return true;
}

Json Service::state() const {
    std::lock_guard lock(mutex_);
    Json sessions = Json::array();
    for (const Session& session : state_.sessions) {
        sessions.push_back(Json{{"id", session.id},
                                {"account_id", state_.accounts[session.account].id},
                                {"open", session.open},
                                {"body", session.body}});
    }
    Json tokens = Json::object();
    Json codes = Json::object();
    Json accounts = Json::array();
    for (size_t i = 0; i < state_.accounts.size(); ++i) {
        const Account& account = state_.accounts[i];
        // Counts live bearer tokens per account without exposing their values. Results are keyed
        // by e-mail, so accounts with the same address would overwrite each other.
        tokens[account.email] = std::count_if(state_.tokens.begin(), state_.tokens.end(),
                                              [&](const auto& entry) { return entry.second == i; });
        if (account.verificationCode) {
            codes[account.email] = *account.verificationCode;
        }
        accounts.push_back(Json{{"id", account.id},
                                {"email", account.email},
                                {"email_verified", account.emailVerified},
                                {"suspended", account.suspended}});
    }
    return Json{{"requests", state_.requests},
                {"sessions", sessions},
                {"connection_stats", state_.connectionStats},
                {"tokens", tokens},
                {"verification_codes", codes},
                {"pin_tokens_live", state_.pinChallenges.size()},
                {"web_tokens_live", state_.webTokens.size()},
                {"web_sessions_live", state_.webSessions.size()},
                {"accounts", accounts}};
}

} // namespace velmora::standin
