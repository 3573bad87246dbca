#include "upstream.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace velmora::tunnel {
namespace {

using namespace std::string_literals;

TEST(UpstreamSettings, AreReadFromJsonAndRefusedWithoutTheirValues) {
    const Upstream socks = upstreamFromJson(
        R"({"protocol":"SOCKS5","host":"proxy.example","port":"1080","username":"u","password":"p"})");
    EXPECT_EQ(socks.protocol, Upstream::Protocol::socks5);
    EXPECT_EQ(socks.port, 1080);
    EXPECT_TRUE(socks.authenticates());
    const Upstream http = upstreamFromJson(R"({"protocol":"https","host":"h","port":3128})");
    EXPECT_EQ(http.protocol, Upstream::Protocol::http);
    EXPECT_FALSE(http.authenticates());

    for (const char* bad :
         {R"({"protocol":"ftp","host":"h","port":1})", R"({"protocol":"http","host":"","port":1})",
          R"({"protocol":"http","host":"h","port":70000})",
          R"({"protocol":"http","host":"h","port":1,"password":7})", "[1]",
          R"({"protocol":"http","host":"h","port":1,"password":"hunter2")"}) {
        SCOPED_TRACE(bad);
        try {
            upstreamFromJson(bad);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(std::string(error.what()).find("hunter2"), std::string::npos);
        }
    }
}

// Plays the upstream's side: feeds each answer and collects what the handshake sends.
struct Exchange {
    std::string sent;
    UpstreamHandshake::Step last;
};

Exchange play(const Upstream& upstream, const Destination& destination,
              const std::vector<std::string>& answers) {
    UpstreamHandshake handshake(upstream, destination);
    Exchange exchange{handshake.opening(), {}};
    for (const std::string& answer : answers) {
        exchange.last = handshake.feed(answer);
        exchange.sent += exchange.last.send;
    }
    return exchange;
}

TEST(UpstreamHandshake, SocksAuthenticatesThenAsksForTheDestinationByName) {
    const Upstream upstream{Upstream::Protocol::socks5, "p", 1080, "user", "pw"};
    const Exchange ok =
        play(upstream, {"example.com", 443},
             {"\x05\x02"s, "\x01\x00"s, "\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00"s});
    EXPECT_EQ(ok.sent, "\x05\x01\x02"
                       "\x01\x04user\x02pw"
                       "\x05\x01\x00\x03\x0b"
                       "example.com\x01\xbb"s);
    EXPECT_TRUE(ok.last.done);
    EXPECT_EQ(ok.last.consumed, 10u);

    EXPECT_EQ(play(upstream, {"h", 1}, {"\x05\x02"s, "\x01\x01"s}).last.failure,
              Failure::notAuthorized);
    EXPECT_EQ(play(upstream, {"h", 1}, {"\x05\xff"s}).last.failure, Failure::notAuthorized);
    const Exchange refused =
        play(upstream, {"::1", 80},
             {"\x05\x02"s, "\x01\x00"s, "\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00"s});
    EXPECT_EQ(refused.last.failure, Failure::refused);
    EXPECT_EQ(refused.last.socksReply, 0x05);
    EXPECT_NE(refused.sent.find("\x05\x01\x00\x04"s + std::string(15, '\0') + "\x01\x00\x50"s),
              std::string::npos);
}

TEST(UpstreamHandshake, HttpSendsConnectWithBasicAuthorization) {
    const Upstream upstream{Upstream::Protocol::http, "p", 3128, "Aladdin", "open sesame"};
    const Exchange ok =
        play(upstream, {"::1", 443}, {"HTTP/1.1 200 Connection established\r\n\r\nearly"});
    EXPECT_EQ(ok.sent, "CONNECT [::1]:443 HTTP/1.1\r\nHost: [::1]:443\r\n"
                       "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n\r\n");
    EXPECT_TRUE(ok.last.done);
    EXPECT_EQ(ok.last.consumed, 39u); // "early" belongs to the tunnel

    const struct {
        std::string answer;
        Failure failure;
    } failures[] = {
        {"HTTP/1.1 407 Proxy Authentication Required\r\n\r\n", Failure::notAuthorized},
        {"HTTP/1.0 401 Unauthorized\r\n\r\n", Failure::notAuthorized},
        {"HTTP/1.1 502 Bad Gateway\r\n\r\n", Failure::refused},
        {"SSH-2.0-OpenSSH\r\n\r\n", Failure::unreachable},
    };
    for (const auto& c : failures) {
        EXPECT_EQ(play(upstream, {"h", 1}, {c.answer}).last.failure, c.failure) << c.answer;
    }
}

} // namespace
} // namespace velmora::tunnel
