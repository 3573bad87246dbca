#include "http_framing.h"

#include <algorithm>
#include <cctype>

namespace velmora::tunnel {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The last coding of a Transfer-Encoding list ("gzip, chunked" → "chunked").
std::string_view lastCoding(std::string_view value) {
    const std::size_t comma = value.rfind(',');
    std::string_view last = comma == std::string_view::npos ? value : value.substr(comma + 1);
    while (!last.empty() && (last.front() == ' ' || last.front() == '\t')) {
        last.remove_prefix(1);
    }
    while (!last.empty() && (last.back() == ' ' || last.back() == '\t')) {
        last.remove_suffix(1);
    }
    return last;
}

} // namespace

void RequestFramer::on_request_impl(http::verb verb, Text method, Text target, int version,
                                    error_code& error) {
    method_ = method;
    version_ = version;
    if (version != 10 && version != 11) {
        error_ = RequestError::malformed;
        error = http::error::bad_version;
        return;
    }
    tunnel_ = verb == http::verb::connect;
    if (tunnel_) {
        if (auto destination = parseConnectTarget(target)) {
            destination_ = std::move(*destination);
            return;
        }
    } else if (auto absolute = parseAbsoluteTarget(target)) {
        destination_ = std::move(absolute->destination);
        originTarget_ = std::move(absolute->originTarget);
        return;
    }
    // An origin-form target is a request for an origin server, not for a proxy.
    error_ = RequestError::noHost;
    error = http::error::bad_target;
}

void RequestFramer::on_field_impl(http::field field, Text name, Text value, error_code& error) {
    if (field == http::field::transfer_encoding) {
        // A request whose body does not end in the chunked coding has no length a
        // proxy could rely on: it is refused rather than guessed at.
        transferEncoding_ = true;
        if (!equalsIgnoringCase(lastCoding(value), "chunked")) {
            error_ = RequestError::malformed;
            error = http::error::bad_transfer_encoding;
            return;
        }
    }
    if (field == http::field::proxy_connection || field == http::field::proxy_authorization) {
        return;
    }
    fields_.emplace_back(name, value);
}

void RequestFramer::on_header_impl(error_code&) {
    if (tunnel_) {
        fields_.clear(); // a CONNECT head is answered by us and never passed on
    }
}

std::string RequestFramer::originFormHead() const {
    std::string text = method_ + " " + originTarget_ + (version_ == 10 ? " HTTP/1.0" : " HTTP/1.1");
    text += "\r\n";
    for (const auto& [name, value] : fields_) {
        text.append(name).append(": ").append(value).append("\r\n");
    }
    return text + "\r\n";
}

RequestError RequestFramer::classify(const error_code& error, RequestError own) {
    if (own != RequestError::none) {
        return own;
    }
    return error == http::error::header_limit ? RequestError::tooLarge : RequestError::malformed;
}

} // namespace velmora::tunnel
