#pragma once

#include "address_endpoints.h"
#include "service.h"

#include <string>

#include <httplib.h>

namespace velmora::standin {

// The pages of the Velmora website that the app opens in a browser, as small plain
// pages that say they are a stand-in, and the two one-time sign-in links: /sso (the
// signed web session that /web-session hands out) and /magic-login (the marketplace's
// one-time link). A link's token is checked and spent, a browser session cookie is
// set, and the browser is sent on; the pages then name the signed-in account.
class Website {
public:
    Website(Service& service, const AddressEndpoints& addresses, bool secure);

    static bool serves(const std::string& path);
    void answer(const httplib::Request& request, httplib::Response& response) const;

private:
    void signIn(const httplib::Request& request, httplib::Response& response) const;
    void magicLogin(const httplib::Request& request, httplib::Response& response) const;
    void openSession(httplib::Response& response, const std::string& cookie,
                     const std::string& target) const;
    std::string signedInLine(const httplib::Request& request) const;

    Service& service_;
    const AddressEndpoints& addresses_;
    const bool secure_;
};

} // namespace velmora::standin
