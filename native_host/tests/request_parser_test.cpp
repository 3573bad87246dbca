#include "origin_form_rewriter.h"
#include "request_parser.h"

#include <gtest/gtest.h>

namespace velmora::tunnel {
namespace {

using namespace std::string_literals;

TEST(SocksGreeting, IsReadWhenEveryOfferedMethodHasArrived) {
    const struct {
        std::string bytes;
        ParseStatus status;
        bool noAuthentication;
    } cases[] = {
        {"\x05"s, ParseStatus::incomplete, false},
        {"\x05\x02\x02"s, ParseStatus::incomplete, false},
        {"\x05\x02\x02\x00"s, ParseStatus::complete, true},
        {"\x05\x01\x02"s, ParseStatus::complete, false},
        {"\x05\x00"s, ParseStatus::invalid, false},
        {"\x04\x01\x00"s, ParseStatus::invalid, false},
    };
    for (const auto& c : cases) {
        const SocksGreeting greeting = parseSocksGreeting(c.bytes);
        EXPECT_EQ(greeting.status, c.status) << testing::PrintToString(c.bytes);
        EXPECT_EQ(greeting.offersNoAuthentication, c.noAuthentication);
    }
}

TEST(SocksRequest, ReadsEachAddressTypeAndRefusesOtherCommands) {
    const struct {
        std::string bytes;
        ParseStatus status;
        std::uint8_t reply;
        Destination destination;
    } cases[] = {
        {"\x05\x01\x00\x01\x7f\x00\x00\x01\x01\xbb"s, ParseStatus::complete, 0, {"127.0.0.1", 443}},
        {"\x05\x01\x00\x04"s + std::string(15, '\0') + "\x01\x00\x50"s,
         ParseStatus::complete,
         0,
         {"::1", 80}},
        {"\x05\x01\x00\x03\x0b"
         "example.com\x00\x50"s,
         ParseStatus::complete,
         0,
         {"example.com", 80}},
        {"\x05\x01\x00\x03\x0b"
         "example.com\x00"s,
         ParseStatus::incomplete,
         0,
         {}},
        {"\x05\x02\x00\x01\x7f\x00\x00\x01\x00\x50"s,
         ParseStatus::complete,
         0x07,
         {"127.0.0.1", 80}},
        {"\x05\x01\x00\x07\x00"s, ParseStatus::complete, 0x08, {}},
        {"\x05\x01\x00\x03\x03"
         "a b\x00\x50"s,
         ParseStatus::complete,
         0x01,
         {"a b", 80}},
        {"\x05\x01\x01\x01"s, ParseStatus::invalid, 0x01, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        const SocksRequest request = parseSocksRequest(c.bytes);
        EXPECT_EQ(request.status, c.status);
        EXPECT_EQ(request.reply, c.reply);
        if (c.status == ParseStatus::complete && c.reply != 0x08) {
            EXPECT_EQ(request.destination, c.destination);
            EXPECT_EQ(request.length, c.bytes.size());
        }
    }
}

TEST(HttpRequestHead, ReadsTunnelAndAbsoluteFormRequests) {
    const struct {
        std::string head;
        bool tunnel;
        Destination destination;
        std::string originTarget;
    } cases[] = {
        {"CONNECT example.com:443 HTTP/1.1\r\nHost: example.com:443\r\n\r\n",
         true,
         {"example.com", 443},
         ""},
        {"CONNECT [::1]:8443 HTTP/1.1\r\n\r\n", true, {"::1", 8443}, ""},
        {"GET http://example.com/a/b?c=d HTTP/1.1\r\nHost: example.com\r\n\r\n",
         false,
         {"example.com", 80},
         "/a/b?c=d"},
        {"POST HTTP://10.0.0.1:8080 HTTP/1.0\r\n\r\n", false, {"10.0.0.1", 8080}, "/"},
        {"GET http://[::1]:81?x HTTP/1.1\r\n\r\n", false, {"::1", 81}, "/?x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head);
        const HttpRequestHead head = parseHttpRequestHead(c.head + "body");
        ASSERT_EQ(head.status, ParseStatus::complete);
        EXPECT_EQ(head.length, c.head.size());
        EXPECT_EQ(head.tunnel, c.tunnel);
        EXPECT_EQ(head.destination, c.destination);
        EXPECT_EQ(head.originTarget, c.originTarget);
    }
}

TEST(HttpRequestHead, RefusesWhatIsNoProxyRequest) {
    using Error = HttpRequestHead::Error;
    const struct {
        std::string bytes;
        Error error;
    } cases[] = {
        {"GET /index.html HTTP/1.1\r\nHost: example.com\r\n\r\n", Error::noHost},
        {"CONNECT example.com HTTP/1.1\r\n\r\n", Error::noHost},
        {"GET http://user@example.com/ HTTP/1.1\r\n\r\n", Error::noHost},
        {"GET ftp://example.com/ HTTP/1.1\r\n\r\n", Error::noHost},
        {"CONNECT example.com:0 HTTP/1.1\r\n\r\n", Error::noHost},
        {"GET http://example.com/ SPDY/3\r\n\r\n", Error::malformed},
        {"GET http://example.com/ HTTP/1.1\r\nno colon\r\n\r\n", Error::malformed},
        {"GET http://example.com/ HTTP/1.1\r\nX: " + std::string(kMaxRequestHead, 'a'),
         Error::tooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.substr(0, 60));
        const HttpRequestHead head = parseHttpRequestHead(c.bytes);
        EXPECT_EQ(head.status, ParseStatus::invalid);
        EXPECT_EQ(head.error, c.error);
    }
    EXPECT_EQ(parseHttpRequestHead("GET http://example.com/ HTTP/1.1\r\nHost: x\r\n").status,
              ParseStatus::incomplete);
}

TEST(HttpRequestHead, BodyFramingFollowsItsHeaders) {
    const struct {
        std::string headers;
        BodyFraming::Kind kind;
        std::uint64_t length;
    } cases[] = {
        {"", BodyFraming::Kind::none, 0},
        {"Content-Length: 42\r\n", BodyFraming::Kind::length, 42},
        {"content-length: x\r\n", BodyFraming::Kind::invalid, 0},
        {"Transfer-Encoding: chunked\r\nContent-Length: 3\r\n", BodyFraming::Kind::chunked, 0},
        {"Transfer-Encoding: gzip\r\n", BodyFraming::Kind::invalid, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.headers);
        const BodyFraming framing =
            bodyFramingOf(parseHttpRequestHead("PUT http://h/ HTTP/1.1\r\n" + c.headers + "\r\n"));
        EXPECT_EQ(framing.kind, c.kind);
        EXPECT_EQ(framing.length, c.length);
    }
}

std::string rewrite(const std::string& stream, const Destination& destination,
                    OriginFormRewriter::Result expected) {
    RelayBuffer input;
    RelayBuffer output;
    OriginFormRewriter rewriter(destination);
    input.append(stream);
    EXPECT_EQ(rewriter.transfer(input, output), expected);
    return std::string(output.data());
}

TEST(OriginFormRewriter, RewritesEachRequestAndPassesBodiesThrough) {
    const Destination origin{"h", 80};
    EXPECT_EQ(rewrite("POST http://h/a HTTP/1.1\r\nProxy-Connection: keep-alive\r\n"
                      "Content-Length: 20\r\n\r\nGET http://h/ HTTP/1"
                      "GET http://h:80/b HTTP/1.1\r\nProxy-Authorization: x\r\n\r\n",
                      origin, OriginFormRewriter::Result::more),
              "POST /a HTTP/1.1\r\nContent-Length: 20\r\n\r\nGET http://h/ HTTP/1"
              "GET /b HTTP/1.1\r\n\r\n");
    EXPECT_EQ(rewrite("GET http://h/ HTTP/1.1\r\n\r\nGET http://other/ HTTP/1.1\r\n\r\n", origin,
                      OriginFormRewriter::Result::otherDestination),
              "GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(rewrite("GET http://h/ HTTP/1.1\r\n\r\nCONNECT h:80 HTTP/1.1\r\n\r\n", origin,
                      OriginFormRewriter::Result::invalid),
              "GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(rewrite("POST http://h/ HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                      "5\r\nhello\r\n0\r\n\r\nGET http://h/x HTTP/1.1\r\n\r\n",
                      origin, OriginFormRewriter::Result::more),
              "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
              "5\r\nhello\r\n0\r\n\r\nGET http://h/x HTTP/1.1\r\n\r\n");
}

} // namespace
} // namespace velmora::tunnel
