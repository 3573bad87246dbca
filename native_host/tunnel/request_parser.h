#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::tunnel {

// Where a client wants to go. The host is kept as the client wrote it (a name, an IPv4
// literal or an IPv6 literal without brackets): the forwarder never resolves it, the
// upstream proxy does.
struct Destination {
    std::string host;
    std::uint16_t port = 0;

    bool operator==(const Destination&) const = default;
};

// Whether `host` is an IPv4 or IPv6 literal, and which.
enum class HostKind { name, ipv4, ipv6 };
HostKind hostKind(const std::string& host);

// "host:port", with brackets around an IPv6 literal.
std::string authorityOf(const Destination& destination);

enum class ParseStatus { incomplete, complete, invalid };

constexpr char kSocksVersion = 5;

// SOCKS5 reply codes a client may be sent.
namespace socks_reply {
constexpr std::uint8_t succeeded = 0x00;
constexpr std::uint8_t generalFailure = 0x01;
constexpr std::uint8_t notAllowed = 0x02;
constexpr std::uint8_t hostUnreachable = 0x04;
constexpr std::uint8_t commandNotSupported = 0x07;
constexpr std::uint8_t addressTypeNotSupported = 0x08;
} // namespace socks_reply

// The client's method offer: complete once every offered method has arrived.
struct SocksGreeting {
    ParseStatus status = ParseStatus::incomplete;
    std::size_t length = 0;
    bool offersNoAuthentication = false;
};
SocksGreeting parseSocksGreeting(std::string_view bytes);

// The client's request after the greeting. `reply` is the code to answer with when the
// request is complete but cannot be served (another command, an unknown address type).
struct SocksRequest {
    ParseStatus status = ParseStatus::incomplete;
    std::size_t length = 0;
    std::uint8_t reply = socks_reply::succeeded;
    Destination destination;
};
SocksRequest parseSocksRequest(std::string_view bytes);

// A request head is refused beyond this size, so that no client can make us buffer
// without bound before a request is known.
constexpr std::size_t kMaxRequestHead = 64 * 1024;

// An HTTP proxy request head (request line and header section).
struct HttpRequestHead {
    enum class Error { none, malformed, noHost, tooLarge };

    ParseStatus status = ParseStatus::incomplete;
    Error error = Error::none;
    std::size_t length = 0; // of the head, its blank line included
    std::string method;
    bool tunnel = false;      // CONNECT
    std::string originTarget; // "/path?query" for absolute-form requests
    std::string version;
    Destination destination;
    std::vector<std::pair<std::string, std::string>> headers;
};
HttpRequestHead parseHttpRequestHead(std::string_view bytes);

// The head as the origin server should see it: origin-form target, without the headers
// that were meant for us (Proxy-Connection, Proxy-Authorization).
std::string originFormHead(const HttpRequestHead& head);

// How the body that follows a request head is delimited.
struct BodyFraming {
    enum class Kind { none, length, chunked, invalid } kind = Kind::none;
    std::uint64_t length = 0;
};
BodyFraming bodyFramingOf(const HttpRequestHead& head);

} // namespace velmora::tunnel
