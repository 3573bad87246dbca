/*
 * Api talks to a StandinServer's base URL and puts /api/app in front of every path. It sends
 * Accept: application/json and, when a token is given, a bearer Authorization header. An answer
 * keeps the status, the raw body, the body parsed without exceptions (discarded when it is not
 * JSON) and the headers. signIn and connectBody give tests a token and a /connect request for the
 * default fixture's demo account.
 */
#pragma once

// The app API of a stand-in as the app talks to it: JSON in, JSON out, bearer token.
#include "standin_server.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>

#include <httplib.h>

namespace velmora::testing {

using Json = nlohmann::ordered_json;

inline constexpr const char* kDemo = "demo@velmora.test";
inline constexpr const char* kDemoPassword = "demo-pass-2025";

struct Answer {
    int status = 0;
    std::string raw;
    Json body;
    httplib::Headers headers;
};

class Api {
public:
    explicit Api(const StandinServer& server)
        : client_(server.baseUrl()) {
        // The 30-second read timeout bounds how long a test can wait on one request.
        client_.set_read_timeout(std::chrono::seconds(30));
    }

    Answer get(const std::string& path, const std::string& token = "") {
        return answer(client_.Get("/api/app" + path, headers(token)));
    }

    Answer post(const std::string& path, const Json& body, const std::string& token = "") {
        return answer(client_.Post("/api/app" + path, headers(token), body.dump(),
                                   "application/json; charset=utf-8"));
    }

    std::string signIn(const std::string& email, const std::string& password) {
        Answer signedIn = post("/login", {{"email", email}, {"password", password}});
        EXPECT_EQ(signedIn.status, 200) << signedIn.raw;
        // A failed sign-in records the failure and returns an empty token, so later calls go
        // without an Authorization header.
        return signedIn.body.value("token", "");
    }

private:
    static httplib::Headers headers(const std::string& token) {
        httplib::Headers result{{"Accept", "application/json"}};
        if (!token.empty()) {
            result.emplace("Authorization", "Bearer " + token);
        }
        return result;
    }

    static Answer answer(const httplib::Result& result) {
        if (!result) {
            // ADD_FAILURE does not stop the test; the caller gets status 0 and a null body.
            ADD_FAILURE() << "no answer: " << httplib::to_string(result.error());
            return {};
        }
        return Answer{result->status, result->body, Json::parse(result->body, nullptr, false),
                      result->headers};
    }

    httplib::Client client_;
};

// A /connect body the default fixture's demo account is granted.
inline Json connectBody() {
    return Json{{"country", "US"},
                {"platform", "velmora-vpn"},
                {"client_ip", "203.0.113.9"},
                {"protocol", "socks5"},
                {"rotation", "sticky"},
                {"duration_hours", 6},
                {"lifetime", "1h"},
                {"state", "TX"},
                {"city", "AUSTIN"},
                {"session", "k3y-51ck7y"},
                {"previous_proxy_port", 51200}};
}

} // namespace velmora::testing
