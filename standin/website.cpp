/*
 * Serves a fixed set of HTML pages and two sign-in link endpoints. serves() tells a caller whether
 * a path belongs here; answer() then dispatches. Methods other than GET and HEAD get 405. The
 * sign-in links redeem a token through the service, set a session cookie and redirect. Any other
 * path is rendered from the pages() table inside the shared document() template, and every page
 * ends with a line that resolves the session cookie through the service. answer() relies on
 * serves() having been checked first, because it dereferences findPage's result.
 */
#include "website.h"

#include <optional>
#include <vector>

namespace velmora::standin {

namespace {

constexpr const char* kHtml = "text/html; charset=utf-8";
// openSession writes the cookie under this name and signedInLine reads it back, so both depend on
// this single constant.
constexpr const char* kSessionCookie = "velmora_session";

struct Page {
    const char* path;
    const char* title;
    const char* text;
};

// Every page the app opens, with what the real page is for.
const std::vector<Page>& pages() {
    // A function-local static is built once on first use, so pointers returned by findPage stay
    // valid for the program's lifetime. The table's order is also the order of the links listed on
    // "/".
    static const std::vector<Page> all{
        {"/", "Velmora", "The stand-in's pages of the Velmora website are listed below."},
        {"/register", "Create an account",
         "Here a visitor creates a Velmora account. The stand-in signs nobody up: use one of "
         "its demo accounts."},
        {"/forgot-password", "Reset your password",
         "Here a customer asks for a password reset link. The stand-in sends no e-mail."},
        {"/residential-gb", "Buy residential data",
         "Here a signed-in customer buys gigabytes of residential proxy data."},
        {"/wallet", "Wallet", "Here a signed-in customer adds funds to the wallet."},
        {"/marketplace", "Marketplace",
         "Here a signed-in customer buys static proxies and residential data."},
        {"/about", "About Velmora", "Velmora sells residential and static proxies."},
        {"/privacy", "Privacy policy", "The real privacy policy is published here."},
        {"/terms", "Terms of service", "The real terms of service are published here."},
        {"/what-is-my-ip", "What is my IP?",
         "The address this request came from, as the website sees it:"},
        {"/ip-address-lookup", "IP address lookup",
         "What is known about the address this request came from. The stand-in keeps no "
         "reputation data."},
    };
    return all;
}

// The match is exact and case-sensitive, so "/wallet/" finds nothing.
const Page* findPage(const std::string& path) {
    for (const Page& page : pages()) {
        if (path == page.path) {
            return &page;
        }
    }
    return nullptr;
}

bool isSignInLink(const std::string& path) {
    return path == "/sso" || path == "/magic-login";
}

// Escapes the five HTML-significant characters, so titles, page text, caller data and e-mails can
// sit inside elements or double-quoted attributes. Example: "a<b" becomes "a&lt;b".
std::string escaped(const std::string& text) {
    std::string result;
    for (char c : text) {
        switch (c) {
        case '&':
            result += "&amp;";
            break;
        case '<':
            result += "&lt;";
            break;
        case '>':
            result += "&gt;";
            break;
        case '"':
            result += "&quot;";
            break;
        case '\'':
            result += "&#39;";
            break;
        default:
            result += c;
        }
    }
    return result;
}

// The title is escaped here, but content is inserted as is, so every caller must pass markup it
// has already escaped.
std::string document(const std::string& title, const std::string& content) {
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<title>" +
           escaped(title) +
           " · Velmora stand-in</title>\n"
           "<style>body{font-family:sans-serif;margin:2rem auto;max-width:40rem;padding:0 1rem;"
           "background:#010A0A;color:#E4ECEC}a{color:#2EE6C5}.standin{border:1px dashed "
           "#F5B942;color:#F5B942;padding:.5rem}td{padding:.2rem 1rem .2rem 0}</style>\n"
           "</head>\n<body>\n"
           "<p class=\"standin\">Development stand-in of the Velmora website: not the real "
           "site.</p>\n<h1>" +
           escaped(title) + "</h1>\n" + content + "</body>\n</html>\n";
}

void sendPage(httplib::Response& response, int status, const std::string& title,
              const std::string& content) {
    response.status = status;
    response.set_content(document(title, content), kHtml);
}

void refuseLink(httplib::Response& response) {
    sendPage(response, 403, "Link expired",
             "<p>This sign-in link is invalid or has already been used. Open the website "
             "from the app again.</p>\n");
}

std::string paragraph(const std::string& text) {
    return "<p>" + escaped(text) + "</p>\n";
}

// Non-string values are shown as compact JSON: 42 becomes "42", null becomes "null", and objects
// stay on one line.
std::string textOf(const Json& value) {
    return value.is_string() ? value.get<std::string>()
                             : value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string callerTable(const Json& details) {
    std::string rows;
    for (const auto& [key, value] : details.items()) {
        if (key != "countryCode") { // the echo's second spelling of country_code
            rows +=
                "<tr><td>" + escaped(key) + "</td><td>" + escaped(textOf(value)) + "</td></tr>\n";
        }
    }
    return "<table>\n" + rows + "</table>\n";
}

std::string pageLinks() {
    std::string links;
    for (const Page& page : pages()) {
        // page.path is inserted unescaped; it is always one of the fixed literals from pages(),
        // and none of them holds quotes or angle brackets.
        links +=
            "<li><a href=\"" + std::string(page.path) + "\">" + escaped(page.title) + "</a></li>\n";
    }
    return "<ul>\n" + links + "</ul>\n";
}

// Only a path on this site: a link must not send the browser elsewhere.
bool isLocalPath(const std::string& target) {
    if (!target.starts_with("/") || target.starts_with("//")) {
        return false;
    }
    for (unsigned char c : target) {
        // Control characters and backslashes are refused because browsers can drop or normalize
        // them; "/\host", for example, can be read as "//host".
        if (c < 0x20 || c == 0x7F || c == '\\') {
            return false;
        }
    }
    return true;
}

// Splits the Cookie header on ';', strips leading spaces and returns the value of the first pair
// with this exact name. Example: "a=1; b=2" looks up "b" as "2". A missing header is an empty
// string and yields nullopt, and values are returned without decoding.
std::optional<std::string> cookie(const httplib::Request& request, const std::string& name) {
    const std::string header = request.get_header_value("Cookie");
    size_t at = 0;
    while (at < header.size()) {
        size_t end = header.find(';', at);
        if (end == std::string::npos) {
            end = header.size();
        }
        std::string pair = header.substr(at, end - at);
        const size_t first = pair.find_first_not_of(' ');
        pair = first == std::string::npos ? "" : pair.substr(first);
        // Testing for the name followed by "=" keeps a cookie such as "b2=..." from matching a
        // lookup of "b".
        if (pair.starts_with(name + "=")) {
            return pair.substr(name.size() + 1);
        }
        at = end + 1;
    }
    return std::nullopt;
}

std::optional<std::string> parameter(const httplib::Request& request, const char* name) {
    // An absent parameter gives nullopt, while "?token=" gives an empty string.
    if (!request.has_param(name)) {
        return std::nullopt;
    }
    return request.get_param_value(name);
}

} // namespace

Website::Website(Service& service, const AddressEndpoints& addresses, bool secure)
    : service_(service)
    , addresses_(addresses)
    , secure_(secure) {}

bool Website::serves(const std::string& path) {
    return findPage(path) != nullptr || isSignInLink(path);
}

void Website::answer(const httplib::Request& request, httplib::Response& response) const {
    // Other methods get 405 with an Allow header naming the methods that are accepted.
    if (request.method != "GET" && request.method != "HEAD") {
        response.set_header("Allow", "GET, HEAD");
        sendPage(response, 405, "Method not allowed",
                 paragraph("This page answers GET requests only."));
        return;
    }
    if (request.path == "/sso") {
        signIn(request, response);
        return;
    }
    if (request.path == "/magic-login") {
        magicLogin(request, response);
        return;
    }
    // Valid only because callers route here just the paths for which serves() is true; any other
    // path would dereference null.
    const Page& page = *findPage(request.path);
    std::string content = paragraph(page.text);
    if (request.path == "/") {
        content += pageLinks();
    } else if (request.path == "/what-is-my-ip" || request.path == "/ip-address-lookup") {
        // Only these two pages show what the address endpoints report for the peer address httplib
        // recorded.
        content += callerTable(addresses_.describeCaller(request.remote_addr));
    }
    content += "<p class=\"session\">" + signedInLine(request) + "</p>\n";
    sendPage(response, 200, page.title, content);
}

void Website::signIn(const httplib::Request& request, httplib::Response& response) const {
    // A missing redirect defaults to "/". The target is checked before the token reaches the
    // service, so a link pointing elsewhere is refused without calling redeemWebToken.
    const std::string target = parameter(request, "redirect").value_or("/");
    if (!isLocalPath(target)) {
        sendPage(response, 400, "Link not valid",
                 paragraph("This link leads away from the Velmora website."));
        return;
    }
    const auto session =
        service_.redeemWebToken(parameter(request, "token").value_or(""), std::nullopt);
    if (!session) {
        refuseLink(response);
        return;
    }
    openSession(response, *session, target);
}

void Website::magicLogin(const httplib::Request& request, httplib::Response& response) const {
    const auto email = parameter(request, "email");
    const auto token = parameter(request, "token");
    // Both e-mail and token must be present; otherwise the service is not called and the link is
    // refused.
    const auto session = email && token ? service_.redeemWebToken(*token, email) : std::nullopt;
    if (!session) {
        refuseLink(response);
        return;
    }
    openSession(response, *session, "/marketplace");
}

void Website::openSession(httplib::Response& response, const std::string& cookie,
                          const std::string& target) const {
    // The cookie value is inserted unencoded. HttpOnly keeps it out of page scripts, and Lax still
    // sends it on the top-level redirect that follows. Secure is added only when secure_ is set.
    response.set_header("Set-Cookie", std::string(kSessionCookie) + "=" + cookie +
                                          "; Path=/; HttpOnly; SameSite=Lax" +
                                          (secure_ ? "; Secure" : ""));
    response.set_redirect(target, 302);
}

std::string Website::signedInLine(const httplib::Request& request) const {
    const auto session = cookie(request, kSessionCookie);
    // Without the cookie the service is not asked at all; a session the service does not know also
    // gives "Not signed in." The e-mail is escaped because it is inserted into the page.
    const auto email = session ? service_.webSessionEmail(*session) : std::nullopt;
    return email ? "Signed in as " + escaped(*email) + "." : "Not signed in.";
}

} // namespace velmora::standin
