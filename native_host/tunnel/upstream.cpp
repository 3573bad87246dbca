/*
 * Reads the upstream proxy's settings from JSON and runs the client side of a SOCKS5 or HTTP
 * CONNECT handshake as a state machine over received bytes, with no I/O of its own.
 * upstreamFromJson checks each field through small helpers and throws std::invalid_argument naming
 * the field. An UpstreamHandshake starts at a stage chosen by the protocol; opening() gives the
 * first bytes, then each feed() with the unconsumed input returns a Step: empty to wait for more,
 * a failure, bytes to send with the count consumed, or done. SOCKS moves from method to optional
 * authentication to connect; HTTP has a single stage.
 */
#include "upstream.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include <arpa/inet.h>

namespace velmora::tunnel {

namespace {

using Json = nlohmann::ordered_json;

// SOCKS5 method codes and the version byte of the username/password subnegotiation;
// kMaxUpstreamHead bounds how far an HTTP head may grow before the proxy counts as broken.
constexpr char kNoAuthentication = 0x00;
constexpr char kUserPassword = 0x02;
constexpr char kUserPasswordVersion = 0x01;
constexpr std::size_t kMaxUpstreamHead = 16 * 1024;

// Absent and null are treated alike, so an optional field comes back empty and authenticates()
// then sees no credentials from it.
std::string textField(const Json& object, const char* name, bool required) {
    const auto found = object.find(name);
    if (found == object.end() || found->is_null()) {
        if (required) {
            throw std::invalid_argument(std::string("missing field: ") + name);
        }
        return {};
    }
    if (!found->is_string()) {
        throw std::invalid_argument(std::string("field is not text: ") + name);
    }
    return found->get<std::string>();
}

// Takes an integer or text; from_chars leaves 0 when no digits lead, so "abc" or a missing field
// fails the range check, while "8080x" reads as 8080 because trailing text is ignored.
std::uint16_t portField(const Json& object) {
    const auto found = object.find("port");
    long long value = 0;
    if (found != object.end() && found->is_number_integer()) {
        value = found->get<long long>();
    } else if (found != object.end() && found->is_string()) {
        const std::string& text = found->get_ref<const std::string&>();
        std::from_chars(text.data(), text.data() + text.size(), value);
    }
    if (value < 1 || value > 65535) {
        throw std::invalid_argument("field is not a port: port");
    }
    return static_cast<std::uint16_t>(value);
}

// Matching ignores case, and any text containing "socks" selects SOCKS5, e.g. "SOCKS5h" becomes
// "socks5h" and matches; "http" and "https" both select the CONNECT handshake.
Upstream::Protocol protocolFrom(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (text.find("socks") != std::string::npos) {
        return Upstream::Protocol::socks5;
    }
    if (text == "http" || text == "https") {
        return Upstream::Protocol::http;
    }
    throw std::invalid_argument("unknown protocol");
}

// A failing Step sends nothing and consumes nothing, so callers must test the failure field, not
// done.
UpstreamHandshake::Step failure(Failure why, std::uint8_t socksReply = 0) {
    return {false, why, socksReply, {}, 0};
}

// The status code of an HTTP response head's first line, 0 when there is none.
int statusCodeOf(std::string_view head) {
    // For "HTTP/1.1 407 Proxy Authentication Required" the first space is at 8 and from_chars
    // reads 407, stopping at the next space.
    const std::size_t space = head.find(' ');
    int code = 0;
    if (!head.starts_with("HTTP/1.") || space == std::string_view::npos) {
        return 0;
    }
    std::from_chars(head.data() + space + 1, head.data() + head.size(), code);
    return code;
}

} // namespace

// Each 3-byte group becomes a 24-bit value; a short final group of count bytes yields count+1
// letters and '=' padding, so "ab" gives "YWI=". Empty input gives an empty string.
std::string base64(std::string_view bytes) {
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        const std::size_t count = std::min<std::size_t>(3, bytes.size() - at);
        std::uint32_t group = 0;
        for (std::size_t i = 0; i < 3; ++i) {
            group = group << 8 | (i < count ? static_cast<std::uint8_t>(bytes[at + i]) : 0);
        }
        for (std::size_t i = 0; i < 4; ++i) {
            text += i <= count ? alphabet[(group >> (18 - 6 * i)) & 0x3f] : '=';
        }
    }
    return text;
}

// Byte 3 is the address type and, for a name, byte 4 its length: an 11-byte name gives 4+1+11+2 =
// 18.
std::size_t socksReplyLength(std::string_view reply) {
    switch (reply[3]) {
    case 0x01:
        return 4 + 4 + 2;
    case 0x04:
        return 4 + 16 + 2;
    case 0x03:
        return 4 + 1 + static_cast<std::uint8_t>(reply[4]) + 2;
    default:
        return 0;
    }
}

Upstream upstreamFromJson(std::string_view text) {
    // With exceptions off, malformed JSON parses to a discarded value, which is not an object, so
    // it throws the same invalid_argument below.
    const Json object = Json::parse(text, nullptr, false);
    if (!object.is_object()) {
        throw std::invalid_argument("not a JSON object");
    }
    Upstream upstream;
    upstream.protocol = protocolFrom(textField(object, "protocol", true));
    upstream.host = textField(object, "host", true);
    if (upstream.host.empty()) {
        throw std::invalid_argument("empty field: host");
    }
    upstream.port = portField(object);
    upstream.username = textField(object, "username", false);
    upstream.password = textField(object, "password", false);
    // The SOCKS subnegotiation carries each length in one byte, as the request built in
    // feedSocksMethod shows.
    if (upstream.protocol == Upstream::Protocol::socks5 &&
        (upstream.username.size() > 255 || upstream.password.size() > 255)) {
        throw std::invalid_argument("SOCKS credentials longer than 255 bytes");
    }
    return upstream;
}

// The Upstream is held by reference and must outlive the handshake.
UpstreamHandshake::UpstreamHandshake(const Upstream& upstream, Destination destination)
    : upstream_(upstream)
    , destination_(std::move(destination))
    , stage_(upstream.protocol == Upstream::Protocol::socks5 ? Stage::socksMethod
                                                             : Stage::httpConnect) {}

// The stage is only read here, so calling opening() twice gives the same bytes; the SOCKS greeting
// offers exactly one method.
std::string UpstreamHandshake::opening() const {
    if (stage_ == Stage::httpConnect) {
        const std::string authority = authorityOf(destination_);
        std::string request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
        if (upstream_.authenticates()) {
            request += "Proxy-Authorization: Basic " +
                       base64(upstream_.username + ":" + upstream_.password) + "\r\n";
        }
        return request + "\r\n";
    }
    const char method = upstream_.authenticates() ? kUserPassword : kNoAuthentication;
    return {kSocksVersion, 1, method};
}

UpstreamHandshake::Step UpstreamHandshake::feed(std::string_view received) {
    switch (stage_) {
    case Stage::socksMethod:
        return feedSocksMethod(received);
    case Stage::socksAuthentication:
        return feedSocksAuthentication(received);
    case Stage::socksConnect:
        return feedSocksConnect(received);
    case Stage::httpConnect:
        break;
    }
    return feedHttpConnect(received);
}

// The server's method choice decides the path: no authentication goes straight to connect even
// when credentials are set, and a user/password choice without credentials, or any other method,
// fails as not authorized.
UpstreamHandshake::Step UpstreamHandshake::feedSocksMethod(std::string_view received) {
    if (received.size() < 2) {
        return {};
    }
    const char version = received[0];
    const char method = received[1];
    if (version != kSocksVersion) {
        return failure(Failure::unreachable);
    }
    if (method == kNoAuthentication) {
        stage_ = Stage::socksConnect;
        return {false, Failure::none, 0, socksConnectRequest(), 2};
    }
    if (method != kUserPassword || !upstream_.authenticates()) {
        return failure(Failure::notAuthorized);
    }
    stage_ = Stage::socksAuthentication;
    // The username length byte comes first; upstreamFromJson keeps it within 255.
    std::string request{kUserPasswordVersion, static_cast<char>(upstream_.username.size())};
    request += upstream_.username;
    request += static_cast<char>(upstream_.password.size());
    request += upstream_.password;
    return {false, Failure::none, 0, request, 2};
}

// Only the status byte is checked; any non-zero value means the credentials were rejected.
UpstreamHandshake::Step UpstreamHandshake::feedSocksAuthentication(std::string_view received) {
    if (received.size() < 2) {
        return {};
    }
    if (received[1] != 0) {
        return failure(Failure::notAuthorized);
    }
    stage_ = Stage::socksConnect;
    return {false, Failure::none, 0, socksConnectRequest(), 2};
}

std::string UpstreamHandshake::socksConnectRequest() const {
    // Version, the CONNECT command and a reserved zero, then the typed address and the port in
    // network order, so 443 is sent as 0x01 0xBB.
    std::string request{kSocksVersion, 1, 0};
    std::array<char, 16> address{};
    switch (hostKind(destination_.host)) {
    case HostKind::ipv4:
        ::inet_pton(AF_INET, destination_.host.c_str(), address.data());
        request += '\x01';
        request.append(address.data(), 4);
        break;
    case HostKind::ipv6:
        ::inet_pton(AF_INET6, destination_.host.c_str(), address.data());
        request += '\x04';
        request.append(address.data(), 16);
        break;
    case HostKind::name:
        request += '\x03';
        request += static_cast<char>(destination_.host.size());
        request += destination_.host;
        break;
    }
    request += static_cast<char>(destination_.port >> 8);
    request += static_cast<char>(destination_.port & 0xff);
    return request;
}

UpstreamHandshake::Step UpstreamHandshake::feedSocksConnect(std::string_view received) {
    // Five bytes let socksReplyLength read both the address type and a name's length.
    if (received.size() < 5) {
        return {};
    }
    const auto reply = static_cast<std::uint8_t>(received[1]);
    const std::size_t length = socksReplyLength(received);
    // An unknown address type is treated as a broken exchange before the reply code is looked at;
    // a non-zero code is passed on so the client can be given it.
    if (length == 0) {
        return failure(Failure::unreachable);
    }
    if (reply != 0) {
        return failure(Failure::refused, reply);
    }
    if (received.size() < length) {
        return {};
    }
    // Consuming exactly the reply's length leaves any bytes after it for the tunnel, e.g. 10 for
    // an IPv4 reply.
    return {true, Failure::none, 0, {}, length};
}

UpstreamHandshake::Step UpstreamHandshake::feedHttpConnect(std::string_view received) {
    const std::size_t end = received.find("\r\n\r\n");
    if (end == std::string::npos) {
        // Until the blank line arrives, only a head over kMaxUpstreamHead ends the wait.
        return received.size() > kMaxUpstreamHead ? failure(Failure::unreachable) : Step{};
    }
    const int code = statusCodeOf(received);
    if (code / 100 == 2) {
        // end + 4 covers the closing CRLFCRLF; any bytes after it already belong to the
        // destination.
        return {true, Failure::none, 0, {}, end + 4};
    }
    // Some proxies (tinyproxy among them) refuse proxy credentials with 401, not 407.
    if (code == 407 || code == 401) {
        return failure(Failure::notAuthorized);
    }
    // A head with no readable status line counts as a broken exchange, any other code as a
    // refusal.
    return failure(code == 0 ? Failure::unreachable : Failure::refused);
}

} // namespace velmora::tunnel
