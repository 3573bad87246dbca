#pragma once

#include "request_parser.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::tunnel {

namespace http = boost::beast::http;
using boost::beast::error_code;
// The text type of Beast's parser callbacks.
using Text = boost::beast::string_view;

// A request or response head is refused beyond this size, so that no client can make us
// buffer without bound before a message is known.
constexpr std::size_t kMaxHead = 64 * 1024;

// Frames one HTTP/1 message of a stream with Beast's parser. The bytes are never copied
// into a body: whatever `put` consumes is passed on as it arrived (chunk framing, trailers
// and all), so the far end sees exactly the bytes the parser counted, and whatever follows
// the message is left for the next one.
template <bool isRequest> class MessageFramer : public http::basic_parser<isRequest> {
public:
    MessageFramer() {
        this->header_limit(static_cast<std::uint32_t>(kMaxHead));
        this->body_limit(boost::none);
    }

    // Consumes the head, or as much of the body as `bytes` holds; 0 when more is needed.
    std::size_t put(std::string_view bytes, error_code& error) {
        const std::size_t used = http::basic_parser<isRequest>::put(
            boost::asio::buffer(bytes.data(), bytes.size()), error);
        if (error == http::error::need_more) {
            error = {};
        }
        return used;
    }

protected:
    void on_request_impl(http::verb, Text, Text, int, error_code&) override {}
    void on_response_impl(int, Text, int, error_code&) override {}
    void on_field_impl(http::field, Text, Text, error_code&) override {}
    void on_header_impl(error_code&) override {}
    void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) override {}
    std::size_t on_body_impl(Text body, error_code&) override { return body.size(); }
    void on_chunk_header_impl(std::uint64_t, Text, error_code&) override {}
    std::size_t on_chunk_body_impl(std::uint64_t, Text body, error_code&) override {
        return body.size();
    }
    void on_finish_impl(error_code&) override {}
};

// Why a client's request cannot be served; each has its own answer.
enum class RequestError { none, malformed, noHost, tooLarge };

// A proxy request: its head is read and kept, so that it can be passed on in origin form.
class RequestFramer : public MessageFramer<true> {
public:
    bool tunnel() const { return tunnel_; } // CONNECT
    const Destination& destination() const { return destination_; }
    const std::string& method() const { return method_; }
    RequestError requestError() const { return error_; }

    // The head as the origin server should see it: origin-form target, without the
    // fields meant for us (Proxy-Connection, Proxy-Authorization).
    std::string originFormHead() const;

    // Why a failed `put` failed, in the terms of the answer the client gets.
    static RequestError classify(const error_code& error, RequestError own);

private:
    void on_request_impl(http::verb verb, Text method, Text target, int version,
                         error_code& error) override;
    void on_field_impl(http::field field, Text name, Text value, error_code& error) override;
    void on_header_impl(error_code& error) override;

    bool tunnel_ = false;
    Destination destination_;
    std::string method_;
    std::string originTarget_;
    int version_ = 11;
    bool transferEncoding_ = false;
    RequestError error_ = RequestError::none;
    std::vector<std::pair<std::string, std::string>> fields_;
};

// A response from an origin server, framed so that the next response on the same
// connection is never mistaken for a part of this one.
class ResponseFramer : public MessageFramer<false> {
public:
    // A response to HEAD has no body whatever its head says.
    explicit ResponseFramer(bool toHead) { this->skip(toHead); }

    int status() const { return status_; }

private:
    void on_response_impl(int code, Text, int, error_code&) override { status_ = code; }

    int status_ = 0;
};

} // namespace velmora::tunnel
