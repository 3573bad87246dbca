#include "http_framing.h"
#include "request_parser.h"

#include <gtest/gtest.h>
#include <type_traits>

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

// What framing one message at the start of `stream` gave: its error, and how many bytes of
// the stream it took (head and body).
struct Framed {
    RequestError error = RequestError::none;
    std::size_t used = 0;
};

template <class Framer> Framed frame(Framer& framer, std::string_view stream) {
    Framed framed;
    while (!framer.is_done()) {
        error_code error;
        const std::size_t used = framer.put(stream.substr(framed.used), error);
        if (error) {
            if constexpr (std::is_same_v<Framer, RequestFramer>) {
                framed.error = RequestFramer::classify(error, framer.requestError());
            } else {
                framed.error = RequestError::malformed;
            }
            return framed;
        }
        if (used == 0) {
            break; // more is needed than the stream holds
        }
        framed.used += used;
    }
    return framed;
}

TEST(RequestFramer, ReadsTunnelAndAbsoluteFormRequests) {
    const struct {
        std::string head;
        bool tunnel;
        Destination destination;
        std::string originHead;
    } cases[] = {
        {"CONNECT example.com:443 HTTP/1.1\r\nHost: example.com:443\r\n\r\n",
         true,
         {"example.com", 443},
         ""},
        {"CONNECT [::1]:8443 HTTP/1.1\r\n\r\n", true, {"::1", 8443}, ""},
        {"GET http://example.com/a/b?c=d HTTP/1.1\r\nHost: example.com\r\n"
         "Proxy-Connection: keep-alive\r\nAccept: */*\r\nProxy-Authorization: Basic eDp5\r\n\r\n",
         false,
         {"example.com", 80},
         "GET /a/b?c=d HTTP/1.1\r\nHost: example.com\r\nAccept: */*\r\n\r\n"},
        {"POST HTTP://10.0.0.1:8080 HTTP/1.0\r\n\r\n",
         false,
         {"10.0.0.1", 8080},
         "POST / HTTP/1.0\r\n\r\n"},
        {"GET http://[::1]:81?x HTTP/1.1\r\n\r\n", false, {"::1", 81}, "GET /?x HTTP/1.1\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head);
        RequestFramer request;
        const Framed framed = frame(request, c.head + "next");
        ASSERT_EQ(framed.error, RequestError::none);
        EXPECT_EQ(framed.used, c.head.size());
        EXPECT_EQ(request.tunnel(), c.tunnel);
        EXPECT_EQ(request.destination(), c.destination);
        if (!c.tunnel) {
            EXPECT_EQ(request.originFormHead(), c.originHead);
        }
    }
}

TEST(RequestFramer, RefusesWhatIsNoProxyRequestOrHasNoCertainLength) {
    const struct {
        std::string bytes;
        RequestError error;
    } cases[] = {
        {"GET /index.html HTTP/1.1\r\nHost: example.com\r\n\r\n", RequestError::noHost},
        {"CONNECT example.com HTTP/1.1\r\n\r\n", RequestError::noHost},
        {"GET http://user@example.com/ HTTP/1.1\r\n\r\n", RequestError::noHost},
        {"GET ftp://example.com/ HTTP/1.1\r\n\r\n", RequestError::noHost},
        {"CONNECT example.com:0 HTTP/1.1\r\n\r\n", RequestError::noHost},
        {"GET http://example.com/ SPDY/3\r\n\r\n", RequestError::malformed},
        {"GET http://example.com/ HTTP/2.0\r\n\r\n", RequestError::malformed},
        {"GET http://example.com/ HTTP/1.1\r\nno colon\r\n\r\n", RequestError::malformed},
        {"GET http://example.com/ HTTP/1.1\nHost: example.com\n\n", RequestError::malformed},
        {"POST http://h/ HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n",
         RequestError::malformed},
        {"POST http://h/ HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n",
         RequestError::malformed},
        {"POST http://h/ HTTP/1.1\r\nTransfer-Encoding: chunked, gzip\r\n\r\n",
         RequestError::malformed},
        {"POST http://h/ HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", RequestError::malformed},
        {"POST http://h/ HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\n",
         RequestError::malformed},
        {"POST http://h/ HTTP/1.1\r\nContent-Length: x\r\n\r\n", RequestError::malformed},
        {"GET http://example.com/ HTTP/1.1\r\nX: " + std::string(kMaxHead, 'a') + "\r\n\r\n",
         RequestError::tooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.substr(0, 80));
        RequestFramer request;
        EXPECT_EQ(frame(request, c.bytes).error, c.error);
    }
    RequestFramer incomplete;
    const Framed framed = frame(incomplete, "GET http://example.com/ HTTP/1.1\r\nHost: x\r\n");
    EXPECT_EQ(framed.error, RequestError::none);
    EXPECT_FALSE(incomplete.is_header_done());
}

// Whatever the body's framing, the message ends exactly where its body does: the request
// after it is never read as a part of it, and no part of it as the next request.
TEST(RequestFramer, EndsEachMessageExactlyAtTheEndOfItsBody) {
    const std::string next = "GET http://other.example/ HTTP/1.1\r\n\r\n";
    const std::string cases[] = {
        "GET http://h/ HTTP/1.1\r\n\r\n",
        "POST http://h/ HTTP/1.1\r\nContent-Length: 11\r\n\r\nhello world",
        "POST http://h/ HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\nhello",
        "POST http://h/ HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
        "5;name=value\r\nhello\r\n0\r\nTrailer: x\r\n\r\n",
        "POST http://h/ HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n"
        "3\r\nGET\r\n0\r\n\r\n",
    };
    for (const std::string& message : cases) {
        SCOPED_TRACE(message);
        RequestFramer request;
        const Framed framed = frame(request, message + next);
        EXPECT_EQ(framed.error, RequestError::none);
        EXPECT_TRUE(request.is_done());
        EXPECT_EQ(framed.used, message.size());
    }
}

TEST(ResponseFramer, EndsEachResponseWhereItsOwnFramingSays) {
    const std::string next = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
    const struct {
        std::string response;
        bool toHead;
        int status;
        bool untilClose;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, 200, false},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", true, 200, false},
        {"HTTP/1.1 204 No Content\r\n\r\n", false, 204, false},
        {"HTTP/1.1 304 Not Modified\r\nContent-Length: 9\r\n\r\n", false, 304, false},
        {"HTTP/1.1 100 Continue\r\n\r\n", false, 100, false},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nhi\r\n0\r\n\r\n", false, 200,
         false},
        {"HTTP/1.0 200 OK\r\n\r\n", false, 200, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.response);
        ResponseFramer response(c.toHead);
        const Framed framed = frame(response, c.response + (c.untilClose ? "" : next));
        EXPECT_EQ(framed.error, RequestError::none);
        EXPECT_EQ(response.status(), c.status);
        EXPECT_EQ(framed.used, c.response.size());
        EXPECT_EQ(response.is_done(), !c.untilClose);
        EXPECT_EQ(response.need_eof(), c.untilClose);
    }
}

} // namespace
} // namespace velmora::tunnel
