#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// CONNECT's target: "host:port" or "[v6]:port"; the port is required.
std::optional<Destination> parseConnectTarget(std::string_view target);

// An absolute-form request target ("http://authority[/path][?query]"): where it goes, and
// the origin-form target ("/path?query") that origin expects.
struct AbsoluteTarget {
    Destination destination;
    std::string originTarget;
};
std::optional<AbsoluteTarget> parseAbsoluteTarget(std::string_view target);

} // namespace velmora::tunnel
